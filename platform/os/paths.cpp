#include "platform/os/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/sysinfo.h"
#include "platform/rtl/cp1252.h"

namespace platform::os {

namespace {

// One cached listing: the upper-case CP1252 form of each entry and its name
// on disk, in the order of the upper-case forms (entries of one form in the
// folder's order); and the folder as it was just before it was read.
struct Listing {
    std::vector<std::pair<std::string, std::string>> Entries;
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Changed = {};
    struct timespec StatusChanged = {};  // the folder's ctime, which no one can set back
    bool Settled = false;  // the folder had not changed for a while when read
    uint64_t Number = 0;   // counts the listings read, from 1
};

// A listing read when its folder had last changed this long before tells
// that a name is not there as long as the folder's time of change stays:
// any later change gives the folder a later time. On local file systems
// that stamp to the ns, twice the step of their clock is enough (see
// File::SettleTime).
constexpr int64_t SettledListingNanoseconds = 200'000'000;

constexpr size_t MaxCachedDirectories = 512;

std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, Listing>& Cache() {
    static std::unordered_map<std::string, Listing> c;
    return c;
}

// Counts the changes of the cache (an entry made, replaced or dropped), each
// counted under CacheMutex before it is made: while the count stays, an
// entry seen in the cache is still there as it was seen.
std::atomic<uint64_t> cacheChanges{0};

// The settled listing a thread's last look through ListedAsMissing found in
// the cache (Number 0: none), with its folder's state and the count of
// changes at that look.
struct SeenListing {
    uint64_t Changes = 0;
    uint64_t Number = 0;
    std::string Folder;
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Changed = {};
    struct timespec StatusChanged = {};
};
thread_local SeenListing seenListing;

// The folder state a FolderLookScope keeps on its thread.
struct FolderLook {
    int Depth = 0;
    bool Known = false;
    std::string Folder;
    struct stat State = {};
    // The settled listing of the folder that matched State (0: none yet).
    // A name it shows missing is missing for the rest of the scope.
    uint64_t Number = 0;
};
thread_local FolderLook folderLook;

std::mutex& CurrentMutex() {
    static std::mutex m;
    return m;
}

std::string& CurrentNative() {
    static std::string current = [] {
        char buf[PATH_MAX];
        if (getcwd(buf, sizeof buf)) return std::string(buf);
        return std::string("/");
    }();
    return current;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == "/") return "/" + name;
    return dir + "/" + name;
}

bool Exists(const std::string& native) {
    struct stat st;
    return lstat(native.c_str(), &st) == 0;
}

int64_t Nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// The time of change may be set back by hand; the status time may not.
bool SameFolderState(const Listing& listing, const struct stat& st) {
    return listing.Device == st.st_dev && listing.Inode == st.st_ino &&
           listing.Changed.tv_sec == st.st_mtim.tv_sec && listing.Changed.tv_nsec == st.st_mtim.tv_nsec &&
           listing.StatusChanged.tv_sec == st.st_ctim.tv_sec && listing.StatusChanged.tv_nsec == st.st_ctim.tv_nsec;
}

// The folder's entries; st is the folder's state taken before they are read.
Listing ReadListing(const std::string& dir, const struct stat* st) {
    Listing listing;
    static std::atomic<uint64_t> listingsRead{0};
    listing.Number = ++listingsRead;
    if (st) {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        listing.Device = st->st_dev;
        listing.Inode = st->st_ino;
        listing.Changed = st->st_mtim;
        listing.StatusChanged = st->st_ctim;
        int64_t settle = SettleTimeOfNative(AsNativePath(dir));
        if (settle < 0) settle = SettledListingNanoseconds;
        listing.Settled = Nanoseconds(now) - Nanoseconds(st->st_mtim) > settle;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) {
        listing.Settled = false;
        return listing;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        listing.Entries.emplace_back(rtl::UpperCaseCp1252(rtl::Utf8ToCp1252(name)), std::move(name));
    }
    closedir(d);
    std::stable_sort(listing.Entries.begin(), listing.Entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return listing;
}

const std::string* Search(const Listing& listing, const std::string& key) {
    const auto at = std::lower_bound(listing.Entries.begin(), listing.Entries.end(), key,
                                     [](const auto& entry, const std::string& k) { return entry.first < k; });
    return at != listing.Entries.end() && at->first == key ? &at->second : nullptr;
}

// The name on disk of the entry of dir that matches the CP1252 name without
// regard to case; none when there is no such entry. A caller that has just
// found the name missing as written and taken the folder's state (null when
// that failed) passes it as knownFolder.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& cpName,
                                     const std::optional<struct stat>* knownFolder = nullptr) {
    struct stat folder = {};
    bool folderKnown = false;
    if (knownFolder) {
        folderKnown = knownFolder->has_value();
        if (folderKnown) folder = **knownFolder;
    } else {
        std::string candidate = rtl::Cp1252ToUtf8(cpName);
        if (Exists(Join(dir, candidate))) return candidate;
        folderKnown = stat(dir.c_str(), &folder) == 0;
    }
    const std::string key = rtl::UpperCaseCp1252(cpName);
    {
        std::lock_guard<std::mutex> guard(CacheMutex());
        auto it = Cache().find(dir);
        if (it != Cache().end()) {
            if (const std::string* found = Search(it->second, key)) {
                if (Exists(Join(dir, *found))) return *found;
            } else if (folderKnown && it->second.Settled && SameFolderState(it->second, folder)) {
                // Not there when the folder was read, and it has not changed.
                return std::nullopt;
            }
        }
    }
    // Not in the cached listing (or gone): the folder may have changed since.
    Listing fresh = ReadListing(dir, folderKnown ? &folder : nullptr);
    std::optional<std::string> result;
    if (const std::string* found = Search(fresh, key)) result = *found;
    std::lock_guard<std::mutex> guard(CacheMutex());
    cacheChanges.fetch_add(1);
    if (Cache().size() >= MaxCachedDirectories) Cache().clear();
    Cache()[dir] = std::move(fresh);
    // The listing a look scope matched may be gone.
    folderLook.Number = 0;
    return result;
}

struct Component {
    std::string name;
    bool native;  // already a name on disk
};

void SplitNative(const std::string& path, std::vector<Component>& out) {
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) out.push_back({path.substr(i, j - i), true});
        i = j + 1;
    }
}

