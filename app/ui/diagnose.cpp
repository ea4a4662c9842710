/*
 * Gathers support data into one modal window and can mail it as a text report. Building
 * TfrmDiagnose also fills it: the constructor ends in FormShow, whose ShowPaths loads the settings
 * texts, the installation history and the registry entries. Settings texts pass through
 * WithoutSecrets, and registry values are checked by name with IsSecretName, before they reach a
 * widget or the report. LoadRegistry writes the report lines along with the tree, and BuildReport
 * joins them with the SET memo and with fresh reads of the history and INI files, so it needs a
 * ShowPaths before it. Storing a new Local Settings path runs ShowPaths again.
 */
#include "app/ui/diagnose.h"

#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "app/core/globlib.h"
#include "app/core/tambelib.h"
#include "app/ui/htmlhelp.h"
#include "app/ui/kvpathdialog.h"
#include "app/ui/mailhandover.h"
#include "app/ui/vidlg.h"
#include "platform/os/paths.h"
#include "platform/os/wholefile.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/registry.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace app {

using platform::widgets::ToQ;

namespace {

// While not null, this takes the place of the system's format in LocalDateFormat. Only the pointer
// is kept, so the caller's object must live until the override is taken back.
const TLocalDateFormat* dateFormatOverride = nullptr;

// This is the parent of the shell folder keys. LoadRegistry picks the matching subkeys below it,
// and btnSetLocalSetPathClick appends the subkey it writes to.
constexpr const char* ShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";

// A path that does not resolve and a file that cannot be read both give an empty text, so a caller
// that must tell them from an empty file asks FileExists first. The limit handed on is 4u << 20,
// that is 4194304.
std::string ReadText(const std::string& systemPath) {
    const std::optional<platform::os::NativePath> native = platform::os::ResolvePath(systemPath);
    if (!native) return {};
    return platform::os::ReadWholeFile(*native, 4u << 20).value_or("");
}

// Tests by reading with the same limit as ReadText, so true means that the content can be had, not
// merely that a directory entry is there.
bool FileExists(const std::string& systemPath) {
    const std::optional<platform::os::NativePath> native = platform::os::ResolvePath(systemPath);
    return native && platform::os::ReadWholeFile(*native, 4u << 20).has_value();
}

// The whole text must be a number: "07" gives 7, while "", "7x", " 7", "+7" and a value too large
// for int give the fallback. A minus sign is accepted.
int Number(std::string_view s, int fallback) {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : fallback;
}

// Turns the raw bytes of a registry value into the text shown. Integers become decimal, binary
// data becomes hex digits, and the rest is passed on unchanged.
std::string ValueText(const platform::rtl::TRegValue& v) {
    using platform::rtl::TRegDataType;
    // The size checks keep the byte loop inside the data. An integer value with too few bytes
    // falls through to the last return.
    if ((v.type == TRegDataType::rdInteger && v.data.size() >= 4) || (v.type == TRegDataType::rdInt64 && v.data.size() >= 8)) {
        int64_t n = 0;
        const size_t bytes = v.type == TRegDataType::rdInteger ? 4 : 8;
        // The lowest byte comes first: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 300. The cast to
        // unsigned char keeps bytes from 0x80 up from being sign-extended over the higher ones.
        for (size_t i = 0; i < bytes; ++i) n |= static_cast<int64_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
        // Four bytes FF have given 4294967295 by now; the narrowing turns that into -1, the signed
        // reading of a 32-bit value.
        if (bytes == 4) n = static_cast<int32_t>(n);
        return std::to_string(n);
    }
    if (v.type == TRegDataType::rdBinary) {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        // High half first, two digits a byte: 0x3F becomes "3F".
        for (unsigned char c : v.data) out += std::string{hex[c >> 4], hex[c & 15]};
        return out;
    }
    return v.data;
}

}  // namespace

// ---------------------------------------------------------------- secrets

bool IsSecretName(const std::string& name) {
    // Upper case in code page 1252 also covers the umlaut, so one spelling of each word below is
    // enough.
    const std::string u = platform::rtl::UpperCaseCp1252(name);
    // A word counts anywhere in the name: "Username3" is hit by USER and "Keyboard" by KEY. A
    // further kind of secret needs its word here, which then takes effect for INI texts and
    // registry values alike.
    for (const char* w : {"PASS", "PWD", "KENNWORT", "KEY", "SCHL\xDC""SSEL", "SECRET", "TOKEN", "ACCOUNT", "USER"})
        if (u.find(w) != std::string::npos) return true;
    return false;
}

