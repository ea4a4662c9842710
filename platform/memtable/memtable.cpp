/*
 * Keeps a dataset's rows in memory, in order of arrival, and beside them sorted lists of row
 * pointers for the indexes. The Internal methods translate a position into a row through one of
 * three lists: the view when a range or filter is on, else the current order, else the rows
 * themselves. Single changes update the sorted lists in place, while bulk loads append rows first
 * and sort once afterwards. A staged load runs BeginLoad, AppendRows, optionally SortOrders, then
 * EndLoad; in between the table reports itself empty. Changes to rows, order or range must drop
 * the view, which is rebuilt when next needed.
 */
#include "platform/memtable/memtable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <future>
#include <system_error>

#include "platform/rtl/cp1252.h"

namespace platform::memtable {

using platform::db::EDatabaseError;
using platform::db::SplitFieldNames;
using platform::db::TFieldType;
using platform::db::TLocateOptions;
using platform::db::VarCompare;
using platform::db::VarIsNull;

// The serial is the arrival number, and serves as bookmark and as tie-break between equal keys.
// Rows are allocated one by one, so the pointers held by indexes and view stay good when rows_
// grows.
struct TMemTable::Row {
    uint64_t serial;
    TRecordBuffer values;
};

// One sort order: the parsed key description and the rows in that order. The vectors fields, desc
// and caseIns run in parallel, one entry per key field. The pointers in order are not owned, so a
// row must leave the order before it is freed.
struct TMemTable::Index {
    TIndexDef def;
    std::vector<int> fields;  // field positions
    std::vector<bool> desc;
    std::vector<bool> caseIns;
    bool unique = false;
    std::vector<Row*> order;

