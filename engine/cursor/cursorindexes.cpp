// The current index of a cursor, the keys of records and their order, and
// the indexes added to and deleted from an open table.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/indexkeys.h"
#include "engine/cursor/slotscan.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/keys.h"
#include "engine/storage/locales.h"
#include "engine/storage/steps.h"
#include "engine/storage/usepin.h"

namespace korund {

namespace {

// The internal keys of appended records kept for one block at first.
constexpr size_t DeferredKeysFirstBlock = 64;

// memcmp promises no more than the sign of its result. With -1, 0 or 1, results can be compared
// and negated for descending order.
int Sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

// A length of 0 or less compares as equal, so callers may pass what is left of a key without
// checking it.
int CompareBytes(const uint8_t* a, const uint8_t* b, int n) {
    return n > 0 ? Sign(std::memcmp(a, b, static_cast<size_t>(n))) : 0;
}

// Names are trimmed and put in the capitals of language 0, not of the table's language, so the
// same two names match in every table.
std::string NameKey(std::string_view name) { return UpperCaseLocaleStr(0, 0, TrimText(std::string(name))); }

}  // namespace

// The index is put back even when an exception ends the scope. Range and position are not part of
// this, as SetCurrentIndex leaves them alone.
TCursorIndexScope::~TCursorIndexScope() {
    if (cursor_.indexNumber_ != saved_) cursor_.SetCurrentIndex(saved_);
}

int TDataCursor::GetKeyLength() const { return IsNaturalOrder() ? 4 : index_->KeySize; }

// The bare switch used inside operations: unlike SelectIndex, it neither resets the range nor
// moves the cursor. In natural order index_ and indexFields_ keep what was loaded last.
void TDataCursor::SetCurrentIndex(uint8_t n) {
    indexNumber_ = n;
    if (n != NaturalOrderIndex) LoadIndexDefinition();
}

void TDataCursor::LoadIndexDefinition() {
    // The last definitions read are kept with the bytes they came from: a
    // change moves between the internal index, the current one and the
    // others for every record.
    const uint8_t* bytes = table_->IndexFile().Header().Slot(indexNumber_);
    // The slot number alone would not do, because the slot's definition may have been rewritten
    // since; comparing the bytes finds that out.
    if (mirroredLoaded_ >= 0) {
        const TLoadedIndex& mirrored = loadedIndexes_[static_cast<size_t>(mirroredLoaded_)];
        if (mirrored.Slot == indexNumber_ && std::memcmp(mirrored.Bytes.data(), bytes, IndexDescSize) == 0) return;
    }
    auto kept = std::find_if(loadedIndexes_.begin(), loadedIndexes_.end(), [&](const TLoadedIndex& k) {
        return k.Slot == indexNumber_ && std::memcmp(k.Bytes.data(), bytes, IndexDescSize) == 0;
    });
    if (kept == loadedIndexes_.end()) {
        // No entry fits, so the entries are overwritten in turn.
        kept = loadedIndexes_.begin() + nextLoaded_;
        nextLoaded_ = (nextLoaded_ + 1) % loadedIndexes_.size();
        // The entry about to be overwritten has its fields lent to indexFields_. They are swapped
        // back first and the mark is removed; otherwise the entry would still count as mirrored
        // and the new fields would not be swapped in.
        if (mirroredLoaded_ == kept - loadedIndexes_.begin()) {
            SwapLoadedIndex();
            mirroredLoaded_ = -1;
        }
        kept->Slot = indexNumber_;
        std::memcpy(kept->Bytes.data(), bytes, IndexDescSize);
        kept->Definition.ReadBytes(bytes);
        kept->Fields.clear();
        for (int i = 0; i < kept->Definition.FieldCount && i < MaxIndexFields; ++i) {
            const uint16_t f = kept->Definition.FieldNumbers[i];
            // Field numbers count from 1. A number without a descriptor is passed over, so Fields
            // can be shorter than FieldCount.
            if (f >= 1 && f <= fields_.size()) kept->Fields.push_back(fields_[f - 1]);
        }
    }
    // The fields are swapped in, not copied: a change goes back and forth
    // between the indexes for every record.
    const int at = static_cast<int>(kept - loadedIndexes_.begin());
    if (at == mirroredLoaded_) return;
    // Going from entry 2 to entry 5 takes two swaps: the first returns entry 2's fields, the
    // second fetches entry 5's.
    if (mirroredLoaded_ >= 0) SwapLoadedIndex();
    mirroredLoaded_ = at;
    SwapLoadedIndex();
    // The pointer leads into the kept entries, so it holds until this entry is taken for another
    // index. Code that needs a definition for longer must copy it, as BeginDeleteBatch does.
    index_ = &kept->Definition;
}

// The same swap lends the fields and returns them, so it must run in pairs for one value of
// mirroredLoaded_.
void TDataCursor::SwapLoadedIndex() {
    indexFields_.swap(loadedIndexes_[static_cast<size_t>(mirroredLoaded_)].Fields);
}

// Slot -1 matches no index, so the next SetCurrentIndex to an index reads its definition anew. The
// lent fields need no swap back, as an entry's fields are cleared when it is filled.
void TDataCursor::ForgetLoadedIndexes() {
    for (TLoadedIndex& k : loadedIndexes_) k.Slot = -1;
    mirroredLoaded_ = -1;
}

void TDataCursor::SetIndexDefinition(uint8_t n, const TIndexDesc& definition) {
    RequireOpen();
    table_->IndexFile().SetIndexDefinition(n, definition);
    // The new bytes differ from the kept ones, so the current index has to be loaded again for
    // index_ and indexFields_ to follow the change.
    if (n == indexNumber_) LoadIndexDefinition();
}

void TDataCursor::SetIndexNameAndFields(uint8_t n, const TIndexDesc& definition) {
    RequireOpen();
    table_->IndexFile().SetIndexNameAndFields(n, definition);
    if (n == indexNumber_) LoadIndexDefinition();
}

// Keys still waiting are applied first, so that the tree handed out is up to date.
// ApplyPendingKeys itself calls Tree, and applyingPending_ stops it from going round in circles.
// The tree is bound to the index current at the time of the call.
TBTree TDataCursor::Tree() {
    if (!applyingPending_ && HasPendingKeys()) ApplyPendingKeys();
    return TBTree(table_->IndexFile(), indexNumber_, this, *this, path_, [this] { DiscardAfterFailure(); });
}

// Writes to the internal index without making it current, so the loaded definition stays in place.
// Its keys compare as plain bytes, which is why a fixed comparison can stand in for the cursor's
// own.
void TDataCursor::InsertInternalKey(const uint8_t* key, int32_t recordNumber) {
    static const TByteKeyCompare byBytes;
    if (!applyingPending_ && HasPendingKeys()) ApplyPendingKeys();
    TBTree(table_->IndexFile(), SysDeletedSlot, this, byBytes, path_, [this] { DiscardAfterFailure(); })
        .InsertKey(key, recordNumber);
}

void TDataCursor::DiscardAfterFailure() {
    // A change that failed half way must not reach the files. Inside a
    // transaction the caches hold the whole transaction: the caller rolls
    // it back.
    if (!table_ || table_->InTransactionMode()) return;
    // The kept keys name records that go with the buffers.
    DropKeptKeys();
    table_->DiscardBuffers(/*trim=*/true, /*rereadHeaders=*/true);
    SaveChangeCounters();
}

// Slot 0 is left out when the table has the default primary index. With two secondary indexes the
// list is 1, 2 then, and 0, 1, 2 otherwise.
TDataCursor::TIndexSlots TDataCursor::MaintainedIndexes() const {
    TIndexSlots list;
    if (!HasDefaultPrimaryIndex()) list.push_back(0);
    for (int i = 1; i <= table_->IndexCount() && list.size() < list.Slots.size(); ++i)
        list.push_back(static_cast<uint8_t>(i));
    return list;
}

std::vector<uint8_t> TDataCursor::InternalKey(uint8_t status, int32_t recordId) const {
    std::vector<uint8_t> key(SysDeletedKeySize, 0);
    PutInternalKey(status, recordId, key.data());
    return key;
}

// The status comes before the record id, so a comparison of bytes groups the entries by status and
// orders them by id within each group.
void TDataCursor::PutInternalKey(uint8_t status, int32_t recordId, uint8_t* key) {
    key[0] = status;
    IntegerToKey(recordId, &key[1]);
}

void TDataCursor::KeepInternalKey(const uint8_t* key, int32_t slot) {
    // A run kept in short form is older than this key and is written out first, so the keys stay
    // in the order in which they were kept.
    WriteOutKeyRun();
    // Room for a block of keys at once, not a growth step per key.
    if (deferredSlots_.capacity() == 0) {
        deferredKeys_.reserve(DeferredKeysFirstBlock * SysDeletedKeySize);
        deferredSlots_.reserve(DeferredKeysFirstBlock);
    }
    deferredKeys_.insert(deferredKeys_.end(), key, key + SysDeletedKeySize);
    deferredSlots_.push_back(slot);
}

// Room for n more kept keys and their slots behind those kept (both or
// neither grown); where the first of them go.
std::pair<uint8_t*, int32_t*> TDataCursor::GrowKeptKeys(size_t n) {
    if (deferredSlots_.capacity() == 0) {
        deferredKeys_.reserve(DeferredKeysFirstBlock * SysDeletedKeySize);
        deferredSlots_.reserve(DeferredKeysFirstBlock);
    }
    const size_t keys = deferredKeys_.size();
    const size_t slots = deferredSlots_.size();
    // Key i lies at i * SysDeletedKeySize and belongs to slot i. If the second list cannot grow,
    // the first is cut back, so the two keep matching.
    try {
        deferredKeys_.resize(keys + n * SysDeletedKeySize);
        deferredSlots_.resize(slots + n);
    } catch (...) {
        deferredKeys_.resize(keys);
        throw;
    }
    return {deferredKeys_.data() + keys, deferredSlots_.data() + slots};
}

// The images lie stride bytes apart in consecutive slots: with first 10 and count 3, their keys go
// with slots 10, 11 and 12.
void TDataCursor::KeepInternalKeys(const uint8_t* records, size_t stride, int32_t count, int32_t first) {
    if (count <= 0) return;
    WriteOutKeyRun();
    const size_t n = static_cast<size_t>(count);
    auto [key, slot] = GrowKeptKeys(n);
    for (size_t i = 0; i < n; ++i, key += SysDeletedKeySize) {
        const uint8_t* record = records + i * stride;
        PutInternalKey(record[SlotStatus], le::I32(record + SlotRecordId), key);
        slot[i] = first + static_cast<int32_t>(i);
    }
}

// A run stands for active records whose ids and slots both rise by one. FirstId 500, First 20 and
// Count 3 give ids 500, 501 and 502 in slots 20, 21 and 22.
void TDataCursor::WriteOutKeyRun() {
    if (keyRun_.Count == 0) return;
    auto [key, slot] = GrowKeptKeys(static_cast<size_t>(keyRun_.Count));
    for (int32_t i = 0; i < keyRun_.Count; ++i, key += SysDeletedKeySize) {
        PutInternalKey(RecordActive, keyRun_.FirstId + i, key);
        slot[i] = keyRun_.First + i;
    }
    // Cleared last: if the lists cannot grow, the run is still there and no key is lost.
    keyRun_ = {};
}

void TDataCursor::DropKeptKeys() {
    deferredKeys_.clear();
    deferredSlots_.clear();
    keyRun_ = {};
}

void TDataCursor::BuildKey(const uint8_t* record, uint8_t* key) const {
    // The internal index has no fields of its own; its key is made from the status and the id in
    // the record's slot header.
    if (indexNumber_ == SysDeletedSlot) {
        std::vector<uint8_t> k = InternalKey(record[SlotStatus], le::I32(record + SlotRecordId));
        std::memcpy(key, k.data(), k.size());
        return;
    }
    BuildKeyOf(*index_, indexFields_, record, key);
}

// Each field gives a presence byte and its value at a fixed width, so every key of an index has
// its fields at the same offsets. Values of 4 and 20 bytes start at 0 and 5 and end at 26. The
// definition is passed in, so a key can be built for an index that is not current.
void TDataCursor::BuildKeyOf(const TIndexDesc& index, const std::vector<TFieldDesc>& fields, const uint8_t* record,
                             uint8_t* key) const {
    std::memset(key, 0, index.KeySize);
    size_t pos = 0;
    // A field's value: on the stack when it fits (every indexable field).
    std::array<uint8_t, 1024> local;
    std::vector<uint8_t> wide;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDesc& f = fields[i];
        const int size = GetFieldKeySize(f);
        // A field that does not fit whole ends the key; it is not cut.
        if (pos + 1 + static_cast<size_t>(size) > index.KeySize) break;
        const size_t valueSize = std::max<size_t>(f.PhysicalSize, 8) + 1;
        uint8_t* value = local.data();
        if (valueSize > local.size()) {
            wide.assign(valueSize, 0);
            value = wide.data();
        } else {
            std::memset(value, 0, valueSize);
        }
        const bool present = GetField(f.FieldNo, record, value);
        key[pos] = present ? 1 : 0;
        // A descending field is turned round in the key itself. When the whole index is
        // descending, the key stays ascending and CompareKeys turns the result instead, so the two
        // must not be combined.
        const bool descending = index.FieldDescending[i] != 0 && index.Descending == 0;
        if (present) {
            FieldToKey(f, value, key + pos, languageId_, sortId_, descending, index.CaseInsensitive != 0);
        } else if (descending && languageId_ == 0) {
            // In language 0 the key is compared as bytes, so a missing value must be inverted like
            // a present one to take its place in descending order. In other languages CompareKeys
            // turns the field's result.
            InvertKey(key + pos, static_cast<size_t>(size) + 1);
        }
        pos += static_cast<size_t>(size) + 1;
    }
    // The record id in the last bytes keeps the keys of records with equal values apart and orders
    // them by id.
    if (!index.Unique) IntegerToKey(le::I32(record + SlotRecordId), key + index.KeySize - RecordIdKeySize);
}

