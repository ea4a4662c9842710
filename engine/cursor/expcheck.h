#pragma once
// The type check every expression tree passes after parsing and before
// evaluation: resolves column names through the caller's resolver, decides
// whether quoted strings are column names or constants, converts date and
// time texts compared with date and time values, checks operand types and
// annotates every node with its result type, subtype, size and scale.
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/cursor/exptoken.h"

namespace korund {

// Resolves a column node: on success fills FieldNumber, DataType, SubType,
// DataSize and Scale (and SourceCursor or SourceTable where the caller has
// one); false when the name is unknown (the node must then be left as it
// was). The resolver carries what it resolves against (the cursor's fields,
// the query's source tables).
using TColumnResolver = std::function<bool(TExpToken& column)>;

// What the SQL layer adds to the check. Each may be left empty.
struct TExpressionCheckHooks {
    // Number of columns a sub-query selects.
    int (*SubSelectColumnCount)(TDataQuery* subQuery) = nullptr;
    // Gives a sub-select node the type, subtype, size and scale of its
    // sub-query's column; false when it cannot.
    bool (*ResolveSubSelect)(TDataQuery* subQuery, TExpToken& node) = nullptr;
    // LASTAUTOINC / IDENT_CURRENT in an SQL query: creates a source table for
    // the named table, stores it in SourceTable and adds it to the query's
    // list. Called only when the expression belongs to a query.
    void (*AddAutoIncSource)(TDataQuery* query, TExpToken& node) = nullptr;
};
// Installed at start-up by the layers that provide them: Set replaces the
// whole table, Merge keeps the hooks another layer installed (an empty member
// keeps the old one).
void SetExpressionCheckHooks(const TExpressionCheckHooks& hooks);
void MergeExpressionCheckHooks(const TExpressionCheckHooks& hooks);
const TExpressionCheckHooks& GetExpressionCheckHooks();

// Checks and annotates the tree in place; query is the SQL query the
// expression belongs to (none for a cursor's filter). Raises errorCode (with the database
// and table names as context and the message as extra text) on the first
// failure. A node may be rewritten in place (a lone boolean becomes
// "= True"), so callers keep their reference to the node.
void CheckExpressionTypes(uint16_t errorCode, std::string_view databaseName, std::string_view tableName,
                          bool resolveQuotedNames, bool wrapBooleans, const TColumnResolver& resolver, TDataQuery* query,
                          TExpToken* parent, TExpToken& node, std::string_view location);

// The common rule of IF, IFNULL and COALESCE from argument `firstIndex` on.
void CheckArgumentsAgree(std::string_view functionName, uint16_t errorCode, std::string_view databaseName,
                         bool wrapBooleans, TExpToken& node, size_t firstIndex, std::string_view location,
                         std::string_view tableName);

// Size, scale and BLOB subtype of a typed node (CAST target, SQL column
// definition) from its type arguments 1 and 2 (argument 0 is the CAST's
// expression when there is one).
void SetTypeSizeFromArguments(uint16_t errorCode, std::string_view databaseName, std::string_view tableName,
                              TExpToken& node, std::string_view location);

// The node becomes "<copy of the node> = True"; the copy takes over the
// node's operands and arguments.
void WrapBooleanAsComparison(TExpToken& node);

}  // namespace korund
