/*
 * Turns a checked expression tree into a flat array of steps that can be run against one record
 * after another without building a token per node. Compile walks the tree once and adds a step for
 * a node before those of its operands, so the root is step 0; a node outside its rules becomes one
 * step that hands the whole subtree to EvaluateExpression. Run and Load then fill each step's slot
 * from its operands' slots, and Test or Evaluate reads the root's. Steps point into the tree and
 * slots may point into the record, so both must stay alive while they are used.
 */
#include "engine/cursor/expcompiled.h"

#include <cstring>

#include "engine/cursor/exptypes.h"
#include "engine/cursor/recordcolumns.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/likepattern.h"
#include "engine/storage/locales.h"

namespace korund {

namespace {

using i128 = __int128;

// What a node's slot holds, by the node's checked type.
enum TSlotKind : uint8_t {
    skNone,   // untyped (the NULL keyword, a parameter without a value)
    skInt,    // integer types, boolean, date, time: Int
    skFloat,  // float, timestamp: Float
    skBcd,    // Bcd (the stored form) and Int (its currency units)
    skText,   // string and BLOB: Text and Size
    skOther,  // bytes: only IsNull
};

// The slot member a type is read from is settled here, and LoadSlot, ReadColumn and MakeResult
// must agree with it. Constants and columns that land in skOther have no value in a slot, so
// Compile leaves them to the tree evaluator.
TSlotKind SlotKindOf(uint8_t type) {
    switch (type) {
        case ftNone: return skNone;
        case ftSmallInt:
        case ftInteger:
        case ftWord:
        case ftBoolean:
        case ftDate:
        case ftTime:
        case ftLargeInt: return skInt;
        case ftFloat:
        case ftTimeStamp: return skFloat;
        case ftBCD: return skBcd;
        case ftString:
        case ftBlob: return skText;
        default: return skOther;
    }
}

bool IsStringish(uint8_t t) { return t == ftString || t == ftBlob; }

// BCD is left out on purpose of the set: arithmetic with a BCD operand goes to the tree evaluator,
// although comparisons of BCD values are compiled.
bool IsArithmeticNumber(uint8_t t) {
    return t == ftSmallInt || t == ftInteger || t == ftWord || t == ftLargeInt || t == ftFloat;
}

// How a comparison node compares its two operands, chosen once from their
// types in the order the tree evaluator tries them.
enum TCompareKind : uint8_t {
    ckNone,       // the types do not compare: only the NULL rules decide
    ckText,       // in the locale
    ckFloat,      // as long doubles
    ckBcd,        // in currency units
    ckInt,        // integers, two dates, two times
    ckDateStamp,  // a date or timestamp with a date or timestamp, in milliseconds
    ckBool,       // equal or not
};

// False for the types the program leaves to the tree evaluator (bytes).
bool CompareKindOf(uint8_t lt, uint8_t rt, TCompareKind& kind) {
    // Among numbers float wins over BCD and BCD over the integers: ftInteger with ftBCD is
    // compared in currency units, ftFloat with ftBCD as long doubles.
    if (IsStringish(lt) && IsStringish(rt))
        kind = ckText;
    else if (IsNumberType(lt) && IsNumberType(rt))
        kind = (lt == ftFloat || rt == ftFloat) ? ckFloat : ((lt == ftBCD || rt == ftBCD) ? ckBcd : ckInt);
    else if ((lt == ftDate && rt == ftDate) || (lt == ftTime && rt == ftTime))
        kind = ckInt;
    else if ((lt == ftDate || lt == ftTimeStamp) && (rt == ftDate || rt == ftTimeStamp))
        kind = ckDateStamp;
    else if (lt == ftBoolean && rt == ftBoolean)
        kind = ckBool;
    else if ((lt == ftBytes || lt == ftVarBytes) && (rt == ftBytes || rt == ftVarBytes))
        return false;
    else
        kind = ckNone;
    // ckNone also counts as success: the comparison is still compiled, because two nulls are equal
    // whatever their types.
    return true;
}

// The work Run does for a step. opTree is the fallback: a new TStep starts with it, and Compile
// returns to it for each node it has no rule for.
enum TOp : uint8_t {
    opTree,            // the subtree through the tree evaluator
    opConstant,        // the slot was filled once
    opParameter,       // the slot is filled from the node on every run
    opField,           // a column read from the record layout
    opColumnCallback,  // a column read through the callback
    opCompare,
    opPartialCompare,  // string comparison node with prefix length and case option
    opAnd,
    opOr,
    opNot,
    opIsNull,
    opIsNotNull,
    opIntArithmetic,
    opFloatArithmetic,
    opConcatenate,
    opNegateInt,
    opNegateFloat,
    opCaseFold,  // UPPER, LOWER
    opLike,
    opInList,
    opBetween,
};

// Raises and does not return, so callers may store the value right after their range check.
[[noreturn]] void Overflow(const TExpToken& node) {
    RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {}, "Arithmetic overflow in '" + node.Text + "' operator");
}

// The value in units of 1/10000, so 1.25 gives 12500. A conversion that throws gives 0 instead of
// passing the error on to whoever reads the slot.
int64_t BcdRaw(const uint8_t* bcd) {
    try {
        return BcdToCurrency(bcd).Raw();
    } catch (...) {
        return 0;
    }
}

// Null BCD slots point here, so that MakeResult can copy the full 34 bytes of the stored form
// without testing for a missing value.
const uint8_t ZeroBcd[34] = {};

// True when v fits the integer type (a 64-bit one for any other type).
bool FitsIntegerType(i128 v, uint8_t type) {
    switch (type) {
        case ftSmallInt: return v >= INT16_MIN && v <= INT16_MAX;
        case ftWord: return v >= 0 && v <= UINT16_MAX;
        case ftInteger: return v >= INT32_MIN && v <= INT32_MAX;
        default: return v >= INT64_MIN && v <= INT64_MAX;
    }
}

// Reads the token at the exact width of its type; dates and times are 32-bit values, booleans
// 16-bit ones. IntegerAt does the same for a value in a record and must use the same widths.
int64_t IntegerOf(const TExpToken& n) {
    switch (n.DataType) {
        case ftSmallInt: return n.Get<int16_t>();
        case ftWord:
        case ftBoolean: return n.Get<uint16_t>();
        case ftInteger:
        case ftDate:
        case ftTime: return n.Get<int32_t>();
        case ftLargeInt: return n.Get<int64_t>();
        default: return 0;
    }
}

// Copies byte by byte because a value follows its null byte in the record and need not be aligned.
// The default case serves ftInteger, ftDate, ftTime and the autoincrement value.
int64_t IntegerAt(const uint8_t* p, uint8_t type) {
    switch (type) {
        case ftSmallInt: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case ftWord:
        case ftBoolean: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case ftLargeInt: {
            int64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
        default: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

int Sign(auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Turns a three-way result into the operator's answer: with cmp = -1, ecLess, ecLessEqual and
// ecNotEqual hold. A code that is no comparison gives false.
bool OrderingHolds(uint8_t code, int cmp) {
    switch (code) {
        case ecEqual: return cmp == 0;
        case ecNotEqual: return cmp != 0;
        case ecGreater: return cmp > 0;
        case ecLess: return cmp < 0;
        case ecGreaterEqual: return cmp >= 0;
        case ecLessEqual: return cmp <= 0;
        default: return false;
    }
}

}  // namespace

// The value of one step after it has run; which member counts depends on the step's Kind. Text and
// Bcd own nothing: they point into a token, the record or the step's Buffer, so they hold only
// until the step runs again or that storage goes away. MakeResult copies them for this reason.
struct TSlot {
    bool IsNull = false;
    int64_t Int = 0;
    double Float = 0;
    std::string_view Text;
    int32_t Size = 0;  // a text's DataSize
    const uint8_t* Bcd = ZeroBcd;
};

// One node of the program: what to do, where its operands are, and the slot for its result. The
// part up to FieldSize and AutoInc is set by Compile and stays fixed; Slot, Buffer and Held change
// from run to run.
struct TCompiledExpression::TStep {
    const TExpToken* Node = nullptr;
    uint8_t Op = opTree;
    uint8_t Kind = skNone;
    uint8_t Code = 0;
    uint8_t Compare = ckNone;
    // Integer arithmetic and negation: the result type.
    uint8_t ResultType = 0;
    // Operands are indexes into Steps, -1 where there is none. Indexes stay right while Compile is
    // still adding steps, which pointers or references might not.
    int A = -1;
    int B = -1;
    // Predicates: the argument steps; IN and BETWEEN: the comparison kind of
    // argument 0 with each argument (index 0 unused).
    std::vector<int> Args;
    // Sized by the node's argument count and indexed like Args, so ArgCompare[k] belongs to
    // Args[k].
    std::vector<uint8_t> ArgCompare;
    // Fields read from the record layout.
    uint16_t NullOffset = 0;
    uint8_t FieldSize = 0;
    bool AutoInc = false;
    TSlot Slot;
    std::string Buffer;  // a computed text
    TExpTokenPtr Held;   // the tree evaluator's result, or the callback's target
};

namespace {

using TStep = TCompiledExpression::TStep;

// Reads the token by the kind fixed at compilation, not by its present type. Text and Bcd are set
// to the token's own storage, so the token must outlive the use of the slot. The value is loaded
// for a null token too; IsNull has to be looked at separately.
void LoadSlot(const TExpToken& t, uint8_t kind, TSlot& slot) {
    slot.IsNull = t.IsNull;
    switch (kind) {
        case skInt: slot.Int = IntegerOf(t); break;
        case skFloat: slot.Float = t.Get<double>(); break;
        case skBcd:
            slot.Bcd = t.ValueData();
            slot.Int = BcdRaw(slot.Bcd);
            break;
        case skText:
            slot.Text = t.AsString();
            slot.Size = t.DataSize;
            break;
        default: break;
    }
}

// Brings any numeric slot to one scale. The currency units of a BCD are divided back: 12500
// becomes 1.25.
long double FloatOf(const TStep& s) {
    switch (s.Kind) {
        case skFloat: return s.Slot.Float;
        case skBcd: return static_cast<double>(s.Slot.Int) / 10000.0;
        default: return static_cast<long double>(s.Slot.Int);
    }
}

// An integer is scaled up to currency units, 3 becoming 30000. This needs 128 bits, since a large
// 64-bit integer times 10000 no longer fits in 64.
i128 CurrencyOf(const TStep& s) {
    if (s.Kind == skBcd) return s.Slot.Int;
    return static_cast<i128>(s.Slot.Int) * 10000;
}

// A date counts as the start of its day, so it equals a timestamp only when that has no time of
// day.
double MillisecondsOf(const TStep& s) {
    return s.Node->DataType == ftDate ? static_cast<double>(s.Slot.Int) * MillisecondsPerDay : s.Slot.Float;
}

// The tree evaluator's rules of comparisons (codes 3 to 8), with the kind
// chosen at compilation.
[[gnu::always_inline]] inline bool CompareSteps(uint8_t code, uint8_t kind, const TStep& ls, const TStep& rs, uint16_t sortId,
                  uint16_t languageId) {
    const TSlot& l = ls.Slot;
    const TSlot& r = rs.Slot;
    // Equality has its own null rule, tested before the kind: two nulls are equal, a null and a
    // value are not. ecNotEqual is the plain opposite, so a null is "not equal" to 5.
    if (code == ecEqual || code == ecNotEqual) {
        bool eq;
        if (l.IsNull && r.IsNull)
            eq = true;
        else if (l.IsNull != r.IsNull || kind == ckNone)
            eq = false;
        else if (kind == ckText)
            eq = CompareStrLocale(languageId, sortId, l.Text, r.Text, 0, false) == 0;
        else if (kind == ckInt)
            eq = l.Int == r.Int;
        else if (kind == ckFloat)
            eq = FloatOf(ls) == FloatOf(rs);
        else if (kind == ckBcd)
            eq = CurrencyOf(ls) == CurrencyOf(rs);
        else if (kind == ckDateStamp)
            eq = MillisecondsOf(ls) == MillisecondsOf(rs);
        else
            eq = (l.Int != 0) == (r.Int != 0);
        return code == ecEqual ? eq : !eq;
    }
    // From here on only orderings are left. Types that do not compare fail each of them, even with
    // two nulls.
    if (kind == ckNone) return false;
    // A null on one side fails the ordering, except for strings, where a null takes part with the
    // text in its slot; a null column has an empty one. Two nulls go on to the comparison: for
    // columns both slots hold 0, so >= and <= hold while > and < do not.
    if (!IsStringish(ls.Node->DataType) && l.IsNull != r.IsNull) return false;
    int cmp;
    switch (kind) {
        case ckText: cmp = CompareStrLocale(languageId, sortId, l.Text, r.Text, 0, false); break;
        case ckInt: cmp = Sign(l.Int, r.Int); break;
        case ckFloat: cmp = Sign(FloatOf(ls), FloatOf(rs)); break;
        case ckBcd: cmp = Sign(CurrencyOf(ls), CurrencyOf(rs)); break;
        case ckDateStamp: cmp = Sign(MillisecondsOf(ls), MillisecondsOf(rs)); break;
        default: cmp = (l.Int != 0) == (r.Int != 0) ? 0 : 1; break;
    }
    return OrderingHolds(code, cmp);
}

// Clears the null flag as well, so a comparison or predicate is True or False even when its
// operands are null.
void SetBool(TSlot& slot, bool v) {
    slot.IsNull = false;
    slot.Int = v ? 1 : 0;
}

// The values are zeroed, not just flagged, because NOT, AND and OR look at Int alone and orderings
// compare two nulls by value. Text and Bcd are not touched; callers with such a slot reset them
// themselves.
void SetNull(TSlot& slot) {
    slot.IsNull = true;
    slot.Int = 0;
    slot.Float = 0;
}

}  // namespace

// Owner is a plain pointer, so the columns object must outlive each expression compiled with the
// result. The const_cast only fits it to the callback's owner argument.
TCompiledColumns CompiledColumnsOf(const TRecordColumns& columns) {
    TCompiledColumns c;
    c.Fields = columns.Fields();
    c.Owner = const_cast<TRecordColumns*>(&columns);
    c.Callback = &TRecordColumns::ColumnCallback;
    return c;
}

// The steps keep pointers to the nodes of the tree passed in, so it must stay alive and keep its
// shape for as long as the program is run.
TCompiledExpression::TCompiledExpression(const TExpToken& tree, TCompiledColumns columns, uint16_t sortId,
                                         uint16_t languageId)
    : Tree(tree), Columns(std::move(columns)), SortId(sortId), LanguageId(languageId) {
    Compile(tree);
}

TCompiledExpression::~TCompiledExpression() = default;

TCompiledExpressionPtr CompileExpression(const TExpToken& tree, TCompiledColumns columns, uint16_t sortId,
                                         uint16_t languageId) {
    return std::make_unique<TCompiledExpression>(tree, std::move(columns), sortId, languageId);
}

// Counts steps, and a tree step has none below it. A comparison of a directly read column with an
// uncompiled function is three steps, two of them compiled, however deep the function's arguments
// go.
size_t TCompiledExpression::CompiledNodeCount() const {
    size_t n = 0;
    for (const TStep& s : Steps) n += s.Op != opTree;
    return n;
}

size_t TCompiledExpression::TreeNodeCount() const { return Steps.size() - CompiledNodeCount(); }

// Returns an index, as the next call may move the steps. The node is kept by address.
int TCompiledExpression::AddStep(const TExpToken& node, uint8_t op) {
    TStep s;
    s.Node = &node;
    s.Op = op;
    s.Kind = SlotKindOf(node.DataType);
    s.Code = node.Code;
    Steps.push_back(std::move(s));
    return static_cast<int>(Steps.size() - 1);
}

int TCompiledExpression::AddTreeStep(const TExpToken& node) { return AddStep(node, opTree); }

// A statement parameter that has no type yet: what its parent does depends on
// the type its value will bring, so the parent is left to the tree evaluator.
bool HasUntypedParameter(const TExpToken& node) {
    // Missing operands and arguments are accepted here, because Compile asks this before it has
    // checked that they exist.
    auto untyped = [](const TExpToken* n) { return n && n->IsParameter && n->DataType == ftNone; };
    if (untyped(node.FirstOperand.get()) || untyped(node.SecondOperand.get())) return true;
    for (size_t i = 0; i < node.ArgumentCount(); ++i)
        if (untyped(node.GetArgument(i))) return true;
    return false;
}

// Adds the step for the node, then those below it, and returns the node's index. For A + 1 > 5 the
// steps are 0 the comparison, 1 the addition, 2 column A, 3 the constant 1 and 4 the constant 5.
// Each case decides whether it can handle the node before it adds a step; a fallback after that
// would leave unused steps in the array.
int TCompiledExpression::Compile(const TExpToken& node) {
    const TExpToken* first = node.FirstOperand.get();
    const TExpToken* second = node.SecondOperand.get();
    const uint8_t kind = SlotKindOf(node.DataType);
    if (HasUntypedParameter(node)) return AddTreeStep(node);
    // Steps with two operands: both are compiled after the step is added.
    auto binary = [&](uint8_t op) {
        // Steps[i] is looked up again after both operands are compiled, since their steps may have
        // moved the array.
        const int i = AddStep(node, op);
        const int a = Compile(*first);
        const int b = Compile(*second);
        Steps[i].A = a;
        Steps[i].B = b;
        return i;
    };
    switch (node.Kind) {
        case ekConstant: {
            if (kind == skOther) break;
            // A parameter is loaded now like a constant, but again on every run, so its value may
            // change between runs. Its slot kind is fixed here, so a type of another kind needs a
            // new compilation.
            const int i = AddStep(node, node.IsParameter ? opParameter : opConstant);
            LoadSlot(node, kind, Steps[i].Slot);
            return i;
        }
        case ekColumn: {
            if (kind == skOther || !Columns.Callback) break;
            const uint16_t no = node.FieldNumber;
            // Field numbers start at 1; 0 or a number beyond the layout gives no descriptor, and
            // the column is read through the callback.
            const TFieldDesc* f =
                no >= 1 && no <= Columns.Fields.size() ? &Columns.Fields[no - 1u] : nullptr;
            // A column is read straight from the record only if its stored type is the one the
            // tree was checked with. BLOBs and columns of a source table go through the callback.
            if (f && f->FieldType == node.DataType && f->FieldType != ftBlob && !node.SourceTable) {
                const int i = AddStep(node, opField);
                Steps[i].NullOffset = f->NullOffset;
                Steps[i].FieldSize = f->Size;
                Steps[i].AutoInc = f->IsAutoInc();
                return i;
            }
            const int i = AddStep(node, opColumnCallback);
            // The callback writes into this copy, which leaves the tree's own node unchanged.
            Steps[i].Held = AllocExpTokenCopy(node);
            return i;
        }
        case ekUnary: {
            if (!first) break;
            const uint8_t t = first->DataType;
            uint8_t op = opTree;
            if (node.Code == ecNot && t == ftBoolean)
                op = opNot;
            else if (node.Code == ecIsNullTest)
                op = opIsNull;
            else if (node.Code == ecIsNotNullTest)
                op = opIsNotNull;
            else if ((node.Code == ecNegate || node.Code == ecUnaryPlus) &&
                     (t == ftSmallInt || t == ftInteger || t == ftWord || t == ftLargeInt))
                op = opNegateInt;
            else if ((node.Code == ecNegate || node.Code == ecUnaryPlus) && (t == ftFloat || t == ftTimeStamp))
                op = opNegateFloat;
            if (op == opTree) break;
            const int i = AddStep(node, op);
            // The sign operators keep the operand's type, which sets the range a negated integer
            // is checked against.
            Steps[i].ResultType = t;
            const int a = Compile(*first);
            Steps[i].A = a;
            return i;
        }
        case ekBinary:
        case ekStringCompare: {
            if (!first || !second) break;
            const uint8_t lt = first->DataType, rt = second->DataType;
            // A string comparison node whose left side is not text falls through to the ordinary
            // comparison below, where prefix length and case option play no part.
            if (node.Kind == ekStringCompare && IsStringish(lt)) {
                if (!IsStringish(rt)) break;
                return binary(opPartialCompare);
            }
            if (IsComparisonCode(node.Code)) {
                TCompareKind compare = ckNone;
                if (!CompareKindOf(lt, rt, compare)) break;
                const int i = binary(opCompare);
                Steps[i].Compare = compare;
                return i;
            }
            if (node.Kind != ekBinary) break;
            if (node.Code == ecAnd || node.Code == ecOr) {
                if (lt != ftBoolean || rt != ftBoolean) break;
                return binary(node.Code == ecAnd ? opAnd : opOr);
            }
            // Relies on the arithmetic codes standing together from ecAdd to ecDivide: a new code
            // placed between them would be taken for arithmetic.
            if (node.Code < ecAdd || node.Code > ecDivide) break;
            if (IsStringish(lt) || IsStringish(rt)) {
                if (node.Code != ecAdd || !IsStringish(lt) || !IsStringish(rt)) break;
                return binary(opConcatenate);
            }
            if (!IsArithmeticNumber(lt) || !IsArithmeticNumber(rt)) break;
            // Division is done in floating point even for two integers. That leaves only add,
            // subtract and multiply to the integer step, whose last branch takes what is neither
            // of the first two as multiply.
            if (lt == ftFloat || rt == ftFloat || node.Code == ecDivide) return binary(opFloatArithmetic);
            const int i = binary(opIntArithmetic);
            // Fixes the range the result must fit. When the checked type is no integer type, the
            // operands decide: ftLargeInt if either is one, otherwise ftInteger.
            const uint8_t checked = BinaryResultType(node.Code, lt, rt);
            Steps[i].ResultType =
                IsIntegerType(checked) ? checked
                                       : static_cast<uint8_t>(lt == ftLargeInt || rt == ftLargeInt ? ftLargeInt : ftInteger);
            return i;
        }
        case ekFunction: {
            const TExpToken* a = node.GetArgument(0);
            if ((node.Code != ecUpper && node.Code != ecLower) || !a || kind != skText ||
                SlotKindOf(a->DataType) != skText)
                break;
            const int i = AddStep(node, opCaseFold);
            const int arg = Compile(*a);
            Steps[i].A = arg;
            return i;
        }
        case ekPredicate: {
            // A list of constants is searched by the tree evaluator.
            if (node.Constants) return AddTreeStep(node);
            const size_t count = node.ArgumentCount();
            // A missing argument is found before anything is read from the arguments, as the code
            // below dereferences them all.
            for (size_t k = 0; k < count; ++k)
                if (!node.GetArgument(k)) return AddTreeStep(node);
            uint8_t op = opTree;
            std::vector<uint8_t> compares(count, ckNone);
            if ((node.Code == ecLike || node.Code == ecNotLike) && count >= 2) {
                if (SlotKindOf(node.GetArgument(0)->DataType) == skText &&
                    SlotKindOf(node.GetArgument(1)->DataType) == skText)
                    op = opLike;
            } else if ((node.Code == ecInList || node.Code == ecNotInList ||
                        ((node.Code == ecBetween || node.Code == ecNotBetween) && count >= 3)) &&
                       count >= 1) {
                op = node.Code == ecInList || node.Code == ecNotInList ? opInList : opBetween;
                const uint8_t vt = node.GetArgument(0)->DataType;
                const size_t used = op == opBetween ? 3 : count;
                for (size_t k = 1; k < used; ++k) {
                    TCompareKind compare = ckNone;
                    // One pair the program cannot compare sends the whole predicate to the tree
                    // evaluator; a predicate is not split between the two.
                    if (!CompareKindOf(vt, node.GetArgument(k)->DataType, compare)) op = opTree;
                    compares[k] = compare;
                }
            }
            if (op == opTree) break;
            const int i = AddStep(node, op);
            const size_t used = op == opLike ? 2 : (op == opBetween ? 3 : count);
            std::vector<int> args;
            // The indexes are collected in a local vector first, because each Compile call may
            // move the steps and with them Steps[i].
            for (size_t k = 0; k < used; ++k) args.push_back(Compile(*node.GetArgument(k)));
            Steps[i].Args = std::move(args);
            Steps[i].ArgCompare = std::move(compares);
            return i;
        }
        default: break;
    }
    return AddTreeStep(node);
}

// Fills the slot of a column step, either through the callback or straight from the record. In the
// record a field is one byte that is 0 for null, followed by the value. A string's Text stays a
// view into the record.
[[gnu::always_inline]] inline void TCompiledExpression::ReadColumn(TStep& s, const uint8_t* record) {
    const TExpToken& node = *s.Node;
    TSlot& slot = s.Slot;
    if (s.Op == opColumnCallback) {
        TExpToken& target = *s.Held;
        // The same token serves every record, so what the callback changed for the last one is set
        // back to the node's before it is called again.
        target.IsNull = node.IsNull;
        target.DataType = node.DataType;
        target.DataSize = node.DataSize;
        target.SourceCursor = node.SourceCursor;
        Columns.Callback(Columns.Owner, record, target);
        LoadSlot(target, s.Kind, slot);
        // A string read by the callback (sized to its text) takes the
        // column's size again.
        if (target.DataType == ftString && node.DataType == ftString && node.DataSize >= 1) {
            // DataSize counts the terminating zero: a column of size 11 keeps at most 10
            // characters.
            slot.Text = slot.Text.substr(0, static_cast<size_t>(node.DataSize - 1));
            slot.Size = node.DataSize;
        }
        return;
    }
    const uint8_t type = node.DataType;
    const bool keepsSize = type == ftString && node.DataSize >= 1;
    // Without a record each directly read column is null, so the expression can still be
    // evaluated.
    if (!record) {
        SetNull(slot);
        slot.Text = {};
        slot.Size = node.DataSize;
        slot.Bcd = ZeroBcd;
        return;
    }
    // The autoincrement value lies at a fixed place in the record rather than at the field's own
    // offset. It has no null test and is read as 32 bits.
    if (s.AutoInc) {
        slot.IsNull = false;
        slot.Int = IntegerAt(record + AutoIncFieldNullOffset, ftInteger);
        return;
    }
    const uint8_t* p = record + s.NullOffset;
    if (p[0] == 0) {
        SetNull(slot);
        slot.Text = {};
        slot.Size = keepsSize ? node.DataSize : 1;
        slot.Bcd = ZeroBcd;
        return;
    }
    slot.IsNull = false;
    switch (s.Kind) {
        case skInt: slot.Int = IntegerAt(p + 1, type); return;
        case skFloat: std::memcpy(&slot.Float, p + 1, 8); return;
        case skBcd:
            slot.Bcd = p + 1;
            slot.Int = BcdRaw(slot.Bcd);
            return;
        default: {
            const char* text = reinterpret_cast<const char*>(p + 1);
            const void* z = std::memchr(text, 0, s.FieldSize);
            // A text that fills its field has no terminating zero, so the field size bounds the
            // length. With a field of 10 bytes and no zero byte, n is 10.
            size_t n = z ? static_cast<size_t>(static_cast<const char*>(z) - text) : s.FieldSize;
            if (keepsSize) n = std::min(n, static_cast<size_t>(node.DataSize - 1));
            slot.Text = std::string_view(text, n);
            slot.Size = keepsSize ? node.DataSize : static_cast<int32_t>(n + 1);
            return;
        }
    }
}

// Keeps the commonest operands out of Run's switch: a constant was filled at compilation and a
// plain field is read in place. All other operands recurse through Run.
[[gnu::always_inline]] inline void TCompiledExpression::Load(int index, const uint8_t* record) {
    TStep& s = Steps[static_cast<size_t>(index)];
    if (s.Op == opConstant) return;
    if (s.Op == opField) {
        ReadColumn(s, record);
        return;
    }
    Run(index, record);
}

void TCompiledExpression::RunPredicate(TStep& s, const uint8_t* record) {
    const uint8_t code = s.Code;
    bool result = false;
    switch (s.Op) {
        case opLike: {
            Load(s.Args[0], record);
            Load(s.Args[1], record);
            const TSlot& v = Steps[s.Args[0]].Slot;
            const TSlot& p = Steps[s.Args[1]].Slot;
            // A null value or pattern never matches, which makes NOT LIKE true for it.
            const bool match = !v.IsNull && !p.IsNull && MatchLikePattern(LanguageId, SortId, v.Text, p.Text);
            result = code == ecLike ? match : !match;
            break;
        }
        case opInList: {
            Load(s.Args[0], record);
            bool found = false;
            // The value is loaded once and list items one at a time until one matches, so an
            // overflow in a later item is not raised. An empty list finds nothing: IN is false,
            // NOT IN true. By the equality rule a null value is found if the list has a null.
            for (size_t k = 1; k < s.Args.size() && !found; ++k) {
                Load(s.Args[k], record);
                found = CompareSteps(ecEqual, s.ArgCompare[k], Steps[s.Args[0]], Steps[s.Args[k]], SortId, LanguageId);
            }
            result = code == ecInList ? found : !found;
            break;
        }
        default: {
            Load(s.Args[0], record);
            Load(s.Args[1], record);
            bool inside =
                CompareSteps(ecGreaterEqual, s.ArgCompare[1], Steps[s.Args[0]], Steps[s.Args[1]], SortId, LanguageId);
            // The upper bound is evaluated only when the lower one holds. For 3 BETWEEN 5 AND X, X
            // is never read and the answer is already false.
            if (inside) {
                Load(s.Args[2], record);
                inside =
                    CompareSteps(ecLessEqual, s.ArgCompare[2], Steps[s.Args[0]], Steps[s.Args[2]], SortId, LanguageId);
            }
            result = code == ecBetween ? inside : !inside;
            break;
        }
    }
    SetBool(s.Slot, result);
}

// Evaluates one step, its operands first. Their slots belong to the current record only after Load
// was called for them in this run. The references taken here stay good because no steps are added
// after compilation.
void TCompiledExpression::Run(int index, const uint8_t* record) {
    TStep& s = Steps[static_cast<size_t>(index)];
    TSlot& slot = s.Slot;
    switch (s.Op) {
        case opTree:
            // The result is kept in Held because the slot's text may point into it.
            s.Held = EvaluateExpression(*s.Node, record, Columns.Owner, SortId, LanguageId, Columns.Callback);
            LoadSlot(*s.Held, s.Kind, slot);
            return;
        case opConstant: return;
        case opParameter: LoadSlot(*s.Node, s.Kind, slot); return;
        case opField:
        case opColumnCallback: ReadColumn(s, record); return;
        case opCompare:
            Load(s.A, record);
            Load(s.B, record);
            SetBool(slot, CompareSteps(s.Code, s.Compare, Steps[s.A], Steps[s.B], SortId, LanguageId));
            return;
        case opPartialCompare: {
            Load(s.A, record);
            Load(s.B, record);
            const TSlot& l = Steps[s.A].Slot;
            const TSlot& r = Steps[s.B].Slot;
            bool eq;
            if (l.IsNull != r.IsNull)
                eq = false;
            else if (l.IsNull)
                eq = true;
            else
                eq = CompareStrLocale(LanguageId, SortId, l.Text, r.Text,
                                      static_cast<size_t>(std::max(0, s.Node->PrefixLength)),
                                      s.Node->CaseInsensitive) == 0;
            // Any code but ecEqual is treated as "not equal"; this step knows no ordering.
            SetBool(slot, s.Code == ecEqual ? eq : !eq);
            return;
        }
        case opAnd:
        case opOr: {
            // The right operand decides first; the left one is read only when
            // it does not.
            Load(s.B, record);
            const TSlot& r = Steps[s.B].Slot;
            const bool rv = r.Int != 0;
            if ((s.Op == opAnd && !rv) || (s.Op == opOr && rv)) {
                // A deciding right operand passes on its null flag: with a null boolean column on
                // the right, AND gives null, while its Int of 0 still reads as False. The left
                // operand is not evaluated then, so an overflow in it is not raised.
                slot.IsNull = r.IsNull;
                slot.Int = rv ? 1 : 0;
                return;
            }
            Load(s.A, record);
            const bool lv = Steps[s.A].Slot.Int != 0;
            SetBool(slot, s.Op == opAnd ? (lv && rv) : (lv || rv));
            return;
        }
        case opNot:
            Load(s.A, record);
            // Looks at the value alone, so NOT of a null boolean column, whose slot holds 0, is
            // True.
            SetBool(slot, Steps[s.A].Slot.Int == 0);
            return;
        case opIsNull:
        case opIsNotNull:
            Load(s.A, record);
            SetBool(slot, Steps[s.A].Slot.IsNull == (s.Op == opIsNull));
            return;
        case opIntArithmetic: {
            Load(s.A, record);
            Load(s.B, record);
            const TSlot& l = Steps[s.A].Slot;
            const TSlot& r = Steps[s.B].Slot;
            if (l.IsNull || r.IsNull) {
                SetNull(slot);
                return;
            }
            // Two 64-bit values cannot overflow 128 bits in any of the three operations, so the
            // range can be tested after the calculation.
            const i128 a = l.Int, b = r.Int;
            const i128 v = s.Code == ecAdd ? a + b : (s.Code == ecSubtract ? a - b : a * b);
            // With ftInteger as result type, 50000 * 50000 = 2500000000 exceeds 2147483647 and
            // raises the error instead of wrapping round.
            if (!FitsIntegerType(v, s.ResultType)) Overflow(*s.Node);
            slot.IsNull = false;
            slot.Int = static_cast<int64_t>(v);
            return;
        }
        case opFloatArithmetic: {
            Load(s.A, record);
            Load(s.B, record);
            if (Steps[s.A].Slot.IsNull || Steps[s.B].Slot.IsNull) {
                SetNull(slot);
                return;
            }
            long double v;
            // When FloatArithmetic reports that there is no result, the expression becomes null
            // and no error is raised.
            if (!FloatArithmetic(s.Code, FloatOf(Steps[s.A]), FloatOf(Steps[s.B]), v)) {
                SetNull(slot);
                return;
            }
            slot.IsNull = false;
            slot.Float = static_cast<double>(v);
            return;
        }
        case opConcatenate: {
            Load(s.A, record);
            Load(s.B, record);
            const TSlot& l = Steps[s.A].Slot;
            const TSlot& r = Steps[s.B].Slot;
            // The operands' texts may lie in the record or in other steps, so the joined text
            // needs a buffer of its own. The result is not null even if an operand is; a null
            // column adds an empty text.
            s.Buffer.assign(l.Text);
            s.Buffer.append(r.Text);
            const int32_t need = static_cast<int32_t>(s.Buffer.size() + 1);
            slot.IsNull = false;
            slot.Text = s.Buffer;
            // Each size includes a terminating zero and the result needs one only: sizes 11 and 6
            // give 16, for 10 + 5 characters. The actual text wins if it is longer.
            slot.Size = std::max(l.Size + r.Size - 1, need);
            return;
        }
        case opCaseFold: {
            Load(s.A, record);
            const TSlot& a = Steps[s.A].Slot;
            // A string keeps the node's size (the text is cut to it); a memo
            // is sized to its text.
            const bool memo = s.Node->DataType == ftBlob;
            std::string_view text = a.Text;
            if (!memo) text = text.substr(0, static_cast<size_t>(std::max(0, s.Node->DataSize - 1)));
            s.Buffer.assign(text);
            if (s.Code == ecUpper)
                UpperCaseLocale(LanguageId, SortId, s.Buffer.data());
            else
                LowerCaseLocale(LanguageId, SortId, s.Buffer.data());
            slot.IsNull = a.IsNull;
            // Folding works in place on a zero-terminated text, so the length is counted anew up
            // to the zero.
            slot.Text = std::string_view(s.Buffer.c_str());
            slot.Size = memo ? static_cast<int32_t>(text.size()) + 1 : s.Node->DataSize;
            return;
        }
        case opNegateInt:
        case opNegateFloat: {
            Load(s.A, record);
            const TSlot& a = Steps[s.A].Slot;
            if (a.IsNull) {
                SetNull(slot);
                return;
            }
            const bool negate = s.Code == ecNegate;
            slot.IsNull = false;
            if (s.Op == opNegateFloat) {
                slot.Float = negate ? -a.Float : a.Float;
                return;
            }
            // Widened first, because the negative of the smallest 64-bit integer does not fit in
            // 64 bits. For the same reason -(-32768) raises the error when the operand is an
            // ftSmallInt.
            const i128 v = negate ? -static_cast<i128>(a.Int) : static_cast<i128>(a.Int);
            if (!FitsIntegerType(v, s.ResultType)) Overflow(*s.Node);
            slot.Int = static_cast<int64_t>(v);
            return;
        }
        default: RunPredicate(s, record); return;
    }
}

// Answers whether a record passes, without building a token when the root is boolean or a tree
// step. Null counts as not passing.
bool TCompiledExpression::Test(const uint8_t* record) {
    Run(0, record);
    TStep& root = Steps.front();
    if (root.Op == opTree) return !root.Held->IsNull && root.Held->Get<uint16_t>() != 0;
    if (root.Node->DataType == ftBoolean) return !root.Slot.IsNull && root.Slot.Int != 0;
    // A root of another type goes through a token, so its value is read in the same way as that of
    // a tree step.
    TExpTokenPtr r = MakeResult();
    return !r->IsNull && r->Get<uint16_t>() != 0;
}

TExpTokenPtr TCompiledExpression::Evaluate(const uint8_t* record) {
    Run(0, record);
    return MakeResult();
}

// Builds a token the caller owns from the root's slot. Run must have been called for the current
// record just before.
TExpTokenPtr TCompiledExpression::MakeResult() {
    TStep& root = Steps.front();
    // Held is given away, not copied: a second call without another Run would return an empty
    // pointer.
    if (root.Op == opTree) return std::move(root.Held);
    const TExpToken& node = *root.Node;
    const TSlot& slot = root.Slot;
    // For a callback column the copy is made from the token the callback filled, which carries the
    // type and size it set for this record.
    TExpTokenPtr r = AllocExpTokenCopy(root.Op == opColumnCallback ? *root.Held : node);
    r->Kind = ekConstant;
    r->IsNull = slot.IsNull;
    switch (root.Kind) {
        case skInt:
            switch (node.DataType) {
                case ftSmallInt: r->Put<int16_t>(static_cast<int16_t>(slot.Int)); break;
                case ftWord: r->Put<uint16_t>(static_cast<uint16_t>(slot.Int)); break;
                case ftBoolean: r->Put<uint16_t>(slot.Int != 0 ? 1 : 0); break;
                case ftLargeInt: r->Put<int64_t>(slot.Int); break;
                default: r->Put<int32_t>(static_cast<int32_t>(slot.Int)); break;
            }
            break;
        case skFloat: r->Put<double>(slot.Float); break;
        case skBcd: std::memcpy(r->ValueData(), slot.Bcd, sizeof ZeroBcd); break;
        case skText: {
            const int32_t length = static_cast<int32_t>(slot.Text.size());
            // The declared size and the length of the text are separate: a column of size 11
            // holding "abc" keeps 11, while the value takes 4 bytes with its zero.
            r->SetDataSize(slot.Size);
            r->ReserveValue(length + 1);
            if (length > 0) std::memcpy(r->ValueData(), slot.Text.data(), slot.Text.size());
            r->ValueData()[length] = 0;
            break;
        }
        default: break;
    }
    // Comes last, because the switch has written the slot's value even for a null result.
    if (slot.IsNull) r->ClearValue();
    return r;
}

}  // namespace korund
