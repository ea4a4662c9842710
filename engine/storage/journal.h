#pragma once
// The rollback journal of a table: a commit of the data, index and blob
// files reaches the disk as a whole or not at all, also when the process is
// killed in the middle of it.
//
// From the first change of a table's files after its last commit, the bytes
// each write replaces (and each cut removes) are appended to a journal file
// beside the data file before the write is made, together with the lengths
// the three files had. The commit point is the end of a flush of all three
// files (TDataTable::FlushBuffers): the journal file is emptied (it stays,
// empty, for the next commit: no file is made and deleted per change; an
// exclusive table's journal only has its head cleared and keeps its length,
// and goes when the table closes). A
// journal that is found holding something afterwards is rolled back: its
// bytes go back to their places and the files are cut to their old lengths,
// which gives the files as they were at the last commit. With the
// operating-system flush on (the session's ForceBufferFlush or a commit that
// asks for it) the order holds on the disk too: the journal is written
// through before a file byte it guards changes, and the files are written
// through before the journal is emptied (and the emptied journal too, but
// for a journal with the CRCs of its change, below). A
// flush writes the journal through once: the bytes of everything it
// rewrites are kept first (Keep, Settle); the folder is written through
// once for the journal file, when it was made.
//
// A durable flush of a table open exclusively holds its writes back
// (HoldWrites) until they are all known (WriteHeld): the journal then also
// keeps the lengths the files will have and, per range the writes cover, a
// CRC-32 of the bytes written there; it goes to the disk, then the writes
// are made and the files flushed. That is the commit point: the head is
// cleared without a flush of its own. A journal found with such records
// whose ranges and lengths all match the files belongs to a change that was
// complete on the disk and is emptied without being played back.
//
// A transaction that writes what it appends behind the files' counted ends
// before its commit (BeginTails) begins the journal with the old lengths
// alone: a journal that holds nothing but its head guards no byte of the
// table as it was committed (every such write lies behind the old lengths),
// so readers and openers leave it alone while its writer lives; once the
// writer is gone the next opener or writer rolls it back (the files are cut
// to their old lengths). Until then a data
// file longer than its header counts passes the check of its header while
// such a journal names the counted length as the data file's old one. The
// first byte kept (the commit's) keeps the headers first, as a journal begun
// for a commit does.
//
// A commit over several tables keeps the journals until its commit record
// (commitrecord.h) says "committed"; each journal then names that record in
// its first entry (kind 3: the record's native path, its salt as the
// offset).
//
// The journal's name is the data file's with the extension ".JNL" (in the
// case of the data file's own extension): no table file has that extension,
// so no table's name can collide with it and nothing that looks for tables
// takes it for one. A table that is created keeps a journal from before its
// files are made until its first commit; rolling that back deletes the files.
//
// Layout (little-endian): a 64-byte header "KORUNDJL", version 1, a random
// salt, the three old lengths (-1: the file did not exist), the header's
// CRC-32; then records: file (0 data, 1 index, 2 blob; 3 the commit record), 3 zero bytes, byte
// count n, 64-bit offset, n bytes, and a CRC-32 over the salt, the record
// head and the bytes (4: a written range at the offset: its file, 3 zero
// bytes, the CRC-32 of its bytes and its 64-bit length; 5: the three
// lengths after the change, -2 for a file not open). A record that does not check ends the journal (it was
// being written when the process stopped, so the write it guards was not
// made).
//
// In-memory and temporary tables keep no journal.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/filehandler.h"
#include "platform/os/nativefile.h"

namespace korund {

class ITableOwner;
class TCommitRecord;
class TDataFile;
class TIndexFile;
class TBlobFile;

inline constexpr const char* JournalFileExt = ".JNL";

// The native path of the journal beside a data file's native path.
std::string JournalPathOf(const std::string& dataNativePath);

class TTableJournal : public IFileJournal {
public:
    explicit TTableJournal(const ITableOwner* owner);
    ~TTableJournal() override;
    TTableJournal(const TTableJournal&) = delete;
    TTableJournal& operator=(const TTableJournal&) = delete;

    // The table's open files (the blob file may be closed); the journal goes
    // beside the data file, which must be a disk file. Files taken back from
    // rest as they were (sameFiles) lie in the folder held for the look for
    // a left journal; files opened anew may lie in another one.
    void Attach(TFileHandler& data, TFileHandler& index, TFileHandler& blob, bool sameFiles = false);
    // The files tell the journal nothing more (an open journal stays open).
    void Detach();
    bool Attached() const { return files_[0] != nullptr; }
    const std::string& Path() const { return path_; }

