#pragma once
// The splash and about window. TInfoDialog is the component the main window
// holds; each Execute builds a new window TfrmInfoDialog and shows it
// without waiting: with a WaitTime the splash of the start-up, which closes
// on its timer once FormCanClose is set; with WaitTime 0 the about window
// with its "OK". The component also answers the product's contact data
// from the contact table.
//
// Ticks come from the timer component (platform/widgets/timer.h), the
// waits of IsVisible from the clock of platform/os, so that tests drive
// both without waiting.
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/controls.h"
#include "platform/widgets/timer.h"

namespace app {

// What the build says about the product: version-data texts, the maker's
// defaults for the contact data, and the contact table. A contact row is
// product code and country code, "=", then info, order and support mail
// address and telephone number separated by ';'; "-" rows separate groups.
struct TProductData {
    std::string ProductName = "Vendaro2";
    std::string CompanyName = "Vendaro2 Software";
    std::string LegalCopyright = "Copyright \xA9 2002-2004";
    // Empty: "major.minor.release.build" of the version data.
    std::string FileVersion;
    std::string Homepage = "www.vendaro2.example";
    std::string EMail = "info@vendaro2.example";
    std::string Telefon = "+49 (0)30 2000 100";
    std::string MailDomain = "vendaro2.example";
    std::vector<std::string> ContactTable = {
        "Vendaro249=info@vendaro2.example;bestellung@vendaro2.example;support@vendaro2.example;+49 (0)30 2000 100",
        "Vendaro243=info-at@vendaro2.example;bestellung-at@vendaro2.example;support@vendaro2.example;+43 (0)1 300 200",
        "Vendaro241=info-ch@vendaro2.example;bestellung-ch@vendaro2.example;support@vendaro2.example;+41 (0)44 400 300",
        "-",
        "Lumetra349=info@lumetra3.example;bestellung@lumetra3.example;support@lumetra3.example;+49 (0)30 2000 200",
        "Lumetra343=info-at@lumetra3.example;bestellung-at@lumetra3.example;support@lumetra3.example;+43 (0)1 300 201",
    };
};
TProductData& ProductData();
// FileVersion, or the version data's numbers.
std::string ProductFileVersion();

class TInfoDialog;

// A picture that answers a click.
class TClickImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfrmInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInfoDialog(TInfoDialog& owner);
    ~TfrmInfoDialog() override;

    TClickImage* imgPicture;
    QLabel* lblTestVersion;
    QLabel* lblBetaVersion;
    QLabel* lblProgramName;
    QLabel* fshProductName;
    QLabel* lblCopyright;
    QLabel* fshCompanyName;
    QLabel* fshLegalCopyright;
    platform::widgets::TLinkLabel* URLHomepage;
    platform::widgets::TLinkLabel* URLEMail;
    QLabel* lblTelefon;
    QLabel* lblVersion;
    QLabel* fshVersion;
    QProgressBar* piStatus;
    QLabel* lblStatus;
    QPushButton* btnOK;
    platform::widgets::TTimer WaitTime;

    bool FormCanClose = true;
    // Timer tick and "OK": closes the window when it may close.
    void WaitTimeTimer();
    void imgPictureClick() { WaitTimeTimer(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TInfoDialog* owner_;
    bool closed_ = false;
    friend class TInfoDialog;
};

class TInfoDialog {
public:
    TInfoDialog();
    ~TInfoDialog();
    TInfoDialog(const TInfoDialog&) = delete;
    TInfoDialog& operator=(const TInfoDialog&) = delete;

    const QPixmap& TitleBitmap() const { return titleBitmap_; }
    void SetTitleBitmap(const QPixmap& picture) { titleBitmap_ = picture.copy(); }
    int WaitTime = 3000;
    std::string WindowCaption;
    const std::string& GaugeCaption() const { return gaugeCaption_; }
    // Stored only; shown by the next UpdateStatus or Execute.
    void SetGaugeCaption(std::string_view caption) { gaugeCaption_.assign(caption); }
    bool StayOnTop = true;
    bool FormCanClose() const { return formCanClose_; }
    void SetFormCanClose(bool value);
    // While the window is visible, waits until 0.1 s has passed or it has
    // closed; then whether it is visible.
    bool IsVisible();
    bool NewStyle = false;
    // Build flags, read once from the version data.
    bool PreRelease = false;
    bool PrivateBuild = false;

    void Execute();
    void UpdateStatus();
    void ShowProgress(bool show);

    std::string GetInfoEMail() { return GetContactField("", "", 0); }
    std::string GetOrderEMail() { return GetContactField("", "", 1); }
    std::string GetSupportEMail() { return GetContactField("", "", 2); }
    std::string GetTelefon() { return GetContactField("", "", 3); }
    // Empty codes: those of the previous lookup.
    std::string GetContactField(std::string_view productCode, std::string_view countryCode, int field);
    const std::string& ProductCode() const { return productCode_; }
    const std::string& CountryCode() const { return countryCode_; }
    const std::string& MailAddress() const { return mail_; }
    const std::string& Telefon() const { return telefon_; }

    // The window while there is one.
    TfrmInfoDialog* Window() const { return window_; }
    QProgressBar* piStatus() const { return window_ ? window_->piStatus : nullptr; }

private:
    friend class TfrmInfoDialog;
    // The row of a name (product and country code), or null.
    const std::string* ContactRow(const std::string& name) const;
    void ApplyClassicLook();

    QPixmap titleBitmap_;
    std::string gaugeCaption_;
    bool formCanClose_ = true;
    bool visible_ = false;
    TfrmInfoDialog* window_ = nullptr;
    std::string productCode_, countryCode_;
    std::string homepage_, mail_, telefon_;
};

}  // namespace app