    // Key order of two rows; equal keys keep the order of arrival.
    int CompareKeys(const TRecordBuffer& a, const TRecordBuffer& b) const {
        for (size_t i = 0; i < fields.size(); ++i) {
            const size_t f = static_cast<size_t>(fields[i]);
            int c = VarCompare(a[f], b[f], caseIns[i]);
            // With A ascending and B descending, rows (1, 5) and (1, 3) tie on A; B compares as
            // greater, is turned round, and (1, 5) comes first.
            if (c) return desc[i] ? -c : c;
        }
        return 0;
    }
    bool Less(const Row* a, const Row* b) const {
        const int c = CompareKeys(a->values, b->values);
        // The serial makes the order total: two different rows do not compare as equal, so a
        // binary search can find one exact row among equal keys.
        return c ? c < 0 : a->serial < b->serial;
    }
    // Order of a row's leading key fields against values (count = values).
    int CompareToValues(const TRecordBuffer& row, const std::vector<TVariant>& values) const {
        // Fewer values than key fields compare just the leading fields, so {5} ties with every row
        // whose first field is 5, and an empty list ties with every row.
        for (size_t i = 0; i < values.size() && i < fields.size(); ++i) {
            int c = VarCompare(row[static_cast<size_t>(fields[i])], values[i], caseIns[i]);
            if (c) return desc[i] ? -c : c;
        }
        return 0;
    }
    // Gives the place of the row, or the place where it would go if it is not in the order. The
    // search uses the row's present values, so they must still be the ones it was sorted by.
    size_t PositionOf(const Row* row) const {
        return static_cast<size_t>(
            std::lower_bound(order.begin(), order.end(), row, [this](const Row* a, const Row* b) { return Less(a, b); }) -
            order.begin());
    }
    void Insert(Row* row) {
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(PositionOf(row)), row);
    }
    void Remove(const Row* row) {
        const size_t at = PositionOf(row);
        // The pointer is checked first, so a row that is not in this order leaves it unchanged
        // instead of taking out a neighbour.
        if (at < order.size() && order[at] == row) order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

namespace {

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && platform::rtl::UpperCaseCp1252(a) == platform::rtl::UpperCaseCp1252(b);
}

bool Listed(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (SameText(n, name)) return true;
    return false;
}

bool IsText(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftMemo;
}

}  // namespace

TMemTable::TMemTable(platform::db::TComponent* owner) : TDataSet(owner) {}

TMemTable::~TMemTable() = default;

// ---------------------------------------------------------------- indexes

std::unique_ptr<TMemTable::Index> TMemTable::MakeIndex(const TIndexDef& def) const {
    // Parses the definition into field positions and flags without sorting; BuildIndex fills the
    // order. A field is descending or case-insensitive if the index option, the separate field
    // list or a suffix says so.
    auto index = std::make_unique<Index>();
    index->def = def;
    const std::vector<std::string> desc = SplitFieldNames(def.DescFields);
    const std::vector<std::string> caseIns = SplitFieldNames(def.CaseInsFields);
    for (std::string name : SplitFieldNames(def.Fields)) {
        bool d = (def.Options & platform::db::ixDescending) != 0;
        bool c = (def.Options & platform::db::ixCaseInsensitive) != 0;
        // "FIELD:D" descending, "FIELD:C" without regard to case.
        while (name.size() > 2 && name[name.size() - 2] == ':') {
            const char flag = static_cast<char>(platform::rtl::UpperCp1252(static_cast<unsigned char>(name.back())));
            if (flag == 'D') d = true;
            if (flag == 'C') c = true;
            name.resize(name.size() - 2);
        }
        d = d || Listed(desc, name);
        c = c || Listed(caseIns, name);
        const int at = FieldDefs().IndexOf(name);
        if (at < 0) throw EDatabaseError("Field '" + name + "' not found");
        index->fields.push_back(at);
        index->desc.push_back(d);
        index->caseIns.push_back(c);
    }
    // BuildIndex reads the first key field without a check and relies on this.
    if (index->fields.empty()) throw EDatabaseError("Index '" + def.Name + "' has no fields");
    index->unique = (def.Options & (platform::db::ixUnique | platform::db::ixPrimary)) != 0;
    return index;
}

namespace {

// The kind of a key value that is not NULL: a text, an integer or flag,
// anything else; for a field, None while it has shown only NULLs.
enum class TKeyKind { None, Text, Integer, Other };

}  // namespace

// The keys of every row written as byte strings that sort as CompareKeys
// orders the rows (fields in turn: NULL first, texts byte-wise or through the
// upper-case table, integers by value); nothing when a key field holds other
// values or sorts descending.
bool TMemTable::EncodeKeys(const Index& index, std::vector<char>& arena, std::vector<uint32_t>& ends) const {
    for (size_t i = 0; i < index.fields.size(); ++i)
        if (index.desc[i]) return false;
    // The kind of each field is the kind of its first value that is not NULL.
    std::vector<TKeyKind> kinds(index.fields.size(), TKeyKind::None);
    // Built once and shared. The initialisation of a static local is thread-safe, which matters
    // because BuildOrders may run this in several threads.
    static const auto table = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = platform::rtl::UpperCp1252(static_cast<unsigned char>(c));
        return t;
    }();
    arena.clear();
    arena.reserve(rows_.size() * index.fields.size() * 16);
    ends.clear();
    ends.reserve(rows_.size());
    for (const auto& r : rows_) {
        for (size_t i = 0; i < index.fields.size(); ++i) {
            const TVariant& v = r->values[static_cast<size_t>(index.fields[i])];
            if (VarIsNull(v)) {
                // A marker byte opens each field: 0 for NULL, 1 for a value. NULL therefore sorts
                // first, and its key needs no further bytes.
                arena.push_back('\0');
                continue;
            }
            arena.push_back('\1');
            const TKeyKind kind = std::holds_alternative<std::string>(v) ? TKeyKind::Text
                                  : std::holds_alternative<int64_t>(v) || std::holds_alternative<bool>(v)
                                      ? TKeyKind::Integer
                                      : TKeyKind::Other;
            if (kind == TKeyKind::Other) return false;
            if (kinds[i] == TKeyKind::None) kinds[i] = kind;
            // Texts and integers have different encodings whose bytes cannot be compared, so a
            // field that mixes them sends the whole index to the slower sort.
            if (kinds[i] != kind) return false;
            if (kind == TKeyKind::Integer) {
                // Big-endian with the sign bit turned: unsigned byte order is value order.
                const uint64_t u = static_cast<uint64_t>(platform::db::VarToInt(v)) ^ (uint64_t{1} << 63);
                for (int shift = 56; shift >= 0; shift -= 8) arena.push_back(static_cast<char>((u >> shift) & 0xFF));
                continue;
            }
            const std::string& text = std::get<std::string>(v);
            const size_t at = arena.size();
            arena.insert(arena.end(), text.begin(), text.end());
            if (index.caseIns[i])
                for (size_t k = at; k < arena.size(); ++k)
                    arena[k] = static_cast<char>(table[static_cast<unsigned char>(arena[k])]);
            // A zero byte of the text is written 0 1, the end of the text 0 0:
            // a text sorts before every longer one it begins.
            if (std::memchr(text.data(), 0, text.size())) {
                arena.resize(at);
                for (const char c : text) {
                    arena.push_back(index.caseIns[i] ? static_cast<char>(table[static_cast<unsigned char>(c)]) : c);
                    if (c == '\0') arena.push_back('\1');
                }
            }
            arena.push_back('\0');
            arena.push_back('\0');
        }
        // The cast could wrap for a huge arena; BuildIndex tests the final arena size before it
        // uses these offsets.
        ends.push_back(static_cast<uint32_t>(arena.size()));
    }
    return true;
}

