/*
 * Turns an RTF template into a filled, protected temporary copy and starts the word processor on
 * it. NextToken cuts the text into tokens, and the functions above it count brace depth to find
 * groups, form fields and the end of the header. CreateFilledCopy reads the whole template, fills
 * the fields one after another, protects the result and only then creates the file, whose path
 * goes to StartWordProcessor. Field positions are offsets into the RTF string and hold only until
 * its next edit, so each fill scans again. The word processor setting and the wait hook are
 * process-wide and share one mutex.
 */
#include "app/core/wordtemplate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os/paths.h"
#include "platform/os/tempdir.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/shell.h"

namespace app {

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One token of RTF text at a position.
struct TToken {
    enum Kind { Open, Close, Word, Symbol, Hex, Char, Binary } kind = Char;
    // A view into the scanned text, so it is valid only while that text stays unchanged.
    std::string_view word;  // name of a control word, or the symbol
    bool hasParam = false;
    long param = 0;
    // Set for a Symbol too, where PlainTextInto reads it.
    unsigned char value = 0;  // Hex and Char
    size_t begin = 0;
    size_t end = 0;  // after the token (and the blank that ends a control word)
};

TToken NextToken(std::string_view s, size_t i) {
    TToken t;
    t.begin = i;
    const char c = s[i];
    if (c == '{' || c == '}') {
        t.kind = c == '{' ? TToken::Open : TToken::Close;
        t.end = i + 1;
        return t;
    }
    // A backslash as the very last character has nothing to escape and counts as plain text.
    if (c != '\\' || i + 1 >= s.size()) {
        t.kind = TToken::Char;
        t.value = static_cast<unsigned char>(c);
        t.end = i + 1;
        return t;
    }
    const char d = s[i + 1];
    if (IsLetter(d)) {
        // The limit lets j reach i + 33 at most, so a name has up to 32 letters; a further letter
        // starts the next token.
        size_t j = i + 1;
        while (j < s.size() && IsLetter(s[j]) && j - i <= 32) ++j;
        t.kind = TToken::Word;
        t.word = s.substr(i + 1, j - i - 1);
        const size_t numberBegin = j;
        if (j < s.size() && (s[j] == '-' || IsDigit(s[j]))) {
            ++j;
            while (j < s.size() && IsDigit(s[j]) && j - numberBegin < 11) ++j;
            // At most 11 characters are read, enough for "-2147483648". A lone '-' or a number too
            // large for long leaves hasParam false.
            if (std::from_chars(s.data() + numberBegin, s.data() + j, t.param).ec == std::errc()) t.hasParam = true;
        }
        // Just one blank belongs to the control word; a second one is document text.
        if (j < s.size() && s[j] == ' ') ++j;
        t.end = j;
        // The raw bytes after \bin may contain braces and backslashes, so they are taken into the
        // token unread. In "\bin3 {}x" the data start at offset 6 and the token ends at 9; a count
        // beyond the text is cut to its end.
        if (t.word == "bin" && t.hasParam && t.param > 0) {
            t.kind = TToken::Binary;
            t.end = std::min(s.size(), j + static_cast<size_t>(t.param));
        }
        return t;
    }
    if (d == '\'' && i + 4 <= s.size()) {
        unsigned v = 0;
        const auto r = std::from_chars(s.data() + i + 2, s.data() + std::min(s.size(), i + 4), v, 16);
        // Both characters must be hex digits: "\'e4" gives the byte 0xE4, while "\'4z" falls
        // through to the symbol ' and leaves "4z" as text.
        if (r.ec == std::errc() && r.ptr == s.data() + i + 4) {
            t.kind = TToken::Hex;
            t.value = static_cast<unsigned char>(v);
            t.end = i + 4;
            return t;
        }
    }
    t.kind = TToken::Symbol;
    t.word = s.substr(i + 1, 1);
    t.value = static_cast<unsigned char>(d);
    t.end = i + 2;
    return t;
}

// The '}' that closes the group opened at `open`, or npos.
size_t GroupEnd(std::string_view s, size_t open) {
    // The position must be that of a '{', which brings the depth to 1. Escaped braces arrive as
    // symbols and braces in binary data inside one token, so neither is counted.
    int depth = 0;
    for (size_t i = open; i < s.size();) {
        const TToken t = NextToken(s, i);
        if (t.kind == TToken::Open) ++depth;
        if (t.kind == TToken::Close && --depth == 0) return i;
        i = t.end;
    }
    return npos;
}

// The first control word of the group opened at `open` ("*" for a
// destination mark), skipping nothing else.
std::string_view FirstWord(std::string_view s, size_t open) {
    size_t i = open + 1;
    while (i < s.size() && (s[i] == '\r' || s[i] == '\n')) ++i;
    if (i >= s.size()) return {};
    const TToken t = NextToken(s, i);
    // The word behind the mark is preferred: "{\*\fldinst ...}" gives "fldinst". "*" itself comes
    // back only when no control word follows.
    if (t.kind == TToken::Symbol && t.word == "*") {
        size_t j = t.end;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\r' || s[j] == '\n')) ++j;
        if (j < s.size()) {
            const TToken u = NextToken(s, j);
            if (u.kind == TToken::Word) return u.word;
        }
        return "*";
    }
    return t.kind == TToken::Word ? t.word : std::string_view();
}

// A group whose text is no document text: marked with \* or one of the
// header destinations.
bool IsDestination(std::string_view s, size_t open) {
    size_t i = open + 1;
    while (i < s.size() && (s[i] == '\r' || s[i] == '\n')) ++i;
    // Tested on the raw text because FirstWord looks past the mark and would hide it.
    if (s.substr(i, 2) == "\\*") return true;
    const std::string_view w = FirstWord(s, open);
    return w == "fonttbl" || w == "colortbl" || w == "stylesheet" || w == "info" || w == "pict";
}

void PlainTextInto(std::string_view s, std::string& out) {
    // Depth of a group being skipped (a destination), 0 when none.
    int depth = 0;
    // The depth at which the outermost skipped group was opened, while depth counts all open
    // groups. In "{\*\x{a}}b" it is 1; the inner '}' at depth 2 leaves it alone, the outer one
    // resets it, and "b" is written.
    int skipFrom = 0;
    for (size_t i = 0; i < s.size();) {
        const TToken t = NextToken(s, i);
        i = t.end;
        switch (t.kind) {
            case TToken::Open:
                ++depth;
                if (!skipFrom && IsDestination(s, t.begin)) skipFrom = depth;
                break;
            case TToken::Close:
                // Compared before depth goes down, because the group was recorded with its own
                // brace already counted.
                if (skipFrom == depth) skipFrom = 0;
                --depth;
                break;
            case TToken::Word:
                if (skipFrom) break;
                if (t.word == "line" || t.word == "par") out += "\r\n";
                if (t.word == "tab") out += '\t';
                break;
            case TToken::Symbol:
                // Other symbols, such as \~ or the mark \*, give no text.
                if (!skipFrom && (t.value == '\\' || t.value == '{' || t.value == '}')) out += static_cast<char>(t.value);
                break;
            case TToken::Hex:
                if (!skipFrom) out += static_cast<char>(t.value);
                break;
            case TToken::Char:
                // Raw line breaks only lay out the RTF source; real ones come as \par or \line.
                if (!skipFrom && t.value != '\r' && t.value != '\n') out += static_cast<char>(t.value);
                break;
            case TToken::Binary:
                break;
        }
    }
}

// Takes the text up to the first white space in upper case, so that leading blanks and the letter
// case of a field instruction do not matter.
std::string FirstWordOf(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n')) ++b;
    size_t e = b;
    while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != '\r' && text[e] != '\n') ++e;
    return platform::rtl::UpperCaseCp1252(text.substr(b, e - b));
}

