// The SELECT statement as the parser accepts it:
//
// SELECT [ALL] [DISTINCT] select-list [INTO-clause] FROM from-list
//   [WHERE condition] [GROUP BY group-list] [HAVING condition]
//   [ORDER BY order-list [NOCASE]] [TOP integer] [WITH LOCKS]
//   [LANGUAGE name [SORT name]] [ENCRYPTED WITH password] [NOJOINOPTIMIZE]
//   [")"] [UNION [ALL] member] [ORDER BY order-list [NOCASE]] [TOP integer]
//
// The same parser reads a parenthesised SELECT, every UNION member, the
// SELECT of INSERT ... SELECT and the sub-select of IN.
#include "engine/cursor/expparser.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/locales.h"

namespace korund {

namespace {

// Location and allowances of the expressions of a SELECT.
constexpr const char* SourceColumnLocation = "source column expression";
// No SELECT clause allows everything. Aggregates are admitted in the select list and in HAVING,
// parameters in JOIN and WHERE, and sub-selects in WHERE alone.
constexpr uint32_t SourceColumnFlags = pfAggregates | pfAllColumns | pfExtendedPredicates;
constexpr const char* JoinLocation = "JOIN clause";
constexpr uint32_t JoinFlags = pfExtendedPredicates | pfParameters;
constexpr const char* WhereLocation = "WHERE clause";
constexpr uint32_t WhereFlags = pfExtendedPredicates | pfParameters | pfSubSelects;
constexpr const char* HavingLocation = "HAVING clause";
constexpr uint32_t HavingFlags = pfAggregates;

// The words that a FROM table's correlation name without AS cannot be.
constexpr std::string_view SelectTableStopWords[] = {"LEFT",   "RIGHT", "INNER",     "JOIN",     "WHERE",
                                                     "ORDER",  "GROUP", "HAVING",    "TOP",      "RANGE",
                                                     "WITH",   "ENCRYPTED", "LANGUAGE", "NOJOINOPTIMIZE", "UNION"};
// The plain SELECT words plus NOAUTOINC and COMMIT, which may follow the source query of an
// INSERT. Without them, "INSERT ... SELECT * FROM b COMMIT" would read COMMIT as the correlation
// name of b. A new keyword that can directly follow a table name belongs in both lists.
constexpr std::string_view InsertSourceStopWords[] = {"LEFT",      "RIGHT",  "INNER", "JOIN",      "WHERE",
                                                      "ORDER",     "GROUP",  "HAVING", "TOP",      "RANGE",
                                                      "WITH",      "ENCRYPTED", "LANGUAGE", "NOJOINOPTIMIZE",
                                                      "UNION",     "NOAUTOINC", "COMMIT"};
// A joined table must be followed by ON, so this one word is enough to keep "JOIN b ON ..." from
// naming b "ON".
constexpr std::string_view JoinTableStopWords[] = {"ON"};
constexpr TKeywords SelectTableStops(SelectTableStopWords);
constexpr TKeywords InsertSourceStops(InsertSourceStopWords);
constexpr TKeywords JoinTableStops(JoinTableStopWords);

}  // namespace

// Expects the parser to stand on SELECT. Each clause method starts on its own keyword and leaves
// the parser on the first token after the clause, so the sequence of tests below is what fixes the
// clause order.
void TDataQuery::ParseSelect() {
    TExpressionParser& p = Parser();
    p.NextToken();
    if (p.IsKeyword("ALL")) p.NextToken();
    if (p.IsKeyword("DISTINCT")) {
        Distinct = true;
        p.NextToken();
    }
    for (;;) {
        ParseResultField();
        if (StarUnexpanded || !p.IsToken(',')) break;
        p.NextToken();
    }
    // The two forms of a lone star. "SELECT * FROM t" leaves the list empty and sets
    // StarUnexpanded, while "SELECT * INTO x FROM t" makes one item named "*", because INTO rather
    // than FROM follows the star. "SELECT *, a FROM t" has two items and does not count.
    if (StarUnexpanded || (SelectList.size() == 1 && SelectList.front()->ColumnName == "*")) SelectStar = true;
    if (p.IsKeyword("INTO")) ParseInto();
    if (!p.IsKeyword("FROM")) FailInsteadFound("FROM keyword expected, instead found '");
    p.NextToken();
    ParseFromList(IsInsertSource() ? TKeywordView(InsertSourceStops) : TKeywordView(SelectTableStops));
    if (p.IsKeyword("WHERE")) ParseWhere();
    if (p.IsKeyword("GROUP")) ParseGroupBy();
    if (p.IsKeyword("HAVING")) ParseHaving();
    // A union member leaves ORDER unread, so that the first query of the chain can apply it to the
    // united result. A member in parentheses therefore fails at the check for the closing
    // parenthesis if it has an ORDER BY.
    if (p.IsKeyword("ORDER") && !UnionMember) ParseOrderBy();
    ParseSelectOptions();
    if (Parenthesised) {
        if (!p.IsToken(')')) FailInsteadFound("Right parentheses expected after SELECT statement, instead found '");
        p.NextToken();
    }
    // A member leaves a UNION that follows it to the first query of the
    // chain, which parses the members one after the other.
    if (p.IsKeyword("UNION") && !UnionMember) ParseUnion();
    // UnionFollows was set by ParseUnion just above, so this branch runs in the first query after
    // all its members have been parsed.
    if (UnionFollows && !UnionMember) {
        // The TOP after the last member belongs to the united result; the
        // member's own options took it unless it stands in parentheses.
        TDataQuery* last = NextUnion;
        while (last && last->NextUnion) last = last->NextUnion;
        // A TopCount below zero means that no TOP was given. For "SELECT a FROM t UNION SELECT a
        // FROM u TOP 5" the member has read 5; the first query takes it over and the member goes
        // back to -1, so that its own rows are not cut.
        if (last && !last->Parenthesised && last->TopCount >= 0) {
            TopCount = last->TopCount;
            last->TopCount = -1;
        }
        // In "... UNION SELECT a FROM u ORDER BY a TOP 5" the member stopped at ORDER, so both
        // clauses are read here. With "TOP 5 ORDER BY a" the count was already moved above, and
        // ParseTop finds no TOP and leaves it alone.
        if (p.IsKeyword("ORDER")) ParseOrderBy();
        ParseTop();
        if (!SubSelect) ParseStatementEnd();
    } else if (!UnionFollows && !SubSelect && !UnionMember) {
        // Sub-selects and union members skip the end check, because the tokens after them belong
        // to the enclosing statement or to the first query of the chain.
        ParseStatementEnd();
    }
}

// Walks back to the head of the union chain, because InsertSource points to the first query; that
// way later members get the INSERT stop words too. PreviousQuery and InsertSource must be set
// before the FROM list is parsed, or the plain stop words are used.
bool TDataQuery::IsInsertSource() const {
    const TDataQuery* first = this;
    while (first->PreviousQuery) first = first->PreviousQuery;
    const TDataQuery* main = Statement->MainQuery();
    return main && main != this && main->InsertSource == first;
}

// The expression of a select column and what it makes of the column.
void TDataQuery::ParseResultExpression(TResultField& field) {
    // Sorts the expression by its root node: a bare column, an aggregate call, or anything else,
    // which becomes a calculated column. ParseResultField must have marked the start of the
    // expression, since the source text is taken from that mark.
    TExpressionParser& p = Parser();
    field.Expression = ParseItem(SourceColumnLocation, SourceColumnFlags, &TExpressionParser::ParseExpression);
    if (!field.Expression) Fail("Source column expression is empty");
    TExpToken& tree = *field.Expression;
    if (tree.Kind == ekColumn) {
        std::string room;
        AssignSqlName(field.SourceText, p.MarkedTextView(room));
        AssignSqlName(field.TableName, tree.TableName);
        field.SetColumnName(tree.ColumnName);
    } else if (tree.Kind == ekFunction && IsAggregateCode(tree.Code)) {
        field.AggregateKind = AggregateKindOfCode(tree.Code);
        if (field.AggregateKind == akAvg) HasAvg = true;
        // "SUM(t.Price)" takes its table and column name from the argument but clears the result
        // name, so the sum does not pass for the column itself. "SUM(Price * 2)" has no single
        // column and is kept as calculated, with its text. An aggregate without an argument node
        // skips both.
        if (const TExpToken* argument = tree.GetArgument(0)) {
            if (ContainsAggregate(argument)) Fail("Aggregate functions cannot be nested");
            if (argument->Kind == ekColumn) {
                field.TableName = SqlName(argument->TableName);
                field.ColumnName = SqlName(argument->ColumnName);
                field.ResultName.clear();
            } else {
                field.Calculated = true;
                field.SourceText = SqlName(p.GetMarkedText());
                HasCalculatedColumns = true;
            }
        }
    } else {
        // The root is no aggregate here, so one found deeper, as in "SUM(a) / 2", is part of a
        // larger expression and is refused.
        if (ContainsAggregate(&tree)) Fail("Aggregate functions cannot be used within expressions");
        field.Calculated = true;
        field.SourceText = SqlName(p.GetMarkedText());
        HasCalculatedColumns = true;
    }
}

// Reads one item of the select list with its optional result name and stops on the token after it,
// which ParseSelect checks for a comma.
void TDataQuery::ParseResultField() {
    TExpressionParser& p = Parser();
    p.MarkExpressionStart();
    // A "*" alone keeps no node: the expansion replaces it (until then
    // ResultColumnNode stands for it). Nor does it keep its text, which is
    // its name (ExpressionText).
    p.Location = SourceColumnLocation;
    const bool star = p.TakeLoneStar(SourceColumnFlags);
    p.Location = "SQL statement";
    // A "*" that is the whole list (FROM follows it) makes no item: the
    // expansion puts the columns of the tables straight into the list.
    if (star && SelectList.empty() && p.IsKeyword("FROM")) {
        StarUnexpanded = true;
        return;
    }
    // Room for a usual list at once rather than growth per column.
    if (SelectList.empty()) SelectList.reserve(SelectListRoom);
    // The field joins the list before it is filled, so the reference below stays valid: the list
    // holds pointers, and its growth does not move the field.
    SelectList.push_back(std::make_unique<TResultField>(this));
    TResultField& field = *SelectList.back();
    if (star) {
        // The new column's name is empty; "*" leaves its result name so.
        field.ColumnName.push_back('*');
    } else {
        ParseResultExpression(field);
    }
    // The result name: after AS, or a name that does not start the INTO or
    // FROM clause; "t.x" names the result x.
    if (p.IsKeyword("AS")) {
        p.NextToken();
        if (!p.IsSymbolOrString()) FailInsteadFound("Symbol or string expected after AS keyword, instead found '");
    } else if (!p.IsSymbolOrString() || p.IsKeyword("INTO") || p.IsKeyword("FROM")) {
        return;
    }
    field.ResultName = SqlName(p.GetTokenText());
    field.ResultNameDerived = false;
    p.NextToken();
    // For "a AS t.x" the result name is first t and is then replaced by x; the qualifier is not
    // kept.
    if (p.IsToken('.')) {
        p.NextToken();
        if (!p.IsSymbolOrString())
            FailInsteadFound("Symbol or string expected after table correlation name, instead found '");
        field.ResultName = SqlName(p.GetTokenText());
        p.NextToken();
    }
}

void TDataQuery::ParseInto() {
    TExpressionParser& p = Parser();
    // Sub-selects and later union members are not the main query, so they cannot have a target.
    // The first query of a union can, if it is the main query.
    if (this != Statement->MainQuery()) Fail("The INTO clause can only be used with the master query");
    p.NextToken();
    LiveResultWanted = false;
    // After MEMORY the target is a single name token; otherwise it is read as a table name path.
    if (p.IsKeyword("MEMORY")) {
        InMemory = true;
        TargetName.clear();
        p.NextToken();
        if (p.IsSymbolOrString()) {
            TargetName = SqlName(p.GetTokenText());
            p.NextToken();
        }
        return;
    }
    TargetName = SqlName(ParseTableNamePath("Result table name expected in INTO clause, instead found '"));
}

void TDataQuery::ParseFromList(TKeywordView stopWords) {
    TExpressionParser& p = Parser();
    // This count is shared: ParseFromTable raises it for each opening parenthesis and ParseJoins
    // lowers it as join conditions are closed.
    openParentheses_ = 0;
    for (;;) {
        ParseFromTable(stopWords);
        if (!p.IsToken(',')) break;
        // A comma counts as a join although it adds nothing to JoinList, so HasJoins can be true
        // while JoinList is empty, as for "FROM a, b".
        HasJoins = true;
        p.NextToken();
    }
}

void TDataQuery::ParseFromTable(TKeywordView stopWords) {
    TExpressionParser& p = Parser();
    TSourceTable* table = AppendSourceTable();
    // Parentheses group joins and produce no node of their own. "((a JOIN b ON ...) JOIN c ON
    // ...)" raises the count to 2 here; ParseJoins takes it to 1 after the condition of b and to 0
    // after that of c.
    while (p.IsToken('(')) {
        ++openParentheses_;
        p.NextToken();
    }
    if (p.IsKeyword("MEMORY")) {
        table->InMemory = true;
        p.NextToken();
    }
    std::string room;
    table->SetTableName(ParseTableNamePath("Table name expected after FROM keyword, instead found '", room));
    ParseCorrelationName(*table, stopWords);
    CheckCorrelationName(table->CorrelationName, table);
    ParseJoins();
}

void TDataQuery::ParseJoins() {
    TExpressionParser& p = Parser();
    static constexpr std::string_view JoinStartWords[] = {"JOIN", "INNER", "LEFT", "RIGHT"};
    static constexpr TKeywords JoinStarts(JoinStartWords);
    auto startsJoin = [&] { return p.IsAnyKeyword(JoinStarts); };
    if (!startsJoin()) return;
    do {
        // A bare JOIN is an inner join. Each branch below ends with JOIN as the current token, so
        // the one NextToken after them serves all forms; "LEFT OUTER JOIN b" and "LEFT JOIN b"
        // both give jkLeftOuter.
        uint8_t kind = jkInner;
        if (p.IsKeyword("INNER")) {
            p.NextToken();
            if (!p.IsKeyword("JOIN")) FailInsteadFound("JOIN keyword expected after INNER keyword, instead found '");
        } else if (p.IsKeyword("LEFT") || p.IsKeyword("RIGHT")) {
            const bool left = p.IsKeyword("LEFT");
            kind = left ? jkLeftOuter : jkRightOuter;
            p.NextToken();
            if (p.IsKeyword("OUTER")) p.NextToken();
            if (!p.IsKeyword("JOIN"))
                FailInsteadFound(left ? "JOIN keyword expected after LEFT or OUTER keyword, instead found '"
                                      : "JOIN keyword expected after RIGHT or OUTER keyword, instead found '");
        }
        p.NextToken();  // JOIN
        HasJoins = true;
        TSourceTable* joined = AppendSourceTable();
        if (p.IsKeyword("MEMORY")) {
            joined->InMemory = true;
            p.NextToken();
        }
        std::string room;
        joined->SetTableName(ParseTableNamePath("Table name expected after JOIN keyword, instead found '", room));
        ParseCorrelationName(*joined, JoinTableStops);
        CheckCorrelationName(joined->CorrelationName, joined);
        if (!p.IsKeyword("ON")) FailInsteadFound("ON keyword expected in JOIN clause, instead found '");
        p.NextToken();
        ParseJoinCondition(joined, kind);
        // A closing parenthesis is taken only while one opened in the FROM list is pending. Any
        // other, such as the one that ends a parenthesised SELECT, stays for ParseSelect.
        while (openParentheses_ > 0 && p.IsToken(')')) {
            p.NextToken();
            --openParentheses_;
        }
    } while (startsJoin());
    if (p.IsKeyword("FULL")) Fail("Full outer joins are currently not supported in SQL SELECT statements");
    if (openParentheses_ > 0) Fail("Mismatched join parentheses");
}

void TDataQuery::ParseJoinCondition(TSourceTable* joined, uint8_t kind) {
    TExpTokenPtr condition = ParseItem(JoinLocation, JoinFlags, &TExpressionParser::ParseExpression);
    if (!condition) Fail("JOIN clause is empty");
    // JoinList owns the expression and its condition, and refers to the joined table by pointer.
    // Its order is the order of the joins in the text.
    JoinList.push_back(std::make_unique<TJoinExpression>(this, joined, std::move(condition), kind));
}

void TDataQuery::ParseWhere() {
    Parser().NextToken();
    HasWhere = true;
    Where = ParseItem(WhereLocation, WhereFlags, &TExpressionParser::ParseExpression);
    if (!Where) Fail("WHERE clause is empty");
}

// An item of GROUP BY or ORDER BY: a name, table.name, or a column number.
template <class Item>
void TDataQuery::ParseColumnItem(Item& item, const std::string& expected) {
    TExpressionParser& p = Parser();
    if (p.IsSymbolOrString()) {
        item.ColumnName = SqlName(p.GetTokenText());
        p.NextToken();
        if (p.IsToken('.')) {
            p.NextToken();
            // Until the dot is seen the first name counts as the column. For "t.x" the t moves
            // over to the table name and x takes its place.
            item.TableName = item.ColumnName;
            item.ColumnName = SqlName(p.GetTokenText());
            p.NextToken();
        }
    } else if (p.IsToken(tkInteger)) {
        std::string room;
        // "ORDER BY 2" sets the column number to 2 and leaves the names as they were. The number
        // is not compared with the select list here.
        item.ColumnNumber = IntegerTokenValue(p.TokenTextView(room));
        p.NextToken();
    } else {
        FailInsteadFound(expected);
    }
}

void TDataQuery::ParseGroupBy() {
    TExpressionParser& p = Parser();
    p.NextToken();
    if (!p.IsKeyword("BY")) FailInsteadFound("BY keyword expected after GROUP keyword, instead found '");
    p.NextToken();
    HasGroupBy = true;
    for (;;) {
        GroupBy.push_back(std::make_unique<TGroupByField>(this));
        ParseColumnItem(*GroupBy.back(), "Column name or column number expected in GROUP BY clause, instead found '");
        if (!p.IsToken(',')) break;
        p.NextToken();
    }
}

void TDataQuery::ParseHaving() {
    Parser().NextToken();
    HasHaving = true;
    HavingPresent = true;
    // GROUP BY is not required for HAVING at this point; the parser accepts either without the
    // other.
    Having = ParseItem(HavingLocation, HavingFlags, &TExpressionParser::ParseExpression);
    if (!Having) Fail("HAVING clause is empty");
}

// Called for a query's own ORDER BY, and by the first query of a union for the one that follows
// the last member.
void TDataQuery::ParseOrderBy() {
    TExpressionParser& p = Parser();
    p.NextToken();
    if (!p.IsKeyword("BY")) FailInsteadFound("BY keyword expected after ORDER keyword, instead found '");
    p.NextToken();
    HasOrderBy = true;
    for (;;) {
        OrderBy.push_back(std::make_unique<TOrderByField>(this));
        TOrderByField& item = *OrderBy.back();
        ParseColumnItem(item, "Column name or column number expected in ORDER BY clause, instead found '");
        // Ascending is the default, so ASC is merely skipped; DESC marks this one item and not
        // those after it.
        if (p.IsKeyword("ASC") || p.IsKeyword("ASCENDING")) {
            p.NextToken();
        } else if (p.IsKeyword("DESC") || p.IsKeyword("DESCENDING")) {
            item.Descending = true;
            p.NextToken();
        }
        if (!p.IsToken(',')) break;
        p.NextToken();
    }
    // NOCASE stands once after the last item and applies to the whole list: "ORDER BY a DESC, b
    // NOCASE" ignores case for both a and b.
    if (p.IsKeyword("NOCASE")) {
        OrderByNoCase = true;
        p.NextToken();
    }
}

// Without TOP this returns with TopCount unchanged, which ParseSelect relies on after moving a
// count from the last union member.
void TDataQuery::ParseTop() {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("TOP")) return;
    p.NextToken();
    if (!p.IsToken(tkInteger)) FailInsteadFound("Integer value expected after TOP keyword, instead found '");
    std::string room;
    TopCount = IntegerTokenValue(p.TokenTextView(room));
    p.NextToken();
}