// Works line by line and changes nothing but the values, so "Password=abc\r\n" keeps its name and
// its line end.
std::string WithoutSecrets(const std::string& iniText) {
    std::string out;
    size_t from = 0;
    while (from < iniText.size()) {
        size_t to = iniText.find('\n', from);
        // The newline belongs to the line. The last line may have none and then reaches to the end
        // of the text.
        const size_t end = to == std::string::npos ? iniText.size() : to + 1;
        std::string line = iniText.substr(from, end - from);
        const size_t eq = line.find('=');
        // Lines without "=", comments and section heads are copied as they are. The name ends at
        // the first "=", so further ones belong to the value and vanish with it.
        if (eq != std::string::npos && !line.starts_with(";") && !line.starts_with("[") &&
            IsSecretName(line.substr(0, eq))) {
            const size_t lineEnd = line.find_first_of("\r\n");
            // Puts the line's own ending back, be it \r\n, \n or none. An empty value gets the
            // mark too.
            line = line.substr(0, eq + 1) + HiddenValue + (lineEnd == std::string::npos ? "" : line.substr(lineEnd));
        }
        out += line;
        from = end;
    }
    return out;
}

// ---------------------------------------------------------------- dates

TLocalDateFormat LocalDateFormat() {
    // The override comes first, so a test does not depend on the locale of the machine.
    if (dateFormatOverride) return *dateFormatOverride;
    TLocalDateFormat f;
    std::string fmt = platform::widgets::FromQ(QLocale().dateFormat(QLocale::ShortFormat));
    // The first character that is no d, M or y is the separator: "dd/MM/yyyy" gives "/".
    for (char c : fmt)
        if (c != 'd' && c != 'M' && c != 'y') {
            f.Separator = c;
            break;
        }
    // A system format without day or month could not place the parts, so the default of
    // TLocalDateFormat stays then.
    if (fmt.find('d') != std::string::npos && fmt.find('M') != std::string::npos) f.ShortDate = fmt;
    return f;
}

void SetLocalDateFormat(const TLocalDateFormat* format) { dateFormatOverride = format; }

// Only the one character found first is replaced. In "12/24/2003 10:15:00" that is "/", so the
// blank and the colons of the time stay.
std::string SetDateSeparator(const std::string& text, const TLocalDateFormat& f) {
    char separator = 0;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != 'M' && c != 'd' && c != 'm' && c != 'y') {
            separator = c;
            break;
        }
    // A text without a separator, the empty one included, comes back unchanged.
    if (!separator) return text;
    std::string out = text;
    std::replace(out.begin(), out.end(), separator, f.Separator);
    return out;
}

// Cuts at fixed places: the text must begin with a two-digit month, one separator and a two-digit
// day. With "dd.MM.yyyy", "12/24/2003" becomes "24/12/2003"; the separators are left to
// SetDateSeparator.
std::string ReorderHistoryDate(const std::string& text, const TLocalDateFormat& f) {
    // The month and day need five characters, and substr(3) would throw on a text shorter than
    // three.
    if (text.size() < 5) return text;
    std::string t = text;
    const std::string month = t.substr(0, 2), day = t.substr(3, 2);
    t.erase(0, 2);
    const size_t d = f.ShortDate.find('d');
    // The position in the format serves as position in the text. It is held to the text's length,
    // since insert throws beyond the end. In the example "/24/2003" becomes "24/24/2003".
    t.insert(std::min(d == std::string::npos ? 0 : d, t.size()), day);
    // Takes out the old day, now at position 3: "24/24/2003" becomes "24//2003". The month then
    // goes in between the two separators.
    if (t.size() >= 5) t.erase(3, 2);
    const size_t m = f.ShortDate.find('M');
    t.insert(std::min(m == std::string::npos ? 0 : m, t.size()), month);
    return t;
}