// Sorts all rows into the order from scratch, by encoded byte keys where EncodeKeys can make them
// and by comparing values otherwise. A duplicate in a unique index is found after the order is
// filled, so the order is complete and sorted even when this throws.
void TMemTable::BuildIndex(Index& index) const {
    index.order.clear();
    index.order.reserve(rows_.size());
    std::vector<char> arena;
    std::vector<uint32_t> ends;
    if (EncodeKeys(index, arena, ends) && arena.size() < UINT32_MAX) {
        // One comparison of bytes per pair; equal keys keep the order of arrival.
        struct TKeyEntry {
            uint32_t begin, size;
            Row* row;
        };
        std::vector<TKeyEntry> entries;
        entries.reserve(rows_.size());
        uint32_t begin = 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            entries.push_back({begin, ends[i] - begin, rows_[i].get()});
            // Keys lie end to end: with ends 12 and 20 the second key begins at 12 and has 8
            // bytes.
            begin = ends[i];
        }
        const char* base = arena.data();
        std::sort(entries.begin(), entries.end(), [base](const TKeyEntry& a, const TKeyEntry& b) {
            // Comparing the shorter length first and the sizes afterwards lets a key that is the
            // beginning of another sort before it.
            const int c = std::memcmp(base + a.begin, base + b.begin, std::min(a.size, b.size));
            if (c) return c < 0;
            if (a.size != b.size) return a.size < b.size;
            return a.row->serial < b.row->serial;
        });
        for (const TKeyEntry& e : entries) index.order.push_back(e.row);
    } else {
        // Sorted with the first key value at hand, so that most comparisons do
        // not go through the row; equal keys are ordered by arrival inside Less,
        // so the order is total.
        struct TEntry {
            const TVariant* first;
            Row* row;
        };
        std::vector<TEntry> entries;
        entries.reserve(rows_.size());
        const size_t f0 = static_cast<size_t>(index.fields[0]);
        // The pointers lead into the rows' own values, so those must not change or move during the
        // sort.
        for (const auto& r : rows_) entries.push_back({&r->values[f0], r.get()});
        const bool desc0 = index.desc[0], case0 = index.caseIns[0];
        std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
            const int c = VarCompare(*a.first, *b.first, case0);
            if (c) return desc0 ? c > 0 : c < 0;
            return index.Less(a.row, b.row);
        });
        for (const TEntry& e : entries) index.order.push_back(e.row);
    }
    if (index.unique) {
        // Equal keys are neighbours after sorting, so one pass over adjacent pairs finds any
        // duplicate.
        for (size_t i = 1; i < index.order.size(); ++i)
            if (index.CompareKeys(index.order[i - 1]->values, index.order[i]->values) == 0)
                throw EMemTableDupKey("Key violation");
    }
}

namespace {

// Below this many rows the orders are sorted one after the other.
constexpr size_t WorkerRows = 20000;

}  // namespace