std::vector<uint8_t> TDataCursor::BuildKey(const uint8_t* record) const {
    // The internal key can be longer than the key of the definition in index_, so the buffer has
    // room for either.
    std::vector<uint8_t> key(std::max<int>(index_->KeySize, SysDeletedKeySize), 0);
    BuildKey(record, key.data());
    return key;
}

// Tells whether some field keeps keys from being compared as plain bytes in a language other than
// 0: a text field, which needs the locale, or a descending one.
bool TDataCursor::HasOrderedFields() const {
    for (size_t i = 0; i < indexFields_.size(); ++i)
        if (indexFields_[i].FieldType == ftString || index_->FieldDescending[i] != 0) return true;
    return false;
}

// In language 0 descending fields are already inverted in the key, so a descending index is the
// one case there that needs more than bytes, apart from the text index.
bool TDataCursor::ComparesBytes() const {
    if (indexNumber_ == SysTextSlot) return false;
    if (indexNumber_ == SysDeletedSlot) return true;
    return index_->Descending == 0 && (languageId_ == 0 || !HasOrderedFields());
}

// Compares the first length bytes, which may be fewer than a whole key, so the same order serves a
// search by leading fields. A negative result means that a comes first in the index, descending
// order included.
int TDataCursor::CompareKeys(const uint8_t* a, const uint8_t* b, int length) const {
    if (indexNumber_ == SysTextSlot) {
        // Three parts decide in turn: bytes 0 to 2 as they are, bytes 3 to 63 as text by the
        // locale, and the rest as bytes. For a length of 68 the text part is 61 bytes and the last
        // part 4.
        int r = CompareBytes(a, b, std::min(length, 3));
        if (r == 0 && length > 3) {
            const int n = std::min(length, 64) - 3;
            r = CompareStrLocale(languageId_, sortId_, std::string_view(reinterpret_cast<const char*>(a + 3), n),
                                 std::string_view(reinterpret_cast<const char*>(b + 3), n), 0, false);
        }
        if (r == 0 && length > 64) r = CompareBytes(a + 64, b + 64, length - 64);
        return Sign(r);
    }
    if (indexNumber_ == SysDeletedSlot) return CompareBytes(a, b, length);
    const bool descending = index_->Descending != 0;
    if (languageId_ == 0) {
        const int r = CompareBytes(a, b, length);
        return descending ? -r : r;
    }
    // Without a text field or a field in descending order the key's bytes
    // compare as they are, field by field: in one go.
    if (!descending && !HasOrderedFields()) return CompareBytes(a, b, length);
    int pos = 0;
    for (size_t i = 0; i < indexFields_.size() && pos < length; ++i) {
        const TFieldDesc& f = indexFields_[i];
        // Either mark turns the field's result once; both together do not cancel each other.
        const bool down = descending || index_->FieldDescending[i] != 0;
        const int size = GetFieldKeySize(f);
        // The presence byte decides first: 0 is below 1, so a missing value comes before every
        // present one in ascending order.
        int r = CompareBytes(a + pos, b + pos, 1);
        if (r == 0 && pos + 1 < length) {
            // A length that ends inside a field compares just the bytes it covers.
            const int n = std::min(size, length - pos - 1);
            if (f.FieldType == ftString) {
                r = Sign(CompareStrLocale(languageId_, sortId_,
                                          std::string_view(reinterpret_cast<const char*>(a + pos + 1), n),
                                          std::string_view(reinterpret_cast<const char*>(b + pos + 1), n), 0, false));
            } else {
                r = CompareBytes(a + pos + 1, b + pos + 1, n);
            }
        }
        if (r != 0) return down ? -r : r;
        pos += size + 1;
    }
    // What remains behind the fields, such as the record id, belongs to no field. A descending
    // field does not turn it, but a descending index does.
    if (pos < length) {
        const int r = CompareBytes(a + pos, b + pos, length - pos);
        return descending ? -r : r;
    }
    return 0;
}

