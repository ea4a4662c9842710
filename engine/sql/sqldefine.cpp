// Table, index and transaction statements as the parser accepts them:
//
// CREATE TABLE [IF NOT EXISTS] table "(" column-definition {"," ...}
//   [primary-key] [table-options] ")"
// ALTER TABLE table [alteration {"," alteration}] [table-options]
// DROP TABLE [IF EXISTS] table
// CREATE [UNIQUE] [ASC | DESC] [NOCASE] INDEX [IF NOT EXISTS] name ON table
//   "(" index-column {"," index-column} ")" [COMPRESS ...]
// DROP INDEX [IF EXISTS] [MEMORY] [directory "\"] table "." index
// START TRANSACTION; ROLLBACK [WORK]; COMMIT [WORK] [FLUSH]
//
// Carrying the definitions out is the DDL execution's.
#include "engine/cursor/convert.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/expcheck.h"
#include "engine/cursor/expparser.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

constexpr const char* TableColumnLocation = "table column";
constexpr const char* IndexColumnLocation = "index column";

// The words that start a primary key clause.
constexpr std::string_view PrimaryKeyStarts[] = {"CONSTRAINT", "PRIMARY",    "UNIQUE", "ASC",
                                                 "ASCENDING",  "DESC", "DESCENDING", "NOCASE"};

// The literals that DEFAULT, MIN and MAX accept; ParseColumnAttributes tests the CURRENT_ keywords
// separately.
bool IsConstantToken(const TExpressionParser& p) {
    return p.IsToken(tkSingleQuoted) || p.IsToken(tkDoubleQuoted) || p.IsToken(tkInteger) || p.IsToken(tkFloat);
}

}  // namespace

bool TDataQuery::IsAnyKeyword(std::span<const std::string_view> words) const {
    return Parser().IsAnyKeyword(words);
}

bool TDataQuery::IsAnyKeyword(TKeywordView words) const {
    return Parser().IsAnyKeyword(words);
}

// Reads an optional MEMORY and the table name into InMemory and TargetName. The caller's message
// serves both for a missing first token and, through ParseTableNamePath, for a missing name after
// MEMORY.
void TDataQuery::ParseTableTarget(const std::string& expected) {
    TExpressionParser& p = Parser();
    if (!p.IsSymbolOrString()) FailInsteadFound(expected);
    if (p.IsKeyword("MEMORY")) {
        InMemory = true;
        p.NextToken();
    }
    TargetName = SqlName(ParseTableNamePath(expected));
}

// Without IF nothing is consumed. Once IF has been read, NOT and EXISTS must follow, and the flag
// is set only after the full phrase.
void TDataQuery::ParseIfNotExists() {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("IF")) return;
    p.NextToken();
    if (!p.IsKeyword("NOT")) FailInsteadFound("NOT keyword expected after IF keyword, instead found '");
    p.NextToken();
    if (!p.IsKeyword("EXISTS")) FailInsteadFound("EXISTS keyword expected after NOT keyword, instead found '");
    p.NextToken();
    IfNotExists = true;
}

void TDataQuery::ParseIfExists() {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("IF")) return;
    p.NextToken();
    if (!p.IsKeyword("EXISTS")) FailInsteadFound("EXISTS keyword expected after IF keyword, instead found '");
    p.NextToken();
    IfExists = true;
}

// ---- CREATE TABLE, ALTER TABLE, DROP TABLE ----

