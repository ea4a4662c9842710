/*
 * Builds a second expression tree from a condition, ready to be run over records. Prepare walks
 * the input recursively, copies its nodes and links them to their new parents. At the right side
 * of comparisons, function arguments, LIKE patterns, and list and BETWEEN operands it goes through
 * PrepareOrEvaluate, which recurses for operands with columns and puts a constant in place of the
 * others. The left side has to be ready first, because its type is the one the constant is
 * converted to. The rewrites into prefix comparisons come after that, as they look at the
 * evaluated text.
 */
#include "engine/cursor/filterprep.h"

#include <cmath>
#include <cstring>

#include "engine/cursor/convert.h"
#include "engine/cursor/exptypes.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

// Passed unchanged through the whole recursion. Owner and Callback are only handed on to the
// evaluation of constants; the two flags steer how an equality with a string constant is
// rewritten.
struct PrepareOptions {
    void* Owner;
    TColumnCallback Callback;
    bool NoPartialCompare;
    bool CaseInsensitive;
    uint16_t SortId;
    uint16_t LanguageId;
};

TExpTokenPtr Prepare(const TExpToken& node, const PrepareOptions& o, TExpToken* parent);

// The reference supplies the target type for a constant and is not used when the operand has
// columns. Parent is set here for both cases, because EvaluateConstantOperand returns a token
// without one.
TExpTokenPtr PrepareOrEvaluate(const TExpToken& reference, const TExpToken& operand, const PrepareOptions& o,
                               TExpToken* parent) {
    TExpTokenPtr r = ExpressionReferencesColumns(&operand)
                         ? Prepare(operand, o, parent)
                         : EvaluateConstantOperand(reference, operand, o.Owner, o.SortId, o.LanguageId, o.Callback);
    r->Parent = parent;
    return r;
}

bool IsStringConstant(const TExpToken* n) { return n && n->Kind == ekConstant && n->DataType == ftString; }

// A parameter set to NULL in an ordering comparison (<, <=, >, >= and the
// bounds of BETWEEN) holds for no row, as the NULL written into a statement.
// It keeps its type, and typed NULLs compare as zero or as the empty text:
// it is given the written NULL's lack of type. (A NULL a column of another
// table gives a join keeps its type.)
void UntypeNullParameter(TExpToken* n) {
    if (n && n->Kind == ekConstant && n->IsParameter && n->IsNull) n->DataType = ftNone;
}

// Drops every trailing wildcard from a string constant; the new length.
int32_t StripTrailing(TExpToken& constant, char wildcard) {
    std::string text(constant.AsString());
    while (!text.empty() && text.back() == wildcard) text.pop_back();
    // The text was copied out above, so clearing the value cannot take it away before the
    // shortened text is stored.
    constant.ClearValue();
    constant.SetString(text);
    return static_cast<int32_t>(text.size());
}

// Whether a value of the source may take the target's numeric type without
// changing (integral and inside the target's range).
bool FitsNumericTarget(const TExpToken& value, uint8_t target) {
    // One wide type for all sources lets a single set of range checks serve them. The 64-bit
    // integers stay exact where long double has at least 64 significant bits.
    long double v;
    switch (value.DataType) {
        case ftSmallInt: v = value.Get<int16_t>(); break;
        case ftWord: v = value.Get<uint16_t>(); break;
        case ftInteger: v = value.Get<int32_t>(); break;
        case ftLargeInt: v = static_cast<long double>(value.Get<int64_t>()); break;
        case ftFloat: v = value.Get<double>(); break;
        case ftBCD: {
            // The conversion works in place: 34 bytes of BCD go in, and the 8 bytes of the double
            // are read back from the start of the same buffer.
            uint8_t buf[ConvertBufferSize] = {};
            std::memcpy(buf, value.ValueData(), 34);
            // A BCD value that cannot be converted counts as not fitting, so the caller keeps it
            // in its own type.
            if (!ConvertFieldValue(ftBCD, 34, buf, 0, 8, ftFloat)) return false;
            double d;
            std::memcpy(&d, buf, 8);
            v = d;
            break;
        }
        default: return true;
    }
    // Infinities and NaN fit no target, not even a floating one.
    if (!std::isfinite(static_cast<double>(v))) return false;
    switch (target) {
        // For a small integer column 12.0 passes, while 2.5 fails the trunc test and 40000 the
        // range test; both then stay unconverted instead of being rounded or wrapped.
        case ftSmallInt: return v == std::trunc(v) && v >= -32768.0L && v <= 32767.0L;
        case ftWord: return v == std::trunc(v) && v >= 0.0L && v <= 65535.0L;
        case ftInteger: return v == std::trunc(v) && v >= -2147483648.0L && v <= 2147483647.0L;
        // The upper bound is exclusive: 9223372036854775808 is 2 to the 63rd, one more than the
        // largest 64-bit integer. The lower bound is itself a valid value.
        case ftLargeInt: return v == std::trunc(v) && v >= -9223372036854775808.0L && v < 9223372036854775808.0L;
        default: return true;
    }
}

