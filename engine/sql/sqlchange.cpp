// The data-changing statements as the parser accepts them:
//
// INSERT INTO [MEMORY] table [correlation-name] ["(" column-list ")"]
//   (VALUES "(" value-list ")" | select) [NOAUTOINC] [COMMIT-clause]
// UPDATE [MEMORY] table [[AS] correlation-name] SET column "=" value {"," ...}
//   [FROM from-list] [WHERE condition] [NOAUTOINC] [COMMIT-clause]
//   [NOJOINOPTIMIZE]
// DELETE FROM from-list [WHERE condition] [COMMIT-clause] [NOJOINOPTIMIZE]
//
// COMMIT-clause: COMMIT (INTERVAL integer [FLUSH] | FLUSH)
#include "engine/cursor/expparser.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

constexpr const char* TableColumnLocation = "table column";
constexpr const char* ValueLocation = "value expression";
// Values may contain parameters; target columns are parsed without this flag.
constexpr uint32_t ValueFlags = pfParameters;

// Correlation names without AS stop at these words.
constexpr std::string_view UpdateTableStopWords[] = {"LEFT",      "RIGHT",  "INNER", "JOIN",
                                                     "WHERE",     "NOAUTOINC", "COMMIT", "NOJOINOPTIMIZE"};
constexpr std::string_view DeleteTableStopWords[] = {"LEFT",  "RIGHT",  "INNER",         "JOIN",
                                                     "WHERE", "COMMIT", "NOJOINOPTIMIZE"};
// A clause word after a table without a correlation name must not be taken for one: in DELETE FROM
// t COMMIT FLUSH, COMMIT would otherwise become the name of t. NOAUTOINC is in the UPDATE list
// alone because DELETE has no such option.
constexpr TKeywords UpdateTableStops(UpdateTableStopWords);
constexpr TKeywords DeleteTableStops(DeleteTableStopWords);

}  // namespace

// Puts the target into the first source table, the columns into TargetColumns and the data into
// either Values or InsertSource. Which form the statement has is decided by looking at one token
// at a time, and the options are read last for all forms.
void TDataQuery::ParseInsert() {
    TExpressionParser& p = Parser();
    LiveResultWanted = true;
    p.NextToken();
    if (!p.IsKeyword("INTO")) FailInsteadFound("INTO keyword expected, instead found '");
    p.NextToken();
    if (!p.IsSymbolOrString()) FailInsteadFound("Table name expected after INTO clause, instead found '");
    TSourceTable* target = AppendSourceTable();
    if (p.IsKeyword("MEMORY")) {
        target->InMemory = true;
        p.NextToken();
    }
    target->SetTableName(ParseTableNamePath("Table name expected after INTO keyword, instead found '"));
    if (p.IsSymbolOrString() && !p.IsKeyword("VALUES") && !p.IsKeyword("SELECT")) {
        // The token's text may be a view into this buffer, so the buffer has to live until
        // SetCorrelationName has run.
        std::string room;
        target->SetCorrelationName(p.TokenTextView(room));
        p.NextToken();
    }
    auto allColumns = [&] {
        // Without a column list a single column named * stands for the whole table, so
        // TargetColumns has an entry in that case too.
        TargetColumns.push_back(std::make_unique<TUpdateField>(this));
        TargetColumns.back()->ColumnName.assign(1, '*');
        TargetColumns.back()->SourceText.assign(1, '*');
    };
    auto parseSource = [&] {
        InsertSelect = true;
        // The SELECT becomes a further query of the same statement. It is parsed as a sub-select
        // because the INSERT still has to read a closing parenthesis and its own options after it.
        TDataQuery* source = Statement->AddQuery();
        source->LiveResultWanted = true;
        InsertSource = source;
        source->Parse(/*subSelect=*/true, /*unionMember=*/false, /*previous=*/nullptr);
    };
    bool sourceDone = false;
    // A parenthesis here opens either a column list or the SELECT itself, and the next token
    // decides. INSERT INTO t (a, b) VALUES (1, 2) gives two target columns and two values. INSERT
    // INTO t (SELECT ...) gives the * column and sets sourceDone, which skips the VALUES or SELECT
    // test below.
    if (p.IsToken('(')) {
        p.NextToken();
        if (p.IsKeyword("SELECT")) {
            allColumns();
            parseSource();
            if (!p.IsToken(')'))
                FailInsteadFound("Right parentheses expected after SELECT statement, instead found '");
            p.NextToken();
            sourceDone = true;
        } else {
            for (;;) {
                ParseInsertField();
                if (!p.IsToken(',')) break;
                p.NextToken();
            }
            if (!p.IsToken(')'))
                FailInsteadFound("Right parentheses expected after list of table columns, instead found '");
            p.NextToken();
        }
    } else {
        allColumns();
    }
    if (!sourceDone) {
        if (p.IsKeyword("VALUES")) {
            p.NextToken();
            if (!p.IsToken('(')) FailInsteadFound("Left parentheses expected after VALUES keyword, instead found '");
            p.NextToken();
            for (;;) {
                ParseInsertValue();
                if (!p.IsToken(',')) break;
                p.NextToken();
            }
            if (!p.IsToken(')')) FailInsteadFound("Right parentheses expected after list of values, instead found '");
            p.NextToken();
        } else if (p.IsKeyword("SELECT")) {
            parseSource();
        } else {
            FailInsteadFound("VALUES or SELECT  keyword expected, instead found '");
        }
    }
    ParseInsertOptions();
    ParseStatementEnd();
}