bool TDataCursor::KeyExists(const uint8_t* key) { return Tree().KeyExists(key); }

void TDataCursor::InsertKey(const uint8_t* key, int32_t recordNumber) { Tree().InsertKey(key, recordNumber); }

bool TDataCursor::InsertNewKey(const uint8_t* key, int32_t recordNumber) {
    return Tree().InsertNewKey(key, recordNumber);
}

void TDataCursor::SetDeferInternalKeys(bool value) {
    // Turning the deferral off writes the keys kept so far, so none is left waiting. A remote
    // cursor does not defer.
    if (!value) PutDeferredKeys();
    deferKeys_ = value && !IsRemote();
}

void TDataCursor::PutDeferredKeys() {
    if (!table_) return;
    WriteOutKeyRun();
    if (deferredSlots_.empty()) return;
    // The lists are taken out and emptied before any tree is touched, so a call that comes back
    // here finds nothing to insert twice.
    std::vector<uint8_t> keys = std::move(deferredKeys_);
    std::vector<int32_t> slots = std::move(deferredSlots_);
    deferredKeys_.clear();
    deferredSlots_.clear();
    const size_t K = SysDeletedKeySize;
    const auto below = [&](size_t a, size_t b) { return std::memcmp(&keys[a * K], &keys[b * K], K) < 0; };
    bool sorted = true;
    // Keys mostly arrive in order when ids are given out in sequence, and then the copies below
    // are saved. Equal neighbours count as sorted.
    for (size_t i = 1; i < slots.size() && sorted; ++i) sorted = !below(i, i - 1);
    if (!sorted) {
        // Record ids given by the caller may come in any order.
        std::vector<size_t> order(slots.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), below);
        std::vector<uint8_t> k(keys.size());
        std::vector<int32_t> s(slots.size());
        // Keys and slots move by the same order and so stay paired. Keys C, A, B with slots 7, 8,
        // 9 have the order 1, 2, 0 and become A, B, C with slots 8, 9, 7.
        for (size_t i = 0; i < order.size(); ++i) {
            std::memcpy(&k[i * K], &keys[order[i] * K], K);
            s[i] = slots[order[i]];
        }
        keys.swap(k);
        slots.swap(s);
    }
    // The insertion needs the internal index as the current one; the scope brings the former index
    // back afterwards.
    TCursorIndexScope scope(*this);
    scope.Use(SysDeletedSlot);
    Tree().InsertSortedKeys(keys.data(), slots.data(), slots.size());
}