// The serial counts days from 30 December 1899 and holds the time as a fraction of a day:
// "24.12.2003 12:00:00" gives 37979.5.
double LocalTextToDateTime(const std::string& text, const TLocalDateFormat& f) {
    const size_t blank = text.find(' ');
    const std::string date = text.substr(0, blank), time = blank == std::string::npos ? "" : text.substr(blank + 1);
    // The order of day, month and year in the format.
    std::vector<char> order;
    // Each letter is noted once, at its first place, so "dd.MM.yyyy" gives d, M, y.
    for (char c : f.ShortDate)
        if ((c == 'd' || c == 'M' || c == 'y') && std::find(order.begin(), order.end(), c) == order.end())
            order.push_back(c);
    std::vector<std::string> parts;
    size_t from = 0;
    // With <= a separator at the very end still yields an empty last part, so the count of parts
    // is one more than that of the separators.
    while (from <= date.size()) {
        size_t to = date.find(f.Separator, from);
        if (to == std::string::npos) to = date.size();
        parts.push_back(date.substr(from, to - from));
        from = to + 1;
    }
    if (order.size() != 3 || parts.size() != 3) return 0;
    int day = -1, month = -1, year = -1;
    for (size_t i = 0; i < 3; ++i) {
        // A part that is no number becomes -1, which as a day or month fails the validity check
        // below.
        const int v = Number(parts[i], -1);
        (order[i] == 'd' ? day : order[i] == 'M' ? month : year) = v;
    }
    // Two-digit years turn at 50: 49 becomes 2049 and 50 becomes 1950.
    if (year >= 0 && year < 100) year += year < 50 ? 2000 : 1900;
    const QDate q(year, month, day);
    if (!q.isValid()) return 0;
    double fraction = 0;
    if (!time.empty()) {
        // Parts that are left out stay 0, so "10:15" is 10:15:00. A part that is there but
        // unreadable becomes -1 and makes the whole result 0.
        int hms[3] = {0, 0, 0};
        size_t n = 0, at = 0;
        while (n < 3 && at <= time.size()) {
            size_t to = time.find(':', at);
            if (to == std::string::npos) to = time.size();
            hms[n++] = Number(time.substr(at, to - at), -1);
            at = to + 1;
        }
        if (hms[0] < 0 || hms[0] > 23 || hms[1] < 0 || hms[1] > 59 || hms[2] < 0 || hms[2] > 59) return 0;
        // 10:15:00 is 36900 seconds, divided by 86400 about 0.427 of a day.
        fraction = (hms[0] * 3600 + hms[1] * 60 + hms[2]) / 86400.0;
    }
    return static_cast<double>(QDate(1899, 12, 30).daysTo(q)) + fraction;
}

// Entries are numbered from 1 and the number is the end of each key, as in "Username1". A file
// that cannot be read gives an empty list.
std::vector<TInstallation> ReadInstallHistory(const std::string& file) {
    std::vector<TInstallation> rows;
    if (!FileExists(file)) return rows;
    const platform::rtl::TMemIniFile ini(file);
    // The upper bound keeps a wrong count in the file from producing endless rows; zero or a
    // negative count skips the loop.
    const int count = std::min(ini.ReadInteger("System", "Count", 0), MaxInstallHistory);
    const TLocalDateFormat f = LocalDateFormat();
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        TInstallation r;
        r.Index = i;
        r.Username = ini.ReadString("Installation", "Username" + n, "").substr(0, 60);
        r.WindowsVersion = ini.ReadString("Installation", "WindowsVersion" + n, "").substr(0, 10);
        r.ServicePack = ini.ReadString("Installation", "ServicePack" + n, "").substr(0, 10);
        r.RegisteredUser = ini.ReadString("Installation", "RegisteredUser" + n, "").substr(0, 60);
        r.RegisteredCompany = ini.ReadString("Installation", "RegisteredCompany" + n, "").substr(0, 60);
        r.PrgVersion = ini.ReadString("Installation", "PrgVersion" + n, "").substr(0, 15);
        const std::string when = ini.ReadString("Installation", "DateTime" + n, "");
        // Reordering must end before the text is split, and the separator must be the local one by
        // then: "12/24/2003" goes to "24/12/2003", then "24.12.2003", then to the serial. An entry
        // without a date keeps 0.
        if (!when.empty()) r.InstallDate = LocalTextToDateTime(SetDateSeparator(ReorderHistoryDate(when, f), f), f);
        rows.push_back(std::move(r));
    }
    return rows;
}

// ---------------------------------------------------------------- the window

void TKV_DiagnoseDlg::Execute(QWidget* parent) {
    // The form holds a reference to this object. As a local run by exec it is gone before Execute
    // returns, so the reference stays valid.
    TfrmDiagnose form(*this, parent);
    form.exec();
}

