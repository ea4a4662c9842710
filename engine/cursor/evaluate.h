#pragma once
// Evaluation of a type-checked expression tree for one record.
//
// NULL rules (they are the engine's own, not SQL's three-valued logic):
//  - "=" is true for two NULLs and false for exactly one; "<>" the opposite.
//  - <, >, <=, >= on strings do not look at NULL: a NULL string is the empty
//    text. On other types exactly one NULL gives false; two NULLs compare
//    their (zero) values.
//  - AND, OR and NOT use the values: a NULL boolean counts as false.
//  - String concatenation treats NULL as the empty text; other arithmetic
//    with a NULL operand gives NULL.
// Every result carries the type, subtype, size and scale the type check gave
// its node (callers size result columns from the check): an integer result
// that does not fit that type, and a currency value beyond 64 bits, raise
// error 11949 "Arithmetic overflow in '<op>' operator"; a string keeps the
// node's size (a longer text, as REPLACE can make, is cut to it). BLOB values
// alone keep their own size.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/cursor/exptoken.h"

namespace korund {

// Fills the result node's value and IsNull with the column's value in the
// current record (string: DataSize = length + 1; BLOB: its size, + 1 for a
// memo) and may set its SourceCursor.
using TColumnCallback = void (*)(void* owner, const uint8_t* record, TExpToken& result);

// What the cursor and SQL layers add to evaluation. Each may be left empty.
struct TExpressionEvalHooks {
    // TEXTSEARCH / TEXTOCCURS on the cursor a column reads from.
    bool (*TextSearch)(TDataCursor* cursor, uint16_t fieldNumber, std::string_view searchText,
                       std::string_view columnText) = nullptr;
    int32_t (*TextOccurs)(TDataCursor* cursor, uint16_t fieldNumber, std::string_view searchText,
                          std::string_view columnText) = nullptr;
    // LASTAUTOINC / IDENT_CURRENT: the last auto-increment value of the table
    // behind an SQL source table.
    int32_t (*LastAutoInc)(TSourceTable* source) = nullptr;
    // IN (SELECT ...): filters the sub-query's rows with the comparison
    // (code 3, the tested value against the sub-query's column); true when
    // at least one row remains.
    bool (*FilterSubQuery)(TDataQuery* subQuery, TExpToken& comparison) = nullptr;
    // IN (SELECT ...) through an index: the distinct values other than NULL
    // of the sub-query's column (the sub-select node column), compared in
    // the default locale; false when the sub-query cannot give them so.
    bool (*SubQueryValues)(TDataQuery* subQuery, const TExpToken& column, std::vector<TExpTokenPtr>& values) =
        nullptr;
};
// Set replaces the whole table; Merge installs the hooks a layer provides and
// keeps those another layer installed (an empty member keeps the old one).
void SetExpressionEvalHooks(const TExpressionEvalHooks& hooks);
void MergeExpressionEvalHooks(const TExpressionEvalHooks& hooks);
const TExpressionEvalHooks& GetExpressionEvalHooks();

// The result of the node for the record: a fresh node (a constant carrying
// the node's type, subtype, size and scale with the computed value) that the
// caller owns. The tree is not changed.
TExpTokenPtr EvaluateExpression(const TExpToken& node, const uint8_t* record, void* owner, uint16_t sortId,
                                uint16_t languageId, TColumnCallback callback);
// A text column's value r as the column node gives it: the node's size, the
// text cut to it.
void KeepColumnStringSize(const TExpToken& node, TExpToken& r);

// The operator table of binary nodes; writes into target (whose type the
// caller has set with SetBinaryResult for arithmetic).
void EvaluateBinary(uint8_t code, const TExpToken& left, const TExpToken& right, uint16_t sortId,
                    uint16_t languageId, TExpToken& target);
void EvaluateUnary(uint8_t code, const TExpToken& operand, TExpToken& target);
// The comparison of string comparison nodes (code 3 or 4).
void CompareStringsPartly(uint8_t code, int32_t prefixLength, bool caseInsensitive, uint16_t sortId,
                          uint16_t languageId, TExpToken& target, const TExpToken& right, const TExpToken& left);

// The truth of a comparison (codes 3 to 8) of two values by the rules above.
bool CompareValues(uint8_t code, const TExpToken& left, const TExpToken& right, uint16_t sortId,
                   uint16_t languageId);

}  // namespace korund
