/*
 * Turns a failure of the program into a text report on disk, a dialog for the user and, if wished,
 * a mail with attachments. SetupCrashReporter has to run first: it picks the report folder and
 * fills the shared settings and the fixed buffers for the signal handler. Exceptions from Qt event
 * handling arrive through notify and ReportException, uncaught ones through TerminateHandler; both
 * write the report before they show the dialog. Fatal signals take a path of their own that writes
 * a shorter report and shows nothing. PendingCrashReports finds reports not yet marked, and
 * OfferPendingCrashReports offers them together and marks them.
 */
#include "app/core/crashreport.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "app/core/globlib.h"
#include "app/core/tambelib.h"
#include "app/core/wordtemplate.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/registry.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

namespace app {

namespace {

// ------------------------------------------------------------ texts

const std::vector<TCrashText>& Texts() {
    // Texts are held in code page 1252 and go through Q before Qt sees them. The word in slot 81
    // is split in two literals because a hex escape takes in as many hex digits as follow, and the
    // "c" after \xFC would count as one.
    static const std::vector<TCrashText> texts = {
        {0, "Information!"},
        {1, "Frage?"},
        {2, "Es ist ein Problem aufgetreten"},
        {3, "Bitte senden Sie uns die folgenden Detailinformationen per E-Mail zu.\r\n"
            "Sie brauchen nur auf [ OK ] zu klicken, den Rest erledigen wir f\xFCr Sie :-)"},
        {4, "Generell"},
        {5, "Generelle Information"},
        {6, "Call Stack"},
        {7, "Call Stack Information"},
        {8, "Module"},
        {9, "Modul Information"},
        {10, "CPU"},
        {11, "CPU Information"},
        {12, ""},
        {13, ""},
        {14, "&Ok"},
        {15, "&Schliessen"},
        {16, "&Neustart"},
        {17, "&Details"},
        {18, "Fehler als E-Mail senden"},
        {19, "Screenshot &anh\xE4ngen"},
        {20, "In Zwischenablage &kopieren"},
        {21, nullptr},  // the maker's web address (a setting)
        {81, "R\xFC"
             "ckfrage"},
        {82, "Bitte beschreiben Sie die letzten Schritte:"},
        {83, "&Ok"},
    };
    return texts;
}

constexpr const char* MailHead = "Wichtige Support-Informationen f\xFCr Tamberon gmbh";

// Qt wants UTF-8 while the texts and settings here are CP1252, so Q and FromQ are the crossing
// points in each direction. A CP1252 string handed to Qt without Q would garble its umlauts.
QString Q(std::string_view cp1252) { return QString::fromUtf8(platform::rtl::Cp1252ToUtf8(cp1252)); }
QString QText(int slot) { return Q(CrashText(slot)); }
std::string FromQ(const QString& s) { return platform::rtl::Utf8ToCp1252(s.toUtf8().toStdString()); }

std::string Title() {
    // The title also names the registry section that SetupCrashReporter reads, so the fallback
    // decides where the setting is looked up when no title is set.
    const std::string& title = platform::win::ApplicationTitle();
    return title.empty() ? std::string("Vendaro2") : title;
}

// ------------------------------------------------------------ folders

std::string HomeFolder() {
    // A relative or missing HOME is passed over in favour of the user database. The result has its
    // links resolved, because Inside compares paths as plain text; an empty result makes Inside
    // refuse everything.
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] == '/' ? std::string(home) : std::string();
    if (h.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') h = pw->pw_dir;
    }
    if (h.empty()) return {};
    char* real = ::realpath(h.c_str(), nullptr);
    if (!real) return {};
    std::string result(real);
    std::free(real);
    return result;
}

// True only for something strictly below the folder. The test for "/" right after the prefix keeps
// siblings out: with folder "/home/u", the path "/home/u2/x" has "2" at index 7 and fails, while
// "/home/u/x" passes. The folder itself and "/" as folder are refused.
bool Inside(const std::string& path, const std::string& folder) {
    return !folder.empty() && folder != "/" && path.size() > folder.size() + 1 &&
           path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// lstat does not follow links, so a symbolic link to a folder fails the directory test. The mask
// 077 demands that group and others have no rights at all; mode 0700 passes, 0750 does not.
bool IsPrivateFolder(const std::string& native) {
    struct stat st;
    return ::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// Creates the missing folders of the path (mode 0700) and checks that the
// last one is private.
bool MakePrivateFolder(const std::string& native) {
    // Each prefix that ends before a "/" or at the end of the path is created in turn. For "/a/b"
    // that is "/a" at 2 and "/a/b" at 4; starting at 1 skips the leading slash.
    for (size_t at = 1; at <= native.size(); ++at) {
        if (at != native.size() && native[at] != '/') continue;
        const std::string part = native.substr(0, at);
        // The umask can take bits away from the mode given to mkdir, so chmod sets it exactly.
        // Folders that already existed keep their mode; only the last one has to pass
        // IsPrivateFolder.
        if (::mkdir(part.c_str(), 0700) == 0) {
            ::chmod(part.c_str(), 0700);
        } else if (errno != EEXIST) {
            // EEXIST also comes back for a plain file of that name. That case is caught later, by
            // the next mkdir or by IsPrivateFolder.
            return false;
        }
    }
    return IsPrivateFolder(native);
}

// A lone "/" is kept, so an absolute path never turns into an empty one.
std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// ------------------------------------------------------------ fatal signals

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Prepared by SetupCrashReporter so that the handler only copies bytes.
char g_reportPrefix[4096];
// First line of a signal report, built in advance because the handler must not allocate memory.
char g_programLine[256];
// Nonzero once a report of this failure exists or is being written. The signal handler and
// TerminateHandler set it, SetupCrashReporter clears it; volatile sig_atomic_t is the type a
// handler may write to.
volatile sig_atomic_t g_reportWritten = 0;
// Stack of its own for the signal handler. After a stack overflow the normal stack has no room
// left, and the handler could not run on it.
alignas(16) char g_altStack[1 << 16];
bool g_handlersInstalled = false;

// Returns the new end, so that calls can be chained by passing it on as "at". Text that does not
// fit is cut and the result is still terminated; "at" must be below the capacity on entry.
size_t Append(char* buffer, size_t at, size_t capacity, const char* text) {
    while (*text && at + 1 < capacity) buffer[at++] = *text++;
    buffer[at] = '\0';
    return at;
}

// Digits come out lowest first, are padded with zeros up to the width and then copied in reverse.
// 305 in base 10 with width 5 is collected as "503", becomes "50300" and is written as "00305".
// The do loop makes zero give one digit.
size_t AppendNumber(char* buffer, size_t at, size_t capacity, unsigned long long value, unsigned base,
                    int width = 1) {
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && n < 32);
    while (n < width && n < 32) digits[n++] = '0';
    while (n > 0 && at + 1 < capacity) buffer[at++] = digits[--n];
    buffer[at] = '\0';
    return at;
}

void WriteText(int fd, const char* text) {
    size_t size = std::strlen(text);
    // write may take only part of the bytes, so the rest is tried again until everything is out or
    // a call yields nothing.
    while (size) {
        const ssize_t n = ::write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// Returns literals only, so the signal handler can call it without allocating.
const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "?";
    }
}

// Only async-signal-safe calls: open, write, close, clock_gettime, getpid,
// backtrace_symbols_fd (backtrace was called once at set-up, so that its
// library is loaded), signal, raise.
void FatalSignalHandler(int sig, siginfo_t* info, void*) {
    // The flag is set before any work, so a second fatal signal during the report does not start
    // another one. An empty prefix means there is no usable folder. In either case the default
    // action is put back and the signal raised again, so the process still ends by that signal.
    if (!g_reportWritten && g_reportPrefix[0]) {
        g_reportWritten = 1;
        // The 64 extra bytes hold what follows the prefix: the seconds, a dash, the process id and
        // ".txt".
        char path[sizeof g_reportPrefix + 64];
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        size_t n = Append(path, 0, sizeof path, g_reportPrefix);
        // Padding to ten digits gives the same name pattern as WriteCrashReport, so
        // PendingCrashReports finds both kinds and can sort them by time as plain text.
        n = AppendNumber(path, n, sizeof path, static_cast<unsigned long long>(now.tv_sec), 10, 10);
        n = Append(path, n, sizeof path, "-");
        n = AppendNumber(path, n, sizeof path, static_cast<unsigned long long>(::getpid()), 10);
        Append(path, n, sizeof path, ".txt");
        // O_EXCL refuses a name that is already taken and O_NOFOLLOW a symbolic link, so no
        // existing file is overwritten. Mode 0600 keeps the report to the user.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            char line[128];
            WriteText(fd, g_programLine);
            n = Append(line, 0, sizeof line, "Signal: ");
            n = AppendNumber(line, n, sizeof line, static_cast<unsigned>(sig), 10);
            n = Append(line, n, sizeof line, " (");
            n = Append(line, n, sizeof line, SignalName(sig));
            Append(line, n, sizeof line, ")\n");
            WriteText(fd, line);
            n = Append(line, 0, sizeof line, "Adresse: 0x");
            // For SIGSEGV and SIGBUS si_addr is the memory address whose access failed; for SIGFPE
            // and SIGILL it is the address of the instruction.
            n = AppendNumber(line, n, sizeof line, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
            Append(line, n, sizeof line, "\n");
            WriteText(fd, line);
            n = Append(line, 0, sizeof line, "Zeit: ");
            n = AppendNumber(line, n, sizeof line, static_cast<unsigned long long>(now.tv_sec), 10);
            Append(line, n, sizeof line, " (Sekunden seit 1970)\n\nCall Stack:\n");
            WriteText(fd, line);
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void InstallSignalHandlers() {
    // A repeated set-up refreshes the folder and the program line but leaves the handlers as they
    // are.
    if (g_handlersInstalled) return;
    g_handlersInstalled = true;
    void* frame[2];
    ::backtrace(frame, 2);
    // SA_ONSTACK below has an effect only on a thread with an alternate stack, and sigaltstack
    // registers one for the calling thread alone. Other threads run the handler on their normal
    // stack.
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_sigaction = FatalSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : FatalSignals) ::sigaction(sig, &action, nullptr);
}

// ------------------------------------------------------------ reports

std::string Demangled(const char* name) {
    // __cxa_demangle returns memory from malloc, or null when it fails, and free accepts both.
    // "St13runtime_error" becomes "std::runtime_error"; a name it cannot read is returned
    // unchanged.
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && d ? std::string(d) : std::string(name);
    std::free(d);
    return result;
}

// "a::b::EClass" -> "EClass" (not inside template arguments).
std::string WithoutNamespace(const std::string& name) {
    // Searches backwards from the first "<", so a "::" among the template arguments is not taken
    // for the end of the namespace: "a::Box<b::C>" gives "Box<b::C>".
    const size_t angle = name.find('<');
    const size_t at = name.rfind("::", angle == std::string::npos ? std::string::npos : angle);
    return at == std::string::npos ? name : name.substr(at + 2);
}

std::string CallStackHere() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string out;
    // Frame 0 is this function itself and is left out. When backtrace_symbols returns null, the
    // loop does not run and the text stays empty.
    for (int i = 1; symbols && i < count; ++i) {
        std::string line = symbols[i];
        // "file(mangled+0x12) [0x...]": the name readable.
        const size_t open = line.find('(');
        const size_t plus = line.find('+', open == std::string::npos ? 0 : open);
        // Only a name between "(" and "+" is replaced: "app(_Z3foov+0x12) [0x1]" has them at 3 and
        // 11 and becomes "app(foo()+0x12) [0x1]". An entry such as "app(+0x12)" has no name and
        // stays as it is.
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
            line = line.substr(0, open + 1) + Demangled(line.substr(open + 1, plus - open - 1).c_str()) +
                   line.substr(plus);
        out += line + "\n";
    }
    // backtrace_symbols puts the pointers and their strings into one block, so a single free
    // releases all of it.
    std::free(symbols);
    return out;
}

// Reads to the end of the stream instead of asking for the size, because files under /proc report
// a size of zero. A file that cannot be opened gives an empty text.
std::string ReadFileText(const char* native) {
    std::ifstream in(native, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Lists the files mapped into the process as code, in the order of their addresses.
std::string ModulesText() {
    std::istringstream maps(ReadFileText("/proc/self/maps"));
    std::set<std::string> seen;
    std::string out;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        fields >> range >> perms >> offset >> dev >> inode;
        // Takes the whole rest of the line, so a path with blanks stays in one piece. The erase
        // removes the padding before it; a line without a path ends up empty.
        std::getline(fields, path);
        path.erase(0, path.find_first_not_of(' '));
        // The third permission letter is "x" for executable mappings: "r-xp" is kept, "r--p" is
        // not. Entries such as [vdso] or [stack] are dropped because they do not start with "/".
        if (perms.size() < 3 || perms[2] != 'x' || path.empty() || path[0] != '/') continue;
        // A file can have several executable mappings; the set lets only the first one into the
        // text.
        if (seen.insert(path).second) out += platform::os::SystemPath(platform::os::AsNativePath(path)) + "\n";
    }
    return out;
}

std::string CpuText() {
    std::istringstream info(ReadFileText("/proc/cpuinfo"));
    std::string model;
    int processors = 0;
    for (std::string line; std::getline(info, line);) {
        // /proc/cpuinfo has one block for each logical processor, so this counts threads of the
        // CPU, not chips. The model is taken from the first block that names it and stays empty
        // where the kernel gives no "model name".
        if (line.rfind("processor", 0) == 0) ++processors;
        if (model.empty() && line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) model = line.substr(colon + 2);
        }
    }
    utsname u{};
    ::uname(&u);
    return "Prozessor: " + model + "\nAnzahl: " + std::to_string(processors) + "\nArchitektur: " + u.machine +
           "\nSystem: " + u.sysname + " " + u.release + "\n";
}

std::string VersionText() {
    return std::to_string(GetVersionInfoValue(0)) + "." + std::to_string(GetVersionInfoValue(1)) + "." +
           std::to_string(GetVersionInfoValue(2)) + "." + std::to_string(GetVersionInfoValue(3));
}

// The time is that of the call. The report file and the dialog each build this text anew, so their
// times can differ by the moments in between.
std::string GeneralText(const TCrashInfo& info) {
    char when[64] = "";
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    ::strftime(when, sizeof when, "%d.%m.%Y %H:%M:%S", &local);
    const char* user = std::getenv("USER");
    return std::string("Datum/Zeit: ") + when + "\nProgramm: " + Title() + " " + VersionText() +
           "\nComputer: " + GetComputerNameStr() + "\nBenutzer: " + (user ? user : "") +
           "\nAusnahme: " + info.exceptionClass + "\nMeldung: " + info.message + "\n";
}

// Compares whole names, so the list has to hold class names without namespace, the way CrashInfoOf
// writes them.
bool IsIgnored(const std::string& exceptionClass) {
    const auto& ignored = CrashReporterSettings().ignoredClasses;
    return std::find(ignored.begin(), ignored.end(), exceptionClass) != ignored.end();
}

// A report counts as offered once a marker "<name>.offered" lies beside it;
// the report itself stays, so that a mail program started for it still
// finds its attachment.
std::string OfferedMarker(const std::string& report) { return report.substr(0, report.size() - 4) + ".offered"; }

// The marker is an empty file whose existence alone counts: "crash-1700000000-42.txt" gets
// "crash-1700000000-42.offered". One that is already there is left alone, so marking twice does no
// harm. Names under four characters have no ending that could be cut off.
void MarkOffered(const std::string& report) {
    if (report.size() < 4) return;
    const int fd = ::open(OfferedMarker(report).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

bool IsOffered(const std::string& report) {
    struct stat st;
    return ::lstat(OfferedMarker(report).c_str(), &st) == 0;
}

// Guards the two hooks below. Both are read and replaced only while this mutex is held.
std::mutex& HooksMutex() {
    static std::mutex m;
    return m;
}
TCrashDialogRunner& Runner() {
    static TCrashDialogRunner runner;
    return runner;
}
TStepsAsker& Asker() {
    static TStepsAsker asker;
    return asker;
}

// The default description dialog (slots 81 to 83).
bool AskStepsWithDialog(std::string& steps) {
    // The dialog lives on the stack. The widgets created with new become its children through the
    // layout and are deleted together with it.
    QDialog dialog;
    dialog.setObjectName("dlgRueckfrage");
    dialog.setWindowTitle(QText(81));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QText(82));
    auto* edit = new QPlainTextEdit;
    edit->setObjectName("memSchritte");
    auto* ok = new QPushButton(QText(83));
    ok->setObjectName("btnOk");
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(ok, 0, Qt::AlignRight);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Closing the window without the button leaves "steps" untouched and returns false, which the
    // callers take as a wish not to send the mail.
    if (dialog.exec() != QDialog::Accepted) return false;
    steps = FromQ(edit->toPlainText());
    return true;
}

bool AskSteps(std::string& steps) {
    TStepsAsker asker;
    {
        // The hook is copied under the lock and called after its release. An asker that itself
        // calls SetStepsAsker would otherwise block on the mutex.
        std::lock_guard<std::mutex> guard(HooksMutex());
        asker = Asker();
    }
    return asker ? asker(steps) : AskStepsWithDialog(steps);
}

// The program's window in front (or its first visible one), as a picture.
QPixmap GrabProgramWindow() {
    // Widgets exist only under a QApplication. With a plain QCoreApplication, or none, the empty
    // picture is returned.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
    // There is no active window while another program has the focus; then the first visible
    // top-level window is taken, passing over a crash dialog.
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() != "frmCrashReport") {
                window = w;
                break;
            }
    }
    return window ? window->grab() : QPixmap();
}

// Saves the picture beside the report ("<report>.png", new file, mode
// 0600); returns its path, empty when it could not be written.
std::string SavePicture(const QPixmap& picture, const std::string& report) {
    const std::string path = report.substr(0, report.size() - 4) + ".png";
    // The file is created here and handed to QFile as an open descriptor, because opening by name
    // would apply neither the mode 0600 nor the refusal of existing files. AutoCloseHandle lets
    // QFile close the descriptor.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    QFile file;
    const bool ok = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) && picture.save(&file, "PNG");
    file.close();
    // A half-written picture is removed, so it can neither be attached nor block the name.
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

void RestartProgram() {
    QStringList args = QCoreApplication::arguments();
    std::string program = QCoreApplication::applicationFilePath().toStdString();
    std::vector<std::string> list;
    // Entry 0 of the arguments is the program itself, which is passed separately, so the list
    // begins at 1.
    for (qsizetype i = 1; i < args.size(); ++i) list.push_back(FromQ(args[i]));
    platform::win::CurrentShell().StartProgram(program, list, {}, 1);
}

// A restart launches the new process first and then ends this one. exit(1) only asks the event
// loop to stop and returns, so the callers still run to their end.
void CarryOut(TCrashChoice choice) {
    if (choice == TCrashChoice::Continue) return;
    if (choice == TCrashChoice::Restart) RestartProgram();
    if (QCoreApplication::instance()) QCoreApplication::exit(1);
}

// Qt allows widgets only on the thread of the QApplication, so TerminateHandler asks here before
// it shows the dialog.
bool OnGuiThread() {
    return QCoreApplication::instance() && qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

[[noreturn]] void TerminateHandler() {
    static std::atomic<bool> inside{false};
    // If reporting itself ends in std::terminate, or a second thread gets here, the flag is
    // already set and the process goes straight to abort instead of reporting again.
    if (!inside.exchange(true)) {
        TCrashInfo info;
        // There is no current exception when terminate was called for another reason, for example
        // the destruction of a thread that is still joinable. Fixed texts and the present call
        // stack stand in then.
        if (std::exception_ptr e = std::current_exception()) {
            info = CrashInfoOf(e);
        } else {
            info.exceptionClass = "std::terminate";
            info.message = "Das Programm wurde abgebrochen.";
            info.callStack = CallStackHere();
        }
        // Written before the dialog, so the report exists even if the dialog fails. The flag is
        // set only on success; otherwise a fatal signal during the dialog may still write its own
        // report.
        if (!WriteCrashReport(info).empty()) g_reportWritten = 1;
        if (OnGuiThread()) {
            // Only a restart makes a difference here. With any other choice the process still ends
            // in abort, since a terminate handler must not return.
            if (ShowCrashDialog(info) == TCrashChoice::Restart) RestartProgram();
        }
    }
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

}  // namespace

// ------------------------------------------------------------ set-up

const std::vector<TCrashText>& CrashTextTable() { return Texts(); }

// Slot 21 comes from the settings, as its table entry is null. Unknown slots give an empty text,
// not an error.
std::string CrashText(int slot) {
    if (slot == 21) return CrashReporterSettings().webAddress;
    for (const TCrashText& t : Texts())
        if (t.slot == slot) return t.text ? t.text : "";
    return {};
}

// One instance for the whole process, handed out by reference and without a lock, so changes
// belong before other threads start to report. The signal handler works from a copy of the folder
// made in SetupCrashReporter; changing reportFolder later does not reach it.
TCrashReporterSettings& CrashReporterSettings() {
    static TCrashReporterSettings settings;
    return settings;
}

// Only works out the path and creates nothing. A relative XDG_STATE_HOME is ignored, as the XDG
// rules ask; then ".local/state" in the home folder is used, and without a home folder the result
// is empty.
std::string DefaultCrashReportFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base = state && state[0] == '/' ? std::string(state) : std::string();
    if (base.empty()) {
        const std::string home = HomeFolder();
        if (home.empty()) return {};
        base = home + "/.local/state";
    }
    return WithoutTrailingSlash(base) + "/vendaro/crash";
}

// Returns the folder with its links resolved, or an empty string when the setting is refused;
// SetupCrashReporter then falls back to the default folder.
std::string AcceptedReportFolder(std::string_view setting) {
    if (setting.empty()) return {};
    const std::string native = WithoutTrailingSlash(platform::os::NativePathOf(setting).Bytes());
    if (native.empty() || native[0] != '/') return {};
    const std::string home = HomeFolder();
    std::error_code ec;
    // Before anything is created: the path with its existing links resolved
    // and ".." taken away must lie inside the home folder.
    const std::string resolved = WithoutTrailingSlash(std::filesystem::weakly_canonical(native, ec).string());
    // With home "/home/u", a setting of "/home/u/../v/log" resolves to "/home/v/log" and is
    // refused before any folder is made there.
    if (ec || !Inside(resolved, home)) return {};
    if (!MakePrivateFolder(resolved)) return {};
    // Both tests are repeated on the path as it really is after the creation, because the first
    // resolution could only follow the parts that existed at that time.
    char* real = ::realpath(resolved.c_str(), nullptr);
    if (!real) return {};
    const std::string result(real);
    std::free(real);
    return Inside(result, home) && IsPrivateFolder(result) ? result : std::string();
}

void SetupCrashReporter() {
    if (!CrashReporterActive) return;
    TCrashReporterSettings& s = CrashReporterSettings();
    std::string location;
    // A failed registry read counts as no setting, so reporting still gets set up.
    try {
        location = platform::rtl::TRegistryIniFile(MakerKey).ReadString(Title(), "hzm$pb", "");
    } catch (const std::exception&) {
    }
    s.reportFolder = AcceptedReportFolder(location);
    // If the default folder cannot be made private either, the folder stays empty:
    // WriteCrashReport and the signal handler then write nothing, while the dialog still works.
    if (s.reportFolder.empty()) {
        const std::string folder = DefaultCrashReportFolder();
        s.reportFolder = !folder.empty() && MakePrivateFolder(folder) ? folder : std::string();
    }
    s.mailSubject = "Support Information " + Title();
    s.mailHead = MailHead;
    s.ignoredClasses.assign(std::begin(IgnoredExceptionClasses), std::end(IgnoredExceptionClasses));

    ClearStaleProgramHandle();

    // Emptied first, so that a repeated set-up without a usable folder also turns the signal
    // reports off.
    g_reportPrefix[0] = '\0';
    // The 8 stands for the seven characters of "/crash-" and the terminating zero. A folder too
    // long for the buffer leaves the prefix empty, which is better than a cut path pointing
    // somewhere else.
    if (!s.reportFolder.empty() && s.reportFolder.size() + 8 < sizeof g_reportPrefix)
        Append(g_reportPrefix, Append(g_reportPrefix, 0, sizeof g_reportPrefix, s.reportFolder.c_str()),
               sizeof g_reportPrefix, "/crash-");
    // Made before the handlers go in, since building a std::string needs memory the handler may
    // not ask for. A long title is cut to fit the buffer.
    const std::string program = "Fehlerbericht: " + Title() + " " + VersionText() + "\n";
    Append(g_programLine, 0, sizeof g_programLine, program.c_str());
    g_reportWritten = 0;
    InstallSignalHandlers();
    std::set_terminate(TerminateHandler);
}

// ------------------------------------------------------------ reports

TCrashInfo CrashInfoOf(std::exception_ptr exception) {
    TCrashInfo info;
    // The stack is that of this call. For an exception already caught it shows where it was
    // reported, not where it was thrown, because the frames in between are gone.
    info.callStack = CallStackHere();
    try {
        // Throwing again is the way to get at the type and the message behind an exception_ptr.
        // The pointer must not be null.
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        info.message = e.what();
        // Gives the type that was actually thrown, so a derived class is reported by its own name
        // and not as std::exception.
        const std::type_info* type = abi::__cxa_current_exception_type();
        info.exceptionClass = WithoutNamespace(Demangled(type ? type->name() : typeid(e).name()));
    } catch (...) {
        // Reached for thrown values not derived from std::exception. They carry no message, but
        // the type can still be named: throwing an int gives "int".
        info.message = "Unbekannte Ausnahme";
        const std::type_info* type = abi::__cxa_current_exception_type();
        info.exceptionClass = type ? WithoutNamespace(Demangled(type->name())) : "?";
    }
    return info;
}

// Puts the same four sections into one text that the dialog spreads over its tabs, under the same
// headings from slots 5, 7, 9 and 11.
std::string CrashReportText(const TCrashInfo& info) {
    return CrashText(5) + ":\n" + GeneralText(info) + "\n" + CrashText(7) + ":\n" + info.callStack + "\n" +
           CrashText(9) + ":\n" + ModulesText() + "\n" + CrashText(11) + ":\n" + CpuText();
}

std::string WriteCrashReport(TCrashInfo& info) {
    // Cleared first, so that a failure leaves it empty. ShowCrashDialog takes an empty name as the
    // sign to try once more before mailing.
    info.reportFile.clear();
    const std::string folder = CrashReporterSettings().reportFolder;
    if (folder.empty()) return {};
    const std::string text = "Fehlerbericht: " + Title() + " " + VersionText() + "\n\n" + CrashReportText(info);
    const std::string stamp = std::to_string(::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Yields names like "crash-1700000000-42.txt"; when that exists, the next attempts append
        // "-1", "-2" and so on. The seconds are padded to ten digits so that names sort by time.
        std::string path = folder + "/crash-" + std::string(stamp.size() < 10 ? 10 - stamp.size() : 0, '0') + stamp +
                           "-" + std::to_string(::getpid()) + (attempt ? "-" + std::to_string(attempt) : "") + ".txt";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Only a name already in use is worth another attempt. Other errors, such as a full
            // disk or missing rights, would come back with each new name.
            if (errno == EEXIST) continue;
            return {};
        }
        WriteText(fd, text.c_str());
        ::close(fd);
        info.reportFile = path;
        return path;
    }
    return {};
}

// ------------------------------------------------------------ the dialog

std::unique_ptr<QDialog> CreateCrashDialog(const TCrashInfo& info) {
    // The caller owns the dialog, and its widgets belong to it through the layouts. The object
    // names are the contract with ShowCrashDialog and dialog runners, which look the widgets up by
    // them.
    auto dialog = std::make_unique<QDialog>();
    QDialog* d = dialog.get();
    d->setObjectName("frmCrashReport");
    d->setWindowTitle(QText(0));
    // Preset, so that closing the window by its frame or with Escape counts as Continue.
    d->setProperty("crashChoice", static_cast<int>(TCrashChoice::Continue));
    auto* layout = new QVBoxLayout(d);

    auto* problem = new QLabel(QText(2));
    problem->setObjectName("lblProblem");
    QFont bold = problem->font();
    bold.setBold(true);
    problem->setFont(bold);
    auto* hint = new QLabel(Q(CrashText(3)).replace("\r\n", "\n"));
    hint->setObjectName("lblHint");
    auto* web = new QLabel(QText(21));
    web->setObjectName("lblWeb");
    web->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* sendMail = new QCheckBox(QText(18));
    sendMail->setObjectName("chkSendMail");
    sendMail->setChecked(true);
    layout->addWidget(problem);
    layout->addWidget(hint);
    layout->addWidget(web);
    auto* screenshot = new QCheckBox(QText(19));
    screenshot->setObjectName("chkScreenshot");
    screenshot->setChecked(false);
    layout->addWidget(sendMail);
    layout->addWidget(screenshot);
    // The picture travels only with the mail, so its box is greyed out while no mail is wanted.
    // The tick itself survives that, which is why ShowCrashDialog also asks isEnabled.
    QObject::connect(sendMail, &QCheckBox::toggled, screenshot, &QWidget::setEnabled);

    auto* tabs = new QTabWidget;
    tabs->setObjectName("tabDetails");
    // Each row holds the object name, the tab title and the heading inside the page.
    const std::string pages[][3] = {
        {"tabGeneral", CrashText(4), CrashText(5)},
        {"tabCallStack", CrashText(6), CrashText(7)},
        {"tabModules", CrashText(8), CrashText(9)},
        {"tabCPU", CrashText(10), CrashText(11)},
    };
    // Must keep the order of the rows above, since the loop pairs both arrays by index.
    const std::string contents[] = {GeneralText(info), info.callStack, ModulesText(), CpuText()};
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(pages[i][0].c_str()));
        auto* pageLayout = new QVBoxLayout(page);
        auto* head = new QLabel(Q(pages[i][2]));
        auto* text = new QPlainTextEdit(Q(contents[i]));
        text->setReadOnly(true);
        text->setObjectName(QString::fromLatin1(pages[i][0].c_str()) + "Text");
        pageLayout->addWidget(head);
        pageLayout->addWidget(text);
        tabs->addTab(page, Q(pages[i][1]));
    }
    tabs->setVisible(false);
    layout->addWidget(tabs, 1);

    auto* buttons = new QHBoxLayout;
    // Buttons line up in the order of these calls. The stretch between them pushes Details and
    // Copy to the left and the three closing buttons to the right.
    auto makeButton = [&](const char* name, int slot) {
        auto* b = new QPushButton(QText(slot));
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* details = makeButton("btnDetails", 17);
    QPushButton* copy = makeButton("btnCopy", 20);
    buttons->addStretch(1);
    QPushButton* ok = makeButton("btnOk", 14);
    QPushButton* restart = makeButton("btnRestart", 16);
    QPushButton* close = makeButton("btnClose", 15);
    ok->setDefault(true);
    layout->addLayout(buttons);

    QObject::connect(details, &QPushButton::clicked, d, [tabs] { tabs->setVisible(!tabs->isVisible()); });
    // Built now and captured by value, because the lambda may run when "info" is no longer there.
    const QString report = Q(CrashReportText(info));
    QObject::connect(copy, &QPushButton::clicked, d, [report] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(report);
    });
    // The choice is stored before accept, as accept ends exec and ShowCrashDialog reads the
    // property right after it. All three buttons accept, so the result code of the dialog does not
    // tell them apart.
    auto choose = [d](TCrashChoice c) {
        return [d, c] {
            d->setProperty("crashChoice", static_cast<int>(c));
            d->accept();
        };
    };
    QObject::connect(ok, &QPushButton::clicked, d, choose(TCrashChoice::Continue));
    QObject::connect(restart, &QPushButton::clicked, d, choose(TCrashChoice::Restart));
    QObject::connect(close, &QPushButton::clicked, d, choose(TCrashChoice::Close));
    return dialog;
}

