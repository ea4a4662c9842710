// The full-text search: matching, the walks over trees and tables, the
// result table and the main window's search commands.
#include "app/ui/suche.h"

#include <QApplication>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <functional>

#include <charconv>
#include <cstring>

#include "app/ui/haupt.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/prompt.h"

namespace app {

using platform::db::TRecordBuffer;
using platform::db::TVariant;
using platform::memtable::TMemTable;
using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;

namespace {

// Upper-case form of each of the 256 byte values, computed once so that matching costs one array
// access per character instead of a function call.
struct TUpper {
    unsigned char map[256];
    TUpper() {
        for (int c = 0; c < 256; ++c) map[c] = platform::rtl::UpperCp1252(static_cast<unsigned char>(c));
    }
};

const unsigned char* Upper() {
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid.
    static const TUpper table;
    return table.map;
}

std::string Cut(std::string_view text, size_t size) { return std::string(text.substr(0, std::min(text.size(), size))); }

}  // namespace

// ---------------------------------------------------------------- matching

TSearchText::TSearchText(std::string_view text) : upper_(platform::rtl::UpperCaseCp1252(text)) {
    // An empty search text leaves heads_ empty; Matches relies on its own length check to return
    // before it reads heads_[0].
    if (upper_.empty()) return;
    const unsigned char* up = Upper();
    const auto head = static_cast<unsigned char>(upper_[0]);
    // Collects the bytes that can start a match, in both cases: a search for "bau" gives 'B' and
    // 'b', one for "1a" just '1'. first_ answers the same question by byte value.
    for (int c = 0; c < 256; ++c) {
        first_[static_cast<size_t>(c)] = up[c] == head;
        if (up[c] == head) heads_.push_back(static_cast<unsigned char>(c));
    }
}

bool TSearchText::Matches(std::string_view text) const {
    const size_t n = upper_.size();
    // Besides rejecting an empty search, this keeps the unsigned subtraction for last from
    // wrapping when the text is shorter than the needle.
    if (n == 0 || text.size() < n) return false;
    const unsigned char* up = Upper();
    const auto* hay = reinterpret_cast<const unsigned char*>(text.data());
    const auto* needle = reinterpret_cast<const unsigned char*>(upper_.data());
    // Last position where a match still fits: with 10 bytes of text and a needle of 3 it is 7.
    const size_t last = text.size() - n;
    // Compares from the second character on, because callers pass only positions whose first
    // character already fits. With i no greater than last, i + k stays inside the text.
    const auto rest = [&](size_t i) {
        size_t k = 1;
        while (k < n && up[hay[i + k]] == needle[k]) ++k;
        return k == n;
    };
    // With more than two possible first bytes, one pass over the table is used instead of a memchr
    // per byte.
    if (heads_.size() > 2) {
        for (size_t i = 0; i <= last; ++i)
            if (first_[hay[i]] && rest(i)) return true;
        return false;
    }
    // One or two characters can begin a match: found by memchr.
    const unsigned char a = heads_[0], b = heads_.size() == 2 ? heads_[1] : heads_[0];
    // Ends one past the last possible start, so memchr cannot return a position where the needle
    // would run over the end.
    const unsigned char* end = hay + last + 1;
    const unsigned char* pa = static_cast<const unsigned char*>(std::memchr(hay, a, static_cast<size_t>(end - hay)));
    const unsigned char* pb = a == b ? pa : static_cast<const unsigned char*>(std::memchr(hay, b, static_cast<size_t>(end - hay)));
    // pa and pb are the next places of the two first characters; the earlier one is tried and then
    // only that one moves on. Searching "ab" in "xAcab": 'A' is at 1 and 'a' at 3; position 1
    // fails on 'c', no further 'A' is found, and position 3 matches.
    while (pa || pb) {
        const unsigned char* p = !pa ? pb : !pb ? pa : std::min(pa, pb);
        if (rest(static_cast<size_t>(p - hay))) return true;
        const unsigned char* from = p + 1;
        if (p == pa) pa = from < end ? static_cast<const unsigned char*>(std::memchr(from, a, static_cast<size_t>(end - from))) : nullptr;
        // With a single first character pb just follows pa, which the line above has already
        // moved, so the loop ends when pa runs out.
        if (p == pb) pb = a == b ? pa : from < end ? static_cast<const unsigned char*>(std::memchr(from, b, static_cast<size_t>(end - from))) : nullptr;
    }
    return false;
}

// ---------------------------------------------------------------- texts of hits

std::string_view SearchValueText(const TVariant& value, std::array<char, 32>& buffer) {
    // The returned view points into the value, into the buffer or at a literal. It is valid only
    // as long as the value lives and the buffer is not reused.
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* i = std::get_if<int64_t>(&value)) {
        // An int64 needs at most 20 characters with its sign, so the 32 bytes suffice and no error
        // check is needed.
        const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *i);
        return {buffer.data(), static_cast<size_t>(r.ptr - buffer.data())};
    }
    if (platform::db::VarIsNull(value)) return {};
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
    const std::string text = platform::db::VarToStr(value);
    // Other types are converted into a local string that dies on return, so the text is copied to
    // the buffer and cut at 32 bytes.
    const size_t n = std::min(text.size(), buffer.size());
    std::memcpy(buffer.data(), text.data(), n);
    return {buffer.data(), n};
}

