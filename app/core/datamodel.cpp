/*
 * Describes the tables of the data pool as constant data and gives the small rules that work on
 * names, order numbers and database lists. Column texts are turned into field types by
 * FieldTypeOfColumn, which AddSchemaFieldDefs uses to build field definitions. A family groups the
 * prefixes of tables that share a suffix, and SuffixOfDataFile gets that suffix from a file name.
 * TTeSuOZTemp keeps an order number as five groups and a letter, from which its two texts are
 * built. WalkParents follows parent links through a callback, and TDBInfoList is a vector kept
 * sorted for binary search.
 */
#include "app/core/datamodel.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/rtl/cp1252.h"

namespace app {

using platform::db::TFieldType;

namespace {

// ---------------------------------------------------------------- columns

constexpr TColumnInfo TreeColumns[] = {
    {"ID", "char(12)"},       {"AID", "autoinc"},       {"PID", "char(12)"}, {"TT", "char(1)"},
    {"OZ", "char(15)"},       {"TEXTDAT", "char(215)"}, {"TEXTMEMO", "blob(0,1)"},
    {"USB", "boolean"},       {"OID", "char(12)"}};
constexpr TColumnInfo BEColumns[] = {
    {"ID", "char(12)"},      {"AID", "autoinc"},       {"PID", "char(12)"},     {"BES", "char(215)"},
    {"BESMEMO", "blob(0,1)"}, {"BGVNEU", "char(10)"},  {"BGVALT", "char(10)"},  {"USB", "boolean"}};
constexpr TColumnInfo RGColumns[] = {{"ID", "char(12)"}, {"AID", "autoinc"}, {"PID", "char(12)"},
                                     {"RGW", "char(90)"}, {"ORD", "char(90)"}, {"USB", "boolean"}};
constexpr TColumnInfo ATColumns[] = {{"ID", "autoinc"}, {"PID", "integer"}, {"TEXTDAT", "char(90)"}};
constexpr TColumnInfo ADColumns[] = {
    {"ID", "autoinc"},           {"PID", "integer"},          {"FIRST_NAME", "char(50)"},
    {"MIDDLE_NAME", "char(50)"}, {"LAST_NAME", "char(90)"},   {"FULL_NAME", "char(215)"},
    {"TITLE", "char(30)"},       {"COMPANY_NAME", "char(160)"}, {"COMPANY_NAME2", "char(160)"},
    {"STREET", "char(90)"},      {"ZIP", "char(90)"},         {"CITY", "char(90)"},
    {"COUNTRY", "char(50)"},     {"STATE", "char(50)"},       {"TEL_BUSINESS", "char(50)"},
    {"TEL_PRIVAT", "char(30)"},  {"TEL_MOBIL", "char(30)"},   {"FAX", "char(50)"},
    {"EMAIL1", "char(160)"},     {"EMAIL2", "char(100)"},     {"HOMEPAGE", "char(160)"},
    {"MODIFY_DATE", "timestamp"}, {"DSNR", "integer"},        {"ATYP", "char(2)"}};
constexpr TColumnInfo ALColumns[] = {{"ID", "autoinc"},   {"BLNR", "integer"}, {"DSNR", "integer"},
                                     {"PLZ", "char(25)"}, {"ORT", "char(50)"}, {"LKST", "char(50)"},
                                     {"TYP", "char(3)"}};
constexpr TColumnInfo ZIColumns[] = {{"ID", "autoinc"}, {"RGW", "char(50)"}, {"ORD", "char(50)"}, {"PAGE", "char(25)"}};
constexpr TColumnInfo SYColumns[] = {{"ID", "autoinc"}, {"PID", "integer"}, {"TEXTDAT", "char(90)"},
                                     {"PICPATH", "char(215)"}};

// Each list of enciphered names has to repeat names of its column table exactly, since the two are
// tied together only by spelling.
constexpr std::string_view TextdatOnly[] = {"TEXTDAT"};
constexpr std::string_view BECiphered[] = {"BES"};
constexpr std::string_view RGCiphered[] = {"RGW", "ORD"};
constexpr std::string_view ADCiphered[] = {"LAST_NAME", "FULL_NAME",    "COMPANY_NAME", "COMPANY_NAME2",
                                           "STREET",    "ZIP",          "CITY",         "TEL_BUSINESS",
                                           "FAX",       "EMAIL1",       "HOMEPAGE"};
constexpr std::string_view ALCiphered[] = {"PLZ", "ORT", "LKST"};
constexpr std::string_view ZICiphered[] = {"RGW", "ORD", "PAGE"};
constexpr std::string_view SYCiphered[] = {"TEXTDAT", "PICPATH"};

// GK and UN share one column set, so a change to TreeColumns alters both. SY has a schema but
// belongs to no family below, so a loop over the families does not reach it.
constexpr TTableSchema Schemas[] = {
    {"GK", TreeColumns, TextdatOnly}, {"BE", BEColumns, BECiphered}, {"RG", RGColumns, RGCiphered},
    {"UN", TreeColumns, TextdatOnly}, {"AT", ATColumns, TextdatOnly}, {"AD", ADColumns, ADCiphered},
    {"AL", ALColumns, ALCiphered},    {"ZI", ZIColumns, ZICiphered},  {"SY", SYColumns, SYCiphered}};

// ---------------------------------------------------------------- families

constexpr std::string_view TeSuPrefixes[] = {"GK", "BE", "RG"};
constexpr std::string_view UnterPrefixes[] = {"UN"};
constexpr std::string_view AdressPrefixes[] = {"AT", "AD", "AL"};
constexpr std::string_view ZusatzPrefixes[] = {"ZI"};

// The order must agree with TFamilyIndex and with the arrays of lists the data module indexes by
// family position. The first prefix of a family is the one discovery scans for; the others are
// then expected with the same suffix.
constexpr TFamilyInfo FamilyTable[] = {
    {"TeSu", TeSuPrefixes, " sind keine TeSu-Datenbanken vorhanden!", true},
    {"Unterlage", UnterPrefixes, " sind keine Unterlage-Datenbanken vorhanden!", true},
    {"Adress", AdressPrefixes, " sind keine Adress-Datenbanken vorhanden!", true},
    {"Zusatz", ZusatzPrefixes, " sind keine Zusatz-Datenbanken vorhanden!", false}};

// ---------------------------------------------------------------- subtree lengths

struct TLevelLength {
    TTree Tree;
    char Level;
    int Length;
};
// The catalogue lengths follow the layout 2+3+3+3+3+1 of FormatCatalogueOZ: D ends after the first
// group (2), G after the third (8), T after the fourth (11), E after the fifth (14), and L takes
// all 15 characters.
constexpr TLevelLength LevelLengths[] = {
    {TTree::Catalogue, 'D', 2},  {TTree::Catalogue, 'G', 8},  {TTree::Catalogue, 'T', 11},
    {TTree::Catalogue, 'E', 14}, {TTree::Catalogue, 'L', 15}, {TTree::Documents, 'D', 2},
    {TTree::Documents, 'A', 4},  {TTree::Documents, 'B', 6},  {TTree::Documents, 'R', 8},
    {TTree::Documents, 'E', 10}, {TTree::Documents, 'L', 15}};

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A group of digits by position; 0 when short or not all digits.
int DigitGroup(std::string_view text, size_t from, size_t length) {
    // A text that ends inside the group counts as 0, not as the digits that are there. Callers ask
    // for two or three digits, so the sum cannot overflow.
    if (text.size() < from + length) return 0;
    int v = 0;
    for (size_t i = from; i < from + length; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

std::span<const TTableSchema> TableSchemas() { return Schemas; }

// The prefix is compared exactly, so it must be in capitals. The result points into constant data
// and stays valid for the whole run.
const TTableSchema* SchemaOf(std::string_view prefix) {
    for (const TTableSchema& s : Schemas)
        if (s.Prefix == prefix) return &s;
    return nullptr;
}

bool FieldTypeOfColumn(std::string_view type, TFieldType& fieldType, int& size) {
    size = 0;
    if (type.starts_with("char(") && type.ends_with(")")) {
        fieldType = TFieldType::ftString;
        size = 0;
        // The digits between "char(" and ")" are read: "char(215)" has 9 characters, so 3 are
        // taken from position 5, giving 215. "char()" and "char(0)" end with size 0 and are
        // refused.
        for (char c : type.substr(5, type.size() - 6)) {
            if (c < '0' || c > '9') return false;
            size = size * 10 + (c - '0');
        }
        return size > 0;
    }
    struct TTypeName {
        std::string_view Name;
        TFieldType Type;
    };
    static constexpr TTypeName names[] = {{"autoinc", TFieldType::ftAutoInc},
                                          {"integer", TFieldType::ftInteger},
                                          {"boolean", TFieldType::ftBoolean},
                                          {"blob(0,1)", TFieldType::ftMemo},
                                          {"timestamp", TFieldType::ftDateTime}};
    // These types are matched as whole texts and keep size 0. For an unknown text fieldType is
    // left as the caller had it.
    for (const TTypeName& n : names)
        if (type == n.Name) {
            fieldType = n.Type;
            return true;
        }
    return false;
}

void AddSchemaFieldDefs(platform::db::TFieldDefs& defs, const TTableSchema& schema) {
    for (const TColumnInfo& c : schema.Columns) {
        TFieldType type = TFieldType::ftUnknown;
        int size = 0;
        // The result can be ignored for the schemas above, as every type text in them is known. An
        // unknown one would be added as ftUnknown with size 0.
        FieldTypeOfColumn(c.Type, type, size);
        defs.Add(std::string(c.Name), type, size);
    }
}

std::span<const TFamilyInfo> Families() { return FamilyTable; }

bool IsTableSuffix(std::string_view suffix) {
    return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), IsAsciiAlnum);
}

std::optional<std::string> SuffixOfDataFile(std::string_view fileName, std::string_view prefix) {
    // The exact length is checked first, so the cuts below stay inside the name: "GK900001.DAT"
    // has 2 + 6 + 4 = 12 characters.
    if (fileName.size() != prefix.size() + 6 + 4) return std::nullopt;
    const std::string upper = platform::rtl::UpperCaseCp1252(fileName);
    // Only the file name is raised to capitals; the prefix has to come in capitals already.
    if (!std::string_view(upper).starts_with(prefix) || !std::string_view(upper).ends_with(".DAT")) return std::nullopt;
    std::string suffix(fileName.substr(prefix.size(), 6));
    if (!IsTableSuffix(suffix)) return std::nullopt;
    return suffix;
}

std::string QuoteSqlName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside is written twice so that it does not end the name: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool IsLiteralLikePrefix(std::string_view prefix) {
    return prefix.find_first_of("%_") == std::string_view::npos;
}

std::string DatabaseNumberOf(std::string_view id) { return std::string(id.substr(0, std::min<size_t>(6, id.size()))); }

int SubtreePrefixLength(TTree tree, std::string_view levelCode, std::string_view oz) {
    if (levelCode.size() != 1) return 0;
    const char level = static_cast<char>(platform::rtl::UpperCp1252(static_cast<unsigned char>(levelCode[0])));
    // Must come before the table search, which would give 8. The fifth character is the last digit
    // of the second group, so "01003..." and "01013..." both span 5.
    if (tree == TTree::Catalogue && level == 'G' && oz.size() >= 5 && oz[4] == '3') return 5;
    for (const TLevelLength& l : LevelLengths)
        if (l.Tree == tree && l.Level == level) return l.Length;
    return 0;
}

std::string SubtreePrefix(TTree tree, std::string_view levelCode, std::string_view oz) {
    const int n = SubtreePrefixLength(tree, levelCode, oz);
    // The cut is limited to the text's own length. Level T turns "010020030040000" into
    // "01002003004"; an unknown level gives an empty prefix, which every order number starts with.
    return std::string(oz.substr(0, std::min(oz.size(), static_cast<size_t>(n))));
}

// ---------------------------------------------------------------- TTeSuOZTemp

std::string FormatCatalogueOZ(int g1, int g2, int g3, int g4, int g5, char letter) {
    char buf[64];
    // Groups are padded with zeros: 1, 2, 3, 4, 5 and 'a' give "01002003004005a". The widths are
    // minimums, so a first group above 99 or another above 999 lengthens the text and shifts the
    // positions SetOZ reads.
    std::snprintf(buf, sizeof buf, "%2.2d%3.3d%3.3d%3.3d%3.3d%c", g1, g2, g3, g4, g5, letter);
    return buf;
}

void TTeSuOZTemp::SetOZ(std::string_view oz) {
    levels_[0] = DigitGroup(oz, 0, 2);
    // Groups two to five start at positions 2, 5, 8 and 11, and the letter stands at 14. Only the
    // display text is rebuilt here; the raw text is built by the level and letter setters.
    for (size_t i = 1; i < 5; ++i) levels_[i] = DigitGroup(oz, 2 + 3 * (i - 1), 3);
    letter_ = oz.size() >= 15 ? oz[14] : '0';
    BuildDisplay();
}

void TTeSuOZTemp::SetLevel(int i, int v) {
    // The index counts from 1 and is not checked; callers keep it between 1 and 5.
    levels_[static_cast<size_t>(i - 1)] = v;
    BuildRaw();
    BuildDisplay();
}

void TTeSuOZTemp::SetLevel1(int v) { SetLevel(1, v); }
void TTeSuOZTemp::SetLevel2(int v) { SetLevel(2, v); }
void TTeSuOZTemp::SetLevel3(int v) { SetLevel(3, v); }
void TTeSuOZTemp::SetLevel4(int v) { SetLevel(4, v); }
void TTeSuOZTemp::SetLevel5(int v) { SetLevel(5, v); }

void TTeSuOZTemp::SetLetter(char c) {
    letter_ = c;
    BuildRaw();
    BuildDisplay();
}

void TTeSuOZTemp::IncLevel(int level) {
    if (level >= 1 && level <= 5) SetLevel(level, levels_[static_cast<size_t>(level - 1)] + 1);
    // Counting goes by character code, so '0' becomes '1' and 'a' becomes 'b'.
    if (level == 6) SetLetter(static_cast<char>(static_cast<unsigned char>(letter_) + 1));
}

void TTeSuOZTemp::BuildRaw() {
    raw_ = FormatCatalogueOZ(levels_[0], levels_[1], levels_[2], levels_[3], levels_[4], letter_);
}

void TTeSuOZTemp::BuildDisplay() {
    display_ = std::to_string(levels_[0]) + "." + std::to_string(levels_[1]);
    // The first two groups are shown even when 0, later ones only above 0. Groups 1, 2, 0, 4, 0
    // with letter 'a' give "1.2.4.a", so the display text cannot be turned back into an order
    // number.
    for (size_t i = 2; i < 5; ++i)
        if (levels_[i] > 0) display_ += "." + std::to_string(levels_[i]);
    // Compared as unsigned, so that CP1252 letters above 127 also count as greater than '0' where
    // char is signed.
    if (static_cast<unsigned char>(letter_) > static_cast<unsigned char>('0')) display_ += std::string(".") + letter_;
}

// ---------------------------------------------------------------- the parent walk

TParentWalk WalkParents(std::string_view id,
                        const std::function<std::optional<std::string>(const std::string&)>& parentOf, int maxDepth) {
    TParentWalk walk;
    std::set<std::string> seen;
    std::string current(id);
    // The bound is inclusive: with maxDepth 64 the chain can hold up to 65 identifiers.
    for (int depth = 0; depth <= maxDepth; ++depth) {
        const std::optional<std::string> parent = parentOf(current);
        if (!parent) return walk;  // not in the table
        if (!seen.insert(current).second) return walk;  // a cycle
        // Added only after the identifier was found and is new, so a missing parent never enters
        // the chain. With C below B and B below "0" the chain is C, B and Complete is set.
        walk.Chain.push_back(current);
        if (*parent == "0") {
            walk.Complete = true;
            return walk;
        }
        if (*parent == current) return walk;  // its own parent
        current = *parent;
    }
    return walk;
}

// ---------------------------------------------------------------- TDBInfoList

bool TDBInfoList::Add(std::string key, std::unique_ptr<TDBInfo> info) {
    const auto at = std::lower_bound(items_.begin(), items_.end(), key,
                                     [](const auto& item, const std::string& k) { return item.first < k; });
    // The entry was handed over by value, so a refused duplicate is destroyed with the parameter.
    if (at != items_.end() && at->first == key) return false;
    // Inserting at the found place keeps the order Find needs. Entries live on the heap, so
    // pointers from Find stay valid when the vector moves its items.
    items_.insert(at, {std::move(key), std::move(info)});
    return true;
}

// The list keeps ownership of the entry returned; the pointer ends with Clear or the list itself.
TDBInfo* TDBInfoList::Find(std::string_view key) const {
    const auto at = std::lower_bound(items_.begin(), items_.end(), key,
                                     [](const auto& item, std::string_view k) { return item.first < k; });
    return (at != items_.end() && at->first == key) ? at->second.get() : nullptr;
}

void TDBInfoList::Clear() {
    while (!items_.empty()) items_.pop_back();
}

}  // namespace app