// The control words at the start of the result's first run, with which the
// new text keeps the field's character formatting.
std::string RunFormatting(std::string_view s, const TRtfFormField& f) {
    size_t i = f.resultBegin + 1;
    // Skip the "\fldrslt" word itself.
    i = NextToken(s, i).end;
    while (i < f.resultEnd && (s[i] == ' ' || s[i] == '\r' || s[i] == '\n')) ++i;
    // Formatting is taken only from a result that starts with a group; otherwise the empty return
    // makes the caller write the text directly after \fldrslt.
    if (i >= f.resultEnd || s[i] != '{') return {};
    std::string words;
    for (size_t j = i + 1; j < f.resultEnd;) {
        const TToken t = NextToken(s, j);
        if (t.kind == TToken::Char && (t.value == '\r' || t.value == '\n')) {
            j = t.end;
            continue;
        }
        // The first token that is text or stands for text ends the formatting. For "{\fldrslt
        // {\b\fs20 abc}}" the words are "\b\fs20 ".
        if (t.kind != TToken::Word || t.word == "u" || t.word == "line" || t.word == "tab" || t.word == "par") break;
        words.append(s.substr(t.begin, t.end - t.begin));
        j = t.end;
    }
    // Without this blank the new text would run into the last word: "\fs20" followed by "5" would
    // read as "\fs205".
    if (!words.empty() && words.back() != ' ') words += ' ';
    return words;
}