    // Before the files of a new table are created (dataNativePath: where the
    // data file will be): the journal is made at once, with every old length
    // -1, so that a creation cut short is undone by deleting the files.
    void BeginCreate(const std::string& dataNativePath);

    // Before file id (1 index, 2 blob) of an attached table is created anew:
    // the journal is made at once with that file's old length -1, so that a
    // rollback deletes it (the next opener creates it again).
    void BeginNewFile(int id);

    // While set, every journal write is flushed to disk before the write it
    // guards, whatever the session's ForceBufferFlush says. Setting it flushes
    // what an open journal holds so far (written while the flush was off).
    void SetForceSync(bool value);

    // The commit record of the transaction over several tables that is
    // being committed (nullptr: none): a journal begun while it is set names
    // it first, and its commit keeps the journal (held) until Finish.
    void SetCommitRecord(const TCommitRecord* record) { record_ = record; }
    // The files are written and flushed, the journal waits for Finish.
    bool Held() const { return held_; }
    // Begins the journal now (naming the commit record set), written through
    // when durable, so that it is there before the commit record is made.
    void BeginCommit(bool durable);
    // Empties a held journal (the commit record says "committed").
    // False when it could not be emptied (it stays for the next opener,
    // which finds the record committed).
    bool Finish();

    // Changes were made since the last commit.
    bool Active() const { return active_; }
    // The commit point: the changed files are flushed (when the flush is on)
    // and the journal deleted. A journal that cannot be deleted raises 9218.
    void Commit();
    // Puts back what the changes since the last commit replaced and deletes
    // the journal; false when that could not be done or the changes created
    // the table (the journal then stays for the next opener).
    bool RollBack();
    // Deletes an open journal without using it (a creation that failed and
    // removed its files itself).
    void Discard();
    // Deletes the journal file when it holds nothing (the table was open
    // exclusively and closes).
    void DeleteIfEmpty();

    // A journal beside the table that this object does not keep: a writer
    // that stopped in the middle of a commit left it.
    bool LeftJournalExists() const;
    // The journal file's size (-1: not there), looked at in its folder.
    int64_t LeftJournalSize() const;
    void SetPath(std::string path, bool sameFolder);
    // Such a journal that guards a byte of what was committed (one that
    // holds only its head does not): a reader has to see it rolled back.
    bool LeftJournalGuardsCommitted() const;
    // Rolls such a journal back through the attached files, whose write lock
    // the caller holds; true when it did.
    bool RecoverLeftJournal();

    // Keeps the bytes of a range that a write will replace soon (Settle
    // writes what was kept), so that a flush whose writes are spread over
    // the file needs the journal written through to disk once, not before
    // each of them.
    void Keep(TFileHandler& file, int64_t offset, int64_t n);
    void Settle();

    // A durable flush of an exclusive table that begins the journal: the
    // writes are held back until WriteHeld; false when they are not (the
    // caller keeps and settles as above).
    bool HoldWrites();
    // Writes the journal with the held writes' old bytes, their ranges'
    // CRCs and the lengths after them through to disk, then makes the
    // writes. Something else done with a file meanwhile (a read, a flush,
    // a cut) makes the writes at once, journaled without their CRCs.
    void WriteHeld();