void TDataQuery::ParseCreateTable() {
    TExpressionParser& p = Parser();
    // On entry the current token is still the keyword TABLE.
    p.NextToken();
    ParseIfNotExists();
    ParseTableTarget("Table name expected after CREATE TABLE keywords, instead found '");
    if (!p.IsToken('(')) FailInsteadFound("Left parentheses expected before list of table columns, instead found '");
    p.NextToken();
    // These words end the column list after a comma. The comma before a primary key is therefore
    // optional: in (a INTEGER, PRIMARY KEY (a)) the loop condition stops at PRIMARY, and in (a
    // INTEGER PRIMARY KEY (a)) the missing comma ends the loop.
    static constexpr std::string_view ColumnListEnds[] = {
        "CONSTRAINT", "PRIMARY",     "UNIQUE", "ASC",  "ASCENDING", "DESC",      "DESCENDING",
        "NOCASE",     "TEXT",        "DESCRIPTION", "BLOB", "LANGUAGE",  "ENCRYPTED", "USER"};
    while (!IsAnyKeyword(ColumnListEnds) && !p.IsToken(')')) {
        ColumnDefinitions.push_back(std::make_unique<TCreateField>(this));
        TCreateField& field = *ColumnDefinitions.back();
        ParseColumnDefinition(field, /*typeRequired=*/true);
        if (!p.IsToken(',')) ParseColumnAttributes(field, /*alter=*/false);
        if (!p.IsToken(',')) break;
        p.NextToken();
    }
    if (IsAnyKeyword(PrimaryKeyStarts)) ParsePrimaryKey(/*add=*/false, /*redefine=*/false);
    ParseCreateTableOptions();
    if (!p.IsToken(')')) FailInsteadFound("Right parentheses expected after CREATE TABLE statement, instead found '");
    p.NextToken();
    ParseStatementEnd();
}