void TDataCursor::BeginDeleteBatch() {
    // Batching is limited to a local table in a transaction and without a text index. Otherwise
    // deleteBatch_ stays false, and the call has no effect beyond emptying the list.
    deleteBatch_ = table_ && !IsRemote() && table_->InTransactionMode() && !HasTextIndex();
    batchIndexes_.clear();
    if (!deleteBatch_) return;
    // The definitions of the indexes whose keys the deletions build, read
    // once for the batch.
    TCursorIndexScope scope(*this);
    for (uint8_t i : MaintainedIndexes()) {
        scope.Use(i);
        // Definition and fields are copied, because index_ points into kept entries that later
        // index changes overwrite.
        batchIndexes_.push_back({i, *index_, indexFields_});
    }
}

// The batch is switched off before the waiting keys are applied.
void TDataCursor::EndDeleteBatch() {
    deleteBatch_ = false;
    batchIndexes_.clear();
    ApplyPendingKeys();
}

void TDataCursor::KeepRemovedKey(uint8_t slot, const uint8_t* key) {
    // The key size comes from the slot's own entry in the index header, as another index may be
    // current. The keys of one slot lie end to end in one buffer, so their number is its length
    // divided by this size.
    const size_t K = table_->IndexFile().Header().KeySize(slot);
    auto kept = std::find_if(pendingRemovals_.begin(), pendingRemovals_.end(),
                             [&](const auto& p) { return p.first == slot; });
    if (kept == pendingRemovals_.end()) kept = pendingRemovals_.insert(kept, {slot, {}});
    kept->second.insert(kept->second.end(), key, key + K);
}

