#pragma once
// The commit record of a transaction over several tables: a commit reaches
// either every table it changed or none, also when the process is killed in
// the middle of it.
//
// Before any table's file is written, every changed table's journal is
// begun and names the record in its first entry (a name and a random salt
// chosen first); then the record file is made beside the first table naming
// every one of those journals. Both are written through when the
// operating-system flush is on (the record's folder too). The tables are
// written and flushed, their journals kept; the commit point is the
// record's state byte set to "committed" (and written through); then the
// journals are emptied and the record goes last.
//
// A journal found later that names a record:
// - the record says "committed": the tables are complete, the journal is
//   emptied without being played back (a roll-forward);
// - the record says "pending", does not check, has another salt, or is not
//   there (the writer stopped before it was made): the journal is rolled
//   back, as a journal of a single table is.
// Each table does so at its next use; whoever empties the last journal that
// still names the record removes the record.
//
// The record's name is "<process id>_<number>_<salt>.KCR" (no table file has that
// extension). Layout (little-endian): "KORUNDCR", version 1, a random salt,
// the state byte (0 pending, 1 committed) and 3 zero bytes, the number of
// journals n, then n times a 32-bit length and that many bytes of a
// journal's native path, last a CRC-32 over everything but the state word.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/nativefile.h"

namespace korund {

inline constexpr const char* CommitRecordExt = ".KCR";

class TCommitRecord {
public:
    // Chooses the record's name in folder (a native path with its trailing
    // '/') and its salt; nothing is written yet.
    TCommitRecord(const std::string& folder, bool durable);
    ~TCommitRecord();
    TCommitRecord(const TCommitRecord&) = delete;
    TCommitRecord& operator=(const TCommitRecord&) = delete;

    const std::string& Path() const { return path_; }
    uint32_t Salt() const { return salt_; }
    bool Durable() const { return durable_; }
    // Makes the record naming the journals (native paths), written through
    // when durable; 9218 when it cannot be made.
    void Write(const std::vector<std::string>& journals);
    // The commit point: the state byte becomes "committed".
    void MarkCommitted();
    // Removes the record (the last step of the commit, or of a roll-back
    // that put every table back); false when it could not be removed.
    bool Remove();

private:
    std::string path_;
    uint32_t salt_ = 0;
    bool durable_ = false;
    platform::os::NativeFile file_;
};

enum class TCommitState { Pending, Committed };

// The state of the record a journal names: Committed only when the record is
// there, checks, carries the salt and says so.
TCommitState ReadCommitState(const std::string& path, uint32_t salt);

// Removes the record when none of the journals it names still names it
// (called after a journal that named it was emptied).
void ReleaseCommitRecord(const std::string& path, uint32_t salt);

// Removes the records in a folder (native path) that no journal names any
// more, and those that do not check whose writing process has ended (a
// writer stopped after its journals were emptied, or while it made the
// record). Never raises.
void SweepCommitRecords(const std::string& folder);

}  // namespace korund
