#pragma once
// The expression lexer and parser shared by filters and SQL: text to tokens,
// expressions to TExpToken trees. It checks syntax only; names are resolved
// and types checked afterwards (CheckExpressionTypes).
//
// Every syntax error raises the engine error ErrorCode with DatabaseName and
// TableName as context and the message as the error's extra text. Nodes built
// before the error are released on the way out.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/exptoken.h"

namespace korund {

class TQueryStatement;  // engine/sql
struct TKeptLexedTexts;

// Token kinds; any other kind is a single character whose kind is its code.
enum TTokenKind : uint8_t {
    tkEnd = 0,
    tkName = 1,
    tkBracketName = 2,
    tkSingleQuoted = 3,
    tkDoubleQuoted = 4,
    tkCharConstant = 5,
    tkInteger = 6,
    tkFloat = 7,
};

// Parse flags, passed down every level.
enum TParseFlag : uint32_t {
    pfAggregates = 1,
    pfAllColumns = 2,
    pfExtendedPredicates = 4,
    pfParameters = 8,
    pfSubSelects = 16,
};
// A filter expression is parsed with these flags.
inline constexpr uint32_t FilterParseFlags = pfExtendedPredicates;

// The length and the capital of the first letter of a keyword as one number:
// a token whose number differs is not the keyword.
constexpr uint32_t KeywordKey(size_t length, char first) {
    return static_cast<uint32_t>(length << 8) | static_cast<unsigned char>(first >= 'a' && first <= 'z' ? first - 32 : first);
}
// The bit of a key in a list's mask of keys: a token whose key's bit is not
// set is none of the list's words.
constexpr unsigned KeywordKeyBitIndex(uint32_t key) { return ((key >> 8) * 11 + (key & 0xff)) & 63; }
constexpr uint64_t KeywordKeyBit(uint32_t key) { return uint64_t{1} << KeywordKeyBitIndex(key); }
// Keywords with the key of each (TExpressionParser::IsAnyKeyword), in the
// order of their keys, as a view of a TKeywords list.
struct TKeywordView {
    const std::string_view* Words;
    const uint32_t* Keys;
    size_t Count;
    uint64_t Mask;  // the bits of the keys
    // By bit: the first word whose key has that bit (Count when none). The
    // words of a key stand together at or after the first of its bit.
    const uint8_t* First;
};
template <size_t N>
struct TKeywords {
    static_assert(N < 256, "a list's words are numbered in a byte");
    std::string_view Words[N];
    uint32_t Keys[N];
    uint64_t Mask = 0;
    uint8_t First[64];
    constexpr explicit TKeywords(const std::string_view (&words)[N]) : Words{}, Keys{}, First{} {
        // Each word is put in its place by its key as it comes.
        for (size_t i = 0; i < N; ++i) {
            const uint32_t key = KeywordKey(words[i].size(), words[i].empty() ? '\0' : words[i].front());
            size_t at = i;
            for (; at > 0 && Keys[at - 1] > key; --at) {
                Words[at] = Words[at - 1];
                Keys[at] = Keys[at - 1];
            }
            Words[at] = words[i];
            Keys[at] = key;
            Mask |= KeywordKeyBit(key);
        }
        for (uint8_t& first : First) first = static_cast<uint8_t>(N);
        for (size_t i = N; i-- > 0;) First[KeywordKeyBitIndex(Keys[i])] = static_cast<uint8_t>(i);
    }
    constexpr operator TKeywordView() const { return {Words, Keys, N, Mask, First}; }
};

// Each character with its ASCII letters in capitals.
struct TAsciiCapitals {
    unsigned char Table[256];
    constexpr TAsciiCapitals() : Table{} {
        for (int c = 0; c < 256; ++c) Table[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    constexpr unsigned char operator[](unsigned char c) const { return Table[c]; }
};
inline constexpr TAsciiCapitals AsciiCapitals{};

class TExpressionParser {
public:
    explicit TExpressionParser(TQueryStatement* owner = nullptr);
    ~TExpressionParser();
    TExpressionParser(const TExpressionParser&) = delete;
    TExpressionParser& operator=(const TExpressionParser&) = delete;

    // The owning SQL statement (not owned); none for a cursor's filter.
    TQueryStatement* Owner = nullptr;
    uint16_t ErrorCode = 0;
    std::string DatabaseName;
    std::string TableName;
    // The phrase that ends every message, after " in ": a text that lives
    // as long as the parser (a literal), so that setting it per clause of a
    // statement copies nothing.
    const char* Location = "";

    // Hooks the SQL layer fills.
    //  - OnSubSelect: called with the current token on the keyword SELECT of
    //    "IN (SELECT ...": makes the owning statement's new query object,
    //    parses the statement from there and returns the query (stored in the
    //    sub-select node's SubQuery, owned by the statement). On return the
    //    current token must be the one after the sub-select.
    //  - OnParameter: a parameter node was made (the tree owns it; the
    //    statement may keep a plain reference in its parameter list).
    std::function<TDataQuery*(TExpressionParser& parser)> OnSubSelect;
    std::function<void(TExpressionParser& parser, TExpToken& parameter)> OnParameter;
    // The clock of CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP: the day
    // number and the milliseconds since midnight of now (local time). Empty:
    // the system clock.
    std::function<void(int32_t& dayNumber, int32_t& msecs)> Clock;

    // Copies the text; the caller calls NextToken first.
    void SetText(std::string_view text);
    // Reads the next token and returns its kind.
    uint8_t NextToken() {
        // The token after the last one, kept for the text: taken as it is.
        if (replayNext_ < replayCount_ && replayTokens_[replayNext_].From == Position) {
            const TLexedToken& t = replayTokens_[replayNext_++];
            PreviousEnd = Position;
            TokenStart = t.Start;
            Position = t.End;
            TokenEnd = t.TokenEnd;
            Kind = t.Kind;
            return Kind;
        }
        return ReadToken();
    }
    uint8_t TokenKind() const { return Kind; }
    // The current token's text (delimiters of kinds 2, 3, 4 removed, doubled
    // quotes made single).
    std::string GetTokenText() const;
    // GetTokenText as a view: into the text where nothing is to be undone
    // (a name or number without quotes), else into room.
    std::string_view TokenTextView(std::string& room) const;
    bool IsKeyword(std::string_view word) const {
        if (Kind != tkName || Position - TokenStart != word.size()) return false;
        // Compared here, letter by letter: for a written word the compiler
        // folds the word's side.
        const char* token = Chars + TokenStart;
        for (size_t i = 0; i < word.size(); ++i)
            if (AsciiCapitals[static_cast<unsigned char>(token[i])] != AsciiCapitals[static_cast<unsigned char>(word[i])])
                return false;
        return true;
    }
    // Whether the current token is one of the words (IsKeyword of each).
    bool IsAnyKeyword(std::span<const std::string_view> words) const;
    bool IsAnyKeyword(TKeywordView words) const {
        if (Kind != tkName) return false;
        // Mostly a word whose key is none of the list's: told by its bit.
        const size_t key = ((Position - TokenStart) << 8) | static_cast<unsigned char>(AsciiUpper(Chars[TokenStart]));
        return (words.Mask & KeywordKeyBit(static_cast<uint32_t>(key))) != 0 && HasKeywordOfKey(words, key);
    }
    bool IsToken(uint8_t kind) const { return Kind == kind; }
    bool IsSymbolOrString() const { return Kind >= tkName && Kind <= tkDoubleQuoted; }
    void MarkExpressionStart() { MarkStart = TokenStart; }
    // The text from the mark to the end of the previous token without
    // carriage returns and line feeds.
    std::string GetMarkedText() const;
    // The same as a view: into the text where it holds no line break, else
    // into room.
    std::string_view MarkedTextView(std::string& room) const;

    // Character positions (offsets into the text).
    size_t GetPosition() const { return Position; }
    size_t GetTokenStart() const { return TokenStart; }
    size_t GetTokenEnd() const { return TokenEnd; }
    size_t GetPreviousEnd() const { return PreviousEnd; }

    // A "*" that is a whole expression by itself (all columns allowed and no
    // operator after it) is taken without a node: true, and the token after
    // it is the current one. Otherwise nothing is taken.
    bool TakeLoneStar(uint32_t flags);
    TExpTokenPtr ParseExpression(uint32_t flags);
    TExpTokenPtr ParseAnd(uint32_t flags);
    TExpTokenPtr ParseNot(uint32_t flags);
    TExpTokenPtr ParsePredicate(uint32_t flags);
    TExpTokenPtr ParseAdditive(uint32_t flags);
    TExpTokenPtr ParseMultiplicative(uint32_t flags);
    TExpTokenPtr ParseUnary(uint32_t flags);
    TExpTokenPtr ParsePrimary(uint32_t flags);
    // Reads an SQL data type at the current token into the node's DataType
    // and SubType, its type arguments into arguments 1 and 2. Optional: an
    // unknown word leaves the node untyped and consumes nothing.
    void ParseDataType(TExpToken& node, uint32_t flags, bool optional);

    // Raises the parser's error with the message.
    [[noreturn]] void Error(const std::string& message) const;
    // message + token text + "'" + " in " + Location.
    [[noreturn]] void ErrorInsteadFound(const std::string& message) const;
    // message + Location.
    [[noreturn]] void ErrorIn(const std::string& message) const;

    // The depth a text may give its tree: a nested whole expression or
    // primary (parentheses, function arguments, sub-selects) counts
    // NestingLevelWeight, each operator of a chain (a + b + ..., AND, OR)
    // one. Deeper raises "Expression nesting too deep in " and the location.
    static constexpr int NestingLevelWeight = 16;
    static constexpr int MaxNestingDepth = 4096;

private:
    class TNestingGuard;
    static char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

    // Whether the token's letters are the word's, ASCII letters in either case;
    // the token is as long as the word and its first letter is the word's.
    bool SameLettersAsToken(std::string_view word) const;
    // Whether a word of that key (the token's) is the token.
    bool HasKeywordOfKey(TKeywordView words, size_t key) const;
    void SkipBlanksAndComments();
    // Whether the current token is one an operator of some level takes
    // after a primary (a sign, product, comparison or keyword operator).
    bool FollowsOperator() const;
    TExpTokenPtr NewNode(uint8_t kind, uint8_t code, uint8_t dataType, std::string text);
    TExpTokenPtr NewNodeWithText(uint8_t kind, uint8_t code, uint8_t dataType, std::string_view text);
    TExpTokenPtr ParseColumnAfterTable(std::string tableText, uint32_t flags);
    TExpTokenPtr ParseInteger();
    TExpTokenPtr ParseFunction(const std::string& upperName, uint32_t flags);
    TExpTokenPtr ParseCurrent(int which);
    void ExpectOpen(const char* keyword);
    TExpTokenPtr ParseLogicalChain(uint32_t flags, const char* keyword, uint8_t code,
                                   TExpTokenPtr (TExpressionParser::*next)(uint32_t));
    void ExpectClose(const char* keyword, const char* what);
    void ExpectCloseSingular(const char* keyword);
    void ExpectClosePlural(const char* keyword);
    void ExpectKeyword(const char* keyword, const std::string& message);
    void ParseTypeArguments(TExpToken& node, uint32_t flags, const std::string& typeName, bool required,
                            bool allowScale, bool blob);
    void CurrentDateTime(int32_t& dayNumber, int32_t& msecs) const;

    // The tokens of an SQL text as NextToken read them, kept by each thread
    // for a few texts: a statement text read again takes its tokens from
    // there instead of reading its characters (expparser.cpp).
    // Each value is the parser's after the token was read (From: Position
    // before it).
    struct TLexedToken {
        uint32_t From;
        uint32_t Start;  // TokenStart
        uint32_t End;    // Position
        uint32_t TokenEnd;
        uint8_t Kind;
    };
    struct TLexedText;
    friend struct TKeptLexedTexts;
    // NextToken from the characters, or from the kept tokens after a look
    // ahead was given back.
    uint8_t ReadToken();
    // The token NextToken reads from Position, from the kept tokens; false
    // when they do not hold it.
    bool ReplayToken();
    void RecordToken(size_t from);
    // Hands the tokens recorded for the text to the thread's kept texts.
    void KeepLexedText() noexcept;

    // The text and its terminating zero: the parser's own copy, or the
    // equal text kept with its tokens.
    std::string TextBuffer;
    const char* Chars = nullptr;
    size_t TextSize = 0;  // with the zero; 0 before any text
    size_t Position = 0;
    size_t TokenStart = 0;
    uint8_t Kind = tkEnd;
    size_t TokenEnd = 0;
    size_t MarkStart = 0;
    size_t PreviousEnd = 0;
    int Nesting = 0;
    // A primary ParseExpression has read ahead: the first the descent asks
    // for (ParseUnary) takes it, with the levels before it taking nothing.
    TExpTokenPtr PendingPrimary;
    // The kept tokens of the text (shared with the thread's kept texts and
    // never changed) and the index of the one expected next.
    std::shared_ptr<const TLexedText> replay_;
    const TLexedToken* replayTokens_ = nullptr;
    size_t replayCount_ = 0;
    size_t replayNext_ = 0;
    // The tokens read so far of a text no thread kept yet.
    bool recording_ = false;
    std::vector<TLexedToken> recorded_;
};

}  // namespace korund
