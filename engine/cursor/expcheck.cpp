/*
 * Works out the type, subtype, size and scale of an expression tree bottom-up before it is
 * evaluated, and raises an error with the caller's code and location at the first rule a node
 * breaks. CheckExpressionTypes packs the fixed inputs into a CheckContext and starts the recursive
 * Check, which hands each node to a routine for its kind; operators, functions and predicates
 * check their operands first and derive their own type from them. The tree is changed on the way:
 * quoted texts may become columns and turn back again, date and time texts become typed constants,
 * and bare booleans become comparisons with True. These rewrites happen in place, so references to
 * a node stay good while its kind, code and children may differ after a check. The resolver and
 * the process-wide CheckHooks supply what depends on cursors and queries.
 */
#include "engine/cursor/expcheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/expconstants.h"
#include "engine/cursor/exptypes.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/literals.h"

namespace korund {

namespace {

// Process-wide state read by the checks for sub-selects and auto-increment functions. A member
// left empty is tested before its call; only ResolveSubSelect is required, since a sub-select
// cannot be typed without it.
TExpressionCheckHooks CheckHooks;

// The inputs that stay the same through the whole recursion.
struct CheckContext {
    uint16_t ErrorCode;
    std::string_view DatabaseName;
    std::string_view TableName;
    // When set, a bare boolean at the top of the tree or directly under NOT, AND or OR is
    // rewritten as a comparison with True; see BooleanRule.
    bool WrapBooleans;
    // Held by reference, as the string views are: the resolver must outlive the context. That is
    // why the helpers that need no resolver still declare a named empty one instead of passing a
    // temporary.
    const TColumnResolver& Resolver;
    // May be null; then LASTAUTOINC and IDENT_CURRENT register no source table.
    TDataQuery* Query;
    std::string_view Location;