// The updated table is appended as the first source table, where ParseUpdateFromList finds it
// again with GetFirstSource. Each pass of the loop adds one entry to TargetColumns and one to
// Values, so equal positions belong together: after SET a = 1, b = 2 the column b and the value 2
// are both at index 1.
void TDataQuery::ParseUpdate() {
    TExpressionParser& p = Parser();
    LiveResultWanted = true;
    p.NextToken();
    if (!p.IsSymbolOrString()) FailInsteadFound("Table name expected, instead found '");
    TSourceTable* target = AppendSourceTable();
    if (p.IsKeyword("MEMORY")) {
        target->InMemory = true;
        p.NextToken();
    }
    target->SetTableName(ParseTableNamePath("Table name expected, instead found '"));
    static constexpr std::string_view SetStopWords[] = {"SET"};
    static constexpr TKeywords SetStop(SetStopWords);
    ParseCorrelationName(*target, SetStop);
    if (!p.IsKeyword("SET")) FailInsteadFound("SET keyword expected, instead found '");
    p.NextToken();
    for (;;) {
        ParseUpdateField();
        if (!p.IsToken('=')) FailInsteadFound("Assignment (=) operator expected after column name, instead found '");
        p.NextToken();
        ParseUpdateValue();
        if (!p.IsToken(',')) break;
        p.NextToken();
    }
    if (p.IsKeyword("FROM")) ParseUpdateFromList();
    if (p.IsKeyword("WHERE")) ParseWhere();
    ParseUpdateOptions();
    ParseStatementEnd();
}

void TDataQuery::ParseUpdateFromList() {
    TExpressionParser& p = Parser();
    p.NextToken();
    openParentheses_ = 0;
    // The first item names the table being updated again.
    TSourceTable* target = GetFirstSource();
    const std::string mismatch =
        "The first source table specified in FROM clause must match the table being updated in the UPDATE statement";
    // Parentheses opened before the first table are counted in the member and not in a local, so
    // the count is still there when ParseJoins runs.
    while (p.IsToken('(')) {
        ++openParentheses_;
        p.NextToken();
    }
    if (p.IsKeyword("MEMORY")) {
        if (!target->InMemory) Fail(mismatch);
        p.NextToken();
    }
    const std::string written = ParseTableNamePath("Table name expected after FROM keyword, instead found '");
    // The written name is reduced to its base name without the .DAT ending before the comparison,
    // so data\orders.dat can match the table orders.
    if (!SameName(ExtractBaseName(NormalizePathDelimiters(written), ".DAT"), target->TableName)) Fail(mismatch);
    bool named = false;
    if (p.IsKeyword("AS")) {
        p.NextToken();
        if (!p.IsSymbolOrString()) FailInsteadFound("Symbol or string expected after AS keyword, instead found '");
        named = true;
    } else if (p.IsSymbolOrString()) {
        // After AS any symbol or string is a name; without AS a stop word such as WHERE starts the
        // next clause instead.
        named = !p.IsAnyKeyword(UpdateTableStops);
    }
    if (named) {
        if (!SameName(p.GetTokenText(), target->CorrelationName)) Fail(mismatch);
        p.NextToken();
    }
    CheckCorrelationName(target->CorrelationName, target);
    ParseJoins();
    while (p.IsToken(',')) {
        // A further table after a comma makes this a join even without the word JOIN.
        HasJoins = true;
        p.NextToken();
        ParseFromTable(UpdateTableStops);
    }
}

void TDataQuery::ParseDelete() {
    TExpressionParser& p = Parser();
    LiveResultWanted = true;
    p.NextToken();
    if (!p.IsKeyword("FROM")) FailInsteadFound("FROM keyword expected, instead found '");
    p.NextToken();
    ParseFromList(DeleteTableStops);
    if (p.IsKeyword("WHERE")) ParseWhere();
    ParseDeleteOptions();
    ParseStatementEnd();
}

