#pragma once
// Moving the files of a restructured table into place, so that a process
// killed at any moment leaves the table with its old or its new files, never
// without them.
//
// A restructure that copies every record builds the new table in the
// session's private directory and then swaps files: the old data, index and
// blob files become the backups ".DBK", ".IBK", ".BBK" (deleted at the end
// when no backup is wanted) and the new ones take their names. The swap is
// led by an intent file "<table>.RST" beside the data file, written before
// the first file moves and deleted after the last:
//
//   1. stale backups of an earlier restructure are deleted;
//   2. the intent file is written (phase 1) and held open exclusively while
//      the swap runs, so that other sessions and programs see that it is
//      live;
//   3. the new files move beside the table under "<table>.DNW", ".INW",
//      ".BNW" (the old files are not touched yet);
//   4. the intent file's phase becomes 2;
//   5. each old file moves to its backup name, then each new file to the
//      table's name; the backups are deleted when asked;
//   6. the intent file is deleted.
//
// An intent file that nobody holds was left by a swap that stopped. The next
// use of the table settles it first: in phase 1 the moved new files are
// deleted (the old table is whole); in phase 2 steps 5 and 6 are finished
// (every new file is beside the table, so this always succeeds). An intent
// file that does not check was being written: the swap had not begun, and it
// is deleted.
//
// Intent file (little-endian): "KORUNDRS", version 1, phase (1 or 2), flags
// (bit 0: delete the backups), the files present (bits 0..2: old data, index,
// blob; bits 3..5: new data, index, blob), the CRC-32 of these bytes with the
// phase taken as 0.
//
// With durable set (the session's ForceBufferFlush) the intent file and the
// table's folder are flushed to disk at each phase, so that the order holds
// across a power loss too.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/paths.h"

namespace korund {

class TDataDirectory;

inline constexpr const char* RestructureIntentExt = ".RST";
inline constexpr std::array<const char*, 3> RestructureStagedExts = {".DNW", ".INW", ".BNW"};

struct TRestructureSwap {
    // The table's files, their backup names and the new table's files
    // (data, index, blob), as system paths.
    std::array<std::string, 3> Current, Backup, New;
    bool DeleteBackups = false;
    bool Durable = false;
};

// Runs steps 1 to 6. A failure before step 4 puts everything back and
// raises; a failure after it tries to put the old files back and raises
// (what it cannot put back, the next use of the table finishes forward).
void SwapRestructuredFiles(const TRestructureSwap& swap);

enum class TLeftRestructure {
    None,     // no intent file
    Settled,  // a stopped swap was finished or undone
    Busy      // a live swap holds it: the table is in use
};

// Settles a stopped swap of the table whose data file is named (system
// path). Raises when a file cannot be moved or deleted.
TLeftRestructure SettleLeftRestructure(const std::string& dataFileName);
// The same for a table of a database (disk tables only; in-memory tables
// give None).
TLeftRestructure SettleLeftRestructure(TDataDirectory* database, std::string_view table, bool inMemory);

// The same look, kept by a table that rests for its next open: the names
// are worked out once for the name it is opened by, and while the folder
// stays as its cached listing saw it (no intent file there), one stat of the
// folder tells that none was left since. Any other case looks by the path.
class TRestructureLook {
public:
    TLeftRestructure Settle(TDataDirectory* database, std::string_view table, bool inMemory);
    // The number of the folder listing by which the last Settle found no
    // restructure left (see platform::os::ListedAsMissing), 0 when it had to
    // look by the path.
    uint64_t Listing() const { return listing_; }

private:
    const TDataDirectory* database_ = nullptr;
    std::string directory_;  // the database's folder the names were worked out in
    std::string table_;      // the name the table was opened by
    std::string dataFile_;
    std::optional<platform::os::ListedName> intent_;
    uint64_t listing_ = 0;
};

}  // namespace korund
