// Running the join plan: the WHERE conditions of single tables become filters
// of their cursors (those an index serves before the join reorder, the others
// after it) or conditions tested per joined row, the driving table may be
// exchanged for a smaller one, and the walk over the join tree yields the
// joined rows.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filterprep.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlvalueset.h"

namespace korund {

namespace {

// The tables a condition refers to: several, or the correlation name of the
// one (empty: none).
struct TConditionTables {
    bool Several = false;
    std::string Name;
};

TConditionTables TablesOf(TDataQuery& q, TExpToken* node) {
    TConditionTables t;
    t.Several = q.GetConditionTable(t.Name, MaxSqlNameLength, node);
    return t;
}

bool IsTrue(const TExpTokenPtr& value) { return value && !value->IsNull && value->Get<uint16_t>() != 0; }

}  // namespace

// Every column of the join's condition belongs to its two tables.
bool JoinReadsOnlyItsTables(const TJoin& join) {
    auto check = [&](auto& self, const TExpToken* node) -> bool {
        if (!node) return true;
        if (node->Kind == ekColumn && node->SourceTable && node->SourceTable != join.Owner &&
            node->SourceTable != join.JoinedTable)
            return false;
        if (!self(self, node->FirstOperand.get()) || !self(self, node->SecondOperand.get()) ||
            !self(self, node->ThirdOperand.get()))
            return false;
        for (const auto& a : node->Arguments)
            if (!self(self, a.get())) return false;
        return true;
    };
    return check(check, join.Condition.get());
}

// ---- Start of an execution ----

void TDataQuery::DropSourceFilters() {
    EndKeyStretchWalk();
    for (auto& table : FromList)
        for (auto& join : table->Joins) join->DropFilter();
    for (auto& table : FromList) {
        if (table->Cursor && table->Cursor->IsOpen() && !table->Cursor->Filters().empty())
            table->Cursor->DropFilter(nullptr);
        table->AtEnd = false;
    }
    FreeExpressionTree(ResidualTableCondition);
    HasResidualTableCondition = false;
    ResidualComparison = {};
    ResidualInSubQuery = {};
}

// ---- Table filters ----

void TDataQuery::ApplyWhereFilters(int pass) {
    if (!Where) return;
    if (KeyStretchWalk) {
        // The walk keeps to the key stretch; the whole WHERE is tested per row.
        if (pass == 2 && KeyStretchCondition) {
            KeyStretchCondition->Parent = nullptr;
            CombineConditions(ResidualTableCondition, std::move(KeyStretchCondition));
            HasResidualTableCondition = true;
            PlanResidualComparison();
        }
        return;
    }
    auto tableNamed = [&](const std::string& name) -> TSourceTable& {
        TSourceTable* table = FindSourceTable(name);
        if (!table)
            Fail("Table correlation name '" + name + "'" + " referenced in WHERE clause is not defined in the FROM clause");
        return *table;
    };
    auto walk = [&](auto& self, TExpToken* node) -> void {
        if (!node) return;
        if (node->Kind == ekUnary) {
            const TConditionTables t = TablesOf(*this, node);
            if (!t.Several && !IsJoinCondition(node))
                AddTableCondition(tableNamed(t.Name), *node, pass);
            else
                self(self, node->FirstOperand.get());
            return;
        }
        if (node->Kind == ekBinary && (node->Code == ecAnd || node->Code == ecOr)) {
            const TConditionTables left = TablesOf(*this, node->FirstOperand.get());
            const TConditionTables right = TablesOf(*this, node->SecondOperand.get());
            const bool oneTable = !left.Several && !right.Several &&
                                  (left.Name.empty() || right.Name.empty() || SameName(left.Name, right.Name));
            if (oneTable && !IsJoinCondition(node->FirstOperand.get()) && !IsJoinCondition(node->SecondOperand.get())) {
                AddTableCondition(tableNamed(left.Name.empty() ? right.Name : left.Name), *node, pass);
            } else {
                self(self, node->FirstOperand.get());
                self(self, node->SecondOperand.get());
            }
            return;
        }
        if (node->Kind == ekBinary && IsComparisonCode(node->Code)) {
            TExpToken* left = node->FirstOperand.get();
            TExpToken* right = node->SecondOperand.get();
            const bool leftColumns = ExpressionReferencesColumns(left);
            const bool rightColumns = ExpressionReferencesColumns(right);
            const TConditionTables l = TablesOf(*this, left);
            const TConditionTables r = TablesOf(*this, right);
            std::string name;
            if (leftColumns && rightColumns) {
                if (l.Several || r.Several || !SameName(l.Name, r.Name)) Fail("Internal table filter error");
                name = l.Name;
            } else if (leftColumns || rightColumns) {
                const TConditionTables& side = leftColumns ? l : r;
                if (side.Several) Fail("Internal table filter error");
                name = side.Name;
            }
            AddTableCondition(tableNamed(name), *node, pass);
            return;
        }
        // A predicate (IN, BETWEEN, LIKE, IS NULL and the like), and as well
        // any other condition (a function call, a constant), goes to the
        // table it refers to; ignoring it would let every row pass.
        if (node->Kind == ekBinary || node->Kind == ekStringCompare) return;
        const TConditionTables t = TablesOf(*this, node);
        if (t.Several) Fail("Internal table filter error");
        AddTableCondition(tableNamed(t.Name), *node, pass);
    };
    walk(walk, Where.get());
}

void TDataQuery::AddTableCondition(TSourceTable& table, const TExpToken& condition, int pass) {
    TDataCursor& cursor = *table.Cursor;
    TExpTokenPtr copy = PrepareFilterExpression(condition, this, &ReadSourceColumnValue, /*noPartialCompare=*/false,
                                                /*caseInsensitive=*/false, SortId, LocaleId);
    auto addFilter = [&] {
        TExpToken* tree = copy.release();
        TFilter* filter = cursor.AddFilter(nullptr, std::nullopt, /*noPartialCompare=*/false, /*caseInsensitive=*/false,
                                           /*largeSetRules=*/true, /*estimateCounts=*/false, /*afterOthers=*/false, {},
                                           /*ownsExpression=*/true, tree);
        cursor.ActivateFilter(filter);
    };
    auto addResidual = [&] {
        copy->Parent = nullptr;
        CombineConditions(ResidualTableCondition, std::move(copy));
        HasResidualTableCondition = true;
        PlanResidualComparison();
    };
    if (ResultLive || CountStarOnly) {
        // Every condition narrows the table itself; the second pass installs it.
        if (pass == 2) addFilter();
        return;
    }
    const bool optimisable = cursor.OptimizeFilter(*copy, /*estimate=*/false, /*largeSet=*/false) != olScan;
    if (optimisable != (pass == 1)) return;
    const bool outerTarget = IsJoinTargetOfKind(jkLeftOuter, &table);
    if (optimisable) {
        if (outerTarget)
            addResidual();
        else
            addFilter();
        return;
    }
    if (!HasJoins || IsInnerJoinTarget(&table) || outerTarget)
        addResidual();
    else
        addFilter();
}

// ---- Key stretch walk ----

namespace {

bool ContainsSubSelect(const TExpToken* node) {
    if (!node) return false;
    if (node->Kind == ekPredicate && node->Code == ecInSelect) return true;
    if (ContainsSubSelect(node->FirstOperand.get()) || ContainsSubSelect(node->SecondOperand.get()) ||
        ContainsSubSelect(node->ThirdOperand.get()))
        return true;
    for (const auto& a : node->Arguments)
        if (ContainsSubSelect(a.get())) return true;
    return false;
}

}  // namespace

bool TDataQuery::StartKeyStretchWalk() {
    KeyStretchWalk = false;
    if (Kind != skSelect || ResultLive || CountStarOnly || AggregatesOnly || HasJoins || FromList.size() != 1 ||
        !Where || !Statement || Statement->FollowsProgress() || ContainsSubSelect(Where.get()))
        return false;
    TSourceTable& table = *FromList[0];
    TDataCursor* cursor = table.Cursor.get();
    if (!cursor || !cursor->IsOpen() || cursor->IsRemote() || cursor->IsNaturalOrder() || cursor->RangeActive() ||
        !cursor->Filters().empty())
        return false;
    TExpTokenPtr copy = PrepareFilterExpression(*Where, this, &ReadSourceColumnValue, /*noPartialCompare=*/false,
                                                /*caseInsensitive=*/false, SortId, LocaleId);
    // A part that a row of NULL fields satisfies leaves those rows, whose
    // keys lie outside its stretch, to the walk. (One reference captured:
    // the test is kept without a heap block of its own.)
    struct TNullRow {
        TDataQuery& query;
        TSourceTable& table;
        TDataCursor* cursor;
    } row{*this, table, cursor};
    auto nullPasses = [&row](const TExpToken& part) {
        TDataQuery& query = row.query;
        TSourceTable& table = row.table;
        TDataCursor* cursor = row.cursor;
        // A NULL column never equals a value that is not NULL.
        if (part.Kind == ekBinary && part.Code == ecEqual && part.FirstOperand && part.SecondOperand) {
            const TExpToken& l = *part.FirstOperand;
            const TExpToken& r = *part.SecondOperand;
            if ((l.Kind == ekColumn && r.Kind == ekConstant && !r.IsNull) ||
                (r.Kind == ekColumn && l.Kind == ekConstant && !l.IsNull))
                return false;
        }
        table.RecordBuffer.assign(cursor->RecordSize(), 0);
        table.AtEnd = false;
        return IsTrue(
            EvaluateExpression(part, nullptr, &query, query.SortId, query.LocaleId, &ReadSourceColumnValue));
    };
    KeyStretchWalk = cursor->KeepWalkToCondition(*copy, nullPasses);
    if (KeyStretchWalk) KeyStretchCondition = std::move(copy);
    return KeyStretchWalk;
}

void TDataQuery::EndKeyStretchWalk() {
    FreeExpressionTree(KeyStretchCondition);
    if (!KeyStretchWalk) return;
    KeyStretchWalk = false;
    for (auto& table : FromList)
        if (table->Cursor) table->Cursor->ForgetWalkStretch();
}

// ---- Join reorder ----

bool TDataQuery::CanReorderJoins() {
    if (!HasJoins || NoJoinOptimize || FromList.size() < 2) return false;
    // Turning joins round keeps only conditions that read their two tables
    // positioned: a condition reading a third table might be evaluated
    // before that table has its row.
    for (const auto& table : FromList)
        for (const auto& join : table->Joins)
            if (!JoinReadsOnlyItsTables(*join)) return false;
    return true;
}

void TDataQuery::ReorderJoins() {
    if (!CanReorderJoins()) return;
    const bool changes = Kind == skUpdate || Kind == skDelete;
    TSourceTable* first = GetFirstSource();
    TSourceTable* best = nullptr;
    TSourceTable* bestRoot = nullptr;
    int32_t bestCount = 0;
    for (size_t i = changes ? 1 : 0; i < FromList.size(); ++i) {
        TSourceTable* table = FromList[i].get();
        TSourceTable* source = FindJoinSource(jkInner, table);
        if (!source || IsJoinTargetOfKind(jkLeftOuter, source)) continue;
        // The inner joins above the table lead to the first table or to the
        // target of a cross join; only those run the other way afterwards.
        TSourceTable* root = FindInnerJoinRoot(table);
        if (changes && root == first) continue;
        if (root != first && !IsJoinTargetOfKind(jkCross, root)) continue;
        const int32_t count = table->Cursor->GetRecordCount();
        if (!best || count < bestCount) {
            best = table;
            bestRoot = root;
            bestCount = count;
        }
    }
    if (!best || bestCount >= bestRoot->Cursor->GetRecordCount()) return;
    if (bestRoot == first) {
        MakeJoinRoot(jkInner, best);
    } else {
        // The cross join into the inner-joined group moves to its new head.
        TSourceTable* crossSource = FindJoinSource(jkCross, bestRoot);
        auto& joins = crossSource->Joins;
        auto at = std::find_if(joins.begin(), joins.end(),
                               [&](const auto& j) { return j->Kind == jkCross && j->JoinedTable == bestRoot; });
        const auto index = static_cast<size_t>(at - joins.begin());
        crossSource->TakeJoin(index);
        MakeJoinRoot(jkInner, best);
        crossSource->InsertJoin(index, std::make_unique<TJoin>(crossSource, best, nullptr, jkCross));
    }
    NumberSourceTables();
    CheckJoinTree();
}

// ---- The walk ----

bool TDataQuery::FirstSourceRow() {
    TSourceTable* first = GetFirstSource();
    return first && first->FirstMatch(jkCross);
}

bool TDataQuery::NextSourceRow() {
    TSourceTable* first = GetFirstSource();
    return first && first->NextMatch();
}

bool TDataQuery::NextSourceRowAfterDelete() {
    TSourceTable* first = GetFirstSource();
    return first && first->ContinueMatch();
}

bool TDataQuery::EvaluateResidualCondition() {
    if (!HasResidualCondition || !ResidualCondition) return true;
    return IsTrue(EvaluateExpression(*ResidualCondition, nullptr, this, SortId, LocaleId, &ReadSourceColumnValue));
}

namespace {

bool IsIntegerColumnType(uint8_t type) {
    return type == ftSmallInt || type == ftWord || type == ftInteger || type == ftLargeInt;
}

// The integer value of a field or constant of one of those types.
int64_t IntegerValue(uint8_t type, const uint8_t* bytes) {
    switch (type) {
        case ftSmallInt: {
            int16_t v;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        case ftWord: {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        case ftInteger: {
            int32_t v;
            std::memcpy(&v, bytes, 4);
            return v;
        }
        default: {
            int64_t v;
            std::memcpy(&v, bytes, 8);
            return v;
        }
    }
}

}  // namespace

void TDataQuery::PlanResidualComparison() {
    ResidualComparison = {};
    ResidualInSubQuery = {};
    const TExpToken* node = HasResidualTableCondition ? ResidualTableCondition.get() : nullptr;
    if (node && node->Kind == ekPredicate && node->Code == ecInSelect && node->ArgumentCount() >= 2) {
        const TExpToken* column = node->GetArgument(0);
        const TExpToken* sub = node->GetArgument(1);
        TSourceTable* table = column ? column->SourceTable : nullptr;
        if (column && sub && sub->SubQuery && column->Kind == ekColumn && column->DataType == ftString && table &&
            table->Cursor && table->Cursor->IsOpen() && column->FieldNumber >= 1 &&
            column->FieldNumber <= table->Cursor->FieldCount() &&
            table->Cursor->FieldDescriptor(column->FieldNumber).FieldType == ftString)
            ResidualInSubQuery = {true, table, column->FieldNumber, column->DataSize, sub->SubQuery, sub};
        return;
    }
    if (!node || node->Kind != ekBinary || !node->FirstOperand || !node->SecondOperand) return;
    switch (node->Code) {
        case ecEqual:
        case ecLess:
        case ecLessEqual:
        case ecGreater:
        case ecGreaterEqual: break;
        default: return;
    }
    const TExpToken& column = *node->FirstOperand;
    const TExpToken& constant = *node->SecondOperand;
    if (column.Kind != ekColumn || constant.Kind != ekConstant || constant.IsNull) return;
    TSourceTable* table = column.SourceTable;
    if (!table || !table->Cursor || !table->Cursor->IsOpen() || column.FieldNumber == 0 ||
        column.FieldNumber > table->Cursor->FieldCount())
        return;
    const TFieldDesc& f = table->Cursor->FieldDescriptor(column.FieldNumber);
    if (!IsIntegerColumnType(f.FieldType) || f.IsAutoInc() || column.DataType != f.FieldType ||
        constant.DataType != f.FieldType || constant.DataSize < f.PhysicalSize ||
        (f.FieldType == ftLargeInt ? 8 : f.FieldType == ftInteger ? 4 : 2) != f.PhysicalSize)
        return;
    ResidualComparison.Active = true;
    ResidualComparison.Table = table;
    ResidualComparison.FieldNumber = column.FieldNumber;
    ResidualComparison.Code = node->Code;
    ResidualComparison.Type = f.FieldType;
    ResidualComparison.Value = IntegerValue(f.FieldType, constant.ValueData());
}

bool TDataQuery::ResidualInSubQueryAnswers(const uint8_t* record, bool& holds) const {
    // What the tree evaluator compares: the field's text up to its first
    // zero, cut to the column's size. NULL goes the evaluator's way.
    const TColumnInSubQuery& c = ResidualInSubQuery;
    const TSourceTable& table = *c.Table;
    // The field's stored bytes are its text: no copy of them is made.
    const TFieldDesc* f = table.Cursor->IsOpen() ? &table.Cursor->FieldDescriptor(c.FieldNumber) : nullptr;
    // The field's bytes behind its NULL flag (FieldBytes without a second
    // look at the descriptor).
    if (!f || f->IsAutoInc() || record[f->NullOffset] == 0) return false;
    const char* text = reinterpret_cast<const char*>(record + f->NullOffset + 1u);
    size_t length = strnlen(text, f->PhysicalSize);
    if (c.NodeSize >= 1) length = std::min(length, static_cast<size_t>(c.NodeSize - 1));
    holds = false;
    return c.SubQuery->SubQueryHoldsText(*c.Inner, {text, length}, holds);
}

void TDataQuery::ResolveResidualInSubQuery(TResolvedInCheck& in) const {
    // Resolved for this set once; a set that does not answer by hash (or no
    // set yet) leaves every record to the check above.
    const TColumnInSubQuery& c = ResidualInSubQuery;
    in = {};
    in.From = c.SubQuery->SubQueryValues;
    const TDataCursor& cursor = *c.Table->Cursor;
    const TFieldDesc* f = cursor.IsOpen() ? &cursor.FieldDescriptor(c.FieldNumber) : nullptr;
    if (!in.From || !f || f->IsAutoInc()) return;
    in.Values = c.SubQuery->SubQueryHashedTexts(*c.Inner);
    in.TextOffset = f->NullOffset + 1u;
    in.MaxLength = f->PhysicalSize;
    if (c.NodeSize >= 1) in.MaxLength = std::min(in.MaxLength, static_cast<size_t>(c.NodeSize - 1));
}

bool TDataQuery::ResidualInSubQueryAnswers(const uint8_t* record, bool& holds, TResolvedInCheck& in) const {
    if (in.From != ResidualInSubQuery.SubQuery->SubQueryValues) ResolveResidualInSubQuery(in);
    if (!in.Values) return ResidualInSubQueryAnswers(record, holds);
    // As above: the field's text up to its first zero, cut to the column's
    // size; NULL goes the evaluator's way.
    if (record[in.TextOffset - 1u] == 0) return false;
    const char* text = reinterpret_cast<const char*>(record + in.TextOffset);
    holds = in.Values->HoldsHashedBytes({text, strnlen(text, in.MaxLength)});
    return true;
}

bool TDataQuery::EvaluateResidualTableCondition() {
    if (!HasResidualTableCondition || !ResidualTableCondition) return true;
    if (ResidualInSubQuery.Active && !ResidualInSubQuery.Table->RecordBuffer.empty()) {
        if (bool holds = false; ResidualInSubQueryAnswers(ResidualInSubQuery.Table->RecordBuffer.data(), holds))
            return holds;
    }
    if (ResidualComparison.Active) {
        // What the tree evaluator gives: a NULL field compares false with a
        // value, integers by their values.
        const TColumnComparison& c = ResidualComparison;
        TSourceTable& table = *c.Table;
        if (!table.Cursor->IsOpen() || table.RecordBuffer.empty()) return false;
        uint8_t value[8] = {};
        if (!table.Cursor->GetField(c.FieldNumber, table.RecordBuffer.data(), value)) return false;
        const int64_t v = IntegerValue(c.Type, value);
        switch (c.Code) {
            case ecEqual: return v == c.Value;
            case ecLess: return v < c.Value;
            case ecLessEqual: return v <= c.Value;
            case ecGreater: return v > c.Value;
            default: return v >= c.Value;
        }
    }
    return IsTrue(
        EvaluateExpression(*ResidualTableCondition, nullptr, this, SortId, LocaleId, &ReadSourceColumnValue));
}

}  // namespace korund