// Sorts by the order of the current index, so the index that the keys belong to must be selected
// first. When slots are given, they are moved along with their keys.
void TDataCursor::SortKeys(std::vector<uint8_t>& keys, std::vector<int32_t>* slots) {
    const size_t K = table_->IndexFile().Header().KeySize(indexNumber_);
    const size_t n = keys.size() / K;
    const int length = static_cast<int>(K);
    // Keys in byte order are compared as bytes (the check and the sort).
    const bool bytes =
        indexNumber_ == SysDeletedSlot || (indexNumber_ != SysTextSlot && languageId_ == 0 && index_->Descending == 0);
    // Keys that are already in order return before any memory is taken. Equal neighbours are in
    // order too, and the stable sort below leaves them in the sequence in which they came.
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i)
        sorted = bytes ? std::memcmp(&keys[(i - 1) * K], &keys[i * K], K) <= 0
                       : CompareKeys(&keys[(i - 1) * K], &keys[i * K], length) <= 0;
    if (sorted) return;
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    if (bytes) {
        // Keys in byte order.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return std::memcmp(&keys[a * K], &keys[b * K], K) < 0; });
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return CompareKeys(&keys[a * K], &keys[b * K], length) < 0; });
    }
    std::vector<uint8_t> k(keys.size());
    for (size_t i = 0; i < n; ++i) std::memcpy(&k[i * K], &keys[order[i] * K], K);
    keys.swap(k);
    if (slots) {
        std::vector<int32_t> s(n);
        for (size_t i = 0; i < n; ++i) s[i] = (*slots)[order[i]];
        slots->swap(s);
    }
}

