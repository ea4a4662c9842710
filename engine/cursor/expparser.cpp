/*
 * Turns the text of an SQL expression into a tree of nodes by recursive descent, with one current
 * token. SetText points the parser at a text with an ending zero; ReadToken moves Position over
 * the next token and sets Kind, TokenStart and PreviousEnd, from which grammar methods and error
 * messages work. The grammar descends from OR through AND, NOT, predicates, sums, products and
 * signs to primaries and functions, and the flags handed down say which constructs the caller
 * allows. Token positions of repeated statement texts are kept per thread and replayed instead of
 * being scanned again.
 */
#include "engine/cursor/expparser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <chrono>
#include <ctime>
#include <cstring>

#include "engine/cursor/expconstants.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/blockshelf.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/floattext.h"

namespace korund {

namespace {

// Changes ASCII letters alone, so the bytes of other characters stay as they are.
std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

bool IsNameChar(unsigned char c) { return IsIdentChar(c) || IsNamePrefixChar(c); }

// IsNameChar by character code, so that a name's characters are looked up
// rather than tested against each range.
const std::array<bool, 256>& NameCharTable() {
    // Built once, at the first call, and then shared by all threads. The entry for 0 must be
    // false, because the scan of a name in ReadToken has nothing else to stop it at the text's
    // ending zero.
    static const std::array<bool, 256> chars = [] {
        std::array<bool, 256> table{};
        for (size_t c = 0; c < table.size(); ++c) table[c] = IsNameChar(static_cast<unsigned char>(c));
        return table;
    }();
    return chars;
}

// The function and constant keywords a lone name may not stand for.
enum FunctionKeyword {
    fkNone,
    fkLower,
    fkUpper,
    fkLength,
    fkSubstring,
    fkReplace,
    fkPos,
    fkOccurs,
    fkCast,
    fkTrim,
    fkExtract,
    fkAbs,
    fkRound,
    fkIf,
    fkIfNull,
    fkCoalesce,
    fkTextSearch,
    fkTextOccurs,
    fkLastAutoInc,
    fkIdentCurrent,
    fkTrue,
    fkFalse,
    fkNull,
    fkCurrentDate,
    fkCurrentTime,
    fkCurrentTimestamp,
};

// The keyword the name is, in either case of its ASCII letters.
FunctionKeyword LookupFunctionKeyword(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        FunctionKeyword kw;
    } table[] = {
        {"LOWER", fkLower},
        {"UPPER", fkUpper},
        {"LENGTH", fkLength},
        {"SUBSTRING", fkSubstring},
        {"REPLACE", fkReplace},
        {"POS", fkPos},
        {"OCCURS", fkOccurs},
        {"CAST", fkCast},
        {"TRIM", fkTrim},
        {"EXTRACT", fkExtract},
        {"ABS", fkAbs},
        {"ROUND", fkRound},
        {"IF", fkIf},
        {"IFNULL", fkIfNull},
        {"COALESCE", fkCoalesce},
        {"TEXTSEARCH", fkTextSearch},
        {"TEXTOCCURS", fkTextOccurs},
        {"LASTAUTOINC", fkLastAutoInc},
        {"IDENT_CURRENT", fkIdentCurrent},
        {"TRUE", fkTrue},
        {"FALSE", fkFalse},
        {"NULL", fkNull},
        {"CURRENT_DATE", fkCurrentDate},
        {"CURRENT_TIME", fkCurrentTime},
        {"CURRENT_TIMESTAMP", fkCurrentTimestamp},
    };
    // Per first letter ("A" first) the lengths of its keywords, bit n for
    // length n.
    static constexpr std::array<uint32_t, 26> lengths = [] {
        std::array<uint32_t, 26> byLetter{};
        for (const auto& e : table) byLetter[static_cast<size_t>(e.name.front() - 'A')] |= 1u << e.name.size();
        return byLetter;
    }();
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    // Names of 32 characters or more have to leave here: the shift by the length below would be
    // undefined for a 32-bit mask.
    if (name.empty() || name.size() >= 32) return fkNone;
    const char first = upper(name.front());
    if (first < 'A' || first > 'Z' || !((lengths[static_cast<size_t>(first - 'A')] >> name.size()) & 1u))
        return fkNone;
    for (const auto& e : table) {
        if (name.size() != e.name.size() || upper(name.front()) != e.name.front()) continue;
        size_t i = 1;
        while (i < name.size() && upper(name[i]) == e.name[i]) ++i;
        if (i == name.size()) return e.kw;
    }
    return fkNone;
}

}  // namespace

// ---- Kept tokens ----
//
// Reading a token depends on nothing but the text and the position it starts
// from, so the tokens of a text read once serve every later reading of the
// same text: a statement prepared again with its text. Each thread keeps
// the tokens of the last few SQL texts (of statements, not filters) that it
// read more than once: a text met for the first time is only marked as seen
// (by a print of it), so that texts read once each (a key written into every
// statement) cost no recording. From its second reading on, a text is kept
// with the tokens its parser read before it was given another text or
// destroyed, from the start on and in order (a prefix of all its tokens: a
// reading that stopped at an error keeps the tokens before it). Past them,
// and for a position they do not start a token at, the characters are read
// as always; an error is never kept, so it comes again from the characters.
// A kept text is taken only for a text equal to it, whatever the prints say.
//
// A kept text never changes once kept, and a parser holds its own reference
// to it: a parser handed to another thread reads on from it safely.
//
// Memory: at most KeptTexts texts of up to MaxKeptText characters with up to
// MaxKeptTokens tokens of 20 bytes each, about 56 KB per thread at most.

struct TExpressionParser::TLexedText {
    std::string Text;  // with its terminating zero, as a parser reads it
    std::string_view Written() const { return {Text.data(), Text.size() - 1}; }
    std::vector<TLexedToken> Tokens;  // in order of From, each From once
};

namespace {

// As many seen texts as kept ones: a text met again before as many others
// were met is kept and, while they stay as few, read from its tokens.
constexpr size_t KeptTexts = 8;
constexpr size_t MaxKeptText = 2048;
constexpr size_t MaxKeptTokens = 256;

// A print of the text from its length and three 8-byte words (start,
// middle, end): texts with equal prints are mostly equal. Never 0.
uint64_t TextPrint(std::string_view text) {
    // For 20 characters the words are taken at 0, 6 and 12; for 8 characters all three are the
    // same word. Shorter texts go in character by character: the text a gives 1 * 131 + 97 = 228,
    // and setting the last bit makes that 229.
    uint64_t print = text.size();
    if (text.size() >= 8) {
        auto word = [&](size_t at) {
            uint64_t w;
            std::memcpy(&w, text.data() + at, sizeof w);
            return w;
        };
        print ^= word(0) * 0x9E3779B97F4A7C15ull;
        print ^= (word((text.size() - 8) / 2) * 0xC2B2AE3D27D4EB4Full) >> 7;
        print ^= (word(text.size() - 8) * 0x165667B19E3779F9ull) << 3;
    } else {
        for (const char c : text) print = print * 131 + static_cast<unsigned char>(c);
    }
    return print | 1;
}

}  // namespace

struct TKeptLexedTexts {
    std::shared_ptr<const TExpressionParser::TLexedText> Texts[KeptTexts];
    // 0 marks a slot never filled. TextPrint does not return 0, so a search that compares the
    // prints first never reaches the null Texts entry of such a slot.
    uint64_t Prints[KeptTexts] = {};
    size_t Next = 0;  // the text replaced next (the oldest)
    // The prints of the texts met last.
    uint64_t Seen[KeptTexts] = {};
    size_t NextSeen = 0;
};

namespace {
// The room of the last statement text this thread parsed, kept for the next
// parser (every statement makes its parser anew), up to 4 KB.
constexpr size_t MostKeptTextBytes = 4096;
struct TKeptTextRoom {
    std::string Room;
};
}  // namespace

TExpressionParser::TExpressionParser(TQueryStatement* owner) : Owner(owner) {
    // The kept room holds no text: it was emptied when it was given back.
    if (TKeptTextRoom* kept = TThreadKept<TKeptTextRoom>::Kept()) TextBuffer.swap(kept->Room);
}