TExpTokenPtr Prepare(const TExpToken& node, const PrepareOptions& o, TExpToken* parent) {
    // Children are attached below and arguments are appended, so the copy has to start without
    // arguments of its own.
    TExpTokenPtr copy = AllocExpTokenCopy(node);
    copy->Parent = parent;
    TExpToken* self = copy.get();
    switch (node.Kind) {
        case ekUnary:
            if (node.FirstOperand) copy->FirstOperand = Prepare(*node.FirstOperand, o, self);
            break;
        case ekBinary:
        case ekStringCompare: {
            if (!node.FirstOperand || !node.SecondOperand) break;
            const TExpToken& left = *node.FirstOperand;
            const TExpToken& right = *node.SecondOperand;
            // Operands of other codes are prepared but not evaluated at this level. A column-free
            // part further down is still evaluated when it is, for instance, the right side of a
            // comparison.
            if (!IsComparisonCode(node.Code)) {
                copy->FirstOperand = Prepare(left, o, self);
                copy->SecondOperand = Prepare(right, o, self);
                break;
            }
            if (node.Kind == ekBinary)
                copy->CaseInsensitive = IsCaseFoldedColumn(&left) && IsUpperCall(&right) && left.Code == right.Code;
            copy->FirstOperand = Prepare(left, o, self);
            // The type is taken from the prepared left side, not from the input node, so the
            // constant matches what it will be compared with at run time.
            copy->SecondOperand = PrepareOrEvaluate(*copy->FirstOperand, right, o, self);
            TExpToken* constant = copy->SecondOperand.get();
            // Equality keeps the type of a NULL parameter; only the ordering codes lose it. Both
            // sides are treated, as the parameter may stand on the left.
            if (node.Code != ecEqual && node.Code != ecNotEqual) {
                UntypeNullParameter(copy->FirstOperand.get());
                UntypeNullParameter(constant);
            }
            if (node.Kind == ekBinary && IsStringConstant(constant) &&
                (node.Code == ecEqual || node.Code == ecNotEqual)) {
                // Tested on the evaluated constant, so a pattern that results from an expression
                // or a parameter is recognised as well as a literal one.
                const bool prefix = IsPrefixPattern(constant->AsString(), '*');
                if (o.CaseInsensitive || prefix) {
                    copy->Kind = ekStringCompare;
                    copy->CaseInsensitive = o.CaseInsensitive;
                    // Only a trailing wildcard makes a prefix comparison; any
                    // other text is compared whole.
                    copy->PrefixLength = (o.NoPartialCompare || !prefix) ? 0 : StripTrailing(*constant, '*');
                }
            }
            break;
        }
        case ekFunction:
            for (const auto& arg : node.Arguments) {
                if (!arg) {
                    // A missing argument keeps its place, so that the later ones stay at their
                    // positions.
                    copy->Arguments.push_back(nullptr);
                    continue;
                }
                // The argument serves as its own reference: there is no column to match, so a
                // constant is converted at most to the type the argument itself declares.
                copy->Arguments.push_back(PrepareOrEvaluate(*arg, *arg, o, self));
            }
            break;
        case ekPredicate: {
            const TExpToken* a0 = node.GetArgument(0);
            if (!a0) break;
            switch (node.Code) {
                case ecLike:
                case ecNotLike: {
                    const TExpToken* a1 = node.GetArgument(1);
                    if (!a1) break;
                    copy->CaseInsensitive = IsCaseFoldedColumn(a0) && IsUpperCall(a1) && a0->DataType == a1->DataType;
                    TExpTokenPtr value = Prepare(*a0, o, self);
                    TExpTokenPtr pattern = PrepareOrEvaluate(*value, *a1, o, self);
                    std::string_view text = pattern->AsString();
                    // 'ab%' turns into an equality over the first 2 characters. 'a%b', '%' and
                    // 'a_%' do not qualify and stay a LIKE predicate with both arguments.
                    if (IsStringConstant(pattern.get()) && !pattern->IsNull && IsPrefixPattern(text, '%') &&
                        text.find('_') == std::string_view::npos) {
                        copy->Kind = ekStringCompare;
                        copy->Code = node.Code == ecLike ? ecEqual : ecNotEqual;
                        copy->PrefixLength = StripTrailing(*pattern, '%');
                        copy->FirstOperand = std::move(value);
                        copy->SecondOperand = std::move(pattern);
                    } else {
                        copy->Arguments.push_back(std::move(value));
                        copy->Arguments.push_back(std::move(pattern));
                    }
                    break;
                }
                case ecInList:
                case ecNotInList:
                case ecBetween:
                case ecNotBetween: {
                    // The mark is set only if all the values after the first argument are
                    // upper-case calls of its type; one plain value clears it. The count test
                    // keeps an empty list from passing without any check.
                    bool ci = IsCaseFoldedColumn(a0) && node.ArgumentCount() > 1;
                    for (size_t i = 1; i < node.ArgumentCount() && ci; ++i) {
                        const TExpToken* a = node.GetArgument(i);
                        ci = IsUpperCall(a) && a->DataType == a0->DataType;
                    }
                    copy->CaseInsensitive = ci;
                    copy->Arguments.push_back(Prepare(*a0, o, self));
                    // Refers to the token and not to its slot in Arguments, so it stays valid when
                    // the appends below make the vector grow.
                    const TExpToken& reference = *copy->Arguments[0];
                    for (size_t i = 1; i < node.ArgumentCount(); ++i) {
                        const TExpToken* a = node.GetArgument(i);
                        copy->Arguments.push_back(a ? PrepareOrEvaluate(reference, *a, o, self) : nullptr);
                        // The members of an IN list are tested for equality and keep the type of a
                        // NULL parameter.
                        if (node.Code == ecBetween || node.Code == ecNotBetween)
                            UntypeNullParameter(copy->Arguments.back().get());
                    }
                    break;
                }
                default:
                    // Other predicates get their arguments prepared, with no evaluation of the
                    // argument as a whole.
                    for (const auto& arg : node.Arguments) copy->Arguments.push_back(arg ? Prepare(*arg, o, self) : nullptr);
                    break;
            }
            break;
        }
        default: break;
    }
    return copy;
}

}  // namespace