// Each non-empty field is followed by a separator, a line break after every third and a comma
// otherwise. The fields A, B, empty, C, D give "A, B, C", a line break and "D, "; the last
// separator stays.
std::string JoinInfoFields(const TRecordBuffer& row, int fromField) {
    std::string info;
    std::array<char, 32> buffer{};
    int taken = 0;
    // A negative start counts as 0, and a start beyond the row gives an empty text.
    for (size_t f = static_cast<size_t>(std::max(fromField, 0)); f < row.size(); ++f) {
        const std::string_view text = SearchValueText(row[f], buffer);
        if (text.empty()) continue;
        info += text;
        info += (++taken % 3 == 0) ? "\r\n" : ", ";
        if (info.size() > SearchTextSize) break;  // cut to the field anyway
    }
    return info;
}

std::string TreeInfoText(TSearchTree tree, const std::vector<std::string_view>& path) {
    // Levels below the hit yield an empty text while their separators stay, so each tree kind
    // keeps its fixed number of lines. A catalogue path of A and B gives the lines "A", "B / " and
    // " / ".
    const auto L = [&](size_t k) { return k < path.size() ? path[k] : std::string_view(); };
    std::string s;
    const auto add = [&](std::initializer_list<std::string_view> parts) {
        for (std::string_view p : parts) s += p;
    };
    switch (tree) {
    case TSearchTree::Catalogue: add({L(0), "\r\n", L(1), " / ", L(2), "\r\n", L(3), " / ", L(4)}); break;
    case TSearchTree::Documents:
        add({L(0), "\r\n", L(1), " / ", L(2), " / ", L(3), "\r\n", L(4), " / ", L(5)});
        break;
    case TSearchTree::Addresses: add({"\r\n", L(0), " / ", L(1), "\r\n", L(2)}); break;
    case TSearchTree::Symbols: add({L(0), "\r\n", L(1), " / ", L(2)}); break;
    }
    return s;
}

// ---------------------------------------------------------------- the walks

void TSearchCollector::Add(TSearchHit hit) {
    // The limits are the sizes SetUpSearch gives the string fields of kbmSuchErg, so a hit fits
    // its record when Search stores it. Both places have to use the same constants.
    hit.ID = Cut(hit.ID, SearchIdSize);
    hit.AddrID = Cut(hit.AddrID, SearchIdSize);
    hit.SuchText = Cut(hit.SuchText, SearchTextSize);
    hit.InfoText = Cut(hit.InfoText, SearchTextSize);
    hits_.push_back(std::move(hit));
}