// Adds one target column and parses it in place. INSERT allows the full expression grammar, but
// UPDATE has to use ParsePrimary: ParseExpression would read the = after the column as a
// comparison and swallow the value, while in SET a = 1 only a may be taken here.
void TDataQuery::ParseTargetColumn(bool primaryOnly) {
    TExpressionParser& p = Parser();
    TargetColumns.push_back(std::make_unique<TUpdateField>(this));
    TUpdateField& field = *TargetColumns.back();
    p.MarkExpressionStart();
    field.Expression = ParseItem(TableColumnLocation, 0,
                                 primaryOnly ? &TExpressionParser::ParsePrimary : &TExpressionParser::ParseExpression);
    if (!field.Expression) Fail("Table column name is empty");
    TExpToken& node = *field.Expression;
    // A quoted column name comes from the parser as a string constant and is turned into a column
    // here. Its constant type, size and scale are kept aside, and FromConstant records where the
    // name came from. An empty text stays a constant, and a parameter is left alone.
    if (node.Kind == ekConstant && node.DataType == ftString && !node.IsParameter) {
        node.SetColumnName(node.AsString());
        if (!node.ColumnName.empty()) {
            node.ConstantType = node.DataType;
            node.ConstantSubType = node.SubType;
            node.ConstantSize = node.DataSize;
            node.ConstantScale = node.Scale;
            node.Kind = ekColumn;
            node.FromConstant = true;
        }
    }
    field.SourceText = SqlName(p.GetMarkedText());
    field.TableName = SqlName(node.TableName);
    field.ColumnName = SqlName(node.ColumnName);
}

void TDataQuery::ParseInsertField() { ParseTargetColumn(/*primaryOnly=*/false); }

void TDataQuery::ParseUpdateField() { ParseTargetColumn(/*primaryOnly=*/true); }

// Values keeps the order of the statement. UPDATE comes here through ParseUpdateValue and can use
// the full grammar because its = has already been consumed.
void TDataQuery::ParseInsertValue() {
    TExpressionParser& p = Parser();
    Values.push_back(std::make_unique<TUpdateValue>(this));
    TUpdateValue& value = *Values.back();
    p.MarkExpressionStart();
    value.Expression = ParseItem(ValueLocation, ValueFlags, &TExpressionParser::ParseExpression);
    if (!value.Expression) Fail("Value expression is empty");
    value.SourceText = SqlName(p.GetMarkedText());
}

void TDataQuery::ParseUpdateValue() { ParseInsertValue(); }

void TDataQuery::ParseNoAutoInc() {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("NOAUTOINC")) return;
    NoAutoInc = true;
    p.NextToken();
}

// COMMIT INTERVAL 500 FLUSH sets CommitInterval to 500 and both CommitIntervalGiven and Flush.
// COMMIT FLUSH sets Flush alone, so the Given flag tells a written interval from the default one.
// COMMIT followed by neither word fails.
void TDataQuery::ParseCommitInterval() {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("COMMIT")) return;
    p.NextToken();
    if (p.IsKeyword("INTERVAL")) {
        p.NextToken();
        if (!p.IsToken(tkInteger)) FailInsteadFound("Integer value expected after INTERVAL keyword, instead found '");
        CommitInterval = IntegerTokenValue(p.GetTokenText());
        CommitIntervalGiven = true;
        p.NextToken();
        if (p.IsKeyword("FLUSH")) {
            Flush = true;
            p.NextToken();
        }
        return;
    }
    if (!p.IsKeyword("FLUSH"))
        FailInsteadFound("INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found '");
    Flush = true;
    p.NextToken();
}

void TDataQuery::ParseInsertOptions() {
    ParseNoAutoInc();
    ParseCommitInterval();
}

// The options are tried once each in this order. If NOJOINOPTIMIZE were written before COMMIT, the
// COMMIT would stay unread and be left to ParseStatementEnd.
void TDataQuery::ParseUpdateOptions() {
    ParseNoAutoInc();
    ParseCommitInterval();
    if (Parser().IsKeyword("NOJOINOPTIMIZE")) {
        NoJoinOptimize = true;
        Parser().NextToken();
    }
}

void TDataQuery::ParseDeleteOptions() {
    ParseCommitInterval();
    if (Parser().IsKeyword("NOJOINOPTIMIZE")) {
        NoJoinOptimize = true;
        Parser().NextToken();
    }
}

}  // namespace korund
