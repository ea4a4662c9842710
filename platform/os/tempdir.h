#pragma once
// The private per-user temporary folder: every temporary file of the system
// goes there, created with O_EXCL, never under a fixed or guessable name in a
// shared folder.
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace platform::os {

// The folder, with a trailing '/': "<TMPDIR or /tmp>/vendaro2-<uid>/", created
// with mode 0700 on first use. An existing folder of that name is accepted
// only when it is a real directory owned by the user with no access for
// group or others; otherwise a fresh folder from mkdtemp is used. Empty when
// no folder could be made (last error set).
std::string GetTempDirectoryName();
// Uses another parent folder in place of TMPDIR (tests); empty restores it.
void SetTempRoot(std::string_view root);

// Creates a new file with a random name "<prefix><random><extension>" in the
// private folder (O_EXCL, mode 0600) and returns it open read/write. The
// system path of the file is stored in *path. Invalid on failure.
File CreateTempFile(std::string_view prefix, std::string_view extension, std::string* path,
                    bool deleteOnClose = false);

}  // namespace platform::os
