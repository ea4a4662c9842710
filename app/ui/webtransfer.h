#pragma once
// The version check's page reader and downloader over libcurl, each working
// in a thread of its own; their events arrive in the user-interface thread
// (queued to the receiver object given at the start).
//
// The reader fetches pages by HTTP or HTTPS only and delivers, for each
// item, the text between the first start marker after the first marker and
// the following end marker (markers found without regard to case; a marker
// that is missing gives an empty text). The downloader fetches one file by
// FTP (passive) into a file it creates exclusively (O_EXCL, mode 0600) in a
// private folder; a failed or cancelled download removes that file.
//
// Both are bounded: a page or file larger than its limit, a transfer that
// takes longer than its time limit or stalls fails, and redirects stay
// within the allowed protocols.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace app {

struct TTransferLimits {
    uint64_t MaxPageBytes = 1u << 20;            // a page
    uint64_t MaxFileBytes = uint64_t(1) << 30;   // a download
    long ConnectTimeoutMs = 15000;
    long PageTimeoutMs = 30000;                  // a page, from start to end
    long FileTimeoutMs = 60L * 60 * 1000;        // a download
    long StallSeconds = 30;                      // slower than 1 byte/s for this long
};
TTransferLimits& TransferLimits();

struct TReaderItem {
    std::string Address, FirstMarker, StartMarker, EndMarker;
};

// The text of a page between the markers (see above).
std::string TextBetweenMarkers(const std::string& page, const std::string& first, const std::string& start,
                               const std::string& end);

// The thread a transfer runs in; Stop cancels and waits for it.
class TTransferWorker {
public:
    bool Busy() const { return busy_; }
    void Stop();

protected:
    ~TTransferWorker() { Stop(); }
    // Runs the work in a new thread; false when one still works.
    bool Launch(QObject* receiver, std::function<void()> work);
    QObject* Receiver() const { return receiver_.data(); }
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};

private:
    QPointer<QObject> receiver_;
    std::thread worker_;
};

class TWebReader : public TTransferWorker {
public:
    std::function<void(int item, const std::string& text)> OnData;
    std::function<void(int item, int code)> OnCollectError;
    std::function<void()> OnProgress;
    std::function<void()> OnCollectDone;

    ~TWebReader() { Stop(); }
    // Starts reading all items; false when there is nothing to read or it
    // is already reading.
    bool Start(QObject* receiver, std::vector<TReaderItem> items);

private:
    void Run(const std::vector<TReaderItem>& items);
};

struct TCopyItem {
    std::string Host, TargetFolder, TargetFile, RemotePath;
    std::string User, Password;  // never logged
};

class TWebCopy : public TTransferWorker {
public:
    // A file was fetched: its native path.
    std::function<void(int item, const std::string& file)> OnFileDone;
    std::function<void()> OnCopyDone;
    std::function<void()> OnConnectError;
    std::function<void()> OnCopyCancel;
    std::function<void(int code, const std::string& text)> OnErrorInfo;
    std::function<void(const std::string& address)> OnURLNotFound;
    // Bytes so far and in all (0: not known).
    std::function<void(uint64_t done, uint64_t total)> OnProgress;

    ~TWebCopy() { Stop(); }
    bool Start(QObject* receiver, std::vector<TCopyItem> items);
    // Cancels the transfer (OnCopyCancel follows).
    void Cancel() { stop_ = true; }

private:
    void Run(const std::vector<TCopyItem>& items);
};

// A private folder of the user (mode 0700, owned by the user, no symbolic
// link), made with its parents when missing; false when it is not private.
bool MakePrivateFolder(const std::string& native);
// Creates a new file of that name in the folder, exclusively (mode 0600);
// when the name is taken, "name (2).ext" and so on. Returns the descriptor
// (-1 on failure) and the file's native path.
int CreateExclusiveFile(const std::string& folder, const std::string& name, std::string& path);

}  // namespace app