TExpressionParser::~TExpressionParser() {
    // Comes first: the recorded text is still in TextBuffer, which is emptied and given away
    // below.
    KeepLexedText();
    const size_t room = TextBuffer.capacity();
    if (room > MostKeptTextBytes) return;
    TKeptTextRoom* kept = TThreadKept<TKeptTextRoom>::ToKeep();
    // The larger of the two rooms stays, so a parser of a short text does not replace a room that
    // already fits longer ones.
    if (!kept || room <= kept->Room.capacity()) return;
    TextBuffer.clear();
    kept->Room.swap(TextBuffer);
}

// Copies the text from Chars, so it must run while that still points at the text the tokens were
// read from. An allocation that fails inside the try is swallowed, which lets the destructor call
// this as well.
void TExpressionParser::KeepLexedText() noexcept {
    if (!recording_) return;
    recording_ = false;
    if (recorded_.empty()) return;
    TKeptLexedTexts* kept = TThreadKept<TKeptLexedTexts>::ToKeep();
    if (!kept) return;
    try {
        auto lexed = std::make_shared<TLexedText>();
        lexed->Text.assign(Chars, TextSize);
        lexed->Tokens = std::move(recorded_);
        const uint64_t print = TextPrint(lexed->Written());
        // Two parsers that read the same text leave it kept once.
        for (size_t i = 0; i < KeptTexts; ++i) {
            // Both token rows start at the beginning of the text, so the longer one serves more of
            // the next reading and wins. The kept object is replaced and not altered, as another
            // parser may be reading from it.
            if (kept->Prints[i] == print && kept->Texts[i]->Text == lexed->Text) {
                if (kept->Texts[i]->Tokens.size() < lexed->Tokens.size()) kept->Texts[i] = std::move(lexed);
                return;
            }
        }
        // Slots are refilled in turn. A parser that still replays the text pushed out keeps it
        // alive through its own shared pointer.
        kept->Texts[kept->Next] = std::move(lexed);
        kept->Prints[kept->Next] = print;
        kept->Next = (kept->Next + 1) % KeptTexts;
    } catch (...) {
        // Without memory the text is not kept; nothing else changes.
    }
    recorded_.clear();
}

// Sets for a kept token what ReadToken would set from this Position, or returns false, on which
// ReadToken scans the characters. replayNext_ assumes that tokens are read in order; when From
// does not match, a binary search over the rising From values finds the token, and reading goes on
// in order from there.
bool TExpressionParser::ReplayToken() {
    const std::vector<TLexedToken>& tokens = replay_->Tokens;
    size_t i = replayNext_;
    if (i >= tokens.size() || tokens[i].From != Position) {
        // A token read again after a look ahead, or one past the kept ones.
        const auto at = std::lower_bound(tokens.begin(), tokens.end(), Position,
                                         [](const TLexedToken& t, size_t from) { return t.From < from; });
        if (at == tokens.end() || at->From != Position) return false;
        i = static_cast<size_t>(at - tokens.begin());
    }
    const TLexedToken& t = tokens[i];
    PreviousEnd = Position;
    TokenStart = t.Start;
    Position = t.End;
    TokenEnd = t.TokenEnd;
    Kind = t.Kind;
    replayNext_ = i + 1;
    return true;
}

void TExpressionParser::RecordToken(size_t from) {
    if (!recorded_.empty() && from <= recorded_.back().From) return;  // read again after a look ahead
    if (recorded_.size() == MaxKeptTokens) {
        recording_ = false;  // the tokens so far are kept
        return;
    }
    // The casts lose nothing: recording is limited to texts of at most MaxKeptText characters.
    recorded_.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(TokenStart),
                         static_cast<uint32_t>(Position), static_cast<uint32_t>(TokenEnd), Kind});
}

void TExpressionParser::SetText(std::string_view text) {
    // Has to see the old text, so it runs before Chars and TextBuffer change.
    KeepLexedText();
    replay_.reset();
    replayTokens_ = nullptr;
    replayCount_ = 0;
    replayNext_ = 0;
    recorded_.clear();
    if (Owner && text.size() <= MaxKeptText) {
        if (TKeptLexedTexts* kept = TThreadKept<TKeptLexedTexts>::ToKeep()) {
            const uint64_t print = TextPrint(text);
            for (size_t i = 0; i < KeptTexts; ++i) {
                if (kept->Prints[i] == print && kept->Texts[i]->Written() == text) {
                    replay_ = kept->Texts[i];
                    replayTokens_ = replay_->Tokens.data();
                    replayCount_ = replay_->Tokens.size();
                    break;
                }
            }
            if (!replay_) {
                // A print found in Seen means that the text was probably met before, so its tokens
                // are recorded for KeepLexedText. Otherwise the print alone is noted, and it is
                // forgotten again after eight more new texts, since the entries are overwritten in
                // turn.
                if (std::find(std::begin(kept->Seen), std::end(kept->Seen), print) != std::end(kept->Seen)) {
                    recording_ = true;
                    constexpr size_t UsualTokens = 32;
                    recorded_.reserve(UsualTokens);
                } else {
                    kept->Seen[kept->NextSeen] = print;
                    kept->NextSeen = (kept->NextSeen + 1) % KeptTexts;
                }
            }
        }
    }
    // An error raised in the constructor of a nesting guard leaves its weight in Nesting, as no
    // destructor runs for it. A new text must not inherit that.
    Nesting = 0;
    if (replay_) {
        // The kept text is the same, with its end mark: read there.
        Chars = replay_->Text.data();
        TextSize = replay_->Text.size();
    } else {
        // One block of room for the text and its end mark.
        TextBuffer.reserve(text.size() + 1);
        TextBuffer.assign(text);
        // The zero lets the scanners stop without comparing Position with the size, and lets them
        // look one character past any that is not zero.
        TextBuffer.push_back('\0');
        Chars = TextBuffer.data();
        TextSize = TextBuffer.size();
    }
    Position = 0;
    TokenStart = 0;
    TokenEnd = 0;
    // No token has been read yet: the first one must be fetched before a grammar method can go by
    // Kind.
    Kind = tkEnd;
    MarkStart = 0;
    PreviousEnd = 0;
    PendingPrimary.reset();
}

[[noreturn]] void TExpressionParser::Error(const std::string& message) const {
    RaiseError(ErrorCode, {}, {}, DatabaseName, TableName, {}, {}, message);
}

// The message has to end with an opening quote; the current token, the closing quote and the
// location are added here.
[[noreturn]] void TExpressionParser::ErrorInsteadFound(const std::string& message) const {
    Error(message + GetTokenText() + "'" + " in " + Location);
}

[[noreturn]] void TExpressionParser::ErrorIn(const std::string& message) const { Error(message + Location); }

void TExpressionParser::SkipBlanksAndComments() {
    const char* t = Chars;
    for (;;) {
        while (static_cast<unsigned char>(t[Position]) >= 1 && static_cast<unsigned char>(t[Position]) <= 32)
            ++Position;
        if (t[Position] == '/' && t[Position + 1] == '*') {
            size_t p = Position + 2;
            for (;;) {
                if (t[p] == '\0') ErrorIn("Missing ending comment slash and asterisk in ");
                if (t[p] == '*' && t[p + 1] == '/') break;
                ++p;
            }
            Position = p + 2;
            continue;
        }
        return;
    }
}

