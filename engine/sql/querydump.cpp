/*
 * Turns parsed query records into indented text, one line per item. A small line builder collects
 * a head and optional name/value fields, leaving out those that are unset or at their default, and
 * appends the finished line to a shared output string. The query dump writes a head line of
 * settings first, then columns, tables with their joins, conditions, grouping, ordering, values
 * and definitions. The statement dump numbers the queries from 1, and links between queries are
 * printed with the same numbers, so a reader can follow them.
 */
#include "engine/sql/querydump.h"

#include <cstdio>

#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"

namespace korund {

namespace {

// Builds one output line. The adders return the same object so that calls can be chained on a
// temporary, and nothing reaches the output until To is called at the end of the chain. Fields
// appear in call order, so reordering a chain changes the text.
class TDumpLine {
public:
    explicit TDumpLine(std::string head) : text_(std::move(head)) {}
    TDumpLine& Flag(const char* name, bool set) {
        if (set) text_ += std::string(" ") + name;
        return *this;
    }
    // An empty value drops the whole field, name included, so callers pass an empty string to mean
    // "do not show this".
    TDumpLine& Text(const char* name, const std::string& value) {
        if (!value.empty()) text_ += std::string(" ") + name + "=\"" + value + "\"";
        return *this;
    }
    // The field is dropped when the value equals the default. Where 0 is a meaningful setting,
    // callers pass -1 as the default: a top count of 0 then still prints as top=0.
    TDumpLine& Number(const char* name, long long value, long long defaultValue = 0) {
        if (value != defaultValue) text_ += std::string(" ") + name + "=" + std::to_string(value);
        return *this;
    }
    // A null tree drops the field but not the line, so callers that want no line at all test the
    // pointer first.
    TDumpLine& Tree(const char* name, const TExpToken* tree) {
        if (tree) text_ += std::string(" ") + name + "=" + FormatExpressionTree(tree);
        return *this;
    }
    // Type 0 means no type and drops the field. Subtype and size are added when nonzero, and scale
    // is shown just inside the size brackets: type 7, subtype 2, size 10, scale 4 gives 7.2(10,4),
    // while a scale without a size is not shown.
    TDumpLine& Type(const char* name, uint8_t type, uint8_t subType, int32_t size, uint8_t scale) {
        if (type == 0) return *this;
        text_ += std::string(" ") + name + "=" + std::to_string(type);
        if (subType) text_ += "." + std::to_string(subType);
        if (size) text_ += "(" + std::to_string(size) + (scale ? "," + std::to_string(scale) : "") + ")";
        return *this;
    }
    void To(std::string& out) const { out += text_ + "\n"; }

private:
    std::string text_;
};

const char* JoinKindName(uint8_t kind) {
    switch (kind) {
        case jkCross: return "CROSS";
        case jkInner: return "INNER";
        case jkLeftOuter: return "LEFT";
        case jkRightOuter: return "RIGHT";
        default: return "?";
    }
}

// The array is indexed by the kind value, so its order must match the aggregate constants up to
// akCount. Entry 0 is empty, which makes Text omit the field for a column without an aggregate.
const char* AggregateName(uint8_t kind) {
    static const char* const names[] = {"", "SUM", "RUNSUM", "MIN", "MAX", "AVG", "COUNT"};
    return kind <= akCount ? names[kind] : "?";
}

// Lists the members in code order. Printable characters stand as themselves; space, control
// characters and codes from 127 up become # and the decimal code, so a set of tab, space and
// hyphen reads #9#32-. Code 0 is not examined.
std::string CharSetText(const TCharSet& set) {
    std::string out;
    for (int c = 1; c < 256; ++c) {
        if (!set.Contains(static_cast<unsigned char>(c))) continue;
        if (c > 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "#%d", c);
            out += buf;
        }
    }
    return out;
}

// Finds a query by pointer identity and returns its place counted from 1. The result 0 covers a
// null argument or a query outside the list, and Number then leaves the link out.
size_t IndexOfQuery(const TQueryStatement* statement, const TDataQuery* query) {
    if (!statement || !query) return 0;
    const auto& queries = statement->Queries();
    for (size_t i = 0; i < queries.size(); ++i)
        if (queries[i].get() == query) return i + 1;
    return 0;
}

void DumpIndex(const char* head, const TCreateIndex& index, std::string& out) {
    std::string columns;
    // The indexed columns form a chain linked through FirstOperand, not an array; the walk ends at
    // the first null link.
    for (const TExpToken* c = index.Columns.get(); c; c = c->FirstOperand.get()) {
        if (!columns.empty()) columns += ",";
        columns += IndexColumnName(*c);
    }
    TDumpLine(std::string("  ") + head)
        .Text("name", index.IndexName)
        .Text("columns", columns)
        .Flag("unique", index.Unique)
        .Flag("desc", index.Descending)
        .Flag("nocase", index.CaseInsensitive)
        .Number("compress", index.Compression)
        .Flag("add", index.Add)
        .Flag("redefine", index.Redefine)
        .Flag("drop", index.Drop)
        .To(out);
}

}  // namespace

