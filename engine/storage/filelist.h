#pragma once
// The process-wide register of shared file objects. Every open of the same
// file in the process shares one object; two files are the same when they are
// of the same kind (in-memory or disk) and their names are equal after
// trimming blanks, compared ignoring case.
//
// A disk file object is registered while it has open handles (and, after a
// copy, also closed). An in-memory file object is registered from its
// creation until it is deleted by name, open or not, and keeps its data while
// closed.
//
// Results >= 0 are handle numbers or 0; negative results are minus an engine
// error code. Every operation runs inside the list's critical section; lock
// order is the list's section, then a file's section.
//
// An in-memory file may be created deferred (CreateDeferred): it is counted
// and found as if it were there, but its object is made, and its name
// entered, only when its handler first uses it or an operation of the list
// names it. A query's result without an index thus costs no index file.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/storage/abstractfile.h"

namespace korund {

// Size of the buffer of CopyToFile and CopyFromFile.
inline constexpr int64_t FileCopyBufferSize = 65536;

struct TDeferredFile;

class TFileList {
public:
    TFileList();
    ~TFileList();
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    // A new file (an existing disk file is cut to 0 bytes), open exclusively.
    int32_t CreateFile(std::string_view name, bool inMemory, bool temporary, TAbstractFile** file);
    // CreateFile of the in-memory file deferred.Name, its object left unmade
    // while no file of the name is there: then 0 (deferred is listed until
    // MakeDeferred or DropDeferred). Otherwise as CreateFile (the handle of
    // the file taken over, or -code).
    int32_t CreateDeferred(TDeferredFile& deferred, TAbstractFile** file);
    // The deferred file made (when an operation on its name has not made it
    // yet) and no longer listed: its handle or -code.
    int32_t MakeDeferred(TDeferredFile& deferred, TAbstractFile** file);
    // The deferred file is no longer listed. make: it is made first when it
    // is not yet. The file made (or none) and its handle.
    void DropDeferred(TDeferredFile& deferred, bool make, TAbstractFile*& file, int32_t& handle);
    // TMemoryFile::MoveToDiskBeyond of the deferred file once it is made.
    void MoveDeferredToDiskBeyond(TDeferredFile& deferred, int64_t limit,
                                  const std::shared_ptr<const std::string>& nativeFolder);
    int32_t OpenFile(std::string_view name, bool inMemory, bool temporary, bool exclusive,
                     TAbstractFile** file, bool* openedReadOnly, bool* readOnlyAttribute);
    int32_t CloseFile(TAbstractFile* file, bool inMemory, int32_t handle);
    // CloseFile of an in-memory file and DeleteFile of the name in one go,
    // when the handle is the file's only one and the file is the one
    // registered under the name: true when done so, false (and nothing
    // done) otherwise.
    bool CloseAndDelete(TAbstractFile* file, int32_t handle, std::string_view name);
    int32_t RenameFile(std::string_view name, bool inMemory, std::string_view newName);
    int32_t DeleteFile(std::string_view name, bool inMemory);
    // Takes a free in-memory name: registers a new, closed, empty file of it.
    // False when a file of the name is there (the name is taken).
    bool ReserveMemoryFile(std::string_view name);
    bool FileExists(std::string_view name, bool inMemory);
    // Copies the whole content of the source (through its handle) into a new
    // file of the target name. A failed read or write is reported as its
    // engine code (9217 / 9218 or the operating system's), and the target is
    // cut to what was copied.
    int32_t CopyToFile(TAbstractFile* source, int32_t sourceHandle, std::string_view targetName,
                       bool inMemory);
    // Copies the whole content of the named file into the target (through its
    // handle). Bytes of a longer target beyond the copied content stay, unless
    // the copy fails: then the target is cut to what was copied.
    int32_t CopyFromFile(TAbstractFile* target, int32_t targetHandle, std::string_view sourceName,
                         bool inMemory);

    // A handle kept open while its table rests between uses: once every
    // handle of a disk file is parked the file rests (its share mode given
    // up, see TAbstractFile::Rest). Anything done to a resting file by name
    // (an exclusive open, create, rename, delete) detaches it and goes to
    // the disk file; a shared open wakes it (or opens afresh when it is no
    // longer the file of its name).
    void ParkHandle(TAbstractFile* file, int32_t handle);
    // Takes a parked handle back into use: false when the file was detached,
    // cannot be woken, or may have changed beyond what its change counters
    // show since the park (the handle must then be closed and opened anew).
    bool UnparkHandle(TAbstractFile* file, int32_t handle, bool nameKept = false);
    // The handles of one table at once, in one hold of the list: ParkHandle
    // (UnparkHandle, its answer in Unparked) of each in turn.
    struct TParkedHandle {
        TAbstractFile* File = nullptr;
        int32_t Handle = 0;
        bool Unparked = false;
    };
    void ParkHandles(std::span<const TParkedHandle> handles);
    void UnparkHandles(std::span<TParkedHandle> handles, bool nameKept);

