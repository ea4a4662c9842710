#pragma once
// A readable text of a statement's query records: every query in list order
// with the settings that differ from their defaults, its select, target,
// value, column, index, ORDER BY and GROUP BY items, its FROM tables with
// their join edges, and its JOIN, WHERE and HAVING trees. Used by logs and
// tests; one item per line.
#include <string>

namespace korund {

class TDataQuery;
class TQueryStatement;

std::string DumpQuery(const TDataQuery& query);
std::string DumpStatement(const TQueryStatement& statement);

}  // namespace korund