    // IFileJournal
    void BeforeWrite(TFileHandler& file, int64_t offset, int64_t n) override;
    void AfterFlush(TFileHandler& file) override;
    bool HoldWrite(TFileHandler& file, int64_t offset, const void* bytes, int64_t n) override;
    int64_t HeldEnd(const TFileHandler& file) const override;
    bool HoldsWrites() const override { return holding_; }
    void BeforeUse(TFileHandler& file) override;
    bool BeginTails() override;

private:
    bool Durable() const;
    int IndexOf(const TFileHandler& file) const;
    // Makes the journal with the files' old lengths and their headers'
    // bytes (with tails: the lengths alone); written through at once unless
    // defer (the caller settles it).
    void Begin(int newFile = -1, bool defer = false, bool tails = false);
    // A journal that held only its head keeps the headers' bytes now.
    void LeaveTailsOnly();
    // The head of the journal for its salt and old lengths.
    void PutHead(uint8_t* to) const;
    // Creates the journal with its head; false when one is there already.
    bool WriteHead();
    void Save(int id, int64_t from, int64_t to);
    void AppendRecord(int id, int64_t offset, const uint8_t* bytes, uint32_t n);
    // Room for the n bytes of a record behind its head at the end of the
    // pending records; SealRecord adds the CRC once they are there.
    uint8_t* RecordRoom(int id, int64_t offset, uint32_t n);
    // n more bytes at the end of the pending ones. Their room is zeroed once,
    // when the buffer grows, not for each record.
    uint8_t* PendingRoom(size_t n);
    void SealRecord(uint32_t n);
    void WritePending();
    // Flushes the journal (and with folder its folder) to disk.
    void SyncJournal(bool folder);
    void Reset();
    // Ends holding writes back: keeps their old bytes (with checks the
    // ranges' CRCs and the lengths after them), settles, makes them.
    void MakeHeld(bool checks);
    void CloseFile();
    // The open journal file is blank (its head cleared by this object) and
    // still the one beside the table.
    bool HoldsBlank() const;
    // Empties the journal file (kept open for the next commit).
    void Clear(bool durable);
    [[noreturn]] void Raise(uint16_t code) const;

    const ITableOwner* owner_;
    std::array<TFileHandler*, 3> files_{};
    std::string path_;
    // The journal's folder and name there, for the look for a left journal
    // at every read hold (taken at the first look after the path is set).
    mutable platform::os::NativeFolder folder_;
    mutable std::string name_;
    mutable bool folderTaken_ = false;
    platform::os::NativeFile file_;
    bool active_ = false;
    // Begun for writes behind the old lengths: no byte is kept yet.
    bool tailsOnly_ = false;
    bool forceSync_ = false;
    const TCommitRecord* record_ = nullptr;
    bool held_ = false;
    bool heldDurable_ = false;
    // The journal holds writes since its last flush to disk; its folder was
    // not flushed since it was made.
    bool journalUnsynced_ = false;
    bool folderUnsynced_ = false;
    // The open file's head was cleared by the last commit (an exclusive
    // table's journal keeps its length from one commit to the next).
    bool blank_ = false;
    uint32_t salt_ = 0;
    int64_t size_ = 0;
    std::array<int64_t, 3> oldLength_{-1, -1, -1};
    std::array<bool, 3> unsynced_{};
    // Per file: the ranges [first, second) whose bytes are kept.
    std::array<std::map<int64_t, int64_t>, 3> saved_;
    // The pending bytes are the first pendingSize_ of pending_; the rest is
    // room already there for the next ones.
    std::vector<uint8_t> pending_;
    size_t pendingSize_ = 0;
    // Writes held back (HoldWrites) in their order, and per file the end of
    // them; the journal on the disk has the CRCs of the last change's
    // writes (its head needs no flush when cleared).
    struct THeldWrite {
        int Id;
        int64_t Offset;
        std::vector<uint8_t> Bytes;
    };
    bool holding_ = false;
    std::vector<THeldWrite> heldWrites_;
    std::array<int64_t, 3> heldEnd_{};
    int64_t heldBytes_ = 0;
    bool checked_ = false;
};

// At open, before the headers are read: when a journal lies beside the
// table's data file, the files are opened (without reading anything), the
// table's write lock is taken (data byte, index and blob write regions; a
// live writer is waited for as any writer waits), and the journal, if it is
// still there, is rolled back; a journal of a creation deletes the files.
// Then the locks go and the files are closed again. Nothing is done when the
// data file does not exist; sharing conflicts raise as opening would; the
// write lock not obtained raises 10249.
// A journal that holds only its head (see BeginTails) is rolled back only
// when its writer is gone (the data byte is free at once); a live one is
// not waited for.
void RecoverTableJournal(TDataFile& data, TIndexFile& index, TBlobFile& blob, const ITableOwner* owner);

// The old length of the data file named by the journal beside a data file
// (its native path) that holds only its head (see BeginTails), -1 when there
// is no such journal.
int64_t TailsJournalDataLength(const std::string& dataNativePath);

// The commit record a journal names in its first entry: false when it names
// none (or is empty or not there).
bool ReadCommitReference(const std::string& journalPath, std::string& recordPath, uint32_t& recordSalt);

}  // namespace korund