    // The registered object for a name, or none.
    TAbstractFile* FindFile(std::string_view name, bool inMemory);
    int Count();

    void EnterSection() { section_.lock(); }
    void LeaveSection() { section_.unlock(); }

private:
    // Makes the unmade deferred file of the name, before anything is done
    // with the name (as if the file had been there all along).
    void MakeNamed(std::string_view name, bool inMemory) {
        if (inMemory && unmade_ > 0) MakeDeferredNamed(name);
    }
    void MakeDeferredNamed(std::string_view name);
    // Makes the deferred file's object, its name entered: its handle or -code.
    int32_t MakeFile(TDeferredFile& deferred);
    void Unlist(TDeferredFile& deferred);
    int IndexOf(std::string_view name, bool inMemory) const;
    // IndexOf for an operation on the file by name: a resting file is
    // detached first (and -1 returned).
    int IndexInUse(std::string_view name, bool inMemory);
    void DetachFile(TAbstractFile* file);
    int IndexOfObject(const TAbstractFile* file) const;
    void Add(std::unique_ptr<TAbstractFile> file);
    // Enters the file in byName_ under its name.
    void MapName(TAbstractFile* file);
    void Remove(int index);
    // A new file object: an in-memory one is a deleted one made over where
    // one is kept (KeepSpare).
    std::unique_ptr<TAbstractFile> NewFile(std::string_view name, bool inMemory, bool exclusive, bool temporary);
    // Keeps a deleted in-memory file for the next one (up to a few), or
    // frees it: a query's result makes and deletes two each time.
    void KeepSpare(std::unique_ptr<TAbstractFile> file);
    // The key of a name of one kind in byName_: the trimmed name (a view of
    // the registered file's own name, or of the name looked for) and its
    // kind, hashed and compared over the folded characters, so that keys
    // are equal for the names SameFileName takes as one and a lookup makes
    // no folded copy of the name.
    // Hash: the key's hash when known (0: worked out from the name); a key
    // entered keeps its own, and so does its file (TAbstractFile::NameHash).
    struct TNameKey {
        std::string_view Name;
        bool InMemory = false;
        size_t Hash = 0;
    };
    struct TNameKeyHash {
        size_t operator()(const TNameKey& key) const { return key.Hash != 0 ? key.Hash : Of(key); }
        static size_t Of(const TNameKey& key);
    };
    struct TNameKeyEqual {
        bool operator()(const TNameKey& a, const TNameKey& b) const;
    };
    static TNameKey NameKey(std::string_view name, bool inMemory);
    using TNameMap = std::unordered_map<TNameKey, TAbstractFile*, TNameKeyHash, TNameKeyEqual>;
    // Enters the key in byName_ unless a file is there under it (as
    // try_emplace), in a node of a name dropped before where one is kept.
    std::pair<TNameMap::iterator, bool> EnterName(const TNameKey& key, TAbstractFile* file);
    // Takes the entry out of byName_, its node kept for the next name (up
    // to a few): a query's result enters and drops two names each time.
    void DropName(TNameMap::iterator it);

    // UnparkHandle inside the section.
    bool UnparkInSection(TAbstractFile* file, int32_t handle, bool nameKept);

    platform::os::SectionMutex section_;
    std::vector<std::unique_ptr<TAbstractFile>> files_;
    // The registered files by name, so that finding one (or finding none, as
    // when a fresh name is looked for) costs the same however many files are
    // open: a sort merging a thousand run files opens and deletes each.
    // Each key views the name of the file it maps to (the entry goes before
    // that name changes or the file is freed).
    TNameMap byName_;
    // Nodes of dropped names kept for reuse (at most MaxSpareMemoryFiles).
    std::vector<TNameMap::node_type> spareNames_;
    // Deleted in-memory files kept for reuse: no name, no handle, no data.
    std::vector<std::unique_ptr<TAbstractFile>> spare_;
    // The file ReserveMemoryFile made last, while it is registered under its
    // name (DropName forgets it): the create that follows a reservation
    // finds it without looking the name up.
    TAbstractFile* reserved_ = nullptr;
    // The deferred files created and not yet taken by their handlers (made
    // or not), and how many of them are not made.
    std::vector<TDeferredFile*> deferred_;
    int unmade_ = 0;
};

// The process's file list. Engine start-up creates it (CreateFileList) and
// shutdown frees it (FreeFileList, which drops every in-memory file). The
// file handlers create it on first use when start-up has not.
extern TFileList* FileList;
TFileList& GetFileList();
void CreateFileList();
void FreeFileList();

// Whether two names denote the same file of one kind.
bool SameFileName(std::string_view a, std::string_view b);

}  // namespace korund