// Fills the given orders and returns when all are done. With enough rows, each order after the
// first gets its own thread. A task writes to its own Index and just reads rows_, so the rows must
// not change until this returns.
void TMemTable::BuildOrders(const std::vector<Index*>& orders) const {
    if (orders.empty()) return;
    std::vector<std::future<void>> builds;
    if (rows_.size() >= WorkerRows) {
        try {
            for (size_t i = 1; i < orders.size(); ++i)
                builds.push_back(std::async(std::launch::async, [this, order = orders[i]] { BuildIndex(*order); }));
        } catch (const std::system_error&) {
            // No thread to be had: the rest are sorted here.
        }
    }
    std::exception_ptr error;
    // The task builds[i - 1] belongs to orders[i]. If there are 3 orders and the second thread
    // could not be started, builds holds one task: order 0 is sorted here, order 1 is waited for,
    // order 2 is sorted here.
    for (size_t i = 0; i < orders.size(); ++i) {
        try {
            if (i == 0 || i > builds.size()) BuildIndex(*orders[i]);
            else builds[i - 1].get();
        } catch (...) {
            // The loop goes on after a failure, so the remaining orders are still finished; the
            // first error by position is the one reported.
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
}

// Searches the built indexes, which exist while the table is open; HasIndex asks the definitions,
// which also exist while it is closed.
TMemTable::Index* TMemTable::FindIndex(std::string_view name) const {
    for (const auto& i : indexes_)
        if (SameText(i->def.Name, name)) return i.get();
    return nullptr;
}

bool TMemTable::HasIndex(std::string_view name) const { return indexDefs_.IndexOf(name) >= 0; }

void TMemTable::AddIndex(std::string_view name, std::string_view fields, TIndexOptions options,
                         std::string_view descFields, std::string_view caseInsFields) {
    if (HasIndex(name)) throw EDatabaseError("Duplicate index name '" + std::string(name) + "'");
    TIndexDef def{std::string(name), std::string(fields), options, std::string(descFields), std::string(caseInsFields)};
    // On an open table the index is built before anything is stored, so a key violation or unknown
    // field leaves the table as it was. On a closed table just the definition is kept, and
    // InternalOpen builds from it.
    if (Active()) {
        auto index = MakeIndex(def);
        BuildIndex(*index);
        indexes_.push_back(std::move(index));
    }
    indexDefs_.Add(def);
}

void TMemTable::DeleteIndex(std::string_view name) {
    const int at = indexDefs_.IndexOf(name);
    if (at < 0) throw EDatabaseError("Index '" + std::string(name) + "' not found");
    // The table leaves the index before it goes, since Order would otherwise look up a name that
    // no longer exists.
    if (SameText(indexName_, name)) SetIndexName("");
    indexDefs_.Delete(at);
    std::erase_if(indexes_, [&](const auto& i) { return SameText(i->def.Name, name); });
}

// A null result means order of arrival. An index name goes before a field list; the two setters
// clear each other's choice.
TMemTable::Index* TMemTable::Order() const {
    if (!indexName_.empty()) return FindIndex(indexName_);
    return fieldOrder_.get();
}

void TMemTable::SetIndexName(std::string_view name) {
    if (!name.empty() && !HasIndex(name)) throw EDatabaseError("Index '" + std::string(name) + "' not found");
    // The bookmark is a row's serial and does not depend on the order, so Resync can find the same
    // row at its new position.
    const TBookmark keep = Active() ? GetBookmark() : 0;
    if (Active()) CheckBrowseMode();
    indexName_ = std::string(name);
    indexFieldNames_.clear();
    fieldOrder_.reset();
    // Range values belong to the key fields of the old order and mean nothing in the new one.
    rangeActive_ = false;
    InvalidateView();
    if (Active()) Resync(keep);
}

void TMemTable::SetIndexFieldNames(std::string_view fields) {
    const TBookmark keep = Active() ? GetBookmark() : 0;
    if (Active()) CheckBrowseMode();
    indexName_.clear();
    indexFieldNames_ = std::string(fields);
    fieldOrder_.reset();
    if (!fields.empty()) {
        // Found the way the toolkit sorts by a field list: without regard to case.
        TIndexDef def{"", std::string(fields), platform::db::ixCaseInsensitive, {}, {}};
        fieldOrder_ = MakeIndex(def);
        // While closed, the order stays empty; InternalOpen makes it afresh from indexFieldNames_.
        if (Active()) BuildIndex(*fieldOrder_);
    }
    rangeActive_ = false;
    InvalidateView();
    if (Active()) Resync(keep);
}

// ---------------------------------------------------------------- range and view

void TMemTable::SetRange(const std::vector<TVariant>& start, const std::vector<TVariant>& end) {
    // A range compares key values, so it needs a current order.
    if (!Order()) throw EDatabaseError("No index currently active");
    CheckBrowseMode();
    rangeActive_ = true;
    rangeStart_ = start;
    rangeEnd_ = end;
    InvalidateView();
    Resync(0);
}

void TMemTable::CancelRange() {
    if (!rangeActive_) return;
    const TBookmark keep = GetBookmark();
    rangeActive_ = false;
    InvalidateView();
    Resync(keep);
}

bool TMemTable::InRange(const Row* row) const {
    if (!rangeActive_) return true;
    const Index* order = Order();
    if (!order) return true;
    // Both ends are inclusive. On an index over A and B, start {5} and end {5} keep all rows with
    // A = 5. On a descending field the start is the larger value: 9 to 3 keeps 5.
    return order->CompareToValues(row->values, rangeStart_) >= 0 && order->CompareToValues(row->values, rangeEnd_) <= 0;
}

void TMemTable::InvalidateView() {
    viewValid_ = false;
    view_.clear();
}

void TMemTable::InternalRefreshView() { InvalidateView(); }

void TMemTable::EnsureView() const {
    // Without range or filter no view is made, and callers read the order or the rows directly.
    if (viewValid_ || (!rangeActive_ && !Filtered())) return;
    view_.clear();
    const Index* order = Order();
    const auto take = [this](Row* r) {
        if (InRange(r) && FilterAccepts(r->values)) view_.push_back(r);
    };
    // Rows are taken in the current order, so a position in the view follows the sort as well.
    if (order)
        for (Row* r : order->order) take(r);
    else
        for (const auto& r : rows_) take(r.get());
    // Set last, so that if a filter throws half way, the next call starts over instead of using a
    // partial view.
    viewValid_ = true;
}

int TMemTable::InternalCount() const {
    // During a load the orders do not yet contain the new rows, so no position is offered.
    if (loading_) return 0;
    if (rangeActive_ || Filtered()) {
        EnsureView();
        return static_cast<int>(view_.size());
    }
    return static_cast<int>(rows_.size());
}

const TRecordBuffer& TMemTable::InternalRow(int pos) const {
    // The choice of list must be the same here, in InternalCount, InternalBookmark and
    // InternalBookmarkPos, or a position would mean different rows in different methods.
    if (rangeActive_ || Filtered()) {
        EnsureView();
        return view_.at(static_cast<size_t>(pos))->values;
    }
    if (const Index* order = Order()) return order->order.at(static_cast<size_t>(pos))->values;
    return rows_.at(static_cast<size_t>(pos))->values;
}

TBookmark TMemTable::InternalBookmark(int pos) const {
    if (rangeActive_ || Filtered()) {
        EnsureView();
        return view_.at(static_cast<size_t>(pos))->serial;
    }
    if (const Index* order = Order()) return order->order.at(static_cast<size_t>(pos))->serial;
    return rows_.at(static_cast<size_t>(pos))->serial;
}

int TMemTable::InternalBookmarkPos(TBookmark bookmark) const {
    if (loading_) return -1;
    // Rows are kept in the order of arrival, that is by serial.
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), bookmark,
                                     [](const std::unique_ptr<Row>& r, TBookmark b) { return r->serial < b; });
    // A bookmark whose row has been deleted finds the next higher serial or the end, and gives -1.
    if (it == rows_.end() || (*it)->serial != bookmark) return -1;
    const Row* row = it->get();
    if (rangeActive_ || Filtered()) {
        EnsureView();
        const auto v = std::find(view_.begin(), view_.end(), row);
        // The view has no search key of its own, so this is a linear search; a row outside the
        // range or filter gives -1.
        return v == view_.end() ? -1 : static_cast<int>(v - view_.begin());
    }
    if (const Index* order = Order()) return static_cast<int>(order->PositionOf(row));
    return static_cast<int>(it - rows_.begin());
}