// Writes all waiting changes index by index, in key order within each: removals first, then the
// new entries of the internal index.
void TDataCursor::ApplyPendingKeys() {
    if (applyingPending_ || !HasPendingKeys()) return;
    applyingPending_ = true;
    // Taken out before the work starts, so the Tree calls below no longer see them as waiting.
    auto removals = std::move(pendingRemovals_);
    std::vector<uint8_t> freeKeys = std::move(pendingFreeKeys_);
    std::vector<int32_t> freeSlots = std::move(pendingFreeSlots_);
    pendingRemovals_.clear();
    pendingFreeKeys_.clear();
    pendingFreeSlots_.clear();
    // Without this, a failure would leave the flag set, and later waiting keys would not be
    // applied.
    TOnFailure done([&] { applyingPending_ = false; });
    {
        TCursorIndexScope scope(*this);
        for (auto& [slot, keys] : removals) {
            // The index must be current before its keys are sorted, as SortKeys and Tree both go
            // by the current one.
            scope.Use(slot);
            SortKeys(keys, nullptr);
            Tree().RemoveSortedKeys(keys.data(), keys.size() / table_->IndexFile().Header().KeySize(slot), index_->Name);
        }
        // The entries for free slots come after the removals, so the old internal keys are out of
        // the tree by then.
        if (!freeSlots.empty()) {
            scope.Use(SysDeletedSlot);
            SortKeys(freeKeys, &freeSlots);
            Tree().InsertKeysInOrder(freeKeys.data(), freeSlots.data(), freeSlots.size());
        }
    }
    done.Dismiss();
    applyingPending_ = false;
}

void TDataCursor::DeleteKey(const uint8_t* key) { Tree().DeleteKey(key); }

void TDataCursor::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber) {
    Tree().ReplaceKey(oldKey, newKey, recordNumber, index_->Name);
}

void TDataCursor::RemoveKey(const uint8_t* key) { Tree().RemoveKey(key, index_->Name); }

// The full change of order for a caller: a range set before is dropped, since its keys belong to
// the old index, and the cursor is then placed again in the new order.
void TDataCursor::SelectIndex(uint8_t n) {
    RequireOpen();
    if (n == indexNumber_) return;
    // The internal index is about to be read, so the keys kept back must be in its tree first.
    if (n == SysDeletedSlot) PutDeferredKeys();
    const bool internal = n == SysDeletedSlot || (n == SysTextSlot && HasTextIndex());
    // The internal slots are not counted by IndexCount and need their own exception; the text slot
    // counts as one when the table has a text index.
    if (n != NaturalOrderIndex && !internal && n > table_->IndexCount()) Raise(KORUND_INVALIDINDEXNAME);
    SetCurrentIndex(n);
    rangeActive_ = false;
    // Start bytes of 0 and end bytes of FF give the widest range; ComputeRangeBounds then works
    // from them and must run before the cursor is placed.
    std::fill(rangeStart_.begin(), rangeStart_.end(), 0);
    std::fill(rangeEnd_.begin(), rangeEnd_.end(), 0xFF);
    ComputeRangeBounds();
    RefreshRecordSets();
    Reposition();
}