// Column changes are collected in ColumnDefinitions and primary key changes in IndexDefinitions,
// each item marked by its Add, Redefine or Drop flag. A word other than ADD, REDEFINE or DROP ends
// the list, so a statement with table options alone is accepted too.
void TDataQuery::ParseAlterTable() {
    TExpressionParser& p = Parser();
    p.NextToken();
    ParseTableTarget("Table name expected after ALTER TABLE keywords, instead found '");
    while (p.IsKeyword("ADD") || p.IsKeyword("REDEFINE") || p.IsKeyword("DROP")) {
        if (p.IsKeyword("DROP")) {
            p.NextToken();
            if (p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY")) {
                // The name is stepped over and not kept: DROP CONSTRAINT x PRIMARY KEY leaves the
                // same item as DROP PRIMARY KEY.
                if (p.IsKeyword("CONSTRAINT")) {
                    p.NextToken();
                    p.NextToken();  // the constraint's name
                }
                IndexDefinitions.push_back(std::make_unique<TCreateIndex>(this));
                IndexDefinitions.back()->Drop = true;
                if (!p.IsKeyword("PRIMARY")) FailInsteadFound("PRIMARY keyword expected, instead found '");
                p.NextToken();
                if (!p.IsKeyword("KEY")) FailInsteadFound("KEY keyword expected after PRIMARY keyword, instead found '");
                p.NextToken();
            } else {
                if (p.IsKeyword("COLUMN")) p.NextToken();
                ColumnDefinitions.push_back(std::make_unique<TCreateField>(this));
                ColumnDefinitions.back()->Drop = true;
                ParseColumnDefinition(*ColumnDefinitions.back(), /*typeRequired=*/false);
            }
        } else {
            const bool add = p.IsKeyword("ADD");
            p.NextToken();
            if (IsAnyKeyword(PrimaryKeyStarts)) {
                ParsePrimaryKey(add, !add);
            } else {
                if (p.IsKeyword("COLUMN")) p.NextToken();
                ColumnDefinitions.push_back(std::make_unique<TCreateField>(this));
                TCreateField& field = *ColumnDefinitions.back();
                field.Add = add;
                field.Redefine = !add;
                // ADD needs a type. REDEFINE may go without one, as in REDEFINE a DESCRIPTION 'x',
                // which gives an attribute only.
                ParseColumnDefinition(field, /*typeRequired=*/add);
                static constexpr std::string_view AttributeStarts[] = {
                    "AT", "DESCRIPTION", "NOT", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM", "CHARCASE"};
                // A second name after REDEFINE is the column's new name. In REDEFINE a b INTEGER
                // the first call takes a without a type; b is neither an attribute word nor the
                // end of the item, so the second call reads b INTEGER. In REDEFINE a INTEGER, DROP
                // c the comma after the type rules out a second name.
                if (!add && !p.GetTokenText().empty() && !IsAnyKeyword(AttributeStarts) && !p.IsToken(';') &&
                    !p.IsToken(',') && !p.IsToken(tkEnd))
                    ParseColumnDefinition(field, /*typeRequired=*/false);
                if (!p.IsToken(',')) ParseColumnAttributes(field, /*alter=*/true);
            }
        }
        if (!p.IsToken(',')) break;
        p.NextToken();
    }
    ParseAlterTableOptions();
    ParseStatementEnd();
}

void TDataQuery::ParseDropTable() {
    Parser().NextToken();
    ParseIfExists();
    ParseTableTarget("Table name expected after DROP TABLE keywords, instead found '");
    ParseStatementEnd();
}

// ---- Columns ----

void TDataQuery::ParseColumnDefinition(TCreateField& field, bool typeRequired) {
    TExpressionParser& p = Parser();
    p.Location = TableColumnLocation;
    p.MarkExpressionStart();
    // ParsePrimary takes the name only; ParseDataType below reads the type after it into the same
    // token.
    TExpTokenPtr node = p.ParsePrimary(0);
    if (!node) Fail("Table column name is empty");
    // A quoted name arrives as a string constant, and its text becomes the column name.
    if (node->Kind == ekConstant && node->DataType == ftString && !node->IsParameter)
        node->SetColumnName(node->AsString());
    // The first name of a REDEFINE that renames the column.
    if (field.Column) {
        // The old name becomes the first operand of the new one: after REDEFINE a b the item's
        // column is b with a below it. The parent pointer stays valid because moving the node into
        // field.Column hands over ownership and does not move the token itself.
        field.Column->Parent = node.get();
        node->FirstOperand = std::move(field.Column);
    }
    // Clears the type that the name itself may carry, such as the string type of a quoted one, so
    // that a type other than ftNone afterwards comes from ParseDataType.
    node->DataType = ftNone;
    TExpToken& column = *node;
    field.Column = std::move(node);
    p.ParseDataType(column, 0, /*optional=*/!typeRequired);
    // Without a written type, as in DROP COLUMN a, there are no size arguments to work out.
    if (column.DataType != ftNone)
        SetTypeSizeFromArguments(KORUND_SQLPARSE, {}, TargetName, column, TableColumnLocation);
    field.DefinitionText = SqlName(p.GetMarkedText());
    p.Location = "SQL statement";
}

// Each attribute is optional but the order is fixed: AT, DESCRIPTION, NOT NULL, DEFAULT, MIN, MAX,
// CHARCASE. One written out of order stays unread for the caller. The Given flags take the value
// of alter, so they mark the attributes written in an ALTER TABLE and stay off for CREATE TABLE.
void TDataQuery::ParseColumnAttributes(TCreateField& field, bool alter) {
    TExpressionParser& p = Parser();
    if (alter && p.IsKeyword("AT")) {
        p.NextToken();
        if (!p.IsToken(tkInteger)) FailInsteadFound("Integer value expected after AT keyword, instead found '");
        const int32_t at = IntegerTokenValue(p.GetTokenText());
        // Larger values are held at 65535; the cast alone would wrap and turn 70000 into 4464.
        field.Position = static_cast<uint16_t>(at > 65535 ? 65535 : at);
        p.NextToken();
    }
    if (p.IsKeyword("DESCRIPTION")) {
        p.NextToken();
        field.Description = SqlName(p.GetTokenText());
        field.DescriptionGiven = alter;
        p.NextToken();
    }
    if (p.IsKeyword("NOT")) {
        p.NextToken();
        if (!p.IsKeyword("NULL")) FailInsteadFound("NULL keyword expected after NOT keyword, instead found '");
        field.Required = true;
        field.RequiredGiven = alter;
        p.NextToken();
    }
    // DEFAULT, MIN and MAX take one constant token or a CURRENT_ keyword.
    auto valueText = [&](std::string& text, bool& given, const std::string& expected) {
        p.NextToken();
        if (!IsConstantToken(p) && !p.IsKeyword("CURRENT_DATE") && !p.IsKeyword("CURRENT_TIME") &&
            !p.IsKeyword("CURRENT_TIMESTAMP"))
            FailInsteadFound(expected);
        // The token's text is stored without being evaluated, so CURRENT_DATE stays a keyword and
        // does not become the day of the statement.
        text = SqlName(p.GetTokenText());
        given = alter;
        p.NextToken();
    };
    if (p.IsKeyword("DEFAULT"))
        valueText(field.DefaultText, field.DefaultGiven, "Default expression expected after DEFAULT keyword, instead found '");
    if (p.IsKeyword("MIN") || p.IsKeyword("MINIMUM"))
        valueText(field.MinimumText, field.MinimumGiven,
                  "Minimum expression expected after MIN or MINIMUM keyword, instead found '");
    if (p.IsKeyword("MAX") || p.IsKeyword("MAXIMUM"))
        valueText(field.MaximumText, field.MaximumGiven,
                  "Maximum expression expected after MAX or MAXIMUM keyword, instead found '");
    if (p.IsKeyword("CHARCASE")) {
        p.NextToken();
        if (p.IsKeyword("UPPER"))
            field.CharCase = fccUpper;
        else if (p.IsKeyword("LOWER"))
            field.CharCase = fccLower;
        else if (p.IsKeyword("NOCHANGE"))
            field.CharCase = fccNone;
        else
            FailInsteadFound("UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found '");
        field.CharCaseGiven = alter;
        p.NextToken();
    }
}

// ---- Indexes ----

void TDataQuery::ParsePrimaryKey(bool add, bool redefine) {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("CONSTRAINT")) {
        p.NextToken();
        p.NextToken();  // the constraint's name
    }
    // The item is appended before its parts are read, as the index functions below fill it in
    // place. For CREATE TABLE both add and redefine are false.
    IndexDefinitions.push_back(std::make_unique<TCreateIndex>(this));
    TCreateIndex& index = *IndexDefinitions.back();
    index.Add = add;
    index.Redefine = redefine;
    // The options stand between the constraint's name and PRIMARY, as in CONSTRAINT k UNIQUE DESC
    // NOCASE PRIMARY KEY (a).
    ParseIndexOptions(index);
    if (!p.IsKeyword("PRIMARY")) FailInsteadFound("PRIMARY keyword expected, instead found '");
    p.NextToken();
    if (!p.IsKeyword("KEY")) FailInsteadFound("KEY keyword expected after PRIMARY keyword, instead found '");
    p.NextToken();
    ParseIndexColumns(index);
    ParseIndexCompression(index);
}

