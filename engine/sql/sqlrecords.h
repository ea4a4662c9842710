#pragma once
// The small records the statement parser makes of each clause (select
// columns, INSERT/UPDATE targets and values, column and index definitions,
// ORDER BY and GROUP BY items, JOIN clauses), and the join edges that join
// planning hangs on the FROM tables. Each record belongs to the list of its
// query that holds it; expression trees in a record are owned by it.
//
// Threads: used by the owning statement's calls one at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/exptoken.h"
#include "engine/storage/blockshelf.h"
#include "engine/storage/descriptors.h"

namespace korund {

class TDataQuery;
class TFilter;
class TSourceTable;

// Longest name or text a record keeps.
inline constexpr size_t MaxSqlNameLength = 255;
// The text cut to MaxSqlNameLength characters.
std::string SqlName(std::string_view text);
// The name set to the text cut so, in the room it has.
inline void AssignSqlName(std::string& name, std::string_view text) { name.assign(text.substr(0, MaxSqlNameLength)); }

// Aggregate kinds of a select column.
enum TAggregateKind : uint8_t {
    akNone = 0,
    akSum = 1,
    akRunSum = 2,
    akMin = 3,
    akMax = 4,
    akAvg = 5,
    akCount = 6,
};
// The aggregate kind of an aggregate function code (ecSum ... ecAvg), akNone
// for any other code.
uint8_t AggregateKindOfCode(uint8_t code);

// Kinds of a JOIN clause and of a join edge.
enum TJoinKind : uint8_t {
    jkCross = 0,  // a join edge without condition
    jkInner = 1,
    jkLeftOuter = 2,
    jkRightOuter = 3,
};

// The name an index-column node gives: a string constant's value, else its
// column name.
std::string IndexColumnName(const TExpToken& node);

// One select-list item. No class derives from it, so that freeing one
// (every column of every statement) needs no call through a table.
class TResultField final {
public:
    explicit TResultField(TDataQuery* query) : Query(query) {}
    // A column of a table's field: its table, written correlation name,
    // field name and number.
    TResultField(TDataQuery* query, TSourceTable* table, const std::string& tableName, const std::string& columnName,
                 uint16_t fieldNumber)
        : Query(query), SourceTable(table), ColumnName(columnName), FieldNumber(fieldNumber), TableName(tableName) {}
    // The same with its result name made as well.
    TResultField(TDataQuery* query, TSourceTable* table, const std::string& tableName, const std::string& columnName,
                 uint16_t fieldNumber, const std::string& resultName)
        : Query(query),
          SourceTable(table),
          ColumnName(columnName),
          FieldNumber(fieldNumber),
          TableName(tableName),
          ResultName(resultName) {}
    ~TResultField() = default;
    TResultField(const TResultField&) = delete;
    TResultField& operator=(const TResultField&) = delete;
    // Every statement makes its select list anew: the thread keeps the room
    // of the last columns for the next.
    static void* operator new(std::size_t size) { return TBlockShelf<sizeof(TResultField), 16>::Take(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        TBlockShelf<sizeof(TResultField), 16>::Give(block, size);
    }

    // Becomes the column name when it differs; also the result name while
    // that is empty, unless the name is "*".
    void SetColumnName(std::string_view name);

    TDataQuery* Query;
    TSourceTable* SourceTable = nullptr;  // bound by preparation
    std::string ColumnName;               // as written; empty for an expression
    uint16_t FieldNumber = 0;
    std::string TableName;                // the correlation name written before the column
    uint8_t SourceType = 0;
    uint8_t SourceSubType = 0;
    int32_t SourceSize = 0;
    uint8_t SourceScale = 0;
    std::string ResultName;
    bool ResultNameDerived = true;  // false once an alias is written
    uint16_t ResultNumber = 0;      // 1-based position in the result
    uint8_t ResultType = 0;
    uint8_t ResultSubType = 0;
    int32_t ResultSize = 0;
    uint8_t ResultScale = 0;
    bool Calculated = false;
    uint8_t AggregateKind = akNone;
    uint16_t AvgCounterColumn = 0;
    bool CountStar = false;
    // Set by the expansion of "*" for a column bound to its table's field at
    // once, which also gives it the field's types and its name as result
    // name: it has no Expression (TDataQuery::ResultColumnNode makes the
    // node when one is needed); the next bind settles its types, and the
    // naming that follows it clears this.
    bool BoundByExpansion = false;
    std::string SourceText;
    // The parsed expression; none for a "*" standing alone (until the
    // expansion replaces it) and for a column of "*" bound at once.
    TExpTokenPtr Expression;
};

// One target column of INSERT or UPDATE.
class TUpdateField {
public:
    explicit TUpdateField(TDataQuery* query) : Query(query) {}
    virtual ~TUpdateField() = default;
    TUpdateField(const TUpdateField&) = delete;
    TUpdateField& operator=(const TUpdateField&) = delete;

