#pragma once
// Starting outside programs and opening documents, behind one seam. Programs
// are started with an argument list, never through a shell; documents and
// links open with the desktop's handler. Tests put a recording shell in
// place of the real one.
//
// Texts are CP1252; program and document paths are the system's paths
// ('\' or '/', found without regard to case by platform/os).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace platform::win {

// ShowWindow codes the callers pass on, beside those of window.h.
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWDEFAULT = 10;

class IShell {
public:
    virtual ~IShell() = default;
    // Starts a program (native path) with its arguments (CP1252) in a working
    // folder (native; empty: the virtual current folder). True when it started.
    virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& workingDir, int showCmd) = 0;
    // Opens a document (native path) or a link ("http:", "https:", "mailto:",
    // "file:", ...) with the desktop's handler.
    virtual bool OpenDocument(const std::string& target) = 0;
    // Whether the desktop names a program for documents of the MIME type.
    // Shells that cannot tell answer true (nothing is offered in its place).
    virtual bool HasHandler(const std::string& /*mimeType*/) { return true; }
};

// The shell in use: the Qt one unless another is set.
IShell& CurrentShell();
// Sets the shell (not owned; null goes back to the Qt one); returns the one before.
IShell* SetShell(IShell* shell);

class TShellScope {
public:
    explicit TShellScope(IShell& shell) : previous_(SetShell(&shell)) {}
    ~TShellScope() { SetShell(previous_); }
    TShellScope(const TShellScope&) = delete;
    TShellScope& operator=(const TShellScope&) = delete;

private:
    IShell* previous_;
};

// Records every call; answers with the result set for it (true by default).
class TRecordingShell : public IShell {
public:
    struct Call {
        bool program = false;  // StartProgram, else OpenDocument
        std::string target;    // program or document
        std::vector<std::string> args;
        std::string workingDir;
        int showCmd = 0;
    };
    bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDir, int showCmd) override;
    bool OpenDocument(const std::string& target) override;
    bool HasHandler(const std::string& mimeType) override;

    const std::vector<Call>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }
    bool result = true;
    bool handler = true;                       // the answer of HasHandler
    std::vector<std::string> handlerQueries;   // the MIME types asked for

private:
    std::vector<Call> calls_;
};

// QProcess::startDetached with the argument list; QDesktopServices::openUrl;
// the handler of a MIME type from "xdg-mime query default" (true when that
// tool is missing or fails).
class TQtShell : public IShell {
public:
    bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDir, int showCmd) override;
    bool OpenDocument(const std::string& target) override;
    bool HasHandler(const std::string& mimeType) override;
};

// Splits a command line into words as the Windows start-up code does:
// blanks separate words, double quotes group, 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n and a literal quote;
// other backslashes are plain.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The native file of a program path: found without regard to case; a name
// ending in ".exe" that is not on disk is also looked for without the
// extension (the programs of this system carry none). Empty when missing.
std::string FindProgramFile(const std::string& program);

// The Windows calls. WinExec: the first word is the program, the rest its
// arguments; the result is above 31 on success, 2 (file not found) when the
// program is missing, 0 otherwise.
UINT WinExec(const char* commandLine, UINT showCmd);
// ShellExecute: with the verb "open" or none, a program (a file with the
// execute permission) is started with the parameters split as a command line;
// a document or a link is opened with the desktop's handler. The result is
// above 32 on success, 2 when the file is missing, 31 (no association) when
// the handler refuses. The directory is the working folder of a program.
intptr_t ShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                      const char* directory, int showCmd);

}  // namespace platform::win