// Guards both Processor() and WaitHook(), whose references may be used only while it is held. As
// function-local statics, all three are built on first use, in a thread-safe way.
std::mutex& SettingsMutex() {
    static std::mutex m;
    return m;
}
TWordProcessor& Processor() {
    static TWordProcessor p;
    return p;
}
TWaitForWordHook& WaitHook() {
    static TWaitForWordHook hook;
    return hook;
}

// Folders usually have the execute bit as well, hence the test for a regular file. stat follows
// symbolic links, so a link to a program counts.
bool IsExecutableFile(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.c_str(), X_OK) == 0;
}

// A safe name part for the copy: the template's name without extension.
std::string CopyPrefix(const std::string& templateFile) {
    // Without a '/' the search gives npos, and npos + 1 wraps to 0, which takes the whole string.
    std::string name = templateFile.substr(templateFile.find_last_of('/') + 1);
    const auto dot = name.rfind('.');
    // Only the last extension goes, and a leading dot is not taken for one. "Brief 1.v2.rtf"
    // becomes "Brief 1.v2" and, after the filter below, "Brief1v2-".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string prefix;
    for (char c : name)
        if (IsLetter(c) || IsDigit(c) || c == '_' || c == '-') prefix += c;
    if (prefix.size() > 40) prefix.resize(40);
    return (prefix.empty() ? std::string("Vorlage") : prefix) + "-";
}

// Appends to out, so the caller passes an empty string; after a failure it may hold a part of the
// file.
bool ReadWholeFile(const std::string& native, std::string& out) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// write may take only a part of the data, so the rest is offered again. A return of 0 counts as
// failure, since repeating it could loop forever.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The word comes without its number, so \enforceprot0 and \enforceprot1 both match.
bool IsProtectionWord(std::string_view w) {
    return w == "formprot" || w == "protlevel" || w == "enforceprot" || w == "readprot" || w == "annotprot" ||
           w == "revprot" || w == "allprot";
}

// Groups of the document's header, before which the document properties
// may not stand.
bool IsHeaderGroup(std::string_view s, size_t open, std::string_view w) {
    // A group marked \* counts as header whatever its word, for example "{\*\generator ...}",
    // which is not in the list.
    size_t i = open + 1;
    while (i < s.size() && (s[i] == '\r' || s[i] == '\n')) ++i;
    return s.substr(i, 2) == "\\*" || w == "fonttbl" || w == "filetbl" || w == "colortbl" || w == "stylesheet" ||
           w == "listtable" || w == "listoverridetable" || w == "revtbl" || w == "rsidtbl" || w == "info";
}

// Words that show the body has begun. Others at document level, such as \ansi or \deff0, leave the
// header open.
bool IsBodyWord(std::string_view w) {
    return w == "pard" || w == "plain" || w == "sectd" || w == "par" || w == "sect" || w == "trowd" || w == "page" ||
           w == "line" || w == "tab" || w == "field" || w == "u";
}

}  // namespace

