/*
 * Compares the installed program version with the one published on the web, and can download and
 * hand over a newer setup. RunUpdateCheck reads the settings, fills a TKV_VIDialog with pages to
 * read and files to copy, runs it and stores the day of the check. TfrmVIDialog goes through the
 * states check, update and install with a single button; the reader and the copier report through
 * callbacks, which move it on. Results flow back as DownloadedFile and CheckDay, from which
 * Execute makes the install path and a text such as "@45000" that RunUpdateCheck writes to the INI
 * file.
 */
#include "app/ui/vidlg.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <charconv>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>

#include "app/core/einstellungen.h"
#include "app/core/secrets.h"
#include "app/core/tambelib.h"
#include "app/ui/haupt.h"
#include "app/ui/assistpanel.h"
#include "app/ui/htmlhelp.h"
#include "app/ui/infodialog.h"
#include "platform/os/paths.h"
#include "platform/os/sysinfo.h"
#include "platform/rtl/inifiles.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

namespace app {

// Emptied at the start of each RunUpdateCheck; a path in it afterwards means that the user chose
// to install that file.
std::string UpdateInstallPath;

using platform::widgets::FromQ;
using platform::widgets::ToQ;

namespace {

std::function<int()>& TodayFunction() {
    // A static inside the function exists from its first use, whatever the order in which other
    // globals are initialised.
    static std::function<int()> f;
    return f;
}

TVIDialogRunner& Runner() {
    static TVIDialogRunner runner;
    return runner;
}

// Changes ASCII letters only and keeps the length, so a position found in the lowered copy also
// holds in the original text.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Cuts blanks and control characters at both ends. The cast matters: as negative chars, bytes
// above 0x7F such as umlauts would count as blanks.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

// Replaces the first "%s" only. The value is inserted as plain text, so a percent sign in it has
// no effect.
std::string Fill(std::string_view pattern, const std::string& value) {
    std::string s(pattern);
    const size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, value);
    return s;
}

constexpr const char* ReadError = "Fehler beim Lesen der Informationen!";
constexpr const char* ConnectError = "Fehler beim Verbinden!";
constexpr const char* Received = "Empfangene Daten:";
// The literal is split after each escape because b, e and f are hex digits and would be taken into
// it.
constexpr const char* CheckCaption = "\xDC""berpr\xFC""fen";

}  // namespace

// ---------------------------------------------------------------- versions