TfrmDiagnose::TfrmDiagnose(const TKV_DiagnoseDlg& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
    setObjectName("frmDiagnose");
    setWindowTitle(ToQ(owner.Caption));
    resize(495, 347);
    platform::widgets::SetHelpContext(this, 3000);
    auto* root = new QVBoxLayout(this);
    pcDiagnose = new platform::widgets::TPageControl(this, "pcDiagnose");
    root->addWidget(pcDiagnose, 1);
    QFont courier("Courier New", 8);
    // Lets Qt choose another fixed-width font where Courier New is not installed.
    courier.setStyleHint(QFont::Monospace);
    auto memo = [&](platform::widgets::TTabSheet* page, const char* name) {
        auto* m = new QPlainTextEdit(page);
        m->setObjectName(name);
        m->setReadOnly(true);
        m->setFont(courier);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        (new QVBoxLayout(page))->addWidget(m);
        return m;
    };
    tsIniFile = new platform::widgets::TTabSheet(*pcDiagnose, "tsIniFile", "INI-Datei");
    memIniFile = memo(tsIniFile, "memIniFile");
    tsSetFile = new platform::widgets::TTabSheet(*pcDiagnose, "tsSetFile", "SET-Datei");
    memSetFile = memo(tsSetFile, "memSetFile");
    // Stays hidden until ShowPaths has found a SET file to show.
    tsSetFile->SetTabVisible(false);
    tsInstallHistory = new platform::widgets::TTabSheet(*pcDiagnose, "tsInstallHistory", "Installationshistorie");
    dbgInstallHistory = new QTableWidget(tsInstallHistory);
    dbgInstallHistory->setObjectName("dbgInstallHistory");
    dbgInstallHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgInstallHistory->setColumnCount(7);
    QStringList heads;
    // The order must match the cells array in LoadInstallHistory, which fills the columns by
    // position.
    for (const char* h : {"Programmversion", "Installationsdatum", "Windows Version", "Service Pack", "Installiert von",
                          "Registered User", "Registered Company"})
        heads << ToQ(h);
    dbgInstallHistory->setHorizontalHeaderLabels(heads);
    (new QVBoxLayout(tsInstallHistory))->addWidget(dbgInstallHistory);
    tsRegistry = new platform::widgets::TTabSheet(*pcDiagnose, "tsRegistry", "Registry Eintr\xE4ge");
    dbtlRegistry = new QTreeWidget(tsRegistry);
    dbtlRegistry->setObjectName("dbtlRegistry");
    dbtlRegistry->setHeaderLabels({ToQ("Schl\xFC""ssel"), ToQ("Wert")});
    dbtlRegistry->setSelectionBehavior(QAbstractItemView::SelectRows);
    (new QVBoxLayout(tsRegistry))->addWidget(dbtlRegistry);
    tsAdmin = new platform::widgets::TTabSheet(*pcDiagnose, "tsAdmin", "Administration");
    auto* admin = new QVBoxLayout(tsAdmin);
    auto* heading = new QLabel(ToQ("Local Settings Pfad in Registry eintragen"), tsAdmin);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    admin->addWidget(heading);
    auto* explanation = new QLabel(
        ToQ("Bei Win9x oder WinNT4.0 Betriebssystemen befindet sich in der Registry kein Eintrag in welchem "
            "Verzeichnis lokale Einstellungen gespeichert werden sollen. Sie k\xF6nnen hier diesen Eintrag in der "
            "Registry erzeugen."),
        tsAdmin);
    explanation->setWordWrap(true);
    admin->addWidget(explanation);
    auto* row = new QHBoxLayout;
    imgRed = new QLabel(tsAdmin);
    imgRed->setObjectName("imgRed");
    imgRed->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(24, 24));
    imgGreen = new QLabel(tsAdmin);
    imgGreen->setObjectName("imgGreen");
    imgGreen->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(24, 24));
    btnSetLocalSetPath = new QPushButton(ToQ("Pfad einstellen"), tsAdmin);
    btnSetLocalSetPath->setObjectName("btnSetLocalSetPath");
    row->addWidget(imgRed);
    row->addWidget(imgGreen);
    row->addWidget(btnSetLocalSetPath);
    row->addStretch(1);
    admin->addLayout(row);
    admin->addStretch(1);

    auto* foot = new QHBoxLayout;
    lblSystemResourcen = new QLabel(this);
    lblSystemResourcen->setObjectName("lblSystemResourcen");
    lblSystemResourcen->setStyleSheet("color: blue;");
    btnEMail = new QPushButton(ToQ("&eMail senden"), this);
    btnEMail->setObjectName("btnEMail");
    // The literal is split because "e" is a hex digit and would otherwise be read as part of the
    // escape.
    btnClose = new QPushButton(ToQ("&Schlie\xDF""en"), this);
    btnClose->setObjectName("btnClose");
    foot->addWidget(lblSystemResourcen, 1);
    foot->addWidget(btnEMail);
    foot->addWidget(btnClose);
    root->addLayout(foot);
    connect(btnEMail, &QPushButton::clicked, this, [this] { btnEMailClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnSetLocalSetPath, &QPushButton::clicked, this, [this] { btnSetLocalSetPathClick(); });
    InstallHelpKey(this);
    // Must come last, as it fills the widgets made above. The form thus has its data, and
    // BuildReport works, before the window is shown.
    FormShow();
}

