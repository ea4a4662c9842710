// Join planning while a query is prepared: the FROM tables are chained by
// cross joins, JOIN ... ON clauses and WHERE comparisons between two tables
// become join conditions, a RIGHT OUTER JOIN makes its right table drive the
// walk, conditions on several tables that cannot join are kept aside as the
// residual condition, and the FROM list is put into walk order. The walk
// recurses along the joins, so the planner keeps the joins a tree rooted at
// the first FROM table.
#include <algorithm>
#include <unordered_set>

#include "engine/sql/dataquery.h"

namespace korund {

namespace {

TSourceTable* TableOfFirstColumn(TExpToken* node) {
    TExpToken* column = FindColumnReference(node);
    return column ? column->SourceTable : nullptr;
}

void LinkParents(TExpToken* node, TExpToken* parent) {
    if (!node) return;
    node->Parent = parent;
    LinkParents(node->FirstOperand.get(), node);
    LinkParents(node->SecondOperand.get(), node);
    LinkParents(node->ThirdOperand.get(), node);
    for (auto& a : node->Arguments) LinkParents(a.get(), node);
}

}  // namespace

// ---- Queries on the join tree ----

namespace {

// The first table of the FROM list that holds one of the joins: the one
// owner when they all have the same, else the list decides.
template <class Matches>
TSourceTable* FirstJoinOwner(const std::vector<std::unique_ptr<TSourceTable>>& tables, const TSourceTable* table,
                             Matches matches) {
    TSourceTable* owner = nullptr;
    bool several = false;
    for (const TJoin* j : table->JoinsInto) {
        if (!matches(*j)) continue;
        if (owner && j->Owner != owner) several = true;
        owner = j->Owner;
    }
    if (!several) return owner;
    for (const auto& t : tables)
        for (const auto& j : t->Joins)
            if (j->JoinedTable == table && matches(*j)) return t.get();
    return nullptr;
}

}  // namespace

TSourceTable* TDataQuery::FindJoinSource(uint8_t kind, const TSourceTable* table) const {
    if (!table) return nullptr;
    return FirstJoinOwner(FromList, table, [kind](const TJoin& j) { return j.Kind == kind; });
}

bool TDataQuery::IsJoinTarget(const TSourceTable* table, const TJoin* excluded) const {
    if (!table) return false;
    for (const TJoin* j : table->JoinsInto)
        if (j != excluded && j->Kind != jkCross) return true;
    return false;
}

bool TDataQuery::IsJoinTargetOfKind(uint8_t kind, const TSourceTable* table) const {
    return FindJoinSource(kind, table) != nullptr;
}

bool TDataQuery::IsInnerJoinTarget(const TSourceTable* table) const { return IsJoinTargetOfKind(jkInner, table); }

TSourceTable* TDataQuery::FindInnerJoinRoot(TSourceTable* table) const {
    // A chain never holds more tables than the FROM list.
    for (size_t steps = 0; table && steps <= FromList.size(); ++steps) {
        TSourceTable* source = FindJoinSource(jkInner, table);
        if (!source) return table;
        table = source;
    }
    return table;
}

bool TDataQuery::IsJoinedFrom(const TSourceTable* from, const TSourceTable* table) const {
    std::vector<const TSourceTable*> seen;
    auto reach = [&](auto& self, const TSourceTable* t) -> bool {
        if (std::find(seen.begin(), seen.end(), t) != seen.end()) return false;
        seen.push_back(t);
        for (const auto& j : t->Joins) {
            if (j->Kind == jkCross) continue;
            if (j->JoinedTable == table || self(self, j->JoinedTable)) return true;
        }
        return false;
    };
    return from && reach(reach, from);
}

namespace {

// The table whose join leads to the table in the walk: the source of a join
// with a kind, else of a cross join (cross joins to a table that has a join
// with a kind are dropped as redundant).
TSourceTable* WalkParent(const std::vector<std::unique_ptr<TSourceTable>>& tables, const TSourceTable* table) {
    if (TSourceTable* owner = FirstJoinOwner(tables, table, [](const TJoin& j) { return j.Kind != jkCross; }))
        return owner;
    return FirstJoinOwner(tables, table, [](const TJoin& j) { return j.Kind == jkCross; });
}

// Whether a walk from `ancestor` reaches `table` on the way down, i.e. a join
// from `table` to `ancestor` would close a cycle.
bool IsWalkAncestor(const std::vector<std::unique_ptr<TSourceTable>>& tables, const TSourceTable* ancestor,
                    const TSourceTable* table) {
    for (size_t steps = 0; table && steps <= tables.size(); ++steps) {
        if (table == ancestor) return true;
        table = WalkParent(tables, table);
    }
    return false;
}

}  // namespace

// ---- Building the tree ----

void TDataQuery::NumberSourceTables() {
    for (size_t i = 0; i < FromList.size(); ++i) FromList[i]->JoinPosition = static_cast<uint16_t>(i + 1);
}

void TDataQuery::ChainSourceTables() {
    for (size_t i = 0; i + 1 < FromList.size(); ++i) FromList[i]->AddJoin(jkCross, nullptr, FromList[i + 1].get());
}

TSourceTable* TDataQuery::FindJoinPartner(TExpToken& node, const TSourceTable* joined) {
    if (node.Kind == ekUnary && node.Code == ecNot)
        return node.FirstOperand ? FindJoinPartner(*node.FirstOperand, joined) : nullptr;
    if (node.Kind != ekBinary || !node.FirstOperand || !node.SecondOperand) return nullptr;
    if (node.Code == ecAnd || node.Code == ecOr) {
        TSourceTable* left = FindJoinPartner(*node.FirstOperand, joined);
        TSourceTable* right = FindJoinPartner(*node.SecondOperand, joined);
        if (left && right) return left->JoinPosition > right->JoinPosition ? left : right;
        return left ? left : right;
    }
    if (!IsComparisonCode(node.Code) || !ExpressionReferencesColumns(node.FirstOperand.get()) ||
        !ExpressionReferencesColumns(node.SecondOperand.get()))
        return nullptr;
    TSourceTable* left = TableOfFirstColumn(node.FirstOperand.get());
    if (left && left != joined) return left;
    TSourceTable* right = TableOfFirstColumn(node.SecondOperand.get());
    if (!right || right == joined) return nullptr;
    // The joined table's column goes to the right.
    if (left == joined) node.ReverseComparison();
    return right;
}

void TDataQuery::AddJoinClauses() {
    for (auto& clause : JoinList) {
        TSourceTable* joined = clause->JoinedTable;
        if (!clause->Condition || !joined) continue;
        // Binds the columns of the condition to their tables.
        std::string name;
        GetConditionTable(name, MaxSqlNameLength, clause->Condition.get());
        TSourceTable* partner = FindJoinPartner(*clause->Condition, joined);
        if (!partner)
            Fail("Internal join error - JOIN clause expression for table \"" + joined->CorrelationName +
                 "\" is invalid");
        if (partner->JoinPosition >= joined->JoinPosition)
            Fail("Internal join error - table correlation name \"" + partner->CorrelationName +
                 "\" in JOIN clause expression is invalid");
        partner->AddJoin(clause->Kind, std::move(clause->Condition), joined);
    }
}

void TDataQuery::ResolveRightOuterJoins() {
    // Each round turns one right outer join into a left outer one, so the
    // loop ends.
    for (;;) {
        TSourceTable* target = nullptr;
        for (const auto& t : FromList)
            if (IsJoinTargetOfKind(jkRightOuter, t.get())) {
                target = t.get();
                break;
            }
        if (!target) return;
        if ((Kind == skUpdate || Kind == skDelete) && FindJoinSource(jkRightOuter, target) == GetFirstSource())
            Fail("Internal join error - table correlation name \"" + target->CorrelationName +
                 "\" cannot be the target of a RIGHT OUTER JOIN");
        // Turned round, the condition is tested before the tables joined to
        // the left side have their rows: it may name only its two tables.
        TSourceTable* owner = FindJoinSource(jkRightOuter, target);
        if (!JoinReadsOnlyItsTables(*owner->FindJoin(jkRightOuter, target)))
            Fail("Internal join error - JOIN clause expression for table \"" + target->CorrelationName +
                 "\" is invalid");
        // The inner joins above it bind their tables to the outer-joined side.
        TSourceTable* above = owner;
        for (size_t steps = 0; above && steps <= FromList.size(); ++steps) {
            TSourceTable* source = FindJoinSource(jkInner, above);
            if (source) {
                source->FindJoin(jkInner, above)->OuterGroup = true;
            } else {
                source = FindJoinSource(jkCross, above);
            }
            above = source;
        }
        MakeJoinRoot(jkRightOuter, target);
        NumberSourceTables();
    }
}

void TDataQuery::MakeJoinRoot(uint8_t kind, TSourceTable* table, size_t depth) {
    TSourceTable* previous = FindJoinSource(kind, table);
    if (!previous && kind == jkInner) previous = FindJoinSource(jkCross, table);
    if (!previous) return;
    if (depth > FromList.size()) Fail("Internal join optimization error");
    // Above the table the path runs along inner and cross joins.
    MakeJoinRoot(jkInner, previous, depth + 1);
    auto at = std::find_if(previous->Joins.begin(), previous->Joins.end(), [&](const auto& j) {
        return j->JoinedTable == table && (j->Kind == kind || (kind == jkInner && j->Kind == jkCross));
    });
    if (at == previous->Joins.end()) Fail("Internal join optimization error");
    std::unique_ptr<TJoin> join = previous->TakeJoin(static_cast<size_t>(at - previous->Joins.begin()));
    join->Owner = table;
    join->JoinedTable = previous;
    join->ReverseConditions();
    if (join->Kind == jkRightOuter) join->Kind = jkLeftOuter;
    // First in the list: the tables on the old path are positioned before
    // the table's other joins, whose conditions may read them.
    table->InsertJoin(0, std::move(join));
    MoveSourceTable(previous, table);
}

void TDataQuery::MoveSourceTable(TSourceTable* previous, TSourceTable* table) {
    auto find = [&](const TSourceTable* t) {
        return std::find_if(FromList.begin(), FromList.end(), [&](const auto& p) { return p.get() == t; });
    };
    auto p = find(previous);
    auto t = find(table);
    if (p == FromList.end() || t == FromList.end()) Fail("Internal join optimization error");
    // The table had more joins than the one to the moved table: the moved
    // table goes in front of it, the rest keep their order.
    if (previous->Joins.size() > 0) {
        std::unique_ptr<TSourceTable> moved = std::move(*t);
        FromList.erase(t);
        FromList.insert(find(previous), std::move(moved));
    } else {
        std::swap(*p, *t);
    }
}

// ---- The WHERE split ----

void TDataQuery::AddResidualCondition(TExpTokenPtr& slot) {
    CombineConditions(ResidualCondition, std::move(slot));
    HasResidualCondition = true;
}

void TDataQuery::SplitWhereClause() {
    if (!Where || ResultLive || CountStarOnly) return;
    LinkParents(Where.get(), nullptr);
    if (SplitCondition(Where)) Where.reset();
}

bool TDataQuery::SplitCondition(TExpTokenPtr& slot) {
    TExpToken& node = *slot;
    std::string name;
    auto several = [&](TExpToken* n) { return GetConditionTable(name, MaxSqlNameLength, n); };
    auto residual = [&] {
        AddResidualCondition(slot);
        return true;
    };
    if (node.Kind == ekUnary || (node.Kind == ekBinary && node.Code == ecOr)) {
        // Nothing under a negation or an OR may become a join condition or
        // a residual part of its own: either would lose the negation or the
        // other alternative. Their comparisons still get the column side
        // on the left.
        if (several(&node)) return residual();
        PutColumnsLeft(node);
        return false;
    }
    if (node.Kind == ekBinary && node.Code == ecAnd) {
        const bool left = node.FirstOperand && SplitCondition(node.FirstOperand);
        const bool right = node.SecondOperand && SplitCondition(node.SecondOperand);
        if (left && right) {
            slot.reset();
            return true;
        }
        if (left || right) {
            TExpTokenPtr rest = std::move(left ? node.SecondOperand : node.FirstOperand);
            rest->Parent = node.Parent;
            slot = std::move(rest);
        }
        return false;
    }
    if (node.Kind == ekBinary && IsComparisonCode(node.Code) && node.FirstOperand && node.SecondOperand) {
        const bool leftColumns = ExpressionReferencesColumns(node.FirstOperand.get());
        const bool rightColumns = ExpressionReferencesColumns(node.SecondOperand.get());
        if (leftColumns && rightColumns && HasJoins) return SplitJoinComparison(slot);
        if (leftColumns == rightColumns) return false;
        if (rightColumns) node.ReverseComparison();
        return several(&node) ? residual() : false;
    }
    if (node.Kind == ekFunction || node.Kind == ekPredicate) return several(&node) ? residual() : false;
    return false;
}

void TDataQuery::PutColumnsLeft(TExpToken& node) {
    if (node.Kind == ekUnary) {
        if (node.FirstOperand) PutColumnsLeft(*node.FirstOperand);
        return;
    }
    if (node.Kind != ekBinary || !node.FirstOperand || !node.SecondOperand) return;
    if (node.Code == ecAnd || node.Code == ecOr) {
        PutColumnsLeft(*node.FirstOperand);
        PutColumnsLeft(*node.SecondOperand);
        return;
    }
    if (IsComparisonCode(node.Code) && !ExpressionReferencesColumns(node.FirstOperand.get()) &&
        ExpressionReferencesColumns(node.SecondOperand.get()))
        node.ReverseComparison();
}

bool TDataQuery::SplitJoinComparison(TExpTokenPtr& slot) {
    TExpToken& node = *slot;
    std::string leftName, rightName;
    const bool leftSeveral = GetConditionTable(leftName, MaxSqlNameLength, node.FirstOperand.get());
    const bool rightSeveral = GetConditionTable(rightName, MaxSqlNameLength, node.SecondOperand.get());
    if (leftSeveral || rightSeveral)
        Fail("The join condition cannot contain multiple table correlation names in either the left or right operand "
             "in WHERE or JOIN clause");
    if (SameName(leftName, rightName)) return false;
    TSourceTable* leftTable = FindSourceTable(leftName);
    TSourceTable* rightTable = FindSourceTable(rightName);
    if (leftName.empty() || rightName.empty() || !leftTable || !rightTable)
        Fail("Internal join error attempting to validate table correlation names involved in join");
    TSourceTable* early = leftTable;
    TSourceTable* late = rightTable;
    if (rightTable->JoinPosition < leftTable->JoinPosition) std::swap(early, late);
    if (leftTable == late) node.ReverseComparison();
    auto residual = [&] {
        AddResidualCondition(slot);
        return true;
    };
    // A new join from one table to another must not close a cycle.
    auto join = [&](TSourceTable* from, TSourceTable* to) {
        if (!from->FindJoin(jkInner, to) && !from->FindJoin(jkCross, to) && IsWalkAncestor(FromList, to, from))
            return residual();
        from->AddJoin(jkInner, std::move(slot), to);
        return true;
    };
    if (early->HasJoin(jkInner, late)) return join(early, late);
    if (early->HasJoin(jkLeftOuter, late) || late->HasJoin(jkLeftOuter, early)) return residual();
    if (late->HasJoin(jkInner, early)) {
        node.ReverseComparison();
        return join(late, early);
    }
    if (!IsJoinTarget(late)) return join(early, late);
    if (IsJoinedFrom(early, late)) {
        if (!IsInnerJoinTarget(late)) return residual();
        TSourceTable* source = FindJoinSource(jkInner, late);
        TJoin* inner = source ? source->FindJoin(jkInner, late) : nullptr;
        if (!inner) Fail("Internal join error attempting to combine join expressions");
        inner->AddCondition(jkInner, std::move(slot));
        return true;
    }
    // A second conditioned join to the later table would be refused as
    // redundant: the comparison is tested per row instead.
    if (IsJoinTarget(early)) return residual();
    const bool changes = Kind == skUpdate || Kind == skDelete;
    if (!changes || early->JoinPosition != 1) {
        // The earlier table hangs below the later one.
        if (IsWalkAncestor(FromList, early, late)) return residual();
        node.ReverseComparison();
        early->JoinPosition = static_cast<uint16_t>(late->JoinPosition + 1);
        early->SetJoinLevels();
        return join(late, early);
    }
    // UPDATE and DELETE keep their first table first: the later table's tree
    // is turned round below it, unless that tree hangs below the first table
    // already (turning it round would close a cycle).
    if (IsWalkAncestor(FromList, early, late)) return residual();
    MakeJoinRoot(jkInner, late);
    NumberSourceTables();
    return join(early, late);
}

void TDataQuery::CheckResidualCondition() {
    if (ResidualCondition) CheckCondition(*ResidualCondition);
}

// ---- Walk order ----

void TDataQuery::SortSourceTables() {
    if (FromList.size() > 1)
        std::stable_sort(FromList.begin(), FromList.end(),
                         [](const auto& a, const auto& b) { return CompareSourcePositions(a.get(), b.get()); });
    NumberSourceTables();
}

void TDataQuery::CheckJoinTree() const {
    // A lone table without joins is its whole tree.
    if (FromList.size() == 1 && FromList.front()->Joins.empty()) return;
    std::unordered_set<const TSourceTable*> reached;
    auto walk = [&](auto& self, const TSourceTable* table) -> void {
        if (!reached.insert(table).second) Fail("Internal join optimization error");
        for (const auto& j : table->Joins) self(self, j->JoinedTable);
    };
    if (const TSourceTable* first = GetFirstSource()) walk(walk, first);
    if (reached.size() != FromList.size()) Fail("Internal join optimization error");
}

void TDataQuery::RemoveRedundantJoins() {
    for (auto& table : FromList) {
        auto& joins = table->Joins;
        for (size_t i = joins.size(); i-- > 0;) {
            TJoin& join = *joins[i];
            if (IsJoinTarget(join.JoinedTable, &join)) {
                if (join.Kind != jkCross)
                    Fail("Internal join error - table correlation name \"" + join.JoinedTable->CorrelationName +
                         "\" is target of multiple join conditions in WHERE or JOIN clause");
                table->TakeJoin(i);
            } else if (join.Kind == jkCross && join.JoinedTable->JoinPosition == 1) {
                table->TakeJoin(i);
            }
        }
    }
    CheckJoinTree();
}

}  // namespace korund