    // Never returns, and callers depend on that: they use the operand, argument or value they have
    // just tested without a further branch.
    [[noreturn]] void Fail(const std::string& message) const {
        RaiseError(ErrorCode, {}, {}, DatabaseName, TableName, {}, {}, message);
    }
    // message + " in " + location
    [[noreturn]] void FailIn(const std::string& message) const { Fail(message + std::string(Location)); }
};

// Declared ahead because the routines per node kind call back into it for their operands and
// arguments.
void Check(const CheckContext& ctx, bool names, TExpToken* parent, TExpToken& node);

// The noun placed before a node's text in mismatch messages. Predicates, sub-selects and other
// kinds give the empty text, so the message then shows just the quoted text.
std::string OperandWord(const TExpToken& node) {
    switch (node.Kind) {
        case ekUnary:
        case ekBinary: return "expression";
        case ekColumn: return "column";
        case ekConstant: return "constant";
        case ekFunction: return "function";
        default: return "";
    }
}

// Covers the functions whose messages in CheckFunction are built from this keyword. The others
// spell their name in their own case, so a new case that uses F also needs an entry here.
const char* FunctionKeyword(uint8_t code) {
    switch (code) {
        case ecSum: return "SUM";
        case ecRunSum: return "RUNSUM";
        case ecCount: return "COUNT";
        case ecMin: return "MIN";
        case ecMax: return "MAX";
        case ecAvg: return "AVG";
        case ecUpper: return "UPPER";
        case ecLower: return "LOWER";
        case ecLastAutoInc: return "LASTAUTOINC";
        case ecIdentCurrent: return "IDENT_CURRENT";
        default: return "";
    }
}

// The list and sub-select forms share one keyword, as the user wrote the same operator for both.
const char* PredicateName(uint8_t code) {
    switch (code) {
        case ecLike: return "LIKE";
        case ecNotLike: return "NOT LIKE";
        case ecInList:
        case ecInSelect: return "IN";
        case ecNotInList:
        case ecNotInSelect: return "NOT IN";
        case ecBetween: return "BETWEEN";
        case ecNotBetween: return "NOT BETWEEN";
        default: return "";
    }
}

// Takes the subtype as well as the type, because a memo is a BLOB told apart by its subtype.
bool IsStringOrMemo(const TExpToken& n) { return IsStringOrMemoType(n.DataType, n.SubType); }

// Sets the four type properties together, so that nothing of an earlier type is left on the node.
// The size goes through SetDataSize instead of a plain assignment.
void SetResult(TExpToken& node, uint8_t type, uint8_t subType, int32_t size, uint8_t scale) {
    node.DataType = type;
    node.SubType = subType;
    node.SetDataSize(size);
    node.Scale = scale;
}

void TakeTypeOf(TExpToken& node, const TExpToken& from) {
    SetResult(node, from.DataType, from.SubType, from.DataSize, from.Scale);
}

// A string or memo result as the argument is, with the argument's size.
// The longest text a REPLACE is sized for.
constexpr int64_t MaxReplaceResultChars = 65535;

// The argument's size is enough for SUBSTRING and TRIM, which only shorten the text. REPLACE can
// lengthen it and therefore raises the size of a string result after calling this.
void StringResultLike(TExpToken& node, const TExpToken& arg) {
    if (IsMemoType(arg.DataType, arg.SubType))
        SetResult(node, ftBlob, fstMemo, arg.DataSize, 0);
    else
        SetResult(node, ftString, 0, arg.DataSize, 0);
}

// Turns an absent argument into an error, so callers get a reference they can use at once.
// Optional arguments are read with GetArgument and tested for null instead.
TExpToken& Arg(const CheckContext& ctx, TExpToken& node, size_t index) {
    TExpToken* a = node.GetArgument(index);
    if (!a) ctx.FailIn("Missing function argument in ");
    return *a;
}

// Converts a date, time or timestamp text constant in place; false when the
// text is no such value (the constant is then left as it was).
bool ConvertTextConstant(TExpToken& constant, uint8_t type) {
    // The conversion runs on a copy with a closing zero and at least 16 bytes, because the same
    // buffer receives the binary result. The constant itself is touched only after success, which
    // lets EXTRACT try several types in turn on one text.
    std::string text(constant.AsString());
    std::vector<char> buffer(std::max<size_t>(text.size() + 1, 16), 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    if (!TextToDateTimeField(buffer.data(), buffer.size(), static_cast<FieldType>(type))) return false;
    int32_t size = type == ftTimeStamp ? 8 : 4;
    // The old text is cleared before the shorter binary value goes in: 8 bytes for a timestamp, 4
    // for a date or a time.
    constant.ClearValue();
    std::memcpy(constant.ValueData(), buffer.data(), static_cast<size_t>(size));
    constant.DataType = type;
    constant.SubType = 0;
    constant.SetDataSize(size);
    constant.Scale = 0;
    return true;
}

// A string compared with a date, time or timestamp takes that type. Only a
// date, time or timestamp text converts: the empty text (a NULL constant)
// and a string column do not.
void ConvertDateTimeOperand(const CheckContext& ctx, TExpToken& stringSide, const TExpToken& other) {
    if (!ConvertTextConstant(stringSide, other.DataType))
        ctx.FailIn("Date, time, or timestamp expression expected, instead found '" + stringSide.Text + "'" + " in ");
    // Size and scale follow the other side, so that both operands describe the same type when the
    // operand rule and the result type are worked out.
    stringSide.SetDataSize(other.DataSize);
    stringSide.Scale = other.Scale;
}

// Undoes what Check did when it took a quoted text for a column: kind and column links are reset
// and the type comes back from the Constant fields saved there. The text value is not restored
// here, so the node must still hold it while it stands as a column.
void RevertToConstant(TExpToken& node) {
    node.Kind = ekConstant;
    node.ColumnName.clear();
    node.FieldNumber = 0;
    node.SourceCursor = nullptr;
    node.SourceTable = nullptr;
    node.FromConstant = false;
    node.DataType = node.ConstantType;
    node.SubType = node.ConstantSubType;
    node.SetDataSize(node.ConstantSize);
    node.Scale = node.ConstantScale;
}

// Applies to a boolean that is itself a condition: the root, or an operand of NOT, AND or OR. For
// a boolean column Paid, NOT Paid becomes NOT (Paid = True), while Paid = False is left alone
// because its parent is a comparison. Call it last for a node: afterwards the node is the "=" and
// its former content sits in the first operand.
void BooleanRule(const CheckContext& ctx, TExpToken* parent, TExpToken& node) {
    if (node.DataType != ftBoolean || !ctx.WrapBooleans) return;
    if (parent && parent->Code != ecNot && parent->Code != ecAnd && parent->Code != ecOr) return;
    WrapBooleanAsComparison(node);
}

void CheckUnary(const CheckContext& ctx, bool names, TExpToken& node) {
    if (!node.FirstOperand) ctx.FailIn("Missing operand in ");
    // The operand comes first because its type decides both whether the operator is allowed and
    // what the result is. If it is a boolean column under NOT it may now be a comparison, which is
    // boolean too.
    Check(ctx, names, &node, *node.FirstOperand);
    const TExpToken& op = *node.FirstOperand;
    if (!UnaryOperandAllowed(node.Code, op.DataType))
        ctx.FailIn("Type mismatch between '" + node.Text + "'" + " operator and " + "'" + op.Text + "'" + " in ");
    node.DataType = UnaryResultType(node.Code, op.DataType);
    node.SubType = UnaryResultSubType(node.Code, op.SubType);
    node.SetDataSize(op.DataSize);
    node.Scale = op.Scale;
}

// The three steps build on each other. Turning a column back into text gives a constant that the
// date step can convert, and the operand rule must see the types that result from both.
void CheckBinary(const CheckContext& ctx, bool names, TExpToken& node) {
    if (!node.FirstOperand || !node.SecondOperand) ctx.FailIn("Missing operand in ");
    Check(ctx, names, &node, *node.FirstOperand);
    Check(ctx, names, &node, *node.SecondOperand);
    // Taken after both checks, though a rewrite in place would keep them valid in any case; the
    // reverting and converting below also work on these same nodes.
    TExpToken& left = *node.FirstOperand;
    TExpToken& right = *node.SecondOperand;

    // a. Both sides refer to columns: a quoted string on the right (else the
    //    left) that was taken for a column name turns back into the text.
    auto columnSide = [](const TExpToken& n) {
        return (n.Kind == ekColumn || n.Kind == ekFunction) && ExpressionReferencesColumns(&n);
    };
    // With Name = "City", where both are columns of the table, the quoted side was resolved as a
    // column too; here it becomes the text 'City' again. One side at most reverts, the right one
    // first, so "Name" = "City" compares the column Name with a text. For "+" the same choice
    // applies.
    if (columnSide(left) && columnSide(right) && (IsComparisonCode(node.Code) || node.Code == ecAdd) &&
        node.PlanFlag == 0) {
        TExpToken* l = FindColumnReference(&left);
        TExpToken* r = FindColumnReference(&right);
        if (r && r->FromConstant)
            RevertToConstant(*r);
        else if (l && l->FromConstant)
            RevertToConstant(*l);
    }

    // b. Date and time texts against date and time values.
    //    The string side converts whatever its kind, once either side is a
    //    constant.
    if (left.Kind == ekConstant || right.Kind == ekConstant) {
        // Only one side can be the string, so the branches exclude each other. The error is raised
        // in the conversion, before the operand rule could report a less exact mismatch.
        if (IsDateTimeType(left.DataType) && right.DataType == ftString)
            ConvertDateTimeOperand(ctx, right, left);
        else if (IsDateTimeType(right.DataType) && left.DataType == ftString)
            ConvertDateTimeOperand(ctx, left, right);
    }

    // c. The operand rule.
    if (!OperandTypesCompatible(node.Code, left.DataType, left.SubType, right.SubType, right.DataType))
        ctx.FailIn("Type mismatch between " + OperandWord(left) + " " + "'" + left.Text + "'" + " and " +
                   OperandWord(right) + " " + "'" + right.Text + "'" + " in ");
    // Left until the operands have their final types, since the result is derived from both.
    SetBinaryResult(node, left, right);
}

// "*" names no single column and is not looked up, and without a resolver the node keeps the type
// it came with. The resolver works on the node itself, so its type is read only after this step.
void CheckColumn(const CheckContext& ctx, TExpToken* parent, TExpToken& node) {
    if (node.ColumnName != "*" && ctx.Resolver) {
        if (!ctx.Resolver(node))
            ctx.FailIn("Invalid column name '" + node.ColumnName + "'" + " or table correlation name " + "'" +
                       node.TableName + "'" + " specified in ");
    }
    BooleanRule(ctx, parent, node);
}

// The column count is tested only if its hook is installed, but a missing ResolveSubSelect fails
// just as an unresolved column does. The hook gets the node itself, whose type CheckPredicate
// compares with the tested value right afterwards.
void CheckSubSelect(const CheckContext& ctx, TExpToken& node) {
    if (CheckHooks.SubSelectColumnCount && CheckHooks.SubSelectColumnCount(node.SubQuery) > 1)
        ctx.FailIn("More than 1 column for sub-select  specified in ");
    if (!CheckHooks.ResolveSubSelect || !CheckHooks.ResolveSubSelect(node.SubQuery, node))
        ctx.FailIn("Invalid column name '" + node.ColumnName + "'" + " or table correlation name " + "'" +
                   node.TableName + "'" + " specified in ");
}

// Each case checks the arguments, tests their types and then sets the result. The flag passed on
// decides whether a quoted text may name a column: value arguments mostly inherit it, search texts
// and positions get false, and the result branches of IF and IFNULL get true.
void CheckFunction(const CheckContext& ctx, bool names, TExpToken* parent, TExpToken& node) {
    const std::string F = FunctionKeyword(node.Code);
    auto check = [&](size_t i, bool withNames) -> TExpToken& {
        TExpToken& a = Arg(ctx, node, i);
        Check(ctx, withNames, &node, a);
        // The check may have rewritten the argument in place; it stays at i.
        return *node.GetArgument(i);
    };
    switch (node.Code) {
        case ecSum:
        case ecRunSum: {
            TExpToken& a = check(0, names);
            if (!IsNumberType(a.DataType))
                ctx.FailIn(F + " aggregate function " + "must contain a numeric expression in ");
            // The result is widened so a sum has more room than its terms: two Integer values of
            // 2,000,000,000 add up to 4,000,000,000, which 4 bytes cannot hold as a signed value
            // but the 8 bytes of LargeInt can. Types not named here keep their own type, size and
            // scale.
            if (a.DataType == ftSmallInt || a.DataType == ftWord)
                SetResult(node, ftInteger, 0, 4, 0);
            else if (a.DataType == ftInteger)
                SetResult(node, ftLargeInt, 0, 8, 0);
            else
                TakeTypeOf(node, a);
            return;
        }
        case ecCount:
            // The argument is checked for errors in itself, but its type is free because the
            // result is a plain count.
            check(0, names);
            SetResult(node, ftInteger, 0, 4, 0);
            return;
        case ecMin:
        case ecMax:
        case ecAvg: {
            TExpToken& a = check(0, names);
            if (!IsNumberType(a.DataType) && !IsDateTimeType(a.DataType))
                ctx.FailIn(F + " aggregate function " +
                           "must contain a numeric, date, time, or timestamp expression in ");
            // An average of integers is seldom whole (1 and 2 give 1.5), so it becomes a Float.
            if (node.Code == ecAvg && IsIntegerType(a.DataType)) {
                SetResult(node, ftFloat, 0, 8, 0);
            } else {
                TakeTypeOf(node, a);
                // The smallest or largest auto-increment value is an ordinary number, so the
                // result does not carry the auto-increment subtype on.
                if (node.Code != ecAvg && node.SubType == fstAutoInc) node.SubType = 0;
            }
            return;
        }
        case ecUpper:
        case ecLower: {
            TExpToken& a = check(0, names);
            if (!IsStringOrMemo(a)) ctx.FailIn("Type mismatch between " + F + " function and function argument in ");
            StringResultLike(node, a);
            return;
        }
        case ecSubstring: {
            TExpToken& a = check(0, names);
            if (!IsStringOrMemo(a)) ctx.FailIn("Expression argument of SUBSTRING function must be a string or memo in ");
            // Start and length are checked without column names, so a quoted text there stays a
            // string and is refused as not an integer.
            if (check(1, false).DataType != ftInteger)
                ctx.FailIn("FROM argument of SUBSTRING function must be an integer value in ");
            // FOR may be left out; the argument is then null and is not checked.
            if (node.GetArgument(2) && check(2, false).DataType != ftInteger)
                ctx.FailIn("FOR argument of SUBSTRING function must be an integer value in ");
            StringResultLike(node, *node.GetArgument(0));
            return;
        }
        case ecReplace: {
            // The text to search in is argument 2, after the search string and the replacement.
            // Only this one may be a quoted column name.
            TExpToken& in = check(2, names);
            if (!IsStringOrMemo(in)) ctx.FailIn("IN argument of REPLACE function must be a string or memo in ");
            if (check(0, false).DataType != ftString)
                ctx.FailIn("Type mismatch between REPLACE function and search string argument in ");
            if (check(1, false).DataType != ftString)
                ctx.FailIn("Type mismatch between REPLACE function and replacement string argument in ");
            StringResultLike(node, *node.GetArgument(2));
            if (node.DataType == ftString) {
                // Every character may be a match that the replacement
                // outgrows: the result has room for the longest outcome.
                const int64_t chars = std::max<int32_t>(in.DataSize - 1, 0);
                // At least one, because text without a match keeps its length even if the
                // replacement is empty. With 10 characters (size 11) and a replacement of 3 (size
                // 4) the result is sized for 30 characters, 31 with the extra one. The product is
                // taken in 64 bits, before the limit, so that it cannot overflow 32.
                const int64_t by = std::max<int32_t>(node.GetArgument(1)->DataSize - 1, 1);
                SetResult(node, ftString, 0, static_cast<int32_t>(std::min<int64_t>(chars * by, MaxReplaceResultChars) + 1), 0);
            }
            return;
        }
        case ecPos:
        case ecOccurs: {
            const std::string name = node.Code == ecPos ? "POS" : "OCCURS";
            // Here the text is argument 1 and the search string argument 0, so the arguments are
            // checked in the opposite order to their positions.
            TExpToken& in = check(1, names);
            if (!IsStringOrMemo(in)) ctx.FailIn("Type mismatch between " + name + " function and IN argument in ");
            if (check(0, false).DataType != ftString)
                ctx.FailIn("Type mismatch between " + name + " function and search string argument in ");
            SetResult(node, ftInteger, 0, 4, 0);
            return;
        }
        case ecTrimLeading:
        case ecTrimTrailing:
        case ecTrimBoth: {
            TExpToken& from = check(1, names);
            if (!IsStringOrMemo(from)) ctx.FailIn("FROM argument of TRIM function must be a string or memo in ");
            // The trim character is not passed to Check, so a quoted character is never looked up
            // as a column. A size of 2 is one character plus one, which also rules out the empty
            // text.
            const TExpToken& c = Arg(ctx, node, 0);
            if (c.Kind != ekConstant || c.DataType != ftString || c.DataSize != 2)
                ctx.FailIn("Trim character argument of TRIM function must be a single character constant in ");
            StringResultLike(node, *node.GetArgument(1));
            return;
        }
        case ecLength: {
            TExpToken& a = check(0, names);
            if (!IsStringOrMemo(a)) ctx.FailIn("Type mismatch between LENGTH function and function argument in ");
            SetResult(node, ftInteger, 0, 4, 0);
            return;
        }
        case ecCast: {
            TExpToken& a = check(0, names);
            // The target type already stands in the node before the check. A NULL constant may be
            // cast to any type because it has no value to convert; other arguments need an allowed
            // pair of types.
            if (!(a.Kind == ekConstant && a.IsNull) && !CastAllowed(node.DataType, a.DataType))
                ctx.FailIn("Type mismatch between " + OperandWord(a) + " " + "'" + a.Text + "'" +
                           " and AS argument in ");
            // The size is set before the boolean rule, which would move the arguments that this
            // call reads down into a copy of the node.
            SetTypeSizeFromArguments(ctx.ErrorCode, ctx.DatabaseName, ctx.TableName, node, ctx.Location);
            BooleanRule(ctx, parent, node);
            return;
        }
        case ecExtractYear:
        case ecExtractMonth:
        case ecExtractWeek:
        case ecExtractDay:
        case ecExtractDayOfWeek:
        case ecExtractDayOfYear:
        case ecExtractHour:
        case ecExtractMinute:
        case ecExtractSecond: {
            TExpToken& a = check(0, names);
            if (a.DataType == ftString && a.Kind == ekConstant && !a.IsNull) {
                // The first type that accepts the text wins, in the order date, time, timestamp. A
                // failed attempt leaves the text unchanged for the next one, and if none fits the
                // type is still a string and the test below reports it.
                if (!ConvertTextConstant(a, ftDate) && !ConvertTextConstant(a, ftTime)) ConvertTextConstant(a, ftTimeStamp);
            }
            if (!IsDateTimeType(a.DataType))
                ctx.FailIn("FROM argument of EXTRACT function must be a date, time, or timestamp in ");
            SetResult(node, ftInteger, 0, 4, 0);
            return;
        }
        case ecIf: {
            TExpToken& c = check(0, names);
            if (c.DataType != ftBoolean) ctx.FailIn("First expression argument of IF function must be a boolean type in ");
            // The branches are checked with column names allowed whatever the caller passed. The
            // condition alone inherits the caller's setting.
            check(1, true);
            check(2, true);
            // Starts at argument 1, since the condition's boolean type need not match the results.
            // The call also gives the node its type and applies the boolean rule to it.
            CheckArgumentsAgree("IF", ctx.ErrorCode, ctx.DatabaseName, ctx.WrapBooleans, node, 1, ctx.Location,
                                ctx.TableName);
            return;
        }
        case ecCoalesce:
            // Quoted texts stay texts here, so a fallback value that happens to be spelled like a
            // column is not replaced by that column.
            for (size_t i = 0; i < node.ArgumentCount(); ++i) check(i, false);
            CheckArgumentsAgree("COALESCE", ctx.ErrorCode, ctx.DatabaseName, ctx.WrapBooleans, node, 0, ctx.Location,
                                ctx.TableName);
            return;
        case ecIfNull:
            // Argument 0 is the value tested for NULL; its type is free, and only the two results
            // have to agree.
            check(0, names);
            check(1, true);
            check(2, true);
            CheckArgumentsAgree("IFNULL", ctx.ErrorCode, ctx.DatabaseName, ctx.WrapBooleans, node, 1, ctx.Location,
                                ctx.TableName);
            return;
        case ecAbs: {
            TExpToken& a = check(0, names);
            if (!IsNumberType(a.DataType))
                ctx.FailIn("Expression argument of ABS function must be an integer, floating-point, or BCD type in ");
            TakeTypeOf(node, a);
            return;
        }
        case ecRound: {
            TExpToken& a = check(0, names);
            if (a.DataType != ftFloat && a.DataType != ftBCD)
                ctx.FailIn("Expression argument of ROUND function must be a floating-point or BCD type in ");
            if (const TExpToken* places = node.GetArgument(1)) {
                // The number of places must be known now, so it is read straight from the constant
                // without a recursive check. Both 0 and 32 are accepted.
                if (places->Kind != ekConstant || places->DataType != ftInteger)
                    ctx.FailIn("Decimal places argument of ROUND function must be an integer constant in ");
                int32_t v = places->Get<int32_t>();
                if (v < 0 || v > 32)
                    ctx.FailIn(
                        "Decimal places argument of ROUND function must be an integer constant between 0 and 32 in ");
            }
            const TExpToken& a0 = *node.GetArgument(0);
            node.DataType = a0.DataType;
            node.SetDataSize(a0.DataSize);
            node.Scale = a0.Scale;
            return;
        }
        case ecTextSearch:
        case ecTextOccurs: {
            const std::string name = node.Code == ecTextSearch ? "TEXTSEARCH" : "TEXTOCCURS";
            // Checked without column names: a search text equal to a column name would otherwise
            // become a column and fail the constant test below.
            TExpToken& text = check(0, false);
            if (!IsStringOrMemo(text))
                ctx.FailIn("Type mismatch between " + name + " function and search text function argument in ");
            if (text.Kind != ekConstant) ctx.FailIn(name + " search text function argument must be a string constant in ");
            TExpToken& column = check(1, names);
            if (column.Kind != ekColumn) ctx.FailIn(name + " function column argument must be a valid column name in ");
            if (!IsStringOrMemo(column))
                ctx.FailIn("Type mismatch between " + name + " function and column function argument in ");
            if (node.Code == ecTextSearch) {
                // The result type must be in place before the boolean rule, which looks at it and
                // copies it into the wrapped node.
                SetResult(node, ftBoolean, 0, 2, 0);
                BooleanRule(ctx, parent, node);
            } else {
                SetResult(node, ftInteger, 0, 4, 0);
            }
            return;
        }
        case ecLastAutoInc:
        case ecIdentCurrent: {
            TExpToken& a = check(0, false);
            if (a.DataType != ftString) ctx.FailIn("Type mismatch between " + F + " function and " + "table name function argument in ");
            if (a.Kind != ekConstant) ctx.FailIn(F + " table name function argument must " + "be a string constant in ");
            // Passes the function node to the query layer so that the named table can be added as
            // a source. Without a query or hook the expression is still typed, and no source is
            // added.
            if (ctx.Query && CheckHooks.AddAutoIncSource) CheckHooks.AddAutoIncSource(ctx.Query, node);
            SetResult(node, ftInteger, 0, 4, 0);
            return;
        }
        default: ctx.FailIn("Unknown or unexpected function '" + node.Text + "'" + " found in ");
    }
}

// Argument 0 is the tested value and the rest is what it is tested against. The result is a
// boolean that needs no wrapping, because a predicate is already a condition.
void CheckPredicate(const CheckContext& ctx, bool names, TExpToken& node) {
    const std::string P = PredicateName(node.Code);
    auto mismatch = [&](const TExpToken& a) {
        ctx.FailIn("Type mismatch between " + P + " operator and expression " + "'" + a.Text + "'" + " in ");
    };
    auto check = [&](size_t i, bool withNames) -> TExpToken& {
        Check(ctx, withNames, &node, Arg(ctx, node, i));
        return *node.GetArgument(i);
    };
    switch (node.Code) {
        case ecLike:
        case ecNotLike: {
            TExpToken& value = check(0, names);
            if (!IsStringOrMemo(value)) mismatch(value);
            // The pattern is kept from being read as a column name, and it must be a string even
            // where the tested value is a memo.
            TExpToken& pattern = check(1, false);
            if (pattern.DataType != ftString) mismatch(pattern);
            break;
        }
        case ecInSelect:
        case ecNotInSelect: {
            TExpToken& value = check(0, names);
            TExpToken& sub = check(1, names);
            // IN is a series of equality tests, so the types are judged by the rule for "=".
            if (!OperandTypesCompatible(ecEqual, value.DataType, value.SubType, sub.SubType, sub.DataType))
                mismatch(sub);
            break;
        }
        case ecInList:
        case ecNotInList:
        case ecBetween:
        case ecNotBetween: {
            TExpToken& value = check(0, names);
            // A packed constant list has a single type for its values, so texts in it cannot be
            // converted one at a time. Expansion must come before the loop below, which then
            // converts them to the date or time type of the tested value.
            if (node.Constants && IsDateTimeType(value.DataType) && node.Constants->DataType() == ftString)
                ExpandConstantList(node);  // each text becomes a value of its own
            if (node.Constants &&
                !OperandTypesCompatible(ecEqual, value.DataType, value.SubType, 0, node.Constants->DataType()))
                mismatch(*node.Constants->Constant(0));  // the constants have one type: the first fails
            // Covers the values held as arguments, starting after the tested value. Date and time
            // texts are converted before the type test, which would otherwise see a string against
            // a date.
            for (size_t i = 1; i < node.ArgumentCount(); ++i) {
                TExpToken& a = check(i, false);
                if (IsDateTimeType(value.DataType) && a.Kind == ekConstant && a.DataType == ftString)
                    ConvertDateTimeOperand(ctx, a, value);
                if (!OperandTypesCompatible(ecEqual, value.DataType, value.SubType, a.SubType, a.DataType))
                    mismatch(a);
            }
            break;
        }
        default: ctx.FailIn("Unknown or unexpected symbol '" + node.Text + "'" + " found in ");
    }
    SetResult(node, ftBoolean, 0, 2, 0);
}

void Check(const CheckContext& ctx, bool names, TExpToken* parent, TExpToken& node) {
    // Set before anything else because CheckArgumentsAgree reads the parent from the node to
    // decide about wrapping a boolean. For the root it is whatever the caller passed, and null
    // counts as the top of the tree.
    node.Parent = parent;
    // A quoted text may really be a column name. Its type is saved first because the resolver
    // works on the node itself; if a column is found, FromConstant lets CheckBinary take the
    // choice back. Parameters are excluded, so a bound value is never read as a name.
    if (names && node.Kind == ekConstant && node.DataType == ftString && !node.IsParameter) {
        node.SetColumnName(node.AsString());
        if (!node.ColumnName.empty() && node.ColumnName != "*") {
            node.ConstantType = node.DataType;
            node.ConstantSubType = node.SubType;
            node.ConstantSize = node.DataSize;
            node.ConstantScale = node.Scale;
            if (ctx.Resolver && ctx.Resolver(node)) {
                node.Kind = ekColumn;
                node.FromConstant = true;
            } else {
                // Not a column: the trial name is removed and the node stays the string constant
                // it was.
                node.ColumnName.clear();
            }
        }
    }
    // Reads the kind after the trial above, so a text that has just become a column goes through
    // CheckColumn, including the boolean rule. Constants and string comparisons are left with the
    // type they already carry.
    switch (node.Kind) {
        case ekUnary: CheckUnary(ctx, names, node); break;
        case ekBinary: CheckBinary(ctx, names, node); break;
        case ekStringCompare: break;
        case ekColumn: CheckColumn(ctx, parent, node); break;
        case ekConstant: break;
        case ekSubSelect: CheckSubSelect(ctx, node); break;
        case ekFunction: CheckFunction(ctx, names, parent, node); break;
        case ekPredicate: CheckPredicate(ctx, names, node); break;
        default: break;
    }
}

}  // namespace

void SetExpressionCheckHooks(const TExpressionCheckHooks& hooks) { CheckHooks = hooks; }
// An empty member means "not provided" and keeps the hook already installed, so this call cannot
// remove one; SetExpressionCheckHooks can. A new member of the struct needs its own line here.
void MergeExpressionCheckHooks(const TExpressionCheckHooks& hooks) {
    if (hooks.SubSelectColumnCount) CheckHooks.SubSelectColumnCount = hooks.SubSelectColumnCount;
    if (hooks.ResolveSubSelect) CheckHooks.ResolveSubSelect = hooks.ResolveSubSelect;
    if (hooks.AddAutoIncSource) CheckHooks.AddAutoIncSource = hooks.AddAutoIncSource;
}
const TExpressionCheckHooks& GetExpressionCheckHooks() { return CheckHooks; }

// The node may come back as a different kind, for example a boolean column as an "=" comparison,
// but it is the same object, so pointers the caller holds to it remain valid. A failed check
// raises an error and may leave the tree partly rewritten.
void CheckExpressionTypes(uint16_t errorCode, std::string_view databaseName, std::string_view tableName,
                          bool resolveQuotedNames, bool wrapBooleans, const TColumnResolver& resolver, TDataQuery* query,
                          TExpToken* parent, TExpToken& node, std::string_view location) {
    CheckContext ctx{errorCode, databaseName, tableName, wrapBooleans, resolver, query, location};
    Check(ctx, resolveQuotedNames, parent, node);
}

// Gives IF, IFNULL and COALESCE one common type for the arguments from firstIndex on. Those
// arguments must have been checked before, because their types are only read here.
void CheckArgumentsAgree(std::string_view functionName, uint16_t errorCode, std::string_view databaseName,
                         bool wrapBooleans, TExpToken& node, size_t firstIndex, std::string_view location,
                         std::string_view tableName) {
    TColumnResolver none;
    CheckContext ctx{errorCode, databaseName, tableName, wrapBooleans, none, nullptr, location};
    const std::string name(functionName);
    const size_t count = node.ArgumentCount();
    // With nothing but NULL arguments there is no value to take a type from, so that case is
    // refused.
    bool anyValue = false;
    for (size_t i = firstIndex; i < count; ++i)
        if (node.GetArgument(i) && !node.GetArgument(i)->IsNull) anyValue = true;
    if (!anyValue)
        ctx.Fail("At least one of the " + name + " expression " + "arguments in " + std::string(location) +
                 " must be a non-NULL value");
    // Compares neighbours only: for three arguments the pairs are 1-2 and 2-3. Arg also reports a
    // gap in the list, which the loops further down rely on when they read the arguments without a
    // null test.
    for (size_t i = firstIndex; i + 1 < count; ++i) {
        const TExpToken& a = Arg(ctx, node, i);
        const TExpToken& b = Arg(ctx, node, i + 1);
        if (!OperandTypesCompatible(ecEqual, a.DataType, a.SubType, b.SubType, b.DataType))
            ctx.FailIn("Type mismatch between " + name + " expression arguments in ");
    }
    const TExpToken& first = Arg(ctx, node, firstIndex);
    // The first argument decides the type, even when it is a NULL constant and a later one holds
    // the value.
    node.DataType = first.DataType;
    node.SubType = first.SubType;
    bool anyBlob = false;
    for (size_t i = firstIndex; i < count; ++i)
        if (node.GetArgument(i)->DataType == ftBlob) anyBlob = true;
    // A string result must hold whichever argument is chosen, so it takes the largest size: texts
    // of sizes 3 and 7 give 7. As soon as a BLOB or memo is among them, the first argument's own
    // size is used.
    if (first.DataType == ftString && !anyBlob) {
        int32_t size = 0;
        uint8_t scale = 0;
        for (size_t i = firstIndex; i < count; ++i) {
            size = std::max(size, node.GetArgument(i)->DataSize);
            scale = std::max(scale, node.GetArgument(i)->Scale);
        }
        node.SetDataSize(size);
        node.Scale = scale;
    } else {
        node.SetDataSize(first.DataSize);
        node.Scale = first.Scale;
    }
    // The same condition as in BooleanRule, with the parent read from the node; the two must
    // change together. It stays at the end because wrapping moves the arguments into the copy.
    if (wrapBooleans && node.DataType == ftBoolean &&
        (!node.Parent || node.Parent->Code == ecNot || node.Parent->Code == ecAnd || node.Parent->Code == ecOr))
        WrapBooleanAsComparison(node);
}

// Derives size and scale from a type already set in the node. Argument 0 is the value, as in CAST,
// and may be absent; arguments 1 and 2 are the type's own, such as length or scale.
void SetTypeSizeFromArguments(uint16_t errorCode, std::string_view databaseName, std::string_view tableName,
                              TExpToken& node, std::string_view location) {
    TColumnResolver none;
    CheckContext ctx{errorCode, databaseName, tableName, false, none, nullptr, location};
    const TExpToken* a0 = node.GetArgument(0);
    const TExpToken* a1 = node.GetArgument(1);
    const TExpToken* a2 = node.GetArgument(2);
    switch (node.DataType) {
        case ftString:
        case ftBytes:
        case ftVarBytes: {
            const bool isString = node.DataType == ftString;
            if (a1) {
                if (a1->DataType != ftInteger) ctx.FailIn("Length argument must be an integer in ");
                int32_t length = a1->Get<int32_t>();
                if (length < 1 || length > 250)
                    ctx.Fail(std::string("Length argument must be an integer greater than 0 and less than or equal to ") +
                             "250" + " in " + std::string(location));
                // A string size counts one more than its length: 20 gives 21 for a string but 20
                // for bytes. Without a length the value's size is taken over, and without a value
                // either the size is 10.
                node.SetDataSize(isString ? length + 1 : length);
            } else if (a0) {
                node.SetDataSize(a0->DataSize);
            } else {
                node.SetDataSize(10);
            }
            node.Scale = 0;
            return;
        }
        case ftBCD:
            node.SetDataSize(34);
            // The scale is the second type argument and is read only if both are given; otherwise
            // the node keeps the scale it has.
            if (a1 && a2) {
                if (a2->DataType != ftInteger) ctx.FailIn("Scale argument must be an integer in ");
                uint8_t scale = static_cast<uint8_t>(a2->Get<int32_t>());
                if (scale > 4)
                    ctx.Fail("Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 "
                             "for the BCD data type " +
                             std::string(location));
                node.Scale = scale;
            }
            return;
        case ftBlob:
            if (a0) node.SetDataSize(a0->DataSize);
            // A subtype already set, as for a memo, needs no type arguments, so only the size was
            // to be filled in.
            if (node.SubType != 0) return;
            if (!a1 || a1->DataType != ftInteger) ctx.FailIn("First BLOB type argument must be an integer in ");
            if (!a2 || a2->DataType != ftInteger) ctx.FailIn("BLOB type argument must be an integer in ");
            {
                int32_t t = a2->Get<int32_t>();
                // The subtype is stored before the value is tested, which is harmless because a
                // value outside the list raises an error. A value of 2, for example, gives subtype
                // 23.
                node.SubType = static_cast<uint8_t>(21 + t);
                if (t != 1 && t != 2 && t != 3 && t != 5 && t != 7)
                    ctx.FailIn("BLOB type argument must be an integer with a value of 1,2,3,5, or 7 in ");
            }
            return;
        default: {
            // Types of fixed size ignore the arguments. A zero from FixedTypeSize means there is
            // no such size, and the node's present one is kept.
            int32_t size = FixedTypeSize(node.DataType);
            if (size) node.SetDataSize(size);
            node.Scale = 0;
            return;
        }
    }
}

// Rewrites the node as "(former node) = True" without moving the node itself, so its parent's link
// and its own Parent stay right. The former content goes into a new copy that takes over the
// children. A second check does not wrap again: the node is now a binary one, and the copy's
// parent is a comparison.
void WrapBooleanAsComparison(TExpToken& node) {
    TExpTokenPtr copy = AllocExpTokenCopy(node);
    // Must come before the node's operands are assigned at the end, since the copy takes the old
    // links over from it. The children still point to the node as their parent, so they are
    // redirected to the copy below.
    copy->TakeLinks(node);
    copy->Parent = &node;
    for (auto& a : copy->Arguments)
        if (a) a->Parent = copy.get();
    if (copy->FirstOperand) copy->FirstOperand->Parent = copy.get();
    if (copy->SecondOperand) copy->SecondOperand->Parent = copy.get();

    TExpTokenPtr trueConst = AllocExpToken();
    trueConst->Kind = ekConstant;
    trueConst->Text = "True";
    trueConst->DataType = ftBoolean;
    trueConst->SetDataSize(2);
    trueConst->Put<uint16_t>(1);
    trueConst->Parent = &node;

    node.Kind = ekBinary;
    node.Code = ecEqual;
    node.Text = "=";
    // The column details now belong to the copy. Left here, they would make the comparison look
    // like a column or a text taken for one.
    node.ColumnName.clear();
    node.TableName.clear();
    node.FieldNumber = 0;
    node.SourceCursor = nullptr;
    node.SourceTable = nullptr;
    node.FromConstant = false;
    // The comparison has a value of its own even if the boolean is NULL: "=" with exactly one NULL
    // side is false, so a NULL boolean counts as not true.
    node.IsNull = false;
    node.DataType = ftBoolean;
    node.SubType = 0;
    node.SetDataSize(2);
    node.Scale = 0;
    // Both operands are handed over with ownership, so the node frees them with itself.
    node.FirstOperand = std::move(copy);
    node.SecondOperand = std::move(trueConst);
}

}  // namespace korund
