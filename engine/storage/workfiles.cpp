#include "engine/storage/workfiles.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/workclaims.h"
#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/sysinfo.h"
#include "platform/rtl/cp1252.h"

namespace korund {

namespace {

std::string ThreadPrefix() {
    // The id is unsigned here; its decimal form is its absolute value.
    std::string digits = std::to_string(platform::os::GetCurrentThreadId());
    return digits.substr(0, 5);
}

// True when the name was free and is now taken by a new, closed file.
bool ReserveMemoryFile(const std::string& name) { return GetFileList().ReserveMemoryFile(name); }

// A new empty file created exclusively at the native path: true when made,
// false when the name exists; other failures raise with the engine name.
bool CreateExclusively(const platform::os::NativePath& native, const std::string& name) {
    if (platform::os::CreateEmptyFile(native, /*private_=*/true)) return true;
    const uint32_t err = platform::os::GetLastError();
    if (err == platform::os::ERROR_FILE_EXISTS || err == platform::os::ERROR_ALREADY_EXISTS) return false;
    RaiseTableError(platform::os::OSErrorToEngineError(err), name);
}

}  // namespace

platform::os::NativePath ResolveWorkFolder(std::string_view directory) {
    std::string dir = TrimText(directory);
    auto native = platform::os::ResolvePath(dir.empty() ? std::string_view(".") : std::string_view(dir));
    if (!native) RaiseTableError(platform::os::OSErrorToEngineError(platform::os::GetLastError()), dir);
    return *native;
}

platform::os::NativePath ResolveResultFolder(std::string_view directory) {
    static std::mutex section;
    static std::map<std::string, platform::os::NativePath, std::less<>> known;
    std::lock_guard<std::mutex> lock(section);
    if (auto it = known.find(directory); it != known.end()) return it->second;
    platform::os::NativePath native = ResolveWorkFolder(directory);
    if (known.size() >= 64) known.clear();
    known.emplace(std::string(directory), native);
    return native;
}

bool ReserveFileName(const std::string& name, bool inMemory) {
    if (inMemory) return ReserveMemoryFile(name);
    std::string native;
    return ReserveDiskFileName(name, native);
}

bool ReserveDiskFileName(const std::string& name, std::string& nativePath) {
    // The folder is resolved once; the new name below it is the file made
    // (as for GetUniqueFileName): a name not there is not looked for.
    const size_t cut = name.find_last_of("\\/");
    const std::string folderPart = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
    const platform::os::NativePath native =
        ResolveWorkFolder(folderPart).Child(cut == std::string::npos ? name : name.substr(cut + 1));
    ClaimWorkFileName(native, name, /*table=*/true);
    if (!CreateExclusively(native, name)) {
        WithdrawWorkFileName(native, name);
        return false;
    }
    ClaimWorkFile(native, name, /*table=*/true);
    nativePath = native.Bytes();
    return true;
}

std::string GetUniqueFileName(std::string_view directory, std::string_view extension, bool inMemory, unsigned* hint) {
    const std::string prefix = ThreadPrefix();
    const std::string base = AddTrailingDelimiter(directory) + prefix;
    // The folder is resolved once; each try is then one exclusive create.
    const platform::os::NativePath folder = inMemory ? platform::os::NativePath() : ResolveWorkFolder(directory);
    for (unsigned n = hint ? *hint : 0; n <= MaxUniqueFileCounter; ++n) {
        const std::string counter = std::to_string(n) + std::string(extension);
        std::string candidate = base + counter;
        if (!inMemory) ClaimWorkFileName(candidate, /*table=*/false);
        const bool taken = inMemory ? ReserveMemoryFile(candidate)
                                    : CreateExclusively(folder.Child(prefix + counter), candidate);
        if (!taken) {
            if (!inMemory) WithdrawWorkFileName(candidate);
            continue;
        }
        if (!inMemory) ClaimWorkFile(candidate, /*table=*/false);
        if (hint) *hint = n + 1;
        return candidate;
    }
    RaiseTableError(KORUND_TABLEEXISTS, base + std::to_string(MaxUniqueFileCounter) + std::string(extension));
}

}  // namespace korund
