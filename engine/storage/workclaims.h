#pragma once
// Work files left by processes that stopped: temporary tables, the new
// tables of restructures, sort runs and temporary index files live in a
// session's private directory and are deleted by their process when it is
// done with them. A process that is killed leaves them; the next session
// that starts on the folder removes them.
//
// Which files are work files, and whose, is told by claim lists: a process
// that takes a work file's name in a folder notes it in its own list there,
// "KORUND<pid>_<n>.WRK", which it keeps open (and so locked against other
// programs) until it ends. A list that can be opened exclusively belongs to
// a process that no longer runs: the files it names are deleted, then the
// list. A file is deleted only when it is still the very file the list
// names (same device, inode and time of making) and no process holds it
// open, so a table that later took the same name stays.
//
// List lines (CP1252 names without folder): "T <device> <inode> <born>
// <name>\n" for a table (its ".DAT" is the file; ".IDX", ".BLB" and ".JNL"
// of the same name go with it, also when the data file is gone), "F ..."
// for a single file; born is the file's birth time in nanoseconds (0 where
// the file system keeps none); all three numbers 0 for a claim made before
// the file; "X 0 0 0 <name>" takes a claim back. The last line of a name
// counts; a line cut short by the stop is ignored.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/paths.h"

namespace korund {

inline constexpr const char* WorkClaimExt = ".WRK";

// Notes the work file (system path; for a table its data file) in this
// process's list of its folder. Nothing is noted for a name that cannot be
// resolved; a list that cannot be written raises the operating system's
// engine code.
void ClaimWorkFile(const std::string& name, bool table);
// The same before the file is made (the next ClaimWorkFile of the name
// takes its place): should the process stop in between, the file the name
// then has is taken for the work file while it is empty.
void ClaimWorkFileName(const std::string& name, bool table);
// Takes back a claim of a name that turned out to be taken by another file.
void WithdrawWorkFileName(const std::string& name);
// The same three for a name whose native path the caller resolved already.
void ClaimWorkFileName(const platform::os::NativePath& native, const std::string& name, bool table);
void ClaimWorkFile(const platform::os::NativePath& native, const std::string& name, bool table);
void WithdrawWorkFileName(const platform::os::NativePath& native, const std::string& name);

// The name of this process's list in the folder (native path) without its
// extension, the list made when there is none yet. The list is made
// exclusively and held locked while the process runs, so no other process
// sharing the folder has that name at the same time: names formed from it
// are this process's alone there and need no file of their own. A process
// that is killed leaves the list, which the next session that starts on the
// folder removes. A list that cannot be made raises like a claim.
std::string WorkClaimListStem(const platform::os::NativePath& folder);
// The same into stem, which keeps its room.
void WorkClaimListStem(const platform::os::NativePath& folder, std::string& stem);

// This process's id as the lists know it (asked of the system again only
// after a fork): a stem taken under another id is not this process's.
uint32_t WorkClaimProcess();

// Deletes the work files of stopped processes in the folder (system path)
// and their lists. Files that cannot be deleted stay (and their list with
// them, for a later try); nothing raises.
void RemoveLeftWorkFiles(std::string_view folder);

}  // namespace korund
