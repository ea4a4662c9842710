#pragma once
// The online version check: the component TKV_VIDialog with its dialog
// TfrmVIDialog reads the published version from the maker's web server,
// compares it with the running program's, tells whether an update or an
// upgrade is available, and fetches the new setup program by FTP on
// request. RunUpdateCheck drives it for the main window.
//
// A downloaded setup program is never started: it lies in a private folder
// of the user (UpdateDownloadFolder), created exclusively; "Installieren"
// ends the program, which then shows that folder. The update account
// (secrets.h) goes to the downloader alone, never into the log.
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/webtransfer.h"

namespace app {

// Main version, minor version, release, build; -1 for a field without value.
struct TVersionRecord {
    std::array<int, 4> Field{-1, -1, -1, -1};
};
// Splits a version text: digits collect, "." ends a field, other characters
// are skipped; the first four fields are stored, fields the text does not
// reach keep their value. A field that is empty or beyond the integer range
// sets all four to -1 and the split fails.
bool SplitVersion(std::string_view text, TVersionRecord& record);
// The published version: after the first "v" (either case) up to the first
// "/" after it, trimmed; empty without such a "/".
std::string PublishedVersionText(const std::string& text);
// The upgrade version: after the first "v", trimmed.
std::string UpgradeVersionText(const std::string& text);
// Compares from the build back to the main version where both fields have a
// value: the most significant differing field decides.
bool IsUpdate(const TVersionRecord& installed, const TVersionRecord& published);

// Today's day number (days since 30 December 1899); tests may set the clock.
int TodayDayNumber();
void SetTodayDayNumber(std::function<int()> today);

// The maker's servers and pages: VENDARO2.SET section [INTERNET] keys
// WEBADDRESS, FTPHOST, NETVIEWER, ORDERMAIL, SUPPORTMAIL; defaults for the
// ones missing.
struct TInternetSettings {
    std::string WebAddress, FtpHost, NetViewerPage, OrderMail, SupportMail;
};
TInternetSettings InternetSettings();

// The private folder downloads go to (native, ending in '/'):
// $XDG_DATA_HOME/vendaro/update, mode 0700.
std::string UpdateDownloadFolder();

// The path of a setup program fetched by the last check (native; empty: none).
extern std::string UpdateInstallPath;

std::string LanguageCode(int countryCode);

class TfrmVIDialog;

class TKV_VIDialog {
public:
    QImage TitleBitmap;
    std::string WindowCaption;
    int HelpIndex = 0;
    int StdUpdateIntervall = 0;
    int ForceUpdateIntervall = 0;
    std::string HistoryLink;
    // What the dialog compares with (the program's version data by default).
    std::string ProductName;
    std::string InstalledVersion;

    TKV_VIDialog();
    void AddInfoItem(const std::string& address, const std::string& first, const std::string& start,
                     const std::string& end);
    void AddCopyItem(const std::string& host, const std::string& folder, const std::string& file,
                     const std::string& remote);
    void SetLastCheck(int day);
    int LastCheck() const { return lastCheck_; }
    // 0 when the dialog was shown, -1 when it was not due.
    int Execute(bool force, QWidget* parent = nullptr);
    const std::string& ResultText() const { return result_; }
    const std::string& InstallPath() const { return installPath_; }
    int InfoCount() const { return static_cast<int>(info_.size() / 4); }
    int CopyCount() const { return static_cast<int>(copy_.size() / 4); }
    const std::vector<std::string>& InfoItems() const { return info_; }
    const std::vector<std::string>& CopyItems() const { return copy_; }

private:
    std::vector<std::string> info_, copy_;
    int lastCheck_ = 0;
    std::string result_;
    std::string installPath_;
};

// How Execute shows the dialog (exec by default); tests drive it.
using TVIDialogRunner = std::function<int(TfrmVIDialog&)>;
TVIDialogRunner SetVIDialogRunner(TVIDialogRunner runner);

class TfrmVIDialog : public QDialog {
    Q_OBJECT
public:
    TfrmVIDialog(TKV_VIDialog& owner, QWidget* parent = nullptr);
    ~TfrmVIDialog() override;

    void btnWeiterClick();
    void btnCloseClick() { reject(); }
    void btnHistoryClick();
    void btnContactClick();
    void EnableButtons(bool on);
    // The reader's and the downloader's events.
    void WebDataData(int item, const std::string& text);
    void WebDataProgress();
    void WebDataCollectError(int item, int code);
    void WebDataCollectDone();
    void WebCopyFileDone(int item, const std::string& file);
    void WebCopyCopyDone();
    void WebCopyConnectError();
    void WebCopyCopyCancel();
    void WebCopyError(int code);
    void WebCopyErrorInfo(int code, const std::string& text);
    void WebCopyURLNotFound(const std::string& address);
    // True while the reader or the downloader works.
    bool Busy() const { return reader_.Busy() || copier_.Busy() || pending_ > 0; }
    // Waits (running the event loop) until neither works; false on timeout.
    bool WaitIdle(int timeoutMs);

    int ButtonState() const { return btnWeiter->property("tag").toInt(); }
    void SetButtonState(int state);
    std::string Log() const;
    std::string Verdict() const;

    QLabel *lblTitle, *lblSubTitle, *lblHeaderPicture;
    QGroupBox *gbxVersionInt, *gbxVersionExt;
    QLabel *lblVersionInt, *lblVersionExt, *fshProductName, *fshVersion, *lblPNameExt, *lblPVersionExt;
    QPlainTextEdit *dxMemoVersion, *dxMemoInfo;
    QPushButton *btnHilfe, *btnHistory, *btnContact, *btnWeiter, *btnClose;
    QCheckBox* cedDoNotShowAgain;

    // State of one run.
    TVersionRecord Installed, Published, Upgrade;
    bool DataReceived = false, UpdateAvailable = false, UpgradeAvailable = false, ErrorFlag = false;
    std::string DownloadedFile;
    int CheckDay = 0;

private:
    void AddLog(const std::string& line);
    void LogCopyItems();
    void Colour(uint32_t fill, uint32_t frame);

    TKV_VIDialog& owner_;
    TWebReader reader_;
    TWebCopy copier_;
    QPointer<QProgressDialog> progress_;
    int pending_ = 0;  // runs started whose done event has not come
};

// Part of the main window's version check: registers the pages and the
// download on a fresh component, runs it, stores the result day in the
// local settings file and sets UpdateInstallPath (closing the main window
// when a setup was fetched). Returns the component's result text.
std::string RunUpdateCheck(bool force, const std::string& countryCode, const std::string& setupTemplate,
                           const std::string& versionPage, int stdInterval, int forceInterval,
                           const std::string& historyPage);

}  // namespace app
