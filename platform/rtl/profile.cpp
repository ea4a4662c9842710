/*
 * Answers profile-file calls by turning the file name into a path, loading the file into a
 * TIniDocument and working on that document. Reading calls pass a value through CopyCut or a list
 * through CopyList into the caller's buffer. Writing calls load through ReadForChange, alter the
 * document and hand its whole text to WriteDocument, so the load has to succeed before the write.
 * No document outlives its call.
 */
#include "platform/rtl/profile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/shellfolders.h"
#include "platform/os/wholefile.h"
#include "platform/rtl/inifiles.h"

namespace platform::rtl {

namespace {

// The cast keeps bytes from 128 up above ' ' where char is signed; without it an accented CP1252
// letter would be trimmed as a blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A null name or an unreadable file leaves the document unfilled, so readers fall back to defaults
// and empty lists.
TIniDocument ReadDocument(const char* fileName) {
    TIniDocument doc;
    if (fileName) {
        if (auto text = platform::os::ReadWholeFile(ProfileFilePath(fileName))) doc.Parse(*text);
    }
    return doc;
}

// The document for a change: false when the file exists but cannot be read.
bool ReadForChange(const char* fileName, TIniDocument& doc) {
    std::string text;
    // Callers stop on false before WriteDocument, so contents that could not be read are not
    // replaced by a nearly empty document.
    if (!platform::os::ReadWholeFileIfPresent(ProfileFilePath(fileName), text)) return false;
    doc.Parse(text);
    return true;
}

bool WriteDocument(const TIniDocument& doc, const char* fileName) {
    return platform::os::WriteFileAtomically(ProfileFilePath(fileName), doc.Text());
}

// Copies one text, cut to the buffer, with a terminating zero.
uint32_t CopyCut(std::string_view text, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    // One byte is kept for the zero: "abcdef" with size 4 copies "abc" and returns 3. The size
    // test above keeps size - 1 from wrapping.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

// Copies names each followed by a zero and the list by one more; when it does
// not fit, the last name is cut, two zeros end the buffer and size - 2 is the
// result.
uint32_t CopyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    uint32_t at = 0;
    for (const std::string& name : names) {
        // Each name needs its own zero and must leave one byte for the list's. For "ab" and "cd",
        // size 7 fits both and returns 6; size 6 leaves "ab", zero, "c" and two zeros and returns
        // 4.
        if (at + name.size() + 1 > size - 1) {
            // Earlier names may have filled the buffer up to size - 1; starting at size - 2 then
            // copies nothing and keeps the length from wrapping.
            const uint32_t start = std::min(at, size - 2);
            std::memcpy(buffer + start, name.data(), size - 2 - start);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + at, name.data(), name.size());
        at += static_cast<uint32_t>(name.size());
        buffer[at++] = '\0';
    }
    buffer[at] = '\0';
    if (at == 0 && size > 1) buffer[1] = '\0';
    return at;
}

std::string_view Unquote(std::string_view v) {
    v = Trim(v);
    // The length test keeps a lone quote from counting as both ends. One pair goes, and blanks
    // inside it stay.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

std::string ValueOrDefault(const TIniDocument& doc, const char* section, const char* key, const char* def) {
    // A key found with an empty value gives that empty text, not the default.
    if (const auto v = doc.FindValue(section, key)) return std::string(Unquote(*v));
    std::string_view d = def ? std::string_view(def) : std::string_view();
    while (!d.empty() && IsBlank(d.back())) d.remove_suffix(1);
    return std::string(d);
}

}  // namespace

std::string ProfileFilePath(std::string_view fileName) {
    if (fileName.find_first_of("\\/:") != std::string_view::npos) return std::string(fileName);
    return platform::os::GetWindowsDirectoryName() + "/" + std::string(fileName);
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* fileName) {
    const TIniDocument doc = ReadDocument(fileName);
    if (!section) return CopyList(doc.SectionNames(), buffer, size);
    if (!key) return CopyList(doc.KeyNames(section), buffer, size);
    return CopyCut(ValueOrDefault(doc, section, key, defaultValue), buffer, size);
}

std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::string_view fileName, uint32_t size) {
    const std::string s(section), k(key), d(defaultValue), f(fileName);
    std::vector<char> buffer(size == 0 ? 1 : size);
    const uint32_t n = GetPrivateProfileString(s.c_str(), k.c_str(), d.c_str(), buffer.data(), size, f.c_str());
    return std::string(buffer.data(), n);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue, const char* fileName) {
    if (!section || !key) return static_cast<uint32_t>(defaultValue);
    const TIniDocument doc = ReadDocument(fileName);
    const auto v = doc.FindValue(section, key);
    if (!v) return static_cast<uint32_t>(defaultValue);
    // The value as the string call gives it in a buffer of 30 characters.
    std::string_view t = Unquote(*v);
    t = t.substr(0, 29);
    // Only a text with no characters gives the default; a quoted blank passes this test and ends
    // as 0.
    if (t.empty()) return static_cast<uint32_t>(defaultValue);
    size_t i = 0;
    while (i < t.size() && IsBlank(t[i])) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    uint32_t base = 10;
    if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    uint32_t value = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        // Unsigned arithmetic wraps, so "4294967297" gives 1.
        value = value * base + digit;
    }
    // For "-5" this is 4294967291, which cast to int32_t is -5 again.
    return negative ? 0u - value : value;
}

uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size, const char* fileName) {
    if (!section) return CopyCut("", buffer, size);
    return CopyList(ReadDocument(fileName).SectionLines(section), buffer, size);
}

uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName) {
    return CopyList(ReadDocument(fileName).SectionNames(), buffer, size);
}

int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName) {
    if (!fileName) return 0;
    if (!section) return key == nullptr && value == nullptr;  // a flush request: nothing is cached
    TIniDocument doc;
    if (!ReadForChange(fileName, doc)) return 0;
    if (!key)
        doc.EraseSection(section);
    else if (!value)
        doc.DeleteKey(section, key);
    else
        doc.SetValue(section, key, value);
    return WriteDocument(doc, fileName) ? 1 : 0;
}

int32_t WritePrivateProfileSection(const char* section, const char* data, const char* fileName) {
    if (!section || !fileName) return 0;
    TIniDocument doc;
    if (!ReadForChange(fileName, doc)) return 0;
    if (!data) {
        doc.EraseSection(section);
    } else {
        std::vector<std::string> lines;
        // Each step passes one line and its zero; an empty line ends the data, so "a=1", zero,
        // "b=2", two zeros gives two lines.
        for (const char* p = data; *p; p += std::strlen(p) + 1) lines.emplace_back(p);
        doc.ReplaceSection(section, lines);
    }
    return WriteDocument(doc, fileName) ? 1 : 0;
}

}  // namespace platform::rtl