std::string DumpQuery(const TDataQuery& q) {
    std::string out;
    const TQueryStatement* st = q.Statement;
    // Stays empty when the query has no statement or the statement no database. Tables below are
    // compared with it, so a database name is printed just where it differs from the statement's
    // own directory.
    const std::string ownDirectory = st && st->Database() ? st->Database()->DirectoryPath() : std::string();
    // Settings with a separate "given" flag are mapped to -1 when not given, which matches the
    // default passed to Number and hides them. Some flags are combined: "all" needs a following
    // union, and "encrypted-with" marks an encryption clause that was given while Encrypted is
    // false.
    TDumpLine(std::string(TDataQuery::GetKindName(q.Kind)))
        .Flag("sub-select", q.SubSelect)
        .Flag("union-member", q.UnionMember)
        .Number("previous", static_cast<long long>(IndexOfQuery(st, q.PreviousQuery)))
        .Flag("parenthesised", q.Parenthesised)
        .Flag("distinct", q.Distinct)
        .Flag("star", q.SelectStar)
        .Flag("avg", q.HasAvg)
        .Flag("calculated", q.HasCalculatedColumns)
        .Flag("joins", q.HasJoins)
        .Flag("where", q.HasWhere)
        .Flag("group-by", q.HasGroupBy)
        .Flag("having", q.HasHaving)
        .Flag("order-by", q.HasOrderBy)
        .Flag("nocase", q.OrderByNoCase)
        .Flag("live", q.LiveResultWanted)
        .Flag("memory", q.InMemory)
        .Text("target", q.TargetName)
        .Text("index", q.IndexName)
        .Number("top", q.TopCount, -1)
        .Flag("with-locks", q.WithLocks)
        .Flag("nojoinoptimize", q.NoJoinOptimize)
        .Flag("union", q.UnionFollows)
        .Flag("all", q.UnionFollows && q.UnionAll)
        .Number("next", static_cast<long long>(IndexOfQuery(st, q.NextUnion)))
        .Flag("insert-select", q.InsertSelect)
        .Number("source", static_cast<long long>(IndexOfQuery(st, q.InsertSource)))
        .Flag("if-exists", q.IfExists)
        .Flag("if-not-exists", q.IfNotExists)
        .Flag("noautoinc", q.NoAutoInc)
        .Number("commit-interval", q.CommitIntervalGiven ? q.CommitInterval : -1, -1)
        .Flag("flush", q.Flush)
        .Flag("nobackup", q.NoBackup)
        .Number("language", q.LanguageGiven ? q.LocaleId : -1, -1)
        .Number("sort", q.SortGiven ? q.SortId : -1, -1)
        .Flag("encrypted", q.Encrypted)
        .Flag("encrypted-with", q.EncryptedGiven && !q.Encrypted)
        .Text("password", q.Password)
        .Text("description", q.Description)
        .Number("blob-block-size", q.BlobBlockSizeGiven ? q.BlobBlockSize : -1, -1)
        .Number("major", q.UserMajorVersionGiven ? q.UserMajorVersion : -1, -1)
        .Number("minor", q.UserMinorVersionGiven ? q.UserMinorVersion : -1, -1)
        .Number("last-autoinc", q.LastAutoIncValue, -1)
        .Flag("blob-columns", q.HasBlobColumns)
        .Flag("no-live", q.NoLiveResult)
        .Flag("aggregates-only", q.AggregatesOnly)
        .Flag("count-star-only", q.CountStarOnly)
        .To(out);
    auto column = [&](const TResultField* f) {
        // A column that keeps no node (a lone "*", a column of "*" bound at
        // once) is shown as the node it stands for; the latter's text is its
        // name.
        const TExpTokenPtr standIn = f->Expression ? nullptr : q.ResultColumnNode(*f);
        // A missing source table counts as 0 and is omitted. The text falls back to the column
        // name when the column has neither an expression nor source text, and "alias" marks a
        // result name that was not derived.
        TDumpLine("  column")
            .Number("no", f->ResultNumber)
            .Number("from", f->SourceTable ? f->SourceTable->FromNumber : 0)
            .Number("field", f->FieldNumber)
            .Type("type", f->ResultType, f->ResultSubType, f->ResultSize, f->ResultScale)
            .Flag("count-star", f->CountStar)
            .Text("table", f->TableName)
            .Text("name", f->ColumnName)
            .Text("result", f->ResultName)
            .Flag("alias", !f->ResultNameDerived)
            .Text("aggregate", AggregateName(f->AggregateKind))
            .Flag("calculated", f->Calculated)
            .Text("text", f->Expression || !f->SourceText.empty() ? f->SourceText : f->ColumnName)
            .Tree("expr", f->Expression ? f->Expression.get() : standIn.get())
            .To(out);
    };
    // A "*" that is the whole list keeps no item until its expansion.
    if (q.StarUnexpanded) {
        // The item is kept in a local because the lambda takes a pointer, which must stay valid
        // until the line is written.
        const TResultField star = q.StarItem();
        column(&star);
    }
    for (const auto& f : q.SelectList) column(f.get());
    for (const auto& t : q.FromList) {
        TDumpLine(std::string("  table ") + std::to_string(t->FromNumber))
            .Text("name", t->TableName)
            .Text("database", t->DatabaseName == ownDirectory ? std::string() : t->DatabaseName)
            .Text("correlation", t->CorrelationName)
            .Flag("memory", t->InMemory)
            .To(out);
        // Joins held by a table are indented two spaces deeper than those of the query's own join
        // list below, which tells the two sources apart. A join without a joined table shows table
        // 0.
        for (const auto& j : t->Joins)
            TDumpLine(std::string("    join ") + JoinKindName(j->Kind) + " table " +
                      std::to_string(j->JoinedTable ? j->JoinedTable->FromNumber : 0))
                .Tree("on", j->Condition.get())
                .To(out);
    }
    for (const auto& j : q.JoinList)
        TDumpLine(std::string("  join ") + JoinKindName(j->Kind) + " table " +
                  std::to_string(j->JoinedTable ? j->JoinedTable->FromNumber : 0))
            .Tree("on", j->Condition.get())
            .To(out);
    // The test is needed because a line with a null tree would still print its bare head.
    if (q.Where) TDumpLine("  where").Tree("expr", q.Where.get()).To(out);
    if (q.ResidualCondition) TDumpLine("  residual").Tree("expr", q.ResidualCondition.get()).To(out);
    // Number and column are left out when 0, so an item given by name shows just the name fields.
    for (const auto& g : q.GroupBy)
        TDumpLine("  group")
            .Text("table", g->TableName)
            .Text("name", g->ColumnName)
            .Number("number", g->ColumnNumber)
            .Number("column", g->ResultNumber)
            .To(out);
    if (q.Having) TDumpLine("  having").Tree("expr", q.Having.get()).To(out);
    for (const auto& o : q.OrderBy)
        TDumpLine("  order")
            .Text("table", o->TableName)
            .Text("name", o->ColumnName)
            .Number("number", o->ColumnNumber)
            .Number("column", o->ResultNumber)
            .Flag("desc", o->Descending)
            .To(out);
    for (const auto& c : q.TargetColumns)
        TDumpLine("  set").Text("table", c->TableName).Text("name", c->ColumnName).Text("text", c->SourceText).To(out);
    for (const auto& v : q.Values) TDumpLine("  value").Text("text", v->SourceText).Tree("expr", v->Expression.get()).To(out);
    for (const auto& c : q.ColumnDefinitions) {
        // The column node may be null. The substitutes, an empty name and type 0, make the builder
        // drop those fields while the rest of the definition is still printed. The old name comes
        // from the node's first operand, if it has one.
        const TExpToken* node = c->Column.get();
        TDumpLine("  define")
            .Text("name", node ? node->ColumnName : std::string())
            .Text("old", node && node->FirstOperand ? node->FirstOperand->ColumnName : std::string())
            .Type("type", node ? node->DataType : 0, node ? node->SubType : 0, node ? node->DataSize : 0,
                  node ? node->Scale : 0)
            .Text("text", c->DefinitionText)
            .Flag("add", c->Add)
            .Flag("redefine", c->Redefine)
            .Flag("drop", c->Drop)
            .Number("at", c->Position)
            .Text("description", c->Description)
            .Flag("required", c->Required)
            .Text("default", c->DefaultText)
            .Text("min", c->MinimumText)
            .Text("max", c->MaximumText)
            .Number("charcase", c->CharCase)
            .To(out);
    }
    for (const auto& i : q.IndexDefinitions) DumpIndex("index", *i, out);
    if (q.TextIndex) {
        DumpIndex("text-index", *q.TextIndex, out);
        std::string words;
        for (const auto& w : q.StopWords) words += (words.empty() ? "" : " ") + w;
        // Written whenever a text index exists, even if no option is set; the line is then just
        // its head.
        TDumpLine("  text-options")
            .Flag("stop-words", q.HasStopWords)
            .Text("words", words)
            .Text("space", CharSetText(q.SpaceChars))
            .Text("include", CharSetText(q.IncludeChars))
            .To(out);
    }
    return out;
}

std::string DumpStatement(const TQueryStatement& statement) {
    std::string out;
    size_t n = 0;
    for (const auto& q : statement.Queries()) {
        // The number goes in front of the query's head line, and its detail lines follow
        // unnumbered. It must count in the same order as IndexOfQuery, so that next=2 in one query
        // refers to the line starting with 2.
        out += std::to_string(++n) + " ";
        out += DumpQuery(*q);
    }
    return out;
}

}  // namespace korund
