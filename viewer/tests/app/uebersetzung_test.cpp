// Qt's own dialogs speak German once the catalogue is installed.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "viewer/viewerapp.h"

namespace viewer {
namespace {

// Looks up one Qt text before and after LadeQtUebersetzungen, so the switch from "Cancel" to
// "Abbrechen" is owed to that call.
TEST(QtUebersetzungen, QtsOwnButtonsAndFileDialogSpeakGerman) {
    // QCoreApplication keeps referring to argc and argv, so they are static and outlive app.
    static int argc = 1;
    static char name[] = "vexo8";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel")) << "before";
    ASSERT_TRUE(LadeQtUebersetzungen()) << "Debian's qt6-translations-l10n";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QString("Drucken"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("Look in:"));
}

}  // namespace
}  // namespace viewer
