// The main window's pages on the demo data, drawn offscreen with the Fusion
// style and the Liberation fonts, against the pictures stored in
// tests/data/haupt_page<N>.png. A picture matches when at most
// MaxDifferentShare of its pixels differ by more than ChannelTolerance in a
// colour channel (font hinting and antialiasing vary a little).
//
// To write the pictures anew (after a deliberate change of the layout), run
// the test with HAUPT_SHOTS_WRITE=1 in the environment:
//   HAUPT_SHOTS_WRITE=1 QT_QPA_PLATFORM=offscreen build/app/ui/app_ui_hauptshots_test
// and look at each picture before committing it.
#include <QFontDatabase>
#include <QImage>
#include <QStyleFactory>

#include <cstdlib>
#include <filesystem>

#include "hauptfixture.h"

using namespace app;
using hauptest::MainWindowTest;

namespace {

constexpr int ChannelTolerance = 48;
constexpr double MaxDifferentShare = 0.01;

void UseFixedLook() {
    static const bool loaded = [] {
        const std::filesystem::path dir = "/usr/share/fonts/truetype/liberation";
        for (const char* f : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
                              "LiberationSans-BoldItalic.ttf", "LiberationMono-Regular.ttf"})
            QFontDatabase::addApplicationFont(QString::fromStdString((dir / f).string()));
        return true;
    }();
    (void)loaded;
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    // The window's own faces drawn with the loaded ones, not with what the machine's font set offers.
    for (const char* face : {"Tahoma", "MS Sans Serif", "Arial"}) QFont::insertSubstitution(face, "Liberation Sans");
    QFont font("Liberation Sans");
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}

// The share of pixels that differ beyond the tolerance; 1 for other sizes.
double DifferentShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    long long different = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (std::abs(qRed(p[col]) - qRed(q[col])) > ChannelTolerance ||
                std::abs(qGreen(p[col]) - qGreen(q[col])) > ChannelTolerance ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > ChannelTolerance)
                ++different;
    }
    return double(different) / (double(x.width()) * x.height());
}

}  // namespace

TEST_F(MainWindowTest, PagesLookAsStored) {
    UseFixedLook();
    Start();
    ASSERT_EQ(DBError, 0);
    const bool write = std::getenv("HAUPT_SHOTS_WRITE") != nullptr;
    for (int page : {pgTeSu, pgUnter, pgAdress, pgSearch}) {
        SCOPED_TRACE(page);
        window->dxPage->ClickTab(page);
        QApplication::processEvents();
        const QImage shot = window->grab().toImage();
        const std::string file = std::string(SUITE_TEST_DATA_DIR) + "/haupt_page" + std::to_string(page) + ".png";
        if (write) {
            ASSERT_TRUE(shot.save(QString::fromStdString(file), "PNG")) << file;
            continue;
        }
        QImage stored;
        ASSERT_TRUE(stored.load(QString::fromStdString(file), "PNG")) << "Fehlendes Bild " << file;
        const double share = DifferentShare(shot, stored);
        EXPECT_LE(share, MaxDifferentShare) << file << ": " << share * 100 << " % der Bildpunkte weichen ab";
    }
}