// Shared by primary keys and CREATE INDEX. The order is UNIQUE, direction, NOCASE, and each may be
// left out. ASC is only stepped over, because an index is ascending as long as Descending is not
// set.
void TDataQuery::ParseIndexOptions(TCreateIndex& index) {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("UNIQUE")) {
        index.Unique = true;
        p.NextToken();
    }
    if (p.IsKeyword("ASC") || p.IsKeyword("ASCENDING")) {
        p.NextToken();
    } else if (p.IsKeyword("DESC") || p.IsKeyword("DESCENDING")) {
        index.Descending = true;
        p.NextToken();
    }
    if (p.IsKeyword("NOCASE")) {
        index.CaseInsensitive = true;
        p.NextToken();
    }
}

// The loop parses a column before it looks for a comma, so an empty pair of parentheses is not
// accepted.
void TDataQuery::ParseIndexColumns(TCreateIndex& index) {
    TExpressionParser& p = Parser();
    if (!p.IsToken('(')) FailInsteadFound("Left parentheses expected, instead found '");
    p.NextToken();
    for (;;) {
        ParseIndexColumn(index);
        if (!p.IsToken(',')) break;
        p.NextToken();
    }
    if (!p.IsToken(')')) FailInsteadFound("Right parentheses expected, instead found '");
    p.NextToken();
}

void TDataQuery::ParseIndexColumn(TCreateIndex& index) {
    TExpressionParser& p = Parser();
    p.MarkExpressionStart();
    TExpTokenPtr node = ParseItem(IndexColumnLocation, 0, &TExpressionParser::ParsePrimary);
    if (!node) Fail("Index column name is empty");
    // Copied before the node is moved into the index, because the test for a qualified name comes
    // after the move. A column such as t.a is refused: the index belongs to the one table that the
    // statement names elsewhere.
    const std::string correlation = node->TableName;
    index.AppendColumn(std::move(node));
    index.ColumnText = SqlName(p.GetMarkedText());
    if (!correlation.empty())
        Fail("Invalid use of table correlation name '" + correlation + "'" + " specified in indexed columns");
}