    TDataQuery* Query;
    TSourceTable* SourceTable = nullptr;
    std::string ColumnName;
    uint16_t FieldNumber = 0;
    std::string TableName;
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    int32_t DataSize = 0;
    uint8_t Scale = 0;
    std::string SourceText;
    TExpTokenPtr Expression;  // the column node
};

// One value of INSERT VALUES or UPDATE SET.
class TUpdateValue {
public:
    explicit TUpdateValue(TDataQuery* query) : Query(query) {}
    virtual ~TUpdateValue() = default;
    TUpdateValue(const TUpdateValue&) = delete;
    TUpdateValue& operator=(const TUpdateValue&) = delete;

    TDataQuery* Query;
    std::string SourceText;
    TExpTokenPtr Expression;
};

// One column definition of CREATE TABLE or one column alteration of ALTER
// TABLE.
class TCreateField {
public:
    explicit TCreateField(TDataQuery* query) : Query(query) {}
    virtual ~TCreateField() = default;
    TCreateField(const TCreateField&) = delete;
    TCreateField& operator=(const TCreateField&) = delete;

    // Fills name, number, type, size and scale from the column node (when
    // the definition is carried out).
    void ResolveDefinition(uint16_t fieldNumber);

    TDataQuery* Query;
    std::string ColumnName;
    std::string NewName;
    uint16_t FieldNumber = 0;
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    int32_t DataSize = 0;
    uint8_t Scale = 0;
    std::string Description;
    bool DescriptionGiven = false;
    bool Required = false;
    bool RequiredGiven = false;
    uint8_t CharCase = fccNone;  // FieldCharCase
    bool CharCaseGiven = false;
    std::string MinimumText;
    bool MinimumGiven = false;
    std::string MaximumText;
    bool MaximumGiven = false;
    std::string DefaultText;
    bool DefaultGiven = false;
    bool Add = false;
    bool Redefine = false;
    bool Drop = false;
    uint16_t Position = 0;  // AT of ALTER TABLE; 0 when not written
    std::string DefinitionText;
    TExpTokenPtr Column;  // the name node with its data type
};

// One index definition: CREATE INDEX, a primary key clause or a text index.
class TCreateIndex {
public:
    explicit TCreateIndex(TDataQuery* query) : Query(query) {}
    // Frees the column chain link by link.
    virtual ~TCreateIndex();
    TCreateIndex(const TCreateIndex&) = delete;
    TCreateIndex& operator=(const TCreateIndex&) = delete;

    // One name per node of the column chain, in chain order.
    void BuildColumnNames();
    // Appends a node at the end of the column chain.
    void AppendColumn(TExpTokenPtr node);

    TDataQuery* Query;
    std::string IndexName;
    std::vector<std::string> ColumnNames;
    bool Descending = false;
    bool Unique = false;
    bool CaseInsensitive = false;
    uint8_t Compression = icNone;  // IndexCompression
    bool Add = false;
    bool Redefine = false;
    bool Drop = false;
    std::string ColumnText;
    TExpTokenPtr Columns;  // first column; each links the next through FirstOperand
};

// One ORDER BY item.
class TOrderByField {
public:
    explicit TOrderByField(TDataQuery* query) : Query(query) {}
    virtual ~TOrderByField() = default;
    TOrderByField(const TOrderByField&) = delete;
    TOrderByField& operator=(const TOrderByField&) = delete;

