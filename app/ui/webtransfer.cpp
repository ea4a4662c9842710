/*
 * Fetches pages and files with libcurl, one item after the other, in a worker thread. Start passes
 * Run to Launch; Run has NewHandle build a handle for each item, whose callbacks Write and
 * Progress fill a TSink and watch the stop flag. Results leave through Post as queued calls that
 * carry copies of the event functions. The reader goes on after a failed item, while the
 * downloader ends at its first failure. Stop must run in another thread than the worker, because
 * it joins it.
 */
#include "app/ui/webtransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

namespace app {

TTransferLimits& TransferLimits() {
    static TTransferLimits limits;
    return limits;
}

namespace {

// Launch calls this before it makes a thread; with call_once, two workers starting together still
// initialise libcurl a single time.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Changes ASCII letters only and keeps the length, so an offset found in the result also fits the
// original string.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Runs the function in the receiver's thread, if the receiver still exists then.
template <class F>
void Post(QObject* receiver, F f) {
    // A null receiver drops the event. The call is queued, not blocking: a worker waiting for the
    // receiver's thread would deadlock with a Stop that joins it there.
    if (receiver) QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
}

// Where Write puts the data: Text when set, else the descriptor Fd. NewHandle sets Limit. TooLarge
// lets Run tell an exceeded limit from a failed write, which libcurl reports with the same error.
struct TSink {
    std::string* Text = nullptr;
    int Fd = -1;
    uint64_t Bytes = 0;
    uint64_t Limit = 0;
    bool TooLarge = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TSink*>(user);
    const size_t n = size * count;
    // Tested before anything is stored. With a limit of 1048576 and 1048000 bytes received, a
    // block of 576 still fits, while one of 1000 is refused whole.
    if (sink->Bytes + n > sink->Limit) {
        sink->TooLarge = true;
        return 0;  // aborts the transfer
    }
    sink->Bytes += n;
    if (sink->Text) {
        sink->Text->append(data, n);
        return n;
    }
    size_t written = 0;
    // A write may take only part of the block or be interrupted by a signal, so it is repeated
    // from where it ended. Returning 0 makes libcurl fail the transfer.
    while (written < n) {
        const ssize_t w = ::write(sink->Fd, data + written, n - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return 0;
        written += static_cast<size_t>(w);
    }
    return n;
}

struct TProgressState {
    std::atomic<bool>* Stop;
    std::function<void(uint64_t, uint64_t)> Report;
    uint64_t Reported = 0;
};

// Reports every 64 KB and at the end, not at each call.
int Progress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    auto* p = static_cast<TProgressState*>(user);
    const auto d = static_cast<uint64_t>(done);
    // For 150000 bytes in all, calls at 70000, 100000 and 150000 report the first (70000 new
    // bytes) and the last (the end), but not the second (30000 new). The test against Reported
    // keeps the end from being reported twice.
    if (p->Report && d != p->Reported && (d - p->Reported >= 65536 || (total > 0 && done == total))) {
        p->Reported = d;
        p->Report(d, static_cast<uint64_t>(total));
    }
    // A result other than 0 makes libcurl end with CURLE_ABORTED_BY_CALLBACK. It calls this also
    // while no data flows, so Stop and Cancel reach a silent transfer too.
    return p->Stop->load() ? 1 : 0;
}

// An easy handle with the limits set.
CURL* NewHandle(const std::string& url, const char* protocols, long timeoutMs, uint64_t maxBytes, TSink& sink,
                TProgressState& progress) {
    CURL* c = curl_easy_init();
    if (!c) return nullptr;
    const TTransferLimits& l = TransferLimits();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    // Without this libcurl may use signals for time-outs, which does not go together with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, l.ConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, l.StallSeconds);
    // Refuses a file whose announced size is too large; Write's own count covers a size that was
    // not announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    sink.Limit = maxBytes;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Write);
    // The handle keeps only the addresses of sink and progress, so both must live until its
    // cleanup.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
    return c;
}

// The remote path with each of its segments escaped.
std::string EscapedPath(CURL* c, const std::string& path) {
    std::string out;
    size_t from = 0;
    // Both kinds of slash separate, and empty segments vanish: "\dir//my file.zip" becomes
    // "/dir/my%20file.zip". An empty path gives an empty result.
    while (from <= path.size()) {
        size_t to = path.find_first_of("/\\", from);
        if (to == std::string::npos) to = path.size();
        const std::string part = path.substr(from, to - from);
        if (!part.empty()) {
            char* e = curl_easy_escape(c, part.c_str(), static_cast<int>(part.size()));
            out += '/';
            out += e ? e : "";
            curl_free(e);
        }
        from = to + 1;
    }
    return out;
}

}  // namespace

// With the markers "version", ": " and ";", the page "<B>Version: 2.1;</B>" is searched from
// offset 10 after the first marker, and offsets 12 to 14 give "2.1". An empty first marker
// searches from the start of the page, an empty end marker takes all the rest.
std::string TextBetweenMarkers(const std::string& page, const std::string& first, const std::string& start,
                               const std::string& end) {
    const std::string lower = Lower(page);
    size_t at = first.empty() ? 0 : lower.find(Lower(first));
    if (at == std::string::npos) return {};
    at += first.size();
    const size_t s = lower.find(Lower(start), at);
    if (s == std::string::npos) return {};
    const size_t from = s + start.size();
    const size_t e = end.empty() ? lower.size() : lower.find(Lower(end), from);
    if (e == std::string::npos) return {};
    return page.substr(from, e - from);
}

// ---------------------------------------------------------------- reader

void TTransferWorker::Stop() {
    // Progress sees the flag and aborts the transfer, then the join waits for Run to return. The
    // derived classes call this in their own destructors, since their event functions are gone by
    // the time the base destructor runs.
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    stop_ = false;
}

bool TTransferWorker::Launch(QObject* receiver, std::function<void()> work) {
    if (busy_) return false;
    // A thread that has finished its work is still joinable, and assigning over a joinable
    // std::thread would end the program.
    if (worker_.joinable()) worker_.join();
    GlobalInit();
    receiver_ = receiver;
    stop_ = false;
    // Set before the thread starts: Run clears it at its end, and a later assignment here could
    // overwrite that and leave the worker busy for good.
    busy_ = true;
    worker_ = std::thread(std::move(work));
    return true;
}

bool TWebReader::Start(QObject* receiver, std::vector<TReaderItem> items) {
    return !items.empty() && Launch(receiver, [this, items = std::move(items)] { Run(items); });
}

void TWebReader::Run(const std::vector<TReaderItem>& items) {
    QObject* receiver = Receiver();
    const TTransferLimits limits = TransferLimits();
    for (size_t i = 0; i < items.size() && !stop_; ++i) {
        std::string body;
        TSink sink;
        sink.Text = &body;
        TProgressState progress{&stop_, {}, 0};
        CURL* c = NewHandle(items[i].Address, "http,https", limits.PageTimeoutMs, limits.MaxPageBytes, sink, progress);
        int code = -1;
        if (c) {
            const CURLcode r = curl_easy_perform(c);
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_cleanup(c);
            // libcurl counts an HTTP error page as success, so the status is tested here.
            // OnCollectError thus gets the status from 400 up, a smaller libcurl code, or -1 when
            // no handle could be made.
            if (r == CURLE_OK && status < 400) code = 0;
            else if (r == CURLE_OK) code = static_cast<int>(status);
            else code = sink.TooLarge ? static_cast<int>(CURLE_FILESIZE_EXCEEDED) : static_cast<int>(r);
        }
        const int item = static_cast<int>(i);
        if (code == 0) {
            std::string text = TextBetweenMarkers(body, items[i].FirstMarker, items[i].StartMarker, items[i].EndMarker);
            // The worker thread copies the event functions, so they must be set before Start.
            Post(receiver, [f = OnProgress] {
                if (f) f();
            });
            Post(receiver, [f = OnData, item, text = std::move(text)] {
                if (f) f(item, text);
            });
        } else {
            Post(receiver, [f = OnCollectError, item, code] {
                if (f) f(item, code);
            });
        }
    }
    // Cleared before the last event is posted, so that its handler can call Start again.
    busy_ = false;
    Post(receiver, [f = OnCollectDone] {
        if (f) f();
    });
}

// ---------------------------------------------------------------- downloader

bool MakePrivateFolder(const std::string& native) {
    std::error_code ec;
    std::filesystem::create_directories(native, ec);
    // The errors of create_directories are ignored because this check decides: lstat shows a link
    // as a link, not as the folder behind it. A folder of the user with mode 0755, say, is then
    // narrowed to 0700.
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.c_str(), 0700) != 0) return false;
    return true;
}

