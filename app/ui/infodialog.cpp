/*
 * Shows the splash or about window and looks up the product's contact data. TInfoDialog keeps the
 * settings and, on Execute, copies them into a fresh TfrmInfoDialog, which then runs by itself on
 * timer ticks and clicks. The two point at each other through window_ and owner_, and whichever
 * goes first must clear the other's pointer. The window reports through visible_ when it is shown
 * and closed, and IsVisible pumps events so that this can happen while the caller waits.
 */
#include "app/ui/infodialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/core/tambelib.h"
#include "platform/db/variant.h"
#include "platform/os/clock.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace app {

using platform::widgets::ToQ;
using platform::widgets::ToQColor;

TProductData& ProductData() {
    static TProductData data;
    return data;
}

std::string ProductFileVersion() {
    if (!ProductData().FileVersion.empty()) return ProductData().FileVersion;
    return std::to_string(GetVersionInfoValue(0)) + "." + std::to_string(GetVersionInfoValue(1)) + "." +
           std::to_string(GetVersionInfoValue(2)) + "." + std::to_string(GetVersionInfoValue(3));
}

void TClickImage::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The callback comes last because it may close the window this label belongs to.
    if (event->button() == Qt::LeftButton && OnClick) OnClick();
}

// ---------------------------------------------------------------- the window

namespace {

QLabel* Label(QWidget* parent, const char* name, std::string_view text, QRect bounds) {
    auto* l = new QLabel(ToQ(text), parent);
    l->setObjectName(name);
    l->setGeometry(bounds);
    return l;
}

}  // namespace

// Builds the controls with the texts that do not depend on the component. Execute fills in the
// picture, links, telephone number and timer before showing the window.
TfrmInfoDialog::TfrmInfoDialog(TInfoDialog& owner) : QDialog(nullptr), owner_(&owner) {
    setObjectName("frmInfoDialog");
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(418, 331);
    setStyleSheet("QDialog { background: #FAFAFA; }");

    imgPicture = new TClickImage(this);
    imgPicture->setObjectName("imgPicture");
    imgPicture->setGeometry(0, 0, 208, 260);
    imgPicture->setScaledContents(true);
    imgPicture->OnClick = [this] { imgPictureClick(); };
    lblTestVersion = Label(this, "lblTestVersion", " Testversion Testversion ", QRect(0, 232, 208, 28));
    lblTestVersion->setStyleSheet("background: yellow; color: red; font-weight: bold; font-size: 16pt;");
    // Has the same place as lblTestVersion and is created later, so it covers that label when both
    // are visible.
    lblBetaVersion = Label(this, "lblBetaVersion", " Betaversion Betaversion ", QRect(0, 232, 208, 28));
    lblBetaVersion->setStyleSheet("background: lime; color: green; font-weight: bold;");

    const TProductData& data = ProductData();
    lblProgramName = Label(this, "lblProgramName", " Programm-Name:", QRect(216, 8, 194, 16));
    fshProductName = Label(this, "fshProductName", data.ProductName, QRect(224, 26, 186, 18));
    lblCopyright = Label(this, "lblCopyright", " Copyright-Info:", QRect(216, 52, 194, 16));
    fshCompanyName = Label(this, "fshCompanyName", data.CompanyName, QRect(224, 70, 186, 18));
    fshLegalCopyright = Label(this, "fshLegalCopyright", data.LegalCopyright, QRect(224, 88, 186, 18));
    URLHomepage = new platform::widgets::TLinkLabel(this, "URLHomepage");
    URLHomepage->setGeometry(224, 106, 186, 18);
    // The literal is split after \xD6 because a hex escape takes in every hex digit that follows,
    // and both letters f would become part of it.
    platform::widgets::SetHint(URLHomepage, "\xD6" "ffnet den Standard Internet Browser");
    URLEMail = new platform::widgets::TLinkLabel(this, "URLEMail");
    URLEMail->setGeometry(224, 124, 186, 18);
    platform::widgets::SetHint(URLEMail, "\xD6" "ffnet das Standard EMail Programm");
    lblTelefon = Label(this, "lblTelefon", "", QRect(224, 142, 186, 18));
    lblVersion = Label(this, "lblVersion", " Version-Info:", QRect(216, 170, 194, 16));
    fshVersion = Label(this, "fshVersion", ProductFileVersion(), QRect(224, 188, 186, 18));
    fshVersion->setStyleSheet("border: 1px solid green;");
    piStatus = new QProgressBar(this);
    piStatus->setObjectName("piStatus");
    piStatus->setGeometry(8, 272, 402, 18);
    piStatus->setRange(0, 90);
    piStatus->setValue(0);
    piStatus->setStyleSheet(
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2261AC, stop:1 #B6D0F1); }");
    lblStatus = Label(this, "lblStatus", "Lade Daten...", QRect(8, 296, 300, 18));
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(335, 296, 75, 25);
    connect(btnOK, &QPushButton::clicked, this, [this] { WaitTimeTimer(); });
    // The timer stays off until Execute has set its interval.
    WaitTime.SetEnabled(false);
    WaitTime.OnTimer = [this](platform::widgets::TTimer&) { WaitTimeTimer(); };
}

TfrmInfoDialog::~TfrmInfoDialog() {
    // Covers a window deleted without being closed. After closeEvent, owner_ is already null and
    // nothing happens here.
    if (owner_ && owner_->window_ == this) owner_->window_ = nullptr;
}

void TfrmInfoDialog::WaitTimeTimer() {
    // While closing is not allowed, a tick or click has no effect and the timer stays enabled, so
    // a later tick can still close the window.
    if (closed_ || !FormCanClose) return;
    setResult(QDialog::Accepted);
    close();
}

void TfrmInfoDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Set here and not in Execute, so it turns true only when the window really appears.
    if (owner_) owner_->visible_ = true;
}