// Hands back the former runner, so a caller can put it in place again later. An empty runner
// restores the normal modal dialog.
TCrashDialogRunner SetCrashDialogRunner(TCrashDialogRunner runner) {
    std::lock_guard<std::mutex> guard(HooksMutex());
    TCrashDialogRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

TStepsAsker SetStepsAsker(TStepsAsker asker) {
    std::lock_guard<std::mutex> guard(HooksMutex());
    TStepsAsker previous = std::move(Asker());
    Asker() = std::move(asker);
    return previous;
}

TCrashChoice ShowCrashDialog(TCrashInfo& info) {
    // The picture of the program as it stood, before the dialog covers it.
    const QPixmap shot = GrabProgramWindow();
    std::unique_ptr<QDialog> dialog = CreateCrashDialog(info);
    auto* screenshot = dialog->findChild<QCheckBox*>("chkScreenshot");
    // Without a picture there is nothing to attach, so the box cannot be ticked.
    if (screenshot && shot.isNull()) screenshot->setEnabled(false);
    TCrashDialogRunner runner;
    {
        std::lock_guard<std::mutex> guard(HooksMutex());
        // Copied under the lock and called outside it, so a runner may itself change the hooks.
        runner = Runner();
    }
    TCrashChoice choice;
    if (runner) {
        // A runner decides the choice by its return value, and the property is not read. The check
        // boxes are still evaluated afterwards, so a runner controls the mail by setting them.
        choice = runner(*dialog);
    } else {
        dialog->exec();
        choice = static_cast<TCrashChoice>(dialog->property("crashChoice").toInt());
    }
    const auto* sendMail = dialog->findChild<QCheckBox*>("chkSendMail");
    // The mail depends on the box alone, not on the button pressed; Close and Restart send it too,
    // before the caller acts on the choice.
    if (sendMail && sendMail->isChecked()) {
        if (info.reportFile.empty()) WriteCrashReport(info);
        std::string steps;
        // No mail goes out without a report file, or when the user closes the question about the
        // last steps.
        if (!info.reportFile.empty() && AskSteps(steps)) {
            std::vector<std::string> files = {info.reportFile};
            if (screenshot && screenshot->isEnabled() && screenshot->isChecked()) {
                const std::string picture = SavePicture(shot, info.reportFile);
                if (!picture.empty()) files.push_back(picture);
            }
            SendCrashReportMail(files, steps);
        }
    }
    // Marked even when no mail was sent. The user has seen this report, and a later start shall
    // not ask about it again.
    if (!info.reportFile.empty()) MarkOffered(info.reportFile);
    return choice;
}

TCrashChoice ReportException(std::exception_ptr exception) {
    TCrashInfo info = CrashInfoOf(exception);
    // Ignored classes get only a plain message box: no report file, no crash dialog, and the
    // program goes on.
    if (IsIgnored(info.exceptionClass)) {
        platform::win::MessageDlg(info.message, platform::win::TMsgDlgType::mtError, platform::win::mbOK);
        return TCrashChoice::Continue;
    }
    // Written before the dialog opens, so the report is on disk even if the program dies while the
    // dialog is shown.
    WriteCrashReport(info);
    const TCrashChoice choice = ShowCrashDialog(info);
    CarryOut(choice);
    return choice;
}

// Qt does not support exceptions passing through its event loop, so they are stopped here, at the
// point each event passes. Returning false reports the event as not handled; the loop goes on
// unless the user chose to close or restart.
bool TCrashGuardApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
}