std::vector<TRtfFormField> FindRtfFormFields(std::string_view s) {
    std::vector<TRtfFormField> fields;
    for (size_t i = 0; i < s.size();) {
        const TToken t = NextToken(s, i);
        // Other tokens are stepped over one at a time, so fields inside ordinary groups are found
        // at any depth.
        if (t.kind != TToken::Open || FirstWord(s, i) != "field") {
            i = t.end;
            continue;
        }
        const size_t end = GroupEnd(s, i);
        // A field that is never closed ends the scan; the fields found before it are still
        // returned.
        if (end == npos) break;
        TRtfFormField f;
        f.fieldBegin = i;
        f.fieldEnd = end;
        // Replaces the default 0, which is a valid offset, so that a missing result can be told
        // apart.
        f.resultBegin = npos;
        std::string instruction;
        bool haveInstruction = false;
        // The child groups of the field: its instruction and its result.
        int depth = 0;
        for (size_t j = i; j < end;) {
            const TToken u = NextToken(s, j);
            if (u.kind == TToken::Open) {
                ++depth;
                // The field's own brace gives depth 1, so its direct children open at depth 2.
                // They are skipped whole, which keeps the instruction and result of a nested field
                // from being taken for this one's.
                if (depth == 2) {
                    const std::string_view w = FirstWord(s, j);
                    const size_t childEnd = GroupEnd(s, j);
                    if (childEnd == npos || childEnd > end) break;
                    if (w == "fldinst" && !haveInstruction) {
                        haveInstruction = true;
                        // The instruction's text without its "\*\fldinst" mark.
                        std::string_view inner = s.substr(j + 1, childEnd - j - 1);
                        std::string text;
                        // The opening brace was cut off above. With it, "{\*\fldinst" would count
                        // as a destination and give no text; without it, "\*\fldinst FORMTEXT"
                        // gives "FORMTEXT", and marked groups inside are still dropped.
                        PlainTextInto(inner, text);
                        instruction = text;
                    } else if (w == "fldrslt" && f.resultBegin == npos) {
                        f.resultBegin = j;
                        f.resultEnd = childEnd;
                    }
                    j = childEnd + 1;
                    --depth;
                    continue;
                }
            } else if (u.kind == TToken::Close) {
                --depth;
            }
            j = u.end;
        }
        const std::string kind = FirstWordOf(instruction);
        if (kind == "FORMTEXT" || kind == "FORMCHECKBOX" || kind == "FORMDROPDOWN") {
            f.kind = kind == "FORMTEXT"       ? TFormFieldKind::Text
                     : kind == "FORMCHECKBOX" ? TFormFieldKind::CheckBox
                                              : TFormFieldKind::DropDown;
            // An outer field is stored before those inside it, which keeps the order of the
            // opening braces. Fields of other kinds are not stored and so take no number.
            fields.push_back(f);
        }
        // Fields may hold fields: go on inside this one.
        i = t.end;
    }
    return fields;
}