void TfrmInfoDialog::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    // The teardown and deleteLater run once, even if another close event arrives before the object
    // is deleted.
    if (closed_) return;
    closed_ = true;
    WaitTime.SetEnabled(false);
    // The links are cut before the deferred deletion, so the component never keeps a pointer to a
    // window about to vanish and may be destroyed first.
    if (owner_) {
        owner_->visible_ = false;
        if (owner_->window_ == this) owner_->window_ = nullptr;
        owner_ = nullptr;
    }
    // The window goes once the close has been handled.
    deleteLater();
}

// ---------------------------------------------------------------- the component

TInfoDialog::TInfoDialog() : titleBitmap_(208, 260) {
    // A new pixmap has undefined content, so it is filled; white shows until SetTitleBitmap is
    // called.
    titleBitmap_.fill(Qt::white);
    PreRelease = GetVersionInfoValue(7) == 1;
    PrivateBuild = GetVersionInfoValue(6) == 1;
    homepage_ = ProductData().Homepage;
    mail_ = ProductData().EMail;
    telefon_ = ProductData().Telefon;
}

TInfoDialog::~TInfoDialog() {
    if (window_) {
        // Cleared first so that the window's destructor does not write back into the component
        // being destroyed.
        window_->owner_ = nullptr;
        delete window_;
    }
}

void TInfoDialog::Execute() {
    // A window still open is replaced.
    if (window_) {
        // Detached before closing, so the old window's closeEvent leaves the component alone;
        // window_ and visible_ are therefore reset by hand.
        window_->owner_ = nullptr;
        window_->close();
        window_ = nullptr;
        visible_ = false;
    }
    auto* w = new TfrmInfoDialog(*this);
    // Must be set before ApplyClassicLook and ShowProgress, which work through window_.
    window_ = w;
    w->setWindowFlag(Qt::WindowStaysOnTopHint, StayOnTop);
    w->imgPicture->setPixmap(titleBitmap_);
    w->WaitTime.SetInterval(static_cast<unsigned>(std::max(WaitTime, 0)));
    // With 3000 the timer runs and "OK" is hidden; with 0 the timer is off and "OK" and both links
    // can be used.
    w->WaitTime.SetEnabled(WaitTime > 0);
    w->btnOK->setVisible(WaitTime == 0);
    w->setWindowTitle(ToQ(" " + WindowCaption));
    w->FormCanClose = formCanClose_;
    w->URLHomepage->setEnabled(WaitTime == 0);
    w->URLEMail->setEnabled(WaitTime == 0);
    if (!NewStyle) ApplyClassicLook();

    w->lblStatus->setText(ToQ(gaugeCaption_));
    // An empty caption hides the progress bar.
    ShowProgress(!gaugeCaption_.empty());

    productCode_ = platform::win::ApplicationTitle();
    countryCode_ = "49";
    // Checked first so that a product without a row keeps its present mail address and telephone
    // number instead of the made-up address GetContactField falls back to.
    if (ContactRow(productCode_ + countryCode_)) {
        mail_ = GetContactField(productCode_, countryCode_, 0);
        telefon_ = GetContactField(productCode_, countryCode_, 3);
    }
    w->URLEMail->SetCaption(mail_);
    w->lblTelefon->setText(ToQ(telefon_));
    w->URLHomepage->SetCaption(homepage_);
    w->URLHomepage->SetURL("http://" + homepage_);
    w->URLEMail->SetURL("mailto:" + mail_ + "?subject=" + ProductData().ProductName + " - Info " + "&body=" +
                        "Version:" + ProductFileVersion());
    w->lblTestVersion->setVisible(PreRelease);
    w->lblBetaVersion->setVisible(PrivateBuild);
    try {
        // Centres on the active window: one of 1000 x 800 at 0,0 has its centre at 499,399, and
        // less 208,165 this window goes to 291,234. With no active window the position is left to
        // the system.
        if (QWidget* main = QApplication::activeWindow()) w->move(main->geometry().center() - w->rect().center());
        w->show();
    } catch (...) {
        // Nothing is reported; the component stays usable.
        if (window_ == w) window_ = nullptr;
        w->owner_ = nullptr;
        delete w;
        visible_ = false;
    }
}

