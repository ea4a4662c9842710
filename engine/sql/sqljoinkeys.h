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

    // The rows for the current rows of the tables before the joined one.
    void Seek();
    // The first and the next of them into the record; false when none is left.
    bool First(std::vector<uint8_t>& record);
    bool Next(std::vector<uint8_t>& record);

private:
    TJoinKeyRows(TJoin& join, std::vector<TPart> parts, uint16_t sortId, uint16_t languageId);
    // The row into the record when every further part holds for it.
    bool Take(uint32_t row, std::vector<uint8_t>& record);

    TJoin& join_;
    std::vector<TPart> parts_;
    size_t recordSize_ = 0;
    std::vector<uint8_t> rows_;  // the records one after another
    TOrderedValues keys_;        // the first part's column
    std::vector<uint32_t> matches_;
    size_t next_ = 0;
};

}  // namespace korund