// ------------------------------------------------------------ earlier runs

std::vector<std::string> PendingCrashReports() {
    std::vector<std::string> reports;
    // Falls back to the default path when no folder is set, but creates nothing; a folder that is
    // missing or open to others gives an empty list.
    std::string folder = CrashReporterSettings().reportFolder;
    if (folder.empty()) folder = DefaultCrashReportFolder();
    if (folder.empty() || !IsPrivateFolder(folder)) return reports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The least length 11 is "crash-" with 6, one character and ".txt" with 4. The test comes
        // before the compare, which would run out of range on a very short name.
        if (name.rfind("crash-", 0) != 0 || name.size() < 11 || name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        // is_regular_file follows links, so links are ruled out separately. The forms with an
        // error code report trouble as false instead of throwing.
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec) && !IsOffered(entry.path().string()))
            reports.push_back(entry.path().string());
    }
    // Oldest first, because the names carry the seconds padded to ten digits. The mail and its
    // error messages rely on this when they name the first report.
    std::sort(reports.begin(), reports.end());
    return reports;
}

int OfferPendingCrashReports() {
    const std::vector<std::string> reports = PendingCrashReports();
    if (reports.empty()) return 0;
    // One report gets the singular sentence; with three the text says "sind 3 Probleme
    // aufgetreten". A single question covers all of them.
    const std::string text =
        (reports.size() == 1 ? std::string("Beim letzten Programmlauf ist ein Problem aufgetreten.")
                             : "Bei fr\xFC" "heren Programml\xE4ufen sind " + std::to_string(reports.size()) +
                                   " Probleme aufgetreten.") +
        "\r\n\r\n" + CrashText(3) + "\r\n\r\nM\xF6" "chten Sie den Fehlerbericht jetzt an " +
        CrashReporterSettings().supportMail + " senden?";
    const int answer = platform::win::MessageDlg(text, platform::win::TMsgDlgType::mtConfirmation,
                                                 platform::win::mbYes | platform::win::mbNo);
    if (answer == platform::win::IDYES) {
        std::string steps;
        if (AskSteps(steps)) SendCrashReportMail(reports, steps);
    }
    // Marked whatever the answer was, so each report is asked about once. The return value
    // therefore counts reports offered, not reports sent.
    for (const std::string& report : reports) MarkOffered(report);
    return static_cast<int>(reports.size());
}

