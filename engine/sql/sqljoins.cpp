// The join walk: the combined rows of the FROM tables, table by table along
// the join edges, each joined table narrowed by a filter built from its
// join condition for the current rows of the tables before it.
#include <algorithm>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filterprep.h"
#include "engine/sql/dataquery.h"
#include "engine/storage/errors.h"

namespace korund {

namespace {

const TSourceTable* TableOfSide(TExpToken* side) {
    const TExpToken* column = FindColumnReference(side);
    return column ? column->SourceTable : nullptr;
}

// Whether a column under the node belongs to the table.
bool ReferencesTable(const TExpToken* node, const TSourceTable* table) {
    if (!node) return false;
    if (node->Kind == ekColumn) return node->SourceTable == table;
    if (ReferencesTable(node->FirstOperand.get(), table) || ReferencesTable(node->SecondOperand.get(), table))
        return true;
    for (const auto& arg : node->Arguments)
        if (ReferencesTable(arg.get(), table)) return true;
    return false;
}

}  // namespace

TJoin::~TJoin() {
    try {
        DropFilter();
    } catch (...) {
        // The table's cursor reported its own error when it happened.
    }
}

void TJoin::DropFilter() {
    if (!Filter) return;
    TFilter* filter = Filter;
    Filter = nullptr;
    if (JoinedTable && JoinedTable->Cursor && JoinedTable->Cursor->IsOpen()) JoinedTable->Cursor->DropFilter(filter);
}

TExpTokenPtr TJoin::BuildFilterExpression(TExpToken& node) {
    TDataQuery* query = Owner->Query;
    const uint16_t sortId = query->SortId;
    const uint16_t languageId = query->LocaleId;
    auto prepared = [&](const TExpToken& n) {
        return PrepareFilterExpression(n, query, &ReadSourceColumnValue, /*noPartialCompare=*/false,
                                       /*caseInsensitive=*/false, sortId, languageId);
    };
    auto constant = [&](const TExpToken& reference, const TExpToken& operand) {
        return EvaluateConstantOperand(reference, operand, query, sortId, languageId, &ReadSourceColumnValue);
    };
    // The columns of the other tables become constants of their current
    // rows; the joined table's columns stay for its cursor to read.
    auto ownColumnsOnly = [&](auto& self, const TExpToken& n) -> TExpTokenPtr {
        if (n.Kind == ekColumn && n.SourceTable != JoinedTable) return constant(n, n);
        TExpTokenPtr copy = AllocExpTokenCopy(n);
        copy->Arguments.clear();
        if (n.FirstOperand) copy->FirstOperand = self(self, *n.FirstOperand);
        if (n.SecondOperand) copy->SecondOperand = self(self, *n.SecondOperand);
        for (const auto& a : n.Arguments) copy->Arguments.push_back(a ? self(self, *a) : nullptr);
        return copy;
    };
    auto preparedOwn = [&](const TExpToken& n) { return prepared(*ownColumnsOnly(ownColumnsOnly, n)); };
    auto copyOf = [](const TExpToken& n) {
        TExpTokenPtr copy = AllocExpTokenCopy(n);
        copy->Arguments.clear();
        return copy;
    };
    if (node.Kind == ekUnary && node.FirstOperand) {
        TExpTokenPtr copy = copyOf(node);
        copy->FirstOperand = BuildFilterExpression(*node.FirstOperand);
        return copy;
    }
    if (node.Kind != ekBinary || !node.FirstOperand || !node.SecondOperand) {
        // A predicate or function over the rows before the joined table
        // alone is a constant of their current rows (the joined table's
        // cursor could not read their columns).
        if (ExpressionReferencesColumns(&node) && !ReferencesTable(&node, JoinedTable)) return constant(node, node);
        return preparedOwn(node);
    }
    if (!IsComparisonCode(node.Code)) {
        TExpTokenPtr copy = copyOf(node);
        copy->FirstOperand = BuildFilterExpression(*node.FirstOperand);
        copy->SecondOperand = BuildFilterExpression(*node.SecondOperand);
        return copy;
    }
    TExpToken* left = node.FirstOperand.get();
    TExpToken* right = node.SecondOperand.get();
    const bool leftColumns = ExpressionReferencesColumns(left);
    const bool rightColumns = ExpressionReferencesColumns(right);
    // Both operands of the other rows' side become constants of the current
    // rows, converted to the type of the left one.
    auto bothConstant = [&] {
        TExpTokenPtr copy = copyOf(node);
        copy->FirstOperand = constant(*node.FirstOperand, *node.FirstOperand);
        copy->SecondOperand = constant(*node.FirstOperand, *node.SecondOperand);
        return copy;
    };
    if (leftColumns && rightColumns) {
        const TSourceTable* leftTable = TableOfSide(left);
        const TSourceTable* rightTable = TableOfSide(right);
        if (leftTable != rightTable) {
            // The right operand is the joined table's side.
            TExpTokenPtr copy = copyOf(node);
            copy->FirstOperand = BuildFilterExpression(*right);
            copy->SecondOperand = constant(*right, *left);
            copy->MirrorComparison();
            if (IsCaseFoldedColumn(left) && IsCaseFoldedColumn(right) && left->Code == right->Code)
                copy->CaseInsensitive = true;
            return copy;
        }
        if (leftTable == JoinedTable) return preparedOwn(node);
        return bothConstant();
    }
    if (rightColumns) node.ReverseComparison();
    if (ExpressionReferencesColumns(node.FirstOperand.get()) && TableOfSide(node.FirstOperand.get()) == JoinedTable)
        return preparedOwn(node);
    return bothConstant();
}

void TJoin::ApplyFilter() {
    if (!Condition || !JoinedTable || !JoinedTable->Cursor) return;
    TDataCursor& cursor = *JoinedTable->Cursor;
    TExpTokenPtr expression = BuildFilterExpression(*Condition);
    // The filter owns the tree from here on.
    TExpToken* tree = expression.release();
    if (!Filter) {
        Filter = cursor.AddFilter(nullptr, std::nullopt, /*noPartialCompare=*/false, /*caseInsensitive=*/false,
                                  /*largeSetRules=*/true, /*estimateCounts=*/false, /*afterOthers=*/false, {},
                                  /*ownsExpression=*/true, tree);
        cursor.ActivateFilter(Filter);
    } else {
        cursor.SetFilterExpression(tree, Filter);
    }
}

bool TJoin::Match() {
    if (OuterGroup && Owner->AtEnd) return JoinedTable->MatchNullRow();
    if (Kind != jkCross) ApplyFilter();
    return JoinedTable->FirstMatch(Kind);
}

// ---- The walk over one table ----

void TSourceTable::ReadNext() {
    const int rc = Cursor->GetNextRecord(RecordBuffer.data());
    if (rc != 0 && rc != KORUND_EOF && rc != KORUND_BOF) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, TableName);
    AtEnd = rc != 0;
}

