#pragma once
// The viewer's folders and its virtual current directory, and the two file
// openers the other units use: mfopen (program folder) and cd_fopen (data
// folder, then update folder).
//
// Folders are kept in the system's form with backslashes and a trailing
// backslash ("\home\cd\daten\"), resolved against the disk, so that prefix
// comparisons between the current directory and the data or update folder
// hold. Names handed to the openers stay inside their folder: a name that
// leaves it (by "..", an absolute path or a link) opens nothing.
//
// Threads: the user-interface thread only.
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace browser {

// Longest folder path kept (the path limit of the system's file calls).
inline constexpr size_t kMaxFolderPath = 259;

struct TFolders {
    std::string ProgramFolder;   // the executable's folder
    std::string DataFolder;      // the CD data folder; all content paths are relative to it
    std::string UpdateFolder;    // newer copies of content files; empty = none
    std::string OwnFiles;        // start folder of the dialogs for the user's own files
    std::string ContentFolder;   // the shown page's folder below the data or update folder ("" at the root)
    std::string CurrentDir;      // the virtual current directory
};

TFolders& Folders();
void ResetFoldersForTest();

// The folder in canonical form: resolved against the disk (names matched
// without regard to case), backslashes, trailing backslash. A relative
// folder is taken relative to the current directory. Empty for an empty
// path or one longer than kMaxFolderPath.
std::string CanonicalFolder(std::string_view path);
// The same for a folder the system gave in native form (the program folder).
std::string CanonicalFolder(const platform::os::NativePath& path);

// Changes the virtual current directory (relative to the current one, or
// absolute); false when the folder does not exist.
bool SetCurrentDir(std::string_view path);
// The data folder becomes current and the content subfolder is cleared.
void DataFolderCurrent();

// Whether the canonical path lies in the folder (compared without regard to case).
bool LiesIn(std::string_view path, std::string_view folder);

// Opens for reading: program folder + name.
platform::os::File mfopen(std::string_view name);
// Opens for reading: data folder + name, else update folder + name.
platform::os::File cd_fopen(std::string_view name);
// Opens a file for reading by a path relative to the current directory
// (or absolute), only when it lies in the data folder or the update folder.
platform::os::File OpenContentFile(std::string_view path);
// The native path of a content file (as OpenContentFile finds it) or empty.
platform::os::NativePath ContentFilePath(std::string_view path);
// The native path of an existing file (not a folder) that the system path
// names inside the folder (a system path); empty when there is none.
platform::os::NativePath ReadableInside(std::string_view path, std::string_view folder);

}  // namespace browser
