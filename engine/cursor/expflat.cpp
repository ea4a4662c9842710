/*
 * Turns an expression tree into one byte buffer and back, and rearranges call arguments for the
 * form that has no argument lists. Save expands packed constants in a copy when there are any;
 * TFlatWriter then leaves room for a node's record, writes the subtrees behind it and fills the
 * record last. TFlatReader takes the items in the same order and treats the offsets as mere signs
 * that a subtree follows. LinkExpressionOperands has to run before the operand-only form is saved,
 * since arguments still in a list are not written there.
 */
#include "engine/cursor/expflat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/cursor/expconstants.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"

namespace korund {

namespace {

// ---- Writing ----

enum class TFlatForm { OperandsOnly, WithArguments };

// The bytes of a node's value that are written: DataSize, within the buffer.
size_t ValueLength(const TExpToken& node) {
    return static_cast<size_t>(std::clamp<int32_t>(node.DataSize, 0, node.ValueCapacity()));
}

// Must agree to the byte with WriteRecord, since the first subtree starts right behind this size.
// With empty Text, ColumnName and value a record takes 17 * 4 + 30 = 98 bytes in the operand-only
// form and 18 * 4 + 34 = 106 with arguments; a new item has to be added in both places and in the
// reader.
size_t RecordSize(const TExpToken& node, TFlatForm form) {
    const size_t items = form == TFlatForm::WithArguments ? 18 : 17;
    // Kind, Code, OptimizeLevel, FieldNumber, DataSize, IsNull, PrefixLength,
    // CaseInsensitive, DataType, SubType, Scale and the offsets and count.
    const size_t fixed = 1 + 1 + 1 + 2 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + (items == 18 ? 4 : 0);
    return items * 4 + fixed + node.Text.size() + node.ColumnName.size() + ValueLength(node);
}

class TFlatWriter {
public:
    TFlatWriter(std::vector<uint8_t>& buffer, TFlatForm form) : buffer_(buffer), form_(form) {}

    // Writes the subtree at offset a; the offset behind it.
    size_t Write(TExpToken* node, size_t a) {
        node->WritePosition = Offset(a);
        const size_t size = RecordSize(*node, form_);
        Grow(a + size);
        size_t end = a + size;
        // The root stands at 0 and its record is never empty, so a subtree cannot have the offset
        // 0, which is free to mean none.
        node->FirstOffset = node->FirstOperand ? Offset(end) : 0;
        if (node->FirstOperand) end = Write(node->FirstOperand.get(), end);
        node->SecondOffset = node->SecondOperand ? Offset(end) : 0;
        if (node->SecondOperand) end = Write(node->SecondOperand.get(), end);
        // The operand-only form has no place for Arguments and the argument form none for
        // ThirdOperand; what the chosen form cannot carry is not written.
        if (form_ == TFlatForm::OperandsOnly) {
            node->ThirdOffset = node->ThirdOperand ? Offset(end) : 0;
            if (node->ThirdOperand) end = Write(node->ThirdOperand.get(), end);
            node->ArgumentsOffset = 0;
        } else {
            node->ArgumentsOffset = node->Arguments.empty() ? 0 : Offset(end);
            for (TExpTokenPtr& arg : node->Arguments) end = arg ? Write(arg.get(), end) : WriteMissing(end);
        }
        // Comes after the subtrees, because the second and later offsets depend on how long the
        // subtrees before them became. Grow has set the room aside above.
        WriteRecord(*node, a);
        return end;
    }

private:
    static int32_t Offset(size_t offset) {
        if (offset > static_cast<size_t>(std::numeric_limits<int32_t>::max())) RaiseError(KORUND_OSENOMEM);
        return static_cast<int32_t>(offset);
    }

    void Grow(size_t size) {
        if (size > buffer_.size()) buffer_.resize(size);
    }

    // An empty argument entry: a node of kind 0.
    size_t WriteMissing(size_t a) {
        TExpTokenPtr blank = AllocExpToken();
        return Write(blank.get(), a);
    }

