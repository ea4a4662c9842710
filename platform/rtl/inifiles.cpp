/*
 * Keeps a settings text as sections of raw lines and edits those lines in place, so whatever a
 * change does not touch survives. Parsing sorts lines under the last header seen, and each lookup
 * scans them again, since no index of keys is kept. The first section is a nameless holder for
 * lines before any header, which is why searches start at 1. The file class loads one such
 * document when constructed, and its changes reach the disk only through UpdateFile.
 */
#include "platform/rtl/inifiles.h"

#include <charconv>

#include "platform/os/wholefile.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/floattext.h"

namespace platform::rtl {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The cast matters where char is signed: bytes from 0x80 up would be negative and count as blanks.
// Tabs and other control characters do count.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperCp1252(static_cast<unsigned char>(a[i])) != UpperCp1252(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The section name of a header line, or false when the line is none.
bool HeaderName(std::string_view line, std::string_view& name) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return false;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// The key of an entry line, or false for blank lines, comments and lines
// without '='.
bool EntryKey(std::string_view line, std::string_view& key) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return false;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(line.substr(0, eq));
    return true;
}

// Call it only after EntryKey has accepted the line: without '=' the position npos + 1 wraps to 0
// and the whole line would come back.
std::string_view EntryValue(std::string_view line) { return line.substr(line.find('=') + 1); }

}  // namespace

// ---------------------------------------------------------------- TIniDocument

void TIniDocument::Parse(std::string_view text) {
    // The old lines are destroyed before text is read, so text must not be a view into this
    // document, such as a result of FindValue.
    sections_.clear();
    sections_.push_back({});
    // A UTF-8 byte-order mark in front is no part of the first line; it is
    // written back in front of the text.
    mark_ = text.starts_with(kByteOrderMark);
    if (mark_) text.remove_prefix(kByteOrderMark.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        const std::string_view line = text.substr(pos, end - pos);
        std::string_view name;
        if (HeaderName(line, name))
            sections_.push_back({std::string(name), std::string(line), {}});
        else
            sections_.back().lines.emplace_back(line);
        pos = end;
        // Steps over one line end, taking CR LF as a single one. "a\n\nb" gives three lines, while
        // a line end at the very end of the text adds no empty line.
        if (pos < text.size() && text[pos++] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
}

std::string TIniDocument::Text() const {
    std::string out(mark_ ? kByteOrderMark : std::string_view());
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        if (i > 0) out.append(s.header).append("\r\n");
        for (const std::string& line : s.lines) out.append(line).append("\r\n");
    }
    return out;
}

// Even the nameless first section goes; FindOrAdd puts it back before it adds another.
void TIniDocument::Clear() {
    sections_.clear();
    mark_ = false;
}

// The pointer leads into sections_, so adding or erasing a section invalidates it.
TIniDocument::Section* TIniDocument::Find(std::string_view section) {
    const std::string_view name = Trim(section);
    for (size_t i = 1; i < sections_.size(); ++i) {
        if (SameText(sections_[i].name, name)) return &sections_[i];
    }
    return nullptr;
}

const TIniDocument::Section* TIniDocument::Find(std::string_view section) const {
    return const_cast<TIniDocument*>(this)->Find(section);
}

TIniDocument::Section& TIniDocument::FindOrAdd(std::string_view section) {
    if (Section* s = Find(section)) return *s;
    if (sections_.empty()) sections_.push_back({});
    // A blank line before the new section, unless the text ends with one.
    Section& last = sections_.back();
    // A document without any content gets no blank line, so its first header becomes the first
    // line of the text.
    const bool empty = sections_.size() == 1 && last.lines.empty();
    if (!empty && (last.lines.empty() || !Trim(last.lines.back()).empty())) last.lines.emplace_back();
    const std::string name(Trim(section));
    sections_.push_back({name, "[" + name + "]", {}});
    return sections_.back();
}

bool TIniDocument::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

// Only the first section of that name is searched; a key that stands only in a later section of
// the same name is not found.
std::optional<std::string_view> TIniDocument::FindValue(std::string_view section, std::string_view key) const {
    const Section* s = Find(section);
    if (!s) return std::nullopt;
    const std::string_view wanted = Trim(key);
    for (const std::string& line : s->lines) {
        std::string_view k;
        if (EntryKey(line, k) && SameText(k, wanted)) return EntryValue(line);
    }
    return std::nullopt;
}

void TIniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    Section& s = FindOrAdd(section);
    const std::string_view wanted = Trim(key);
    for (std::string& line : s.lines) {
        std::string_view k;
        if (EntryKey(line, k) && SameText(k, wanted)) {
            // The line is rebuilt from key and value, dropping blanks around the key: " Width = 5"
            // set to 7 becomes "Width=7". The new string is complete before it replaces the line
            // that k points into.
            line = std::string(k) + "=" + std::string(value);
            return;
        }
    }
    // Steps back over blank lines at the end, so they still separate this section from the next:
    // "x=1", "" becomes "x=1", "y=2", "".
    size_t at = s.lines.size();
    while (at > 0 && Trim(s.lines[at - 1]).empty()) --at;
    s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(wanted) + "=" + std::string(value));
}

