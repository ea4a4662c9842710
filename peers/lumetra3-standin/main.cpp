// lumetra3-standin: a scripted stand-in for the planning program Lumetra3,
// for the tests of the data pool's hand-over. It publishes a window, writes
// its handle as "Software\Tamberon" [Lumetra 3.0] Handle in the current
// user's registry store, logs every message it gets (with the clipboard
// record after 1324 and 1325, as hex) and runs commands read line by line
// from a file (a FIFO works: the test writes commands while it runs):
//
//   wait-msg N [ms]      waits until message N arrived (once more than the
//                        waits for N before), at most ms (default 30000)
//   post N               posts N to the data pool's published window
//   ask TEXT             WM_COPYDATA with TEXT (UTF-8, sent as CP1252) and a zero
//   ask-raw N [zero]     WM_COPYDATA of N bytes "0123456789..." (with a zero after)
//   reply-die            ends the program at once on the next answer 1327..1329
//   reply-hang MS        waits MS in the handler of the next answer
//   sleep MS
//   quit                 handle 0 in the registry, unpublished, end
//
// Log lines: "handle H", "got N wp=W", "clipboard FORMAT HEX" (or
// "clipboard FORMAT missing"), "posted N ok|failed", "asked result=R ok=0|1",
// "wait-msg N ok|timeout", "error TEXT".
//
// Usage: lumetra3-standin LOGFILE [COMMANDFILE]
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/registry.h"
#include "platform/win/clipboard.h"
#include "platform/win/host.h"
#include "platform/win/publishedwindow.h"
#include "platform/win/window.h"

namespace win = platform::win;

namespace {

constexpr const char* MakerKey = "Software\\Tamberon";

FILE* logFile = nullptr;
std::map<unsigned, int> received;  // message -> count
std::map<unsigned, int> waited;    // message -> waits satisfied
bool dieOnReply = false;
int hangOnReply = 0;

void Log(const std::string& line) {
    if (!logFile) return;
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The record from the system clipboard, under any type that names the format
// (the desktop's clipboard may hand the type back in another spelling).
void LogClipboard(const char* format) {
    auto data = win::GetClipboardData(win::RegisterClipboardFormat(format));
    std::string types;
    if (!data) {
        if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData()) {
            for (const QString& type : mime->formats()) {
                types += ' ';
                types += type.toStdString();
                if (!data && type.contains(QString::fromLatin1(format))) {
                    const QByteArray bytes = mime->data(type);
                    data = std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
                }
            }
        }
    }
    std::string line = "clipboard ";
    line += format;
    line += ' ';
    if (data) {
        line += Hex(*data);
    } else {
        line += "missing";
        line += types;
    }
    Log(line);
}

win::LRESULT WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
    // Window set-up messages and contact probes are not logged.
    if (msg < win::WM_USER && msg != win::WM_COPYDATA) return win::DefWindowProc(hwnd, msg, wp, lp);
    received[msg]++;
    Log("got " + std::to_string(msg) + " wp=" + std::to_string(wp));
    // Read once the message loop runs again, as the planning program does.
    if (msg == 1324) QTimer::singleShot(200, [] { LogClipboard("TKV_TeSu"); });
    if (msg == 1325) QTimer::singleShot(200, [] { LogClipboard("TKV_Unter"); });
    if (msg >= 1327 && msg <= 1329) {
        if (dieOnReply) {
            Log("dying");
            ::_exit(3);
        }
        if (hangOnReply > 0) {
            Log("hanging");
            std::this_thread::sleep_for(std::chrono::milliseconds(hangOnReply));
            hangOnReply = 0;
        }
        return 1;
    }
    if (msg == win::WM_COPYDATA) return 0;
    return win::DefWindowProc(hwnd, msg, wp, lp);
}

win::TRemoteHandle DataPoolHandle() {
    try {
        return static_cast<win::TRemoteHandle>(
            platform::rtl::TRegistryIniFile(MakerKey).ReadInteger("Vendaro 2.0", "Handle", 0));
    } catch (const std::exception&) {
        return 0;
    }
}

void WriteOwnHandle(win::TRemoteHandle handle) {
    try {
        platform::rtl::TRegistryIniFile(MakerKey).WriteInteger("Lumetra 3.0", "Handle", static_cast<int>(handle));
    } catch (const std::exception& e) {
        Log(std::string("error ") + e.what());
    }
}

