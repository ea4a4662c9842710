/*
 * Decides from type codes and subtypes whether an operator or CAST accepts its operands and what
 * type, subtype, size and scale the result has. Acceptance and result are separate tables:
 * OperandTypesCompatible asks RightAccepted for a row and adds the rule for untyped operands,
 * while BinaryResultType answers ftNone for a pair it has no result for. SetBinaryResult joins the
 * result tables to fill a node and does not check acceptance itself. No function keeps state, so a
 * new type has to be entered in each table it takes part in.
 */
#include "engine/cursor/exptypes.h"

#include <algorithm>

#include "engine/storage/fieldtypes.h"

namespace korund {

bool IsNumberType(uint8_t t) {
    return t == ftSmallInt || t == ftInteger || t == ftFloat || t == ftBCD || t == ftWord || t == ftLargeInt;
}

bool IsIntegerType(uint8_t t) { return t == ftSmallInt || t == ftInteger || t == ftWord || t == ftLargeInt; }

bool IsMemoType(uint8_t type, uint8_t subType) { return type == ftBlob && subType == fstMemo; }

bool IsStringOrMemoType(uint8_t type, uint8_t subType) { return type == ftString || IsMemoType(type, subType); }

bool IsDateTimeType(uint8_t t) { return t == ftDate || t == ftTime || t == ftTimeStamp; }

namespace {

// The right types accepted for a left type, without the untyped rule.
// `leftKnown` tells whether the left type has a row for the operator at all
// (an untyped right operand is accepted exactly then).
bool RightAccepted(uint8_t code, uint8_t lt, uint8_t ls, uint8_t rs, uint8_t rt, bool& leftKnown) {
    const bool rightStringOrMemo = IsStringOrMemoType(rt, rs);
    leftKnown = true;
    switch (code) {
        case ecEqual:
        case ecNotEqual:
        case ecGreater:
        case ecLess:
        case ecGreaterEqual:
        case ecLessEqual: {
            // Within this case the code is one of the six comparisons, so the test splits = and <>
            // from the four ordering ones. It relies on ecGreater being numbered above the first
            // two and below the other three.
            const bool ordering = code >= ecGreater;
            // A memo is itself an ftBlob, so this has to come before the plain BLOB test below,
            // which would otherwise refuse a memo against a string.
            if (IsStringOrMemoType(lt, ls)) return rightStringOrMemo;
            if (lt == ftBlob) return false;  // only untyped
            if (lt == ftBoolean || lt == ftBytes) {
                if (ordering) {
                    // Clearing leftKnown makes even an untyped right operand fail: a boolean may
                    // be compared with one by =, but not by <.
                    leftKnown = false;  // accepts nothing at all
                    return false;
                }
                return rt == lt;
            }
            if (IsNumberType(lt)) return IsNumberType(rt);
            if (lt == ftDate || lt == ftTimeStamp) return rt == ftDate || rt == ftTimeStamp;
            if (lt == ftTime) return rt == ftTime;
            break;
        }
        case ecAnd:
        case ecOr:
            if (lt == ftBoolean) return rt == ftBoolean;
            break;
        case ecAdd:
            if (IsStringOrMemoType(lt, ls)) return rightStringOrMemo;
            if (lt == ftBlob) return false;
            if (IsDateTimeType(lt)) return IsIntegerType(rt);
            // An integer may stand before a date as well as after it, but a float or BCD number
            // may not be added to one: 3 + date passes here, 3.5 + date is refused by the next
            // line.
            if (IsIntegerType(lt)) return IsNumberType(rt) || IsDateTimeType(rt);
            if (lt == ftFloat || lt == ftBCD) return IsNumberType(rt);
            break;
        case ecSubtract:
            if (lt == ftDate) return rt == ftDate || IsIntegerType(rt);
            if (IsNumberType(lt)) return IsNumberType(rt);
            if (lt == ftTime) return rt == ftTime || IsIntegerType(rt);
            if (lt == ftTimeStamp) return IsDateTimeType(rt) || IsIntegerType(rt);
            break;
        case ecMultiply:
        case ecDivide:
            if (IsNumberType(lt)) return IsNumberType(rt);
            break;
        default: break;
    }
    leftKnown = false;
    return false;
}

}  // namespace

bool OperandTypesCompatible(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightSubType,
                            uint8_t rightType) {
    if (leftType == ftNone || leftType == ftVarBytes) return false;
    bool leftKnown = false;
    // Called even for an untyped right operand, because the call is what fills leftKnown; its own
    // answer is then replaced on the next line. A plain BLOB = untyped gets false from the table
    // and true from here.
    bool accepted = RightAccepted(code, leftType, leftSubType, rightSubType, rightType, leftKnown);
    if (rightType == ftNone) return leftKnown;
    return accepted;
}

// Expects a pair that has been accepted already: the BLOB and float rows look at the left type
// alone and would answer for a refused pair too. Smallint + word gives integer, integer * largeint
// gives largeint, integer / integer gives float.
uint8_t BinaryResultType(uint8_t code, uint8_t lt, uint8_t rt) {
    if (IsComparisonCode(code) || code == ecAnd || code == ecOr) return ftBoolean;
    const bool rInt = rt == ftSmallInt || rt == ftInteger || rt == ftWord;
    switch (lt) {
        case ftString:
            if (code == ecAdd) {
                if (rt == ftString) return ftString;
                if (rt == ftBlob) return ftBlob;
            }
            return ftNone;
        case ftBlob: return code == ecAdd ? ftBlob : ftNone;
        case ftDate:
            if (code == ecAdd) return IsIntegerType(rt) ? ftDate : ftNone;
            if (code == ecSubtract) return rt == ftDate ? ftInteger : (IsIntegerType(rt) ? ftDate : ftNone);
            return ftNone;
        case ftSmallInt:
        case ftInteger:
        case ftWord:
        case ftLargeInt: {
            const bool l64 = lt == ftLargeInt;
            switch (code) {
                case ecAdd:
                    if (rt == ftDate || rt == ftTime || rt == ftTimeStamp) return rt;
                    [[fallthrough]];
                case ecSubtract:
                case ecMultiply:
                    if (rInt) return l64 ? ftLargeInt : ftInteger;
                    if (rt == ftLargeInt) return ftLargeInt;
                    if (rt == ftFloat) return ftFloat;
                    if (rt == ftBCD) return ftBCD;
                    return ftNone;
                case ecDivide:
                    if (rInt || rt == ftFloat || rt == ftLargeInt) return ftFloat;
                    if (rt == ftBCD) return ftBCD;
                    return ftNone;
                default: return ftNone;
            }
        }
        // The range test needs ecAdd to ecDivide to be consecutive codes with just the four
        // arithmetic operators among them; BinaryResultSubType relies on the same order.
        case ftFloat: return (code >= ecAdd && code <= ecDivide) ? ftFloat : ftNone;
        case ftBCD:
            if (code >= ecAdd && code <= ecDivide) return rt == ftFloat ? ftFloat : ftBCD;
            return ftNone;
        case ftTime:
            if (code == ecAdd) return IsIntegerType(rt) ? ftTime : ftNone;
            if (code == ecSubtract) return rt == ftTime ? ftInteger : (IsIntegerType(rt) ? ftTime : ftNone);
            return ftNone;
        case ftTimeStamp:
            if (code == ecAdd) return IsIntegerType(rt) ? ftTimeStamp : ftNone;
            if (code == ecSubtract) {
                if (IsIntegerType(rt)) return ftTimeStamp;
                if (rt == ftDate || rt == ftTime) return ftInteger;
                if (rt == ftTimeStamp) return ftFloat;
            }
            return ftNone;
        default: return ftNone;
    }
}

uint8_t BinaryResultSubType(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightSubType,
                            uint8_t rightType) {
    if (code == ecAdd && ((leftType == ftString && rightType == ftBlob) || leftType == ftBlob)) return fstMemo;
    // With no subtype on the left, money on the right carries over for + and *, and this line
    // settles both. For - and / it does not: 5 * money is money, 5 - money has subtype 0.
    if ((code == ecAdd || code == ecMultiply) && leftSubType == 0) return rightSubType == fstMoney ? fstMoney : 0;
    if (code >= ecAdd && code <= ecDivide && leftSubType == fstMoney && IsNumberType(rightType)) return fstMoney;
    return 0;
}

// Zero means no fixed size, and SetBinaryResult then leaves the node's size alone. A boolean takes
// 2 bytes, which is why TFilter::TestCondition reads it as a uint16_t.
int32_t FixedTypeSize(uint8_t type) {
    switch (type) {
        case ftDate:
        case ftInteger:
        case ftTime: return 4;
        case ftBlob:
        case ftFloat:
        case ftTimeStamp:
        case ftLargeInt: return 8;
        case ftBoolean:
        case ftSmallInt:
        case ftWord: return 2;
        case ftBCD: return 34;
        default: return 0;
    }
}

void SetBinaryResult(TExpToken& node, const TExpToken& left, const TExpToken& right) {
    node.DataType = BinaryResultType(node.Code, left.DataType, right.DataType);
    node.SubType = BinaryResultSubType(node.Code, left.DataType, left.SubType, right.SubType, right.DataType);
    auto stringish = [](uint8_t t) { return t == ftString || t == ftBlob; };
    if (node.Code == ecAdd && stringish(left.DataType) && stringish(right.DataType)) {
        // The joined size comes from the operands, one less than their sum: sizes 11 and 6 give
        // 16. Returning here keeps FixedTypeSize from replacing it with the fixed 8 of a BLOB.
        node.SetDataSize(left.DataSize + right.DataSize - 1);
        node.Scale = 0;
        return;
    }
    int32_t size = FixedTypeSize(node.DataType);
    if (size) node.SetDataSize(size);
    // A BCD result keeps the larger scale of its operands for each arithmetic operator, so scales
    // 2 and 4 give 4 even for a product.
    node.Scale = node.DataType == ftBCD ? std::max(left.Scale, right.Scale) : 0;
}

bool UnaryOperandAllowed(uint8_t code, uint8_t t) {
    switch (code) {
        case ecNot: return t == ftBoolean;
        case ecNegate:
        case ecUnaryPlus:
            return t == ftNone || t == ftDate || t == ftSmallInt || t == ftInteger || t == ftFloat || t == ftBCD ||
                   t == ftTime || t == ftTimeStamp || t == ftLargeInt || (code == ecUnaryPlus && t == ftWord);
        case ecIsNullTest:
        case ecIsNotNullTest: return true;
        default: return false;
    }
}

uint8_t UnaryResultType(uint8_t code, uint8_t operandType) {
    if (code == ecNot || code == ecIsNullTest || code == ecIsNotNullTest) return ftBoolean;
    return operandType;
}

uint8_t UnaryResultSubType(uint8_t code, uint8_t operandSubType) {
    if (code == ecNot || code == ecIsNullTest || code == ecIsNotNullTest) return 0;
    return operandSubType;
}

bool CastAllowed(uint8_t target, uint8_t s) {
    // The lists hold type codes as numbers; by the header, 5, 6, 12 and 18 are the integers and 7
    // and 8 the other numbers. So a float or a largeint can become an integer, but neither can
    // become a date.
    auto in = [s](std::initializer_list<int> list) {
        return std::find(list.begin(), list.end(), static_cast<int>(s)) != list.end();
    };
    switch (target) {
        case ftString:
        case ftBlob:
        case ftBytes:
        case ftVarBytes: return true;
        case ftDate: return in({0, 1, 2, 9, 11, 15});
        case ftBoolean: return in({0, 1, 4, 5, 6, 8, 9, 12, 15, 18});
        case ftSmallInt:
        case ftWord: return in({0, 1, 4, 5, 6, 7, 8, 9, 12, 15, 18});
        case ftInteger:
        case ftFloat:
        case ftBCD:
        case ftLargeInt: return in({0, 1, 5, 6, 7, 8, 9, 12, 15, 18});
        case ftTime: return in({0, 1, 9, 10, 11, 15});
        case ftTimeStamp: return in({0, 1, 2, 9, 10, 11, 15});
        default: return false;
    }
}

bool FloatArithmetic(uint8_t code, long double a, long double b, long double& result) {
    switch (code) {
        case ecAdd: result = a + b; return true;
        case ecSubtract: result = a - b; return true;
        case ecMultiply: result = a * b; return true;
        default:
            // Any code other than the first three is handled as a division. On a zero divisor
            // result is left untouched, so the caller must look at the return value first.
            if (b == 0) return false;
            result = a / b;
            return true;
    }
}

}  // namespace korund
