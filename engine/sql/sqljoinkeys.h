#pragma once
// The rows of a joined table held in memory in the order of a key: a join
// whose condition is a chain of equalities between plain columns of the
// joined table and values of the rows before it (strings only against
// their columns) finds its rows by a search
// for those values, in place of a filter built on the table's cursor for
// every row before it.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/exptoken.h"
#include "engine/sql/sqlvalueset.h"

namespace korund {

class TJoin;
class TSourceTable;

// Whether a column under the node belongs to the table.
bool ExpressionReadsTable(const TExpToken* node, const TSourceTable* table);

class TJoinKeyRows {
public:
    // The parts of the condition, or empty when it is not such a chain.
    struct TPart {
        const TExpToken* Column;  // of the joined table
        const TExpToken* Other;   // over the rows before it
        TExpTokenPtr Value;       // Other for the current rows, in the column's type
    };
    static std::vector<TPart> EqualityParts(const TJoin& join);
    // Reads every row the joined table's cursor shows (its join filter
    // dropped before); null when they would take too much memory.
    static std::unique_ptr<TJoinKeyRows> Read(TJoin& join, std::vector<TPart> parts);
    // Whether Read can hold the joined table's rows (not too many; a BLOB
    // stays in its file, a row holds where it lies, as a record does).
    static bool FitInMemory(const TJoin& join);
    // Finds the rows for each row before by a search in an index of the
    // joined table that starts with one part's column (through a cursor of
    // its own with the table's filters), handed on in the order the joined
    // table's cursor shows them; null when no index serves.
    static std::unique_ptr<TJoinKeyRows> SeekThroughIndex(TJoin& join, std::vector<TPart> parts);

    virtual ~TJoinKeyRows() = default;
    TJoinKeyRows(const TJoinKeyRows&) = delete;
    TJoinKeyRows& operator=(const TJoinKeyRows&) = delete;

    // The rows for the current rows of the tables before the joined one.
    virtual void Seek() = 0;
    // The first and the next of them into the record; false when none is left.
    virtual bool First(std::vector<uint8_t>& record) = 0;
    virtual bool Next(std::vector<uint8_t>& record) = 0;

protected:
    TJoinKeyRows() = default;
    // The parts' values for the current rows before the joined table.
    static void EvaluateParts(TJoin& join, std::vector<TPart>& parts);
};

}  // namespace korund
