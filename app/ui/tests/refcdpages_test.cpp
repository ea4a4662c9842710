// Every regulation of the demo catalogue that the reference-CD command maps
// to a page of the 2003/2004 edition finds that page in the sample reference
// CD that comes with the program (names without regard to case, as the
// browser reads them).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <filesystem>
#include <set>
#include <string>

#include "app/ui/arvelo.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"

namespace {

// The regulation codes of the demo catalogue's regulation table.
std::set<std::string> DemoRegulationCodes() {
    std::set<std::string> codes;
    QFile file(DEMO_DATA_DIR "/BE.json");
    if (!file.open(QIODevice::ReadOnly)) return codes;
    const auto collect = [&codes](const QJsonValue& v, const auto& self) -> void {
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            if (o.contains("BGVALT") && o.value("BGVALT").isString())
                codes.insert(platform::rtl::Utf8ToCp1252(o.value("BGVALT").toString().toStdString()));
            for (const QJsonValue& child : o) self(child, self);
        } else if (v.isArray()) {
            for (const QJsonValue& child : v.toArray()) self(child, self);
        }
    };
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    collect(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), collect);
    return codes;
}

TEST(ReferenceCdPages, EveryDemoRegulationWithAPageFindsItOnTheSampleCd) {
    const std::set<std::string> codes = DemoRegulationCodes();
    ASSERT_GT(codes.size(), 10u);
    const std::string daten = platform::os::SystemPath(platform::os::AsNativePath(REFCD_EDITION_DIR "/daten"));
    int pages = 0;
    for (const std::string& code : codes) {
        std::string page = app::ArveloRegulationPage(platform::rtl::UpperCaseCp1252(code), 304);
        if (page.empty()) continue;
        ++pages;
        while (!page.empty() && (page.front() == '\\' || page.front() == '/')) page.erase(0, 1);
        const auto file = platform::os::ResolvePath(daten + "\\" + page);
        EXPECT_TRUE(file && std::filesystem::is_regular_file(file->Bytes())) << code << " -> " << page;
    }
    EXPECT_GT(pages, 10);
}

}  // namespace
