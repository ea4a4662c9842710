#pragma once
// Values of one column held in the order of the comparison operators, each
// with the number of the row it came from, for searches by equality that
// answer as a comparison of the values would: two NULLs are equal, a NULL
// equals nothing else.
#include <cstdint>
#include <vector>

#include "engine/cursor/exptoken.h"

namespace korund {

class TOrderedValues {
public:
    TOrderedValues(uint16_t sortId, uint16_t languageId) : sortId_(sortId), languageId_(languageId) {}

    // Whether the comparison puts values of the type in one order.
    static bool HasOrder(uint8_t type);

    void Add(TExpTokenPtr value, uint32_t row);
    // Once after the last Add; rows of equal values keep the order they
    // were added in.
    void Sort();
    bool Contains(const TExpToken& value) const;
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
    std::vector<TEntry> entries_;  // values other than NULL
    std::vector<uint32_t> nulls_;
};

}  // namespace korund