// Without COMPRESS the item keeps the compression it was created with.
void TDataQuery::ParseIndexCompression(TCreateIndex& index) {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("COMPRESS")) return;
    p.NextToken();
    if (p.IsKeyword("FULL"))
        index.Compression = icFull;
    else if (p.IsKeyword("DUPBYTE"))
        index.Compression = icDuplicate;
    else if (p.IsKeyword("TRAILBYTE"))
        index.Compression = icTrailing;
    else if (p.IsKeyword("NONE"))
        index.Compression = icNone;
    else
        FailInsteadFound("FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found '");
    p.NextToken();
}

// Begins at the token after CREATE without stepping over one, because UNIQUE, the direction and
// NOCASE stand before INDEX. ParseCreateTable, in contrast, first skips its own keyword.
void TDataQuery::ParseCreateIndex() {
    TExpressionParser& p = Parser();
    IndexDefinitions.push_back(std::make_unique<TCreateIndex>(this));
    TCreateIndex& index = *IndexDefinitions.back();
    ParseIndexOptions(index);
    if (!p.IsKeyword("INDEX")) FailInsteadFound("INDEX keyword expected, instead found '");
    p.NextToken();
    ParseIfNotExists();
    if (!p.IsSymbolOrString()) FailInsteadFound("Index name expected after INDEX keyword, instead found '");
    index.IndexName = SqlName(p.GetTokenText());
    p.NextToken();
    if (!p.IsKeyword("ON")) FailInsteadFound("ON keyword expected after index name, instead found '");
    p.NextToken();
    ParseTableTarget("Table name expected after ON keyword, instead found '");
    ParseIndexColumns(index);
    ParseIndexCompression(index);
    ParseStatementEnd();
}

// Reads table.index as if it were a qualified column: the table part becomes TargetName and the
// column part IndexName.
void TDataQuery::ParseIndexName() {
    TExpTokenPtr node = ParseItem("index name expression", 0, &TExpressionParser::ParsePrimary);
    if (!node) Fail("Index name expression is empty");
    TargetName = SqlName(node->TableName);
    IndexName = SqlName(node->ColumnName);
}

void TDataQuery::ParseDropIndex() {
    TExpressionParser& p = Parser();
    p.NextToken();
    ParseIfExists();
    const std::string expected = "Table name expected after DROP INDEX keywords, instead found '";
    if (!p.IsSymbolOrString()) FailInsteadFound(expected);
    if (p.IsKeyword("MEMORY")) {
        InMemory = true;
        p.NextToken();
    }
    if (!p.IsSymbolOrString()) FailInsteadFound(expected);
    // Kept because the first name can turn out to be a directory. For DROP INDEX
    // data\orders.byname the first ParseIndexName reads data, and the backslash shows that it was
    // a directory. The second call then sets TargetName to orders and IndexName to byname, and
    // TargetName ends as data\orders.
    const std::string first = p.GetTokenText();
    ParseIndexName();
    if (p.IsToken('\\')) {
        p.NextToken();
        if (!p.IsSymbolOrString()) FailInsteadFound(expected);
        const std::string prefix = first + "\\";
        ParseIndexName();
        TargetName = SqlName(prefix + TargetName);
    }
    ParseStatementEnd();
}

// ---- Table options ----

void TDataQuery::ParseCreateTableOptions() { ParseTableOptions(/*alter=*/false); }

void TDataQuery::ParseAlterTableOptions() { ParseTableOptions(/*alter=*/true); }

