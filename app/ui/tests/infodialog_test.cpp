/*
 * Drives the information dialog both as a splash while data loads and as an about box, and checks
 * its contact lookup. TInfoDialog keeps the settings and makes a TfrmInfoDialog in Execute, so the
 * wait time and build flags are set before that call. The window exists only while it is shown:
 * Window() is null before Execute and again after the close. Time is moved by hand through
 * timers.Advance, so the wait periods are exact and cost no real time.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "app/ui/infodialog.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/os/clock.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

using namespace app;
using platform::widgets::TManualTimers;

namespace {

class Info : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::EnsureQtApp<QApplication>();
        platform::win::SetApplicationTitle("Vendaro2");
        dialog = std::make_unique<TInfoDialog>();
        dialog->WindowCaption = "Vendaro2";
        dialog->SetGaugeCaption("Lade Daten");
    }
    void TearDown() override {
        dialog.reset();
        // No event loop runs here, so windows handed to deleteLater would stay alive until this
        // call deletes them. It has to follow the reset, which may post such deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Members are destroyed in reverse order: the dialog goes first, then the scope that installs
    // the clock, and only then the clock and the timers.
    TManualTimers timers;
    platform::os::ManualClock clock;
    platform::os::ScopedClock useClock{clock};
    std::unique_ptr<TInfoDialog> dialog;
};

TEST_F(Info, DefaultsOfTheComponent) {
    TInfoDialog d;
    EXPECT_EQ(d.WaitTime, 3000);
    EXPECT_EQ(d.TitleBitmap().size(), QSize(208, 260));
    EXPECT_TRUE(d.FormCanClose());
    EXPECT_FALSE(d.NewStyle);
    EXPECT_TRUE(d.StayOnTop);
    EXPECT_FALSE(d.IsVisible());
    EXPECT_EQ(d.Window(), nullptr);
    d.UpdateStatus();  // no window: nothing happens
}

TEST_F(Info, SplashShowsProgressAndStatus) {
    dialog->Execute();
    TfrmInfoDialog* w = dialog->Window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(dialog->IsVisible());
    EXPECT_EQ(w->windowTitle(), " Vendaro2");
    EXPECT_EQ(w->lblStatus->text(), "Lade Daten");
    EXPECT_TRUE(w->piStatus->isVisibleTo(w));
    EXPECT_FALSE(w->btnOK->isVisibleTo(w));
    EXPECT_FALSE(w->URLEMail->isEnabled());
    EXPECT_TRUE(w->WaitTime.Enabled());
    EXPECT_EQ(w->WaitTime.Interval(), 3000u);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);

    // The data module's load.
    dialog->SetFormCanClose(false);
    dialog->piStatus()->setMaximum(110);
    dialog->piStatus()->setValue(55);
    dialog->SetGaugeCaption("Erzeuge Indexe...");
    EXPECT_EQ(w->lblStatus->text(), "Lade Daten");  // stored only
    dialog->UpdateStatus();
    EXPECT_EQ(w->lblStatus->text(), "Erzeuge Indexe...");
    EXPECT_EQ(dialog->piStatus()->value(), 55);
}

TEST_F(Info, SplashClosesAtTheFirstTickAfterLoadingEnded) {
    dialog->SetFormCanClose(false);
    dialog->Execute();
    timers.Advance(3000);  // tick at 3 s: still loading
    EXPECT_TRUE(dialog->IsVisible());
    timers.Advance(1000);  // loading ends at 4 s
    dialog->SetFormCanClose(true);
    EXPECT_TRUE(dialog->IsVisible());
    // 4 s and 1999 ms make 5999 ms. SetFormCanClose(true) closes nothing by itself; the repeating
    // 3 s tick does, so the next chance comes at 6000 ms.
    timers.Advance(1999);
    EXPECT_TRUE(dialog->IsVisible());
    timers.Advance(1);  // the tick at 6 s
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_EQ(dialog->Window(), nullptr);
    dialog->UpdateStatus();  // after the close: nothing
}

TEST_F(Info, WhileItMayNotCloseNothingClosesIt) {
    dialog->WaitTime = 0;
    dialog->SetFormCanClose(false);
    dialog->Execute();
    TfrmInfoDialog* w = dialog->Window();
    // OK and a click on the picture are both refused while closing is not allowed; after
    // SetFormCanClose(true) the same picture click closes the window.
    w->btnOK->click();
    w->imgPictureClick();
    EXPECT_TRUE(dialog->IsVisible());
    dialog->SetFormCanClose(true);
    w->imgPictureClick();
    EXPECT_FALSE(dialog->IsVisible());
}

TEST_F(Info, AboutModeWithoutGauge) {
    platform::win::TRecordingShell shell;
    platform::win::TShellScope useShell(shell);
    dialog->WaitTime = 0;
    dialog->SetGaugeCaption("");
    dialog->Execute();
    TfrmInfoDialog* w = dialog->Window();
    EXPECT_FALSE(w->WaitTime.Enabled());
    EXPECT_TRUE(w->btnOK->isVisibleTo(w));
    EXPECT_FALSE(w->piStatus->isVisibleTo(w));
    EXPECT_TRUE(w->URLEMail->isEnabled());
    EXPECT_TRUE(w->URLHomepage->isEnabled());
    timers.Advance(10000);
    EXPECT_TRUE(dialog->IsVisible());
    EXPECT_EQ(w->URLEMail->Caption(), "info@vendaro2.example");
    EXPECT_EQ(w->URLEMail->URL(), "mailto:info@vendaro2.example?subject=Vendaro2 - Info &body=Version:" +
                                      ProductFileVersion());
    EXPECT_EQ(w->URLHomepage->URL(), "http://www.vendaro2.example");
    EXPECT_EQ(w->lblTelefon->text(), "+49 (0)30 2000 100");
    EXPECT_TRUE(w->URLEMail->Click());
    // The recording shell takes the place of the platform's, so the click is checked by its target
    // and starts no mail program.
    EXPECT_EQ(shell.Calls().back().target, w->URLEMail->URL());
    w->btnOK->click();
    EXPECT_FALSE(dialog->IsVisible());
}

TEST_F(Info, BuildFlagsShowTheirLabels) {
    dialog->PreRelease = true;
    dialog->Execute();
    EXPECT_TRUE(dialog->Window()->lblTestVersion->isVisibleTo(dialog->Window()));
    EXPECT_FALSE(dialog->Window()->lblBetaVersion->isVisibleTo(dialog->Window()));
}

TEST_F(Info, ContactLookup) {
    dialog->Execute();
    EXPECT_EQ(dialog->GetInfoEMail(), "info@vendaro2.example");
    EXPECT_EQ(dialog->GetOrderEMail(), "bestellung@vendaro2.example");
    EXPECT_EQ(dialog->GetSupportEMail(), "support@vendaro2.example");
    EXPECT_EQ(dialog->GetTelefon(), "+49 (0)30 2000 100");
    // Another country, without regard to case; a field out of range gives field 0.
    EXPECT_EQ(dialog->GetContactField("VENDARO2", "43", 3), "+43 (0)1 300 200");
    // Product and country carry over from one lookup to the next, so the order of these lines
    // matters: this answer belongs to country 43 because the line before chose it.
    EXPECT_EQ(dialog->GetContactField("", "", 9), "info-at@vendaro2.example");
    // A country without a row: the "49" row answers, and later lookups use "49".
    EXPECT_EQ(dialog->GetContactField("", "33", 1), "bestellung@vendaro2.example");
    EXPECT_EQ(dialog->CountryCode(), "49");
    EXPECT_EQ(dialog->GetContactField("Lumetra3", "", 0), "info@lumetra3.example");
    // A product without any row: the default info address for every field.
    for (int field = 0; field < 4; ++field)
        EXPECT_EQ(dialog->GetContactField("Unbekannt", "41", field), "info_49@vendaro2.example");
    EXPECT_EQ(dialog->CountryCode(), "49");
    // A separator row never answers.
    EXPECT_EQ(dialog->GetContactField("-", "", 0), "info_49@vendaro2.example");
}

TEST_F(Info, AProductWithoutRowsKeepsTheBuiltInDefaults) {
    // The title selects the contact rows and belongs to the whole process; it is put back at the
    // end so that other fixtures do not meet this one.
    platform::win::SetApplicationTitle("Anderes");
    dialog->WaitTime = 0;
    dialog->Execute();
    EXPECT_EQ(dialog->Window()->URLEMail->Caption(), ProductData().EMail);
    EXPECT_EQ(dialog->Window()->lblTelefon->text(), QString::fromStdString(ProductData().Telefon));
    // Label and lookup differ here: the label keeps the built-in number, while the lookup answers
    // each field, the phone included, with the default info address.
    EXPECT_EQ(dialog->GetTelefon(), "info_49@vendaro2.example");
    platform::win::SetApplicationTitle("Vendaro2");
}

TEST_F(Info, EachExecuteMakesANewWindow) {
    dialog->WaitTime = 0;
    dialog->Execute();
    TfrmInfoDialog* first = dialog->Window();
    first->btnOK->click();
    dialog->Execute();
    // The first pointer must not be used after its close. A new window may even get the same
    // address, so the check is for a live window and not for a different pointer.
    EXPECT_NE(dialog->Window(), nullptr);
    EXPECT_TRUE(dialog->IsVisible());
}

}  // namespace