bool IsPrefixPattern(std::string_view text, char wildcard) {
    // Refusing a leading wildcard means that a stripped pattern has at least one character left,
    // so its length cannot be mistaken for the 0 that stands for a whole comparison.
    if (text.empty() || text[0] == wildcard) return false;
    size_t first = text.find(wildcard);
    if (first == std::string_view::npos) return false;
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] != wildcard) return false;
    return true;
}

TExpTokenPtr EvaluateConstantOperand(const TExpToken& reference, const TExpToken& operand, void* owner,
                                     uint16_t sortId, uint16_t languageId, TColumnCallback callback) {
    // No record is passed, so the operand must not refer to columns; PrepareOrEvaluate checks that
    // beforehand.
    TExpTokenPtr value = EvaluateExpression(operand, nullptr, owner, sortId, languageId, callback);
    value->Parent = nullptr;
    // NULLs and strings keep the type they were evaluated to, even when the reference has another
    // one.
    if (value->IsNull || value->DataType == ftString || value->DataType == reference.DataType) return value;
    if (IsNumberType(reference.DataType) && IsNumberType(value->DataType) &&
        !FitsNumericTarget(*value, reference.DataType))
        return value;  // kept exact: the comparison is made in a common domain
    uint8_t out[ConvertBufferSize] = {};
    // Converted into a separate buffer while the value still has its old type and bytes; a failed
    // conversion thus returns it untouched.
    if (!ConvertConstantValue(*value, reference, out)) return value;
    value->DataType = reference.DataType;
    value->SubType = reference.SubType;
    value->SetDataSize(reference.DataSize);
    value->Scale = reference.Scale;
    value->ClearValue();
    // Bounded by both the buffer and the room in the token, whichever is smaller.
    std::memcpy(value->ValueData(), out, std::min<size_t>(sizeof out, static_cast<size_t>(value->ValueCapacity())));
    return value;
}

TExpTokenPtr PrepareFilterExpression(const TExpToken& tree, void* owner, TColumnCallback callback,
                                     bool noPartialCompare, bool caseInsensitive, uint16_t sortId,
                                     uint16_t languageId) {
    PrepareOptions o{owner, callback, noPartialCompare, caseInsensitive, sortId, languageId};
    // The root is prepared and not evaluated as a whole, so a condition without columns still
    // comes back as a tree.
    return Prepare(tree, o, nullptr);
}

}  // namespace korund
