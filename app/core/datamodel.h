#pragma once
// The data model of the data pool: table families and their prefixes, the
// columns of every prefix, the fields stored enciphered, record identifiers,
// database numbers, level codes, order numbers and their subtrees, and the
// lists of discovered databases.
//
// Threads: everything here belongs to the UI thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/fields.h"

namespace app {

// ---------------------------------------------------------------- columns of every prefix

struct TColumnInfo {
    std::string_view Name;
    std::string_view Type;  // as the table is created: "char(12)", "autoinc", ...
};

struct TTableSchema {
    std::string_view Prefix;
    std::span<const TColumnInfo> Columns;
    std::span<const std::string_view> Enciphered;  // fields held in cipher text in release builds
};

// GK, BE, RG, UN, AT, AD, AL, ZI, SY; null for any other prefix.
const TTableSchema* SchemaOf(std::string_view prefix);
std::span<const TTableSchema> TableSchemas();

// The field type and size of a column type text; false for an unknown one.
bool FieldTypeOfColumn(std::string_view type, platform::db::TFieldType& fieldType, int& size);
// The field definitions of a prefix's columns, in order.
void AddSchemaFieldDefs(platform::db::TFieldDefs& defs, const TTableSchema& schema);

// ---------------------------------------------------------------- families

struct TFamilyInfo {
    std::string_view Name;  // "TeSu", "Unterlage", "Adress", "Zusatz"
    std::span<const std::string_view> Prefixes;
    std::string_view MissingText;  // the discovery's line when no maker database is there
    bool UpperSuffix;              // the suffix taken from the file name is upper-cased
};
// In the order of every loop over them: hazard catalogue, documents,
// addresses, additional data.
std::span<const TFamilyInfo> Families();
enum TFamilyIndex { fiTeSu = 0, fiUnterlage = 1, fiAdress = 2, fiZusatz = 3 };

// ---------------------------------------------------------------- names

inline constexpr std::string_view CustomSuffix = "CUSTOM";
inline constexpr std::string_view RootSequence = "000001";
// A table suffix: six letters or digits (ASCII).
bool IsTableSuffix(std::string_view suffix);
// A file name of a table of the prefix: prefix + suffix + ".DAT", compared
// without regard to case; the suffix as written in the name.
std::optional<std::string> SuffixOfDataFile(std::string_view fileName, std::string_view prefix);
// A name for SQL: in double quotes, a double quote inside doubled.
std::string QuoteSqlName(std::string_view name);
// A string constant for SQL: the same quoting.
inline std::string QuoteSqlString(std::string_view value) { return QuoteSqlName(value); }
// A prefix that a LIKE pattern may take literally: no '%' and no '_'.
bool IsLiteralLikePrefix(std::string_view prefix);
// The database number of a record identifier: its first six characters.
std::string DatabaseNumberOf(std::string_view id);

// ---------------------------------------------------------------- trees, levels, order numbers

enum class TTree { Catalogue, Documents };
// The length of the order-number prefix that spans the subtree of an entry
// of a level ("D", "G", ...); 0 for a level the tree does not have. A
// catalogue trade (G) whose order number has "3" as its fifth character
// spans 5, any other 8.
int SubtreePrefixLength(TTree tree, std::string_view levelCode, std::string_view oz);
// The order number cut to the subtree length of the level (empty when the
// level is unknown).
std::string SubtreePrefix(TTree tree, std::string_view levelCode, std::string_view oz);

// The order-number object of the hazard catalogue.
class TTeSuOZTemp {
public:
    // Groups from the text by position; a group that is short or not all
    // digits counts as 0, a missing letter as "0".
    void SetOZ(std::string_view oz);
    void SetLevel1(int v);
    void SetLevel2(int v);
    void SetLevel3(int v);
    void SetLevel4(int v);
    void SetLevel5(int v);
    void SetLetter(char c);
    // 1 to 5: the group, 6: the letter's character code; others do nothing.
    void IncLevel(int level);

    int Level(int i) const { return (i >= 1 && i <= 5) ? levels_[static_cast<size_t>(i - 1)] : 0; }
    char Letter() const { return letter_; }
    const std::string& DisplayText() const { return display_; }
    const std::string& RawText() const { return raw_; }

private:
    void SetLevel(int i, int v);
    void BuildRaw();
    void BuildDisplay();

    int levels_[5] = {0, 0, 0, 0, 0};
    char letter_ = '0';
    std::string display_;
    std::string raw_;
};

// The catalogue's raw order number of five groups and a letter.
std::string FormatCatalogueOZ(int g1, int g2, int g3, int g4, int g5, char letter);

// The walk up the parent chain from an entry: the identifiers from the
// entry itself to its root, the root last. The walk ends at a parent "0"
// (a root), at a parent that is not there (an orphan), at a self-parent, at
// an identifier seen before (a cycle) and after maxDepth steps, so that a
// damaged catalogue never hangs it. parentOf gives the parent of an
// identifier, or nothing when the identifier is not in the table.
struct TParentWalk {
    std::vector<std::string> Chain;  // entry first
    bool Complete = false;           // ended at a root
};
TParentWalk WalkParents(std::string_view id,
                        const std::function<std::optional<std::string>(const std::string&)>& parentOf,
                        int maxDepth = 64);

// ---------------------------------------------------------------- discovered databases

struct TDBInfo {
    std::string DisplayName;
    std::string Suffix;
    std::string DBNr;
};

// A list of databases sorted by database number, owning its entries; a
// number already in the list is not added again.
class TDBInfoList {
public:
    // False (nothing added) when the number is there already.
    bool Add(std::string key, std::unique_ptr<TDBInfo> info);
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Key(int i) const { return items_.at(static_cast<size_t>(i)).first; }
    TDBInfo& Items(int i) const { return *items_.at(static_cast<size_t>(i)).second; }
    TDBInfo* Find(std::string_view key) const;
    // Emptied from its last entry.
    void Clear();

private:
    std::vector<std::pair<std::string, std::unique_ptr<TDBInfo>>> items_;
};

}  // namespace app
