/*
 * Turns Windows-style requests to run a program or open a target into calls on one replaceable
 * IShell. WinExec and ShellExecute split or classify their text, resolve it to a native path and
 * hand it to CurrentShell(), whose bool they translate into the numeric codes their callers test.
 * The installed shell is a process-wide pointer behind a mutex; while it is null, a function-local
 * TQtShell serves. Arguments stay CP1252 up to the shell, while program paths arrive there as
 * native bytes, so the two need different conversions.
 */
#include "platform/win/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <mutex>

#include "platform/os/paths.h"
#include "platform/os/sysinfo.h"
#include "platform/rtl/cp1252.h"

namespace platform::win {

namespace {

std::mutex& ShellMutex() {
    static std::mutex m;
    return m;
}
IShell*& InstalledShell() {
    static IShell* shell = nullptr;
    return shell;
}

QString Q(const std::string& cp1252) { return QString::fromUtf8(platform::rtl::Cp1252ToUtf8(cp1252)); }
// Native bytes are read as UTF-8 directly; sending them through Q would convert each non-ASCII
// byte a second time.
QString QNative(const std::string& native) { return QString::fromUtf8(native); }

bool IsFile(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsProgram(const std::string& native) { return IsFile(native) && ::access(native.c_str(), X_OK) == 0; }

bool IsLink(const std::string& target) {
    // A scheme of two or more letters: a one-letter "scheme" is a drive.
    const auto colon = target.find(':');
    // The first colon decides: "C:\a" has it at 1 and is a path, "mailto:x" has it at 6 and goes
    // on to the letter check, and "dir/a:b" fails there on the slash.
    if (colon == std::string::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

bool EndsWithExe(const std::string& s) {
    if (s.size() < 4) return false;
    return platform::rtl::UpperCaseCp1252(s.substr(s.size() - 4)) == ".EXE";
}

}  // namespace

// The lock covers the choice of the shell, not the later call on it, so an installed shell must
// outlive calls already under way.
IShell& CurrentShell() {
    std::lock_guard<std::mutex> guard(ShellMutex());
    static TQtShell qtShell;
    return InstalledShell() ? *InstalledShell() : qtShell;
}

// The mutex is not recursive, so CurrentShell() must not be called while this guard is held.
// Passing the returned pointer back restores the earlier state, null included, which lets
// TShellScope nest.
IShell* SetShell(IShell* shell) {
    std::lock_guard<std::mutex> guard(ShellMutex());
    IShell* previous = InstalledShell();
    InstalledShell() = shell;
    return previous;
}

bool TRecordingShell::StartProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workingDir, int showCmd) {
    calls_.push_back({true, program, args, workingDir, showCmd});
    return result;
}

bool TRecordingShell::OpenDocument(const std::string& target) {
    calls_.push_back({false, target, {}, {}, 0});
    return result;
}

// Queries go to their own list, so Clear() leaves them in place.
bool TRecordingShell::HasHandler(const std::string& mimeType) {
    handlerQueries.push_back(mimeType);
    return handler;
}

bool TQtShell::StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workingDir, int /*showCmd*/) {
    QStringList list;
    for (const std::string& a : args) list << Q(a);
    const std::string dir = workingDir.empty() ? platform::os::NativePathOf(platform::os::GetCurrentDirectoryName()).Bytes()
                                               : workingDir;
    return QProcess::startDetached(QNative(program), list, QNative(dir));
}

bool TQtShell::OpenDocument(const std::string& target) {
    const QUrl url = IsLink(target) ? QUrl(Q(target)) : QUrl::fromLocalFile(QNative(target));
    return QDesktopServices::openUrl(url);
}

bool TQtShell::HasHandler(const std::string& mimeType) {
    QProcess query;
    query.start("xdg-mime", {"query", "default", Q(mimeType)});
    // Blocks the caller for up to 2 seconds here and 5 below. The answer is false only when the
    // tool exits with 0 and prints nothing but blanks.
    if (!query.waitForStarted(2000)) return true;
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    size_t i = 0;
    const size_t n = commandLine.size();
    while (i < n) {
        const char c = commandLine[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        // A run of backslashes is counted first, since its meaning depends on what follows: a\\"b
        // c" gives the one word a\b c, a\"b gives a"b, and a\\b keeps both backslashes. After an
        // even run the quote is left for the next round to handle.
        if (c == '\\') {
            size_t slashes = 0;
            while (i < n && commandLine[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < n && commandLine[i] == '"') {
                word.append(slashes / 2, '\\');
                if (slashes % 2) {
                    word += '"';
                    ++i;
                }
            } else {
                word.append(slashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                word += '"';  // "" inside quotes: a literal quote
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        word += c;
        ++i;
    }
    // Ends the last word, also when its quote was never closed. Because inWord and not the length
    // decides, "" yields an empty word.
    if (inWord) words.push_back(word);
    return words;
}

std::string FindProgramFile(const std::string& program) {
    if (program.empty()) return {};
    std::string native = platform::os::NativePathOf(program).Bytes();
    if (IsFile(native)) return native;
    if (EndsWithExe(program)) {
        native = platform::os::NativePathOf(program.substr(0, program.size() - 4)).Bytes();
        if (IsFile(native)) return native;
    }
    return {};
}

UINT WinExec(const char* commandLine, UINT showCmd) {
    if (!commandLine) return 0;
    std::vector<std::string> words = SplitCommandLine(commandLine);
    // Blanks alone give no word and return 0, while a quoted empty name is a word that finds no
    // file and returns 2.
    if (words.empty()) return 0;
    const std::string program = FindProgramFile(words[0]);
    if (program.empty()) return 2;
    words.erase(words.begin());
    return CurrentShell().StartProgram(program, words, {}, static_cast<int>(showCmd)) ? 33 : 0;
}

intptr_t ShellExecute(HWND /*owner*/, const char* verb, const char* file, const char* parameters,
                      const char* directory, int showCmd) {
    if (!file || !*file) return 2;
    const std::string v = verb ? platform::rtl::UpperCaseCp1252(verb) : std::string();
    if (!v.empty() && v != "OPEN") return 31;
    const std::string target(file);
    // Links must be sorted out before the path lookup, which would treat them as file names.
    if (IsLink(target)) return CurrentShell().OpenDocument(target) ? 42 : 31;
    const auto start = [&](const std::string& program) -> intptr_t {
        const std::string dir = directory && *directory ? platform::os::NativePathOf(directory).Bytes() : std::string();
        return CurrentShell().StartProgram(program, SplitCommandLine(parameters ? parameters : ""), dir, showCmd)
                   ? 42
                   : 0;
    };
    const std::string native = platform::os::NativePathOf(target).Bytes();
    struct stat st;
    // Uses stat and not IsFile, so that an existing folder counts as found and reaches
    // OpenDocument below. Only a missing target gets the second lookup, where "notes.exe" may
    // resolve to "notes".
    if (::stat(native.c_str(), &st) != 0) {
        const std::string program = FindProgramFile(target);
        return program.empty() ? 2 : start(program);
    }
    if (IsProgram(native)) return start(native);
    return CurrentShell().OpenDocument(native) ? 42 : 31;
}

}  // namespace platform::win
