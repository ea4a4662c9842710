#pragma once
// The compiled form of a type-checked expression tree: compiled once, then
// run for every record of a filter, an index route's residue or an SQL
// statement without copying a node per node and record.
//
// The type check has fixed every node's type, subtype, size and scale, so
// compilation chooses each operation for its operand types once and gives
// every node a value slot of its type (an integer, a float, a text, a BCD's
// stored form). Running a program writes the slots in place; a node is made
// only where a result leaves the program (Evaluate). Columns are read
// straight from records laid out as the data file keeps them when the caller
// names that layout, otherwise through the column callback.
//
// A program gives exactly the results of EvaluateExpression for the tree:
// the same values, types, sizes, scales, NULL rules, errors and order of
// column reads. Nodes it does not compile are evaluated by the tree
// evaluator, each such subtree as a whole: functions and aggregates other
// than UPPER and LOWER, sub-selects and IN (SELECT ...), BCD, date and time
// arithmetic, byte comparisons and columns of byte types.
//
// A program keeps references to the tree (which must outlive it and keep its
// shape; statement parameters may change their values between runs, and a
// parameter without a type yet leaves its parent to the tree evaluator) and
// is run by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/evaluate.h"
#include "engine/cursor/exptoken.h"
#include "engine/storage/descriptors.h"

namespace korund {

class TRecordColumns;

// How a program reads the columns of a record.
struct TCompiledColumns {
    // The fields of the record layout (field n is Fields[n - 1]), given when
    // the callback reads records laid out as the data file keeps them: the
    // program then reads such columns itself (BLOBs still through the
    // callback). Empty: every column is read through the callback.
    std::vector<TFieldDesc> Fields;
    void* Owner = nullptr;
    TColumnCallback Callback = nullptr;
};

// The record accessor of records with these columns (their layout and their
// callback).
TCompiledColumns CompiledColumnsOf(const TRecordColumns& columns);

class TCompiledExpression {
public:
    TCompiledExpression(const TExpToken& tree, TCompiledColumns columns, uint16_t sortId, uint16_t languageId);
    ~TCompiledExpression();
    TCompiledExpression(const TCompiledExpression&) = delete;
    TCompiledExpression& operator=(const TCompiledExpression&) = delete;

    // The truth of the expression for the record, as a filter reads a
    // tree's result: neither NULL nor 0.
    bool Test(const uint8_t* record);
    // The result node, as EvaluateExpression gives it; the caller owns it.
    TExpTokenPtr Evaluate(const uint8_t* record);

    // Nodes compiled, and nodes left to the tree evaluator (each the root of
    // a subtree it evaluates as a whole).
    size_t CompiledNodeCount() const;
    size_t TreeNodeCount() const;

    struct TStep;

private:
    int Compile(const TExpToken& node);
    int AddStep(const TExpToken& node, uint8_t op);
    int AddTreeStep(const TExpToken& node);
    void Run(int step, const uint8_t* record);
    void Load(int step, const uint8_t* record);
    void RunPredicate(TStep& s, const uint8_t* record);
    void ReadColumn(TStep& s, const uint8_t* record);
    TExpTokenPtr MakeResult();

    const TExpToken& Tree;
    TCompiledColumns Columns;
    uint16_t SortId;
    uint16_t LanguageId;
    std::vector<TStep> Steps;
};

using TCompiledExpressionPtr = std::unique_ptr<TCompiledExpression>;

// Compiles a checked tree (the tree must outlive the program).
TCompiledExpressionPtr CompileExpression(const TExpToken& tree, TCompiledColumns columns, uint16_t sortId,
                                         uint16_t languageId);

}  // namespace korund