// ---------------------------------------------------------------- open, close, changes

void TMemTable::InternalOpen() {
    loading_ = false;
    CreateFields();
    indexes_.clear();
    std::vector<Index*> orders;
    for (const TIndexDef& def : indexDefs_.Items()) {
        indexes_.push_back(MakeIndex(def));
        // The pointer stays good while indexes_ grows, because the vector holds owning pointers
        // and not the Index objects themselves.
        orders.push_back(indexes_.back().get());
    }
    if (!indexFieldNames_.empty()) {
        TIndexDef def{"", indexFieldNames_, platform::db::ixCaseInsensitive, {}, {}};
        fieldOrder_ = MakeIndex(def);
        orders.push_back(fieldOrder_.get());
    }
    BuildOrders(orders);
    InvalidateView();
}

void TMemTable::InternalClose() {
    // A closed memory table holds no rows.
    loading_ = false;
    // The indexes go first because they point to the rows.
    indexes_.clear();
    fieldOrder_.reset();
    if (keepRows_) {
        // With nothing in reserve the whole vector changes hands and the loop below finds no rows;
        // otherwise the rows are added to those already there.
        if (spare_.empty()) spare_.swap(rows_);
        for (auto& r : rows_) spare_.push_back(std::move(r));
    } else {
        spare_.clear();
    }
    rows_.clear();
    rangeActive_ = false;
    InvalidateView();
}

