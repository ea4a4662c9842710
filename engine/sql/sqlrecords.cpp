/*
 * Fills in and reshapes the statement parser's records: cuts names to length, derives column
 * definitions from their nodes, keeps index columns as a chain and merges join conditions.
 * Expression nodes own their operands and point back through Parent, so code that moves a subtree
 * must also reset that pointer. TJoin::AddCondition relies on CombineConditions once the join has
 * a kind.
 */
#include "engine/sql/sqlrecords.h"

#include "engine/storage/fieldtypes.h"

namespace korund {

std::string SqlName(std::string_view text) { return std::string(text.substr(0, MaxSqlNameLength)); }

uint8_t AggregateKindOfCode(uint8_t code) {
    switch (code) {
        case ecSum: return akSum;
        case ecRunSum: return akRunSum;
        case ecMin: return akMin;
        case ecMax: return akMax;
        case ecAvg: return akAvg;
        case ecCount: return akCount;
        default: return akNone;
    }
}

void TResultField::SetColumnName(std::string_view name) {
    // An unchanged name returns before the result name is considered, so an empty ResultName stays
    // empty then.
    if (name == ColumnName) return;
    AssignSqlName(ColumnName, name);
    if (ResultName.empty() && name != "*") ResultName = ColumnName;
}

void TCreateField::ResolveDefinition(uint16_t fieldNumber) {
    if (!Column) return;
    ColumnName = Column->ColumnName;
    FieldNumber = fieldNumber;
    DataType = Column->DataType;
    SubType = Column->SubType;
    DataSize = 0;
    Scale = 0;
    // The node's string size is one more than the field's: 21 there gives 20 here. Byte types keep
    // the node's size, and other types get 0.
    if (DataType == ftString)
        DataSize = Column->DataSize - 1;
    else if (DataType == ftBytes || DataType == ftVarBytes)
        DataSize = Column->DataSize;
    if (DataType == ftBCD) Scale = Column->Scale;
    if (Redefine && Column->FirstOperand) {
        // NewName must take the written name before ColumnName is overwritten with the operand's
        // name.
        NewName = ColumnName;
        ColumnName = Column->FirstOperand->ColumnName;
    }
}

TCreateIndex::~TCreateIndex() {
    // The next link is detached before its predecessor is freed; otherwise each node would free
    // its successor recursively, and a long chain would deepen the stack.
    while (Columns) {
        TExpTokenPtr next = std::move(Columns->FirstOperand);
        Columns = std::move(next);
    }
}

std::string IndexColumnName(const TExpToken& node) {
    if (node.Kind == ekConstant && node.DataType == ftString && !node.IsParameter) return std::string(node.AsString());
    return node.ColumnName;
}

void TCreateIndex::BuildColumnNames() {
    ColumnNames.clear();
    for (const TExpToken* node = Columns.get(); node; node = node->FirstOperand.get())
        ColumnNames.push_back(IndexColumnName(*node));
}

void TCreateIndex::AppendColumn(TExpTokenPtr node) {
    // Walks the owning links, not the nodes, so an empty chain needs no special case: the end is
    // then Columns itself.
    TExpTokenPtr* end = &Columns;
    while (*end) end = &(*end)->FirstOperand;
    *end = std::move(node);
}

void CombineConditions(TExpTokenPtr& into, TExpTokenPtr condition) {
    if (!condition) return;
    if (!into) {
        condition->Parent = nullptr;
        into = std::move(condition);
        return;
    }
    TExpTokenPtr both = AllocExpToken();
    both->Kind = ekBinary;
    both->DataType = ftBoolean;
    // Read before the condition gets its new parent below; the old parent node must still exist at
    // this point.
    const TExpToken* parent = condition->Parent;
    if (parent && parent->Kind == ekBinary && (parent->Code == ecAnd || parent->Code == ecOr)) {
        both->Text = parent->Text;
        both->Code = parent->Code;
    } else {
        both->Text = "AND";
        both->Code = ecAnd;
    }
    // Both parents are set while the pointers still hold their nodes; the moves below leave them
    // null.
    into->Parent = both.get();
    condition->Parent = both.get();
    both->FirstOperand = std::move(into);
    both->SecondOperand = std::move(condition);
    into = std::move(both);
}

void TJoin::AddCondition(uint8_t kind, TExpTokenPtr condition) {
    if (!condition) return;
    if (Kind == jkCross) {
        Kind = kind;
        condition->Parent = nullptr;
        Condition = std::move(condition);
        return;
    }
    CombineConditions(Condition, std::move(condition));
}

namespace {
void ReverseComparisons(TExpToken* node) {
    if (!node) return;
    if (node->Kind == ekUnary) {
        ReverseComparisons(node->FirstOperand.get());
    } else if (node->Kind == ekBinary) {
        if (IsComparisonCode(node->Code)) {
            // A comparison within one table keeps its form.
            if (ExpressionReferencesColumns(node->FirstOperand.get()) &&
                ExpressionReferencesColumns(node->SecondOperand.get()))
                node->ReverseComparison();
        } else {
            ReverseComparisons(node->FirstOperand.get());
            ReverseComparisons(node->SecondOperand.get());
        }
    }
}
}  // namespace

void TJoin::ReverseConditions() {
    if (Kind == jkCross) return;
    ReverseComparisons(Condition.get());
}

}  // namespace korund