    TDataQuery* Query;
    std::string ColumnName;
    std::string TableName;
    int32_t ColumnNumber = 0;  // as written; 0 when a name was written
    bool Descending = false;
    uint16_t ResultNumber = 0;  // the select column it is bound to (prep)
};

// One GROUP BY item.
class TGroupByField {
public:
    explicit TGroupByField(TDataQuery* query) : Query(query) {}
    virtual ~TGroupByField() = default;
    TGroupByField(const TGroupByField&) = delete;
    TGroupByField& operator=(const TGroupByField&) = delete;

    TDataQuery* Query;
    std::string ColumnName;
    std::string TableName;
    int32_t ColumnNumber = 0;  // as written; 0 when a name was written
    uint16_t ResultNumber = 0;  // the select column it is bound to (prep)
};

// One JOIN ... ON clause. The condition is handed on to a join edge by join
// planning; until then it belongs to this item.
class TJoinExpression {
public:
    TJoinExpression(TDataQuery* query, TSourceTable* joinedTable, TExpTokenPtr condition, uint8_t kind)
        : Query(query), Kind(kind), JoinedTable(joinedTable), Condition(std::move(condition)) {}
    virtual ~TJoinExpression() = default;
    TJoinExpression(const TJoinExpression&) = delete;
    TJoinExpression& operator=(const TJoinExpression&) = delete;

    TDataQuery* Query;
    uint8_t Kind;
    TSourceTable* JoinedTable;
    TExpTokenPtr Condition;
};

// into := into AND condition: a new boolean node over both whose text and
// operator are those of the condition's parent when that is an AND or OR,
// else AND. Nothing for a null condition; an empty into takes it as it is.
// The result is a root (no parent).
void CombineConditions(TExpTokenPtr& into, TExpTokenPtr condition);

class TJoinKeyRows;

// One edge of the join tree, in the join list of the table it starts from.
class TJoin {
public:
    TJoin(TSourceTable* owner, TSourceTable* joinedTable, TExpTokenPtr condition, uint8_t kind)
        : Owner(owner), Kind(kind), JoinedTable(joinedTable), Condition(std::move(condition)) {}
    // Drops the join's filter first.
    virtual ~TJoin();
    TJoin(const TJoin&) = delete;
    TJoin& operator=(const TJoin&) = delete;

    // Takes a further condition: a cross join becomes a join of that kind
    // with it, a join with a kind combines it with its condition. Nothing
    // for a null condition.
    void AddCondition(uint8_t kind, TExpTokenPtr condition);
    // Reverses every comparison of the condition in place (joins with a
    // kind only).
    void ReverseConditions();
    // The condition as a filter of the joined table for the current rows
    // of the other tables: their columns become constants.
    TExpTokenPtr BuildFilterExpression(TExpToken& node);
    // Installs (or renews) that filter on the joined table's cursor.
    void ApplyFilter();
    void DropFilter();
    // Whether the rows come from KeyRows (read now when the condition allows
    // it and the filter has cost as much as reading them).
    bool UseKeyRows();
    // Positions the joined table on its first matching row; a left outer
    // join answers true without one.
    bool Match();

    TSourceTable* Owner;
    uint8_t Kind;
    TSourceTable* JoinedTable;
    TExpTokenPtr Condition;
    TFilter* Filter = nullptr;  // on the joined table's cursor; it owns it
    // The joined table's rows in memory by the condition's equalities, in
    // place of the filter (read once per execution; see sqljoinkeys.h).
    std::shared_ptr<TJoinKeyRows> KeyRows;
    bool KeyRowsRefused = false;
    int32_t FilterBuilds = 0;   // since the execution start; -1: no more counted
    int32_t KeyRowsAfter = 0;   // filter builds that cost about one read of the rows
    // An inner join turned round when a RIGHT OUTER JOIN made its right table
    // the root: both tables belong to the outer-joined side, so a row of
    // nulls of the owner makes the joined table a row of nulls as well.
    bool OuterGroup = false;
};

}  // namespace korund