// CREATE TABLE and ALTER TABLE share these options, which have to come in the order tested here;
// NOBACKUP is taken for ALTER TABLE alone. Unlike those of the columns, the Given flags here are
// set for both statements.
void TDataQuery::ParseTableOptions(bool alter) {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("TEXT")) ParseTextIndex();
    if (p.IsKeyword("DESCRIPTION")) {
        p.NextToken();
        Description = SqlName(p.GetTokenText());
        DescriptionGiven = true;
        p.NextToken();
    }
    if (p.IsKeyword("BLOB")) {
        p.NextToken();
        if (!p.IsKeyword("BLOCK")) FailInsteadFound("BLOCK keyword expected after BLOB keyword, instead found '");
        p.NextToken();
        if (!p.IsKeyword("SIZE")) FailInsteadFound("SIZE keyword expected after BLOCK keyword, instead found '");
        p.NextToken();
        if (!p.IsToken(tkInteger)) FailInsteadFound("Integer value expected after SIZE keyword, instead found '");
        const int32_t size = IntegerTokenValue(p.GetTokenText());
        BlobBlockSize = static_cast<uint16_t>(size > 65535 ? 65535 : size);
        BlobBlockSizeGiven = true;
        p.NextToken();
    }
    if (p.IsKeyword("LANGUAGE")) ParseLanguage();
    if (p.IsKeyword("ENCRYPTED")) ParseEncryption();
    // Called twice so that USER MAJOR VERSION and USER MINOR VERSION can both be written, in
    // either order. A call that does not find USER does nothing.
    ParseUserVersion();
    ParseUserVersion();
    if (p.IsKeyword("LAST")) ParseLastAutoInc();
    if (alter && p.IsKeyword("NOBACKUP")) {
        NoBackup = true;
        p.NextToken();
    }
}

void TDataQuery::ParseTextIndex() {
    TExpressionParser& p = Parser();
    // The text index uses the same item type as other indexes, so ParseIndexColumn serves it too.
    // Its uniqueness, direction and compression are set later by TextIndexDescriptorOf.
    TextIndex = std::make_unique<TCreateIndex>(this);
    p.NextToken();
    if (!p.IsKeyword("INDEX")) FailInsteadFound("INDEX keyword expected after TEXT keyword, instead found '");
    p.NextToken();
    if (!p.IsToken('(')) FailInsteadFound("Left parentheses expected after TEXTINDEX keyword, instead found '");
    p.NextToken();
    for (;;) {
        ParseIndexColumn(*TextIndex);
        if (!p.IsToken(',')) break;
        p.NextToken();
    }
    if (!p.IsToken(')')) FailInsteadFound("Right parentheses expected after TEXT INDEX clause, instead found '");
    p.NextToken();
    // STOP WORDS, SPACE CHARS and INCLUDE CHARS may each be left out but have to come in this
    // order. A character set that is not written keeps its earlier value.
    if (p.IsKeyword("STOP")) {
        p.NextToken();
        if (!p.IsKeyword("WORDS")) FailInsteadFound("WORDS keyword expected after STOP keyword, instead found '");
        p.NextToken();
        ParseStopWords();
    }
    if (p.IsKeyword("SPACE")) {
        p.NextToken();
        if (!p.IsKeyword("CHARS")) FailInsteadFound("CHARS keyword expected after SPACE keyword, instead found '");
        p.NextToken();
        ParseCharacterSet(SpaceChars);
    }
    if (p.IsKeyword("INCLUDE")) {
        p.NextToken();
        if (!p.IsKeyword("CHARS")) FailInsteadFound("CHARS keyword expected after INCLUDE keyword, instead found '");
        p.NextToken();
        ParseCharacterSet(IncludeChars);
    }
}

// Evaluates a constant expression during parsing and returns it as text. A null result gives an
// empty text. A string is copied out, since the token holding it is destroyed on return. Other
// types are converted, so 1 + 2 gives the text 3.
std::string TDataQuery::EvaluateTextValue(const char* location, const std::string& emptyText) {
    TExpTokenPtr tree = ParseItem(location, 0, &TExpressionParser::ParseAdditive);
    if (!tree) Fail(emptyText);
    // A value of constants only: every column name is unknown here.
    const TColumnResolver noColumns = [](TExpToken&) { return false; };
    // The check comes before the evaluation, so a column name in the expression is refused as a
    // parse error and never evaluated.
    CheckExpressionTypes(KORUND_SQLPARSE, {}, {}, /*resolveQuotedNames=*/false, /*wrapBooleans=*/false, noColumns,
                         this, nullptr, *tree, location);
    TExpTokenPtr value = EvaluateExpression(*tree, nullptr, this, SortId, LocaleId, nullptr);
    if (value->IsNull) return {};
    if (value->DataType == ftString) return std::string(value->AsString());
    TExpTokenPtr text = AllocExpToken();
    text->DataType = ftString;
    text->SetDataSize(static_cast<int32_t>(ConvertBufferSize));
    AssignConvertedValue(*text, *value);
    return text->IsNull ? std::string() : std::string(text->AsString());
}