// As on Windows, trailing dots and blanks of a name are not part of it.
std::string StripTrailingDots(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
    return end == 0 ? name : name.substr(0, end);
}

bool IsInside(const std::string& path, const std::string& base) {
    if (base == "/") return true;
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            path[base.size()] == '/');
}

// The parts of a system path after the ones given, in lexical form: "."
// stays, ".." steps back (never above the root).
void AddLexicalParts(std::string_view path, std::vector<Component>& parts) {
    size_t i = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !IsPathDelimiter(path[j])) ++j;
        std::string name(path.substr(i, j - i));
        i = j + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back({std::move(name), false});
    }
}

// The real path of the longest existing leading part of a native path.
std::string RealPrefix(const std::string& native) {
    std::string p = native;
    for (;;) {
        char buf[PATH_MAX];
        if (realpath(p.c_str(), buf)) return std::string(buf);
        const auto slash = p.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return "/";
        p.resize(slash);
    }
}

// Each part in turn: as written when it is there, else the entry of its
// folder that matches it without regard to case; from the first part that
// is not there on, the parts as written.
std::string ResolveParts(const std::vector<Component>& parts) {
    std::string result = "/";
    bool missing = false;
    for (const Component& c : parts) {
        std::string onDisk;
        if (c.native) {
            onDisk = c.name;
        } else {
            const std::string cpName = StripTrailingDots(c.name);
            if (!missing) {
                auto found = FindEntry(result, cpName);
                if (found)
                    onDisk = std::move(*found);
                else
                    missing = true;
            }
            if (missing) onDisk = rtl::Cp1252ToUtf8(cpName);
        }
        result = Join(result, onDisk);
    }
    return result;
}

}  // namespace