bool SplitVersion(std::string_view text, TVersionRecord& record) {
    // "10.4.2" sets fields 0 to 2 and leaves field 3 as the caller had it. Characters other than
    // digits and dots are skipped, so "4b" counts as 4. A failure sets the whole record to -1,
    // which IsUpdate treats as unknown.
    int field = 0;
    std::string digits;
    auto fail = [&] {
        record.Field.fill(-1);
        return false;
    };
    auto store = [&]() -> bool {
        // A dot without digits before it fails, as in "1..2" or ".5". A dot at the very end is
        // accepted, because the last call is made only when digits are left.
        if (digits.empty()) return false;
        int value = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A number too large for int fails here instead of wrapping.
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
        // Fields after the fourth have to be valid numbers too, but are not stored.
        if (field < 4) record.Field[static_cast<size_t>(field)] = value;
        ++field;
        digits.clear();
        return true;
    };
    for (char c : text) {
        if (c == '.') {
            if (!store()) return fail();
        } else if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    if (!digits.empty() && !store()) return fail();
    return true;
}

std::string PublishedVersionText(const std::string& text) {
    // Takes what stands between the first v and the next slash: "V 10.4.2/x" has the slash at 8,
    // which leaves " 10.4.2" and, trimmed, "10.4.2". Without a v or a slash the result is empty.
    const size_t v = Lower(text).find('v');
    if (v == std::string::npos) return {};
    const size_t slash = text.find('/', v + 1);
    if (slash == std::string::npos) return {};
    return Trim(std::string_view(text).substr(v + 1, slash - v - 1));
}

// Like PublishedVersionText, but takes everything after the first v and needs no slash.
std::string UpgradeVersionText(const std::string& text) {
    const size_t v = Lower(text).find('v');
    if (v == std::string::npos) return {};
    return Trim(std::string_view(text).substr(v + 1));
}

bool IsUpdate(const TVersionRecord& installed, const TVersionRecord& published) {
    bool update = false;
    for (int i = 3; i >= 0; --i) {
        const int a = installed.Field[static_cast<size_t>(i)], b = published.Field[static_cast<size_t>(i)];
        if (a < 0 || b < 0) continue;
        if (b > a) update = true;
        else if (b < a) update = false;
    }
    return update;
}

int TodayDayNumber() {
    if (TodayFunction()) return TodayFunction()();
    // Days since 30 December 1899, so 1 January 1900 is day 2. Stored check days use this count,
    // and changing it would shift their meaning.
    return static_cast<int>(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// Replaces the clock for everything that calls TodayDayNumber; an empty function brings back the
// system date.
void SetTodayDayNumber(std::function<int()> today) { TodayFunction() = std::move(today); }

TInternetSettings InternetSettings() {
    TInternetSettings s;
    try {
        const platform::rtl::TMemIniFile set(KV_Einstellungen().GlobalFileName());
        s.WebAddress = set.ReadString("INTERNET", "WEBADDRESS", "");
        s.FtpHost = set.ReadString("INTERNET", "FTPHOST", "");
        s.NetViewerPage = set.ReadString("INTERNET", "NETVIEWER", "");
        s.OrderMail = set.ReadString("INTERNET", "ORDERMAIL", "");
        s.SupportMail = set.ReadString("INTERNET", "SUPPORTMAIL", "");
    } catch (const std::exception&) {
        // An unreadable file gives the defaults.
    }
    // Each address falls back by itself, whether its entry is missing or empty or the file could
    // not be read.
    if (s.WebAddress.empty()) s.WebAddress = "http://www." + ProductData().MailDomain;
    if (s.FtpHost.empty()) s.FtpHost = "ftp." + ProductData().MailDomain;
    if (s.NetViewerPage.empty()) s.NetViewerPage = "http://www." + ProductData().MailDomain + "/netviewer/";
    if (s.OrderMail.empty()) s.OrderMail = "bestellung@" + ProductData().MailDomain;
    if (s.SupportMail.empty()) s.SupportMail = "support@" + ProductData().MailDomain;
    return s;
}

std::string UpdateDownloadFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is ignored and HOME is used instead. With neither the result is
    // empty, and RunUpdateCheck then adds no file to copy.
    if (data && *data == '/') base = data;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
    else return {};
    return base + "/vendaro/update/";
}

std::string LanguageCode(int countryCode) {
    switch (countryCode) {
    case 39: return "it";
    case 44: return "en";
    // Also the result for 0, which RunUpdateCheck passes when the country code is not a number.
    default: return "de";
    }
}

// ---------------------------------------------------------------- the component

TKV_VIDialog::TKV_VIDialog() : ProductName(ProductData().ProductName), InstalledVersion(ProductFileVersion()) {}

// Items lie flat in info_, four strings each, and btnWeiterClick cuts them into groups again. An
// item's place in this order is the number that WebDataData gets.
void TKV_VIDialog::AddInfoItem(const std::string& address, const std::string& first, const std::string& start,
                               const std::string& end) {
    for (const std::string* s : {&address, &first, &start, &end}) info_.push_back(Lower(*s));
}

// Also four strings per item: host at 0, folder at 1, file at 2 and remote name at 3. The progress
// text relies on the file being at 2.
void TKV_VIDialog::AddCopyItem(const std::string& host, const std::string& folder, const std::string& file,
                               const std::string& remote) {
    // The target folder is a path of this computer, whose file names differ by case.
    copy_.push_back(Lower(host));
    copy_.push_back(folder);
    copy_.push_back(Lower(file));
    copy_.push_back(Lower(remote));
}

void TKV_VIDialog::SetLastCheck(int day) {
    if (day != 0) {
        lastCheck_ = day;
        return;
    }
    // Day 0 means that no check has been noted yet. Today is then taken as the last check and put
    // into the result, so the interval starts now: on day 45000 the result is "@45000", and with
    // an interval of 30 an unforced dialog first appears on day 45030.
    lastCheck_ = TodayDayNumber();
    result_ = "@" + std::to_string(lastCheck_);
}

// Returns the runner used so far, so the caller can put it back. With an empty runner Execute uses
// the normal modal loop.
TVIDialogRunner SetVIDialogRunner(TVIDialogRunner runner) {
    TVIDialogRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

int TKV_VIDialog::Execute(bool force, QWidget* parent) {
    const int today = TodayDayNumber();
    // Last check 45000 and interval 30: day 45029 still returns -1, day 45030 opens the dialog. A
    // -1 leaves the result of SetLastCheck as it was.
    if (!force && today < lastCheck_ + StdUpdateIntervall) return -1;
    installPath_.clear();
    auto form = std::make_unique<TfrmVIDialog>(*this, parent);
    const int modal = Runner() ? Runner()(*form) : form->exec();
    // DownloadedFile has to be read here, before the form goes at the end of the function.
    if (modal == QDialog::Accepted) installPath_ = form->DownloadedFile;
    // CheckDay is above 0 only when a published version was received, so a failed check doesn't
    // move the date.
    if (form->CheckDay > 0) result_ = "@" + std::to_string(form->CheckDay);
    // Not showing again is done by dating the check ahead: day 45000 with a force interval of 365
    // gives "@45365", and the standard interval counts from there.
    if (form->cedDoNotShowAgain->isChecked() && form->CheckDay > 0 && form->CheckDay >= today)
        result_ = "@" + std::to_string(form->CheckDay + ForceUpdateIntervall);
    return 0;
}

// ---------------------------------------------------------------- the dialog

TfrmVIDialog::TfrmVIDialog(TKV_VIDialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
    // The widgets are made first, then the button state is set, and the callbacks are connected
    // last because they use those widgets.
    setObjectName("frmVIDialog");
    setWindowTitle(ToQ(" " + owner.WindowCaption));
    setFixedSize(704, 451);
    platform::widgets::SetHelpContext(this, 4000);
    auto* root = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    lblHeaderPicture = new QLabel(this);
    lblHeaderPicture->setObjectName("lblHeaderPicture");
    const QImage& pic = owner.TitleBitmap;
    // The owner's picture is used only if its top left pixel is not white and it has more than one
    // colour; otherwise a standard icon takes its place. The null check comes first, as an empty
    // image has no pixel to read.
    bool own = !pic.isNull() && pic.pixel(0, 0) != qRgb(255, 255, 255);
    if (own) {
        own = false;  // more than one colour
        // Stops at the first pixel that differs from the top left one.
        for (int y = 0; y < pic.height() && !own; ++y)
            for (int x = 0; x < pic.width() && !own; ++x) own = pic.pixel(x, y) != pic.pixel(0, 0);
    }
    lblHeaderPicture->setPixmap(own ? QPixmap::fromImage(pic.scaledToHeight(48))
                                    : style()->standardIcon(QStyle::SP_BrowserReload).pixmap(48, 48));
    auto* titles = new QVBoxLayout;
    lblTitle = new QLabel(ToQ("Programm Versionspr\xFC""fung!"), this);
    QFont big = lblTitle->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    lblTitle->setFont(big);
    lblSubTitle = new QLabel(ToQ("\xDC""berpr\xFC""ft ob Ihre Programmversion auf dem aktuellen Stand ist."), this);
    titles->addWidget(lblTitle);
    titles->addWidget(lblSubTitle);
    header->addWidget(lblHeaderPicture);
    header->addLayout(titles, 1);
    root->addLayout(header);

    // Builds one of the two version boxes and hands its labels back through the reference
    // parameters, so both boxes have the same layout.
    auto box = [this](const char* name, const char* heading, QLabel*& headingLabel, QLabel*& product,
                      QLabel*& version, const char* productName, const char* versionName) {
        auto* g = new QGroupBox(this);
        g->setObjectName(name);
        auto* grid = new QGridLayout(g);
        headingLabel = new QLabel(ToQ(std::string("  ") + heading), g);
        QFont b = headingLabel->font();
        b.setBold(true);
        headingLabel->setFont(b);
        grid->addWidget(headingLabel, 0, 0, 1, 2);
        grid->addWidget(new QLabel(ToQ("Produktname:"), g), 1, 0);
        grid->addWidget(new QLabel(ToQ("Produktversion:"), g), 2, 0);
        product = new QLabel(g);
        product->setObjectName(productName);
        version = new QLabel(g);
        version->setObjectName(versionName);
        grid->addWidget(product, 1, 1);
        grid->addWidget(version, 2, 1);
        g->setAutoFillBackground(true);
        return g;
    };
    auto* boxes = new QHBoxLayout;
    gbxVersionInt = box("gbxVersionInt", "Ihre installierte Version:", lblVersionInt, fshProductName, fshVersion,
                        "fshProductName", "fshVersion");
    gbxVersionExt = box("gbxVersionExt", "Verf\xFC""gbare Version im Internet:", lblVersionExt, lblPNameExt,
                        lblPVersionExt, "lblPNameExt", "lblPVersionExt");
    fshProductName->setText(ToQ(owner.ProductName));
    fshVersion->setText(ToQ(owner.InstalledVersion));
    boxes->addWidget(gbxVersionInt, 1);
    boxes->addWidget(new QLabel(ToQ("< ---- >"), this));
    boxes->addWidget(gbxVersionExt, 1);
    root->addLayout(boxes);
    dxMemoVersion = new QPlainTextEdit(this);
    dxMemoVersion->setObjectName("dxMemoVersion");
    dxMemoVersion->setReadOnly(true);
    QFont bold = dxMemoVersion->font();
    bold.setBold(true);
    dxMemoVersion->setFont(bold);
    dxMemoVersion->setMaximumHeight(80);
    root->addWidget(dxMemoVersion);
    dxMemoInfo = new QPlainTextEdit(this);
    dxMemoInfo->setObjectName("dxMemoInfo");
    dxMemoInfo->setReadOnly(true);
    root->addWidget(dxMemoInfo, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const char* caption) {
        return AddButton(this, buttons, name, caption);
    };
    btnHilfe = button("btnHilfe", "&Hilfe");
    platform::widgets::SetHelpContext(btnHilfe, owner.HelpIndex);
    cedDoNotShowAgain = new QCheckBox(ToQ("Diesen Dialog nicht mehr anzeigen"), this);
    cedDoNotShowAgain->setObjectName("cedDoNotShowAgain");
    buttons->addWidget(cedDoNotShowAgain);
    buttons->addStretch(1);
    btnHistory = button("btnHistory", "Historie");
    btnHistory->setVisible(!owner.HistoryLink.empty());
    platform::widgets::SetHint(btnHistory, owner.HistoryLink);
    btnContact = button("btnContact", "Kontakt");
    // Has no caption yet; SetButtonState below gives it text and icon.
    btnWeiter = button("btnWeiter", "");
    btnClose = button("btnClose", "&Schlie\xDF""en");
    root->addLayout(buttons);
    connect(btnWeiter, &QPushButton::clicked, this, [this] { btnWeiterClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnHistory, &QPushButton::clicked, this, [this] { btnHistoryClick(); });
    connect(btnContact, &QPushButton::clicked, this, [this] { btnContactClick(); });
    connect(btnHilfe, &QPushButton::clicked, this, [this] { HelpContext(owner_.HelpIndex); });

    dxMemoInfo->appendPlainText("");
    dxMemoInfo->appendPlainText(ToQ(Fill(
        "Bitte klicken Sie auf <%s>, um zu pr\xFC""fen ob Ihre momentane Version der aktuellen Version im Internet "
        "entspricht.\r\n\r\nInnerhalb Ihrer Hauptversionsnummer k\xF6nnen Sie die aktuelle Version KOSTENLOS von "
        "unserer Internet-Site herunterladen.\r\n\r\nWir garantieren Ihnen hiermit, dass grunds\xE4tzlich keinerlei "
        "Informationen an uns \xFC""bermittelt werden.",
        CheckCaption)));
    lblPNameExt->setText("???");
    lblPVersionExt->setText("???");
    SetButtonState(0);
    EnableButtons(true);

    // The callbacks hold a plain pointer to this dialog, which is why the destructor stops the
    // copier and the reader.
    reader_.OnData = [this](int item, const std::string& text) { WebDataData(item, text); };
    reader_.OnProgress = [this] { WebDataProgress(); };
    reader_.OnCollectError = [this](int item, int code) { WebDataCollectError(item, code); };
    reader_.OnCollectDone = [this] { WebDataCollectDone(); };
    copier_.OnFileDone = [this](int item, const std::string& file) { WebCopyFileDone(item, file); };
    copier_.OnCopyDone = [this] { WebCopyCopyDone(); };
    copier_.OnConnectError = [this] { WebCopyConnectError(); };
    copier_.OnCopyCancel = [this] { WebCopyCopyCancel(); };
    copier_.OnErrorInfo = [this](int code, const std::string& text) { WebCopyErrorInfo(code, text); };
    copier_.OnURLNotFound = [this](const std::string& address) { WebCopyURLNotFound(address); };
    copier_.OnProgress = [this](uint64_t done, uint64_t total) {
        // The progress window may not exist yet or may be gone already.
        if (!progress_) return;
        if (total > 0) {
            progress_->setMaximum(1000);
            // The bar counts in thousandths, so that sizes beyond the range of int fit: 512 KB of
            // 2048 KB gives 250. With an unknown total the range stays 0 to 0, which Qt shows as a
            // busy bar.
            progress_->setValue(static_cast<int>(done * 1000 / total));
        }
        progress_->setLabelText(ToQ("Datei: " + owner_.CopyItems().at(2) + "\nFortschritt: " +
                                    std::to_string(done / 1024) + " KB von " + std::to_string(total / 1024) + " KB"));
    };
}

TfrmVIDialog::~TfrmVIDialog() {
    copier_.Cancel();
    reader_.Stop();
}

// 0 checks, 1 downloads, 2 installs. The number is the index into both tables, so it must not go
// outside 0 to 2, and btnWeiterClick chooses its step by it.
void TfrmVIDialog::SetButtonState(int state) {
    static const char* const captions[] = {"&\xDC""berpr\xFC""fen", "Update", "Installieren"};
    static const QStyle::StandardPixmap glyphs[] = {QStyle::SP_BrowserReload, QStyle::SP_ArrowDown,
                                                    QStyle::SP_DialogApplyButton};
    btnWeiter->setProperty("tag", state);
    btnWeiter->setText(ToQ(captions[state]));
    btnWeiter->setIcon(style()->standardIcon(glyphs[state]));
}

void TfrmVIDialog::EnableButtons(bool on) {
    btnHilfe->setEnabled(on && owner_.HelpIndex > 0);
    cedDoNotShowAgain->setEnabled(on);
    // Once ErrorFlag is set the step button stays off, while the others come back.
    btnWeiter->setEnabled(on && !ErrorFlag);
    btnClose->setEnabled(on);
    // Paints at once, because the caller may go on working before the event loop runs again.
    repaint();
}

void TfrmVIDialog::AddLog(const std::string& line) { dxMemoInfo->appendPlainText(ToQ(line)); }

std::string TfrmVIDialog::Log() const { return FromQ(dxMemoInfo->toPlainText()); }

std::string TfrmVIDialog::Verdict() const { return FromQ(dxMemoVersion->toPlainText()); }

void TfrmVIDialog::LogCopyItems() {
    // The account's user id and password are left out.
    const std::vector<std::string>& c = owner_.CopyItems();
    // The test on i + 3 passes over an incomplete group at the end, so c[i + 3] always exists. Of
    // the lines written per item only four come from the item; the rest are fixed.
    for (size_t i = 0; i + 3 < c.size(); i += 4) {
        AddLog("");
        AddLog("True");
        AddLog("False");
        AddLog("30.12.1899 00:00:00");
        AddLog(c[i]);
        AddLog("21");
        AddLog("0");
        AddLog("1");
        AddLog(c[i + 1]);
        AddLog(c[i + 2]);
        AddLog(c[i + 3]);
    }
}

void TfrmVIDialog::btnWeiterClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The work goes on after this method returns; the callback that ends it turns the buttons on
    // again.
    EnableButtons(false);
    dxMemoInfo->clear();
    dxMemoInfo->repaint();
    const int state = ButtonState();
    if (state == 0) {
        // Reset because WebDataData sets it only when both versions can be split; an older verdict
        // would otherwise remain.
        UpdateAvailable = false;
        std::vector<TReaderItem> items;
        const std::vector<std::string>& p = owner_.InfoItems();
        for (size_t i = 0; i + 3 < p.size(); i += 4) items.push_back({p[i], p[i + 1], p[i + 2], p[i + 3]});
        if (reader_.Start(this, items)) {
            // Counts the running transfers; the callbacks that end one take it back.
            ++pending_;
        } else {
            AddLog(ReadError);
            for (const std::string& s : p) AddLog(s);
        }
    } else if (state == 1) {
        std::vector<TCopyItem> items;
        const std::vector<std::string>& c = owner_.CopyItems();
        const std::string user = UpdateAccountUser(), password = UpdateAccountPassword();
        for (size_t i = 0; i + 3 < c.size(); i += 4) {
            // The folder was stored as the program's own kind of path, and the copier gets the
            // native one.
            std::string folder = platform::os::NativePathOf(c[i + 1]).Bytes();
            items.push_back({c[i], folder, c[i + 2], c[i + 3], user, password});
        }
        if (copier_.Start(this, items)) {
            ++pending_;
            // The range 0 to 0 gives a busy bar until the copier knows a size, and a minimum
            // duration of 0 shows the window without Qt's usual delay.
            progress_ = new QProgressDialog(ToQ("Lade"), ToQ("Abbrechen"), 0, 0, this);
            progress_->setWindowTitle(ToQ("Lade"));
            progress_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            progress_->setMinimumDuration(0);
            // Cancelling only tells the copier to stop; WebCopyCopyCancel does the tidying when
            // the copier reports back.
            connect(progress_, &QProgressDialog::canceled, this, [this] { copier_.Cancel(); });
            progress_->show();
        } else {
            AddLog(ConnectError);
            LogCopyItems();
        }
    } else {
        btnWeiter->setEnabled(false);
        // Ends the dialog as accepted, and Execute then takes over the downloaded file.
        accept();
    }
    QApplication::restoreOverrideCursor();
}

void TfrmVIDialog::WebDataData(int item, const std::string& text) {
    // The numbers follow the order of the AddInfoItem calls in RunUpdateCheck: 0 is the published
    // version, 1 the upgrade and 2 a text that is only logged.
    if (item == 0) {
        AddLog(std::string(Received) + " " + text);
        const std::string published = PublishedVersionText(text);
        if (!published.empty()) {
            // Set as soon as a version text was found, even if it can't be split into numbers.
            // WebDataCollectDone then still gives a verdict, without an update.
            DataReceived = true;
            lblPNameExt->setText(ToQ(owner_.ProductName));
            lblPVersionExt->setText(ToQ(published));
            // The installed version is split first, and a failure on either side skips the
            // comparison.
            if (SplitVersion(owner_.InstalledVersion, Installed) && SplitVersion(published, Published))
                UpdateAvailable = IsUpdate(Installed, Published);
        }
    } else if (item == 1) {
        AddLog(std::string(Received) + " " + text);
        const std::string upgrade = UpgradeVersionText(text);
        // Only the first field counts for an upgrade: 10 against 11 is one, 10.4 against 10.9 is
        // not.
        if (SplitVersion(upgrade, Upgrade) && SplitVersion(owner_.InstalledVersion, Installed) &&
            Installed.Field[0] < Upgrade.Field[0])
            UpgradeAvailable = true;
    } else if (item == 2) {
        AddLog(std::string(Received) + " " + text);
    }
}

void TfrmVIDialog::WebDataProgress() { AddLog(""); }

void TfrmVIDialog::WebDataCollectError(int item, int code) {
    AddLog("");
    // Items are numbered from 0 inside and from 1 in the log.
    AddLog(std::string(ReadError) + " " + std::to_string(code) + " " + std::to_string(item + 1));
}

void TfrmVIDialog::Colour(uint32_t fill, uint32_t frame) {
    const QColor f = platform::widgets::ToQColor(fill), r = platform::widgets::ToQColor(frame);
    // The selector names the box itself, so its border and background rule doesn't apply to the
    // widgets inside it.
    gbxVersionExt->setStyleSheet(QString("QGroupBox#gbxVersionExt { background-color: %1; border: 2px solid %2; }")
                                     .arg(f.name(), r.name()));
    lblVersionExt->setStyleSheet(QString("color: %1;").arg(r.name()));
    dxMemoVersion->setStyleSheet(QString("QPlainTextEdit { background-color: %1; }").arg(f.name()));
}

void TfrmVIDialog::WebDataCollectDone() {
    if (pending_ > 0) --pending_;
    // Needed because EnableButtons below turns the step button on; the flag turns it off again
    // afterwards when there is nothing to load.
    bool keepDisabled = false;
    if (DataReceived) {
        // An upgrade is tested first and wins over an update. In both cases the button moves on to
        // the download.
        if (UpgradeAvailable) {
            Colour(0x8080FF, 0x0000FF);
            dxMemoVersion->setPlainText(ToQ(Fill(
                "Ihre Version entspricht leider nicht dem aktuellen Stand.\r\nFalls Sie noch nicht die letzte Version "
                "Ihrer Haupt-Lizenznummer verwenden, k\xF6nnen Sie diese nun kostenlos updaten!\r\n>>> Neue "
                "Upgrade-Version <%s> ist ab sofort verf\xFC""gbar <<<\r\nBitte kontaktieren Sie uns, um ein "
                "Upgrade-Angebot auf die neue Version zu erhalten.",
                "v" + std::to_string(Upgrade.Field[0]) + ".x")));
            AddLog(Fill("Bitte klicken Sie auf <%s>, um mit uns in Kontakt zu treten!", "Kontakt"));
            SetButtonState(1);
        } else if (UpdateAvailable) {
            Colour(0x8AC5FF, 0x0078F0);
            dxMemoVersion->setPlainText(
                ToQ("Ihre Version entspricht nicht ganz dem aktuellen Stand. Sie k\xF6nnen nun KOSTENLOS auf die "
                    "aktuelle Version Ihrer Hauptlizenznummer updaten."));
            AddLog(Fill("Bitte klicken Sie auf <%s>, um die aktuelle Version zu laden!", "Update"));
            SetButtonState(1);
        } else {
            Colour(0x80FFA0, 0x008000);
            dxMemoVersion->setPlainText(ToQ("Ihre Version entspricht dem aktuellen Stand. Sie brauchen im Moment "
                                            "nichts weiter zu unternehmen."));
            keepDisabled = true;
        }
        // Noted only when data was received; Execute makes the new check date from it.
        CheckDay = TodayDayNumber();
    }
    EnableButtons(true);
    if (keepDisabled) btnWeiter->setEnabled(false);
    QApplication::restoreOverrideCursor();
}

void TfrmVIDialog::WebCopyFileDone(int item, const std::string& file) {
    (void)item;
    AddLog("");
    AddLog(platform::os::SystemPath(platform::os::AsNativePath(file)));
    struct stat st;
    // Taken only when a regular file really exists at that path. With several items the last one
    // counts.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) DownloadedFile = file;
}

void TfrmVIDialog::WebCopyCopyDone() {
    if (pending_ > 0) --pending_;
    if (progress_) progress_->deleteLater();
    AddLog("");
    AddLog("Kopieren beendet!");
    AddLog("");
    AddLog(Fill("Bitte klicken Sie auf <%s>, um das Programm zu schliessen und die neue Version zu installieren. "
                "Nach der Aktualisierung k\xF6nnen Sie das Programm in gewohnter Weise wieder starten und mit Ihrer "
                "Arbeit fortfahren.",
                "Installieren"));
    // Brings the button to the install step, where a click accepts the dialog.
    SetButtonState(2);
    EnableButtons(true);
}

namespace {

void EndCopy(int& pending, QPointer<QProgressDialog>& progress) {
    if (pending > 0) --pending;
    // deleteLater waits for the event loop, so the progress window isn't destroyed while its own
    // canceled signal may still be running.
    if (progress) progress->deleteLater();
}

}  // namespace

void TfrmVIDialog::WebCopyConnectError() {
    EndCopy(pending_, progress_);
    // Set before EnableButtons, which reads it and leaves the step button off after a failed copy.
    // The other copy failures below keep the same order.
    ErrorFlag = true;
    AddLog("");
    AddLog(ConnectError);
    EnableButtons(true);
}

void TfrmVIDialog::WebCopyCopyCancel() {
    EndCopy(pending_, progress_);
    ErrorFlag = true;
    AddLog("");
    AddLog("Kopieren abgebrochen!");
    EnableButtons(true);
}

void TfrmVIDialog::WebCopyError(int code) {
    ErrorFlag = true;
    AddLog("");
    AddLog("Fehler WebCopy: " + std::to_string(code));
    btnWeiter->setEnabled(false);
}

void TfrmVIDialog::WebCopyErrorInfo(int code, const std::string& text) {
    EndCopy(pending_, progress_);
    ErrorFlag = true;
    AddLog("");
    AddLog("Fehler WebCopy: " + std::to_string(code) + "\r\n" + text);
    // Adds the copy items to the log, so that the error stands next to the host and files it
    // belongs to.
    LogCopyItems();
    EnableButtons(true);
}

void TfrmVIDialog::WebCopyURLNotFound(const std::string& address) {
    EndCopy(pending_, progress_);
    ErrorFlag = true;
    AddLog("");
    AddLog("Fehler URL: " + address);
    EnableButtons(true);
}

bool TfrmVIDialog::WaitIdle(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (Busy()) {
        if (clock.elapsed() > timeoutMs) return false;
        // The callbacks can arrive through the event loop, so it has to keep running here; a plain
        // sleep could wait for a result that is never delivered.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // Handles what was still queued when the last transfer ended.
    QApplication::processEvents();
    return true;
}

void TfrmVIDialog::btnHistoryClick() {
    const std::string& link = owner_.HistoryLink;
    // A link that contains neither text is ignored and nothing is opened.
    if (link.find("http://") != std::string::npos || link.find("www.") != std::string::npos)
        platform::win::ShellExecute(nullptr, "OPEN", link.c_str(), nullptr, nullptr, platform::win::SW_MAXIMIZE);
}

void TfrmVIDialog::btnContactClick() {
    const std::string subject = "Angebotsanforderung f\xFC""r neue Versionen";
    const std::string body = "Produktname: " + owner_.ProductName + " / Produktversion: " + owner_.InstalledVersion;
    // Subject and body are percent-encoded because a blank or an ampersand in them would break the
    // address: a blank becomes %20, and a bare & would start a new field.
    const QString target = "mailto:" + ToQ(InternetSettings().OrderMail) + "?subject=" +
                           QString::fromLatin1(QUrl::toPercentEncoding(ToQ(subject))) + "&body=" +
                           QString::fromLatin1(QUrl::toPercentEncoding(ToQ(body)));
    platform::win::CurrentShell().OpenDocument(FromQ(target));
}

// ---------------------------------------------------------------- the main window's check

std::string RunUpdateCheck(bool force, const std::string& countryCode, const std::string& setupTemplate,
                           const std::string& versionPage, int stdInterval, int forceInterval,
                           const std::string& historyPage) {
    // Cleared first, so a path from an earlier check can't be installed after a run that returns
    // early.
    UpdateInstallPath.clear();
    std::string result;
    if (setupTemplate.empty()) return result;
    TKV_VIDialog dialog;
    dialog.WindowCaption = "Versions-Info";
    // The user's settings folder and file of the settings object: the same
    // file as VENDARO2.INI also where file names differ by case.
    const std::string iniName = KV_Einstellungen().LocalFileName();
    // Keeps the separator at the end: "C:\a\b.ini" gives "C:\a\".
    std::string folder = iniName.substr(0, iniName.find_last_of("\\/") + 1);
    {
        std::error_code ec;
        std::filesystem::create_directories(platform::os::NativePathOf(folder).Bytes(), ec);
        // The error code of the creation is not looked at; what counts is whether the folder can
        // be used afterwards.
        if (!DirUsable(folder)) folder.clear();
    }
    if (folder.empty()) {
        platform::win::MessageDlg("Der LocalSet-Pfad konnte nicht erzeugt werden!", platform::win::TMsgDlgType::mtWarning,
                                  platform::win::mbOK);
        return result;
    }
    // A failed change of directory only gives a warning, and the check goes on.
    if (!platform::os::SetCurrentDirectoryName(folder))
        platform::win::MessageDlg("In den LocalSet-Pfad konnte nicht gewechselt werden!",
                                  platform::win::TMsgDlgType::mtWarning, platform::win::mbOK);
    platform::rtl::TMemIniFile ini(iniName);
    // A missing entry reads as 0, which SetLastCheck takes as a check made today.
    dialog.SetLastCheck(ini.ReadInteger("OPTIONEN", "UPDATECHECK", 0));
    int country = 0;
    // Text that is no number leaves country at 0, and LanguageCode then gives "de".
    std::from_chars(countryCode.data(), countryCode.data() + countryCode.size(), country);
    const std::string language = LanguageCode(country);
    std::string setup = setupTemplate;
    // Finds the marker in any case: "setup_XX_a.exe" becomes "setup_de_a.exe". The replacement is
    // four characters long like the marker, so at + 4 is the first character behind it.
    for (size_t at = Lower(setup).find("_xx_"); at != std::string::npos; at = Lower(setup).find("_xx_", at + 4))
        setup.replace(at, 4, "_" + language + "_");
    const TInternetSettings net = InternetSettings();
    std::string root = net.WebAddress;
    if (root.empty() || root.back() != '/') root += '/';
    const std::string base = root + "ftp/";
    // The order of these three calls is fixed, since WebDataData tells the answers apart by their
    // number.
    dialog.AddInfoItem(base + versionPage, "<html>", "<p>", "</p>");
    dialog.AddInfoItem(base + versionPage, "<html>", "<!--", "//-->");
    dialog.AddInfoItem(base + language + "/" + "_info.txt", "<beginn>", "<start>", "<ende>");
    // The download goes to the user's private update folder, not to a
    // folder other users share.
    const std::string downloads = UpdateDownloadFolder();
    if (!downloads.empty())
        dialog.AddCopyItem(net.FtpHost, platform::os::SystemPath(platform::os::AsNativePath(downloads)), setup, setup);
    dialog.StdUpdateIntervall = stdInterval;
    dialog.ForceUpdateIntervall = forceInterval;
    dialog.HistoryLink = historyPage.empty() ? std::string() : root + language + "/" + historyPage;
    // The return value isn't needed: whether there is something to store shows in the result text.
    dialog.Execute(force, frmHaupt);
    result = dialog.ResultText();
    // Only a text that starts with '@' carries a day. It is empty when a check was on record and
    // no new version data arrived, and the INI file then stays unchanged.
    if (!result.empty() && result[0] == '@') {
        int day = 0;
        std::from_chars(result.data() + 1, result.data() + result.size(), day);
        ini.WriteInteger("OPTIONEN", "UPDATECHECK", day);
        try {
            ini.UpdateFile();
            // Follows UpdateFile, so the setting in memory changes only after the file was
            // written; if the writing throws, the old day stays.
            KV_Einstellungen().UPDATECHECK = day;
        } catch (const std::exception&) {
            platform::win::MessageDlg("Kann nicht in Datei <" + iniName +
                                          "> schreiben. M\xF6glicherweise haben Sie nicht gen\xFCgend Benutzerrechte!",
                                      platform::win::TMsgDlgType::mtInformation, platform::win::mbOK);
        }
    }
    UpdateInstallPath = dialog.InstallPath();
    // A path is there only after the user chose to install, and the main window closes so that the
    // program can end before the setup runs.
    if (!UpdateInstallPath.empty() && frmHaupt) frmHaupt->close();
    return result;
}

}  // namespace app