void TMemTable::CheckUnique(const Row* row, const TRecordBuffer& values) const {
    for (const auto& index : indexes_) {
        if (!index->unique) continue;
        // The probe carries serial 0, so the search lands at the front of a run of equal keys.
        Row probe{0, values};
        const size_t at = index->PositionOf(&probe);
        // Two places are looked at because the first match can be the edited row itself, which is
        // skipped: if it keeps its key, it stands at at, and another row with that key would stand
        // at at + 1.
        for (size_t i : {at, at + 1}) {
            if (i < index->order.size() && index->order[i] != row &&
                index->CompareKeys(index->order[i]->values, values) == 0)
                throw EMemTableDupKey("Key violation");
        }
    }
}

// Stores a new or changed row and returns its position afterwards, or -1 when the range or filter
// now hides it. The uniqueness check runs before the rows and orders are touched, so a key
// violation leaves them unchanged.
int TMemTable::InternalPost(const TRecordBuffer& values, bool inserting, int pos) {
    TRecordBuffer stored = values;
    stored.resize(static_cast<size_t>(FieldCount()));
    if (inserting) {
        for (int f = 0; f < FieldCount(); ++f) {
            if (Fields(f).DataType() != TFieldType::ftAutoInc || !VarIsNull(stored[static_cast<size_t>(f)])) continue;
            // The next number is one above the highest in the whole table, hidden rows included: 3
            // and 7 give 8, an empty table gives 1. The number of a deleted last row is therefore
            // given out again.
            int64_t next = 1;
            for (const auto& r : rows_)
                if (!VarIsNull(r->values[static_cast<size_t>(f)]))
                    next = std::max(next, platform::db::VarToInt(r->values[static_cast<size_t>(f)]) + 1);
            stored[static_cast<size_t>(f)] = TVariant(next);
        }
    }
    Row* row = nullptr;
    if (!inserting) {
        // The position counts in the current view or order, so it is turned into a serial first
        // and the row is then found by that serial in rows_.
        const TBookmark b = InternalBookmark(pos);
        row = std::lower_bound(rows_.begin(), rows_.end(), b,
                               [](const std::unique_ptr<Row>& r, TBookmark s) { return r->serial < s; })
                  ->get();
    }
    CheckUnique(row, stored);
    if (inserting) {
        // Appending with a rising serial keeps rows_ sorted by serial, which the binary searches
        // over rows_ need.
        rows_.push_back(std::make_unique<Row>(Row{nextSerial_++, std::move(stored)}));
        row = rows_.back().get();
    } else {
        // The row leaves the orders while it still has its old values, since Remove finds it by
        // key. It is inserted again after the new values are in.
        for (const auto& index : indexes_) index->Remove(row);
        if (fieldOrder_) fieldOrder_->Remove(row);
        row->values = std::move(stored);
    }
    for (const auto& index : indexes_) index->Insert(row);
    if (fieldOrder_) fieldOrder_->Insert(row);
    InvalidateView();
    return InternalBookmarkPos(row->serial);
}

void TMemTable::InternalDelete(int pos) {
    const TBookmark b = InternalBookmark(pos);
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), b,
                                     [](const std::unique_ptr<Row>& r, TBookmark s) { return r->serial < s; });
    // Pointers are taken out before the row is freed. Remove does not touch rows_, so the iterator
    // stays valid.
    for (const auto& index : indexes_) index->Remove(it->get());
    if (fieldOrder_) fieldOrder_->Remove(it->get());
    rows_.erase(it);
    InvalidateView();
}

void TMemTable::EmptyTable() {
    // The orders are emptied along with the rows, or they would point to freed memory.
    for (const auto& index : indexes_) index->order.clear();
    if (fieldOrder_) fieldOrder_->order.clear();
    rows_.clear();
    InvalidateView();
    if (Active()) Resync(0);
}