void TDataCursor::SetIndexName(std::string_view name) {
    if (IsRemote()) return RemoteSetIndexName(name);
    RequireOpen();
    const std::string key = NameKey(name);
    // An empty name selects the primary index, just as its own name does.
    if (key.empty() || key == NameKey(PrimaryIndexName)) {
        SelectIndex(0);
        return;
    }
    for (int i = 1; i <= table_->IndexCount(); ++i) {
        if (NameKey(table_->GetIndexDefinition(i).Name) == key) {
            SelectIndex(static_cast<uint8_t>(i));
            return;
        }
    }
    Raise(KORUND_INVALIDINDEXNAME, {}, name);
}

// An open remote cursor counts from the header its server sent. Without a table the count is 0.
// The primary index is not included.
int TDataCursor::GetIndexCount() const {
    if (remote_ && open_) return remote_->IndexHeader.SecondaryCount();
    return table_ ? table_->IndexCount() : 0;
}

TIndexDesc TDataCursor::GetIndexDefinition(uint8_t n) const {
    // Number 0, the primary index, passes this check even when there are no secondary indexes.
    if (n > GetIndexCount()) Raise(KORUND_INVALIDINDEXNAME);
    if (remote_ && open_) return remote_->IndexHeader.Descriptor(n);
    if (!table_) Raise(KORUND_NOCURRREC);
    return table_->GetIndexDefinition(n);
}

bool TDataCursor::IndexExists(std::string_view name) const {
    if (remote_ && open_) {
        // The names of the server's index header.
        const std::string key = NameKey(name);
        // The search starts at 0 to include the primary index, and the bound keeps it within the
        // header's slots whatever count the server sent.
        for (int i = 0; i <= std::min<int>(remote_->IndexHeader.SecondaryCount(), MaxSecondaryIndexes); ++i)
            if (NameKey(remote_->IndexHeader.Name(i)) == key) return true;
        return false;
    }
    return table_ && table_->IndexFile().IndexExists(TrimText(std::string(name)));
}