// The options are tested once each in this order, so one written out of turn is left unread: after
// "LANGUAGE x" a TOP is no longer picked up here.
void TDataQuery::ParseSelectOptions() {
    TExpressionParser& p = Parser();
    ParseTop();
    if (p.IsKeyword("WITH")) {
        p.NextToken();
        if (!p.IsKeyword("LOCKS")) FailInsteadFound("LOCKS keyword expected after WITH keyword, instead found '");
        WithLocks = true;
        p.NextToken();
    }
    if (p.IsKeyword("LANGUAGE")) ParseLanguage();
    if (p.IsKeyword("ENCRYPTED")) ParseEncryption();
    if (p.IsKeyword("NOJOINOPTIMIZE")) {
        NoJoinOptimize = true;
        p.NextToken();
    }
}

void TDataQuery::ParseLanguage() {
    TExpressionParser& p = Parser();
    p.NextToken();
    const std::string language = p.GetTokenText();
    if (!IsValidLocaleName(language))
        Fail("Invalid language constant '" + language + "'" + " specified after LANGUAGE keyword");
    LocaleId = LocaleNameToId(language);
    LanguageGiven = true;
    p.NextToken();
    if (!p.IsKeyword("SORT")) return;
    p.NextToken();
    const std::string sort = p.GetTokenText();
    // A sort name is checked and converted against the locale just stored, so LANGUAGE must be
    // handled first. Without SORT, SortId and SortGiven keep their values.
    if (!IsValidCollationName(LocaleId, sort))
        Fail("Invalid sort constant '" + sort + "'" + " specified after SORT keyword");
    SortId = CollationNameToId(LocaleId, sort);
    SortGiven = true;
    p.NextToken();
}

