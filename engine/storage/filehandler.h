#pragma once
// A named file held through one handle number on the process's shared file
// object. The data, index and blob files of a table derive from it. Failures
// raise EKorundEngineError with the file name as the table text.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/storage/abstractfile.h"

namespace korund {

// Longest file name a handler accepts (a full path).
inline constexpr size_t MaxFileNameLength = 255;

class TFileHandler;

// An in-memory file created without its object (TFileList::CreateDeferred):
// it is made when first used, or by the first operation on its name through
// the file list. Kept by the handler; the list reads and sets it only under
// its section.
struct TDeferredFile {
    std::string_view Name;  // the handler's name
    bool Temporary = false;
    bool Listed = false;  // in the list's deferred files
    // Made already (by an operation on the name): the file and the handle.
    TAbstractFile* File = nullptr;
    int32_t Handle = 0;
    // The limit and folder of MoveToDiskBeyond, for the file once made.
    int64_t DiskLimit = 0;
    std::shared_ptr<const std::string> DiskFolder;
};

// Told of every change of a file before it is made (the table's rollback
// journal keeps the bytes the change replaces).
class IFileJournal {
public:
    virtual ~IFileJournal() = default;
    // Before n bytes are written at offset; n = 0: the file is cut or
    // extended at offset; n < 0: the whole file may be rewritten.
    virtual void BeforeWrite(TFileHandler& file, int64_t offset, int64_t n) = 0;
    // The file was flushed to disk.
    virtual void AfterFlush(TFileHandler& file) = 0;
    // True when the journal holds the write of n > 0 bytes at offset back
    // (it makes it later, after the journal is on the disk): the file is
    // not written now.
    virtual bool HoldWrite(TFileHandler& /*file*/, int64_t /*offset*/, const void* /*bytes*/, int64_t /*n*/) {
        return false;
    }
    // The end of the writes held back for the file (0: none).
    virtual int64_t HeldEnd(const TFileHandler& /*file*/) const { return 0; }
    // Writes are being held back (a read of the file would make them).
    virtual bool HoldsWrites() const { return false; }
    // Before the file is read or flushed: writes held back are made first.
    virtual void BeforeUse(TFileHandler& /*file*/) {}
    // Writes behind everything the files' headers count follow, before the
    // commit that counts them: a journal begun for them keeps the files'
    // lengths alone, so that a rollback, or the next writer after a process
    // stopped, cuts them off. False when no journal holds them.
    virtual bool BeginTails() { return false; }
};

class TFileHandler {
public:
    TFileHandler();
    // Closes the file when it is open.
    virtual ~TFileHandler();
    TFileHandler(const TFileHandler&) = delete;
    TFileHandler& operator=(const TFileHandler&) = delete;

    // Nothing when open. A missing file raises 11010; sharing conflicts 11013.
    virtual void Open();
    virtual void Close();
    // The next close of an in-memory file also deletes it by the handler's
    // name, in one step with the close, when the file is registered under
    // that name and this handle is its only one (TFileList::CloseAndDelete);
    // TakeDropped() then tells so once.
    void DropOnClose() {
        dropOnClose_ = true;
        dropped_ = false;
    }
    bool TakeDropped() { return std::exchange(dropped_, false); }
    // Keeps the open file while nobody uses it (TFileList::ParkHandle) and
    // takes it back: false when it must be closed and opened anew.
    void Park();
    bool Unpark(bool nameKept = false);
    // Park (Unpark) of each open one of a table's handlers, in one hold of
    // the file list; UnparkOpen is true when every open one came back.
    static void ParkOpen(std::span<TFileHandler* const> handlers);
    static bool UnparkOpen(std::span<TFileHandler* const> handlers, bool nameKept);
    // Creates the file (cutting an existing disk file) and holds it open.
    virtual void CreateFile();
    // CreateFile of an in-memory file whose object is made only when the
    // file is first used (read, written, sized, locked, parked or copied) or
    // its name is used through the file list: until then it costs no
    // register entry. Every result, error and file seen is as CreateFile's:
    // a file of the name there is taken over at once, as CreateFile does.
    void CreateFileWhenUsed();
    // Whether the file object is still to be made.
    bool Deferred() const { return deferred_; }
    // A result's in-memory file moves to an unnamed file of the folder once
    // beyond limit bytes (TMemoryFile::MoveToDiskBeyond); nothing for
    // another kind of file.
    void MoveToDiskBeyond(int64_t limit, const std::shared_ptr<const std::string>& nativeFolder);
    virtual void DeleteFile();
    // Renames the file; the handler then names the new file.
    virtual void RenameFile(std::string_view newName);
    // Only when open: copies the content to a new file / from a named file.
    virtual void CopyToFile(std::string_view targetName);
    virtual void CopyFromFile(std::string_view sourceName);
    // Reads n bytes at the handle's position; a short count raises 9217
    // unless partial reads are allowed. Returns the count.
    virtual int64_t Read(void* buffer, int64_t n, bool partialAllowed = false);
    // Reads n bytes at offset, as Read does (the position is undefined
    // afterwards); for the header looks of every lock.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t n, bool partialAllowed = false);
    // Writes n bytes at the position (short or failed: 9218); n = 0 cuts or
    // extends the file at the position.
    virtual void Write(const void* buffer, int64_t n);
    // Operating-system flush; failure raises 9218.
    virtual void Flush();
    // Cuts the file at offset. soleWriter: nothing but this process writes
    // the file (a private temporary one); then a file this handler cut at
    // that offset with no write to it since is left as it is. Whether it cut.
    bool CutAt(int64_t offset, bool soleWriter);

