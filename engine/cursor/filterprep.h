#pragma once
// Preparation of a filter condition (and of SQL WHERE conditions) before it
// runs over a table: column-free operands are evaluated once into constants
// of the type of the column they are compared with, string comparisons with
// a trailing wildcard become prefix comparisons, and comparisons of
// upper-cased columns with upper-cased values are marked case-insensitive.
#include <cstdint>
#include <string_view>

#include "engine/cursor/evaluate.h"
#include "engine/cursor/exptoken.h"

namespace korund {

// A new tree; the input is not changed and may be released right after.
// Parent links of the new tree point into the new tree.
TExpTokenPtr PrepareFilterExpression(const TExpToken& tree, void* owner, TColumnCallback callback,
                                     bool noPartialCompare, bool caseInsensitive, uint16_t sortId,
                                     uint16_t languageId);

// The operand evaluated once (no record) and converted to the reference's
// type where that keeps its value.
TExpTokenPtr EvaluateConstantOperand(const TExpToken& reference, const TExpToken& operand, void* owner,
                                     uint16_t sortId, uint16_t languageId, TColumnCallback callback);

// False for an empty text and a text beginning with the wildcard; otherwise
// true exactly when the wildcard occurs and every character from its first
// occurrence on is the wildcard.
bool IsPrefixPattern(std::string_view text, char wildcard);

}  // namespace korund
