#include "engine/storage/filehandler.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/oslayer.h"
#include "platform/os/locks.h"

namespace korund {

TFileHandler::TFileHandler() = default;

TFileHandler::~TFileHandler() { Close(); }

namespace {
uint64_t NewNameStamp() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

void TFileHandler::NameChanged() {
    nameStamp_ = NewNameStamp();
    nameSharesSlots_ = NameSharesReadSlots(fileName_);
}

// A deferred file is made under the name it was created with.
void TFileHandler::SetFileName(std::string_view name) {
    Made();
    fileName_.assign(name);
    NameChanged();
}

void TFileHandler::SetFileName(std::string_view stem, std::string_view ext) {
    Made();
    fileName_.assign(stem).append(ext);
    NameChanged();
}

void TFileHandler::RaiseFileError(uint16_t code) const { RaiseTableError(code, fileName_); }

void TFileHandler::CheckName() const {
    if (fileName_.size() > MaxFileNameLength) {
        platform::os::SetLastError(platform::os::ERROR_FILENAME_EXCED_RANGE);
        RaiseFileError(OSErrorToEngineError(platform::os::ERROR_FILENAME_EXCED_RANGE));
    }
}

void TFileHandler::Open() {
    if (open_) return;
    CheckName();
    TFileList& list = GetFileList();
    TAbstractFile* file = nullptr;
    bool readOnly = false;
    bool readOnlyAttribute = false;
    const int32_t result =
        list.OpenFile(fileName_, inMemory_, temporary_, exclusive_, &file, &readOnly, &readOnlyAttribute);
    if (result < 0) {
        // A file that is not there is told as such, whatever the open found.
        if (!list.FileExists(fileName_, inMemory_)) {
            platform::os::SetLastError(platform::os::ERROR_FILE_NOT_FOUND);
            RaiseFileError(KORUND_OSENOENT);
        }
        RaiseFileError(static_cast<uint16_t>(-result));
    }
    file_ = file;
    knownSize_ = {};
    handle_ = result;
    dropped_ = false;
    openedReadOnly_ = readOnly;
    readOnlyAttribute_ = readOnlyAttribute;
    open_ = true;
}

void TFileHandler::Close() {
    if (deferred_) {
        // A file that stays after its close is made now, as it was there
        // since its creation; one that goes with it never is, unless an
        // operation on its name made it meanwhile (it is then closed below
        // as any other).
        deferred_ = false;
        if (FileList) {
            FileList->DropDeferred(deferredFile_, /*make=*/!dropOnClose_, file_, handle_);
            if (!file_ && dropOnClose_) dropped_ = true;
        }
        deferredFile_.DiskFolder.reset();
    }
    // After shutdown freed the list its objects are gone: nothing to close.
    if (handle_ != 0 && file_ && FileList) {
        if (dropOnClose_ && inMemory_ && FileList->CloseAndDelete(file_, handle_, fileName_))
            dropped_ = true;
        else
            FileList->CloseFile(file_, inMemory_, handle_);
    }
    dropOnClose_ = false;
    file_ = nullptr;
    handle_ = 0;
    open_ = false;
    cutStamp_ = 0;
    // A file object opened later may take the freed one's place, its write
    // stamps starting afresh: nothing known holds for it.
    knownSize_ = {};
}

void TFileHandler::Park() {
    Made();
    // After shutdown freed the list its objects are gone: nothing to park.
    if (open_ && file_ && handle_ != 0 && FileList) FileList->ParkHandle(file_, handle_);
}

bool TFileHandler::Unpark(bool nameKept) {
    Made();
    return open_ && file_ && handle_ != 0 && FileList && FileList->UnparkHandle(file_, handle_, nameKept);
}

namespace {
constexpr size_t MaxTableHandlers = 3;

// Whether the handlers can go to the file list together: no file of theirs
// is still to be made (its making comes in its turn, between the others).
bool TakenTogether(std::span<TFileHandler* const> handlers) {
    if (!FileList || handlers.size() > MaxTableHandlers) return false;
    for (const TFileHandler* h : handlers)
        if (h->IsOpen() && h->Deferred()) return false;
    return true;
}
}  // namespace

void TFileHandler::ParkOpen(std::span<TFileHandler* const> handlers) {
    if (!TakenTogether(handlers)) {
        for (TFileHandler* h : handlers)
            if (h->IsOpen()) h->Park();
        return;
    }
    std::array<TFileList::TParkedHandle, MaxTableHandlers> items;
    size_t n = 0;
    for (const TFileHandler* h : handlers)
        if (h->open_ && h->file_ && h->handle_ != 0) items[n++] = {h->file_, h->handle_, false};
    if (n > 0) FileList->ParkHandles(std::span<const TFileList::TParkedHandle>(items.data(), n));
}

bool TFileHandler::UnparkOpen(std::span<TFileHandler* const> handlers, bool nameKept) {
    if (!TakenTogether(handlers)) {
        bool same = true;
        for (TFileHandler* h : handlers)
            if (h->IsOpen()) same = h->Unpark(nameKept) && same;
        return same;
    }
    std::array<TFileList::TParkedHandle, MaxTableHandlers> items;
    size_t n = 0;
    bool same = true;
    for (const TFileHandler* h : handlers) {
        if (!h->open_) continue;
        if (h->file_ && h->handle_ != 0)
            items[n++] = {h->file_, h->handle_, false};
        else
            same = false;
    }
    if (n > 0) FileList->UnparkHandles(std::span<TFileList::TParkedHandle>(items.data(), n), nameKept);
    for (size_t i = 0; i < n; ++i) same = same && items[i].Unparked;
    return same;
}

void TFileHandler::CreateFile() {
    // A deferred file is there (and open) as any created one.
    Made();
    CheckName();
    TAbstractFile* file = nullptr;
    const int32_t result = GetFileList().CreateFile(fileName_, inMemory_, temporary_, &file);
    if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
    TakeCreated(file, result);
}

void TFileHandler::TakeCreated(TAbstractFile* file, int32_t handle) {
    file_ = file;
    knownSize_ = {};
    if (file_) file_->NoteWrite();  // cut to nothing
    handle_ = handle;
    dropped_ = false;
    openedReadOnly_ = false;
    readOnlyAttribute_ = false;
    open_ = true;
}

void TFileHandler::CreateFileWhenUsed() {
    if (!inMemory_ || open_) return CreateFile();
    CheckName();
    TAbstractFile* file = nullptr;
    deferredFile_.Name = fileName_;
    deferredFile_.Temporary = temporary_;
    deferredFile_.DiskLimit = 0;
    deferredFile_.DiskFolder.reset();
    const int32_t result = GetFileList().CreateDeferred(deferredFile_, &file);
    if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
    if (result > 0) return TakeCreated(file, result);
    deferred_ = true;
    TakeCreated(nullptr, 0);
}

void TFileHandler::MakeDeferred() {
    deferred_ = false;
    TAbstractFile* file = nullptr;
    const int32_t result = GetFileList().MakeDeferred(deferredFile_, &file);
    deferredFile_.DiskFolder.reset();
    if (result < 0) {
        open_ = false;
        RaiseFileError(static_cast<uint16_t>(-result));
    }
    TakeCreated(file, result);
}

void TFileHandler::MoveToDiskBeyond(int64_t limit, const std::shared_ptr<const std::string>& nativeFolder) {
    if (deferred_) {
        GetFileList().MoveDeferredToDiskBeyond(deferredFile_, limit, nativeFolder);
        return;
    }
    if (file_ && file_->IsMemoryFile()) static_cast<TMemoryFile*>(file_)->MoveToDiskBeyond(limit, nativeFolder);
}

void TFileHandler::DeleteFile() {
    Made();
    CheckName();
    const int32_t result = GetFileList().DeleteFile(fileName_, inMemory_);
    if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TFileHandler::RenameFile(std::string_view newName) {
    Made();
    CheckName();
    if (newName.size() > MaxFileNameLength) {
        platform::os::SetLastError(platform::os::ERROR_FILENAME_EXCED_RANGE);
        RaiseFileError(OSErrorToEngineError(platform::os::ERROR_FILENAME_EXCED_RANGE));
    }
    const int32_t result = GetFileList().RenameFile(fileName_, inMemory_, newName);
    if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
    fileName_ = std::string(newName);
    NameChanged();
    cutStamp_ = 0;
}

void TFileHandler::CopyToFile(std::string_view targetName) {
    if (!open_) return;
    Made();
    if (journal_) journal_->BeforeUse(*this);
    const int32_t result = GetFileList().CopyToFile(file_, handle_, targetName, inMemory_);
    if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TFileHandler::CopyFromFile(std::string_view sourceName) {
    if (!open_) return;
    Made();
    if (journal_) journal_->BeforeWrite(*this, 0, -1);
    file_->NoteWrite();
    const int32_t result = GetFileList().CopyFromFile(file_, handle_, sourceName, inMemory_);
    if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

int64_t TFileHandler::Read(void* buffer, int64_t n, bool partialAllowed) {
    Made();
    if (!file_) RaiseFileError(KORUND_READERR);
    if (journal_) journal_->BeforeUse(*this);
    const int64_t count = file_->Read(handle_, buffer, n);
    // A failed read is an error even where a short one is allowed.
    if (count < 0 || (count != n && !partialAllowed)) RaiseFileError(KORUND_READERR);
    return count;
}

int64_t TFileHandler::ReadAt(int64_t offset, void* buffer, int64_t n, bool partialAllowed) {
    Made();
    if (!file_) RaiseFileError(KORUND_READERR);
    if (journal_) journal_->BeforeUse(*this);
    const int64_t count = file_->ReadAt(handle_, offset, buffer, n);
    if (count < 0 || (count != n && !partialAllowed)) RaiseFileError(KORUND_READERR);
    return count;
}

void TFileHandler::Write(const void* buffer, int64_t n) {
    Made();
    if (!file_) RaiseFileError(KORUND_WRITEERR);
    // A size known up to now follows this write, when nothing else is
    // written to the file meanwhile (see GetFileSizeUnderLock).
    TKnownSize& k = knownSize_;
    const bool known = k.Lock != 0 && k.File == file_ && k.Write == file_->LastWriteStamp() &&
                       k.Epoch == file_->ChangeEpoch();
    // A held write reaches the file later: it counts as written now.
    file_->NoteWrite();
    const uint64_t stamp = file_->LastWriteStamp();
    const int64_t at = file_->Seek(handle_, soFromCurrent, 0);
    if (journal_) {
        if (n > 0 && journal_->HoldWrite(*this, at, buffer, n)) {
            file_->Seek(handle_, soFromBeginning, at + n);
            // The file itself stays as it was.
            if (known && file_->LastWriteStamp() == stamp) k.Write = stamp;
            return;
        }
        journal_->BeforeWrite(*this, at, n);
    }
    // The journal begun for this write may have looked at the size: it saw
    // the file before the write. Either is followed; anything else, or a
    // write that fails, leaves nothing known.
    const bool follow = (known || k.Write == stamp) && k.Lock != 0 && k.File == file_ &&
                        file_->LastWriteStamp() == stamp && k.Epoch == file_->ChangeEpoch() && at >= 0;
    const uint64_t lock = k.Lock;
    k.Lock = 0;
    const int64_t count = file_->Write(handle_, buffer, n);
    if (count != n) RaiseFileError(KORUND_WRITEERR);
    if (follow && file_->LastWriteStamp() == stamp && k.Epoch == file_->ChangeEpoch()) {
        // n = 0 cuts or extends the file at the position.
        k.Size = n > 0 ? std::max(k.Size, at + n) : at;
        k.Write = stamp;
        k.Lock = lock;
    }
}

bool TFileHandler::CutAt(int64_t offset, bool soleWriter) {
    Made();
    if (soleWriter && file_ && cutStamp_ != 0 && cutOffset_ == offset && file_->LastWriteStamp() == cutStamp_)
        return false;
    {
        TFileSection section(file_);
        Seek(soFromBeginning, offset);
        Write(nullptr, 0);
    }
    cutStamp_ = file_ ? file_->LastWriteStamp() : 0;
    cutOffset_ = offset;
    return true;
}

void TFileHandler::Flush() {
    Made();
    if (!file_) return;
    if (journal_) journal_->BeforeUse(*this);
    if (!file_->Flush()) RaiseFileError(KORUND_WRITEERR);
    if (journal_) journal_->AfterFlush(*this);
}

int64_t TFileHandler::Seek(int origin, int64_t offset) {
    Made();
    if (!file_) return 0;
    if (journal_ && origin == soFromEnd) {
        // The end counts the writes the journal holds back.
        const int64_t held = journal_->HeldEnd(*this);
        if (held > 0) {
            const int64_t end = std::max(file_->Seek(handle_, soFromEnd, 0), held);
            return file_->Seek(handle_, soFromBeginning, end + offset);
        }
    }
    return file_->Seek(handle_, origin, offset);
}

int64_t TFileHandler::GetFileSize() {
    Made();
    if (!file_) return 0;
    TFileSection section(file_);
    const int64_t position = file_->Seek(handle_, soFromCurrent, 0);
    const int64_t size = file_->Seek(handle_, soFromEnd, 0);
    file_->Seek(handle_, soFromBeginning, position);
    return journal_ ? std::max(size, journal_->HeldEnd(*this)) : size;
}

int64_t TFileHandler::GetFileSizeUnderLock(uint64_t lockStamp) {
    Made();
    if (!file_) return 0;
    TFileSection section(file_);
    const int64_t size = StoredSizeUnderLock(lockStamp);
    // Writes held back are not in the file: their end is asked each time.
    return journal_ ? std::max(size, journal_->HeldEnd(*this)) : size;
}

int64_t TFileHandler::StoredSizeUnderLock(uint64_t lockStamp) {
    Made();
    if (!file_) return 0;
    TFileSection section(file_);
    TKnownSize& k = knownSize_;
    if (lockStamp == 0 || k.Lock != lockStamp || k.File != file_ || k.Write != file_->LastWriteStamp() ||
        k.Epoch != file_->ChangeEpoch()) {
        const int64_t position = file_->Seek(handle_, soFromCurrent, 0);
        const int64_t size = file_->Seek(handle_, soFromEnd, 0);
        file_->Seek(handle_, soFromBeginning, position);
        k = {size >= 0 ? lockStamp : 0, file_->LastWriteStamp(), file_->ChangeEpoch(), file_, size};
    }
    return k.Size;
}

bool TFileHandler::FileExists() { return GetFileList().FileExists(fileName_, inMemory_); }

bool TFileHandler::SharedReadSlots() const { return sharedReadSlots_ >= 0 ? sharedReadSlots_ != 0 : nameSharesSlots_; }

bool TFileHandler::NameSharesReadSlots(std::string_view name) {
    if (name.size() < 4) return false;
    // The extension's letters compared without a copy: no letter outside
    // ASCII has an ASCII capital.
    const char* ext = name.data() + name.size() - 4;
    const auto capital = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const auto is = [&](const char* upper) {
        for (int i = 0; i < 4; ++i)
            if (capital(ext[i]) != upper[i]) return false;
        return true;
    };
    return is(".IDX") || is(".BLB");
}

void TFileHandler::SetSharedReadSlots(bool value) { sharedReadSlots_ = value ? 1 : 0; }

bool TFileHandler::LockRegion(bool lock, int64_t offset, int64_t length) {
    Made();
    if (!file_) return false;
    if (!lock) return file_->UnlockRange(offset, length);
    platform::os::LockKind kind = platform::os::LockKind::Exclusive;
    if (offset >= 0 && length > 0 &&
        platform::os::IsReadSlotRange(static_cast<uint64_t>(offset), static_cast<uint64_t>(length)) &&
        SharedReadSlots())
        kind = platform::os::LockKind::Shared;
    return file_->LockRange(offset, length, kind);
}

void TFileHandler::EnterSection() {
    Made();
    if (file_) file_->EnterSection();
}

void TFileHandler::LeaveSection() {
    if (file_) file_->LeaveSection();
}

}  // namespace korund