void TDataQuery::ParseStopWords() {
    const std::string text = EvaluateTextValue("stop words", "Stop words are empty");
    StopWords = SplitString(text);
    // Set even when the text is empty, so that ExecuteCreateTable passes on the written list and
    // does not keep the default one.
    HasStopWords = true;
}

void TDataQuery::ParseCharacterSet(TCharSet& set) {
    set = StringToCharSet(EvaluateTextValue("character set", "Character set is empty"));
}

void TDataQuery::ParseUserVersion() {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("USER")) return;
    p.NextToken();
    // A word other than MAJOR has to be MINOR, so this one flag picks the message, the member and
    // its Given flag below.
    const bool major = p.IsKeyword("MAJOR");
    if (!major && !p.IsKeyword("MINOR"))
        FailInsteadFound("MAJOR or MINOR keyword expected after USER keyword, instead found '");
    p.NextToken();
    if (!p.IsKeyword("VERSION"))
        FailInsteadFound(major ? "VERSION keyword expected after MAJOR keyword, instead found '"
                               : "VERSION keyword expected after MINOR keyword, instead found '");
    p.NextToken();
    if (!p.IsToken(tkInteger)) FailInsteadFound("Integer value expected after VERSION keyword, instead found '");
    const int32_t v = IntegerTokenValue(p.GetTokenText());
    const uint16_t version = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    if (major) {
        UserMajorVersion = version;
        UserMajorVersionGiven = true;
    } else {
        UserMinorVersion = version;
        UserMinorVersionGiven = true;
    }
    p.NextToken();
}

void TDataQuery::ParseLastAutoInc() {
    TExpressionParser& p = Parser();
    p.NextToken();
    if (!p.IsKeyword("AUTOINC")) FailInsteadFound("AUTOINC keyword expected after LAST keyword, instead found '");
    p.NextToken();
    ParseAutoIncValue();
}

void TDataQuery::ParseAutoIncValue() {
    // ParseUnary lets a sign stand before the number. The constant is then either the parsed token
    // itself or the operand of a unary one: for -5 the operand is 5 and negate is true, which
    // gives -5 at the end. A plus sign is looked through without changing the value.
    TExpTokenPtr node = ParseItem("next auto-increment number", 0, &TExpressionParser::ParseUnary);
    if (!node) Fail("Next auto-increment number is empty");
    const TExpToken* constant = node.get();
    bool negate = false;
    if (node->Kind == ekUnary && (node->Code == ecNegate || node->Code == ecUnaryPlus) && node->FirstOperand) {
        negate = node->Code == ecNegate;
        constant = node->FirstOperand.get();
    }
    // A parameter has no fixed value while the statement is parsed, so it is refused like any
    // other non-constant.
    if (constant->Kind != ekConstant || constant->DataType != ftInteger || constant->IsParameter)
        Fail("Integer constant expected after AUTOINC keyword, instead found '" + node->Text + "'");
    const int32_t value = constant->Get<int32_t>();
    LastAutoIncValue = negate ? -value : value;
}

// ---- Transactions ----

void TDataQuery::ParseStartTransaction() {
    Parser().NextToken();
    ParseStatementEnd();
}

void TDataQuery::ParseRollback() {
    TExpressionParser& p = Parser();
    p.NextToken();
    if (p.IsKeyword("WORK")) p.NextToken();
    ParseStatementEnd();
}

void TDataQuery::ParseCommit() {
    TExpressionParser& p = Parser();
    p.NextToken();
    if (p.IsKeyword("WORK")) p.NextToken();
    // The same member is set by the COMMIT clause of INSERT, UPDATE and DELETE.
    if (p.IsKeyword("FLUSH")) {
        Flush = true;
        p.NextToken();
    }
    ParseStatementEnd();
}

}  // namespace korund
