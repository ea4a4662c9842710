#pragma once
// The diagnosis window: for a support case, the texts of the user's and
// the global settings file, the installation history, the entries of the
// maker's registry key and of the shell folders, and a report of all of it
// mailed to support. Values that are secrets (keys, passwords, accounts)
// are shown and mailed as "<ausgeblendet>"; the field-cipher key, the
// engine password and the update account are in a file of their own that
// the window never reads.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "platform/widgets/pagecontrol.h"

namespace app {

// At most this many installations are read from the history file.
inline constexpr int MaxInstallHistory = 1000;
inline constexpr const char* HiddenValue = "<ausgeblendet>";

// Whether a value of that name holds a secret (password, key, account).
bool IsSecretName(const std::string& name);
// An INI text with the values of secret keys replaced by HiddenValue.
std::string WithoutSecrets(const std::string& iniText);

// The local date format: the short date format ("dd.MM.yyyy", with d, M and
// y) and its separator. Tests may set it.
struct TLocalDateFormat {
    std::string ShortDate = "dd.MM.yyyy";
    char Separator = '.';
};
TLocalDateFormat LocalDateFormat();
void SetLocalDateFormat(const TLocalDateFormat* format);  // null: the system's

// Every separator of the date text (the first character that is no digit
// and none of M, d, m, y) replaced by the local one.
std::string SetDateSeparator(const std::string& text, const TLocalDateFormat& f);
// The history's "DateTime" (month first) reordered for the local format.
std::string ReorderHistoryDate(const std::string& text, const TLocalDateFormat& f);
// The date and time of a text in the local format as a date serial; 0 when
// it does not convert.
double LocalTextToDateTime(const std::string& text, const TLocalDateFormat& f);

struct TInstallation {
    int Index = 0;
    std::string Username, WindowsVersion, ServicePack, RegisteredUser, RegisteredCompany, PrgVersion;
    double InstallDate = 0;
};
// The history file's installations (section "System" "Count", bounded by
// MaxInstallHistory; section "Installation").
std::vector<TInstallation> ReadInstallHistory(const std::string& file);

struct TRegistryRow {
    int Index = 0;
    int ParentIndex = -1;
    std::string Key, Value;
};

class TfrmDiagnose;

class TKV_DiagnoseDlg {
public:
    std::string Caption;
    std::string IniFile, SetFile;
    std::string SupportAddress;  // empty: the maker's
    void Execute(QWidget* parent = nullptr);
};

class TfrmDiagnose : public QDialog {
    Q_OBJECT
public:
    TfrmDiagnose(const TKV_DiagnoseDlg& owner, QWidget* parent = nullptr);

    void FormShow();
    void ShowPaths();
    void LoadInstallHistory();
    void LoadRegistry();
    void ShowResources();
    void btnEMailClick();
    void btnSetLocalSetPathClick();
    std::string BuildReport() const;
    const std::vector<TRegistryRow>& RegistryRows() const { return registryRows_; }
    const std::vector<TInstallation>& History() const { return history_; }
    std::string HistoryFile() const;
    std::string SupportAddress() const;

    platform::widgets::TPageControl* pcDiagnose;
    platform::widgets::TTabSheet *tsIniFile, *tsSetFile, *tsInstallHistory, *tsRegistry, *tsAdmin;
    QPlainTextEdit *memIniFile, *memSetFile;
    QTableWidget* dbgInstallHistory;
    QTreeWidget* dbtlRegistry;
    QLabel *imgRed, *imgGreen, *lblSystemResourcen;
    QPushButton *btnSetLocalSetPath, *btnEMail, *btnClose;

private:
    const TKV_DiagnoseDlg& owner_;
    std::vector<TInstallation> history_;
    std::vector<TRegistryRow> registryRows_;
    std::vector<std::string> reportList_;
    bool localSetMissing_ = false;
};

}  // namespace app
