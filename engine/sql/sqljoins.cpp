// The join walk: the combined rows of the FROM tables, table by table along
// the join edges, each joined table narrowed by a filter built from its
// join condition for the current rows of the tables before it.
#include <algorithm>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filterprep.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/sqljoinkeys.h"
#include "engine/storage/errors.h"

namespace korund {

TJoin::~TJoin() {
    try {
        DropFilter();
    } catch (...) {
        // The table's cursor reported its own error when it happened.
    }
}

void TJoin::DropFilter() {
    if (JoinedTable && JoinedTable->KeyRows == KeyRows.get()) JoinedTable->KeyRows = nullptr;
    KeyRows.reset();
    KeyRowsRefused = false;
    FilterBuilds = 0;
    KeyRowsAfter = 0;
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
        if (ExpressionReferencesColumns(&node) && !ExpressionReadsTable(&node, JoinedTable)) return constant(node, node);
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
    const bool leftOwn = ExpressionReadsTable(left, JoinedTable);
    const bool rightOwn = ExpressionReadsTable(right, JoinedTable);
    // Both sides read the joined table: its columns stay, the other tables'
    // become constants.
    if (leftOwn && rightOwn) return preparedOwn(node);
    if (!leftOwn && !rightOwn) {
        // Both operands are constants of the current rows, converted to the
        // type of the left one.
        TExpTokenPtr copy = copyOf(node);
        copy->FirstOperand = constant(*left, *left);
        copy->SecondOperand = constant(*left, *right);
        return copy;
    }
    TExpToken* own = leftOwn ? left : right;
    TExpToken* other = leftOwn ? right : left;
    if (!ExpressionReferencesColumns(other)) {
        // A comparison with a constant, the column side first.
        if (!leftOwn) node.ReverseComparison();
        return preparedOwn(node);
    }
    // The joined table's side goes first, the other side becomes a constant
    // of the current rows in its type.
    TExpTokenPtr copy = copyOf(node);
    copy->FirstOperand = BuildFilterExpression(*own);
    copy->SecondOperand = constant(*own, *other);
    if (!leftOwn) copy->MirrorComparison();
    if (IsCaseFoldedColumn(left) && IsCaseFoldedColumn(right) && left->Code == right->Code) copy->CaseInsensitive = true;
    return copy;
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

bool TJoin::UseKeyRows() {
    if (KeyRows) return true;
    if (KeyRowsRefused) return false;
    std::vector<TJoinKeyRows::TPart> parts;
    TDataQuery& query = *Owner->Query;
    if (query.Kind == skSelect && !JoinedTable->Cursor->IsRemote()) parts = TJoinKeyRows::EqualityParts(*this);
    if (parts.empty()) {
        KeyRowsRefused = true;
        return false;
    }
    auto dropFilter = [&] {
        if (!Filter) return;
        TFilter* filter = Filter;
        Filter = nullptr;
        JoinedTable->Cursor->DropFilter(filter);
    };
    // Where an index starts with a column of the equalities, the rows of
    // each row before are searched in it when the rows before are few
    // against the joined ones (a search costs about as much as reading
    // and sorting some 30 rows), or when the joined rows cannot be held in
    // memory.
    if (FilterBuilds == 0 && (Owner->Cursor->GetRecordCount() <= JoinedTable->Cursor->GetRecordCount() / 32 ||
                              !TJoinKeyRows::FitInMemory(*this))) {
        dropFilter();
        KeyRows = TJoinKeyRows::SeekThroughIndex(*this, TJoinKeyRows::EqualityParts(*this));
        if (KeyRows) {
            JoinedTable->KeyRows = KeyRows.get();
            return true;
        }
    }
    // A filter that an index serves costs little for each row before: the
    // rows are read into memory at once when the rows before are many
    // against the joined ones, else once the filter has been built about as
    // often as one read of them costs. Without an index every filter reads
    // them all.
    if (FilterBuilds == 0) {
        KeyRowsAfter = std::max<int32_t>(64, JoinedTable->Cursor->GetRecordCount() / 64);
        TExpTokenPtr probe = BuildFilterExpression(*Condition);
        const bool indexed =
            JoinedTable->Cursor->OptimizeFilter(*probe, /*estimate=*/false, /*largeSet=*/false) != olScan;
        if (indexed && Owner->Cursor->GetRecordCount() < KeyRowsAfter) return false;
        FilterBuilds = -1;
    }
    if (FilterBuilds > 0 && FilterBuilds < KeyRowsAfter) return false;
    // The rows the cursor shows without the join's own filter.
    dropFilter();
    KeyRows = TJoinKeyRows::Read(*this, std::move(parts));
    if (!KeyRows) {
        KeyRowsRefused = true;
        return false;
    }
    JoinedTable->KeyRows = KeyRows.get();
    return true;
}

bool TJoin::Match() {
    if (OuterGroup && Owner->AtEnd) return JoinedTable->MatchNullRow();
    if (Kind != jkCross) {
        if (UseKeyRows()) {
            KeyRows->Seek();
        } else {
            ApplyFilter();
            if (FilterBuilds >= 0) ++FilterBuilds;
        }
    }
    return JoinedTable->FirstMatch(Kind);
}

// ---- The walk over one table ----

void TSourceTable::ReadNext() {
    const int rc = WalkUnderReadHold ? Cursor->GetNextRecordOfWalk(RecordBuffer.data())
                                     : Cursor->GetNextRecord(RecordBuffer.data());
    if (rc != 0 && rc != KORUND_EOF && rc != KORUND_BOF) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, TableName);
    AtEnd = rc != 0;
}

void TSourceTable::TakeKeyRow(bool found) {
    AtEnd = !found;
    // Past the last row the columns read as NULL, as at a cursor's end.
    if (AtEnd) std::fill(RecordBuffer.begin(), RecordBuffer.end(), uint8_t{0});
}

void TSourceTable::First() {
    if (RecordBuffer.size() != Cursor->RecordSize()) AllocRecordBuffer();
    if (KeyRows) {
        AtEnd = false;
        TakeKeyRow(KeyRows->First(RecordBuffer));
        return;
    }
    const int rc = Cursor->GetFirstRecord(RecordBuffer.data());
    if (rc != 0 && rc != KORUND_EOF && rc != KORUND_BOF) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, TableName);
    AtEnd = rc != 0;
}

void TSourceTable::Next() {
    if (KeyRows) {
        TakeKeyRow(KeyRows->Next(RecordBuffer));
        return;
    }
    ReadNext();
}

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
