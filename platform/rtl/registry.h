#pragma once
// The registry: keys with typed values, in two files of keys and values
// written atomically under a lock.
//   HKEY_CURRENT_USER:  $VENDARO_USER_REGISTRY, else
//                       $XDG_CONFIG_HOME/vendaro/HKCU.reg (~/.config by default)
//   HKEY_LOCAL_MACHINE: $VENDARO_MACHINE_REGISTRY, else /etc/vendaro/HKLM.reg
// Key paths are texts with '\' between the names ("Software\Tamberon\Vendaro 2.0");
// names of keys and values are found without regard to case (CP1252 table).
// Every change reads the file afresh under an exclusive lock of its lock file
// ("<file>.lock"), changes it and replaces the file in one step, so that
// several processes can change one store; a read sees either the old or the
// new file. The per-user files are private (mode 0600). Keys and values are
// found through an index; the last reading of each store is kept and used
// again while the file's text is the same, so that a read of a store that
// did not change costs a read of its file, not its parsing.
//
// File form (CP1252 text, CR LF): "[key path]" lines (the path runs to the
// last "]" of the line, so names may hold "]") and value lines
// "\"name\"=type:data" with type sz, expand_sz, multi_sz, dword, qword or
// binary; texts with '\\', '"', and bytes below 32 written as "\\", "\"" and
// "\xHH"; numbers and binary data as hex.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/stringlist.h"

namespace platform::rtl {

enum class TRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdMultiString, rdInteger, rdInt64, rdBinary };

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

struct TRegValue {
    TRegDataType type = TRegDataType::rdUnknown;
    std::string data;  // texts as they are; numbers as 4 or 8 little-endian bytes
};

// The file of a root key, in the kernel's bytes (UTF-8, as $HOME and the
// variables above give it); SetRegistryFile replaces it for
// this process (tests), empty goes back to the rule above.
std::string RegistryFile(TRootKey root);
void SetRegistryFile(TRootKey root, std::string_view path);

// One store, read and changed through its file.
class TRegistryStore {
public:
    explicit TRegistryStore(TRootKey root) : root_(root) {}

    bool KeyExists(std::string_view key) const;
    // Creates the key and its parents. False when the file cannot be written.
    bool CreateKey(std::string_view key);
    // Deletes the key with its subkeys and values.
    bool DeleteKey(std::string_view key);
    std::optional<TRegValue> ReadValue(std::string_view key, std::string_view name) const;
    // Creates the key when missing.
    bool WriteValue(std::string_view key, std::string_view name, const TRegValue& value);
    bool DeleteValue(std::string_view key, std::string_view name);
    std::vector<std::string> SubKeyNames(std::string_view key) const;
    std::vector<std::string> ValueNames(std::string_view key) const;

private:
    TRootKey root_;
};

// The window toolkit's registry class: a current key opened below the root.
class TRegistry {
public:
    explicit TRegistry(TRootKey root = TRootKey::HKEY_CURRENT_USER) : root_(root) {}

    TRootKey RootKey() const { return root_; }
    void SetRootKey(TRootKey root) {
        CloseKey();
        root_ = root;
    }
    // A path beginning with '\' is taken from the root, any other below the
    // current key. False when the key is missing (and not to be created) or
    // cannot be created.
    bool OpenKey(std::string_view key, bool canCreate);
    bool OpenKeyReadOnly(std::string_view key);
    void CloseKey() { current_.clear(); open_ = false; }
    const std::string& CurrentPath() const { return current_; }

    bool KeyExists(std::string_view key) const;
    bool DeleteKey(std::string_view key);
    bool ValueExists(std::string_view name) const;
    TRegDataType GetDataType(std::string_view name) const;
    bool DeleteValue(std::string_view name);
    void GetKeyNames(TStringList& names) const;
    void GetValueNames(TStringList& names) const;

    // Values of another type raise ERegistryException "Invalid data type for
    // '<name>'"; a missing string reads as empty, other missing values raise
    // "Failed to get data for '<name>'". Writes that fail (or go to a key
    // opened read-only) raise "Failed to set data for '<name>'".
    std::string ReadString(std::string_view name) const;
    void WriteString(std::string_view name, std::string_view value);
    void WriteExpandString(std::string_view name, std::string_view value);
    int32_t ReadInteger(std::string_view name) const;
    void WriteInteger(std::string_view name, int32_t value);
    bool ReadBool(std::string_view name) const { return ReadInteger(name) != 0; }
    void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
    std::string ReadBinaryData(std::string_view name) const;
    void WriteBinaryData(std::string_view name, std::string_view data);

private:
    std::string Full(std::string_view key) const;

    TRootKey root_;
    std::string current_;
    bool open_ = false;
    bool readOnly_ = false;
};

// The registry read and written like a settings file: a section is a subkey
// of the base key, a key a value name. Missing values or values of another
// type give the default; write failures raise ERegistryException.
class TRegistryIniFile {
public:
    TRegistryIniFile(std::string_view baseKey, TRootKey root = TRootKey::HKEY_CURRENT_USER)
        : base_(baseKey), store_(root) {}

    std::string ReadString(std::string_view section, std::string_view name, std::string_view defaultValue) const;
    void WriteString(std::string_view section, std::string_view name, std::string_view value);
    // An integer value, or a text that is a decimal number.
    int32_t ReadInteger(std::string_view section, std::string_view name, int32_t defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view name, int32_t value);
    bool ReadBool(std::string_view section, std::string_view name, bool defaultValue) const {
        return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
    }
    void WriteBool(std::string_view section, std::string_view name, bool value) {
        WriteInteger(section, name, value ? 1 : 0);
    }
    bool ValueExists(std::string_view section, std::string_view name) const;
    void DeleteKey(std::string_view section, std::string_view name);
    void EraseSection(std::string_view section);

private:
    std::string Key(std::string_view section) const;

    std::string base_;
    TRegistryStore store_;
};

}  // namespace platform::rtl
