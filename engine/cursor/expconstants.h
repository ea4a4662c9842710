#pragma once
// The constants of a long IN list held together: one list per IN node
// instead of one expression node per constant. The parser keeps a list of
// more than ConstantListThreshold plain constants of one type (texts,
// integers, floats) in this form; ExpandConstantList turns it back into the
// node's arguments wherever the single nodes are needed.
//
// A list is not changed once parsed; copies of a tree share it. Its searches
// answer as CompareValues(ecEqual, value, constant) over the constants one
// by one would.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/exptoken.h"

namespace korund {

class TExpConstantList {
public:
    // Whether the node can be held in a list: a constant (no parameter, not
    // NULL) of a type the list keeps, with the value and size the parser
    // gives such a constant.
    static bool Holds(const TExpToken& node);

    // The first constant fixes the list's type; the others must have it
    // (Accepts).
    explicit TExpConstantList(const TExpToken& first);
    bool Accepts(const TExpToken& node) const;
    void Add(const TExpToken& node);
    // Once after the last Add.
    void Done();

    size_t Count() const { return count_; }
    uint8_t DataType() const { return type_; }
    // Constant n (from 0) as the parser made it.
    TExpTokenPtr Constant(size_t index) const;
    // Its text as the node's Text.
    std::string_view TextAt(size_t index) const;

    // Whether the value equals one of the constants.
    bool Contains(const TExpToken& value, uint16_t sortId, uint16_t languageId) const;
    bool operator==(const TExpConstantList& other) const;

private:
    std::string_view ValueAt(size_t index) const;
    long double NumberAt(size_t index) const;
    // The constants' positions in value order: numbers, or texts under the
    // collation.
    const std::vector<uint32_t>& NumberOrder() const;
    const std::vector<uint32_t>& TextOrder(uint16_t sortId, uint16_t languageId) const;
    bool ContainsOneByOne(const TExpToken& value, uint16_t sortId, uint16_t languageId) const;

    uint8_t type_;
    // Texts whose node text is their value keep no copy of it.
    bool textIsValue_;
    size_t count_ = 0;
    // The values one after the other: numbers at their size, texts at
    // valueEnds_ (where each ends).
    std::string values_;
    std::vector<uint32_t> valueEnds_;
    // The node texts, when kept, ending at textEnds_.
    std::string texts_;
    std::vector<uint32_t> textEnds_;
    // Built on the first search (a tree may be searched by several threads).
    struct TTextOrder {
        uint16_t SortId;
        uint16_t LanguageId;
        std::vector<uint32_t> Order;
    };
    mutable std::mutex orderLock_;
    mutable std::vector<uint32_t> numberOrder_;
    mutable bool numberOrdered_ = false;
    mutable std::vector<std::unique_ptr<TTextOrder>> textOrders_;
};

// Numbers other than BCD: their values as long doubles hold them exactly
// and compare as the comparison operators compare them.
bool IsPlainNumberType(uint8_t type);
long double PlainNumberOf(const TExpToken& value);

// IN lists of more constants than this are kept as a TExpConstantList.
inline constexpr size_t ConstantListThreshold = 32;

// Appends the list's constants to the node's arguments as single nodes and
// drops the list; nothing for a node without one.
void ExpandConstantList(TExpToken& node);
// The same for every node of a tree.
void ExpandConstantLists(TExpToken* tree);

}  // namespace korund