    // Writes one item and moves p behind it: the 2-byte FieldNumber takes 6 bytes. An empty item
    // is just its length, and its data pointer is not used.
    void Put(size_t& p, const void* data, size_t n) {
        le::PutI32(buffer_.data() + p, static_cast<int32_t>(n));
        p += 4;
        if (n) std::memcpy(buffer_.data() + p, data, n);
        p += n;
    }
    void PutU8(size_t& p, uint8_t v) { Put(p, &v, 1); }
    void PutI32(size_t& p, int32_t v) {
        uint8_t b[4];
        le::PutI32(b, v);
        Put(p, b, 4);
    }

    void WriteRecord(const TExpToken& node, size_t a) {
        size_t p = a;
        Put(p, node.Text.data(), node.Text.size());
        PutU8(p, node.Kind);
        PutU8(p, node.Code);
        PutU8(p, node.OptimizeLevel);
        Put(p, node.ColumnName.data(), node.ColumnName.size());
        uint8_t field[2];
        le::PutU16(field, node.FieldNumber);
        Put(p, field, 2);
        PutI32(p, node.DataSize);
        Put(p, node.ValueData(), ValueLength(node));
        PutU8(p, node.IsNull ? 1 : 0);
        PutI32(p, node.PrefixLength);
        PutU8(p, node.CaseInsensitive ? 1 : 0);
        PutU8(p, node.DataType);
        PutU8(p, node.SubType);
        PutU8(p, node.Scale);
        PutI32(p, node.FirstOffset);
        PutI32(p, node.SecondOffset);
        if (form_ == TFlatForm::OperandsOnly) {
            PutI32(p, node.ThirdOffset);
        } else {
            PutI32(p, Offset(node.Arguments.size()));
            PutI32(p, node.ArgumentsOffset);
        }
    }

    std::vector<uint8_t>& buffer_;
    TFlatForm form_;
};

bool HasConstantList(const TExpToken* node) {
    if (!node) return false;
    if (node->Constants) return true;
    if (HasConstantList(node->FirstOperand.get()) || HasConstantList(node->SecondOperand.get()) ||
        HasConstantList(node->ThirdOperand.get()))
        return true;
    for (const TExpTokenPtr& arg : node->Arguments)
        if (HasConstantList(arg.get())) return true;
    return false;
}

int32_t Save(TExpToken* tree, std::vector<uint8_t>& buffer, TFlatForm form) {
    buffer.clear();
    if (!tree) return 0;
    if (HasConstantList(tree)) {
        // The flat forms carry every constant as a node of its own.
        TExpTokenPtr expanded = CopyExpressionTree(tree);
        // Works on the copy, so the caller's tree keeps its packed list, and the offsets and
        // WritePosition of this run land in the copy's nodes. No list is left in it, so the inner
        // Save goes straight to writing.
        ExpandConstantLists(expanded.get());
        return Save(expanded.get(), buffer, form);
    }
    TFlatWriter writer(buffer, form);
    const size_t end = writer.Write(tree, 0);
    buffer.resize(end);
    return static_cast<int32_t>(end);
}

// ---- Reading ----

[[noreturn]] void Refuse() { RaiseError(KORUND_UNCOMPRESS); }

class TFlatReader {
public:
    TFlatReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    TExpTokenPtr Read(int depth) {
        // The recursion follows the nesting of the data, so the depth is tested before a node is
        // taken; without a limit a deeply nested buffer could use up the stack.
        if (depth > MaxFlatTreeDepth) Refuse();
        TExpTokenPtr node = AllocExpToken();
        node->ReadPosition = static_cast<int32_t>(std::min<size_t>(position_, std::numeric_limits<int32_t>::max()));
        const std::string_view text = Item();
        node->Text.assign(text);
        node->Kind = U8();
        node->Code = U8();
        node->OptimizeLevel = U8();
        const std::string_view column = Item();
        if (column.size() > MaxExpNameLength) Refuse();
        node->ColumnName.assign(column);
        node->FieldNumber = le::U16(Fixed(2));
        const int32_t dataSize = le::I32(Fixed(4));
        // A value larger than the buffer cannot have been written whole.
        if (dataSize > 0 && static_cast<size_t>(dataSize) > size_) Refuse();
        // Sizes the value buffer before bytes are copied into it; the check below keeps the copied
        // item within that size. A negative DataSize admits an empty value item only.
        node->SetDataSize(dataSize);
        const std::string_view value = Item();
        if (value.size() > static_cast<size_t>(std::max<int32_t>(dataSize, 0))) Refuse();
        if (!value.empty()) std::memcpy(node->ValueData(), value.data(), value.size());
        node->IsNull = U8() != 0;
        node->PrefixLength = le::I32(Fixed(4));
        node->CaseInsensitive = U8() != 0;
        node->DataType = U8();
        node->SubType = U8();
        node->Scale = U8();
        node->FirstOffset = le::I32(Fixed(4));
        node->SecondOffset = le::I32(Fixed(4));
        const int32_t count = le::I32(Fixed(4));
        node->ArgumentsOffset = le::I32(Fixed(4));
        if (count < 0) Refuse();
        // The offset is compared with 0 but not followed: the subtree is read from where the last
        // item ended, so a wrong offset cannot make the reader jump or loop.
        if (node->FirstOffset != 0) node->FirstOperand = Read(depth + 1);
        if (node->SecondOffset != 0) node->SecondOperand = Read(depth + 1);
        if (node->ArgumentsOffset != 0) {
            // The count comes from the buffer, so nothing is reserved by it. Each argument uses up
            // at least one record, and a count that is too high is refused by Item as soon as the
            // bytes run out.
            for (int32_t i = 0; i < count; ++i) {
                TExpTokenPtr arg = Read(depth + 1);
                if (IsMissing(*arg)) arg.reset();
                node->Arguments.push_back(std::move(arg));
            }
        }
        return node;
    }