// Removes the first match only; a later line with an equal key then becomes the one that counts.
bool TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
    Section* s = Find(section);
    if (!s) return false;
    const std::string_view wanted = Trim(key);
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
        std::string_view k;
        if (EntryKey(*it, k) && SameText(k, wanted)) {
            s->lines.erase(it);
            return true;
        }
    }
    return false;
}

bool TIniDocument::EraseSection(std::string_view section) {
    Section* s = Find(section);
    if (!s) return false;
    // The pointer's distance from the start of the vector is the section's index, which is at
    // least 1 because Find skips the nameless section.
    sections_.erase(sections_.begin() + (s - sections_.data()));
    return true;
}

std::vector<std::string> TIniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (size_t i = 1; i < sections_.size(); ++i) names.push_back(sections_[i].name);
    return names;
}

std::vector<std::string> TIniDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> keys;
    const Section* s = Find(section);
    if (!s) return keys;
    for (const std::string& line : s->lines) {
        std::string_view k;
        if (!EntryKey(line, k)) continue;
        bool seen = false;
        for (const std::string& have : keys) seen = seen || SameText(have, k);
        if (!seen) keys.emplace_back(k);
    }
    return keys;
}

// Lines without '=' are included and repeated ones are kept, unlike in KeyNames.
std::vector<std::string> TIniDocument::SectionLines(std::string_view section) const {
    std::vector<std::string> lines;
    const Section* s = Find(section);
    if (!s) return lines;
    for (const std::string& line : s->lines) {
        const std::string_view t = Trim(line);
        if (!t.empty() && t.front() != ';') lines.emplace_back(t);
    }
    return lines;
}

// The header keeps its spelling, and the new lines are stored as given, without being parsed.
void TIniDocument::ReplaceSection(std::string_view section, const std::vector<std::string>& lines) {
    Section& s = FindOrAdd(section);
    s.lines = lines;
}

// ---------------------------------------------------------------- TMemIniFile

bool TryIniTextToInt(std::string_view text, int& value) {
    // Decimal text goes to TryStrToInt with its sign; only hex is handled here. "$FF" gives 255,
    // "-$10" gives -16 and "$FFFFFFFF" gives -1.
    std::string_view t = Trim(text);
    bool negative = false;
    std::string_view digits = t;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    const bool hex = (!digits.empty() && digits.front() == '$') ||
                     (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'));
    if (!hex) return TryStrToInt(t, value);
    digits.remove_prefix(digits.front() == '$' ? 1 : 2);
    // The limit counts leading zeros too, so nine digits are refused even for a small number.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    // The end check refuses trailing characters, as in "$1G", where from_chars stops early without
    // an error.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    if (negative) v = 0u - v;
    value = static_cast<int>(v);
    return true;
}

// A failed read is remembered in unreadable_, which no method resets, so later changes in memory
// do not make UpdateFile write.
TMemIniFile::TMemIniFile(std::string_view fileName) : fileName_(fileName) {
    std::string text;
    unreadable_ = !platform::os::ReadWholeFileIfPresent(fileName_, text);
    doc_.Parse(text);
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    const auto v = doc_.FindValue(section, key);
    // The default stands in for a missing key only: "key=" gives an empty string.
    return v ? std::string(Trim(*v)) : std::string(defaultValue);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    doc_.SetValue(section, key, value);
}

int TMemIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    int value = 0;
    return TryIniTextToInt(ReadString(section, key, ""), value) ? value : defaultValue;
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, IntToStr(value));
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // The default travels as 1 or 0, so text such as "yes", being no number, returns it unchanged.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return doc_.FindValue(section, key).has_value();
}

void TMemIniFile::ReadSections(TStringList& names) const {
    names.Clear();
    for (const std::string& n : doc_.SectionNames()) names.Add(n);
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) const {
    keys.Clear();
    for (const std::string& k : doc_.KeyNames(section)) keys.Add(k);
}

// Built from the distinct keys, so a repeated key appears once with its first value, and " a = 1 "
// comes out as "a=1".
void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& lines) const {
    lines.Clear();
    for (const std::string& k : doc_.KeyNames(section))
        lines.Add(k + "=" + ReadString(section, k, ""));
}

void TMemIniFile::UpdateFile() {
    // A file that exists but could not be read is not replaced by what little is known of it.
    if (unreadable_ || !platform::os::WriteFileAtomically(fileName_, doc_.Text()))
        throw EFCreateError("Cannot create file \"" + fileName_ + "\"");
}

}  // namespace platform::rtl
