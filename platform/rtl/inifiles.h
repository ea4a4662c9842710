#pragma once
// Settings files of the "[section]" / "key=value" form.
//
// TIniDocument is the one reading of such a file that every reader here
// shares (the settings-file class below and the profile-file calls of
// profile.h): lines end with CR LF, LF or CR; sections and keys are found
// without regard to case (CP1252 table) and with blanks around them ignored;
// the first of two equal sections or keys counts; lines beginning with ';'
// are comments. Changes keep every other line (comments, blank lines, other
// keys) and the order of sections and keys: a changed key keeps its place and
// its spelling, a new key goes after the last line of its section that is
// not blank, a new section goes to the end. The text is written with CR LF.
// A UTF-8 byte-order mark at the start is skipped and written back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace platform::rtl {

class TIniDocument {
public:
    TIniDocument() = default;
    explicit TIniDocument(std::string_view text) { Parse(text); }

    void Parse(std::string_view text);
    // Every line followed by CR LF.
    std::string Text() const;
    void Clear();

    bool SectionExists(std::string_view section) const;
    // The value after the first '=' of the key's line, blanks kept (valid
    // until the next change); nothing when the section or the key is missing.
    std::optional<std::string_view> FindValue(std::string_view section, std::string_view key) const;
    // Creates the section and the key where needed.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool EraseSection(std::string_view section);

    // Section names as written (blanks around them dropped), in file order.
    std::vector<std::string> SectionNames() const;
    // Key names of a section, in file order (the first of equal keys only).
    std::vector<std::string> KeyNames(std::string_view section) const;
    // The lines of a section that are neither blank nor comments, trimmed.
    std::vector<std::string> SectionLines(std::string_view section) const;
    // Replaces the lines of a section (created at the end when missing).
    void ReplaceSection(std::string_view section, const std::vector<std::string>& lines);

private:
    struct Section {
        std::string name;
        std::string header;            // the line as it stood; empty for the lines before the first section
        std::vector<std::string> lines;
    };
    Section* Find(std::string_view section);
    const Section* Find(std::string_view section) const;
    Section& FindOrAdd(std::string_view section);

    std::vector<Section> sections_;   // sections_[0]: the lines before the first header
    bool mark_ = false;               // the text began with a UTF-8 byte-order mark
};

// A settings file held in memory: read when it is made, changed in memory,
// written by UpdateFile. Values are read with the blanks around them dropped.
class TMemIniFile {
public:
    // Reads the file when it exists; a missing or unreadable file gives an
    // empty one (an unreadable one is then never written: UpdateFile raises).
    explicit TMemIniFile(std::string_view fileName);
    virtual ~TMemIniFile() = default;

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Decimal, or hex after "$" or "0x"; anything else, or a number outside
    // the 32-bit range, gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // A number other than 0 is true; a value that is no number gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // Writes "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section) const { return doc_.SectionExists(section); }
    bool ValueExists(std::string_view section, std::string_view key) const;
    void ReadSections(TStringList& names) const;
    void ReadSection(std::string_view section, TStringList& keys) const;
    // "key=value" lines of a section.
    void ReadSectionValues(std::string_view section, TStringList& lines) const;
    void EraseSection(std::string_view section) { doc_.EraseSection(section); }
    void DeleteKey(std::string_view section, std::string_view key) { doc_.DeleteKey(section, key); }
    void Clear() { doc_.Clear(); }

    // The whole text, CR LF after each line; SetText replaces the content.
    std::string Text() const { return doc_.Text(); }
    void SetText(std::string_view text) { doc_.Parse(text); }

    // Writes the content to the file (replacing it in one step). Raises
    // EFCreateError "Cannot create file \"<name>\"" when it cannot be written.
    virtual void UpdateFile();

private:
    std::string fileName_;
    TIniDocument doc_;
    bool unreadable_ = false;
};

// Integer reading of the settings-file class: optional sign, decimal or hex
// after "$"/"0x" (at most 32 bits, hex taken as two's complement), blanks
// around allowed. False for anything else.
bool TryIniTextToInt(std::string_view text, int& value);

}  // namespace platform::rtl