// True means the mail program was started with the reports attached. Whether the user then sends
// the mail is not known here.
bool SendCrashReportMail(const std::vector<std::string>& reports, const std::string& steps) {
    const TCrashReporterSettings& s = CrashReporterSettings();
    const std::string program = FindProgramOnPath(s.mailProgram);
    // Shown in both error messages, so the user can find the first report and send it by hand.
    const std::string where = reports.empty() ? std::string() : platform::os::SystemPath(platform::os::AsNativePath(reports.front()));
    if (program.empty()) {
        platform::win::MessageDlg("Das E-Mail-Programm \"" + s.mailProgram + "\" wurde nicht gefunden.\r\n" +
                                      "Der Fehlerbericht liegt in " + where + ".",
                                  platform::win::TMsgDlgType::mtError, platform::win::mbOK);
        return false;
    }
    // The built-in head and subject step in when the settings are empty, for instance when
    // SetupCrashReporter has not filled them.
    std::string body = s.mailHead.empty() ? std::string(MailHead) : s.mailHead;
    if (!steps.empty()) body += "\r\n\r\n" + CrashText(82) + "\r\n" + steps;
    std::vector<std::string> args = {"--utf8", "--subject",
                                     s.mailSubject.empty() ? "Support Information " + Title() : s.mailSubject,
                                     "--body", body};
    // One "--attach" for each file, reports and picture alike, with the path in the system's own
    // form. The recipient has to follow after the options as a plain argument.
    for (const std::string& report : reports) {
        args.push_back("--attach");
        args.push_back(platform::os::SystemPath(platform::os::AsNativePath(report)));
    }
    args.push_back(s.supportMail);
    if (!platform::win::CurrentShell().StartProgram(program, args, {}, 1)) {
        platform::win::MessageDlg("Das E-Mail-Programm \"" + s.mailProgram + "\" konnte nicht gestartet werden.\r\n" +
                                      "Der Fehlerbericht liegt in " + where + ".",
                                  platform::win::TMsgDlgType::mtError, platform::win::mbOK);
        return false;
    }
    return true;
}

}  // namespace app
