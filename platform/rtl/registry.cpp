/*
 * Keeps each registry root as a tree of keys and values in a text file and gives access to it at
 * three levels: TRegistryStore by full path, TRegistry relative to a current key, and
 * TRegistryIniFile with sections as keys below a base. The upper two go through TRegistryStore,
 * which hands a callback to Load for reading or Modify for changing. Both take the parsed TRegFile
 * from the root's TKeptStore, which is reused while the file's text stays the same. Modify takes
 * the file lock first and the store's mutex second. Paths pass through NormalKey before they reach
 * TRegFile.
 */
#include "platform/rtl/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/os/wholefile.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/floattext.h"

namespace platform::rtl {

namespace {

// ---------------------------------------------------------------- file locations

std::mutex& FileMutex() {
    static std::mutex m;
    return m;
}
std::string& OverrideFile(TRootKey root) {
    // Slot 0 is the current user's, slot 1 serves any other root; an empty entry means no
    // override. Callers hold FileMutex while they use the reference.
    static std::string files[2];
    return files[root == TRootKey::HKEY_CURRENT_USER ? 0 : 1];
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string UserConfigFolder() {
    std::string config = EnvOr("XDG_CONFIG_HOME", "");
    // A relative folder would make the store's place depend on the working directory, so only a
    // path from '/' is taken.
    if (config.empty() || config[0] != '/') config = EnvOr("HOME", "/tmp") + "/.config";
    return config;
}

// ---------------------------------------------------------------- names

// The path with its names joined by single '\'.
std::string NormalKey(std::string_view key) {
    // Leading, trailing and doubled separators drop out: "\Software\\App\" becomes "Software\App".
    // A path of separators alone becomes empty, which stands for the root.
    std::string out;
    size_t i = 0;
    while (i < key.size()) {
        while (i < key.size() && key[i] == '\\') ++i;
        size_t end = i;
        while (end < key.size() && key[end] != '\\') ++end;
        if (end > i) {
            if (!out.empty()) out += '\\';
            out.append(key.substr(i, end - i));
        }
        i = end;
    }
    return out;
}

// ---------------------------------------------------------------- text form

std::string Escape(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned, since a negative char would pass the test for control characters and index
    // hex out of range.
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c == 127) {
            // Line breaks must not appear raw, because Parse splits the text at them. A line feed,
            // 10, becomes "\x0A": 10 >> 4 is 0 and 10 & 15 is 10, the digit A.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads an escaped text up to an unescaped stop character (or the end);
// pos is left at the stop character.
std::string Unescape(std::string_view s, size_t& pos, char stop) {
    std::string out;
    // An escaped stop character is consumed with its '\' inside the loop and so does not end it.
    // Callers that want the rest of the text pass a zero, which Escape writes as "\x00" and so
    // does not leave raw.
    while (pos < s.size() && s[pos] != stop) {
        char c = s[pos++];
        if (c == '\\' && pos < s.size()) {
            const char e = s[pos++];
            // Without two hex digits after it, the x stands for itself: "\xZ1" gives "xZ1". A '\'
            // that ends the text is kept as it is.
            if (e == 'x' && pos + 2 <= s.size() && HexDigit(s[pos]) >= 0 &&
                HexDigit(s[pos + 1]) >= 0) {
                c = static_cast<char>(HexDigit(s[pos]) * 16 + HexDigit(s[pos + 1]));
                pos += 2;
            } else {
                c = e;
            }
        }
        out += c;
    }
    return out;
}

std::string HexBytes(std::string_view data) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

bool UnhexBytes(std::string_view text, std::string& data) {
    if (text.size() % 2) return false;
    data.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int a = HexDigit(text[i]), b = HexDigit(text[i + 1]);
        if (a < 0 || b < 0) return false;
        data += static_cast<char>(a * 16 + b);
    }
    return true;
}

std::string NumberHex(std::string_view data) {
    // Little-endian bytes, written most significant first.
    std::string reversed(data.rbegin(), data.rend());
    return HexBytes(reversed);
}

bool UnhexNumber(std::string_view text, size_t bytes, std::string& data) {
    // The exact width is required, so a dword of "1" is refused while "0000000A" gives the bytes
    // 0A 00 00 00.
    if (text.size() != 2 * bytes || !UnhexBytes(text, data)) return false;
    data = std::string(data.rbegin(), data.rend());
    return true;
}

struct TTypeName {
    TRegDataType type;
    std::string_view name;
};
// Read both ways: Parse goes from name to type, Text from type to name. Changing a name here would
// cut off values already stored under it.
constexpr TTypeName TypeNames[] = {
    {TRegDataType::rdString, "sz"},         {TRegDataType::rdExpandString, "expand_sz"},
    {TRegDataType::rdMultiString, "multi_sz"}, {TRegDataType::rdInteger, "dword"},
    {TRegDataType::rdInt64, "qword"},       {TRegDataType::rdBinary, "binary"},
};

// ---------------------------------------------------------------- the file

// A name or path as it is found: every character in upper case.
std::string Folded(std::string_view name) {
    // Keys of the hash indexes are made here, so this must fold exactly as SameName compares;
    // otherwise a name would be found or missed depending on how many values its key has.
    std::string out(name);
    for (char& c : out) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
    return out;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperCp1252(static_cast<unsigned char>(a[i])) != UpperCp1252(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One key with its values. The vector keeps file order; below kIndexFrom values a lookup scans it,
// and from there on it trusts index alone, so Add and Erase must keep index complete from that
// size up.
struct TKeyNode {
    std::string path;
    std::vector<std::pair<std::string, TRegValue>> values;  // in file order
    // Folded name -> place in values, once a key holds many values.
    std::unordered_map<std::string, size_t> index;
    std::vector<size_t> children;  // places of the keys right below, in file order
    // A removed key stays as an empty slot, because index_ and the children lists refer to keys by
    // place.
    bool deleted = false;

    static constexpr size_t kIndexFrom = 16;

    size_t Place(std::string_view name) const {
        if (values.size() >= kIndexFrom) {
            const auto it = index.find(Folded(name));
            return it == index.end() ? SIZE_MAX : it->second;
        }
        for (size_t i = 0; i < values.size(); ++i)
            if (SameName(values[i].first, name)) return i;
        return SIZE_MAX;
    }
    // The pointer leads into values and is good until the next Add or Erase.
    const TRegValue* Value(std::string_view name) const {
        const size_t at = Place(name);
        return at == SIZE_MAX ? nullptr : &values[at].second;
    }
    // The first of two equal names counts.
    void Add(std::string_view name, TRegValue value) {
        if (Place(name) != SIZE_MAX) return;
        values.emplace_back(std::string(name), std::move(value));
        // The 16th value builds the whole index, as the fifteen before it have no entries; the
        // 17th just adds itself with place 16.
        if (values.size() == kIndexFrom) Reindex();
        else if (values.size() > kIndexFrom) index.emplace(Folded(name), values.size() - 1);
    }
    void Set(std::string_view name, const TRegValue& value) {
        const size_t at = Place(name);
        if (at != SIZE_MAX) values[at].second = value;
        else Add(name, value);
    }
    bool Erase(std::string_view name) {
        const size_t at = Place(name);
        if (at == SIZE_MAX) return false;
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
        // The values behind the erased one move down a place, so the stored places are rebuilt;
        // falling from 16 to 15 values just clears them.
        Reindex();
        return true;
    }

private:
    void Reindex() {
        index.clear();
        if (values.size() < kIndexFrom) return;
        for (size_t i = 0; i < values.size(); ++i) index.emplace(Folded(values[i].first), i);
    }
};

// The keys of a store in file order, found through an index by their
// folded paths; each key knows the keys right below it.
class TRegFile {
public:
    void Parse(std::string_view text);
    std::string Text() const;

    // Expects a path in NormalKey's form. The pointer is good until a key is added, since keys_
    // may then move.
    TKeyNode* Find(std::string_view key) {
        const auto it = index_.find(Folded(key));
        return it == index_.end() ? nullptr : &keys_[it->second];
    }
    const TKeyNode* Find(std::string_view key) const { return const_cast<TRegFile*>(this)->Find(key); }
    // Every parent of a key has its own entry (Create makes them).
    bool Exists(std::string_view key) const { return key.empty() || Find(key) != nullptr; }
    TKeyNode& Create(std::string_view key) { return keys_[CreateAt(key)]; }
    bool Delete(std::string_view key) {
        const auto it = index_.find(Folded(key));
        if (it == index_.end()) return false;
        const size_t at = it->second;
        // The parent's list is found through index_, and at() would throw for a parent without an
        // entry; this relies on CreateAt making every parent.
        std::vector<size_t>& siblings = ChildrenOf(Parent(key));
        std::erase(siblings, at);
        Drop(at);
        return true;
    }
    // The names of the keys right below key, in file order.
    std::vector<std::string> Children(std::string_view key) const {
        std::vector<std::string> names;
        const std::vector<size_t>* below = &root_;
        if (!key.empty()) {
            const TKeyNode* node = Find(key);
            if (!node) return names;
            below = &node->children;
        }
        names.reserve(below->size());
        for (const size_t i : *below) {
            const std::string& path = keys_[i].path;
            const size_t slash = path.rfind('\\');
            names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
        }
        return names;
    }

private:
    // "A\B\C" gives "A\B", then "A", then empty; that last step ends the walk in CreateAt. The
    // view points into key.
    static std::string_view Parent(std::string_view key) {
        const size_t slash = key.rfind('\\');
        return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
    }
    std::vector<size_t>& ChildrenOf(std::string_view key) {
        return key.empty() ? root_ : keys_[index_.at(Folded(key))].children;
    }
    // The place of a key, made with its parents where missing.
    size_t CreateAt(std::string_view key) {
        // Up to the nearest key that is there, then down making the rest.
        std::vector<std::pair<std::string_view, std::string>> missing;
        // Stays SIZE_MAX when no part of the path exists; the first key made then goes into root_.
        size_t parentAt = SIZE_MAX;
        for (std::string_view k = key; !k.empty(); k = Parent(k)) {
            std::string folded = Folded(k);
            if (const auto it = index_.find(folded); it != index_.end()) {
                parentAt = it->second;
                break;
            }
            missing.emplace_back(k, std::move(folded));
        }
        // Walked from the back, so parents come before children. With just "A" there, "A\B\C"
        // leaves "A\B\C" and "A\B" in missing, and "A\B" is made first.
        for (auto m = missing.rbegin(); m != missing.rend(); ++m) {
            // Places are kept instead of references, because growing keys_ can move its nodes.
            const size_t at = keys_.size();
            keys_.emplace_back();
            keys_.back().path = std::string(m->first);
            index_.emplace(std::move(m->second), at);
            (parentAt == SIZE_MAX ? root_ : keys_[parentAt].children).push_back(at);
            parentAt = at;
        }
        return parentAt;
    }
    // Takes a key and the keys below it out of the store.
    void Drop(size_t top) {
        std::vector<size_t> pending{top};
        while (!pending.empty()) {
            const size_t at = pending.back();
            pending.pop_back();
            // The children are noted before their node is cleared below, and the index entry goes
            // while path is still there to be folded.
            pending.insert(pending.end(), keys_[at].children.begin(), keys_[at].children.end());
            index_.erase(Folded(keys_[at].path));
            // Emptied in place: erasing the slot would shift the places of the keys behind it. A
            // key made again later gets a new slot at the end.
            keys_[at] = TKeyNode{};
            keys_[at].deleted = true;
        }
    }

    std::vector<TKeyNode> keys_;
    std::unordered_map<std::string, size_t> index_;
    std::vector<size_t> root_;  // the keys without a parent
};

void TRegFile::Parse(std::string_view text) {
    keys_.clear();
    index_.clear();
    root_.clear();
    size_t current = SIZE_MAX;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
        if (line.empty()) continue;
        if (line.front() == '[') {
            // The path runs to the last "]" of the line, so that names may
            // hold "]" themselves.
            const size_t close = line.rfind(']');
            const std::string_view inner = line.substr(0, close);
            size_t at = 1;
            // Unescaping comes first, as Text writes the separator doubled: "[Software\\App]"
            // holds the path "Software\App".
            const std::string path = NormalKey(Unescape(inner, at, '\0'));
            // A header that comes twice leads back to the same key, and its values add up. An
            // empty path gives SIZE_MAX, so the value lines below it are skipped.
            current = CreateAt(path);
            continue;
        }
        if (line.front() != '"' || current == SIZE_MAX) continue;
        size_t at = 1;
        const std::string name = Unescape(line, at, '"');
        // Here at is on the closing quote, or at the line's end when there is none; a line without
        // '=' right after the quote is skipped. The next change writes the file without skipped
        // lines.
        if (at + 1 >= line.size() || line[at + 1] != '=') continue;
        at += 2;
        // The first colon ends the type, so data may hold more of them: "Dir"=sz:C:\\Temp gives
        // type sz and the text C:\Temp.
        const size_t colon = line.find(':', at);
        if (colon == std::string_view::npos) continue;
        const std::string_view typeName = line.substr(at, colon - at);
        const std::string_view data = line.substr(colon + 1);
        TRegValue v;
        for (const TTypeName& t : TypeNames)
            if (t.name == typeName) v.type = t.type;
        bool ok = true;
        switch (v.type) {
            case TRegDataType::rdString:
            case TRegDataType::rdExpandString:
            case TRegDataType::rdMultiString: {
                size_t p = 0;
                v.data = Unescape(data, p, '\0');
                break;
            }
            case TRegDataType::rdInteger: ok = UnhexNumber(data, 4, v.data); break;
            case TRegDataType::rdInt64: ok = UnhexNumber(data, 8, v.data); break;
            case TRegDataType::rdBinary: ok = UnhexBytes(data, v.data); break;
            case TRegDataType::rdUnknown: ok = false; break;
        }
        if (ok) keys_[current].Add(name, std::move(v));
    }
}

std::string TRegFile::Text() const {
    std::string out;
    // Slot order is file order. Parsing this text has to give the same store again, since Modify
    // keeps the two side by side as one reading.
    for (const TKeyNode& k : keys_) {
        if (k.deleted) continue;
        out += "[";
        out += Escape(k.path);
        out += "]\r\n";
        for (const auto& [name, v] : k.values) {
            std::string_view typeName;
            for (const TTypeName& t : TypeNames)
                if (t.type == v.type) typeName = t.name;
            out += '"';
            out += Escape(name);
            out += "\"=";
            out += typeName;
            out += ':';
            switch (v.type) {
                case TRegDataType::rdInteger:
                // Numbers are written with the most significant digit first, binary data in stored
                // order: the bytes 01 00 00 00 give 00000001 as a dword but 01000000 as binary.
                case TRegDataType::rdInt64: out += NumberHex(v.data); break;
                case TRegDataType::rdBinary: out += HexBytes(v.data); break;
                default: out += Escape(v.data); break;
            }
            out += "\r\n";
        }
    }
    return out;
}

// ---------------------------------------------------------------- access

// The last reading of each store: the text of its file and what it holds.
// A read compares the file's text with the kept one and takes the kept
// reading when they are equal, so a store that did not change is not
// parsed again, and one that changed in any way is.
struct TKeptStore {
    // Guards the fields below and is held for as long as file is in use.
    std::mutex mutex;
    bool valid = false;
    // Compared as well, since an override or the environment can point a root to another file.
    std::string path;
    std::string text;
    TRegFile file;
};

TKeptStore& Kept(TRootKey root) {
    static TKeptStore stores[2];
    return stores[root == TRootKey::HKEY_CURRENT_USER ? 0 : 1];
}

// The reading of a file whose text is text (kept.mutex held).
TRegFile& Reading(TKeptStore& kept, const std::string& path, std::string&& text) {
    if (!kept.valid || kept.path != path || kept.text != text) {
        // Cleared first, so that an exception while parsing does not leave a half-filled reading
        // marked as usable.
        kept.valid = false;
        kept.file.Parse(text);
        kept.path = path;
        kept.text = std::move(text);
        kept.valid = true;
    }
    return kept.file;
}

// Runs a read on the store's file as it is now.
template <class Read>
auto Load(TRootKey root, Read read) {
    const std::string path = RegistryFile(root);
    std::string text;
    // An unreadable file counts as an empty store here, so reads report missing keys; Modify
    // refuses instead.
    if (!platform::os::ReadWholeFileIfPresent(platform::os::AsNativePath(path), text)) text.clear();
    TKeptStore& kept = Kept(root);
    std::lock_guard<std::mutex> guard(kept.mutex);
    // The guard ends on return, so the callback must hand back copies, not pointers into the
    // store.
    return read(static_cast<const TRegFile&>(Reading(kept, path, std::move(text))));
}

// Runs a change on the store's file under its lock: read, change, replace.
template <class Change>
bool Modify(TRootKey root, Change change) {
    const std::string path = RegistryFile(root);
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        // Makes each folder on the way: "/a/b/x.reg" gives "/a", then "/a/b". Starting at 1 skips
        // the leading '/'. Results are not looked at, as an existing folder fails too; a folder
        // that is really missing shows when the lock file is opened.
        for (size_t i = 1; i <= folder.size(); ++i)
            if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
    }
    // The lock has its own file, because the store's file is replaced by a change and a lock on it
    // would stay with the replaced one.
    const std::string lockPath = path + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lock);
            return false;
        }
    }
    // Read after the lock is taken, so the change builds on what the last holder wrote.
    std::string text;
    bool ok = platform::os::ReadWholeFileIfPresent(platform::os::AsNativePath(path), text);  // an unreadable store is not replaced
    if (ok) {
        TKeptStore& kept = Kept(root);
        std::lock_guard<std::mutex> guard(kept.mutex);
        TRegFile& file = Reading(kept, path, std::move(text));
        // The kept reading is changed in place: it holds what the file will
        // hold, or is given up when the file could not be written.
        kept.valid = false;
        // False means there is nothing to write: the file stays as it is, and the next access
        // parses it afresh.
        ok = change(file);
        if (ok) {
            std::string written = file.Text();
            ok = platform::os::WriteFileAtomically(platform::os::AsNativePath(path), written, /*private_=*/true);
            if (ok) {
                kept.text = std::move(written);
                kept.valid = true;
            }
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return ok;
}

}  // namespace

std::string RegistryFile(TRootKey root) {
    {
        std::lock_guard<std::mutex> guard(FileMutex());
        // An override wins over the environment, which wins over the default place.
        if (!OverrideFile(root).empty()) return OverrideFile(root);
    }
    if (root == TRootKey::HKEY_CURRENT_USER)
        return EnvOr("VENDARO_USER_REGISTRY", UserConfigFolder() + "/vendaro/HKCU.reg");
    return EnvOr("VENDARO_MACHINE_REGISTRY", "/etc/vendaro/HKLM.reg");
}

void SetRegistryFile(TRootKey root, std::string_view path) {
    std::lock_guard<std::mutex> guard(FileMutex());
    // Takes effect with the next access, whose path then differs from the kept one; an empty path
    // takes the override away.
    OverrideFile(root) = std::string(path);
}

// ---------------------------------------------------------------- TRegistryStore

bool TRegistryStore::KeyExists(std::string_view key) const {
    const std::string k = NormalKey(key);
    return Load(root_, [&](const TRegFile& f) { return f.Exists(k); });
}

bool TRegistryStore::CreateKey(std::string_view key) {
    const std::string k = NormalKey(key);
    return Modify(root_, [&](TRegFile& f) {
        if (!k.empty()) f.Create(k);
        return true;
    });
}

bool TRegistryStore::DeleteKey(std::string_view key) {
    const std::string k = NormalKey(key);
    if (k.empty()) return false;
    bool found = false;
    // The assignment both notes the result for the line below and tells Modify to leave the file
    // alone when the key was not there.
    const bool written = Modify(root_, [&](TRegFile& f) { return found = f.Delete(k); });
    return found && written;
}

std::optional<TRegValue> TRegistryStore::ReadValue(std::string_view key, std::string_view name) const {
    const std::string k = NormalKey(key);
    return Load(root_, [&](const TRegFile& f) -> std::optional<TRegValue> {
        const TKeyNode* node = f.Find(k);
        if (!node) return std::nullopt;
        if (const TRegValue* v = node->Value(name)) return *v;
        return std::nullopt;
    });
}

bool TRegistryStore::WriteValue(std::string_view key, std::string_view name, const TRegValue& value) {
    const std::string k = NormalKey(key);
    return Modify(root_, [&](TRegFile& f) {
        f.Create(k).Set(name, value);
        return true;
    });
}

bool TRegistryStore::DeleteValue(std::string_view key, std::string_view name) {
    const std::string k = NormalKey(key);
    bool found = false;
    const bool written = Modify(root_, [&](TRegFile& f) {
        TKeyNode* node = f.Find(k);
        // The key stays even when its last value goes.
        found = node != nullptr && node->Erase(name);
        return found;
    });
    return found && written;
}

std::vector<std::string> TRegistryStore::SubKeyNames(std::string_view key) const {
    const std::string k = NormalKey(key);
    return Load(root_, [&](const TRegFile& f) { return f.Children(k); });
}

std::vector<std::string> TRegistryStore::ValueNames(std::string_view key) const {
    const std::string k = NormalKey(key);
    return Load(root_, [&](const TRegFile& f) {
        std::vector<std::string> names;
        if (const TKeyNode* node = f.Find(k))
            for (const auto& [n, v] : node->values) names.push_back(n);
        return names;
    });
}

// ---------------------------------------------------------------- TRegistry

namespace {

std::string IntBytes(uint64_t v, size_t n) {
    std::string s;
    // Lowest byte first: 258 in 4 bytes gives 02 01 00 00.
    for (size_t i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

uint64_t BytesInt(std::string_view s) {
    uint64_t v = 0;
    for (size_t i = 0; i < s.size() && i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
}

[[noreturn]] void RaiseType(std::string_view name) {
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
}
[[noreturn]] void RaiseGet(std::string_view name) {
    throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
}
[[noreturn]] void RaiseSet(std::string_view name) {
    throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

}  // namespace

std::string TRegistry::Full(std::string_view key) const {
    // A leading '\' counts from the root, other names from current_: with "Software" open, "App"
    // means "Software\App" and an empty key means "Software".
    if (!key.empty() && key.front() == '\\') return NormalKey(key);
    return NormalKey(current_ + "\\" + std::string(key));
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    const std::string path = Full(key);
    TRegistryStore store(root_);
    if (!store.KeyExists(path) && !(canCreate && store.CreateKey(path))) return false;
    // Set after the checks, so a failed call keeps the former key. No handle is held: the path is
    // looked up in the store by each later call, and a key deleted meanwhile reads as missing.
    current_ = path;
    open_ = true;
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
    const std::string path = Full(key);
    if (!TRegistryStore(root_).KeyExists(path)) return false;
    current_ = path;
    open_ = true;
    // The Write methods test this and raise before the store is touched.
    readOnly_ = true;
    return true;
}

bool TRegistry::KeyExists(std::string_view key) const { return TRegistryStore(root_).KeyExists(Full(key)); }

bool TRegistry::DeleteKey(std::string_view key) { return TRegistryStore(root_).DeleteKey(Full(key)); }

bool TRegistry::ValueExists(std::string_view name) const {
    return TRegistryStore(root_).ReadValue(current_, name).has_value();
}

TRegDataType TRegistry::GetDataType(std::string_view name) const {
    const auto v = TRegistryStore(root_).ReadValue(current_, name);
    return v ? v->type : TRegDataType::rdUnknown;
}

bool TRegistry::DeleteValue(std::string_view name) { return TRegistryStore(root_).DeleteValue(current_, name); }

void TRegistry::GetKeyNames(TStringList& names) const {
    names.Clear();
    for (const std::string& n : TRegistryStore(root_).SubKeyNames(current_)) names.Add(n);
}

void TRegistry::GetValueNames(TStringList& names) const {
    names.Clear();
    for (const std::string& n : TRegistryStore(root_).ValueNames(current_)) names.Add(n);
}

std::string TRegistry::ReadString(std::string_view name) const {
    const auto v = TRegistryStore(root_).ReadValue(current_, name);
    // A missing string is empty text, while ReadInteger and ReadBinaryData raise. Expandable
    // strings come back as stored, with nothing replaced.
    if (!v) return {};
    if (v->type != TRegDataType::rdString && v->type != TRegDataType::rdExpandString) RaiseType(name);
    return v->data;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    if (readOnly_ || !TRegistryStore(root_).WriteValue(current_, name, {TRegDataType::rdString, std::string(value)}))
        RaiseSet(name);
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
    if (readOnly_ ||
        !TRegistryStore(root_).WriteValue(current_, name, {TRegDataType::rdExpandString, std::string(value)}))
        RaiseSet(name);
}

int32_t TRegistry::ReadInteger(std::string_view name) const {
    const auto v = TRegistryStore(root_).ReadValue(current_, name);
    if (!v) RaiseGet(name);
    if (v->type != TRegDataType::rdInteger) RaiseType(name);
    // Through uint32_t first: FF FF FF FF becomes 4294967295 and then -1.
    return static_cast<int32_t>(static_cast<uint32_t>(BytesInt(v->data)));
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
    const TRegValue v{TRegDataType::rdInteger, IntBytes(static_cast<uint32_t>(value), 4)};
    if (readOnly_ || !TRegistryStore(root_).WriteValue(current_, name, v)) RaiseSet(name);
}

std::string TRegistry::ReadBinaryData(std::string_view name) const {
    const auto v = TRegistryStore(root_).ReadValue(current_, name);
    if (!v) RaiseGet(name);
    if (v->type != TRegDataType::rdBinary) RaiseType(name);
    return v->data;
}

void TRegistry::WriteBinaryData(std::string_view name, std::string_view data) {
    if (readOnly_ || !TRegistryStore(root_).WriteValue(current_, name, {TRegDataType::rdBinary, std::string(data)}))
        RaiseSet(name);
}

// ---------------------------------------------------------------- TRegistryIniFile

std::string TRegistryIniFile::Key(std::string_view section) const {
    // An empty section means the base key itself, and a section with '\' in it reaches keys
    // further down.
    return NormalKey(base_ + "\\" + std::string(section));
}

std::string TRegistryIniFile::ReadString(std::string_view section, std::string_view name,
                                         std::string_view defaultValue) const {
    const auto v = store_.ReadValue(Key(section), name);
    // Unlike TRegistry, a value of another type gives the default and does not raise.
    if (!v || (v->type != TRegDataType::rdString && v->type != TRegDataType::rdExpandString))
        return std::string(defaultValue);
    return v->data;
}

void TRegistryIniFile::WriteString(std::string_view section, std::string_view name, std::string_view value) {
    if (!store_.WriteValue(Key(section), name, {TRegDataType::rdString, std::string(value)}))
        RaiseSet(name);
}

int32_t TRegistryIniFile::ReadInteger(std::string_view section, std::string_view name, int32_t defaultValue) const {
    const auto v = store_.ReadValue(Key(section), name);
    if (!v) return defaultValue;
    if (v->type == TRegDataType::rdInteger) return static_cast<int32_t>(static_cast<uint32_t>(BytesInt(v->data)));
    if (v->type == TRegDataType::rdString) {
        // Numbers kept as text are accepted as well; text that TryStrToInt refuses gives the
        // default, and so do the remaining types.
        int value = 0;
        return TryStrToInt(v->data, value) ? value : defaultValue;
    }
    return defaultValue;
}

void TRegistryIniFile::WriteInteger(std::string_view section, std::string_view name, int32_t value) {
    if (!store_.WriteValue(Key(section), name, {TRegDataType::rdInteger, IntBytes(static_cast<uint32_t>(value), 4)}))
        RaiseSet(name);
}

bool TRegistryIniFile::ValueExists(std::string_view section, std::string_view name) const {
    return store_.ReadValue(Key(section), name).has_value();
}

void TRegistryIniFile::DeleteKey(std::string_view section, std::string_view name) {
    store_.DeleteValue(Key(section), name);
}

// Takes the keys below the section along, as TRegFile::Delete does.
void TRegistryIniFile::EraseSection(std::string_view section) { store_.DeleteKey(Key(section)); }

}  // namespace platform::rtl