std::string RtfEscapeText(std::string_view text) {
    std::string out;
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r' || c == '\n') {
            // CR LF is one line break: "a\r\nb" becomes "a\line b". The blank after the word keeps
            // "b" out of its name.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\line ";
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c < 0x20 || c == 0x7F) {
            // dropped
        } else if (c >= 0x80) {
            // Two digits are written even where one would do, as NextToken needs both: 0xE4 gives
            // 14 and 4, hence "\'e4".
            out += "\\'";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string RtfPlainText(std::string_view rtf) {
    std::string out;
    PlainTextInto(rtf, out);
    return out;
}

// Both checks come before the first edit, so rtf is unchanged when this throws.
void FillRtfFormField(std::string& rtf, int number, std::string_view text) {
    const std::vector<TRtfFormField> fields = FindRtfFormFields(rtf);
    if (number < 1 || static_cast<size_t>(number) > fields.size())
        throw EWordTemplateError("Das angeforderte Formularfeld " + std::to_string(number) +
                                 " ist in der Vorlage nicht vorhanden.");
    const TRtfFormField& f = fields[static_cast<size_t>(number) - 1];
    if (f.kind != TFormFieldKind::Text)
        throw EWordTemplateError("Das Formularfeld " + std::to_string(number) + " ist kein Textfeld.");
    // Cut before escaping, so the limit counts characters of the text and cannot split an escape.
    // 255 bytes from 0x80 up grow to 1020 characters of RTF.
    const std::string escaped = RtfEscapeText(text.substr(0, MaxFormFieldText));
    if (f.resultBegin == npos) {
        // Inserted at the field's closing brace, which moves behind the new group and so makes it
        // the last child of the field.
        rtf.insert(f.fieldEnd, "{\\fldrslt " + escaped + "}");
        return;
    }
    const std::string formatting = RunFormatting(rtf, f);
    const std::string result = formatting.empty() ? "{\\fldrslt " + escaped + "}"
                                                  : "{\\fldrslt {" + formatting + escaped + "}}";
    // resultEnd is the position of the brace itself, hence + 1: from 10 to 20 are 11 characters.
    // Everything in the old result goes, including fields nested in it.
    rtf.replace(f.resultBegin, f.resultEnd - f.resultBegin + 1, result);
}

// Builds the new text in out and assigns it only at the end, so the early returns leave rtf
// untouched. "{\rtf1\ansi\formprot{\fonttbl ...}\pard x}" becomes "{\rtf1\ansi{\fonttbl
// ...}\formprot\enforceprot1\protlevel2 \pard x}".
void ProtectForFormFilling(std::string& rtf) {
    std::string out;
    // The inserted words take 34 characters, so the reserve covers them even when nothing is
    // removed.
    out.reserve(rtf.size() + 40);
    int depth = 0;
    // An offset into out, not into rtf, because removed words and groups make the two differ.
    size_t insertAt = npos;
    for (size_t i = 0; i < rtf.size();) {
        const TToken t = NextToken(rtf, i);
        if (depth == 1 && t.kind == TToken::Open) {
            const std::string_view w = FirstWord(rtf, i);
            if (w == "passwordhash" || w == "password") {
                const size_t end = GroupEnd(rtf, i);
                if (end == npos) return;  // broken: left as it is
                // Both braces of the group are skipped, so depth stays as it is.
                i = end + 1;
                continue;
            }
            // The first group at document level that is no header group starts the body; the words
            // go in front of it.
            if (insertAt == npos && !IsHeaderGroup(rtf, i, w)) insertAt = out.size();
        }
        // Removed wherever they stand at document level, also after the insertion point was found.
        // Deeper groups are copied unchanged.
        if (depth == 1 && t.kind == TToken::Word && IsProtectionWord(t.word)) {
            i = t.end;
            continue;
        }
        // Without a body group, the first body word or visible text marks the place. Blanks and
        // line breaks do not count, since they may stand between header groups.
        if (depth == 1 && insertAt == npos &&
            ((t.kind == TToken::Word && IsBodyWord(t.word)) || t.kind == TToken::Hex || t.kind == TToken::Symbol ||
             (t.kind == TToken::Char && t.value != '\r' && t.value != '\n' && t.value != ' ')))
            insertAt = out.size();
        if (t.kind == TToken::Open) ++depth;
        if (t.kind == TToken::Close) {
            // A document with a header only gets the words just before its closing brace.
            if (depth == 1 && insertAt == npos) insertAt = out.size();
            --depth;
        }
        out.append(rtf, t.begin, t.end - t.begin);
        i = t.end;
    }
    if (insertAt == npos) return;  // no document group: left as it is
    // The final blank ends \protlevel2; a digit following it directly would become part of its
    // number.
    out.insert(insertAt, "\\formprot\\enforceprot1\\protlevel2 ");
    rtf = std::move(out);
}

std::string RtfFormFieldText(std::string_view rtf, int number) {
    const std::vector<TRtfFormField> fields = FindRtfFormFields(rtf);
    if (number < 1 || static_cast<size_t>(number) > fields.size()) return {};
    const TRtfFormField& f = fields[static_cast<size_t>(number) - 1];
    if (f.resultBegin == npos) return {};
    // Leaves out both braces of the result group: from 10 to 20 are 9 characters. The leading
    // \fldrslt is dropped like other control words.
    return RtfPlainText(rtf.substr(f.resultBegin + 1, f.resultEnd - f.resultBegin - 1));
}

TWordProcessor WordProcessor() {
    std::lock_guard<std::mutex> guard(SettingsMutex());
    return Processor();
}

void SetWordProcessor(const TWordProcessor& processor) {
    std::lock_guard<std::mutex> guard(SettingsMutex());
    Processor() = processor;
}

std::string FindProgramOnPath(std::string_view program) {
    if (program.empty()) return {};
    const std::string name(program);
    // A name with a '/' is only checked, never searched for.
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    // At the last entry "to" is the length and "from" becomes length + 1, which ends the loop.
    // After a trailing ':' "from" equals the length and gives an empty entry, which is skipped.
    while (from <= path.size()) {
        size_t to = path.find(':', from);
        if (to == std::string::npos) to = path.size();
        const std::string folder = path.substr(from, to - from);
        // Only absolute folders: an empty or relative entry would make the
        // current folder decide which program runs.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        from = to + 1;
    }
    return {};
}

std::string CreateFilledCopy(const std::string& templateFile, int field, std::string_view text) {
    std::vector<std::pair<int, std::string>> fields;
    // With field 0 the list stays empty, and the copy is protected but not filled.
    if (field != 0) fields.emplace_back(field, std::string(text));
    return CreateFilledCopy(templateFile, fields);
}

std::string CreateFilledCopy(const std::string& templateFile, const std::vector<std::pair<int, std::string>>& fields) {
    std::string rtf;
    if (!ReadWholeFile(templateFile, rtf))
        throw EWordTemplateError("Die Vorlage " + platform::os::SystemPath(platform::os::AsNativePath(templateFile)) +
                                 " konnte nicht gelesen werden.");
    // All edits come before the file is created, so a wrong field number leaves no copy behind.
    // When a number is listed twice, the later text replaces the earlier one.
    for (const auto& [number, text] : fields) FillRtfFormField(rtf, number, text);
    ProtectForFormFilling(rtf);
    const std::string folder = platform::os::GetTempDirectoryName();
    if (folder.empty()) throw EWordTemplateError("Der private tempor\xE4re Ordner konnte nicht angelegt werden.");
    std::string pattern = platform::os::NativePathOf(folder).Bytes();
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    // mkstemps needs the six X directly before the suffix, whose 4 characters it is told below. It
    // replaces them in pattern itself, which then holds the real path.
    pattern += CopyPrefix(templateFile) + "XXXXXX.rtf";
    // mkstemps: O_CREAT | O_EXCL, mode 0600, random name.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) throw EWordTemplateError("Die Kopie der Vorlage konnte nicht angelegt werden.");
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const bool ok = WriteAll(fd, rtf);
    // close stands first so that it runs even after a failed write; it can also report a write
    // error itself. In either case the incomplete file is removed.
    if (::close(fd) != 0 || !ok) {
        ::unlink(pattern.c_str());
        throw EWordTemplateError("Die Kopie der Vorlage konnte nicht geschrieben werden.");
    }
    return pattern;
}

void StartWordProcessor(const std::string& copy) {
    // A copy of the setting, so the mutex is not held while the program is searched for and
    // started.
    const TWordProcessor processor = WordProcessor();
    const std::string program = FindProgramOnPath(processor.program);
    if (program.empty())
        throw EWordTemplateError("Das Textverarbeitungsprogramm \"" + processor.program + "\" wurde nicht gefunden.");
    std::vector<std::string> args = processor.args;
    // The file comes last, after the configured arguments, as an entry of its own.
    args.push_back(platform::os::SystemPath(platform::os::AsNativePath(copy)));
    // The program gets the copy's folder with its final '/'; a path without '/' gives an empty
    // folder.
    const std::string folder = copy.substr(0, copy.find_last_of('/') + 1);
    if (!platform::win::CurrentShell().StartProgram(program, args, folder, platform::win::SW_MAXIMIZE))
        throw EWordTemplateError("Das Textverarbeitungsprogramm \"" + processor.program +
                                 "\" konnte nicht gestartet werden.");
}

TWaitForWordHook SetWaitForWordHook(TWaitForWordHook hook) {
    std::lock_guard<std::mutex> guard(SettingsMutex());
    // The old hook is returned so that the caller can put it back later.
    TWaitForWordHook previous = std::move(WaitHook());
    WaitHook() = std::move(hook);
    return previous;
}

void ShowWaitForWord() {
    TWaitForWordHook hook;
    {
        std::lock_guard<std::mutex> guard(SettingsMutex());
        // Copied under the lock and called after its release: a hook that itself calls
        // SetWaitForWordHook or WordProcessor would otherwise block on the mutex, which is not
        // recursive.
        hook = WaitHook();
    }
    if (hook) hook();
}

}  // namespace app