void TSearchCollector::SearchTree(const TDBTreeList& tree, TSearchTree kind) {
    if (text_.Empty()) return;
    const int textColumn = tree.ColumnByField("TEXTDAT");
    const int picColumn = tree.ColumnByField("PICPATH");
    if (textColumn < 0) return;
    struct TKind {
        int PGIndex, EbeneBase;
    };
    // EbeneBase shifts the node level so that each tree gets its own range: a document node at
    // level 2 is stored as Ebene 6, an address node at level 1 as 10.
    const TKind k = kind == TSearchTree::Catalogue   ? TKind{0, 0}
                    : kind == TSearchTree::Documents ? TKind{1, 4}
                    : kind == TSearchTree::Addresses ? TKind{2, 9}
                                                     : TKind{3, 2};
    std::vector<std::string_view> path;
    for (const TTreeListNode* node : tree.AllNodes()) {
        const std::string_view text = node->Values(textColumn);
        if (!text_.Matches(text)) continue;
        // Symbol nodes without a picture path are left out, and without a PICPATH column the
        // symbol tree gives no hits at all.
        if (kind == TSearchTree::Symbols && (picColumn < 0 || node->Values(picColumn).empty())) continue;
        const int level = node->Level();
        // One slot per level from the root down to the node; a hit at level 2 gets slots 0 to 2,
        // emptied of the previous hit's texts.
        path.assign(static_cast<size_t>(level) + 1, {});
        int steps = 0;
        // Climbs from the hit to the root and files each text under its own level, which turns the
        // upward walk into a path read from the top. The step limit bounds the climb to level + 1
        // nodes.
        for (const TTreeListNode* n = node; n && steps <= level; n = n->Parent(), ++steps)
            if (n->Level() >= 0 && n->Level() <= level) path[static_cast<size_t>(n->Level())] = n->Values(textColumn);
        // The node key becomes the ID by which dxDBSuchErgDblClick finds the node again; the empty
        // AddrID marks the hit as one without an address record.
        Add({k.PGIndex, std::string(node->Key()), {}, level + k.EbeneBase, std::string(text), TreeInfoText(kind, path)});
    }
}

void TSearchCollector::SearchTable(TMemTable& table, TSearchTable kind) {
    if (text_.Empty() || !table.Active()) return;
    table.DisableControls();
    // Switches the controls back on however the function is left, also when a visit throws.
    struct TEnable {
        TMemTable& t;
        ~TEnable() { t.EnableControls(); }
    } enable{table};
    // Filter and range are lifted before the walk so that they do not narrow the search to the
    // rows last shown.
    table.SetFiltered(false);
    if (kind == TSearchTable::Regulations || kind == TSearchTable::RuleSets) table.CancelRange();
    const auto position = [&](std::string_view name) {
        for (int f = 0; f < table.FieldCount(); ++f)
            if (platform::db::SameText(table.Fields(f).FieldName(), name)) return f;
        return -1;
    };
    const int pidIndex = position("PID");
    const int idIndex = position("ID");
    // Fields tested from, InfoText from (zero-based), page.
    struct TKind {
        int TestFrom, InfoFrom, PGIndex;
        bool KeyIsParent, AddrId;
    };
    // For regulations, rule sets and addresses the key is PID, because the jump looks for a tree
    // node and the row hangs below it. Symbols use their own ID. Addresses also carry their ID in
    // AddrID, so that the jump can go on from the node to the record. Rule sets are tested from
    // field 3 on, while their info text starts at field 2.
    const TKind k = kind == TSearchTable::Regulations ? TKind{0, 3, 0, true, false}
                    : kind == TSearchTable::RuleSets  ? TKind{3, 2, 0, true, false}
                    : kind == TSearchTable::Addresses ? TKind{0, 2, 2, true, true}
                                                      : TKind{0, 2, 3, false, false};
    std::array<char, 32> buffer{};
    table.VisitRows([&](const TRecordBuffer& row) {
        for (size_t f = static_cast<size_t>(k.TestFrom); f < row.size(); ++f) {
            const std::string_view text = SearchValueText(row[f], buffer);
            if (!text_.Matches(text)) continue;
            // A second buffer is needed because text may still point into the first one. ID and
            // AddrID can share it, since each is copied into a string before the next is written.
            std::array<char, 32> keyBuffer{};
            const int keyIndex = k.KeyIsParent ? pidIndex : idIndex;
            TSearchHit hit;
            hit.PGIndex = k.PGIndex;
            if (keyIndex >= 0) hit.ID = std::string(SearchValueText(row[static_cast<size_t>(keyIndex)], keyBuffer));
            if (k.AddrId && idIndex >= 0) hit.AddrID = std::string(SearchValueText(row[static_cast<size_t>(idIndex)], keyBuffer));
            hit.SuchText = std::string(text);
            hit.InfoText = JoinInfoFields(row, k.InfoFrom);
            Add(std::move(hit));
            // The first matching field ends the row, so a row gives at most one hit however many
            // of its fields contain the text.
            break;
        }
    });
}