void TSourceTable::First() {
    if (RecordBuffer.size() != Cursor->RecordSize()) AllocRecordBuffer();
    Cursor->SetToBegin();
    ReadNext();
}

void TSourceTable::Next() { ReadNext(); }

bool TSourceTable::MatchNullRow() {
    if (RecordBuffer.size() != Cursor->RecordSize()) AllocRecordBuffer();
    std::fill(RecordBuffer.begin(), RecordBuffer.end(), uint8_t{0});
    AtEnd = true;
    return MatchJoins();
}

bool TSourceTable::MatchJoins() {
    for (size_t i = 0; i < Joins.size(); ++i) {
        if (Joins[i]->Match()) continue;
        // Other rows of the tables joined before may suit this join.
        do {
            if (!AdvanceJoins(static_cast<int>(i) - 1)) return false;
        } while (!Joins[i]->Match());
    }
    return true;
}

bool TSourceTable::FirstMatch(uint8_t kind) {
    First();
    // A left outer join without a matching row gives one row of nulls, which
    // goes on through the table's joins like a real row: an inner join below
    // it that finds nothing drops the combination, several matches give
    // several rows. Real rows that all fail the joins below drop it too.
    if (AtEnd) return kind == jkLeftOuter && MatchJoins();
    return MatchFromCurrent();
}

bool TSourceTable::MatchFromCurrent() {
    if (Joins.empty()) return true;
    while (!AtEnd) {
        if (MatchJoins()) return true;
        Next();
    }
    return false;
}

bool TSourceTable::NextMatch() {
    // The row of nulls of an outer join only varies the tables below it.
    if (AtEnd) return !Joins.empty() && AdvanceJoins(static_cast<int>(Joins.size()) - 1);
    if (Joins.empty()) {
        Next();
        return !AtEnd;
    }
    if (AdvanceJoins(static_cast<int>(Joins.size()) - 1)) return true;
    for (;;) {
        Next();
        if (AtEnd) return false;
        if (MatchJoins()) return true;
    }
}

bool TSourceTable::AdvanceJoins(int index) {
    if (index < 0) return false;
    TJoin& join = *Joins[static_cast<size_t>(index)];
    if (join.JoinedTable->NextMatch()) return true;
    // The joins before it moved on: its filter is built again for their rows,
    // and a combination without a match for it moves them on again.
    for (;;) {
        if (!AdvanceJoins(index - 1)) return false;
        if (join.Match()) return true;
    }
}

bool TSourceTable::ContinueMatch() {
    Next();
    if (AtEnd) {
        for (const auto& join : Joins) join->Match();
        return false;
    }
    return MatchFromCurrent();
}

}  // namespace korund