// The steps depend on their order: check the definition, lock, add the definition, fill the tree,
// flush and unlock. A failure while the tree is filled removes the index again before the lock is
// given up.
void TDataCursor::AddIndex(TIndexDesc def) {
    WriteCachedChanges();
    if (!IsRemote()) RequireOpen();
    else if (!open_) Raise(KORUND_NOCURRREC);
    // A temporary index needs neither exclusive use nor a writable table.
    if (!def.Temporary) {
        RequireExclusive();
        RequireWritable();
    }
    int size = 0, count = 0;
    for (int i = 0; i < MaxIndexFields && def.FieldNumbers[i] != 0; ++i) {
        const uint16_t f = def.FieldNumbers[i];
        if (f > fields_.size()) Raise(KORUND_INVALIDIDXDESC, {}, def.Name);
        // Each field takes its key size and a presence byte: 4 and 20 bytes give 5 + 21 = 26. An
        // index that is not unique has RecordIdKeySize bytes more, which the limit below does not
        // count.
        size += GetFieldKeySize(fields_[f - 1]) + 1;
        ++count;
    }
    if (size == 0 || size > MaxIndexKeyFieldsSize) Raise(KORUND_INVALIDKEY, {}, def.Name);
    // Field count and key size are worked out here, whatever the caller put in the definition.
    def.FieldCount = static_cast<uint8_t>(count);
    def.KeySize = static_cast<uint16_t>(size + (def.Unique ? 0 : RecordIdKeySize));
    if (IsRemote()) return RemoteAddIndex(def);
    LockTableForWrite();
    TOnFailure unlock([&] { UnlockTableForWrite(); });
    TIndexFile& file = table_->IndexFile();
    const int slot = file.AddSecondaryIndex(def, table_->DataFile().FieldDescriptors());
    {
        TCursorIndexScope scope(*this);
        scope.Use(static_cast<uint8_t>(slot));
        // A unique index over records that share a key is refused whole:
        // no record is deleted to make room for it.
        TOnFailure dropAgain([&] {
            // The freed pages reach the file before their index's slot goes
            // (its free chain is kept for the next index added there).
            Tree().FreeTree();
            FlushChanges(true, false);
            file.DeleteIndexDefinition(slot, true);
            FlushChanges(true, false);
        });
        // The keys are gathered, sorted and built into the tree bottom-up
        // (every page written once; keys beyond the memory bound wait in
        // run files).
        const bool sorted = Tree().IsEmpty();
        // An empty tree is built from sorted keys. Should the new slot's tree hold entries
        // already, the keys are inserted one by one instead, and this list stays empty.
        TIndexKeys keys(index_->KeySize, languageId_ == 0, index_->Descending != 0);
        keys.SpillTo(table_->StorageSettings().PrivateDirectory, inMemory_, table_->IsEncrypted(),
                     MaxSortedIndexKeyBytes);
        if (sorted) keys.Reserve(static_cast<size_t>(std::max(file.RecordCount(), 0)));
        std::vector<uint8_t> key(std::max<size_t>(index_->KeySize, SysDeletedKeySize), 0);
        ForEachLiveSlot(*table_, [&](int32_t n, const uint8_t* image) {
            // A slot without an image is passed over; returning true goes on to the next slot.
            if (!image) return true;
            BuildKey(image, key.data());
            if (sorted) {
                if (keys.Add(key.data(), n)) keys.Spill(*this);
                return true;
            }
            // When keys are inserted singly, a duplicate has to be found before each insertion; on
            // the sorted way it is found afterwards, in one pass.
            if (def.Unique && KeyExists(key.data())) Raise(KORUND_KEYVIOL, {}, def.Name);
            InsertKey(key.data(), n);
            return true;
        });
        if (sorted) {
            keys.Sort(*this);
            // Sorting has put equal keys side by side, so one run of equal keys proves a
            // duplicate. The error is raised before a page of the tree is built.
            if (def.Unique) keys.ForEachEqualRun([&](const int32_t*, size_t) { Raise(KORUND_KEYVIOL, {}, def.Name); });
            TBTree tree = Tree();
            keys.Build(tree);
        }
        // The index is complete. A failure from here on gives up the lock but no longer takes the
        // index away.
        dropAgain.Dismiss();
    }
    FlushChanges(true, false);
    // The handler is dismissed before the regular unlock, so a failure in that call does not
    // unlock a second time.
    unlock.Dismiss();
    UnlockTableForWrite();
    // The cursor starts again at the first record of the index that was current before the call.
    SetToBegin();
}

void TDataCursor::DeleteIndex(std::string_view name) {
    WriteCachedChanges();
    if (!IsRemote()) RequireOpen();
    else if (!open_) Raise(KORUND_NOCURRREC);
    RequireExclusive();
    RequireWritable();
    // The server looks the name up.
    if (IsRemote()) return RemoteDeleteIndex(name);
    const std::string key = NameKey(name);
    int slot = -1;
    // Secondary indexes are searched by name. An empty name or the primary index's name means slot
    // 0, and -1 that nothing was found.
    for (int i = 1; i <= table_->IndexCount(); ++i)
        if (NameKey(table_->GetIndexDefinition(i).Name) == key) slot = i;
    if (key.empty() || key == NameKey(PrimaryIndexName)) slot = 0;
    if (slot < 0) Raise(KORUND_INVALIDINDEXNAME, {}, name);
    LockTableForWrite();
    TOnFailure unlock([&] { UnlockTableForWrite(); });
    // The freed tree and the definition's removal reach the file in one
    // commit: a stop in between leaves the index whole or gone.
    SetCurrentIndex(static_cast<uint8_t>(slot));
    // A root page of 0 means that the index has no tree, so just its definition has to go.
    if (table_->IndexFile().RootPage(slot) != 0) Tree().FreeTree();
    table_->IndexFile().DeleteIndexDefinition(slot, true);
    // The index that was current may be the deleted one, so the cursor goes over to slot 0, and
    // the range bounds are worked out anew for it below.
    SetCurrentIndex(0);
    FlushChanges(true, false);
    unlock.Dismiss();
    UnlockTableForWrite();
    ComputeRangeBounds();
    SetToBegin();
}

// Gives the length of a key's leading part, as CompareKeys takes it. With fields of 4 and 20
// bytes, one field gives 5 and two give 26; a larger count stops at the fields there are.
int TDataCursor::KeyLengthOfFields(int fieldCount) const {
    int length = 0;
    for (int i = 0; i < fieldCount && i < static_cast<int>(indexFields_.size()); ++i)
        length += GetFieldKeySize(indexFields_[i]) + 1;
    return length;
}

}  // namespace korund