    size_t Position() const { return position_; }

private:
    // Asked for arguments, not for the root or the operands, which stay nodes even when their kind
    // is 0.
    static bool IsMissing(const TExpToken& node) {
        return node.Kind == ekNone && !node.FirstOperand && !node.SecondOperand && node.Arguments.empty();
    }

    // Returns a view into the caller's bytes, so Read copies what it keeps. position_ never passes
    // size_, so the subtractions cannot wrap, and the length is compared with what is left behind
    // its own 4 bytes instead of being added to the position.
    std::string_view Item() {
        if (size_ - position_ < 4) Refuse();
        const int32_t n = le::I32(data_ + position_);
        if (n < 0 || static_cast<size_t>(n) > size_ - position_ - 4) Refuse();
        const char* start = reinterpret_cast<const char*>(data_ + position_ + 4);
        position_ += 4 + static_cast<size_t>(n);
        return std::string_view(start, static_cast<size_t>(n));
    }
    const uint8_t* Fixed(size_t width) {
        const std::string_view item = Item();
        if (item.size() != width) Refuse();
        return reinterpret_cast<const uint8_t*>(item.data());
    }
    uint8_t U8() { return *Fixed(1); }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// ---- Linking ----

// How a function or predicate moves its arguments into the operand links.
enum class TLinkRule {
    Unchanged,         // the arguments stay in the list
    First,             // argument 0 becomes the first operand
    FirstSecond,       // arguments 0 and 1
    FirstSecondChain,  // and argument 2 hung below the second operand
    ReplaceLike,       // 2 first, 0 second, 1 hung below the second
    SecondFirst,       // 1 first, 0 second
    CastLike,          // 0, 1, and 2 below the second when 1 is there
    IfLike,            // 0, 1 and 2 as the third operand, all three linked
    ValueList,         // 0, 1, and every further one below the one before
};

struct TLinkEntry {
    uint8_t Kind;
    uint8_t Code;
    TLinkRule Rule;
};

// Kind and code are looked up together; a pair that is not listed falls to Unchanged in
// LinkRuleOf.
constexpr TLinkEntry LinkRules[] = {
    {ekFunction, ecSum, TLinkRule::First},
    {ekFunction, ecRunSum, TLinkRule::First},
    {ekFunction, ecCount, TLinkRule::First},
    {ekFunction, ecMin, TLinkRule::First},
    {ekFunction, ecMax, TLinkRule::First},
    {ekFunction, ecAvg, TLinkRule::First},
    {ekFunction, ecUpper, TLinkRule::First},
    {ekFunction, ecLower, TLinkRule::First},
    {ekFunction, ecSubstring, TLinkRule::FirstSecondChain},
    {ekFunction, ecReplace, TLinkRule::ReplaceLike},
    {ekFunction, ecPos, TLinkRule::SecondFirst},
    {ekFunction, ecOccurs, TLinkRule::SecondFirst},
    {ekFunction, ecTrimLeading, TLinkRule::SecondFirst},
    {ekFunction, ecTrimTrailing, TLinkRule::SecondFirst},
    {ekFunction, ecTrimBoth, TLinkRule::SecondFirst},
    {ekFunction, ecLength, TLinkRule::First},
    {ekFunction, ecCast, TLinkRule::CastLike},
    {ekFunction, ecExtractYear, TLinkRule::First},
    {ekFunction, ecExtractMonth, TLinkRule::First},
    {ekFunction, ecExtractWeek, TLinkRule::First},
    {ekFunction, ecExtractDay, TLinkRule::First},
    {ekFunction, ecExtractDayOfWeek, TLinkRule::First},
    {ekFunction, ecExtractDayOfYear, TLinkRule::First},
    {ekFunction, ecExtractHour, TLinkRule::First},
    {ekFunction, ecExtractMinute, TLinkRule::First},
    {ekFunction, ecExtractSecond, TLinkRule::First},
    {ekFunction, ecIf, TLinkRule::IfLike},
    {ekFunction, ecAbs, TLinkRule::First},
    {ekFunction, ecRound, TLinkRule::FirstSecond},
    {ekPredicate, ecLike, TLinkRule::FirstSecond},
    {ekPredicate, ecInSelect, TLinkRule::FirstSecond},
    {ekPredicate, ecNotLike, TLinkRule::FirstSecond},
    {ekPredicate, ecNotInSelect, TLinkRule::FirstSecond},
    {ekPredicate, ecBetween, TLinkRule::FirstSecondChain},
    {ekPredicate, ecNotBetween, TLinkRule::FirstSecondChain},
    {ekPredicate, ecInList, TLinkRule::ValueList},
    {ekPredicate, ecNotInList, TLinkRule::ValueList},
    // COALESCE, IFNULL, TEXTSEARCH, TEXTOCCURS, LASTAUTOINC, IDENT_CURRENT
    // and predicate codes 35 to 40 keep their arguments.
};

TLinkRule LinkRuleOf(const TExpToken& node) {
    for (const TLinkEntry& e : LinkRules)
        if (e.Kind == node.Kind && e.Code == node.Code) return e.Rule;
    return TLinkRule::Unchanged;
}

// Hangs a node below another as its second operand.
void HangBelow(TExpToken* target, TExpTokenPtr node) {
    // A node that finds no target is released on return, since it is passed by value.
    if (target && node) target->SecondOperand = std::move(node);
}

void LinkCall(TExpToken& node) {
    const TLinkRule rule = LinkRuleOf(node);
    if (rule == TLinkRule::Unchanged) return;
    // A long IN list has its constants outside Arguments. They must be put back before the
    // arguments are taken over below, or the ValueList rule would find the tested value alone.
    ExpandConstantList(node);
    std::vector<TExpTokenPtr> args = std::move(node.Arguments);
    node.Arguments.clear();
    // Gives null for an argument that is not there, such as the third of SUBSTRING(a FROM b)
    // without FOR. An existing one is moved out, so an index can be taken once.
    auto take = [&args](size_t i) { return i < args.size() ? std::move(args[i]) : TExpTokenPtr(); };
    switch (rule) {
        case TLinkRule::Unchanged: break;
        case TLinkRule::First: node.FirstOperand = take(0); break;
        case TLinkRule::FirstSecond:
            node.FirstOperand = take(0);
            node.SecondOperand = take(1);
            break;
        case TLinkRule::FirstSecondChain:
            node.FirstOperand = take(0);
            node.SecondOperand = take(1);
            HangBelow(node.SecondOperand.get(), take(2));
            break;
        case TLinkRule::ReplaceLike:
            // REPLACE(a WITH b IN c) has the arguments a, b, c: c becomes the first operand, a the
            // second, and b hangs below a.
            node.FirstOperand = take(2);
            node.SecondOperand = take(0);
            HangBelow(node.SecondOperand.get(), take(1));
            break;
        case TLinkRule::SecondFirst:
            // POS(a IN b) has the arguments a, b; b becomes the first operand and a the second.
            // The two arguments of TRIM change places in the same way.
            node.FirstOperand = take(1);
            node.SecondOperand = take(0);
            break;
        case TLinkRule::CastLike:
            node.FirstOperand = take(0);
            node.SecondOperand = take(1);
            if (node.SecondOperand) HangBelow(node.SecondOperand.get(), take(2));
            break;
        case TLinkRule::IfLike:
            node.FirstOperand = take(0);
            node.SecondOperand = take(1);
            node.ThirdOperand = take(2);
            // Done here because the common step at the end follows the first operand only.
            LinkExpressionOperands(node.SecondOperand.get());
            LinkExpressionOperands(node.ThirdOperand.get());
            break;
        case TLinkRule::ValueList: {
            node.FirstOperand = take(0);
            node.SecondOperand = take(1);
            // x IN (1, 2, 3) gives x as first operand and 1 as second, with 2 as the second
            // operand of 1 and 3 as that of 2. last moves down this chain; an empty entry is
            // passed over, and the chain goes on from the node before it.
            TExpToken* last = node.SecondOperand.get();
            for (size_t i = 2; i < args.size() && last; ++i) {
                TExpTokenPtr next = take(i);
                TExpToken* hung = next.get();
                HangBelow(last, std::move(next));
                if (hung) last = hung;
            }
            break;
        }
    }
    // The rest of the list, if any, goes with it.
    args.clear();
    LinkExpressionOperands(node.FirstOperand.get());
}

}  // namespace

int32_t SaveExpressionTree(TExpToken* tree, std::vector<uint8_t>& buffer) {
    return Save(tree, buffer, TFlatForm::OperandsOnly);
}

int32_t SaveExpressionTreeWithArguments(TExpToken* tree, std::vector<uint8_t>& buffer) {
    return Save(tree, buffer, TFlatForm::WithArguments);
}

int32_t LoadExpressionTree(const uint8_t* data, size_t size, TExpTokenPtr& tree) {
    if (!data || size == 0) return 0;
    TFlatReader reader(data, size);
    // Read into a variable of its own, so that an error raised halfway releases the nodes read so
    // far and leaves the caller's tree alone. Bytes behind the root's subtree are not looked at;
    // the returned position tells where they begin.
    TExpTokenPtr read = reader.Read(0);
    tree = std::move(read);
    return static_cast<int32_t>(std::min<size_t>(reader.Position(), std::numeric_limits<int32_t>::max()));
}

int32_t LoadExpressionTree(const std::vector<uint8_t>* buffer, TExpTokenPtr& tree) {
    if (!buffer) return 0;
    return LoadExpressionTree(buffer->data(), buffer->size(), tree);
}

// Walks down through operators to reach the calls below them. Kinds not named here stay as they
// are, and null is accepted, so operands can be passed on unchecked.
void LinkExpressionOperands(TExpToken* tree) {
    if (!tree) return;
    switch (tree->Kind) {
        case ekUnary: LinkExpressionOperands(tree->FirstOperand.get()); break;
        case ekBinary:
        case ekStringCompare:
            LinkExpressionOperands(tree->FirstOperand.get());
            LinkExpressionOperands(tree->SecondOperand.get());
            break;
        case ekFunction:
        case ekPredicate: LinkCall(*tree); break;
        default: break;
    }
}

}  // namespace korund