    // The new position (0 without a file object).
    int64_t Seek(int origin, int64_t offset);
    int64_t GetFileSize();
    // GetFileSize, looked up again only when lockStamp differs from the last
    // look's (ITableOwner::TransactionLockStamp; 0: always looked up), the
    // file is another one, or it was written through the process since in
    // another way than by this handler's own writes, which the size follows.
    int64_t GetFileSizeUnderLock(uint64_t lockStamp);
    // The same for the bytes in the file itself, without the writes the
    // journal holds back (what the file's own size says).
    int64_t StoredSizeUnderLock(uint64_t lockStamp);
    bool FileExists();
    // Locks (lock set) or unlocks the byte range on the shared file object;
    // false on refusal or without a file object. Read slots of the index and
    // blob files (see SharedReadSlots) are shown to other processes as shared
    // locks, every other range as exclusive.
    bool LockRegion(bool lock, int64_t offset, int64_t length);
    void EnterSection();
    void LeaveSection();

    const std::string& FileName() const { return fileName_; }
    // Taken anew from one count of the process whenever the name is set or
    // changed: two handlers never share one, and a handler's stays while its
    // name does (0: never named).
    uint64_t NameStamp() const { return nameStamp_; }
    void SetFileName(std::string_view name);
    // The name as stem and extension (the string keeps its room).
    void SetFileName(std::string_view stem, std::string_view ext);
    bool InMemory() const { return inMemory_; }
    void SetInMemory(bool value) { inMemory_ = value; }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value) { exclusive_ = value; }
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value) { temporary_ = value; }
    bool IsOpen() const { return open_; }
    bool OpenedReadOnly() const { return openedReadOnly_; }
    bool ReadOnlyAttribute() const { return readOnlyAttribute_; }
    int32_t HandleNumber() const { return handle_; }
    // The file object (none while it is deferred).
    TAbstractFile* SharedFile() const { return file_; }
    // Whether a read costs a copy rather than a system call (then reading
    // bytes that are not wanted, to save a read, does not pay). A deferred
    // file is made in memory.
    bool ReadsAreCopies() const { return deferred_ || (file_ && file_->ReadsAreCopies()); }
    // The n bytes at offset will be read soon (a hint).
    void WillRead(int64_t offset, int64_t n) {
        if (file_) file_->WillRead(offset, n);
    }
    // The journal told of the file's changes (none: nothing is told).
    void SetJournal(IFileJournal* journal) { journal_ = journal; }
    IFileJournal* Journal() const { return journal_; }
    // Keeps the journal out of the writes made while it lives: for bytes
    // behind everything the file's header counts, which no reader looks at
    // and no rollback needs back.
    class TUnjournaled {
    public:
        explicit TUnjournaled(TFileHandler& file) : file_(file), journal_(file.Journal()) { file.SetJournal(nullptr); }
        ~TUnjournaled() { file_.SetJournal(journal_); }
        TUnjournaled(const TUnjournaled&) = delete;
        TUnjournaled& operator=(const TUnjournaled&) = delete;

    private:
        TFileHandler& file_;
        IFileJournal* journal_;
    };

    // Whether one-byte locks in the read-slot area are shared towards other
    // processes. By default true for names ending in ".IDX" or ".BLB" (the
    // files whose semaphore region holds read slots) and false otherwise, so
    // that the record locks of a data file always stay exclusive.
    bool SharedReadSlots() const;
    void SetSharedReadSlots(bool value);
    // Whether a file of this name shares its read slots by default (an
    // index or BLOB file).
    static bool NameSharesReadSlots(std::string_view name);

private:
    [[noreturn]] void RaiseFileError(uint16_t code) const;
    void CheckName() const;
    // After every change of fileName_: its stamp and what it says.
    void NameChanged();
    // The deferred file made (when it is not yet): every use of file_ comes
    // after it.
    void Made() {
        if (deferred_) MakeDeferred();
    }
    void MakeDeferred();
    // The state of a handler whose file was just created under handle (no
    // file and no handle while a deferred file waits to be made).
    void TakeCreated(TAbstractFile* file, int32_t handle);

    bool inMemory_ = false;
    bool open_ = false;
    TAbstractFile* file_ = nullptr;
    std::string fileName_;
    uint64_t nameStamp_ = 0;
    int32_t handle_ = 0;
    // The file's write stamp after this handler's last cut, and where.
    uint64_t cutStamp_ = 0;
    // The size the last GetFileSizeUnderLock found, and what it holds for.
    struct TKnownSize {
        uint64_t Lock = 0;  // 0: nothing known
        uint64_t Write = 0;
        uint64_t Epoch = 0;
        const TAbstractFile* File = nullptr;
        int64_t Size = 0;
    } knownSize_;
    int64_t cutOffset_ = -1;
    bool exclusive_ = false;
    bool openedReadOnly_ = false;
    bool readOnlyAttribute_ = false;
    bool temporary_ = false;
    bool dropOnClose_ = false;
    bool dropped_ = false;
    bool deferred_ = false;
    TDeferredFile deferredFile_;
    int sharedReadSlots_ = -1;  // -1: by the file name
    // What the file name says (SharedReadSlots is asked at every read slot
    // taken): set with the name.
    bool nameSharesSlots_ = false;
    IFileJournal* journal_ = nullptr;
};

}  // namespace korund
