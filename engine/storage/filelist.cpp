#include "engine/storage/filelist.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "engine/storage/errors.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/physicalfile.h"
#include "platform/rtl/cp1252.h"

namespace korund {

TFileList* FileList = nullptr;

namespace {

std::mutex& FileListMutex() {
    static std::mutex m;
    return m;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

unsigned char FoldChar(char c) {
    if (c == '/') return '\\';
    return platform::rtl::UpperCp1252(static_cast<unsigned char>(c));
}

// Deleted in-memory files kept for reuse at most.
constexpr size_t MaxSpareMemoryFiles = 8;

// Copies everything from the source handle into the target handle, both from
// position 0. Returns 0 or minus the engine code of the failure; a failed copy
// cuts the target to the bytes that were copied.
int32_t CopyContent(TAbstractFile* source, int32_t sourceHandle, TAbstractFile* target, int32_t targetHandle) {
    TFileSection sourceSection(source);
    TFileSection targetSection(target);
    source->Seek(sourceHandle, soFromEnd, 0);
    source->Seek(sourceHandle, soFromBeginning, 0);
    target->Seek(targetHandle, soFromBeginning, 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(FileCopyBufferSize));
    int64_t copied = 0;
    int32_t result = 0;
    for (;;) {
        const int64_t n = source->Read(sourceHandle, buffer.data(), FileCopyBufferSize);
        if (n < 0) {
            result = -static_cast<int32_t>(KORUND_READERR);
            break;
        }
        if (n > 0) {
            const int64_t written = target->Write(targetHandle, buffer.data(), n);
            if (written != n) {
                result = -static_cast<int32_t>(KORUND_WRITEERR);
                break;
            }
            copied += n;
        }
        if (n < FileCopyBufferSize) break;
    }
    if (result != 0) {
        // Keep the failure's operating-system code for the raised error.
        const uint32_t osError = platform::os::GetLastError();
        if (target->Seek(targetHandle, soFromBeginning, copied) == copied) target->Write(targetHandle, nullptr, 0);
        platform::os::SetLastError(osError);
    }
    return result;
}

}  // namespace

bool SameFileName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

TFileList::TFileList() {
    spare_.reserve(MaxSpareMemoryFiles);
    spareNames_.reserve(MaxSpareMemoryFiles);
}

TFileList::~TFileList() {
    std::lock_guard guard(section_);
    // Their handlers find nothing made (what was made goes below).
    for (TDeferredFile* d : deferred_) {
        d->Listed = false;
        d->File = nullptr;
        d->Handle = 0;
    }
    deferred_.clear();
    spareNames_.clear();
    byName_.clear();
    files_.clear();
    spare_.clear();
}

std::unique_ptr<TAbstractFile> TFileList::NewFile(std::string_view name, bool inMemory, bool exclusive,
                                                  bool temporary) {
    if (!inMemory) return std::make_unique<TPhysicalFile>(name, exclusive, temporary);
    if (spare_.empty()) return std::make_unique<TMemoryFile>(name, exclusive, temporary);
    std::unique_ptr<TAbstractFile> file = std::move(spare_.back());
    spare_.pop_back();
    static_cast<TMemoryFile&>(*file).Renew(name, exclusive, temporary);
    return file;
}

void TFileList::KeepSpare(std::unique_ptr<TAbstractFile> file) {
    // Only the list's own kind of in-memory file, and only one nobody has
    // open (a delete by name refuses an open one).
    if (!file) return;
    const TAbstractFile& kept = *file;
    if (typeid(kept) != typeid(TMemoryFile) || kept.OpenCount() > 0 ||
        spare_.size() >= MaxSpareMemoryFiles)
        return;
    static_cast<TMemoryFile&>(*file).Retire();
    spare_.push_back(std::move(file));  // room reserved: no allocation
}

TFileList::TNameKey TFileList::NameKey(std::string_view name, bool inMemory) { return {Trim(name), inMemory}; }

std::pair<TFileList::TNameMap::iterator, bool> TFileList::EnterName(const TNameKey& name, TAbstractFile* file) {
    // Worked out once: the entry and its file keep it (CloseAndDelete
    // finds the file's entry without working it out again).
    TNameKey key = name;
    key.Hash = TNameKeyHash{}(name);
    std::pair<TNameMap::iterator, bool> result;
    if (spareNames_.empty()) {
        result = byName_.try_emplace(key, file);
    } else {
        TNameMap::node_type node = std::move(spareNames_.back());
        spareNames_.pop_back();
        node.key() = key;
        node.mapped() = file;
        auto entered = byName_.insert(std::move(node));
        // A file of the name is there: the node stays spare.
        if (!entered.inserted) spareNames_.push_back(std::move(entered.node));
        result = {entered.position, entered.inserted};
    }
    if (result.second) file->SetNameHash(key.Hash);
    return result;
}

void TFileList::DropName(TNameMap::iterator it) {
    if (it->second == reserved_) reserved_ = nullptr;
    it->second->SetNameHash(0);
    TNameMap::node_type node = byName_.extract(it);
    if (spareNames_.size() < MaxSpareMemoryFiles) spareNames_.push_back(std::move(node));  // room reserved
}

namespace {

// Eight characters of a name as one word, each folded as FoldChar does.
// Words of plain ASCII (the usual case) are folded all at once: the small
// letters take their capitals and "/" becomes "\\".
uint64_t FoldedWord(const char* p, size_t n) {
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t High = 0x8080808080808080ull;
    uint64_t w = 0;
    if (n == 8) {
        std::memcpy(&w, p, 8);
    } else {
        for (size_t i = n; i > 0; --i) w = (w << 8) | static_cast<unsigned char>(p[i - 1]);
    }
    if (w & High) {
        w = 0;
        for (size_t i = n; i > 0; --i) w = (w << 8) | FoldChar(p[i - 1]);
        return w;
    }
    // Per byte (all below 0x80, so no carry crosses a byte): the high bit
    // of from marks 'a' and above, of to above 'z'.
    const uint64_t from = w + Ones * (0x80 - 'a');
    const uint64_t to = w + Ones * (0x80 - 'z' - 1);
    const uint64_t small = from & ~to & High;
    // The high bit marks each byte equal to '/'.
    const uint64_t t = w ^ (Ones * '/');
    const uint64_t slash = ~(((t & ~High) + ~High) | t | ~High);
    // The padding of a short word stays 0 either way.
    return w ^ (small >> 2) ^ ((slash >> 7) * ('/' ^ '\\'));
}

}  // namespace

size_t TFileList::TNameKeyHash::Of(const TNameKey& key) {
    // Over the kind, the length and the last folded characters (the names
    // of one folder differ at their ends), eight to a word.
    constexpr size_t HashedTail = 16;
    constexpr uint64_t Multiplier = 0x9E3779B97F4A7C15ull;
    uint64_t h = (key.InMemory ? 0x6D656D6F7279ull : 0x6469736Bull) ^ (static_cast<uint64_t>(key.Name.size()) << 40);
    const std::string_view tail = key.Name.substr(key.Name.size() > HashedTail ? key.Name.size() - HashedTail : 0);
    const auto mix = [&h](uint64_t word) {
        h = (h ^ word) * Multiplier;
        h ^= h >> 32;
    };
    if (tail.size() < 8) {
        mix(FoldedWord(tail.data(), tail.size()));
    } else {
        // Whole words only: the first eight characters of the tail and the
        // last eight, which overlap in a tail shorter than sixteen.
        mix(FoldedWord(tail.data(), 8));
        if (tail.size() > 8) mix(FoldedWord(tail.data() + tail.size() - 8, 8));
    }
    return static_cast<size_t>(h);
}

bool TFileList::TNameKeyEqual::operator()(const TNameKey& a, const TNameKey& b) const {
    if (a.InMemory != b.InMemory || a.Name.size() != b.Name.size()) return false;
    // Mostly a name is looked for as it was given.
    if (a.Name == b.Name) return true;
    for (size_t i = 0; i < a.Name.size(); ++i)
        if (FoldChar(a.Name[i]) != FoldChar(b.Name[i])) return false;
    return true;
}

int TFileList::IndexOf(std::string_view name, bool inMemory) const {
    auto it = byName_.find(NameKey(name, inMemory));
    return it == byName_.end() ? -1 : IndexOfObject(it->second);
}

int TFileList::IndexOfObject(const TAbstractFile* file) const {
    // From the end: the files opened last are the ones in use.
    for (size_t i = files_.size(); i > 0; --i)
        if (files_[i - 1].get() == file) return static_cast<int>(i - 1);
    return -1;
}

void TFileList::Add(std::unique_ptr<TAbstractFile> file) {
    MapName(file.get());
    files_.push_back(std::move(file));
}

void TFileList::MapName(TAbstractFile* file) {
    // An entry of an equal name would keep its key, a view of another
    // file's name: it goes first.
    const TNameKey key = NameKey(file->Name(), file->IsMemoryFile());
    auto [it, added] = EnterName(key, file);
    if (added) return;
    DropName(it);
    EnterName(key, file);
}

void TFileList::Remove(int index) {
    const TAbstractFile* f = files_[static_cast<size_t>(index)].get();
    auto it = byName_.find(NameKey(f->Name(), f->IsMemoryFile()));
    if (it != byName_.end() && it->second == f) DropName(it);
    files_.erase(files_.begin() + index);
}

void TFileList::DetachFile(TAbstractFile* file) {
    auto it = byName_.find(NameKey(file->Name(), file->IsMemoryFile()));
    if (it != byName_.end() && it->second == file) DropName(it);
    file->Detach();
}

int TFileList::IndexInUse(std::string_view name, bool inMemory) {
    const int index = IndexOf(name, inMemory);
    if (index < 0) return index;
    TAbstractFile* f = files_[static_cast<size_t>(index)].get();
    if (!f->Resting()) return index;
    // Nobody uses the file: whatever is done to it by name goes to the disk
    // file, and its parked handles find it gone.
    DetachFile(f);
    return -1;
}

void TFileList::ParkHandle(TAbstractFile* file, int32_t handle) {
    std::lock_guard guard(section_);
    if (IndexOfObject(file) >= 0) file->ParkHandleAndRest(handle);
}

bool TFileList::UnparkHandle(TAbstractFile* file, int32_t handle, bool nameKept) {
    std::lock_guard guard(section_);
    return UnparkInSection(file, handle, nameKept);
}

void TFileList::ParkHandles(std::span<const TParkedHandle> handles) {
    std::lock_guard guard(section_);
    for (const TParkedHandle& h : handles)
        if (IndexOfObject(h.File) >= 0) h.File->ParkHandleAndRest(h.Handle);
}

void TFileList::UnparkHandles(std::span<TParkedHandle> handles, bool nameKept) {
    std::lock_guard guard(section_);
    for (TParkedHandle& h : handles) h.Unparked = UnparkInSection(h.File, h.Handle, nameKept);
}

bool TFileList::UnparkInSection(TAbstractFile* file, int32_t handle, bool nameKept) {
    if (IndexOfObject(file) < 0 || file->Detached()) return false;
    bool woken = false, sameEpoch = false;
    const bool unparked = file->WakeAndUnparkHandle(handle, woken, sameEpoch, nameKept);
    if (!woken) {
        DetachFile(file);
        return false;
    }
    return unparked && sameEpoch;
}

int32_t TFileList::CreateFile(std::string_view name, bool inMemory, bool temporary, TAbstractFile** file) {
    std::lock_guard guard(section_);
    if (file) *file = nullptr;
    MakeNamed(name, inMemory);
    // The file reserved last is registered under its name (see reserved_):
    // when the name is its, it is the file a lookup finds.
    TAbstractFile* f = nullptr;
    if (inMemory && reserved_ && !reserved_->Resting() &&
        TNameKeyEqual{}(NameKey(reserved_->Name(), true), NameKey(name, true))) {
        f = reserved_;
        reserved_ = nullptr;
    } else {
        const int index = IndexInUse(name, inMemory);
        if (index >= 0) f = files_[static_cast<size_t>(index)].get();
    }
    if (f) {
        if (f->OpenCount() > 0) return -static_cast<int32_t>(KORUND_OSEACCES);
        f->SetExclusive(true);
        f->SetTemporary(temporary);
        // No handle is open on it: nobody else reaches it while the list's
        // section is held.
        const int32_t handle = f->CreateUnreached();
        if (handle < 0) return handle;
        if (file) *file = f;
        return handle;
    }
    auto made = NewFile(name, inMemory, true, temporary);
    const int32_t handle = made->CreateUnreached();
    if (handle < 0) return handle;
    if (file) *file = made.get();
    Add(std::move(made));
    return handle;
}

int32_t TFileList::OpenFile(std::string_view name, bool inMemory, bool temporary, bool exclusive,
                            TAbstractFile** file, bool* openedReadOnly, bool* readOnlyAttribute) {
    std::lock_guard guard(section_);
    if (file) *file = nullptr;
    MakeNamed(name, inMemory);
    TAbstractFile* f = nullptr;
    int32_t handle = 0;
    int index = IndexOf(name, inMemory);
    if (index >= 0) {
        // A file nobody uses: an exclusive open, or one that finds it changed
        // beyond its change counters, opens the disk file afresh.
        TAbstractFile* resting = files_[static_cast<size_t>(index)].get();
        if (resting->Resting() && (exclusive || !resting->Wake(false))) {
            DetachFile(resting);
            index = -1;
        }
    }
    if (index >= 0) {
        f = files_[static_cast<size_t>(index)].get();
        if (f->OpenCount() > 0) {
            if (f->Exclusive() || exclusive) {
                platform::os::SetLastError(platform::os::ERROR_SHARING_VIOLATION);
                return -static_cast<int32_t>(KORUND_OSEACCES);
            }
        } else {
            f->SetExclusive(exclusive);
            f->SetTemporary(temporary);
        }
        handle = f->OpenFile();
        if (handle < 0) return handle;
    } else {
        if (inMemory) {
            platform::os::SetLastError(platform::os::ERROR_FILE_NOT_FOUND);
            return -static_cast<int32_t>(KORUND_OSENOENT);
        }
        auto created = NewFile(name, false, exclusive, temporary);
        handle = created->OpenFile();
        if (handle < 0) return handle;
        f = created.get();
        Add(std::move(created));
    }
    if (file) *file = f;
    if (openedReadOnly) *openedReadOnly = f->OpenedReadOnly();
    if (readOnlyAttribute) *readOnlyAttribute = f->ReadOnlyAttribute();
    return handle;
}

int32_t TFileList::CloseFile(TAbstractFile* file, bool /*inMemory*/, int32_t handle) {
    std::lock_guard guard(section_);
    const int index = IndexOfObject(file);
    if (index < 0 || file->OpenCount() == 0) return -static_cast<int32_t>(KORUND_OSENOENT);
    file->CloseFile(handle);
    if (file->OpenCount() > 0) {
        if (file->AllHandlesParked() && !file->Resting() && !file->Detached()) file->Rest();
        return 0;
    }
    // A temporary file goes with its last handle; an in-memory one keeps its
    // data until it is deleted by name (its DeleteFile does nothing).
    if (file->Temporary()) file->DeleteFile();
    if (!file->IsMemoryFile()) Remove(index);
    return 0;
}

bool TFileList::CloseAndDelete(TAbstractFile* file, int32_t handle, std::string_view name) {
    std::lock_guard guard(section_);
    if (!file->IsMemoryFile() || file->OpenCount() != 1 || file->Resting()) return false;
    // Under the hash of the file's own name: an entry found with it that is
    // not the file's (or none) refuses as the entry of the name would.
    TNameKey key = NameKey(name, true);
    key.Hash = file->NameHash();
    auto it = byName_.find(key);
    if (it == byName_.end() || it->second != file) return false;
    const int index = IndexOfObject(file);
    if (index < 0) return false;
    // As CloseFile with the last handle, then DeleteFile by the name. The
    // handle is the caller's (a handler closes the one it holds): nobody
    // else reaches the file.
    file->CloseUnreached(handle);
    if (file->OpenCount() > 0) return true;  // the handle was not the file's: its close is all
    if (file->Temporary()) file->DeleteFile();
    file->DeleteFile();
    DropName(it);
    std::unique_ptr<TAbstractFile> gone = std::move(files_[static_cast<size_t>(index)]);
    files_.erase(files_.begin() + index);
    KeepSpare(std::move(gone));
    return true;
}

int32_t TFileList::RenameFile(std::string_view name, bool inMemory, std::string_view newName) {
    std::lock_guard guard(section_);
    MakeNamed(name, inMemory);
    MakeNamed(newName, inMemory);
    const int index = IndexInUse(name, inMemory);
    if (index >= 0) {
        TAbstractFile* f = files_[static_cast<size_t>(index)].get();
        if (f->OpenCount() > 0) return -static_cast<int32_t>(KORUND_OSEACCES);
        // Never two registered files of one name: the target must be free.
        const int other = IndexInUse(newName, inMemory);
        if (other >= 0 && other != index) {
            platform::os::SetLastError(platform::os::ERROR_ALREADY_EXISTS);
            return -static_cast<int32_t>(OSErrorToEngineError(platform::os::ERROR_ALREADY_EXISTS));
        }
        // The file keeps its place under the name it has afterwards.
        byName_.erase(NameKey(f->Name(), inMemory));
        const int32_t result = f->RenameFile(newName);
        MapName(f);
        return result;
    }
    if (inMemory) {
        platform::os::SetLastError(platform::os::ERROR_FILE_NOT_FOUND);
        return -static_cast<int32_t>(KORUND_OSENOENT);
    }
    TPhysicalFile passing(name, false, false);
    return passing.RenameFile(newName);
}

int32_t TFileList::DeleteFile(std::string_view name, bool inMemory) {
    std::lock_guard guard(section_);
    MakeNamed(name, inMemory);
    // Found once by name and unregistered by the entry found (IndexInUse
    // and Remove would look for it twice).
    auto it = byName_.find(NameKey(name, inMemory));
    TAbstractFile* f = it == byName_.end() ? nullptr : it->second;
    if (f && f->Resting()) {
        DetachFile(f);
        f = nullptr;
    }
    const int index = f ? IndexOfObject(f) : -1;
    if (index >= 0) {
        if (f->OpenCount() > 0) return -static_cast<int32_t>(KORUND_OSEACCES);
        const int32_t result = f->DeleteFile();
        DropName(it);
        std::unique_ptr<TAbstractFile> gone = std::move(files_[static_cast<size_t>(index)]);
        files_.erase(files_.begin() + index);
        KeepSpare(std::move(gone));
        return result;
    }
    if (inMemory) {
        platform::os::SetLastError(platform::os::ERROR_FILE_NOT_FOUND);
        return -static_cast<int32_t>(KORUND_OSENOENT);
    }
    TPhysicalFile passing(name, false, false);
    return passing.DeleteFile();
}

bool TFileList::ReserveMemoryFile(std::string_view name) {
    std::lock_guard guard(section_);
    MakeNamed(name, true);
    // The new file is made first: its entry views its own name, and the
    // one insert finds a file of the name there as well.
    auto created = NewFile(name, true, true, false);
    auto [it, added] = EnterName(NameKey(created->Name(), true), created.get());
    if (!added) {
        TAbstractFile* other = it->second;
        if (!other->Resting()) {
            KeepSpare(std::move(created));
            return false;
        }
        // Nobody uses that file: the name goes to the new one.
        DetachFile(other);
        EnterName(NameKey(created->Name(), true), created.get());
    }
    reserved_ = created.get();
    files_.push_back(std::move(created));
    return true;
}

int32_t TFileList::CreateDeferred(TDeferredFile& deferred, TAbstractFile** file) {
    std::lock_guard guard(section_);
    if (file) *file = nullptr;
    MakeNamed(deferred.Name, true);
    // A file of the name there is taken over (or refused) as CreateFile
    // does; only a free name is left unmade.
    if (IndexInUse(deferred.Name, true) >= 0) return CreateFile(deferred.Name, true, deferred.Temporary, file);
    deferred.File = nullptr;
    deferred.Handle = 0;
    deferred.Listed = true;
    deferred_.push_back(&deferred);
    ++unmade_;
    return 0;
}

int32_t TFileList::MakeFile(TDeferredFile& deferred) {
    auto made = NewFile(deferred.Name, true, true, deferred.Temporary);
    const int32_t handle = made->CreateUnreached();
    if (handle < 0) return handle;
    if (deferred.DiskLimit > 0)
        static_cast<TMemoryFile&>(*made).MoveToDiskBeyond(deferred.DiskLimit, std::move(deferred.DiskFolder));
    deferred.File = made.get();
    deferred.Handle = handle;
    --unmade_;
    Add(std::move(made));
    return handle;
}

void TFileList::MakeDeferredNamed(std::string_view name) {
    const TNameKey key = NameKey(name, true);
    for (TDeferredFile* d : deferred_)
        if (!d->File && d->Name.size() >= key.Name.size() && TNameKeyEqual{}(NameKey(d->Name, true), key)) {
            MakeFile(*d);
            return;
        }
}

void TFileList::Unlist(TDeferredFile& deferred) {
    if (!deferred.Listed) return;
    deferred.Listed = false;
    if (!deferred.File) --unmade_;
    auto it = std::find(deferred_.begin(), deferred_.end(), &deferred);
    if (it == deferred_.end()) return;
    *it = deferred_.back();
    deferred_.pop_back();
}

int32_t TFileList::MakeDeferred(TDeferredFile& deferred, TAbstractFile** file) {
    std::lock_guard guard(section_);
    if (file) *file = nullptr;
    if (!deferred.Listed) return -static_cast<int32_t>(KORUND_OSENOENT);
    const int32_t handle = deferred.File ? deferred.Handle : MakeFile(deferred);
    Unlist(deferred);
    if (handle >= 0 && file) *file = deferred.File;
    return handle;
}

void TFileList::DropDeferred(TDeferredFile& deferred, bool make, TAbstractFile*& file, int32_t& handle) {
    std::lock_guard guard(section_);
    file = nullptr;
    handle = 0;
    if (!deferred.Listed) return;
    if (make && !deferred.File) MakeFile(deferred);
    Unlist(deferred);
    file = deferred.File;
    handle = deferred.Handle;
    deferred.File = nullptr;
    deferred.Handle = 0;
}

void TFileList::MoveDeferredToDiskBeyond(TDeferredFile& deferred, int64_t limit,
                                         const std::shared_ptr<const std::string>& nativeFolder) {
    std::lock_guard guard(section_);
    if (!deferred.Listed) return;
    if (deferred.File) {
        if (deferred.File->IsMemoryFile())
            static_cast<TMemoryFile*>(deferred.File)->MoveToDiskBeyond(limit, nativeFolder);
        return;
    }
    deferred.DiskLimit = limit;
    deferred.DiskFolder = nativeFolder;
}

bool TFileList::FileExists(std::string_view name, bool inMemory) {
    std::lock_guard guard(section_);
    MakeNamed(name, inMemory);
    const int index = IndexOf(name, inMemory);
    if (index >= 0 && !files_[static_cast<size_t>(index)]->Resting()) return true;
    return !inMemory && DiskFileExists(name);
}

int32_t TFileList::CopyToFile(TAbstractFile* source, int32_t sourceHandle, std::string_view targetName,
                              bool inMemory) {
    std::lock_guard guard(section_);
    TAbstractFile* target = nullptr;
    const int32_t handle = CreateFile(targetName, inMemory, false, &target);
    if (handle < 0) return handle;
    const int32_t result = CopyContent(source, sourceHandle, target, handle);
    target->CloseFile(handle);
    return result;
}

int32_t TFileList::CopyFromFile(TAbstractFile* target, int32_t targetHandle, std::string_view sourceName,
                                bool inMemory) {
    std::lock_guard guard(section_);
    TAbstractFile* source = nullptr;
    const int32_t handle = OpenFile(sourceName, inMemory, false, true, &source, nullptr, nullptr);
    if (handle < 0) return handle;
    const int32_t result = CopyContent(source, handle, target, targetHandle);
    source->CloseFile(handle);
    return result;
}

TAbstractFile* TFileList::FindFile(std::string_view name, bool inMemory) {
    std::lock_guard guard(section_);
    MakeNamed(name, inMemory);
    const int index = IndexOf(name, inMemory);
    return index < 0 ? nullptr : files_[static_cast<size_t>(index)].get();
}

int TFileList::Count() {
    std::lock_guard guard(section_);
    return static_cast<int>(files_.size()) + unmade_;
}

namespace {

// The list made once under the start-up lock. Every file operation asks for
// it: once it is there, it is read without taking that lock (it is set and
// dropped only under the lock, and read atomically).
TFileList* MadeFileList() {
    std::lock_guard<std::mutex> guard(FileListMutex());
    std::atomic_ref<TFileList*> list(FileList);
    if (!list.load(std::memory_order_relaxed)) list.store(new TFileList(), std::memory_order_release);
    return list.load(std::memory_order_relaxed);
}

}  // namespace

TFileList& GetFileList() {
    if (TFileList* list = std::atomic_ref<TFileList*>(FileList).load(std::memory_order_acquire)) return *list;
    return *MadeFileList();
}

void CreateFileList() { MadeFileList(); }

void FreeFileList() {
    std::lock_guard<std::mutex> guard(FileListMutex());
    std::atomic_ref<TFileList*> list(FileList);
    delete list.load(std::memory_order_relaxed);
    list.store(nullptr, std::memory_order_release);
}

}  // namespace korund