// Applies a change to the given fields of all rows, hidden ones included. A position listed twice
// is changed twice.
void TMemTable::TransformValues(const std::vector<int>& fieldIndexes, const std::function<void(TVariant&)>& change) {
    CheckBrowseMode();
    for (int f : fieldIndexes)
        if (f < 0 || f >= FieldCount()) throw EDatabaseError("Field index out of range");
    const TBookmark keep = Active() ? GetBookmark() : 0;
    for (const auto& r : rows_)
        for (int f : fieldIndexes) change(r->values[static_cast<size_t>(f)]);
    // Only the orders over a changed field are sorted again.
    const auto touched = [&](const Index& index) {
        return std::any_of(index.fields.begin(), index.fields.end(), [&](int f) {
            return std::find(fieldIndexes.begin(), fieldIndexes.end(), f) != fieldIndexes.end();
        });
    };
    for (const auto& index : indexes_)
        if (touched(*index)) BuildIndex(*index);
    if (fieldOrder_ && touched(*fieldOrder_)) BuildIndex(*fieldOrder_);
    InvalidateView();
    if (Active()) Resync(keep);
}

// Goes in order of arrival and pays no regard to index, range or filter.
void TMemTable::VisitRows(const std::function<void(const TRecordBuffer&)>& visit) const {
    for (const auto& r : rows_) visit(r->values);
}

void TMemTable::CopyStructure(const TDataSet& source) {
    // Closing drops the rows, which were laid out for the old fields.
    Close();
    // The definitions only: the list stays bound to this table.
    FieldDefs().Clear();
    for (const platform::db::TFieldDef& def : source.FieldDefs().Items()) FieldDefs().Add(def);
}

// Copies the source rows behind the existing ones without touching the orders, so the caller must
// sort afterwards. Fields without a counterpart, or calculated on either side, get an empty value.
void TMemTable::AppendRowsOf(TDataSet& source, const std::function<void(TRecordBuffer&)>& adjust) {
    // The source fields by position, matched by name once. Values are read
    // through the fields: a dataset over an engine cursor keeps its record
    // in a form of its own and serves the values only there.
    std::vector<const platform::db::TField*> from(static_cast<size_t>(FieldCount()), nullptr);
    for (int f = 0; f < FieldCount(); ++f) {
        const platform::db::TField* s = source.FindField(Fields(f).FieldName());
        if (s && !s->IsCalculated() && !Fields(f).IsCalculated()) from[static_cast<size_t>(f)] = s;
    }
    const TBookmark keep = source.GetBookmark();
    source.DisableControls();
    // The destructor switches the controls on again even when reading the source or adjust throws.
    struct TEnableAgain {
        TDataSet& source;
        ~TEnableAgain() { source.EnableControls(); }
    } enableAgain{source};
    if (source.RecordCount() > 0) rows_.reserve(rows_.size() + static_cast<size_t>(source.RecordCount()));
    for (source.First(); !source.Eof(); source.Next()) {
        // A row kept from the last load takes the values into the memory it
        // holds (a text into its text when there is room).
        std::unique_ptr<Row> row;
        if (!spare_.empty()) {
            row = std::move(spare_.back());
            spare_.pop_back();
            // A reused row gets a new serial, as its old one would break the rising order of
            // rows_.
            row->serial = nextSerial_++;
        } else {
            row = std::make_unique<Row>(Row{nextSerial_++, {}});
        }
        TRecordBuffer& values = row->values;
        // A reused row may come from a table with another number of fields.
        values.resize(from.size());
        for (size_t f = 0; f < from.size(); ++f) {
            if (!from[f]) {
                values[f] = TVariant{};
                continue;
            }
            TVariant v = from[f]->Value();
            std::string* into = std::get_if<std::string>(&values[f]);
            const std::string* text = std::get_if<std::string>(&v);
            // Assigning into enough capacity needs no new memory. Otherwise the value is moved in,
            // which also replaces a value of another type.
            if (into && text && into->capacity() >= text->size()) into->assign(*text);
            else values[f] = std::move(v);
        }
        if (adjust) adjust(values);
        rows_.push_back(std::move(row));
    }
    if (keep) source.GotoBookmark(keep);
}

void TMemTable::RebuildOrders() {
    std::vector<Index*> orders;
    for (const auto& index : indexes_) orders.push_back(index.get());
    if (fieldOrder_) orders.push_back(fieldOrder_.get());
    BuildOrders(orders);
    InvalidateView();
    Resync(0);
}

void TMemTable::BeginLoad() {
    if (!Active()) Open();
    CheckBrowseMode();
    // From here the count is 0 and lookups give -1, so nothing is read through orders that lack
    // the appended rows. The Resync below must come after this to see the empty state.
    loading_ = true;
    sorted_ = false;
    InvalidateView();
    Resync(0);
}