// ---------------------------------------------------------------- the main window's commands

namespace {

// Enter in the result grid jumps; Enter in the search box searches the
// active page; a click into the box selects its text. The filter keeps the
// two controls and the two commands, not the window, which it may outlive
// while the window is torn down.
class TSearchKeys : public QObject {
public:
    TSearchKeys(QObject* owner, QWidget* box, QWidget* grid, std::function<void()> searchPage,
                std::function<void()> jump)
        : QObject(owner), box_(box), grid_(grid), searchPage_(std::move(searchPage)), jump_(std::move(jump)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool enter = event->type() == QEvent::KeyPress &&
                           (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
        // Returning true consumes the key, so Enter does not also reach the grid's own handling.
        if (enter && watched == grid_) {
            jump_();
            return true;
        }
        if (enter && watched == box_) {
            searchPage_();
            return true;
        }
        // The selection is queued to run after the box has handled the mouse release itself; done
        // at once, that handling could undo it. The edit is the context object, so the call is
        // dropped if the edit is deleted first.
        if (watched == box_ && event->type() == QEvent::MouseButtonRelease)
            if (auto* edit = qobject_cast<QLineEdit*>(box_.data()))
                QMetaObject::invokeMethod(edit, [edit] { edit->selectAll(); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    // These become null when the widgets are destroyed, and the comparisons in eventFilter then no
    // longer match.
    QPointer<QWidget> box_, grid_;
    std::function<void()> searchPage_, jump_;
};

}  // namespace

void TfrmHaupt::SetUpSearch() {
    using platform::db::TFieldType;
    // The fields have to be defined before Open. Search and the jump address them by these names.
    kbmSuchErg.FieldDefs().Add("PGIndex", TFieldType::ftInteger, 0);
    kbmSuchErg.FieldDefs().Add("ID", TFieldType::ftString, static_cast<int>(SearchIdSize));
    kbmSuchErg.FieldDefs().Add("AddrID", TFieldType::ftString, static_cast<int>(SearchIdSize));
    kbmSuchErg.FieldDefs().Add("Ebene", TFieldType::ftInteger, 0);
    kbmSuchErg.FieldDefs().Add("SuchText", TFieldType::ftString, static_cast<int>(SearchTextSize));
    kbmSuchErg.FieldDefs().Add("InfoText", TFieldType::ftString, static_cast<int>(SearchTextSize));
    kbmSuchErg.Open();
    // The window owns the filter as its QObject parent. Enter in the box searches the active page,
    // whereas the button inside the box searches with scope 0.
    auto* keys = new TSearchKeys(this, bedSuche, dxDBSuchErg, [this] { Search(1); }, [this] { dxDBSuchErgDblClick(); });
    bedSuche->installEventFilter(keys);
    dxDBSuchErg->installEventFilter(keys);
    if (!bedSuche->actions().isEmpty())
        QObject::connect(bedSuche->actions().first(), &QAction::triggered, this, [this] { bedSucheButtonClick(); });
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { dxDBSuchErgDblClick(); });
    QObject::connect(btnAbbruch, &QPushButton::clicked, this, [this] { btnAbbruchClick(); });
    dxDBSuchErg->OnDblClick = [this](platform::widgets::TDBGrid&) { dxDBSuchErgDblClick(); };
}

void TfrmHaupt::bedSucheButtonClick() { Search(0); }

void TfrmHaupt::FitSearchColumns(const std::vector<TSearchHit>& hits) {
    // The widest line of a column is among its longest ones: only those are
    // measured, so that many hits fit at once.
    const QFontMetrics metrics(dxDBSuchErg->font());
    const auto fit = [&](const char* field, const std::function<std::string_view(const TSearchHit&)>& text) {
        const int column = dxDBSuchErg->ColumnByField(field);
        if (column < 0) return;
        std::vector<std::string_view> lines;
        for (const TSearchHit& hit : hits) {
            std::string_view t = text(hit);
            // Splits at line breaks: in "ab", break, "cd" the pieces start at 0 and 4, and the
            // next start of 8 lies past the size of 6 and ends the loop. If no break is left, min
            // turns npos into the end of the text.
            for (size_t at = 0; at <= t.size();) {
                const size_t end = std::min(t.find("\r\n", at), t.size());
                lines.push_back(t.substr(at, end - at));
                at = end + 2;
            }
        }
        // Character count only approximates pixel width, so the 48 longest lines are measured
        // rather than just the longest. partial_sort orders no more than these.
        const size_t keep = std::min<size_t>(lines.size(), 48);
        std::partial_sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(keep), lines.end(),
                          [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
        // Starting from the caption's width keeps the heading readable when the hits are short or
        // missing.
        int width = metrics.horizontalAdvance(dxDBSuchErg->model()->headerData(column, Qt::Horizontal).toString());
        for (size_t i = 0; i < keep; ++i)
            width = std::max(width, metrics.horizontalAdvance(platform::widgets::ToQ(lines[i])));
        dxDBSuchErg->setColumnWidth(column, width + 16);
    };
    // The level is measured by its number of digits, with zeros standing in for the actual
    // figures.
    fit("EBENE", [](const TSearchHit& h) { return std::string_view(h.Ebene >= 10 ? "00" : "0"); });
    fit("SUCHTEXT", [](const TSearchHit& h) { return std::string_view(h.SuchText); });
    fit("INFOTEXT", [](const TSearchHit& h) { return std::string_view(h.InfoText); });
}

void TfrmHaupt::bedSucheClick() { bedSuche->selectAll(); }

void TfrmHaupt::Search(int scope) {
    // Collects the hits in memory first and writes them to kbmSuchErg afterwards. With scope 0 it
    // covers the catalogue, document and address pages, otherwise just the active one.
    TSearchCollector search(platform::widgets::FromQ(bedSuche->text()));
    kbmSuchErg.DisableControls();
    kbmSuchErg.EmptyTable();
    // Read before the switch to the result page, because btnAbbruchClick returns to this page.
    SearchStartPage = dxPage->ActivePageIndex();
    const auto trees = [&](std::initializer_list<std::pair<TDBTreeList*, TSearchTree>> list) {
        for (const auto& [tree, kind] : list) search.SearchTree(*tree, kind);
    };
    const auto tables = [&](std::initializer_list<std::pair<TMemTable*, TSearchTable>> list) {
        for (const auto& [table, kind] : list)
            if (table) search.SearchTable(*table, kind);
    };
    // Without a data module the table searches are skipped and the trees are still searched.
    TMemTable* be = dmDB ? &dmDB->kbmBE : nullptr;
    TMemTable* rg = dmDB ? &dmDB->kbmRG : nullptr;
    TMemTable* ad = dmDB ? &dmDB->kbmAD : nullptr;
    TMemTable* sy = dmDB ? &dmDB->kbmSY : nullptr;
    const bool all = scope == 0;
    const int page = SearchStartPage;
    if (all || page == pgTeSu) {
        trees({{dxDBTeSuGK, TSearchTree::Catalogue}});
        tables({{be, TSearchTable::Regulations}, {rg, TSearchTable::RuleSets}});
    }
    if (all || page == pgUnter) trees({{dxDBUnterUN, TSearchTree::Documents}});
    if (all || page == pgAdress) {
        trees({{dxDBAddrAT, TSearchTree::Addresses}});
        tables({{ad, TSearchTable::Addresses}});
    }
    // Symbols are left out of the search over several pages; they are found only when their own
    // page is active and scope is not 0.
    if (!all && page == pgSymbole) {
        trees({{dxDBSymbST, TSearchTree::Symbols}});
        tables({{sy, TSearchTable::Symbols}});
    }
    for (const TSearchHit& hit : search.Hits()) {
        kbmSuchErg.Append();
        kbmSuchErg.FieldByName("PGIndex").SetValue(TVariant(static_cast<int64_t>(hit.PGIndex)));
        kbmSuchErg.FieldByName("ID").SetValue(TVariant(hit.ID));
        kbmSuchErg.FieldByName("AddrID").SetValue(TVariant(hit.AddrID));
        kbmSuchErg.FieldByName("Ebene").SetValue(TVariant(static_cast<int64_t>(hit.Ebene)));
        kbmSuchErg.FieldByName("SuchText").SetValue(TVariant(hit.SuchText));
        kbmSuchErg.FieldByName("InfoText").SetValue(TVariant(hit.InfoText));
        kbmSuchErg.Post();
    }
    // Appending leaves the cursor on the last hit; it goes back to the first before the grid is
    // switched on again.
    kbmSuchErg.First();
    kbmSuchErg.EnableControls();
    FitSearchColumns(search.Hits());
    // Without hits the user stays on the current page, although the previous results have already
    // been emptied.
    if (kbmSuchErg.IsEmpty()) {
        platform::win::MessageDlg("Suchtext nicht gefunden!", platform::win::TMsgDlgType::mtInformation,
                                  platform::win::mbOK);
        return;
    }
    dxPage->SetActivePageIndex(pgSearch);
    dxPageChange();
    dxDBSuchErg->setFocus();
}

void TfrmHaupt::dxDBSuchErgDblClick() {
    if (!kbmSuchErg.Active() || kbmSuchErg.IsEmpty()) return;
    const int page = static_cast<int>(kbmSuchErg.FieldByName("PGIndex").AsInteger());
    const std::string id = kbmSuchErg.FieldByName("ID").AsString();
    const std::string addrId = kbmSuchErg.FieldByName("AddrID").AsString();
    // PGIndex is used directly as a page index, so the numbers given in SearchTree and SearchTable
    // have to agree with the pg constants.
    if (page < pgTeSu || page > pgSymbole) return;
    // The page has to change first, since ActiveTree is asked for the tree to search afterwards.
    dxPage->SetActivePageIndex(page);
    dxPageChange();
    TDBTreeList* tree = ActiveTree();
    if (!tree) return;
    if (TTreeListNode* node = tree->FindNodeByKey(id)) {
        tree->SetFocusedNode(node);
        tree->scrollTo(tree->currentIndex());
        tree->setFocus();
        // Calls the change handlers directly, so the page's dependent data follows the node set
        // here.
        if (page == pgTeSu) dxDBTeSuGKChangeNodeEx();
        if (page == pgUnter) dxDBUnterUNChangeNodeEx();
    }
    // Address hits from the tree have an empty AddrID and end at the node; hits from the address
    // table go on to the record.
    if (page == pgAdress && !addrId.empty() && dmDB && dmDB->kbmADTemp.Active()) {
        TMemTable& ad = dmDB->kbmADTemp;
        ad.DisableControls();
        // Range and filter would hide the wanted address from Locate if it lies outside the rows
        // shown.
        ad.CancelRange();
        ad.SetFiltered(false);
        ad.First();
        // The grid keeps its order; the address is found by its number.
        int64_t number = 0;
        // The result table keeps the ID as text, so "123" is turned back into the number 123 for
        // the lookup; an ID that does not start with a number is looked up as text.
        const auto r = std::from_chars(addrId.data(), addrId.data() + addrId.size(), number);
        const TVariant key = r.ec == std::errc() ? TVariant(number) : TVariant(addrId);
        ad.Locate("ID", {key});
        ad.EnableControls();
        // Called once the controls are on again and the table stands where Locate left it.
        ShowAddress();
    }
}

void TfrmHaupt::btnAbbruchClick() {
    dxPage->SetActivePageIndex(SearchStartPage);
    dxPageChange();
}

}  // namespace app