int CreateExclusiveFile(const std::string& folder, const std::string& name, std::string& path) {
    // Only the name part: the folder is ours.
    std::string base = name.substr(name.find_last_of("/\\") + 1);
    if (base.empty() || base == "." || base == "..") base = "download";
    // "a.tar.gz" splits into "a.tar" and ".gz", so its second copy is "a.tar (2).gz"; a name whose
    // only dot comes first, as ".profile", has no extension.
    const size_t dot = base.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (int n = 1; n < 1000; ++n) {
        path = dir + (n == 1 ? base : stem + " (" + std::to_string(n) + ")" + ext);
        // O_EXCL tests and creates in one step, so no file can appear in between. Only a taken
        // name leads to the next number; any other error would meet each of them.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    path.clear();
    return -1;
}

bool TWebCopy::Start(QObject* receiver, std::vector<TCopyItem> items) {
    return !items.empty() && Launch(receiver, [this, items = std::move(items)] { Run(items); });
}

void TWebCopy::Run(const std::vector<TCopyItem>& items) {
    QObject* receiver = Receiver();
    const TTransferLimits limits = TransferLimits();
    bool failed = false;
    for (size_t i = 0; i < items.size() && !failed; ++i) {
        const TCopyItem& it = items[i];
        std::string file;
        const int fd = MakePrivateFolder(it.TargetFolder) ? CreateExclusiveFile(it.TargetFolder, it.TargetFile, file) : -1;
        if (fd < 0) {
            failed = true;
            Post(receiver, [f = OnErrorInfo] {
                if (f) f(-1, "Die Zieldatei konnte nicht angelegt werden.");
            });
            break;
        }
        TSink sink;
        sink.Fd = fd;
        auto report = OnProgress;
        TProgressState progress{&stop_, [receiver, report](uint64_t done, uint64_t total) {
                                    if (report) Post(receiver, [report, done, total] { report(done, total); });
                                },
                                0};
        // Escaping needs a handle, but NewHandle needs the finished address, hence this
        // short-lived one.
        CURL* c = curl_easy_init();
        std::string address;
        CURLcode r = CURLE_FAILED_INIT;
        if (c) {
            address = "ftp://" + it.Host + EscapedPath(c, it.RemotePath);
            curl_easy_cleanup(c);
            c = NewHandle(address, "ftp", limits.FileTimeoutMs, limits.MaxFileBytes, sink, progress);
        }
        if (c) {
            // User and password are not put into the address, which OnURLNotFound hands out.
            curl_easy_setopt(c, CURLOPT_USERNAME, it.User.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, it.Password.c_str());
            curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
            r = curl_easy_perform(c);
            curl_easy_cleanup(c);
        }
        // Closing can report a late write error, so it counts towards success, and it comes before
        // OnFileDone so that the handler finds the file complete.
        const bool closed = ::close(fd) == 0;
        if (r == CURLE_OK && closed) {
            Post(receiver, [f = OnFileDone, item = static_cast<int>(i), file] {
                if (f) f(item, file);
            });
            continue;
        }
        ::unlink(file.c_str());
        failed = true;
        // Stop resets the flag only after joining this thread, so it is still set here.
        if (r == CURLE_ABORTED_BY_CALLBACK && stop_) {
            Post(receiver, [f = OnCopyCancel] {
                if (f) f();
            });
        } else if (r == CURLE_COULDNT_CONNECT || r == CURLE_COULDNT_RESOLVE_HOST || r == CURLE_LOGIN_DENIED ||
                   (r == CURLE_OPERATION_TIMEDOUT && sink.Bytes == 0)) {
            // A time-out before the first byte counts as a failed connection; after some data it
            // goes to OnErrorInfo.
            Post(receiver, [f = OnConnectError] {
                if (f) f();
            });
        } else if (r == CURLE_REMOTE_FILE_NOT_FOUND) {
            Post(receiver, [f = OnURLNotFound, address] {
                if (f) f(address);
            });
        } else {
            const int code = sink.TooLarge ? static_cast<int>(CURLE_FILESIZE_EXCEEDED) : static_cast<int>(r);
            std::string text = sink.TooLarge ? "Die Datei ist zu gro\xDF." : curl_easy_strerror(r);
            Post(receiver, [f = OnErrorInfo, code, text] {
                if (f) f(code, text);
            });
        }
    }
    busy_ = false;
    if (!failed)
        Post(receiver, [f = OnCopyDone] {
            if (f) f();
        });
}

}  // namespace app
