/*
 * Keeps a small file that tells whether a commit over a list of journals took effect. Write
 * creates it as pending with the journal paths, MarkCommitted then sets one state byte through the
 * same open handle, and Remove closes and deletes it, so they run in that order. ReadCommitState
 * and ReleaseCommitRecord act on a record only when its checksum holds and its salt matches.
 * SweepCommitRecords goes through a folder for records that were left behind.
 */
#include "engine/storage/commitrecord.h"

#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <random>

#include "engine/storage/errors.h"
#include "engine/storage/journal.h"
#include "engine/storage/leio.h"
#include "engine/storage/storagehooks.h"
#include "platform/os/paths.h"

namespace korund {

namespace os = platform::os;

namespace {

constexpr char Magic[8] = {'K', 'O', 'R', 'U', 'N', 'D', 'C', 'R'};
constexpr uint32_t Version = 1;
constexpr int64_t StateOffset = 16;
constexpr int64_t ListOffset = 24;
constexpr uint8_t StateCommitted = 1;
// Sanity bounds of a record read back.
constexpr uint32_t MaxJournals = 65536;
constexpr uint32_t MaxPathLength = 65536;

uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

// Over everything but the state word.
uint32_t RecordCrc(const std::vector<uint8_t>& b, size_t end) {
    // Skips bytes 16 to 19 and resumes at the journal count in byte 20, so setting the state later
    // leaves the stored checksum valid.
    return Crc(Crc(0, b.data(), StateOffset), b.data() + ListOffset - 4, end - (ListOffset - 4));
}

[[noreturn]] void RaiseRecord(const std::string& path) {
    fileio::RaiseFileError(nullptr, os::SystemPath(os::AsNativePath(path)), KORUND_WRITEERR);
}

struct TReadRecord {
    uint32_t Salt = 0;
    uint8_t State = 0;
    std::vector<std::string> Journals;
};

// Fills out only after every check has passed; on false it is unchanged.
bool ReadRecord(const std::string& path, TReadRecord& out) {
    os::NativeFile f = os::NativeFile::OpenRead(path);
    if (!f) return false;
    const int64_t size = f.Size();
    // An empty list still takes 28 bytes, the 24-byte header and the checksum; the upper bound
    // limits the allocation below.
    if (size < ListOffset + 4 || size > (int64_t{1} << 26)) return false;
    std::vector<uint8_t> b(static_cast<size_t>(size));
    if (f.ReadAt(0, b.data(), b.size()) != size) return false;
    if (std::memcmp(b.data(), Magic, sizeof Magic) != 0 || le::U32(b.data() + 8) != Version) return false;
    const uint32_t count = le::U32(b.data() + 20);
    if (count > MaxJournals) return false;
    size_t pos = ListOffset;
    std::vector<std::string> journals;
    for (uint32_t i = 0; i < count; ++i) {
        // The last 4 bytes are kept for the checksum, so neither a length nor a path may reach
        // into them.
        if (pos + 4 > b.size() - 4) return false;
        const uint32_t n = le::U32(b.data() + pos);
        pos += 4;
        if (n > MaxPathLength || pos + n > b.size() - 4) return false;
        journals.emplace_back(reinterpret_cast<const char*>(b.data() + pos), n);
        pos += n;
    }
    // The list must end exactly at the checksum: one 10-byte path fills bytes 24 to 37, the
    // checksum starts at 38 and the size is 42.
    if (pos + 4 != b.size() || le::U32(b.data() + pos) != RecordCrc(b, pos)) return false;
    out.Salt = le::U32(b.data() + 12);
    out.State = b[StateOffset];
    out.Journals = std::move(journals);
    return true;
}

}  // namespace

TCommitRecord::TCommitRecord(const std::string& folder, bool durable) : durable_(durable) {
    std::random_device random;
    salt_ = static_cast<uint32_t>(random()) ^ static_cast<uint32_t>(getpid());
    static unsigned counter = 0;
    char name[64];
    std::snprintf(name, sizeof name, "%d_%u_%08X", static_cast<int>(getpid()), ++counter, salt_);
    // The folder is joined as given, so it must be empty or end with a separator.
    path_ = folder + name + CommitRecordExt;
}

void TCommitRecord::Write(const std::vector<std::string>& journals) {
    // The zero fill leaves the state word at 0, which reads as pending.
    std::vector<uint8_t> b(ListOffset, 0);
    std::memcpy(b.data(), Magic, sizeof Magic);
    le::PutU32(b.data() + 8, Version);
    le::PutU32(b.data() + 12, salt_);
    le::PutU32(b.data() + 20, static_cast<uint32_t>(journals.size()));
    for (const std::string& j : journals) {
        const size_t at = b.size();
        b.resize(at + 4 + j.size());
        le::PutU32(b.data() + at, static_cast<uint32_t>(j.size()));
        std::memcpy(b.data() + at + 4, j.data(), j.size());
    }
    const size_t end = b.size();
    b.resize(end + 4);
    le::PutU32(b.data() + end, RecordCrc(b, end));
    file_ = os::NativeFile::CreateNew(path_);
    if (!file_) RaiseRecord(path_);
    // When durable, the folder is synced too, so that the new file's name survives a crash as well
    // as its contents.
    if (file_.WriteAt(0, b.data(), b.size()) != static_cast<int64_t>(b.size()) ||
        (durable_ && (!file_.Sync() || !os::SyncFolderOf(path_)))) {
        file_.Close();
        os::DeleteNativeFile(path_);
        RaiseRecord(path_);
    }
}

TCommitRecord::~TCommitRecord() = default;

void TCommitRecord::MarkCommitted() {
    const uint8_t state = StateCommitted;
    // One byte changes, so no reader can find a half-written state. A failure raises but leaves
    // the file in place.
    if (file_.WriteAt(StateOffset, &state, 1) != 1 || (durable_ && !file_.Sync())) RaiseRecord(path_);
}

bool TCommitRecord::Remove() {
    file_.Close();
    if (!os::DeleteNativeFile(path_)) return false;
    if (durable_) os::SyncFolderOf(path_);
    return true;
}

TCommitState ReadCommitState(const std::string& path, uint32_t salt) {
    TReadRecord r;
    // A missing, damaged or differently salted record counts as pending, never as committed.
    if (!ReadRecord(path, r) || r.Salt != salt) return TCommitState::Pending;
    return r.State == StateCommitted ? TCommitState::Committed : TCommitState::Pending;
}

void ReleaseCommitRecord(const std::string& path, uint32_t salt) {
    TReadRecord r;
    // A record that does not check is left alone: it is not the one named.
    if (!ReadRecord(path, r) || r.Salt != salt) return;
    for (const std::string& journal : r.Journals) {
        std::string named;
        uint32_t namedSalt = 0;
        // One journal still naming this path and salt keeps the record, since its outcome may yet
        // be looked up here.
        if (ReadCommitReference(journal, named, namedSalt) && named == path && namedSalt == salt) return;
    }
    os::DeleteNativeFile(path);
    os::SyncFolderOf(path);
}

void SweepCommitRecords(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, CommitRecordExt) != 0) continue;
        const std::string path = it->path().string();
        TReadRecord r;
        if (ReadRecord(path, r)) {
            ReleaseCommitRecord(path, r.Salt);
            continue;
        }
        const long pid = std::strtol(name.c_str(), nullptr, 10);
        // An unreadable record goes only when the process whose id starts its name is gone:
        // "1234_1_..." gives 1234. Signal 0 merely probes, and an error other than ESRCH, such as
        // EPERM, keeps the file.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) os::DeleteNativeFile(path);
    }
}

}  // namespace korund