void TDataQuery::ParseEncryption() {
    TExpressionParser& p = Parser();
    p.NextToken();
    if (!p.IsKeyword("WITH")) FailInsteadFound("WITH keyword expected after ENCRYPTED keyword, instead found '");
    p.NextToken();
    Password = SqlName(p.GetTokenText());
    // A zero-length password leaves Encrypted false, while EncryptedGiven still records that the
    // clause was written.
    Encrypted = !Password.empty();
    EncryptedGiven = true;
    p.NextToken();
}

// Parses the members in a loop rather than by recursion. For "A UNION B UNION ALL C" the first
// pass links A to B and the second links B to C, since B returns with the parser on the next
// UNION.
void TDataQuery::ParseUnion() {
    TExpressionParser& p = Parser();
    for (TDataQuery* query = this; p.IsKeyword("UNION"); query = query->NextUnion) {
        // This can hold for the first query alone, because members never read an ORDER BY
        // themselves.
        if (query->HasOrderBy) Fail("You cannot use an ORDER BY clause within a UNIONed query");
        query->UnionFollows = true;
        query->LiveResultWanted = true;
        TDataQuery* member = Statement->AddQuery();
        member->LiveResultWanted = true;
        query->NextUnion = member;
        p.NextToken();
        if (p.IsKeyword("ALL")) {
            // The flag belongs to the link between a query and its successor: in "A UNION B UNION
            // ALL C" it is false on A and true on B.
            query->UnionAll = true;
            p.NextToken();
        } else {
            query->UnionAll = false;
        }
        // NextUnion is already set, and the loop steps along it next. The member flag stops the
        // member from parsing further UNIONs or the statement end, even when the chain lies inside
        // a sub-select.
        member->Parse(/*subSelect=*/false, /*unionMember=*/true, /*previous=*/query);
    }
}

}  // namespace korund
