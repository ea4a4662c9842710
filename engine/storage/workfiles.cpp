#include "engine/storage/workfiles.h"

#include <cstdlib>

#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/sysinfo.h"

namespace korund {

namespace {

std::string ThreadPrefix() {
    // The id is unsigned here; its decimal form is its absolute value.
    std::string digits = std::to_string(platform::os::GetCurrentThreadId());
    return digits.substr(0, 5);
}

// True when the name was free and is now taken by a new, closed file.
bool ReserveMemoryFile(const std::string& name) {
    TFileList& list = GetFileList();
    list.EnterSection();
    bool reserved = false;
    if (!list.FileExists(name, true)) {
        TAbstractFile* file = nullptr;
        int32_t handle = list.CreateFile(name, true, false, &file);
        if (handle >= 0 && file) {
            list.CloseFile(file, true, handle);
            reserved = true;
        }
    }
    list.LeaveSection();
    return reserved;
}

}  // namespace

std::string GetUniqueFileName(std::string_view directory, std::string_view extension, bool inMemory) {
    const std::string base = AddTrailingDelimiter(directory) + ThreadPrefix();
    for (unsigned n = 0; n <= MaxUniqueFileCounter; ++n) {
        std::string candidate = base + std::to_string(n) + std::string(extension);
        if (inMemory) {
            if (ReserveMemoryFile(candidate)) return candidate;
            continue;
        }
        platform::os::File file = platform::os::File::CreateNew(candidate, platform::os::Share::Exclusive, true);
        if (file.IsValid()) {
            file.Close();
            return candidate;
        }
        const uint32_t err = platform::os::GetLastError();
        if (err == platform::os::ERROR_FILE_EXISTS || err == platform::os::ERROR_ALREADY_EXISTS) continue;
        RaiseTableError(platform::os::OSErrorToEngineError(err), candidate);
    }
    RaiseTableError(KORUND_TABLEEXISTS, base + std::to_string(MaxUniqueFileCounter) + std::string(extension));
}

}  // namespace korund
