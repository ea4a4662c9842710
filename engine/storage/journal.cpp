#include "engine/storage/journal.h"

#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "engine/storage/blobfile.h"
#include "engine/storage/commitrecord.h"
#include "engine/storage/datafile.h"
#include "engine/storage/errors.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/leio.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/physicalfile.h"
#include "engine/storage/storagehooks.h"
#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"

namespace korund {

namespace os = platform::os;

namespace {

constexpr char Magic[8] = {'K', 'O', 'R', 'U', 'N', 'D', 'J', 'L'};
constexpr uint32_t Version = 1;
constexpr int64_t HeadSize = 64;
constexpr int64_t RecordHeadSize = 16;
constexpr int64_t CrcSize = 4;
// The entry kind that names the commit record of a transaction over several
// tables (the other kinds are the three files).
constexpr uint8_t CommitReferenceId = 3;
// A range the change wrote (its CRC) and the lengths after the change.
constexpr uint8_t WrittenRangeId = 4;
constexpr uint8_t AfterLengthsId = 5;
constexpr uint32_t WrittenRangeBytes = 16;
constexpr uint32_t AfterLengthsBytes = 24;
// The most bytes one record keeps (a larger range becomes several records).
constexpr int64_t MaxRecordBytes = 1 << 20;
// What a commit rewrites nearly always: the headers, kept when the journal
// is made, so that their writes need no further flush of the journal.
// Old lengths of a file the scope creates (deleted by a rollback) and of a
// file it does not hold (left alone).
constexpr int64_t NewFileLength = -1;
constexpr int64_t UntouchedLength = -2;
constexpr std::array<int64_t, 3> HeaderSizes = {DataHeaderSize, IndexHeaderSize, BlobHeaderSize};
// The largest journal of an exclusive table that is overwritten by the next
// one instead of being cut (a larger one is cut to nothing).
constexpr int64_t MaxReusedSize = 1 << 20;
// The most bytes a flush holds back to journal their CRCs (a larger flush
// writes them as it goes, journaled without).
constexpr int64_t MaxHeldBytes = 8 << 20;

// zlib's CRC-32, the same values, computed many bytes at a time.
uint32_t Crc(uint32_t crc, const void* p, size_t n) { return libdeflate_crc32(crc, p, n); }

uint32_t RecordCrc(uint32_t salt, const uint8_t* head, const uint8_t* bytes, size_t n) {
    uint8_t s[4];
    le::PutU32(s, salt);
    return Crc(Crc(Crc(0, s, 4), head, RecordHeadSize), bytes, n);
}

uint32_t NewSalt() {
    thread_local std::mt19937 generator(static_cast<uint32_t>(
        std::random_device{}() ^ static_cast<uint32_t>(getpid()) ^
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    return static_cast<uint32_t>(generator());
}

os::File* OSFileOf(TFileHandler* handler) {
    if (!handler || !handler->IsOpen()) return nullptr;
    auto* physical = dynamic_cast<TPhysicalFile*>(handler->SharedFile());
    return physical ? &physical->OSFile() : nullptr;
}

struct TJournalHead {
    uint32_t Salt = 0;
    std::array<int64_t, 3> Lengths{-1, -1, -1};
    // The commit record the journal names ("" for none) and its salt.
    std::string Record;
    uint32_t RecordSalt = 0;
};

bool ReadHead(const os::NativeFile& f, TJournalHead& head) {
    uint8_t b[HeadSize];
    if (f.ReadAt(0, b, HeadSize) != HeadSize) return false;
    if (std::memcmp(b, Magic, sizeof Magic) != 0 || le::U32(b + 8) != Version) return false;
    if (le::U32(b + 40) != Crc(0, b, 40)) return false;
    head.Salt = le::U32(b + 12);
    for (int i = 0; i < 3; ++i) head.Lengths[i] = le::I64(b + 16 + 8 * i);
    return true;
}

// The journal at path holds a head that checks and nothing else, with the
// old lengths of files that were there (see BeginTails): nothing it guards
// was written, and what lies behind those lengths was not committed.
bool HoldsHeadOnly(const std::string& path, TJournalHead* headOut = nullptr) {
    if (os::NativeFileSize(path) != HeadSize) return false;
    os::NativeFile f = os::NativeFile::OpenRead(path);
    TJournalHead head;
    if (!f || !ReadHead(f, head) || f.Size() != HeadSize) return false;
    for (int64_t length : head.Lengths)
        if (length == NewFileLength) return false;
    if (head.Lengths[0] < 0) return false;
    if (headOut) *headOut = head;
    return true;
}

// Reads the entry at pos: false when there is none that checks. bytes gets
// the entry's bytes followed by its CRC.
bool ReadEntry(const os::NativeFile& f, int64_t size, int64_t pos, uint32_t salt, uint8_t (&rh)[RecordHeadSize],
               std::vector<uint8_t>& bytes) {
    if (pos + RecordHeadSize + CrcSize > size) return false;
    if (f.ReadAt(pos, rh, RecordHeadSize) != RecordHeadSize) return false;
    const uint8_t id = rh[0];
    const int64_t n = le::U32(rh + 4);
    const int64_t offset = le::I64(rh + 8);
    if (id > AfterLengthsId || n > MaxRecordBytes || offset < 0 || pos + RecordHeadSize + n + CrcSize > size)
        return false;
    bytes.resize(static_cast<size_t>(n + CrcSize));
    if (f.ReadAt(pos + RecordHeadSize, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) return false;
    return le::U32(bytes.data() + n) == RecordCrc(salt, rh, bytes.data(), static_cast<size_t>(n));
}

// The commit record named by the first entry, if it is such an entry: the
// position after it, else HeadSize.
int64_t ReadReference(const os::NativeFile& f, int64_t size, TJournalHead& head) {
    uint8_t rh[RecordHeadSize];
    std::vector<uint8_t> bytes;
    if (!ReadEntry(f, size, HeadSize, head.Salt, rh, bytes) || rh[0] != CommitReferenceId) return HeadSize;
    const int64_t n = le::U32(rh + 4);
    head.Record.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(n));
    head.RecordSalt = static_cast<uint32_t>(le::I64(rh + 8));
    return HeadSize + RecordHeadSize + n + CrcSize;
}

// Whether the journal from pos holds the lengths after its change and every
// range it wrote, and the files match them all: the change was complete.
bool ChangeComplete(const os::NativeFile& f, int64_t size, int64_t pos, uint32_t salt,
                    const std::array<TFileHandler*, 3>& files) {
    bool lengths = false;
    std::vector<uint8_t> bytes, image;
    for (;;) {
        uint8_t rh[RecordHeadSize];
        if (!ReadEntry(f, size, pos, salt, rh, bytes)) break;
        const uint8_t id = rh[0];
        const int64_t n = le::U32(rh + 4);
        const int64_t offset = le::I64(rh + 8);
        pos += RecordHeadSize + n + CrcSize;
        if (id == AfterLengthsId && n == AfterLengthsBytes) {
            for (int i = 0; i < 3; ++i) {
                const int64_t length = le::I64(bytes.data() + 8 * i);
                if (length == UntouchedLength) continue;
                os::File* target = OSFileOf(files[i]);
                if (!target || target->Size() != length) return false;
            }
            lengths = true;
        } else if (id == WrittenRangeId && n == WrittenRangeBytes) {
            const int fileId = bytes[0];
            const int64_t length = le::I64(bytes.data() + 8);
            os::File* target = fileId < 3 ? OSFileOf(files[fileId]) : nullptr;
            if (!target || length <= 0 || length > MaxRecordBytes) return false;
            image.resize(static_cast<size_t>(length));
            if (target->ReadAt(offset, image.data(), image.size()) != length) return false;
            if (Crc(0, image.data(), image.size()) != le::U32(bytes.data() + 4)) return false;
        }
    }
    return lengths;
}

// Creation: the table was being created; NewFile: its index or blob file was
// (the bytes of the others are back, that file is to be deleted); Committed:
// the journal belongs to a transaction over several tables whose commit
// record says it was committed (the files are complete, nothing is put back).
enum class TReplay { NoHead, Restored, Creation, NewFile, Committed };

// Puts the kept bytes back and cuts the files to their old lengths, then
// flushes them. A creation's journal is left to the caller. File errors
// raise (the journal then stays).
TReplay Replay(const std::string& path, const std::array<TFileHandler*, 3>& files, const ITableOwner* owner,
               TJournalHead* headOut = nullptr, bool keepComplete = true) {
    os::NativeFile f = os::NativeFile::OpenRead(path);
    if (!f) fileio::RaiseFileError(owner, os::SystemPath(os::AsNativePath(path)), KORUND_READERR);
    TJournalHead head;
    if (!ReadHead(f, head)) return TReplay::NoHead;
    const int64_t size = f.Size();
    int64_t pos = ReadReference(f, size, head);
    if (headOut) *headOut = head;
    if (head.Lengths[0] == NewFileLength) return TReplay::Creation;
    if (!head.Record.empty() && ReadCommitState(head.Record, head.RecordSalt) == TCommitState::Committed)
        return TReplay::Committed;
    // A change that reached the disk whole before its journal was cleared.
    if (keepComplete && ChangeComplete(f, size, pos, head.Salt, files)) return TReplay::Committed;
    bool newFile = false;
    std::vector<uint8_t> buffer;
    for (;;) {
        uint8_t rh[RecordHeadSize];
        if (!ReadEntry(f, size, pos, head.Salt, rh, buffer)) break;
        const uint8_t id = rh[0];
        const int64_t n = le::U32(rh + 4);
        const int64_t offset = le::I64(rh + 8);
        if (id == CommitReferenceId) break;
        if (id == WrittenRangeId || id == AfterLengthsId) {
            pos += RecordHeadSize + n + CrcSize;
            continue;
        }
        if (os::File* target = OSFileOf(files[id])) {
            files[id]->SharedFile()->NoteWrite();
            if (target->WriteAt(offset, buffer.data(), static_cast<size_t>(n)) != n)
                fileio::RaiseFileError(owner, files[id]->FileName(), KORUND_WRITEERR);
        }
        pos += RecordHeadSize + n + CrcSize;
    }
    for (int i = 0; i < 3; ++i) {
        os::File* target = OSFileOf(files[i]);
        if (!target) continue;
        if (head.Lengths[i] == NewFileLength) newFile = true;
        if (head.Lengths[i] >= 0 && target->Size() != head.Lengths[i]) {
            files[i]->SharedFile()->NoteWrite();
            if (!target->Resize(head.Lengths[i])) fileio::RaiseFileError(owner, files[i]->FileName(), KORUND_WRITEERR);
        }
        if (!target->Flush()) fileio::RaiseFileError(owner, files[i]->FileName(), KORUND_WRITEERR);
    }
    return newFile ? TReplay::NewFile : TReplay::Restored;
}

// A journal played back (or found complete) is emptied, not deleted: other
// openers of the table may keep it open for their next commit. Then the
// commit record it named goes when no other journal still names it.
void ClearJournal(const std::string& path, const TJournalHead& head, const ITableOwner* owner) {
    os::NativeFile f = os::NativeFile::OpenOrCreate(path);
    if (!f || !f.Truncate(0) || !f.Sync())
        fileio::RaiseFileError(owner, os::SystemPath(os::AsNativePath(path)), KORUND_WRITEERR);
    f.Close();
    if (!head.Record.empty()) ReleaseCommitRecord(head.Record, head.RecordSalt);
}

// Adds [from, to) to a set of disjoint ranges, merging neighbours.
void AddRange(std::map<int64_t, int64_t>& ranges, int64_t from, int64_t to) {
    auto it = ranges.upper_bound(from);
    if (it != ranges.begin()) {
        auto before = std::prev(it);
        if (before->second >= from) {
            from = before->first;
            to = std::max(to, before->second);
            it = ranges.erase(before);
        }
    }
    while (it != ranges.end() && it->first <= to) {
        to = std::max(to, it->second);
        it = ranges.erase(it);
    }
    ranges.emplace(from, to);
}

}  // namespace

bool ReadCommitReference(const std::string& journalPath, std::string& recordPath, uint32_t& recordSalt) {
    os::NativeFile f = os::NativeFile::OpenRead(journalPath);
    TJournalHead head;
    if (!f || !ReadHead(f, head)) return false;
    ReadReference(f, f.Size(), head);
    if (head.Record.empty()) return false;
    recordPath = head.Record;
    recordSalt = head.RecordSalt;
    return true;
}

int64_t TailsJournalDataLength(const std::string& dataNativePath) {
    const std::string path = JournalPathOf(dataNativePath);
    TJournalHead head;
    return HoldsHeadOnly(path, &head) ? head.Lengths[0] : -1;
}

std::string JournalPathOf(const std::string& dataNativePath) {
    const size_t slash = dataNativePath.find_last_of('/');
    const size_t dot = dataNativePath.find_last_of('.');
    std::string base = dataNativePath;
    std::string ext;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        ext = dataNativePath.substr(dot + 1);
        base.resize(dot);
    }
    const bool lower = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return base + (lower ? ".jnl" : JournalFileExt);
}

TTableJournal::TTableJournal(const ITableOwner* owner) : owner_(owner) {}

TTableJournal::~TTableJournal() {
    Detach();
    fileio::KeepFileBuffer(pending_);
}

void TTableJournal::Raise(uint16_t code) const { fileio::RaiseFileError(owner_, os::SystemPath(os::AsNativePath(path_)), code); }

bool TTableJournal::Durable() const { return forceSync_ || fileio::ForceBufferFlush(owner_); }

void TTableJournal::Attach(TFileHandler& data, TFileHandler& index, TFileHandler& blob, bool sameFiles) {
    // The same files keep the journal's name (and its folder held): their
    // data file is the disk file the name was made for.
    const bool keepPath = sameFiles && !path_.empty();
    os::File* dataFile = keepPath ? nullptr : OSFileOf(&data);
    if (keepPath ? !data.IsOpen() : !dataFile) return;
    files_ = {&data, &index, &blob};
    for (TFileHandler* f : files_) f->SetJournal(this);
    if (!active_ && !keepPath) SetPath(JournalPathOf(dataFile->Path().Bytes()), sameFiles);
}

void TTableJournal::Detach() {
    for (TFileHandler* f : files_)
        if (f && f->Journal() == this) f->SetJournal(nullptr);
    files_ = {};
    if (!active_) CloseFile();
}

void TTableJournal::CloseFile() {
    file_.Close();
    blank_ = false;
}

int TTableJournal::IndexOf(const TFileHandler& file) const {
    for (int i = 0; i < 3; ++i)
        if (files_[i] == &file) return i;
    return -1;
}

void TTableJournal::Reset() {
    pendingSize_ = 0;
    held_ = false;
    journalUnsynced_ = false;
    active_ = false;
    tailsOnly_ = false;
    size_ = 0;
    oldLength_ = {-1, -1, -1};
    unsynced_ = {};
    for (auto& s : saved_) s.clear();
    holding_ = false;
    heldWrites_.clear();
    heldEnd_ = {};
    heldBytes_ = 0;
    checked_ = false;
}

bool TTableJournal::WriteHead() {
    // The journal file stays from one commit to the next, empty between
    // them (or, blank, with its head cleared); one deleted or replaced
    // meanwhile is opened anew.
    int64_t size = -1;
    if (file_ && !file_.IsAt(path_, size)) CloseFile();
    if (!file_) {
        file_ = os::NativeFile::OpenOrCreate(path_);
        if (!file_) Raise(KORUND_WRITEERR);
        folderUnsynced_ = true;
        size = file_.Size();
    }
    if (size < 0) Raise(KORUND_WRITEERR);
    if (size > 0 && !blank_) return false;
    blank_ = false;
    // An entry an earlier journal left behind this one's end does not check
    // under another salt (read from its own start, its CRC differs in the
    // salt's 32 bits only, which CRC-32 always finds).
    const uint32_t previous = salt_;
    do salt_ = NewSalt();
    while (salt_ == previous);
    pendingSize_ = 0;
    PutHead(PendingRoom(HeadSize));
    if (record_) {
        const std::string& name = record_->Path();
        AppendRecord(CommitReferenceId, record_->Salt(), reinterpret_cast<const uint8_t*>(name.data()),
                     static_cast<uint32_t>(name.size()));
    }
    size_ = 0;
    active_ = true;
    return true;
}

void TTableJournal::PutHead(uint8_t* to) const {
    uint8_t head[HeadSize] = {};
    std::memcpy(head, Magic, sizeof Magic);
    le::PutU32(head + 8, Version);
    le::PutU32(head + 12, salt_);
    for (int i = 0; i < 3; ++i) le::PutI64(head + 16 + 8 * i, oldLength_[i]);
    le::PutU32(head + 40, Crc(0, head, 40));
    std::memcpy(to, head, HeadSize);
}

void TTableJournal::BeginCreate(const std::string& dataNativePath) {
    Reset();
    CloseFile();
    SetPath(JournalPathOf(dataNativePath), false);
    // A journal left by an earlier table of this name has nothing to say
    // about the new one.
    os::DeleteNativeFile(path_);
    if (!WriteHead()) Raise(KORUND_WRITEERR);
    try {
        WritePending();
        if (Durable()) SyncJournal(true);
    } catch (...) {
        Discard();
        throw;
    }
}

void TTableJournal::BeginNewFile(int id) {
    if (active_ || path_.empty() || id < 1 || id > 2) return;
    Begin(id);
}

void TTableJournal::Begin(int newFile, bool defer, bool tails) {
    // Under the transaction lock a size the file's handler already looked
    // at holds while nothing but its own writes changed the file.
    const uint64_t lockStamp = owner_ ? owner_->TransactionLockStamp() : 0;
    for (int i = 0; i < 3; ++i) {
        const bool disk = OSFileOf(files_[i]) != nullptr;
        oldLength_[i] = i == newFile ? NewFileLength : disk ? files_[i]->StoredSizeUnderLock(lockStamp) : UntouchedLength;
    }
    if (!WriteHead()) {
        // Left by a rollback that failed: the files go back to their last
        // commit first, and the change that came now is refused (it was made
        // on what the table held before).
        Reset();
        RecoverLeftJournal();
        Raise(KORUND_WRITEERR);
    }
    tailsOnly_ = tails;
    try {
        if (!tails)
            for (int i = 0; i < 3; ++i)
                if (oldLength_[i] > 0) Save(i, 0, std::min(HeaderSizes[i], oldLength_[i]));
        if (!defer) Settle();
    } catch (...) {
        Discard();
        throw;
    }
}

bool TTableJournal::BeginTails() {
    if (!active_ && !path_.empty() && files_[0]) Begin(-1, /*defer=*/false, /*tails=*/true);
    return active_;
}

void TTableJournal::LeaveTailsOnly() {
    tailsOnly_ = false;
    for (int i = 0; i < 3; ++i)
        if (oldLength_[i] > 0) Save(i, 0, std::min(HeaderSizes[i], oldLength_[i]));
}

// Records are gathered and written to the journal together (WritePending)
// before the write they guard.
void TTableJournal::AppendRecord(int id, int64_t offset, const uint8_t* bytes, uint32_t n) {
    std::memcpy(RecordRoom(id, offset, n), bytes, n);
    SealRecord(n);
}

uint8_t* TTableJournal::PendingRoom(size_t n) {
    const size_t at = pendingSize_;
    // Grown by what is needed, not to the room a kept buffer brings along:
    // what it gains is zeroed. A kept buffer is taken only once that is more
    // than a few KB, so the large ones stay for the index and blob writes.
    if (pending_.size() < at + n) fileio::GrowFileBuffer(pending_, at + n);
    pendingSize_ = at + n;
    return pending_.data() + at;
}

uint8_t* TTableJournal::RecordRoom(int id, int64_t offset, uint32_t n) {
    uint8_t* head = PendingRoom(static_cast<size_t>(RecordHeadSize + n + CrcSize));
    // The room holds earlier records' bytes: every byte of the head is set.
    std::memset(head, 0, RecordHeadSize);
    head[0] = static_cast<uint8_t>(id);
    le::PutU32(head + 4, n);
    le::PutI64(head + 8, offset);
    return head + RecordHeadSize;
}

void TTableJournal::SealRecord(uint32_t n) {
    uint8_t* head = pending_.data() + pendingSize_ - (RecordHeadSize + n + CrcSize);
    le::PutU32(head + RecordHeadSize + n, RecordCrc(salt_, head, head + RecordHeadSize, n));
}

void TTableJournal::SyncJournal(bool folder) {
    if (!file_.Sync()) Raise(KORUND_WRITEERR);
    journalUnsynced_ = false;
    if (!folder) return;
    if (!os::SyncFolderOf(path_)) Raise(KORUND_WRITEERR);
    folderUnsynced_ = false;
}

void TTableJournal::SetForceSync(bool value) {
    forceSync_ = value;
    if (value && active_ && file_ && (journalUnsynced_ || folderUnsynced_)) SyncJournal(folderUnsynced_);
}

void TTableJournal::WritePending() {
    if (pendingSize_ == 0) return;
    journalUnsynced_ = true;
    const int64_t n = static_cast<int64_t>(pendingSize_);
    const bool ok = file_.WriteAt(size_, pending_.data(), pendingSize_) == n;
    pendingSize_ = 0;
    if (!ok) Raise(KORUND_WRITEERR);
    size_ += n;
}

// Keeps the bytes of [from, to) of file id that are not kept yet.
void TTableJournal::Save(int id, int64_t from, int64_t to) {
    if (tailsOnly_) LeaveTailsOnly();
    std::map<int64_t, int64_t>& kept = saved_[id];
    os::File* source = OSFileOf(files_[id]);
    int64_t pos = from;
    while (pos < to) {
        auto next = kept.upper_bound(pos);
        if (next != kept.begin()) {
            auto before = std::prev(next);
            if (before->second > pos) {
                pos = before->second;
                continue;
            }
        }
        const int64_t gapEnd = next == kept.end() ? to : std::min(to, next->first);
        for (int64_t at = pos; at < gapEnd;) {
            const int64_t n = std::min(gapEnd - at, MaxRecordBytes);
            // The old bytes are read straight into the record.
            const size_t start = pendingSize_;
            uint8_t* room = RecordRoom(id, at, static_cast<uint32_t>(n));
            if (!source || source->ReadAt(at, room, static_cast<size_t>(n)) != n) {
                pendingSize_ = start;
                fileio::RaiseFileError(owner_, files_[id]->FileName(), KORUND_READERR);
            }
            SealRecord(static_cast<uint32_t>(n));
            if (static_cast<int64_t>(pendingSize_) >= 4 * MaxRecordBytes) WritePending();
            at += n;
        }
        AddRange(kept, pos, gapEnd);
        pos = gapEnd;
    }
}

void TTableJournal::BeforeWrite(TFileHandler& file, int64_t offset, int64_t n) {
    const int id = IndexOf(file);
    if (id < 0 || path_.empty()) return;
    if (holding_) MakeHeld(false);
    // A journal begun here goes to the disk together with what this write
    // replaces: one write and one flush of the journal.
    const bool begun = !active_;
    if (begun) Begin(-1, /*defer=*/true);
    unsynced_[id] = true;
    const int64_t old = oldLength_[id];
    int64_t from = offset;
    int64_t to = old;
    if (n > 0) to = std::min(old, offset + n);
    if (n < 0) from = 0;
    try {
        // Bytes beyond the old end have nothing to go back to: the rollback
        // cuts them off.
        if (old > 0 && from < to) Save(id, from, to);
        Settle();
    } catch (...) {
        // Nothing it guards was written yet.
        if (begun) Discard();
        throw;
    }
}

void TTableJournal::Keep(TFileHandler& file, int64_t offset, int64_t n) {
    const int id = IndexOf(file);
    if (id < 0 || path_.empty() || n <= 0) return;
    if (!active_) Begin(-1, /*defer=*/true);
    // A commit after writes behind the old lengths: the headers go to the
    // journal with the first bytes it keeps, before anything is settled.
    if (tailsOnly_) LeaveTailsOnly();
    const int64_t to = std::min(oldLength_[id], offset + n);
    if (offset < to) Save(id, offset, to);
}

void TTableJournal::Settle() {
    if (!active_) return;
    WritePending();
    // The folder only once for the file: the journal is not deleted between
    // commits, so its name stays on the disk once it got there.
    if (Durable() && (journalUnsynced_ || folderUnsynced_)) SyncJournal(folderUnsynced_);
}

bool TTableJournal::HoldWrites() {
    // Writes made before the journal began would be on no CRC.
    if (active_ || path_.empty() || record_ || !owner_ || !owner_->IsExclusive() || !Durable()) return false;
    Begin(-1, /*defer=*/true);
    holding_ = true;
    return true;
}

void TTableJournal::WriteHeld() {
    if (holding_) MakeHeld(true);
}

bool TTableJournal::HoldWrite(TFileHandler& file, int64_t offset, const void* bytes, int64_t n) {
    if (!holding_) return false;
    const int id = IndexOf(file);
    // A file the journal has no old length of, or more than is worth
    // holding back: the writes are made now.
    if (id < 0 || oldLength_[id] < 0 || heldBytes_ + n > MaxHeldBytes) {
        MakeHeld(false);
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    heldBytes_ += n;
    heldWrites_.push_back({id, offset, std::vector<uint8_t>(p, p + n)});
    heldEnd_[id] = std::max(heldEnd_[id], offset + n);
    unsynced_[id] = true;
    return true;
}

int64_t TTableJournal::HeldEnd(const TFileHandler& file) const {
    const int id = holding_ ? IndexOf(file) : -1;
    return id < 0 ? 0 : heldEnd_[id];
}

void TTableJournal::BeforeUse(TFileHandler& file) {
    if (holding_ && IndexOf(file) >= 0) MakeHeld(false);
}

void TTableJournal::MakeHeld(bool checks) {
    holding_ = false;
    std::vector<THeldWrite> writes = std::move(heldWrites_);
    heldWrites_.clear();
    const std::array<int64_t, 3> ends = heldEnd_;
    heldEnd_ = {};
    heldBytes_ = 0;
    std::array<std::map<int64_t, int64_t>, 3> ranges;
    for (const THeldWrite& w : writes) {
        const int64_t end = w.Offset + static_cast<int64_t>(w.Bytes.size());
        const int64_t to = std::min(oldLength_[w.Id], end);
        if (w.Offset < to) Save(w.Id, w.Offset, to);
        AddRange(ranges[w.Id], w.Offset, end);
    }
    if (checks) {
        // Per range the bytes as the last write over them leaves them
        // (every byte of a range is written by one of the writes), their
        // CRCs by pieces of at most MaxRecordBytes; the lengths come last,
        // so that a journal cut short never checks as complete.
        std::array<std::map<int64_t, std::vector<uint8_t>>, 3> images;
        for (int i = 0; i < 3; ++i)
            for (const auto& [from, to] : ranges[i]) images[i][from].resize(static_cast<size_t>(to - from));
        for (const THeldWrite& w : writes) {
            auto range = std::prev(images[w.Id].upper_bound(w.Offset));
            std::memcpy(range->second.data() + (w.Offset - range->first), w.Bytes.data(), w.Bytes.size());
        }
        for (int i = 0; i < 3; ++i)
            for (const auto& [from, image] : images[i])
                for (size_t at = 0; at < image.size(); at += MaxRecordBytes) {
                    const size_t n = std::min<size_t>(image.size() - at, MaxRecordBytes);
                    uint8_t range[WrittenRangeBytes] = {};
                    range[0] = static_cast<uint8_t>(i);
                    le::PutU32(range + 4, Crc(0, image.data() + at, n));
                    le::PutI64(range + 8, static_cast<int64_t>(n));
                    AppendRecord(WrittenRangeId, from + static_cast<int64_t>(at), range, WrittenRangeBytes);
                }
        uint8_t lengths[AfterLengthsBytes];
        for (int i = 0; i < 3; ++i) {
            os::File* f = OSFileOf(files_[i]);
            le::PutI64(lengths + 8 * i, f && oldLength_[i] >= 0 ? std::max(f->Size(), ends[i]) : UntouchedLength);
        }
        AppendRecord(AfterLengthsId, 0, lengths, AfterLengthsBytes);
    }
    Settle();
    checked_ = checks;
    for (const THeldWrite& w : writes) {
        TFileHandler& file = *files_[w.Id];
        fileio::THandlerSection section(file);
        const int64_t at = file.Seek(soFromCurrent, 0);
        file.Seek(soFromBeginning, w.Offset);
        file.Write(w.Bytes.data(), static_cast<int64_t>(w.Bytes.size()));
        file.Seek(soFromBeginning, at);
    }
}

void TTableJournal::AfterFlush(TFileHandler& file) {
    const int id = IndexOf(file);
    if (id >= 0) unsynced_[id] = false;
}

void TTableJournal::Commit() {
    if (!active_ || held_) return;
    const bool durable = Durable();
    if (durable) {
        for (int i = 0; i < 3; ++i)
            if (unsynced_[i] && files_[i] && files_[i]->IsOpen()) files_[i]->Flush();
    }
    if (record_) {
        // Emptied by Finish once the commit record says "committed".
        held_ = true;
        heldDurable_ = durable;
        return;
    }
    // With the CRCs of the change on the disk, a journal left uncleared by a
    // power loss is found complete: the clearing needs no flush.
    Clear(durable && !checked_);
}

void TTableJournal::BeginCommit(bool durable) {
    if (active_ && tailsOnly_ && record_ && size_ == HeadSize) {
        // Begun for writes behind the old lengths: the same head (its bytes
        // do not change) now followed by the commit record's name.
        pendingSize_ = 0;
        PutHead(PendingRoom(HeadSize));
        const std::string& name = record_->Path();
        AppendRecord(CommitReferenceId, record_->Salt(), reinterpret_cast<const uint8_t*>(name.data()),
                     static_cast<uint32_t>(name.size()));
        size_ = 0;
        WritePending();
        if (durable || Durable()) SyncJournal(folderUnsynced_);
        return;
    }
    if (active_ || path_.empty()) return;
    const bool was = forceSync_;
    forceSync_ = was || durable;
    try {
        Begin();
    } catch (...) {
        forceSync_ = was;
        throw;
    }
    forceSync_ = was;
}

bool TTableJournal::Finish() {
    if (!active_) return true;
    try {
        Clear(held_ ? heldDurable_ : Durable());
        return true;
    } catch (...) {
        CloseFile();
        Reset();
        return false;
    }
}

void TTableJournal::Clear(bool durable) {
    // Emptying the journal is as final as deleting it: flushed, it cannot
    // come back after a power loss and take back a commit already reported.
    // Nobody else looks beside an exclusive table for a journal while it is
    // open: there the head is cleared and the file keeps its length, so that
    // neither this nor the next commit changes more than the journal's bytes
    // (no cut, no new length to write through). It goes at the close.
    if (owner_ && owner_->IsExclusive() && size_ >= HeadSize && size_ <= MaxReusedSize) {
        static constexpr uint8_t Blank[HeadSize] = {};
        if (file_.WriteAt(0, Blank, HeadSize) != HeadSize) Raise(KORUND_WRITEERR);
        if (durable && !file_.Sync()) Raise(KORUND_WRITEERR);
        Reset();
        blank_ = true;
        return;
    }
    if (!file_.Truncate(0)) Raise(KORUND_WRITEERR);
    if (durable && !file_.Sync()) Raise(KORUND_WRITEERR);
    Reset();
}

bool TTableJournal::RollBack() {
    if (!active_) return true;
    // A file this scope created would have to go while it is open: left to
    // the next opener.
    for (int i = 0; i < 3; ++i)
        if (oldLength_[i] == NewFileLength && OSFileOf(files_[i])) return false;
    CloseFile();
    try {
        TJournalHead head;
        if (Replay(path_, files_, owner_, &head, /*keepComplete=*/false) == TReplay::NoHead) head = {};
        // The commit record of a transaction over several tables stays until
        // the transaction's last journal is emptied.
        head.Record.clear();
        ClearJournal(path_, head, owner_);
    } catch (...) {
        Reset();
        return false;
    }
    Reset();
    return true;
}

void TTableJournal::Discard() {
    CloseFile();
    if (!path_.empty()) os::DeleteNativeFile(path_);
    Reset();
}

void TTableJournal::DeleteIfEmpty() {
    if (active_ || path_.empty()) return;
    const bool blank = HoldsBlank();
    CloseFile();
    if (blank || os::NativeFileSize(path_) == 0) os::DeleteNativeFile(path_);
}

bool TTableJournal::HoldsBlank() const {
    int64_t size = 0;
    return blank_ && file_.IsAt(path_, size);
}

void TTableJournal::SetPath(std::string path, bool sameFolder) {
    if (sameFolder && path == path_) return;
    path_ = std::move(path);
    folder_ = {};
    name_.clear();
    folderTaken_ = false;
}

int64_t TTableJournal::LeftJournalSize() const {
    if (!folderTaken_) {
        folderTaken_ = true;
        folder_ = os::NativeFolder::Of(path_);
        const auto slash = path_.find_last_of('/');
        name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    }
    return folder_.IsValid() && !name_.empty() ? folder_.FileSize(name_) : os::NativeFileSize(path_);
}

bool TTableJournal::LeftJournalExists() const {
    return !active_ && !path_.empty() && !HoldsBlank() && LeftJournalSize() > 0;
}

bool TTableJournal::LeftJournalGuardsCommitted() const {
    return LeftJournalExists() && !HoldsHeadOnly(path_);
}

bool TTableJournal::RecoverLeftJournal() {
    if (!LeftJournalExists()) return false;
    TJournalHead head;
    const TReplay replay = Replay(path_, files_, owner_, &head);
    if (replay == TReplay::Creation || replay == TReplay::NewFile) return false;
    ClearJournal(path_, head, owner_);
    return true;
}

namespace {

// Opens a handler's file without reading anything and holds it for a scope.
class TBareOpen {
public:
    TBareOpen() = default;
    void Open(TFileHandler& handler) {
        handler.TFileHandler::Open();
        handler_ = &handler;
    }
    TFileHandler* Handler() const { return handler_; }
    void Close() {
        if (handler_) handler_->TFileHandler::Close();
        handler_ = nullptr;
    }
    ~TBareOpen() { Close(); }
    TBareOpen(const TBareOpen&) = delete;
    TBareOpen& operator=(const TBareOpen&) = delete;

private:
    TFileHandler* handler_ = nullptr;
};

// A lock range held for a scope.
class THeldRange {
public:
    THeldRange() = default;
    void Hold(TFileHandler* handler, int64_t offset, int64_t length) {
        handler_ = handler;
        offset_ = offset;
        length_ = length;
    }
    void Release() {
        if (handler_) handler_->LockRegion(false, offset_, length_);
        handler_ = nullptr;
    }
    ~THeldRange() { Release(); }
    THeldRange(const THeldRange&) = delete;
    THeldRange& operator=(const THeldRange&) = delete;

private:
    TFileHandler* handler_ = nullptr;
    int64_t offset_ = 0;
    int64_t length_ = 0;
};

}  // namespace

void RecoverTableJournal(TDataFile& data, TIndexFile& index, TBlobFile& blob, const ITableOwner* owner) {
    const std::optional<os::NativePath> native = os::ResolvePath(data.FileName());
    if (!native) return;
    const std::string path = JournalPathOf(native->Bytes());
    if (os::NativeFileSize(path) <= 0 || !os::DiskFileExists(*native)) return;
    // The journal of a transaction that wrote behind the counted ends: the
    // table as committed is whole. Its writer, while at work, holds the data
    // byte and is not waited for; one that stopped left what it wrote, which
    // goes now.
    const bool tails = HoldsHeadOnly(path);
    TBareOpen dataOpen, indexOpen, blobOpen;
    dataOpen.Open(data);
    if (index.FileExists()) indexOpen.Open(index);
    if (blob.FileExists()) blobOpen.Open(blob);
    THeldRange dataByte, indexRegion, blobRegion;
    if (tails) {
        if (!data.LockRegion(true, DataLockOffset, 1)) return;
    } else if (!data.LockDataFile()) {
        fileio::RaiseFileError(owner, data.FileName(), KORUND_LOCKTIMEOUT);
    }
    dataByte.Hold(&data, DataLockOffset, 1);
    for (auto [handler, held] : {std::pair{indexOpen.Handler(), &indexRegion}, {blobOpen.Handler(), &blobRegion}}) {
        if (!handler) continue;
        if (!LockSemaphoreWriteRegion(*handler)) fileio::RaiseFileError(owner, data.FileName(), KORUND_LOCKTIMEOUT);
        held->Hold(handler, SemaphoreRegionOffset, SemaphoreRegionLength);
    }
    // The writer may have finished while we waited for its lock.
    if (os::NativeFileSize(path) <= 0) return;
    TJournalHead head;
    const TReplay replay = Replay(path, {&data, indexOpen.Handler(), blobOpen.Handler()}, owner, &head);
    if (replay == TReplay::Creation || replay == TReplay::NewFile) {
        // The table (or its re-created index file) was never complete: it
        // goes, as before it was created.
        std::vector<std::string> names;
        const std::string all[] = {data.FileName(), index.FileName(), blob.FileName()};
        for (int i = 0; i < 3; ++i)
            if (head.Lengths[i] == NewFileLength) names.push_back(all[i]);
        blobRegion.Release();
        indexRegion.Release();
        dataByte.Release();
        blobOpen.Close();
        indexOpen.Close();
        dataOpen.Close();
        for (const std::string& name : names)
            if (os::DiskFileExists(name) && !os::DeleteDiskFile(name))
                fileio::RaiseFileError(owner, name, OSErrorToEngineError(os::GetLastError()));
        if (replay == TReplay::Creation) {
            // Nothing of the table is left, its journal goes too.
            if (!os::DeleteNativeFile(path)) fileio::RaiseFileError(owner, os::SystemPath(os::AsNativePath(path)), KORUND_WRITEERR);
            os::SyncFolderOf(path);
            if (!head.Record.empty()) ReleaseCommitRecord(head.Record, head.RecordSalt);
            return;
        }
    }
    ClearJournal(path, head, owner);
}

}  // namespace korund