// Replaces style sheets set by the constructor. It needs window_ to be set and does not check it.
void TInfoDialog::ApplyClassicLook() {
    TfrmInfoDialog* w = window_;
    w->setStyleSheet("QDialog { background: palette(button); }");
    for (QLabel* heading : {w->lblProgramName, w->lblCopyright, w->lblVersion})
        heading->setStyleSheet("color: #808080; font-weight: normal;");
    for (QLabel* text : {w->fshProductName, w->fshCompanyName, w->fshLegalCopyright, w->lblTelefon, w->lblStatus})
        text->setStyleSheet("color: black;");
    w->piStatus->setStyleSheet("QProgressBar { color: black; } QProgressBar::chunk { background: #000080; }");
}

void TInfoDialog::UpdateStatus() {
    if (!window_) return;
    window_->lblStatus->setText(ToQ(gaugeCaption_));
    // Paints at once, so the new text appears even while the caller is busy and no events are
    // handled.
    window_->repaint();
}

void TInfoDialog::SetFormCanClose(bool value) {
    if (value == formCanClose_) return;
    // Kept in the component too, so the next Execute hands it on. Nothing closes here; that takes
    // a tick or a click.
    formCanClose_ = value;
    if (window_) {
        window_->FormCanClose = value;
        window_->repaint();
    }
}

bool TInfoDialog::IsVisible() {
    if (!visible_) return false;
    const uint64_t start = platform::os::GetTickCount64();
    while (visible_ && platform::os::GetTickCount64() - start < 100) {
        // Lets timer ticks and clicks through; one of them may close the window and clear
        // visible_, which ends the wait early.
        QCoreApplication::processEvents();
        if (!visible_) break;
        platform::os::Sleep(10);
    }
    return visible_;
}

void TInfoDialog::ShowProgress(bool show) {
    if (window_) window_->piStatus->setVisible(show);
}

// Compares the whole text before '=', and the first match wins. The pointer leads into
// ProductData's table and holds only until that table is changed.
const std::string* TInfoDialog::ContactRow(const std::string& name) const {
    for (const std::string& row : ProductData().ContactTable) {
        if (row == "-") continue;
        const size_t eq = row.find('=');
        if (eq == std::string::npos) continue;
        if (platform::db::SameText(std::string_view(row).substr(0, eq), name)) return &row;
    }
    return nullptr;
}

// Tries the country asked for, then "49". For "Lumetra3" and "41" there is no row, so "Lumetra349"
// answers and "49" is remembered as the country for later calls with empty codes.
std::string TInfoDialog::GetContactField(std::string_view productCode, std::string_view countryCode, int field) {
    // Copied before the members are assigned, since Execute passes those very members as views.
    std::string product = productCode.empty() ? productCode_ : std::string(productCode);
    std::string country = countryCode.empty() ? countryCode_ : std::string(countryCode);
    const std::string* row = ContactRow(product + country);
    if (!row) {
        country = "49";
        row = ContactRow(product + country);
    }
    productCode_ = product;
    countryCode_ = country;
    if (!row) return "info_49@" + ProductData().MailDomain;
    const std::string value = row->substr(row->find('=') + 1);
    // A row with a single value gives that value for every field number.
    if (value.find(';') == std::string::npos) return value;
    std::vector<std::string> fields;
    size_t from = 0;
    // Splits at each ';' and keeps empty parts, so "a;;b" gives "a", "" and "b" and the field
    // numbers stay aligned.
    for (;;) {
        const size_t semi = value.find(';', from);
        fields.push_back(value.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
        if (semi == std::string::npos) break;
        from = semi + 1;
    }
    if (field >= 0 && field < static_cast<int>(fields.size())) return fields[static_cast<size_t>(field)];
    // A field number outside the row gives the first entry.
    return fields[0];
}

}  // namespace app
