#include "engine/storage/workclaims.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "engine/storage/baseroutines.h"
#include "engine/storage/datatable.h"
#include "engine/storage/journal.h"
#include "engine/storage/errors.h"
#include "engine/storage/oslayer.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"

namespace korund {

namespace os = platform::os;

namespace {

constexpr const char* ClaimListPrefix = "KORUND";
constexpr int MaxClaimLists = 1000;
// A list grown beyond this is rewritten without the files that are gone.
constexpr int64_t MaxClaimListBytes = 256 * 1024;

// A file's identity: device and inode, and (where the file system keeps
// it) the moment it was made, so that an inode number given again to a
// later file does not pass for the claimed one.
struct TFileId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Born = 0;
    bool operator==(const TFileId&) const = default;
};

std::optional<TFileId> IdOf(const os::NativePath& native) {
    struct statx st;
    if (::statx(AT_FDCWD, native.CStr(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 ||
        !S_ISREG(st.stx_mode))
        return std::nullopt;
    TFileId id;
    id.Device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    id.Inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME)
        id.Born = static_cast<uint64_t>(st.stx_btime.tv_sec) * 1000000000u + st.stx_btime.tv_nsec;
    return id;
}

// A claim line: kind, identity, name (without folder).
struct TClaim {
    char Kind = 0;
    TFileId Id;
    std::string Name;
};

std::optional<TClaim> ParseClaim(const std::string& line) {
    std::istringstream in(line);
    TClaim c;
    if (!(in >> c.Kind >> c.Id.Device >> c.Id.Inode >> c.Id.Born) || (c.Kind != 'T' && c.Kind != 'F' && c.Kind != 'X'))
        return std::nullopt;
    std::getline(in >> std::ws, c.Name);
    if (c.Name.empty() || c.Name.find_first_of("\\/") != std::string::npos) return std::nullopt;
    return c;
}

// Whether the claimed file is still the one of the claim.
bool StillThere(const std::string& folder, const TClaim& claim) {
    const std::optional<os::NativePath> native = os::ResolvePath(folder + "/" + claim.Name);
    if (!native) return false;
    const std::optional<TFileId> id = IdOf(*native);
    return id && *id == claim.Id;
}

// The name part of a system path.
std::string NamePart(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// This process's open lists, by native folder. A forked child starts lists
// of its own: the ones it inherited are its parent's.
struct TClaimLists {
    std::mutex Section;
    uint32_t Process = 0;
    std::map<std::string, os::File> Lists;
    std::map<std::string, std::string> ListNames;  // folder -> list file name
    std::map<std::string, int64_t> Ends;           // folder -> the list's size, -1: unknown
};

TClaimLists& Claims() {
    static TClaimLists* lists = new TClaimLists();  // lives until the process ends
    return *lists;
}

void RemoveOwnListsAtExit();

// This process's id, asked of the system once and again after a fork (a
// result name per statement costs no call for it).
std::atomic<uint32_t> KnownProcess{0};

uint32_t CurrentProcess() {
    static const bool watched = (pthread_atfork(nullptr, nullptr, [] { KnownProcess.store(0); }), true);
    (void)watched;
    uint32_t process = KnownProcess.load(std::memory_order_relaxed);
    if (process == 0) {
        process = os::GetCurrentProcessId();
        KnownProcess.store(process, std::memory_order_relaxed);
    }
    return process;
}

os::File& ListOf(TClaimLists& claims, const os::NativePath& folder) {
    const uint32_t process = CurrentProcess();
    if (claims.Process != process) {
        claims.Lists.clear();
        claims.ListNames.clear();
        claims.Ends.clear();
        claims.Process = process;
    }
    auto it = claims.Lists.find(folder.Bytes());
    if (it != claims.Lists.end()) return it->second;
    for (int n = 0; n < MaxClaimLists; ++n) {
        const std::string name = ClaimListPrefix + std::to_string(process) + "_" + std::to_string(n) + WorkClaimExt;
        os::File f = os::File::CreateNew(folder.Child(name), os::Share::Exclusive, /*private_=*/true);
        if (f) {
            // Registered after the path and lock tables this uses were made,
            // so it runs before they go.
            static const bool atExit = (std::atexit(RemoveOwnListsAtExit), true);
            (void)atExit;
            claims.ListNames[folder.Bytes()] = name;
            return claims.Lists.emplace(folder.Bytes(), std::move(f)).first->second;
        }
        const uint32_t err = os::GetLastError();
        if (err != os::ERROR_FILE_EXISTS && err != os::ERROR_ALREADY_EXISTS) break;
    }
    RaiseTableError(LastOSEngineError(), SystemPath(folder));
}

bool IsClaimListName(const std::string& name) {
    const std::string ext = WorkClaimExt;
    return name.size() > std::string(ClaimListPrefix).size() + ext.size() && name.rfind(ClaimListPrefix, 0) == 0 &&
           name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

// Deletes a file when it is not held; false when it stays.
bool DeleteIfThere(const std::string& systemPath) {
    if (!os::DiskFileExists(systemPath)) return true;
    return os::DeleteDiskFile(systemPath);
}

// Deletes what a claim names; false when something claimed stays. A table
// whose data file is gone leaves nothing of its own: its other files go. A
// claim made before its file (the process stopped between the two) names
// the file only while it is still empty.
bool RemoveClaimed(const std::string& folder, const TClaim& claim) {
    if (claim.Kind == 'X') return true;
    const std::string path = folder + "/" + claim.Name;
    const std::optional<os::NativePath> native = os::ResolvePath(path);
    if (!native) return true;
    const std::optional<TFileId> id = IdOf(*native);
    if (claim.Id == TFileId{}) {
        std::error_code ec;
        return !id || std::filesystem::file_size(native->Bytes(), ec) != 0 || ec || DeleteIfThere(path);
    }
    if (id && !(*id == claim.Id)) return true;
    if (id && !DeleteIfThere(path)) return false;
    bool all = true;
    if (claim.Kind == 'T')
        for (const char* ext : {IndexFileExt, BlobFileExt, JournalFileExt})
            all = DeleteIfThere(ReplaceFileExt(path, DataFileExt, ext)) && all;
    return all;
}

// The last claim of each name in a list's text (a line cut short by the
// stop is left out).
std::vector<TClaim> LastClaims(const std::string& text) {
    std::vector<TClaim> claims;
    std::map<std::string, size_t> at;
    for (size_t start = 0; start < text.size();) {
        const size_t stop = text.find('\n', start);
        if (stop == std::string::npos) break;
        if (std::optional<TClaim> c = ParseClaim(text.substr(start, stop - start))) {
            auto [it, added] = at.emplace(c->Name, claims.size());
            if (added)
                claims.push_back(std::move(*c));
            else
                claims[it->second] = std::move(*c);
        }
        start = stop + 1;
    }
    return claims;
}

// Rewrites a long list with only the lines whose files are still there;
// its new size.
int64_t Compact(os::File& list, const std::string& folder) {
    const int64_t size = list.Size();
    std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    if (size <= 0 || list.ReadAt(0, text.data(), text.size()) != size) return size;
    // The folder is listed once: a claimed name with no entry there in any
    // case is gone without a look of its own.
    const std::optional<os::NativePath> native = os::ResolvePath(folder);
    std::set<std::string> present;
    std::error_code ec;
    if (native)
        for (std::filesystem::directory_iterator it(native->Bytes(), ec), end; !ec && it != end; it.increment(ec))
            present.insert(platform::rtl::UpperCaseCp1252(platform::rtl::Utf8ToCp1252(it->path().filename().string())));
    auto stillThere = [&](const TClaim& claim) {
        if (!native || ec) return StillThere(folder, claim);
        if (!present.count(platform::rtl::UpperCaseCp1252(claim.Name))) return false;
        if (const std::optional<TFileId> id = IdOf(native->Child(claim.Name))) return *id == claim.Id;
        return StillThere(folder, claim);
    };
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        const size_t stop = text.find('\n', start);
        if (stop == std::string::npos) break;
        const std::string line = text.substr(start, stop - start);
        const std::optional<TClaim> claim = ParseClaim(line);
        if (claim && stillThere(*claim)) kept += line + "\n";
        start = stop + 1;
    }
    if (!list.Resize(0) || list.WriteAt(0, kept.data(), kept.size()) != static_cast<int64_t>(kept.size())) return -1;
    return static_cast<int64_t>(kept.size());
}

// At a normal end of the process, a list whose files are all gone goes too.
void RemoveOwnListsAtExit() {
    TClaimLists& claims = Claims();
    std::lock_guard<std::mutex> lock(claims.Section);
    if (claims.Process != os::GetCurrentProcessId()) return;
    for (auto& [folder, list] : claims.Lists) {
        const int64_t size = list.Size();
        std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
        if (size < 0 || list.ReadAt(0, text.data(), text.size()) != size) continue;
        const std::string systemFolder = os::SystemPath(os::AsNativePath(folder));
        bool left = false;
        for (const TClaim& claim : LastClaims(text)) left = left || (claim.Kind != 'X' && StillThere(systemFolder, claim));
        if (!left) list.SetDeleteOnClose(true);
        list.Close();
    }
    claims.Lists.clear();
    claims.Ends.clear();
}

}  // namespace

namespace {

std::string ClaimLine(char kind, const TFileId& id, const std::string& name) {
    return std::string(1, kind) + " " + std::to_string(id.Device) + " " + std::to_string(id.Inode) + " " +
           std::to_string(id.Born) + " " + NamePart(name) + "\n";
}

// end: the list's size as this process wrote it (nobody else may write the
// list), -1 when it is to be asked for.
void AppendClaim(os::File& list, const std::string& line, const std::string& folder, const std::string& name,
                 int64_t& end) {
    int64_t at = end >= 0 ? end : list.Size();
    end = -1;
    if (at > MaxClaimListBytes) at = Compact(list, folder);
    if (at < 0 || list.WriteAt(at, line.data(), line.size()) != static_cast<int64_t>(line.size()))
        RaiseTableError(LastOSEngineError(), name);
    end = at + static_cast<int64_t>(line.size());
}

void ClaimAt(const os::NativePath& native, const std::string& name, char kind, bool made) {
    TFileId id;
    if (made) {
        const std::optional<TFileId> found = IdOf(native);
        if (!found) return;
        id = *found;
    }
    TClaimLists& claims = Claims();
    std::lock_guard<std::mutex> lock(claims.Section);
    const os::NativePath folder = native.Parent();
    os::File& list = ListOf(claims, folder);
    int64_t& end = claims.Ends.try_emplace(folder.Bytes(), -1).first->second;
    AppendClaim(list, ClaimLine(kind, id, name), SystemPath(folder), name, end);
}

void Claim(const std::string& name, char kind, bool made) {
    const std::optional<os::NativePath> native = os::ResolvePath(name);
    if (native) ClaimAt(*native, name, kind, made);
}

}  // namespace

void ClaimWorkFileName(const std::string& name, bool table) { Claim(name, table ? 'T' : 'F', /*made=*/false); }

void ClaimWorkFile(const std::string& name, bool table) { Claim(name, table ? 'T' : 'F', /*made=*/true); }

void WithdrawWorkFileName(const std::string& name) { Claim(name, 'X', /*made=*/false); }

void ClaimWorkFileName(const os::NativePath& native, const std::string& name, bool table) {
    ClaimAt(native, name, table ? 'T' : 'F', /*made=*/false);
}

void ClaimWorkFile(const os::NativePath& native, const std::string& name, bool table) {
    ClaimAt(native, name, table ? 'T' : 'F', /*made=*/true);
}

void WithdrawWorkFileName(const os::NativePath& native, const std::string& name) {
    ClaimAt(native, name, 'X', /*made=*/false);
}

std::string WorkClaimListStem(const os::NativePath& folder) {
    std::string stem;
    WorkClaimListStem(folder, stem);
    return stem;
}

void WorkClaimListStem(const os::NativePath& folder, std::string& stem) {
    TClaimLists& claims = Claims();
    std::lock_guard<std::mutex> lock(claims.Section);
    ListOf(claims, folder);
    const std::string& name = claims.ListNames[folder.Bytes()];
    stem.assign(name, 0, name.size() - std::string_view(WorkClaimExt).size());
}

uint32_t WorkClaimProcess() { return CurrentProcess(); }

void RemoveLeftWorkFiles(std::string_view folder) {
    const std::string dir = TrimText(folder);
    const std::optional<os::NativePath> native = os::ResolvePath(dir.empty() ? std::string_view(".") : dir);
    if (!native) return;
    std::string own;
    {
        TClaimLists& claims = Claims();
        std::lock_guard<std::mutex> lock(claims.Section);
        if (claims.Process == os::GetCurrentProcessId()) {
            auto it = claims.ListNames.find(native->Bytes());
            if (it != claims.ListNames.end()) own = it->second;
        }
    }
    std::vector<std::string> lists;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(native->Bytes(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsClaimListName(name) && name != own) lists.push_back(name);
    }
    const std::string systemFolder = os::SystemPath(*native);
    for (const std::string& name : lists) {
        const std::string listPath = systemFolder + "/" + name;
        // A list its process still holds cannot be opened like this.
        os::File f = os::File::Open(listPath, os::Access::ReadWrite, os::Share::Exclusive);
        if (!f) continue;
        const int64_t size = f.Size();
        if (size < 0 || size > (int64_t{64} << 20)) continue;
        std::string text(static_cast<size_t>(size), '\0');
        if (f.ReadAt(0, text.data(), text.size()) != size) continue;
        bool all = true;
        for (const TClaim& claim : LastClaims(text)) all = RemoveClaimed(systemFolder, claim) && all;
        if (!all) continue;
        f.SetDeleteOnClose(true);
        f.Close();
    }
}

}  // namespace korund