// The file has the program's name with the ending ".ihs" and lies under %APPL%: "C:\Prog\app.exe"
// leads to "app.ihs".
std::string TfrmDiagnose::HistoryFile() const {
    std::string name = SystemFolders().programFile;
    // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole name is kept.
    name = name.substr(name.find_last_of("/\\") + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return ExpandPath("%APPL%", name + ".ihs");
}

std::string TfrmDiagnose::SupportAddress() const {
    return owner_.SupportAddress.empty() ? InternetSettings().SupportMail : owner_.SupportAddress;
}

void TfrmDiagnose::FormShow() {
    ShowPaths();
    ShowResources();
    pcDiagnose->SetActivePage(tsIniFile);
}

// Runs at the start and again after a change of path, so it must set both states of the marks and
// replace old content.
void TfrmDiagnose::ShowPaths() {
    const std::string localSet = ExpandPath("%LOCALSET%", ""), temp = ExpandPath("%TEMP%", "");
    // A Local Settings path equal to the temp path, case aside, is taken as having no entry of its
    // own. The marks and the warning in btnSetLocalSetPathClick depend on it.
    localSetMissing_ = platform::rtl::UpperCaseCp1252(localSet) == platform::rtl::UpperCaseCp1252(temp);
    imgRed->setVisible(localSetMissing_);
    imgGreen->setVisible(!localSetMissing_);
    if (FileExists(owner_.IniFile)) memIniFile->setPlainText(ToQ(WithoutSecrets(ReadText(owner_.IniFile))));
    LoadInstallHistory();
    LoadRegistry();
    if (FileExists(owner_.SetFile)) {
        std::string text = WithoutSecrets(ReadText(owner_.SetFile));
        // Puts the dashed line on a line of its own when the file does not end in a newline.
        if (!text.empty() && text.back() != '\n') text += "\r\n";
        text += std::string(28, '-') + "\r\n%APPL%=" + ExpandPath("%APPL%", "") + "\r\n%TEMP%=" + temp +
                "\r\n%LOCALSET%=" + localSet;
        // BuildReport takes the SET part from this memo, so the three expanded paths go into the
        // mail too.
        memSetFile->setPlainText(ToQ(text));
        tsSetFile->SetTabVisible(true);
    }
}

void TfrmDiagnose::LoadInstallHistory() {
    history_ = ReadInstallHistory(HistoryFile());
    dbgInstallHistory->setRowCount(static_cast<int>(history_.size()));
    for (int r = 0; r < static_cast<int>(history_.size()); ++r) {
        const TInstallation& h = history_[static_cast<size_t>(r)];
        QString date;
        // 0 stands for a missing or unreadable date, and the cell stays empty.
        if (h.InstallDate != 0) {
            // The fraction is seldom exact in binary; adding half a second rounds to the nearest
            // one, where plain truncation could show 10:14:59 for 10:15:00.
            const QDateTime t = QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                    .addSecs(static_cast<qint64>(h.InstallDate * 86400.0 + 0.5));
            date = t.toString(ToQ(LocalDateFormat().ShortDate + " HH:mm:ss"));
        }
        const QString cells[] = {ToQ(h.PrgVersion),     date,
                                 ToQ(h.WindowsVersion), ToQ(h.ServicePack),
                                 ToQ(h.Username),       ToQ(h.RegisteredUser),
                                 ToQ(h.RegisteredCompany)};
        for (int c = 0; c < 7; ++c) dbgInstallHistory->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

// One pass fills the rows, the report lines and the tree, so that the three agree. All are emptied
// first, because ShowPaths may call this again.
void TfrmDiagnose::LoadRegistry() {
    registryRows_.clear();
    reportList_ = {"", "Registry", "--------", ""};
    dbtlRegistry->clear();
    const platform::rtl::TRegistryStore store(platform::rtl::TRootKey::HKEY_CURRENT_USER);
    int next = 1;
    auto readKey = [&](const std::string& parentKey, const std::string& sub) {
        // Keys and values share one counter: a key with two values takes 1, its values 2 and 3
        // with parent 1, and the next key takes 4.
        const int section = next++;
        // The cut to 150 characters applies to the rows alone; the tree and the report get the
        // full text.
        registryRows_.push_back({section, -1, sub.substr(0, 150), ""});
        reportList_.push_back(sub);
        auto* top = new QTreeWidgetItem(dbtlRegistry, {ToQ(sub), QString()});
        const std::string key = parentKey + "\\" + sub;
        for (const std::string& name : store.ValueNames(key)) {
            std::string data;
            // A secret value is not even read; its name alone decides.
            if (IsSecretName(name)) data = HiddenValue;
            else if (auto v = store.ReadValue(key, name)) data = ValueText(*v);
            reportList_.push_back("      " + name + "=" + data);
            registryRows_.push_back({next++, section, name.substr(0, 150), data.substr(0, 150)});
            new QTreeWidgetItem(top, {ToQ(name), ToQ(data)});
        }
        if (top->childCount() > 0)
            for (int c = 0; c < 2; ++c) top->setBackground(c, platform::widgets::ToQColor(0xC0DCC0));
    };
    // Goes one level deep: the values of each direct subkey are listed, those of keys further down
    // are not.
    for (const std::string& sub : store.SubKeyNames(MakerKey)) readKey(MakerKey, sub);
    // Matching a part of the name takes in "Shell Folders" as well as "User Shell Folders".
    for (const std::string& sub : store.SubKeyNames(ShellFoldersKey))
        if (platform::rtl::UpperCaseCp1252(sub).find("SHELL FOLDERS") != std::string::npos)
            readKey(ShellFoldersKey, sub);
    reportList_.push_back("");
    reportList_.push_back("");
    dbtlRegistry->expandAll();
}

void TfrmDiagnose::ShowResources() {
    // The free-resources meter of the 16-bit system has nothing to measure
    // here (as on Windows NT): the label stays empty.
    lblSystemResourcen->clear();
}

// Joins history, INI, SET and registry in this order. A part without content leaves its separators
// standing, so the places stay the same.
std::string TfrmDiagnose::BuildReport() const {
    std::string registry;
    for (size_t i = 0; i < reportList_.size(); ++i) registry += reportList_[i] + (i + 1 < reportList_.size() ? "\r\n" : "");
    const std::string history = WithoutSecrets(ReadText(HistoryFile()));
    const std::string ini = FileExists(owner_.IniFile) ? WithoutSecrets(ReadText(owner_.IniFile)) : "";
    // Already masked when it was put into the memo. toPlainText parts the lines with a bare \n.
    const std::string set = platform::widgets::FromQ(memSetFile->toPlainText());
    const char* sep = "\r\n\n\n";
    return history + sep + ini + sep + set + sep + registry;
}

void TfrmDiagnose::btnEMailClick() {
    SendMailOrReport(SupportAddress(), "Diagnose Report", BuildReport(), true);
    reject();
}

void TfrmDiagnose::btnSetLocalSetPathClick() {
    TFolderBrowseRequest request;
    request.Title = "Local Settings";
    request.Selected = ExpandPath("%LOCALSET%", "");
    const TFolderBrowseResult chosen = CurrentFolderBrowser().Browse(request);
    // Cancelling or an empty choice leaves the registry as it is.
    if (!chosen.Chosen || chosen.Path.empty()) return;
    // The warning is about replacing a path that other applications use, so it is left out when
    // there was none. Any answer but yes ends here.
    if (!localSetMissing_ &&
        platform::win::MessageDlg(
            "Bitte beachten Sie, da\xDF in diesem Pfad auch andere Anwendungen Ihre Einstellungen abspeichern. Wenn "
            "SIe diesen Pfad \xE4ndern, dann k\xF6nnen diese Anwendungen m\xF6glicherweise die entsprechenden "
            "Einstellungen nicht mehr laden. Wollen Sie den Pfad sicher \xE4ndern?",
            platform::win::TMsgDlgType::mtConfirmation, platform::win::mbYes | platform::win::mbNo) !=
            platform::win::IDYES)
        return;
    platform::rtl::TRegistry reg;
    if (reg.OpenKey(std::string(ShellFoldersKey) + "\\Shell Folders", false)) reg.WriteString("Local Settings", chosen.Path);
    // Loads everything again, so that the marks, the registry tab and the path lines follow the
    // new value.
    ShowPaths();
}

}  // namespace app
