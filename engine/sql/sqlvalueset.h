#pragma once
// Values of one column held in the order of the comparison operators, each
// with the number of the row it came from, for searches by equality that
// answer as a comparison of the values would: two NULLs are equal, a NULL
// equals nothing else.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/exptoken.h"

namespace korund {

class TOrderedValues {
public:
    TOrderedValues(uint16_t sortId, uint16_t languageId) : sortId_(sortId), languageId_(languageId) {}

    // Whether the comparison puts values of the type in one order.
    static bool HasOrder(uint8_t type);

    void Add(TExpTokenPtr value, uint32_t row);
    // The same for a value the caller keeps (a number or a text is held
    // without a copy of its token).
    void AddCopy(const TExpToken& value, uint32_t row);
    // AddCopy of a text value other than NULL given by its characters and
    // its size, once the set holds texts (false before: the caller adds
    // the value as a token).
    bool AddTextBytes(std::string_view text, int32_t dataSize, uint32_t row);
    void AddNull(uint32_t row) { nulls_.push_back(row); }
    // Whether AddTextBytes takes texts.
    bool HoldsTexts() const;
    // Room for that many values (texts when texts, else other values).
    void Reserve(size_t count, bool texts = false);
    // Once after the last Add; rows of equal values keep the order they
    // were added in.
    void Sort();
    bool Contains(const TExpToken& value) const;
    // Contains for a text value (its characters up to the first zero) when
    // the set answers texts by their bytes alone (texts under the byte
    // order, not too many); false when it does not.
    bool ContainsText(std::string_view text, bool& found) const;
    // ContainsText for a text known to hold no zero byte.
    bool ContainsBytes(std::string_view text, bool& found) const;
    // Whether ContainsBytes answers (by hash): its table is made now, so a
    // caller that asks for many texts asks this once and then
    // HoldsHashedBytes for each.
    bool HashesTexts() const;
    // ContainsBytes' answer once HashesTexts said true.
    bool HoldsHashedBytes(std::string_view text) const;
    // The rows whose value equals the value.
    void Find(const TExpToken& value, std::vector<uint32_t>& rows) const;
    bool Equal(const TExpToken& a, const TExpToken& b) const;
    // Copies of the values other than NULL, in order, each once.
    void DistinctValues(std::vector<TExpTokenPtr>& values) const;
    uint16_t LanguageId() const { return languageId_; }

private:
    // Numbers other than BCD are held as their value alone: the comparison
    // orders them by it exactly (long double holds every 64-bit integer).
    struct TEntry {
        long double Number = 0;
        TExpTokenPtr Value;  // other types
        uint32_t Row = 0;
    };
    // Texts are held as their characters in one pool, each with its size
    // as the token gave it: the comparison orders them by the characters
    // alone.
    struct TText {
        uint64_t Offset = 0;
        uint32_t Length = 0;
        int32_t DataSize = 0;
        uint32_t Row = 0;
    };
    std::string_view TextAt(const TText& t) const { return std::string_view(pool_.data() + t.Offset, t.Length); }
    int CompareTexts(std::string_view a, std::string_view b) const;
    // An entry's text as a value like the one it came from.
    TExpTokenPtr TextValue(const TText& t) const;
    // Every text into an entry of its own (a value of another type came).
    void TextsToEntries();
    // A text of the type the texts have into the pool.
    void AddText(const TExpToken& value, uint32_t row);
    // Sort() of texts that came out of order, asking the collation once per
    // distinct text.
    void SortTextsByGroups() const;
    // The texts' sort, put off by Sort() until a search or a list needs their
    // order (a search by hash does not).
    void SortTexts() const;
    // Sets of texts compared byte by byte are looked up by hash up to this
    // many values (the set costs about 40 bytes a value besides the sorted
    // list).
    static constexpr size_t HashedTextsMaximum = 65536;
    // Whether ContainsBytes answers by hash (asked for every row searched).
    bool AnswersTextsByHash() const {
        return texts_ && languageId_ == 0 && textEntries_.size() <= HashedTextsMaximum && pool_.size() <= UINT32_MAX;
    }
    bool Less(const TExpToken& a, const TExpToken& b) const;
    // The entries that may equal the value (a collation's ties included).
    template <class F>
    void ForCandidates(const TExpToken& value, F&& take) const;
    // An entry's number as a value of the column's type.
    TExpTokenPtr NumberValue(const TEntry& e) const;

    uint16_t sortId_;
    uint16_t languageId_;
    bool numbers_ = false;  // the entries are numbers of type type_
    uint8_t type_ = 0;
    bool texts_ = false;    // the values are texts, in textEntries_
    std::vector<TEntry> entries_;  // values other than NULL
    // Mutable: Sort() may leave the texts' order to the first search.
    mutable std::vector<TText> textEntries_;
    mutable bool textsUnsorted_ = false;
    std::string pool_;
    // The first text added: the form of the values made from texts.
    TExpTokenPtr textForm_;
    std::vector<uint32_t> nulls_;
    // Where the last text searched for stood (a search starts behind it).
    mutable size_t lastText_ = 0;
    // The texts (up to their first zero) for Contains under the byte order,
    // made at its first call; emptied by Add. A copy or move starts without
    // (the texts it names lie in this object's pool).
    // An open table of two to four times as many places as texts: a place
    // holds 16 bits of a text's hash (0: free), and apart from that where
    // the text lies in the pool and its length, read only when those bits
    // are the ones sought (most searches pass only through the small table
    // of hashes, two bytes a place, which stays in the processor's cache).
    struct THashedTexts {
        struct TWhere {
            uint32_t Offset = 0;
            uint32_t Length = 0;
        };
        std::vector<uint16_t> Hashes;
        std::vector<TWhere> Places;
        THashedTexts() = default;
        THashedTexts(const THashedTexts&) {}
        THashedTexts& operator=(const THashedTexts&) {
            Clear();
            return *this;
        }
        void Clear() {
            Hashes.clear();
            Places.clear();
        }
    };
    mutable THashedTexts hashedTexts_;
};

}  // namespace korund
