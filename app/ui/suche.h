#pragma once
// The full-text search of the main window: a text looked for, without
// regard to case, in the trees and the detail tables of all loaded
// databases; the hits go to the result table kbmSuchErg on the page
// "Suchergebnis", from where a double click jumps to the entry.
//
// The matching and the collecting of hits (TSearchText, TSearchCollector)
// need no window; the main window's commands are in suche.cpp as members of
// TfrmHaupt.
//
// Threads: the user-interface thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memtable/memtable.h"
#include "platform/widgets/dbtreelist.h"

namespace app {

// A search text upper-cased once (CP1252); Matches looks for it anywhere in
// a text upper-cased the same way. An empty search text matches nothing.
class TSearchText {
public:
    explicit TSearchText(std::string_view text);
    bool Empty() const { return upper_.empty(); }
    bool Matches(std::string_view text) const;

private:
    std::string upper_;
    std::array<bool, 256> first_{};      // the characters whose upper case is the first one
    std::vector<unsigned char> heads_;  // the same as a list
};

// One row of the result table.
struct TSearchHit {
    int PGIndex = 0;
    std::string ID;
    std::string AddrID;
    int Ebene = 0;
    std::string SuchText;
    std::string InfoText;
};

// The trees the search walks and how their hits are shown.
enum class TSearchTree { Catalogue, Documents, Addresses, Symbols };
// The tables the search reads row by row.
enum class TSearchTable { Regulations, RuleSets, Addresses, Symbols };

// The field sizes of the result table: longer texts are cut.
inline constexpr size_t SearchIdSize = 12;
inline constexpr size_t SearchTextSize = 250;

// The text of a field value as the search sees it (numbers in decimal).
std::string_view SearchValueText(const platform::db::TVariant& value, std::array<char, 32>& buffer);
// The texts of the row's fields from a start field on, empty ones left out:
// each text followed by ", ", every third one by "\r\n".
std::string JoinInfoFields(const platform::db::TRecordBuffer& row, int fromField);
// The InfoText of a tree hit from the path texts (level 0 first, the node's
// own text last; missing deeper levels are empty).
std::string TreeInfoText(TSearchTree tree, const std::vector<std::string_view>& path);

class TSearchCollector {
public:
    explicit TSearchCollector(std::string_view text) : text_(text) {}
    bool Empty() const { return text_.Empty(); }
    // Every node of the tree in display order whose TEXTDAT matches (the
    // symbol tree only with a PICPATH).
    void SearchTree(const platform::widgets::TDBTreeList& tree, TSearchTree kind);
    // Every row of the whole table (its filter and, for the catalogue's
    // detail tables, its range switched off before); each row gives at most
    // one hit, from the first field that matches.
    void SearchTable(platform::memtable::TMemTable& table, TSearchTable kind);
    const std::vector<TSearchHit>& Hits() const { return hits_; }

private:
    void Add(TSearchHit hit);
    TSearchText text_;
    std::vector<TSearchHit> hits_;
};

}  // namespace app