namespace {

std::optional<std::string> Resolve(std::string_view path, std::string baseNative,
                                   std::optional<struct stat>* state = nullptr, bool* missing = nullptr) {
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    while (baseNative.size() > 1 && baseNative.back() == '/') baseNative.pop_back();
    std::vector<Component> parts;
    const bool absolute = IsPathDelimiter(path[0]);
    if (!absolute) {
        if (!baseNative.empty()) {
            SplitNative(baseNative, parts);
        } else {
            std::lock_guard<std::mutex> guard(CurrentMutex());
            SplitNative(CurrentNative(), parts);
        }
    }
    AddLexicalParts(path, parts);
    // A path whose every part is on disk as written (the common case) is
    // itself: one look at the whole path instead of one per part.
    std::string result = "/";
    for (const Component& c : parts)
        result = Join(result, c.native ? c.name : rtl::Cp1252ToUtf8(StripTrailingDots(c.name)));
    struct stat whole;
    const bool there = lstat(result.c_str(), &whole) == 0;
    if (there && state && !S_ISLNK(whole.st_mode)) *state = whole;
    if (!there) {
        // With its folder there as written, only the last part is looked for.
        const size_t slash = result.find_last_of('/');
        const std::string folder = slash == 0 ? std::string("/") : result.substr(0, slash);
        // One stat tells both that the folder is there and its state for the
        // cached listing; a folder that only lstat sees is looked at as before.
        std::optional<struct stat> folderState;
        struct stat st;
        if (stat(folder.c_str(), &st) == 0) folderState = st;
        if (!parts.empty() && !parts.back().native && (folderState || Exists(folder))) {
            const std::string cpName = StripTrailingDots(parts.back().name);
            const std::optional<std::string> found = FindEntry(folder, cpName, &folderState);
            if (missing && !found && folderState && S_ISDIR(folderState->st_mode)) *missing = true;
            result = Join(folder, found ? *found : rtl::Cp1252ToUtf8(cpName));
        } else {
            result = ResolveParts(parts);
        }
    }
    if (!baseNative.empty()) {
        bool inside = IsInside(result, baseNative);
        if (inside) {
            // A symbolic link must not lead out of the base folder either.
            const std::string realBase = RealPrefix(baseNative);
            inside = IsInside(RealPrefix(result), realBase);
        }
        if (!inside) {
            SetLastError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
    }
    return result;
}

std::string SlashForm(std::string_view systemPath) {
    std::string s = rtl::Cp1252ToUtf8(systemPath);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace

NativePath AsNativePath(std::string bytes) { return NativePath(std::move(bytes)); }

NativePath NativePath::Child(std::string_view systemName) const {
    std::string name = SlashForm(systemName);
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    return NativePath(Join(bytes_.size() > 1 && bytes_.back() == '/' ? bytes_.substr(0, bytes_.size() - 1) : bytes_,
                           name));
}

NativePath NativePath::Parent() const {
    const auto slash = bytes_.find_last_of('/');
    if (slash == std::string::npos) return NativePath(".");
    if (slash == 0) return NativePath("/");
    return NativePath(bytes_.substr(0, slash));
}

std::optional<NativePath> ResolvePath(std::string_view path, std::string_view base) {
    std::string baseNative;
    if (!base.empty()) {
        auto b = Resolve(base, {});
        if (!b) return std::nullopt;
        baseNative = std::move(*b);
    }
    auto r = Resolve(path, std::move(baseNative));
    if (!r) return std::nullopt;
    return AsNativePath(std::move(*r));
}

std::optional<NativePath> ResolvePathWithState(std::string_view path, std::optional<struct stat>& state,
                                               bool* missing) {
    state.reset();
    if (missing) *missing = false;
    auto r = Resolve(path, {}, &state, missing);
    if (!r) {
        state.reset();
        if (missing) *missing = false;
        return std::nullopt;
    }
    return AsNativePath(std::move(*r));
}

std::optional<NativePath> ResolvePath(std::string_view path, const NativePath& base) {
    if (base.Empty()) return ResolvePath(path);
    auto r = Resolve(path, base.Bytes());
    if (!r) return std::nullopt;
    return AsNativePath(std::move(*r));
}

NativePath NativePathOf(std::string_view path) {
    if (auto r = ResolvePath(path)) return std::move(*r);
    return AsNativePath(SlashForm(path));
}

std::string SystemPath(const NativePath& nativePath) { return rtl::Utf8ToCp1252(nativePath.Bytes()); }

std::optional<ListedName> ListedNameOf(std::string_view path) {
    if (path.empty() || !IsPathDelimiter(path[0])) return std::nullopt;
    // The same lexical form as a look by the whole path takes.
    std::vector<Component> parts;
    AddLexicalParts(path, parts);
    if (parts.empty()) return std::nullopt;
    std::string folder = "/";
    for (size_t n = 0; n + 1 < parts.size(); ++n)
        folder = Join(folder, rtl::Cp1252ToUtf8(StripTrailingDots(parts[n].name)));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return ListedName{AsNativePath(std::move(folder)), rtl::UpperCaseCp1252(StripTrailingDots(parts.back().name))};
}

namespace {
// The folder's state; scoped is set when it is the one the scope keeps.
bool FolderState(const NativePath& path, struct stat& st, bool& scoped) {
    FolderLook& look = folderLook;
    scoped = false;
    if (look.Depth > 0 && look.Known && look.Folder == path.Bytes()) {
        st = look.State;
        scoped = true;
        return true;
    }
    if (stat(path.CStr(), &st) != 0) return false;
    if (look.Depth > 0) {
        look.Folder = path.Bytes();
        look.State = st;
        look.Known = true;
        look.Number = 0;
        scoped = true;
    }
    return true;
}
}  // namespace

FolderLookScope::FolderLookScope() { ++folderLook.Depth; }

FolderLookScope::~FolderLookScope() {
    if (--folderLook.Depth == 0) folderLook.Known = false;
}

bool ListedAsMissing(const ListedName& name, uint64_t* listing) {
    if (listing) *listing = 0;
    // Missing from the listing the scope's state matched: the answer of the
    // look that found that.
    FolderLook& look = folderLook;
    if (look.Depth > 0 && look.Known && look.Number != 0 && name.MissingIn == look.Number &&
        look.Folder == name.Folder.Bytes()) {
        if (listing) *listing = look.Number;
        return true;
    }
    struct stat folder;
    bool scoped = false;
    if (!FolderState(name.Folder, folder, scoped)) return false;
    // The listing this thread found last, while the cache has not changed
    // since and the folder is as it was then: the name it showed missing is
    // missing (any other answer takes the look at the cache below).
    SeenListing& seen = seenListing;
    if (seen.Number != 0 && seen.Number == name.MissingIn &&
        seen.Changes == cacheChanges.load(std::memory_order_acquire) && seen.Device == folder.st_dev &&
        seen.Inode == folder.st_ino && seen.Changed.tv_sec == folder.st_mtim.tv_sec &&
        seen.Changed.tv_nsec == folder.st_mtim.tv_nsec && seen.StatusChanged.tv_sec == folder.st_ctim.tv_sec &&
        seen.StatusChanged.tv_nsec == folder.st_ctim.tv_nsec && seen.Folder == name.Folder.Bytes()) {
        if (scoped) look.Number = seen.Number;
        if (listing) *listing = seen.Number;
        return true;
    }
    std::lock_guard<std::mutex> guard(CacheMutex());
    auto it = Cache().find(name.Folder.Bytes());
    if (it == Cache().end() || !it->second.Settled || !SameFolderState(it->second, folder)) return false;
    seen.Changes = cacheChanges.load(std::memory_order_relaxed);
    seen.Number = it->second.Number;
    if (seen.Folder != name.Folder.Bytes()) seen.Folder = name.Folder.Bytes();
    seen.Device = it->second.Device;
    seen.Inode = it->second.Inode;
    seen.Changed = it->second.Changed;
    seen.StatusChanged = it->second.StatusChanged;
    if (scoped) look.Number = it->second.Number;
    if (listing) *listing = it->second.Number;
    if (name.MissingIn == it->second.Number) return true;
    if (Search(it->second, name.Key)) return false;
    name.MissingIn = it->second.Number;
    return true;
}

void InvalidateDirectoryCache(std::string_view nativeDirectory) {
    folderLook.Known = false;
    std::lock_guard<std::mutex> guard(CacheMutex());
    cacheChanges.fetch_add(1);
    if (nativeDirectory.empty())
        Cache().clear();
    else
        Cache().erase(std::string(nativeDirectory));
}

std::string GetCurrentDirectoryName() {
    std::lock_guard<std::mutex> guard(CurrentMutex());
    std::string s = rtl::Utf8ToCp1252(CurrentNative());
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

bool SetCurrentDirectoryName(std::string_view path) {
    auto native = ResolvePath(path);
    if (!native) return false;
    struct stat st;
    if (stat(native->CStr(), &st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    std::lock_guard<std::mutex> guard(CurrentMutex());
    CurrentNative() = native->Bytes();
    return true;
}

}  // namespace platform::os