// Afterwards Position is right behind the token. An unclosed comment, quote or bracket raises an
// error before Kind changes and before the token could be recorded. TokenEnd is set for quoted and
// bracketed tokens and otherwise keeps its old value.
uint8_t TExpressionParser::ReadToken() {
    if (replay_ && ReplayToken()) return Kind;
    if (TextSize == 0) {
        Kind = tkEnd;
        return Kind;
    }
    const size_t from = Position;
    PreviousEnd = Position;
    const char* t = Chars;
    // Mostly one blank stands before a token: that needs no loop of its own.
    if (t[Position] == ' ') ++Position;
    // Subtracting 1 from a zero wraps to a huge unsigned number, so one comparison tests for 1 to
    // 32 and leaves the ending zero out. A slash may also be a division sign;
    // SkipBlanksAndComments then moves nothing.
    if ((static_cast<unsigned char>(t[Position]) - 1u) < 32u || t[Position] == '/') SkipBlanksAndComments();
    TokenStart = Position;
    size_t p = Position;
    unsigned char c = static_cast<unsigned char>(t[p]);
    uint8_t kind;
    // Position stays at the zero, so further reads give tkEnd again.
    if (c == 0) {
        kind = tkEnd;
    } else if (IsIdentStartChar(c)) {
        kind = tkName;
        ++p;
        const std::array<bool, 256>& nameChars = NameCharTable();
        while (nameChars[static_cast<unsigned char>(t[p])]) ++p;
    } else if (c == '#') {
        kind = tkCharConstant;
        ++p;
        while (IsDigitChar(static_cast<unsigned char>(t[p]))) ++p;
    } else if (c == '\'' || c == '"') {
        kind = c == '\'' ? tkSingleQuoted : tkDoubleQuoted;
        ++p;
        for (;;) {
            if (t[p] == '\0') {
                Error(std::string(c == '\'' ? "Missing single quote after '" : "Missing double quote after '") +
                      std::string(t + TokenStart + 1) + "' in " + Location);
            }
            // A doubled quote belongs to the text and does not end it: in 'it''s' the scan passes
            // the pair and stops behind the last quote. The pair is still double in the token;
            // GetTokenText hands it to UndoubleQuotes.
            if (static_cast<unsigned char>(t[p]) == c) {
                if (static_cast<unsigned char>(t[p + 1]) == c) {
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            ++p;
        }
        TokenEnd = p;
    } else if (c == '[') {
        kind = tkBracketName;
        ++p;
        while (t[p] != ']') {
            if (t[p] == '\0')
                Error("Missing right bracket after '" + std::string(t + TokenStart + 1) + "' in " + Location);
            ++p;
        }
        ++p;
        TokenEnd = p;
    } else if (IsDigitChar(c)) {
        kind = tkInteger;
        while (IsDigitChar(static_cast<unsigned char>(t[p]))) ++p;
        // Takes digits, points and exponents in any order, so 1.2.3 is one float token; whether it
        // is a number is left to TryStrToFloat in ParsePrimary. A sign belongs to the number
        // straight after E only: 1E-5 is one token, 1-5 is three.
        for (;;) {
            unsigned char d = static_cast<unsigned char>(t[p]);
            if (IsDigitChar(d)) {
                ++p;
            } else if (d == '.' || d == 'E' || d == 'e') {
                kind = tkFloat;
                ++p;
            } else if ((d == '+' || d == '-') && (t[p - 1] == 'E' || t[p - 1] == 'e')) {
                kind = tkFloat;
                ++p;
            } else {
                break;
            }
        }
    } else if (c == '.' && IsDigitChar(static_cast<unsigned char>(t[p + 1]))) {
        // A point without a digit behind it is a token of its own, as between a table and a column
        // name. Inside this number a second point ends the token, unlike in the branch above.
        kind = tkFloat;
        ++p;
        for (;;) {
            unsigned char d = static_cast<unsigned char>(t[p]);
            if (IsDigitChar(d) || d == 'E' || d == 'e') {
                ++p;
            } else if ((d == '+' || d == '-') && (t[p - 1] == 'E' || t[p - 1] == 'e')) {
                ++p;
            } else {
                break;
            }
        }
    } else {
        // Any other character is its own Kind, which is how the grammar can compare with '(' or
        // ','. The tk kinds must therefore not share a value with such a character.
        kind = c;
        ++p;
    }
    Position = p;
    Kind = kind;
    if (recording_) RecordToken(from);
    return Kind;
}

std::string TExpressionParser::GetTokenText() const {
    if (TextSize == 0 || Position < TokenStart) return {};
    std::string_view all(Chars, TextSize - 1);
    switch (Kind) {
        case tkEnd: return {};
        case tkBracketName:
            // Leaves out both delimiters, as the two cases below do: for 'ab' at 4, TokenStart is
            // 4 and Position 8, so 8 - 4 - 2 = 2 characters are taken from 5 on.
            return UndoubleQuotes('\0', all.substr(TokenStart + 1, Position - TokenStart - 2));
        case tkSingleQuoted:
            return UndoubleQuotes('\'', all.substr(TokenStart + 1, Position - TokenStart - 2));
        case tkDoubleQuoted:
            return UndoubleQuotes('"', all.substr(TokenStart + 1, Position - TokenStart - 2));
        default: {
            const std::string_view text = all.substr(TokenStart, Position - TokenStart);
            // A name or number holds no quote to undouble.
            if (std::none_of(text.begin(), text.end(), [](char c) { return c == '\'' || c == '"'; }))
                return std::string(text);
            return UndoubleQuotes('\0', text);
        }
    }
}

// Saves building a string for the usual name or integer: the view then points into the parsed
// text. Otherwise it points into room. The caller has to keep room alive as long as the view;
// reading further tokens does not disturb either, but a new text does.
std::string_view TExpressionParser::TokenTextView(std::string& room) const {
    if ((Kind == tkName || Kind == tkInteger) && TextSize != 0 && Position >= TokenStart) {
        const std::string_view all(Chars, TextSize - 1);
        const std::string_view text = all.substr(TokenStart, Position - TokenStart);
        if (std::none_of(text.begin(), text.end(), [](char c) { return c == '\'' || c == '"'; })) return text;
    }
    room = GetTokenText();
    return room;
}

inline bool TExpressionParser::SameLettersAsToken(std::string_view word) const {
    // The callers have compared the first letters already.
    const auto* token = reinterpret_cast<const unsigned char*>(Chars + TokenStart);
    const auto* letters = reinterpret_cast<const unsigned char*>(word.data());
    for (size_t i = 1; i < word.size(); ++i)
        if (AsciiCapitals[token[i]] != AsciiCapitals[letters[i]]) return false;
    return true;
}

bool TExpressionParser::IsAnyKeyword(std::span<const std::string_view> words) const {
    if (Kind != tkName) return false;
    // Mostly a word of another length or first letter: that is told first.
    const size_t length = Position - TokenStart;
    // A name token has at least one character, so this read is within it, and a word of the same
    // length has a first letter to compare too.
    const char first = AsciiUpper(Chars[TokenStart]);
    for (const std::string_view w : words)
        if (w.size() == length && AsciiUpper(w.front()) == first && SameLettersAsToken(w)) return true;
    return false;
}

bool TExpressionParser::HasKeywordOfKey(TKeywordView words, size_t key) const {
    // The words of the token's key stand together, at or after the first
    // word of its key's bit; the keys grow from there on.
    for (size_t i = words.First[KeywordKeyBitIndex(static_cast<uint32_t>(key))]; i < words.Count && words.Keys[i] <= key;
         ++i)
        if (words.Keys[i] == key && SameLettersAsToken(words.Words[i])) return true;
    return false;
}

std::string TExpressionParser::GetMarkedText() const {
    std::string room;
    const std::string_view marked = MarkedTextView(room);
    // The view starts at room's data when line breaks had to be taken out or nothing was marked;
    // room is then the result and needs no second copy.
    if (marked.data() == room.data()) return room;
    return std::string(marked);
}

// The marked text ends at PreviousEnd, so the current token and the blanks in front of it are not
// part of it. Line breaks are dropped without a blank in their place: a, a line break and b give
// ab. A text without them is returned as a view into Chars.
std::string_view TExpressionParser::MarkedTextView(std::string& room) const {
    room.clear();
    if (TextSize == 0 || PreviousEnd <= MarkStart) return room;
    const size_t end = std::min(PreviousEnd, TextSize - 1);
    if (end <= MarkStart) return room;
    const std::string_view marked(Chars + MarkStart, end - MarkStart);
    if (std::none_of(marked.begin(), marked.end(), [](char c) { return c == '\r' || c == '\n'; })) return marked;
    for (size_t i = MarkStart; i < PreviousEnd && i + 1 < TextSize; ++i) {
        char c = Chars[i];
        if (c != '\r' && c != '\n') room.push_back(c);
    }
    return room;
}

TExpTokenPtr TExpressionParser::NewNode(uint8_t kind, uint8_t code, uint8_t dataType, std::string text) {
    TExpTokenPtr node = AllocExpToken();
    node->Kind = kind;
    node->Code = code;
    node->DataType = dataType;
    node->Text = std::move(text);
    return node;
}

// Copies the text from a view, so the node still has it when the view's source is gone; NewNode
// takes over a string instead.
TExpTokenPtr TExpressionParser::NewNodeWithText(uint8_t kind, uint8_t code, uint8_t dataType,
                                                std::string_view text) {
    TExpTokenPtr node = AllocExpToken();
    node->Kind = kind;
    node->Code = code;
    node->DataType = dataType;
    node->Text.assign(text);
    return node;
}

// ---- Grammar ----

// Keeps the depth of the tree being built within MaxNestingDepth: a level
// of the descent that can repeat (a whole expression, a primary) counts
// NestingLevelWeight, every operator of a left-associative chain one, so that
// no text can exhaust the stack of the parser or of the walks over its trees.
class TExpressionParser::TNestingGuard {
public:
    TNestingGuard(TExpressionParser& parser, int weight) : parser_(parser) { Add(weight); }
    // Takes back what this guard added. The bound at 0 matters when SetText has set Nesting to 0
    // while the guard was alive.
    ~TNestingGuard() { parser_.Nesting = parser_.Nesting > added_ ? parser_.Nesting - added_ : 0; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;
    void Add(int weight) {
        // Counted before the test, so that a guard whose later Add raises the error still takes
        // the whole sum back in its destructor.
        added_ += weight;
        parser_.Nesting += weight;
        if (parser_.Nesting > MaxNestingDepth) parser_.ErrorIn("Expression nesting too deep in ");
    }

private:
    TExpressionParser& parser_;
    int added_ = 0;
};


// A left-associative chain of one logical keyword (OR, AND) over the next
// tighter level: boolean binary nodes with the tree so far as left operand.
TExpTokenPtr TExpressionParser::ParseLogicalChain(uint32_t flags, const char* keyword, uint8_t code,
                                                  TExpTokenPtr (TExpressionParser::*next)(uint32_t)) {
    // a OR b OR c gives (a OR b) OR c: the tree so far becomes the left operand of the new node.
    // The guard counts one per operator while the chain is read, since the tree gets one level
    // deeper with each.
    TExpTokenPtr left = (this->*next)(flags);
    TNestingGuard chain(*this, 0);
    while (IsKeyword(keyword)) {
        chain.Add(1);
        TExpTokenPtr node = NewNode(ekBinary, code, ftBoolean, GetTokenText());
        NextToken();
        node->FirstOperand = std::move(left);
        node->SecondOperand = (this->*next)(flags);
        left = std::move(node);
    }
    return left;
}

TExpTokenPtr TExpressionParser::ParseExpression(uint32_t flags) {
    TNestingGuard guard(*this, NestingLevelWeight);
    // An expression that starts with neither NOT nor a sign reaches the
    // primary through every level with nothing taken on the way: the primary
    // is read first. Followed by no operator it is the whole expression;
    // else the levels run as always and take it as their first primary.
    if (!IsToken('+') && !IsToken('-') && !IsKeyword("NOT")) {
        TExpTokenPtr first = ParsePrimary(flags);
        if (!FollowsOperator()) return first;
        // Set just before the levels run and taken by the first ParseUnary they reach, so it is
        // empty again before a nested expression can start.
        PendingPrimary = std::move(first);
    }
    return ParseLogicalChain(flags, "OR", ecOr, &TExpressionParser::ParseAnd);
}

// On true the star has been taken and the token after it is current. When an operator follows, the
// positions and Kind are set back, so that the star is the current token again and the next read
// yields the same token as before.
bool TExpressionParser::TakeLoneStar(uint32_t flags) {
    if (Kind != '*' || !(flags & pfAllColumns)) return false;
    // One token ahead, given back when an operator follows.
    const size_t position = Position;
    const size_t start = TokenStart;
    const size_t end = TokenEnd;
    const size_t previous = PreviousEnd;
    NextToken();
    if (!FollowsOperator()) return true;
    Position = position;
    TokenStart = start;
    TokenEnd = end;
    PreviousEnd = previous;
    Kind = '*';
    return false;
}

// Has to know every token on which a level above ParsePrimary would go on: ParseExpression returns
// the primary alone when this is false, so an operator missing here would end the expression
// early. NOT counts because of NOT IN, NOT LIKE and NOT BETWEEN.
bool TExpressionParser::FollowsOperator() const {
    switch (Kind) {
        case '*':
        case '/':
        case '+':
        case '-':
        case '|':
        case '=':
        case '<':
        case '>': return true;
        case tkName:
            // Told apart by length first: mostly the word after a primary is
            // none of them.
            switch (Position - TokenStart) {
                case 2: return IsKeyword("OR") || IsKeyword("IN") || IsKeyword("IS");
                case 3: return IsKeyword("AND") || IsKeyword("NOT");
                case 4: return IsKeyword("LIKE");
                case 7: return IsKeyword("BETWEEN");
                default: return false;
            }
        default: return false;
    }
}

TExpTokenPtr TExpressionParser::ParseAnd(uint32_t flags) {
    return ParseLogicalChain(flags, "AND", ecAnd, &TExpressionParser::ParseNot);
}

TExpTokenPtr TExpressionParser::ParseNot(uint32_t flags) {
    // With a primary waiting, a NOT found here stands behind it, as in a NOT IN (1, 2), and
    // belongs to ParsePredicate. Without the first test it would be taken for a leading NOT.
    if (!PendingPrimary && IsKeyword("NOT")) {
        TExpTokenPtr node = NewNode(ekUnary, ecNot, ftBoolean, GetTokenText());
        NextToken();
        // The operand is one predicate, so NOT a = 1 AND b = 2 negates a = 1 alone.
        node->FirstOperand = ParsePredicate(flags);
        return node;
    }
    return ParsePredicate(flags);
}

// Reads a sum and at most one comparison or predicate behind it. Comparisons form no chain: in a =
// b = c the second = is left to the caller.
TExpTokenPtr TExpressionParser::ParsePredicate(uint32_t flags) {
    TExpTokenPtr left = ParseAdditive(flags);

    auto comparison = [&](uint8_t code, std::string text) {
        TExpTokenPtr node = NewNode(ekBinary, code, ftBoolean, std::move(text));
        node->FirstOperand = std::move(left);
        node->SecondOperand = ParseAdditive(flags);
        return node;
    };

    // The second character of "<>", "<=" and ">=" is a token of its own; it
    // joins the first with one blank.
    auto takeSecond = [&](char c, std::string& text) {
        if (!IsToken(static_cast<uint8_t>(c))) return false;
        text += ' ';
        text += GetTokenText();
        NextToken();
        return true;
    };
    if (IsToken('=') || IsToken('<') || IsToken('>')) {
        const uint8_t first = Kind;
        std::string text = GetTokenText();
        NextToken();
        if (first == '=') return comparison(ecEqual, text);
        if (first == '<') {
            // As the second character is read as a token, a blank between the two makes no
            // difference: < = is taken as <=, and the node's Text is the same for both.
            if (takeSecond('>', text)) return comparison(ecNotEqual, text);
            if (takeSecond('=', text)) return comparison(ecLessEqual, text);
            return comparison(ecLess, text);
        }
        if (takeSecond('=', text)) return comparison(ecGreaterEqual, text);
        return comparison(ecGreater, text);
    }

    bool isNot = IsKeyword("NOT");
    if (!isNot && !IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN") && !IsKeyword("IS")) return left;
    if (!(flags & pfExtendedPredicates))
        ErrorIn("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in ");

    std::string text;
    if (isNot) {
        text = GetTokenText();
        NextToken();
        // IS is not accepted after NOT, so isNot is false whenever the IS part below is reached.
        if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN"))
            Error("Unknown or unexpected symbol '" + GetTokenText() + "'" + " in " + Location);
        text += " ";
    }
    const std::string prefix = isNot ? "NOT " : "";

    if (IsKeyword("LIKE")) {
        text += GetTokenText();
        NextToken();
        TExpTokenPtr node = NewNode(ekPredicate, isNot ? ecNotLike : ecLike, ftBoolean, text);
        node->Arguments.push_back(std::move(left));
        node->Arguments.push_back(ParseAdditive(flags));
        return node;
    }
    if (IsKeyword("BETWEEN")) {
        text += GetTokenText();
        NextToken();
        TExpTokenPtr node = NewNode(ekPredicate, isNot ? ecNotBetween : ecBetween, ftBoolean, text);
        node->Arguments.push_back(std::move(left));
        node->Arguments.push_back(ParseAdditive(flags));
        // The bounds are read by ParseAdditive, which does not take AND, so the word between them
        // is left for this test and not read as the logical operator.
        if (!IsKeyword("AND"))
            ErrorInsteadFound("Expected AND operator in " + prefix + "BETWEEN operator, instead found '");
        NextToken();
        node->Arguments.push_back(ParseAdditive(flags));
        return node;
    }
    if (IsKeyword("IN")) {
        text += GetTokenText();
        NextToken();
        if (!IsToken('('))
            ErrorInsteadFound("Expected left parentheses for " + prefix + "IN operator, instead found '");
        NextToken();
        if (IsKeyword("SELECT")) {
            if (!(flags & pfSubSelects) || !OnSubSelect) ErrorIn("Sub-select queries are not allowed in ");
            TExpTokenPtr node = NewNode(ekPredicate, isNot ? ecNotInSelect : ecInSelect, ftBoolean, text);
            node->Arguments.push_back(std::move(left));
            TExpTokenPtr sub = NewNode(ekSubSelect, ecNone, ftNone, GetTokenText());
            TExpToken* subNode = sub.get();
            node->Arguments.push_back(std::move(sub));
            // The callback starts with SELECT as the current token and has to leave the closing
            // parenthesis of IN as the current one. subNode stays valid, because moving the owning
            // pointer into Arguments does not move the node.
            subNode->SubQuery = OnSubSelect(*this);
            if (!IsToken(')'))
                ErrorInsteadFound("Expected right parentheses for " + prefix + "IN operator, instead found '");
            NextToken();
            return node;
        }
        TExpTokenPtr node = NewNode(ekPredicate, isNot ? ecNotInList : ecInList, ftBoolean, text);
        node->Arguments.push_back(std::move(left));
        // A long list of plain constants of one type is kept together; a
        // value of another kind turns it back into single nodes.
        std::shared_ptr<TExpConstantList> constants;
        bool plain = true;
        for (;;) {
            TExpTokenPtr value = ParseAdditive(flags);
            if (constants && constants->Accepts(*value)) {
                constants->Add(*value);
            } else if (constants) {
                // The constants go back into Arguments before the odd value is added, which keeps
                // them in the order written. plain turns false so that no second list is started.
                node->Constants = std::move(constants);
                ExpandConstantList(*node);
                plain = false;
                node->Arguments.push_back(std::move(value));
            } else {
                // A value must have the type of the first one, so 1, 2.5 is not plain. A negative
                // number is a unary node and not a constant, so it ends the packing too, as do
                // NULL and a parameter.
                plain = plain && TExpConstantList::Holds(*value) &&
                        (node->Arguments.size() == 1 || value->DataType == node->Arguments[1]->DataType);
                node->Arguments.push_back(std::move(value));
                // Arguments holds the tested value as well, hence the + 1. With a threshold of 32
                // the list is made at the 33rd constant: Arguments then has 34 entries, and 34 >
                // 33. The constants are packed and Arguments is cut back to the tested value.
                if (plain && node->Arguments.size() > ConstantListThreshold + 1) {
                    constants = std::make_shared<TExpConstantList>(*node->Arguments[1]);
                    for (size_t i = 1; i < node->Arguments.size(); ++i) constants->Add(*node->Arguments[i]);
                    node->Arguments.resize(1);
                }
            }
            if (!IsToken(',')) break;
            NextToken();
        }
        if (constants) {
            constants->Done();
            node->Constants = std::move(constants);
        }
        if (!IsToken(')'))
            ErrorInsteadFound("Expected right parentheses after " + prefix + "IN operator, instead found '");
        NextToken();
        return node;
    }
    // IS [NOT] NULL
    text = GetTokenText();
    NextToken();
    uint8_t code = ecEqual;
    if (IsKeyword("NOT")) {
        text += ' ';
        text += GetTokenText();
        NextToken();
        code = ecNotEqual;
    }
    if (!IsKeyword("NULL")) Error("Unknown or unexpected symbol '" + GetTokenText() + "'" + " found in " + Location);
    text += ' ';
    text += GetTokenText();
    NextToken();
    // IS NULL becomes an equality node with a NULL constant on the right, IS NOT NULL an
    // inequality. The node's Text keeps the words as written, which is what tells it in the tree
    // from a = NULL.
    TExpTokenPtr node = NewNode(ekBinary, code, ftBoolean, text);
    node->FirstOperand = std::move(left);
    TExpTokenPtr nullConst = NewNode(ekConstant, ecNone, ftNone, "NULL");
    nullConst->IsNull = true;
    node->SecondOperand = std::move(nullConst);
    return node;
}

TExpTokenPtr TExpressionParser::ParseAdditive(uint32_t flags) {
    TExpTokenPtr left = ParseMultiplicative(flags);
    TNestingGuard chain(*this, 0);
    for (;;) {
        if (!IsToken('+') && !IsToken('-') && !IsToken('|')) return left;
        uint8_t code;
        std::string text = GetTokenText();
        if (IsToken('+')) {
            code = ecAdd;
            NextToken();
        } else if (IsToken('-')) {
            code = ecSubtract;
            NextToken();
        } else {
            NextToken();
            if (!IsToken('|'))
                ErrorInsteadFound(
                    "Second concatenation symbol '|' expected after first concatentation symbol, instead found '");
            text += GetTokenText();
            NextToken();
            // Concatenation shares the code of +; the Text || is the difference left in the node.
            code = ecAdd;
        }
        chain.Add(1);
        // The type is taken from the left operand, and before left is moved away below; the right
        // operand does not change it here.
        TExpTokenPtr node = NewNode(ekBinary, code, left->DataType, text);
        node->FirstOperand = std::move(left);
        node->SecondOperand = ParseMultiplicative(flags);
        left = std::move(node);
    }
}

// In a - b * c, ParseAdditive calls this for its right operand, so b * c is one node before the
// minus gets it. Operators of this level group from the left: a / b * c is (a / b) * c.
TExpTokenPtr TExpressionParser::ParseMultiplicative(uint32_t flags) {
    TExpTokenPtr left = ParseUnary(flags);
    TNestingGuard chain(*this, 0);
    for (;;) {
        uint8_t code;
        if (IsToken('*'))
            code = ecMultiply;
        else if (IsToken('/'))
            code = ecDivide;
        else
            return left;
        chain.Add(1);
        TExpTokenPtr node = NewNode(ekBinary, code, left->DataType, GetTokenText());
        NextToken();
        node->FirstOperand = std::move(left);
        node->SecondOperand = ParseUnary(flags);
        left = std::move(node);
    }
}

TExpTokenPtr TExpressionParser::ParseUnary(uint32_t flags) {
    // Must come before the sign test: in a - b the current token is the minus behind the waiting
    // a. Moving the primary out leaves the field empty, so the operands after it are read from the
    // text.
    if (PendingPrimary) return std::move(PendingPrimary);
    if (IsToken('+') || IsToken('-')) {
        uint8_t code = IsToken('+') ? ecUnaryPlus : ecNegate;
        TExpTokenPtr node = NewNode(ekUnary, code, ftNone, GetTokenText());
        NextToken();
        // Takes one sign per operand: the second one in - -5 is refused by ParsePrimary. The type
        // is known once the operand has been read, so the node gets it afterwards.
        node->FirstOperand = ParsePrimary(flags);
        node->DataType = node->FirstOperand->DataType;
        return node;
    }
    return ParsePrimary(flags);
}

// Text joins both names as read, without their quotes or brackets, while TableName gets the table
// name as ExtractBaseName returns it. With t.* the star itself is the column name.
TExpTokenPtr TExpressionParser::ParseColumnAfterTable(std::string tableText, uint32_t flags) {
    // The current token is the one after the ".".
    TExpTokenPtr node = NewNode(ekColumn, ecNone, ftNone, {});
    std::string column;
    if (IsSymbolOrString()) {
        column = GetTokenText();
    } else if (IsToken('*')) {
        if (!(flags & pfAllColumns)) ErrorIn("* (all columns) symbol is not allowed in ");
        column = "*";
    } else {
        ErrorInsteadFound(
            "Symbol or string expression expected after table correlation name separator '.', instead found '");
    }
    NextToken();
    node->Text = tableText + "." + column;
    node->SetColumnName(column);
    node->SetTableName(ExtractBaseName(tableText, ".DAT"));
    return node;
}

// Tries the narrowest type first: 2147483647 becomes ftInteger, 2147483648 ftLargeInt and
// 9223372036854775808 ftFloat; digits beyond the range of a double are refused. The token holds no
// sign, so -2147483648 is a negation over an ftLargeInt.
TExpTokenPtr TExpressionParser::ParseInteger() {
    std::string room;
    TExpTokenPtr node = NewNodeWithText(ekConstant, ecNone, ftNone, TokenTextView(room));
    const std::string& text = node->Text;
    const char* b = text.data();
    const char* e = b + text.size();
    int32_t v32 = 0;
    int64_t v64 = 0;
    double f = 0;
    auto r32 = std::from_chars(b, e, v32);
    if (r32.ec == std::errc() && r32.ptr == e) {
        node->DataType = ftInteger;
        node->SetDataSize(4);
        node->Put<int32_t>(v32);
    } else if (auto r64 = std::from_chars(b, e, v64); r64.ec == std::errc() && r64.ptr == e) {
        node->DataType = ftLargeInt;
        node->SetDataSize(8);
        node->Put<int64_t>(v64);
    } else if (platform::rtl::TryStrToFloat(text, f) && std::isfinite(f)) {
        node->DataType = ftFloat;
        node->SetDataSize(8);
        node->Put<double>(f);
    } else {
        Error("Constant '" + text + "'" + " is not a valid number " + " in " + Location);
    }
    NextToken();
    return node;
}

TExpTokenPtr TExpressionParser::ParsePrimary(uint32_t flags) {
    // Counted here as well as in ParseExpression, since nested calls such as ABS(ABS(a)) come back
    // to this method without passing through ParseExpression.
    TNestingGuard guard(*this, NestingLevelWeight);
    // A name, bracketed name or quoted string has just been read: followed by
    // "." it is the table name of a column (the result), else nothing is taken.
    auto tableColumn = [&](std::string_view table) -> TExpTokenPtr {
        if (!IsToken('.')) return nullptr;
        NextToken();
        return ParseColumnAfterTable(std::string(table), flags);
    };
    auto column = [&](std::string name) {
        TExpTokenPtr node = NewNode(ekColumn, ecNone, ftNone, std::move(name));
        node->SetColumnName(node->Text);
        return node;
    };
    switch (Kind) {
        case tkName: {
            // The name is read in place in the text (which the tokens after it
            // leave as it is).
            std::string room;
            const std::string_view name = TokenTextView(room);
            // A name is tried as an aggregate, then as a function keyword, and then taken as a
            // column. A column called COUNT or LENGTH has to be written in brackets, because a
            // bracketed name skips the first two tests.
            uint8_t agg = AggregateFunctionCode(name);
            if (agg) {
                if (!(flags & pfAggregates)) ErrorIn("Aggregate functions are not allowed in ");
                NextToken();
                if (!IsToken('('))
                    Error("Left parentheses expected after aggregate function '" + std::string(name) + "'" +
                          ", instead found " + "'" + GetTokenText() + "'" + " in " + Location);
                NextToken();
                TExpTokenPtr node = NewNodeWithText(ekFunction, agg, ftNone, name);
                // COUNT(*) counts rows wherever aggregates may stand (also
                // in HAVING, where "*" alone is not allowed).
                const bool countStar = agg == ecCount && IsToken('*');
                // The added flag goes to this argument alone, so a star elsewhere is still refused
                // where the caller does not allow it.
                node->Arguments.push_back(ParseAdditive(countStar ? flags | pfAllColumns : flags));
                if (!IsToken(')'))
                    Error("Right parentheses expected after aggregate " + std::string(name) +
                          " function argument, instead found " + "'" + GetTokenText() + "'" + " in " + Location);
                NextToken();
                return node;
            }
            if (LookupFunctionKeyword(name) != fkNone) return ParseFunction(UpperAscii(name), flags);
            NextToken();
            // Tested before the name is taken for a column, so that an unknown function is
            // reported by its name and not as a stray parenthesis.
            if (IsToken('('))
                Error("Unknown or unexpected function '" + std::string(name) + "'" + " found in " + Location);
            if (TExpTokenPtr c = tableColumn(name)) return c;
            TExpTokenPtr node = NewNodeWithText(ekColumn, ecNone, ftNone, name);
            node->SetColumnName(name);
            return node;
        }
        case tkBracketName: {
            std::string name = GetTokenText();
            NextToken();
            if (TExpTokenPtr c = tableColumn(name)) return c;
            return column(std::move(name));
        }
        case tkSingleQuoted:
        case tkDoubleQuoted: {
            std::string text = GetTokenText();
            NextToken();
            // Quoted text before a point names a table, in either kind of quotes; without the
            // point both kinds make a string constant.
            if (TExpTokenPtr c = tableColumn(text)) return c;
            TExpTokenPtr node = NewNode(ekConstant, ecNone, ftString, text);
            node->SetString(text);
            // A string constant without characters is NULL, which also keeps it out of a
            // TExpConstantList.
            node->IsNull = text.empty();
            return node;
        }
        case tkCharConstant: {
            std::string text = GetTokenText();
            std::string digits = text.substr(1);
            // Leading zeros do not count: #0065 is #65.
            const size_t first = std::min(digits.find_first_not_of('0'), digits.empty() ? 0 : digits.size() - 1);
            std::string_view number = std::string_view(digits).substr(first);
            int value = -1;
            // Three digits cannot overflow an int; a longer number is above 255 in any case and is
            // refused through the -1.
            if (!number.empty() && number.size() <= 3) {
                auto r = std::from_chars(number.data(), number.data() + number.size(), value);
                if (r.ec != std::errc()) value = -1;
            }
            if (value < 0 || value > 255)
                Error(std::string("Character constants (#) must be within the range of ") + "0" + " to " + "255" +
                      " in " + Location);
            TExpTokenPtr node = NewNode(ekConstant, ecNone, ftString, digits);
            // One character and its ending zero, the size a one-letter string has too. Text keeps
            // the digits, so #65 has the value A and the Text 65.
            node->SetDataSize(2);
            node->ValueData()[0] = static_cast<uint8_t>(value);
            node->ValueData()[1] = 0;
            NextToken();
            return node;
        }
        case tkInteger: return ParseInteger();
        case tkFloat: {
            std::string text = GetTokenText();
            double f = 0;
            if (!platform::rtl::TryStrToFloat(text, f) || !std::isfinite(f))
                Error("Constant '" + text + "'" + " is not a valid number " + " in " + Location);
            TExpTokenPtr node = NewNode(ekConstant, ecNone, ftFloat, text);
            node->SetDataSize(8);
            node->Put<double>(f);
            NextToken();
            return node;
        }
        case '(': {
            NextToken();
            // Parentheses leave no node of their own: the grouping is in the shape of the tree.
            TExpTokenPtr node = ParseExpression(flags);
            if (!IsToken(')')) ErrorInsteadFound("Right parentheses expected, instead found '");
            NextToken();
            return node;
        }
        case '*': {
            if (!(flags & pfAllColumns)) ErrorIn("* (all columns) symbol is not allowed in ");
            TExpTokenPtr node = NewNodeWithText(ekColumn, ecNone, ftNone, "*");
            node->ColumnName.assign(node->Text);
            NextToken();
            return node;
        }
        case '?': {
            if (!(flags & pfParameters)) ErrorIn("Parameters are not allowed in ");
            TExpTokenPtr node = NewNode(ekConstant, ecNone, ftNone, GetTokenText());
            node->IsParameter = true;
            // Called while the ? is still the current token, so the callback finds the parser at
            // the parameter's place.
            if (OnParameter) OnParameter(*this, *node);
            NextToken();
            return node;
        }
        default: break;
    }
    Error("Unknown or unexpected symbol '" + GetTokenText() + "'" + " found in " + Location);
}

// ---- Functions ----

void TExpressionParser::ExpectOpen(const char* keyword) {
    if (!IsToken('('))
        ErrorInsteadFound(std::string("Left parentheses expected after ") + keyword + " keyword, instead found '");
    NextToken();
}

// ")" after a function's arguments; what names them ("function argument" or
// "function arguments") follows the keyword in the message.
void TExpressionParser::ExpectClose(const char* keyword, const char* what) {
    if (!IsToken(')'))
        ErrorInsteadFound(std::string("Right parentheses expected after ") + keyword + " " + what +
                          ", instead found '");
    NextToken();
}

void TExpressionParser::ExpectCloseSingular(const char* keyword) { ExpectClose(keyword, "function argument"); }

void TExpressionParser::ExpectClosePlural(const char* keyword) { ExpectClose(keyword, "function arguments"); }

void TExpressionParser::ExpectKeyword(const char* keyword, const std::string& message) {
    if (!IsKeyword(keyword)) ErrorInsteadFound(message);
    NextToken();
}

// Gives the day number and the milliseconds since local midnight, from Clock when one is set.
// 13:45:30.250 gives ((13 * 60 + 45) * 60 + 30) * 1000 + 250 = 49530250. Both come from one
// reading of the clock, so the day and the time belong together.
void TExpressionParser::CurrentDateTime(int32_t& dayNumber, int32_t& msecs) const {
    if (Clock) {
        Clock(dayNumber, msecs);
        return;
    }
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t tt = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&tt, &local);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // The remainder is negative for a clock set before 1970; adding 1000 brings it into 0 to 999.
    if (ms < 0) ms += 1000;
    int32_t day = 0;
    // std::tm counts years from 1900 and months from 0.
    platform::rtl::TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day);
    dayNumber = day;
    msecs = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
}

// The clock is read while the text is parsed, and the result is stored as a constant. which is the
// index into names; the empty parentheses behind the keyword may be left out.
TExpTokenPtr TExpressionParser::ParseCurrent(int which) {
    static const char* const names[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"};
    TExpTokenPtr node = NewNode(ekConstant, ecNone, ftNone, GetTokenText());
    NextToken();
    if (IsToken('(')) {
        NextToken();
        if (!IsToken(')'))
            ErrorInsteadFound(std::string("Right parentheses expected after first ") + names[which] +
                              " function parentheses, instead found '");
        NextToken();
    }
    int32_t day = 0, ms = 0;
    CurrentDateTime(day, ms);
    switch (which) {
        case 0:
            node->DataType = ftDate;
            node->SetDataSize(4);
            node->Put<int32_t>(day);
            break;
        case 1:
            node->DataType = ftTime;
            node->SetDataSize(4);
            node->Put<int32_t>(ms);
            break;
        default:
            node->DataType = ftTimeStamp;
            node->SetDataSize(8);
            // The day is made a double before the multiplication: as a 32-bit integer the product
            // would overflow from day 25 on.
            node->Put<double>(static_cast<double>(day) * MillisecondsPerDay + ms);
            break;
    }
    return node;
}

// TRUE, FALSE, NULL and the CURRENT keywords return early as constants. The others share one
// function node, whose arguments are stored in the order written; LinkCall relies on that order
// when it turns them into operands. On return the token behind the closing parenthesis is current.
TExpTokenPtr TExpressionParser::ParseFunction(const std::string& upper, uint32_t flags) {
    FunctionKeyword kw = LookupFunctionKeyword(upper);
    std::string name = GetTokenText();
    const char* K = nullptr;  // the keyword in upper case, for messages
    static const char* const keywordNames[] = {
        "",    "LOWER", "UPPER", "LENGTH", "SUBSTRING", "REPLACE", "POS",        "OCCURS",     "CAST",
        "TRIM", "EXTRACT", "ABS", "ROUND", "IF",       "IFNULL",   "COALESCE", "TEXTSEARCH", "TEXTOCCURS",
        "LASTAUTOINC", "IDENT_CURRENT"};
    // K stays null for the keywords behind fkIdentCurrent; those return in the switch below,
    // before K is used.
    if (kw <= fkIdentCurrent) K = keywordNames[kw];

    switch (kw) {
        case fkTrue:
        case fkFalse: {
            TExpTokenPtr node = NewNode(ekConstant, ecNone, ftBoolean, name);
            node->SetDataSize(2);
            node->Put<uint16_t>(kw == fkTrue ? 1 : 0);
            NextToken();
            return node;
        }
        case fkNull: {
            TExpTokenPtr node = NewNode(ekConstant, ecNone, ftNone, name);
            node->IsNull = true;
            NextToken();
            return node;
        }
        case fkCurrentDate: return ParseCurrent(0);
        case fkCurrentTime: return ParseCurrent(1);
        case fkCurrentTimestamp: return ParseCurrent(2);
        default: break;
    }

    TExpTokenPtr node = NewNode(ekFunction, ecNone, ftNone, name);
    NextToken();
    ExpectOpen(K);
    auto arg = [&](TExpTokenPtr a) { node->Arguments.push_back(std::move(a)); };
    const std::string kwText = K;

    switch (kw) {
        case fkLower:
        case fkUpper:
            node->Code = kw == fkLower ? ecLower : ecUpper;
            node->DataType = ftString;
            arg(ParseAdditive(flags));
            ExpectCloseSingular(K);
            break;
        case fkLength:
            node->Code = ecLength;
            node->DataType = ftInteger;
            arg(ParseAdditive(flags));
            ExpectCloseSingular(K);
            break;
        case fkSubstring:
            node->Code = ecSubstring;
            node->DataType = ftString;
            arg(ParseAdditive(flags));
            ExpectKeyword("FROM", "FROM keyword expected after first SUBSTRING function argument, instead found '");
            arg(ParseAdditive(flags));
            // Without FOR the node has two arguments, and LinkCall then hangs nothing below the
            // second operand.
            if (IsKeyword("FOR")) {
                NextToken();
                arg(ParseAdditive(flags));
            }
            ExpectClosePlural(K);
            break;
        case fkReplace:
            node->Code = ecReplace;
            node->DataType = ftString;
            arg(ParseAdditive(flags));
            ExpectKeyword("WITH", "WITH keyword expected after first REPLACE function argument, instead found '");
            arg(ParseAdditive(flags));
            // IN is a separator here, as in POS and OCCURS. ParseAdditive stops in front of it,
            // whereas ParseExpression would read b IN (c) as a predicate.
            ExpectKeyword("IN", "IN keyword expected after second REPLACE function argument, instead found '");
            arg(ParseAdditive(flags));
            ExpectClosePlural(K);
            break;
        case fkPos:
        case fkOccurs:
            node->Code = kw == fkPos ? ecPos : ecOccurs;
            node->DataType = ftInteger;
            arg(ParseAdditive(flags));
            ExpectKeyword("IN", "IN keyword expected after first " + kwText + " function argument, instead found '");
            arg(ParseAdditive(flags));
            ExpectClosePlural(K);
            break;
        case fkCast:
            node->Code = ecCast;
            arg(ParseAdditive(flags));
            ExpectKeyword("AS", "AS keyword expected after first CAST function argument, instead found '");
            // Writes the target type into the CAST node itself; a length or scale follows the
            // value as argument 1 or 2, so CAST(a AS DECIMAL(10, 2)) has the arguments a, 10 and
            // 2.
            ParseDataType(*node, flags, false);
            ExpectClosePlural(K);
            break;
        case fkTrim:
            node->DataType = ftString;
            if (IsKeyword("LEADING"))
                node->Code = ecTrimLeading;
            else if (IsKeyword("TRAILING"))
                node->Code = ecTrimTrailing;
            else if (IsKeyword("BOTH"))
                node->Code = ecTrimBoth;
            else
                ErrorInsteadFound("LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '");
            NextToken();
            // What to trim is argument 0 and the text argument 1; LinkCall swaps the two.
            arg(ParsePrimary(flags));
            ExpectKeyword("FROM", "FROM keyword expected after second TRIM function argument, instead found '");
            arg(ParseAdditive(flags));
            ExpectClosePlural(K);
            break;
        case fkExtract: {
            static const char* const parts[] = {"YEAR",      "MONTH",     "WEEK", "DAY",   "DAYOFWEEK",
                                                "DAYOFYEAR", "HOUR",      "MINUTE", "SECOND"};
            node->DataType = ftInteger;
            int found = -1;
            for (int i = 0; i < 9; ++i)
                if (IsKeyword(parts[i])) found = i;
            if (found < 0)
                ErrorInsteadFound(
                    "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected after "
                    "EXTRACT keyword, instead found '");
            // parts stands in the order of the codes from ecExtractYear on: MINUTE has index 7 and
            // gets ecExtractYear + 7. A change of one order has to be made in the other.
            node->Code = static_cast<uint8_t>(ecExtractYear + found);
            NextToken();
            ExpectKeyword("FROM", "FROM keyword expected after second EXTRACT function argument, instead found '");
            arg(ParseAdditive(flags));
            ExpectClosePlural(K);
            break;
        }
        case fkAbs:
            node->Code = ecAbs;
            arg(ParseAdditive(flags));
            ExpectCloseSingular(K);
            break;
        case fkRound: {
            node->Code = ecRound;
            arg(ParseAdditive(flags));
            const TExpToken* first = node->Arguments[0].get();
            // The result takes type, size and scale from the rounded value as far as they are
            // known by now; a column has no type yet and leaves ftNone here.
            node->DataType = first->DataType;
            node->SetDataSize(first->DataSize);
            node->Scale = first->Scale;
            if (IsKeyword("TO")) {
                NextToken();
                arg(ParsePrimary(flags));
            }
            ExpectClosePlural(K);
            break;
        }
        case fkIf:
        case fkIfNull: {
            node->Code = kw == fkIf ? ecIf : ecIfNull;
            // The condition of IF may use LIKE, BETWEEN, IN and IS NULL even where the caller's
            // flags forbid them; the two results after it are read with the flags as given. IFNULL
            // gets no such addition. A whole expression can stand here because THEN or a comma
            // ends it.
            arg(ParseExpression(kw == fkIf ? (flags | pfExtendedPredicates) : flags));
            if (!IsKeyword("THEN") && !IsToken(','))
                ErrorInsteadFound("THEN keyword or comma expected after first " + kwText +
                                  " function argument, instead found '");
            NextToken();
            arg(ParseAdditive(flags));
            if (!IsKeyword("ELSE") && !IsToken(','))
                ErrorInsteadFound("ELSE keyword or comma expected after second " + kwText +
                                  " function argument, instead found '");
            NextToken();
            arg(ParseAdditive(flags));
            ExpectClosePlural(K);
            break;
        }
        case fkCoalesce:
            node->Code = ecCoalesce;
            arg(ParseAdditive(flags));
            // One argument is enough, and there is no upper count; a comma must be followed by
            // another argument.
            while (IsToken(',')) {
                NextToken();
                arg(ParseAdditive(flags));
            }
            if (!IsToken(')'))
                ErrorInsteadFound("Expected right parentheses after COALESCE expression arguments, instead found '");
            NextToken();
            break;
        case fkTextSearch:
        case fkTextOccurs:
            node->Code = kw == fkTextSearch ? ecTextSearch : ecTextOccurs;
            node->DataType = kw == fkTextSearch ? ftBoolean : ftWord;
            arg(ParseAdditive(flags));
            ExpectKeyword("IN", "IN keyword expected after first " + kwText + " function argument, instead found '");
            arg(ParsePrimary(flags));
            ExpectCloseSingular(K);
            break;
        case fkLastAutoInc:
        case fkIdentCurrent:
            node->Code = kw == fkLastAutoInc ? ecLastAutoInc : ecIdentCurrent;
            node->DataType = ftInteger;
            arg(ParsePrimary(flags));
            ExpectCloseSingular(K);
            break;
        default: break;
    }
    return node;
}

// ---- Data types ----

void TExpressionParser::ParseTypeArguments(TExpToken& node, uint32_t flags, const std::string& typeName,
                                           bool required, bool allowScale, bool blob) {
    // A type whose arguments may be left out ends here with the next token still current; CHAR and
    // BYTES, for example, raise the error.
    if (!IsToken('(')) {
        if (required)
            Error("Left parentheses expected after " + typeName + " data type, instead found " + "'" +
                  GetTokenText() + "'" + " in " + Location);
        return;
    }
    NextToken();
    // Index 0 is left to the value of a CAST, so DECIMAL(10, 2) puts 10 at 1 and 2 at 2.
    node.SetArgument(1, ParsePrimary(flags));
    // BLOB in parentheses needs both arguments, and a scale may be missing. A type with neither
    // flag, such as CHAR, goes straight on to the closing parenthesis.
    if (blob) {
        if (!IsToken(','))
            Error("Comma expected after first " + typeName + " argument, instead found " + "'" + GetTokenText() +
                  "'" + " in " + Location);
        NextToken();
        node.SetArgument(2, ParsePrimary(flags));
    } else if (allowScale) {
        if (IsToken(',')) {
            NextToken();
            node.SetArgument(2, ParsePrimary(flags));
        } else if (!IsToken(')')) {
            Error("Comma expected after first " + typeName + " argument, instead found " + "'" + GetTokenText() +
                  "'" + " in " + Location);
        }
    }
    if (!IsToken(')'))
        Error("Right parentheses expected after " + typeName + " data type arguments, instead found " + "'" +
              GetTokenText() + "'" + " in " + Location);
    NextToken();
}

namespace {
// What may follow a type's keyword: nothing, a length and scale that can be left out, one argument
// that must be there, or the two-argument parentheses of BLOB.
enum TypeArgs { None, Optional, Required, Blob };
struct DataTypeKeyword {
    const char* keyword;
    uint8_t type;
    uint8_t subType;
    TypeArgs args;
};
}  // namespace

// Sets type and subtype from the table row of the current keyword and then reads the arguments
// that row calls for. When no keyword fits, optional decides: either the node and the current
// token stay untouched, or an error is raised.
void TExpressionParser::ParseDataType(TExpToken& node, uint32_t flags, bool optional) {
    static const DataTypeKeyword table[] = {
        {"SMALLINT", ftSmallInt, 0, None},
        {"WORD", ftWord, 0, None},
        {"INTEGER", ftInteger, 0, None},
        {"INT", ftInteger, 0, None},
        {"LARGEINT", ftLargeInt, 0, None},
        {"AUTOINC", ftInteger, fstAutoInc, None},
        {"DECIMAL", ftBCD, 0, Optional},
        {"NUMERIC", ftBCD, 0, Optional},
        {"FLOAT", ftFloat, 0, Optional},
        {"MONEY", ftFloat, fstMoney, None},
        {"CHARACTER", ftString, 0, Required},
        {"CHAR", ftString, 0, Required},
        {"VARCHAR", ftString, 0, Required},
        {"BYTES", ftBytes, 0, Required},
        {"VARBYTES", ftBytes, 0, Required},
        {"BINARY", ftBytes, 0, Required},
        {"VARBINARY", ftBytes, 0, Required},
        {"DATE", ftDate, 0, None},
        {"TIME", ftTime, 0, None},
        {"TIMESTAMP", ftTimeStamp, 0, None},
        {"BOOLEAN", ftBoolean, 0, None},
        {"BOOL", ftBoolean, 0, None},
        {"BIT", ftBoolean, 0, None},
        {"BLOB", ftBlob, fstBinary, Blob},
        {"LONGVARBINARY", ftBlob, fstBinary, None},
        {"LONGVARCHAR", ftBlob, fstMemo, None},
        {"MEMO", ftBlob, fstMemo, None},
        {"GRAPHIC", ftBlob, fstGraphic, None},
    };
    for (const auto& e : table) {
        if (!IsKeyword(e.keyword)) continue;
        node.DataType = e.type;
        node.SubType = e.subType;
        NextToken();
        switch (e.args) {
            case None: break;
            case Optional: ParseTypeArguments(node, flags, e.keyword, false, true, false); break;
            case Required: ParseTypeArguments(node, flags, e.keyword, true, false, false); break;
            case Blob:
                if (IsToken('(')) {
                    // The subtype in the table holds for BLOB without parentheses; with them it
                    // goes back to 0.
                    node.SubType = 0;
                    ParseTypeArguments(node, flags, e.keyword, false, false, true);
                }
                break;
        }
        return;
    }
    if (optional) return;
    ErrorInsteadFound("SQL data type keyword expected, instead found '");
}

}  // namespace korund
