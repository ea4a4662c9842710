#pragma once
// The profile-file calls of the system's programs, over settings files read
// as TIniDocument (inifiles.h) reads them.
//
// File names are the system's paths (CP1252, '\' or '/'); a bare name without
// a folder lies in the Windows folder (GetWindowsDirectoryName,
// platform/os/shellfolders.h), as on the original system. Every call reads
// the file afresh; a write reads it, changes it and replaces it in one step.
//
// Reading a value: the text after '=' without the blanks around it; when it
// then begins and ends with the same quote (' or "), without those quotes.
// A missing key gives the default without its trailing blanks (no default:
// empty). The result is cut to the buffer: at most size - 1 characters and a
// terminating zero; the return value is the number of characters copied.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::rtl {

// With a null section: the section names; with a null key: the key names of
// the section. Each name is followed by a zero and the list by one more.
// When the list does not fit, the last name is cut and followed by two zeros,
// and the result is size - 2.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* fileName);
// The value as an integer: blanks, an optional sign, then decimal digits, or
// hex after "0x", up to the first other character (taken modulo 2^32); a
// value without digits is 0. A missing key or an empty value gives the
// default.
uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue, const char* fileName);
// The "key=value" lines of a section (comments and blank lines left out),
// each followed by a zero, the list by one more; cut as above.
uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size, const char* fileName);
uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName);

// Sets a key (the file and the section are created when missing); a null
// value deletes the key, a null key the whole section. Nonzero on success;
// zero when the file cannot be written or the section is null.
int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);
// Replaces the lines of a section with the zero-separated lines of data
// (ended by two zeros).
int32_t WritePrivateProfileSection(const char* section, const char* data, const char* fileName);

// String forms of the reading calls for code of our own: the value cut to
// size - 1 characters as above.
std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::string_view fileName, uint32_t size = 4096);

// The file a profile-file name stands for (a bare name goes to the Windows
// folder).
std::string ProfileFilePath(std::string_view fileName);

}  // namespace platform::rtl