// Closes the table but lets InternalClose keep the row objects in spare_, where the next load
// picks them up. The guard resets the flag even if Close throws, so a later ordinary Close frees
// its rows.
void TMemTable::CloseForReload() {
    keepRows_ = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{keepRows_};
    Close();
}

void TMemTable::AppendRows(TDataSet& source, const std::function<void(TRecordBuffer&)>& adjust) {
    if (!loading_) throw EDatabaseError("Table is not loading");
    AppendRowsOf(source, adjust);
}

// Sorts during a load, ahead of EndLoad. It belongs after the last AppendRows, because EndLoad
// does not sort again once sorted_ is set.
void TMemTable::SortOrders() {
    std::vector<Index*> orders;
    for (const auto& index : indexes_) orders.push_back(index.get());
    if (fieldOrder_) orders.push_back(fieldOrder_.get());
    // Set before sorting, so that after a key violation here EndLoad does not run the same failing
    // sort a second time.
    sorted_ = true;
    BuildOrders(orders);
}

void TMemTable::EndLoad() {
    if (!loading_) return;
    // A sort error is held back until the load state is ended and the view reset, so the caller
    // gets the exception with the table out of loading mode.
    std::exception_ptr error;
    if (!sorted_) {
        try {
            SortOrders();
        } catch (...) {
            error = std::current_exception();
        }
    }
    loading_ = false;
    spare_.clear();
    InvalidateView();
    Resync(0);
    if (error) std::rethrow_exception(error);
}

void TMemTable::LoadFromDataSet(TDataSet& source, uint32_t options,
                                const std::function<void(TRecordBuffer&)>& adjust) {
    if (options & mtcpoStructure) {
        // Taking over the structure closes the table and loses its rows; without that option the
        // copied rows are added to those present.
        CopyStructure(source);
    }
    if (!Active()) Open();
    if (!(options & mtcpoData)) return;
    CheckBrowseMode();
    AppendRowsOf(source, adjust);
    spare_.clear();
    // The indexes are sorted once for all copied rows.
    RebuildOrders();
}

// ---------------------------------------------------------------- locate

int TMemTable::InternalLocate(const std::vector<int>& fieldIndexes, const std::vector<TVariant>& values,
                              TLocateOptions options) const {
    // Uses a binary search when the current order fits the question, and leaves the rest to the
    // base class.
    if (loading_) return -1;
    const Index* order = Order();
    // The searched fields must be the leading key fields in the same sequence and ascending, and
    // texts must be sorted with the case rule asked for. A range or filter rules it out, since the
    // result is a position in the full order.
    bool searchable = order && !rangeActive_ && !Filtered() && fieldIndexes.size() <= order->fields.size() &&
                      (!(options & platform::db::loPartialKey) || fieldIndexes.size() == 1);
    for (size_t i = 0; searchable && i < fieldIndexes.size(); ++i) {
        const bool text = IsText(Fields(fieldIndexes[i]).DataType());
        searchable = order->fields[i] == fieldIndexes[i] && !order->desc[i] &&
                     (!text || order->caseIns[i] == ((options & platform::db::loCaseInsensitive) != 0));
    }
    if (!searchable) return TDataSet::InternalLocate(fieldIndexes, values, options);
    // The first row of the index whose key is not below the values (a partial
    // text key compares the row's text cut to the key's length).
    const bool partial = options & platform::db::loPartialKey;
    const auto below = [&](const Row* r) {
        for (size_t i = 0; i < values.size(); ++i) {
            // A copy, because the text may be cut. For the partial key "Sm" the row "Smith" is
            // compared as "Sm" and so is not below it.
            TVariant have = r->values[static_cast<size_t>(fieldIndexes[i])];
            if (partial && std::holds_alternative<std::string>(have) && std::holds_alternative<std::string>(values[i])) {
                std::string& s = std::get<std::string>(have);
                s.resize(std::min(s.size(), std::get<std::string>(values[i]).size()));
            }
            const int c = VarCompare(have, values[i], order->caseIns[i]);
            if (c) return c < 0;
        }
        return false;
    };
    const auto it = std::partition_point(order->order.begin(), order->order.end(), below);
    // The row found may simply be the next higher one, so it is checked. In Adams, Smith, Smythe
    // the partial key "Sm" gives 1, while "Jo" also stops at Smith, does not match and gives -1.
    if (it == order->order.end() || !ValuesMatch((*it)->values, fieldIndexes, values, options)) return -1;
    return static_cast<int>(it - order->order.begin());
}

}  // namespace platform::memtable
