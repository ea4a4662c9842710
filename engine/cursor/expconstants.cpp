/*
 * Packs the constants of one IN list into byte strings and answers membership by binary search
 * instead of a walk over expression nodes. The parser offers constants to Accepts, stores them
 * with Add and calls Done at the end; from then on values, texts and their ends stay as they are.
 * Constant rebuilds a single node from the packed bytes, which the expansion functions and the
 * slow search rely on. The sorted orders are made on demand under orderLock_, so that searches
 * from several threads can share them.
 */
#include "engine/cursor/expconstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/cursor/evaluate.h"
#include "engine/cursor/exptypes.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/locales.h"

namespace korund {

namespace {

int32_t NumberSize(uint8_t type) { return type == ftInteger ? 4 : 8; }

bool IsListNumber(uint8_t type) { return type == ftInteger || type == ftLargeInt || type == ftFloat; }

}  // namespace

bool IsPlainNumberType(uint8_t type) { return IsNumberType(type) && type != ftBCD; }

// Expects a type that IsPlainNumberType admits: a type the cases do not name is read as a double.
long double PlainNumberOf(const TExpToken& v) {
    switch (v.DataType) {
        case ftSmallInt: return v.Get<int16_t>();
        case ftWord: return v.Get<uint16_t>();
        case ftInteger: return v.Get<int32_t>();
        case ftLargeInt: return static_cast<long double>(v.Get<int64_t>());
        default: return v.Get<double>();
    }
}

// Refuses what Constant could not restore: a list stores the type, the text and the value bytes,
// so a node with a scale, a subtype, names, operands or arguments would lose them. A text needs a
// DataSize of its length plus the ending zero ('abc' has 4); an empty one, which the parser marks
// NULL, stays out.
bool TExpConstantList::Holds(const TExpToken& node) {
    if (node.Kind != ekConstant || node.Code != ecNone || node.IsParameter || node.IsNull) return false;
    if (node.FirstOperand || node.SecondOperand || node.ThirdOperand || node.ArgumentCount() != 0) return false;
    if (node.SubType != 0 || node.Scale != 0 || !node.ColumnName.empty() || !node.TableName.empty()) return false;
    if (node.DataType == ftString) {
        const std::string_view text = node.AsString();
        return node.DataSize == static_cast<int32_t>(text.size()) + 1 && !text.empty();
    }
    return IsListNumber(node.DataType) && node.DataSize == NumberSize(node.DataType);
}

TExpConstantList::TExpConstantList(const TExpToken& first) : type_(first.DataType), textIsValue_(type_ == ftString) {}

// When this is false the parser turns the list back into single nodes, so another type or too long
// a list costs the packing, not the constants.
bool TExpConstantList::Accepts(const TExpToken& node) const {
    // Positions are kept in 32 bits.
    constexpr size_t limit = UINT32_MAX - MaxExpNameLength - 4096;
    return node.DataType == type_ && Holds(node) && values_.size() < limit && texts_.size() + node.Text.size() < limit;
}

void TExpConstantList::Add(const TExpToken& node) {
    const std::string_view value =
        type_ == ftString ? node.AsString()
                          : std::string_view(reinterpret_cast<const char*>(node.ValueData()),
                                             static_cast<size_t>(NumberSize(type_)));
    // Happens for a character constant: #65 has the Text 65 but the value A. Until then texts and
    // values were equal, so the earlier texts can be copied from values_ with their ends. Numbers
    // have textIsValue_ false from the start, as their value is binary.
    if (textIsValue_ && node.Text != value) {
        // From now on every constant keeps its text.
        texts_ = values_;
        textEnds_ = valueEnds_;
        textIsValue_ = false;
    }
    if (!textIsValue_) {
        texts_.append(node.Text);
        textEnds_.push_back(static_cast<uint32_t>(texts_.size()));
    }
    values_.append(value);
    if (type_ == ftString) valueEnds_.push_back(static_cast<uint32_t>(values_.size()));
    ++count_;
}

void TExpConstantList::Done() {
    values_.shrink_to_fit();
    valueEnds_.shrink_to_fit();
    texts_.shrink_to_fit();
    textEnds_.shrink_to_fit();
}

// For the texts ab, c and def, values_ is abcdef and valueEnds_ is 2, 3, 6: index 1 runs from 2 to
// 3 and gives c. Numbers have one size and need no ends.
std::string_view TExpConstantList::ValueAt(size_t index) const {
    if (type_ != ftString) {
        const size_t size = static_cast<size_t>(NumberSize(type_));
        return std::string_view(values_.data() + index * size, size);
    }
    const uint32_t from = index == 0 ? 0 : valueEnds_[index - 1];
    return std::string_view(values_.data() + from, valueEnds_[index] - from);
}

std::string_view TExpConstantList::TextAt(size_t index) const {
    if (textIsValue_) return ValueAt(index);
    const uint32_t from = index == 0 ? 0 : textEnds_[index - 1];
    return std::string_view(texts_.data() + from, textEnds_[index] - from);
}

long double TExpConstantList::NumberAt(size_t index) const {
    const std::string_view bytes = ValueAt(index);
    switch (type_) {
        case ftInteger: {
            int32_t v;
            // values_ promises no alignment for numbers, so the bytes are copied out rather than
            // read through a cast pointer.
            std::memcpy(&v, bytes.data(), sizeof v);
            return v;
        }
        case ftLargeInt: {
            int64_t v;
            std::memcpy(&v, bytes.data(), sizeof v);
            return static_cast<long double>(v);
        }
        default: {
            double v;
            std::memcpy(&v, bytes.data(), sizeof v);
            return v;
        }
    }
}

TExpTokenPtr TExpConstantList::Constant(size_t index) const {
    TExpTokenPtr node = AllocExpToken();
    node->Kind = ekConstant;
    node->DataType = type_;
    node->Text.assign(TextAt(index));
    const std::string_view value = ValueAt(index);
    if (type_ == ftString) {
        node->SetString(value);
    } else {
        node->SetDataSize(NumberSize(type_));
        std::memcpy(node->ValueData(), value.data(), value.size());
    }
    return node;
}

// The reference is used after the lock is released; that works because the order is not touched
// again once numberOrdered_ is set. Sorting needs numbers that compare, so no NaN may be among the
// constants; the parser admits finite ones only.
const std::vector<uint32_t>& TExpConstantList::NumberOrder() const {
    std::lock_guard<std::mutex> hold(orderLock_);
    if (!numberOrdered_) {
        numberOrder_.resize(count_);
        for (uint32_t i = 0; i < numberOrder_.size(); ++i) numberOrder_[i] = i;
        std::sort(numberOrder_.begin(), numberOrder_.end(),
                  [this](uint32_t a, uint32_t b) { return NumberAt(a) < NumberAt(b); });
        numberOrdered_ = true;
    }
    return numberOrder_;
}

const std::vector<uint32_t>& TExpConstantList::TextOrder(uint16_t sortId, uint16_t languageId) const {
    std::lock_guard<std::mutex> hold(orderLock_);
    for (const auto& order : textOrders_)
        if (order->SortId == sortId && order->LanguageId == languageId) return order->Order;
    // Held by pointer, so that textOrders_ may grow for another collation while a different thread
    // still searches this order.
    auto order = std::make_unique<TTextOrder>();
    order->SortId = sortId;
    order->LanguageId = languageId;
    order->Order.resize(count_);
    for (uint32_t i = 0; i < order->Order.size(); ++i) order->Order[i] = i;
    std::sort(order->Order.begin(), order->Order.end(), [&](uint32_t a, uint32_t b) {
        return CompareStrLocale(languageId, sortId, ValueAt(a), ValueAt(b), 0, false) < 0;
    });
    textOrders_.push_back(std::move(order));
    return textOrders_.back()->Order;
}

// For values such as BCD that have no exact place in the number order: builds a node per constant
// and leaves the answer to CompareValues.
bool TExpConstantList::ContainsOneByOne(const TExpToken& value, uint16_t sortId, uint16_t languageId) const {
    for (size_t i = 0; i < count_; ++i) {
        const TExpTokenPtr constant = Constant(i);
        if (CompareValues(ecEqual, value, *constant, sortId, languageId)) return true;
    }
    return false;
}

bool TExpConstantList::Contains(const TExpToken& value, uint16_t sortId, uint16_t languageId) const {
    if (value.IsNull || value.DataType == ftNone || count_ == 0) return false;
    if (type_ == ftString) {
        // Only a text compares with texts.
        if (value.DataType != ftString && value.DataType != ftBlob) return false;
        const std::string_view text = value.AsString();
        const std::vector<uint32_t>& order = TextOrder(sortId, languageId);
        auto at = std::lower_bound(order.begin(), order.end(), text, [&](uint32_t i, std::string_view v) {
            return CompareStrLocale(languageId, sortId, ValueAt(i), v, 0, false) < 0;
        });
        return at != order.end() && CompareStrLocale(languageId, sortId, ValueAt(*at), text, 0, false) == 0;
    }
    if (!IsPlainNumberType(value.DataType)) return ContainsOneByOne(value, sortId, languageId);
    const long double n = PlainNumberOf(value);
    // A comparison with NaN finds no order: it counts as equal.
    if (std::isnan(n)) return true;
    // For the constants 5, 1, 3 the order is 1, 2, 0. A search for 3 stops at position 2, which
    // equals it; a search for 4 stops at position 0, whose 5 differs, so the answer is false.
    const std::vector<uint32_t>& order = NumberOrder();
    auto at = std::lower_bound(order.begin(), order.end(), n,
                               [this](uint32_t i, long double v) { return NumberAt(i) < v; });
    return at != order.end() && NumberAt(*at) == n;
}

// Compares values in the order written, not the node texts: #65 and 'A' count as the same
// constant.
bool TExpConstantList::operator==(const TExpConstantList& other) const {
    if (type_ != other.type_ || count_ != other.count_) return false;
    for (size_t i = 0; i < count_; ++i)
        if (ValueAt(i) != other.ValueAt(i)) return false;
    return true;
}

void ExpandConstantList(TExpToken& node) {
    if (!node.Constants) return;
    // Takes this node's reference away first; other trees that share the list keep theirs. The
    // constants go behind the arguments already there, so the tested value stays argument 0.
    const std::shared_ptr<const TExpConstantList> list = std::move(node.Constants);
    node.Constants.reset();
    node.Arguments.reserve(node.Arguments.size() + list->Count());
    for (size_t i = 0; i < list->Count(); ++i) {
        TExpTokenPtr constant = list->Constant(i);
        constant->Parent = &node;
        node.Arguments.push_back(std::move(constant));
    }
}

void ExpandConstantLists(TExpToken* tree) {
    if (!tree) return;
    ExpandConstantList(*tree);
    ExpandConstantLists(tree->FirstOperand.get());
    ExpandConstantLists(tree->SecondOperand.get());
    ExpandConstantLists(tree->ThirdOperand.get());
    for (const TExpTokenPtr& arg : tree->Arguments) ExpandConstantLists(arg.get());
}

}  // namespace korund