// The commands, read by a thread and run one after the other by the main
// thread; a wait keeps the next command back.
class TRunner {
public:
    TRunner(win::HWND window, win::TRemoteHandle own) : window_(window), own_(own) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
        timer_.start();
    }
    void Add(std::string line) {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(std::move(line));
    }

private:
    void Step() {
        if (waitFor_ != 0) {
            if (received[waitFor_] > waited[waitFor_]) {
                waited[waitFor_]++;
                Log("wait-msg " + std::to_string(waitFor_) + " ok");
                waitFor_ = 0;
            } else if (std::chrono::steady_clock::now() >= waitUntil_) {
                Log("wait-msg " + std::to_string(waitFor_) + " timeout");
                waitFor_ = 0;
            } else {
                return;
            }
        }
        if (std::chrono::steady_clock::now() < sleepUntil_) return;
        std::string line;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (lines_.empty()) return;
            line = std::move(lines_.front());
            lines_.pop_front();
        }
        Run(line);
    }

    void Run(const std::string& line) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command.empty() || command[0] == '#') return;
        if (command == "wait-msg") {
            unsigned msg = 0;
            int ms = 30000;
            in >> msg >> ms;
            waitFor_ = msg;
            waitUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        } else if (command == "post") {
            unsigned msg = 0;
            in >> msg;
            const bool ok = win::PostRemoteMessage(DataPoolHandle(), msg, 0, 0);
            Log("posted " + std::to_string(msg) + (ok ? " ok" : " failed"));
        } else if (command == "ask") {
            std::string text;
            std::getline(in, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            const std::string cp1252 = platform::rtl::Utf8ToCp1252(text);
            Ask(std::string(cp1252) + '\0');
        } else if (command == "ask-raw") {
            size_t n = 0;
            std::string zero;
            in >> n >> zero;
            std::string block(n, '\0');
            for (size_t i = 0; i < n; ++i) block[i] = static_cast<char>('0' + i % 10);
            if (zero == "zero") block += '\0';
            Ask(block);
        } else if (command == "reply-die") {
            dieOnReply = true;
        } else if (command == "reply-hang") {
            in >> hangOnReply;
        } else if (command == "sleep") {
            int ms = 0;
            in >> ms;
            sleepUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        } else if (command == "quit") {
            Quit();
        } else {
            Log("error unknown command " + command);
        }
    }

    void Ask(const std::string& block) {
        bool ok = false;
        const win::LRESULT r = win::SendRemoteCopyData(DataPoolHandle(), own_, 0, block.data(),
                                                       static_cast<uint32_t>(block.size()), &ok);
        Log("asked result=" + std::to_string(r) + " ok=" + (ok ? "1" : "0"));
    }

    void Quit() {
        timer_.stop();
        WriteOwnHandle(0);
        win::UnpublishWindow(window_);
        Log("quit");
        QCoreApplication::quit();
    }

    win::HWND window_;
    win::TRemoteHandle own_;
    QTimer timer_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    unsigned waitFor_ = 0;
    std::chrono::steady_clock::time_point waitUntil_, sleepUntil_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumetra3-standin LOGFILE [COMMANDFILE]\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    logFile = std::fopen(argv[1], "a");
    if (!logFile) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 2;
    }
    win::InstallQtMessagePump();
    win::InstallQtRemotePump();
    win::WNDCLASS wc;
    wc.lpfnWndProc = &WindowProc;
    wc.lpszClassName = "TfrmLumetra3";
    wc.hasBackground = false;
    win::RegisterClass(wc);
    win::HWND window = win::CreateWindowEx(0, "TfrmLumetra3", "Lumetra3", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                           nullptr);
    const win::TRemoteHandle own = win::PublishWindow(window);
    if (own == 0) {
        Log("error the window cannot be published");
        return 1;
    }
    WriteOwnHandle(own);
    Log("handle " + std::to_string(own));
    // The runner outlives the reader thread, which may still wait for input
    // when the program ends.
    static TRunner* runner = new TRunner(window, own);
    if (argc >= 3) {
        const std::string commands = argv[2];
        std::thread([commands] {
            std::ifstream in(commands);
            std::string line;
            while (std::getline(in, line)) runner->Add(line);
        }).detach();
    }
    const int rc = application.exec();
    std::fclose(logFile);
    logFile = nullptr;
    return rc;
}
