/*
 * Serves the assistants' texts from a JSON document built into the program as bytes.
 * DecisionInfoText and AccidentNoticeInfoText pick an entry from the object that Texts holds and
 * pass it to JoinLines. A missing entry runs through Qt's empty JSON values and ends as a join of
 * no lines.
 */
#include "app/ui/assistanttexts.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/widgets/qtext.h"

namespace app {

// The content's text file, as it was at the build (assistanttexts_data.cpp).
extern const unsigned char AssistantTextsJson[];
extern const unsigned long AssistantTextsJsonSize;

namespace {

constexpr const char* DecisionText0 =
    "Info:\r\nBitte beantworten Sie die Fragen auf dieser und den folgenden Seiten\r\n"
    "um eine Entscheidungshilfe bez\xFCglich notweniger Vorank\xFCndigung,\r\n"
    "Koordination/Unterlage und eines TeSu-Planes zu erhalten.\r\n\r\n"
    "F\xFCr weiter Informationen klicken Sie einfach auf die einzelnen Buttons!";

const QJsonObject& Texts() {
    // Parsed at the first call and kept for later ones. Bytes that are not valid JSON give an
    // empty object, not an error.
    static const QJsonObject texts = [] {
        const QByteArray bytes(reinterpret_cast<const char*>(AssistantTextsJson),
                               static_cast<qsizetype>(AssistantTextsJsonSize));
        return QJsonDocument::fromJson(bytes).object();
    }();
    return texts;
}

std::string JoinLines(const QJsonValue& entry) {
    // The file may name its own separator; CR LF stands in when the key is missing or no string.
    const QString separator = Texts().value("line_separator").toString("\r\n");
    QStringList lines;
    for (const QJsonValue& line : entry.toObject().value("lines").toArray()) lines.push_back(line.toString());
    return platform::widgets::FromQ(lines.join(separator));
}

}  // namespace

std::string DecisionInfoText(int n) {
    if (n == 0) return DecisionText0;
    if (n < 1 || n > 7) return {};
    return JoinLines(Texts().value("decision_assistant_info_texts").toObject().value(QString::number(n)));
}

std::string AccidentNoticeInfoText() { return JoinLines(Texts().value("accident_notice_info")); }

}  // namespace app
