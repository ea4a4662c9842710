#include "engine/storage/indexfile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/usepin.h"
#include "engine/storage/workfiles.h"
#include "platform/rtl/cp1252.h"

namespace korund {

namespace {

using fileio::THandlerSection;

// The highest page number an index file can hold: 4096 * p + 4096 stays
// within 4,000,000,000 bytes.
constexpr int32_t MaxFilePage = static_cast<int32_t>(MaxIndexFileSize / IndexPageSize - 1);

bool NameStartOk(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

std::string NameKey(std::string_view name) { return platform::rtl::UpperCaseCp1252(TrimText(name)); }

}  // namespace

[[noreturn]] void RaiseIndexFileError(const TIndexFile* file, uint16_t code, std::string_view index) {
    if (file) file->Raise(code, index);
    RaiseError(code, {}, {}, {}, {}, {}, index);
}

// ---- TPageStack ----

// ---- TIndexFile: life cycle ----

TIndexFile::TIndexFile(ITableOwner* owner) : owner_(owner), pool_(this) { capacity_.fill(CacheLimit()); }

TIndexFile::~TIndexFile() {
    try {
        Close();
    } catch (...) {
    }
    fileio::KeepFileBuffer(readBuffer_);
    fileio::KeepFileBuffer(writeBuffer_);
    for (int s = 0; s < IndexSlotCount; ++s) DropSlotPages(s);
}

void TIndexFile::Raise(uint16_t code, std::string_view index, std::string_view field) const {
    fileio::RaiseFileError(owner_, FileName(), code, field, index);
}

bool TIndexFile::ForceFlush() const { return fileio::ForceBufferFlush(owner_); }

int32_t TIndexFile::CacheLimit() const {
    if (!owner_) return 2;
    return std::max<int32_t>(0, owner_->StorageSettings().IndexCacheSize / 8192);
}

void TIndexFile::Open() {
    if (IsOpen()) return;
    TFileHandler::Open();
    try {
        ReadHeader();
        if (header_.Version() != IndexFileVersion) Raise(KORUND_OLDVERSION);
        // The format has room for 30 secondary indexes; a header counting
        // more could never be written back.
        if (header_.SecondaryCount() > MaxSecondaryIndexes || header_.NextPage() < 1 ||
            header_.NextPage() > MaxFilePage + 1)
            Raise(KORUND_HEADERCORRUPT);
        capacity_.fill(CacheLimit());
    } catch (...) {
        Close();
        throw;
    }
}

void TIndexFile::Close() {
    ForgetKeptPages();
    if (IsOpen()) {
        RemoveTemporaryIndexes();
        DiscardAllPages();
    }
    DeleteTemporaryFile();
    readBuffer_.clear();
    // The write buffer keeps its size: every byte of it is set before it is
    // written (WritePageRuns).
    TFileHandler::Close();
}

void TIndexFile::CreateFile() {
    // A temporary in-memory table (a query's result) mostly has no index:
    // its index file is made only once the header or a page goes to it.
    if (InMemory() && Temporary() && Exclusive())
        CreateFileWhenUsed();
    else
        TFileHandler::CreateFile();
    header_.InitNew();
    SetHeaderDirty();
    capacity_.fill(CacheLimit());
}

// ---- Header ----

void TIndexFile::ReadHeader() {
    TIndexHeader h;
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, 0);
        Read(h.Bytes.data(), IndexHeaderSize);
    }
    if (IsEncrypted()) ScrambleBuffer(h.Bytes.data(), IndexHeaderSize, IndexFileSeed);
    header_ = h;
    header_.SetHeaderChanged(false);
}

bool TIndexFile::RefreshHeader() {
    if (!IsEncrypted()) {
        // Most checks find the counter unchanged: its four bytes tell.
        uint8_t counter[4];
        if (ReadAt(static_cast<int64_t>(iho::ChangeCounter), counter, sizeof counter) ==
                static_cast<int64_t>(sizeof counter) &&
            le::I32(counter) == header_.ChangeCounter())
            return false;
    }
    TIndexHeader stored;
    ReadAt(0, stored.Bytes.data(), IndexHeaderSize);
    if (IsEncrypted()) ScrambleBuffer(stored.Bytes.data(), IndexHeaderSize, IndexFileSeed);
    if (stored.ChangeCounter() == header_.ChangeCounter()) return false;
    ForgetKeptPages();
    if (stored.Version() != IndexFileVersion || stored.SecondaryCount() > MaxSecondaryIndexes ||
        stored.NextPage() < 1 || stored.NextPage() > MaxFilePage + 1)
        Raise(KORUND_HEADERCORRUPT);
    // The stored header has the permanent secondary indexes packed; the
    // temporary ones of this table object go back to their slots, and the
    // permanent ones fill the others in order.
    std::array<int, IndexSlotCount> newOf;
    for (int s = 0; s < IndexSlotCount; ++s) newOf[s] = s;
    TIndexHeader merged = stored;
    const int count = UsedSecondarySlots();
    bool anyTemporary = false;
    for (int s = 1; s <= count; ++s) anyTemporary |= header_.IsTemporary(s);
    if (anyTemporary) {
        for (int s = 1; s <= MaxSecondaryIndexes; ++s) {
            merged.ClearSlot(s);
            newOf[s] = -1;
        }
        int next = 1;       // next stored permanent slot
        int out = 1;        // next slot of the merged header
        for (int s = 1; s <= count && out <= MaxSecondaryIndexes; ++s) {
            if (header_.IsTemporary(s)) {
                std::memcpy(merged.Slot(out), header_.Slot(s), IndexDescSize);
                newOf[s] = out++;
            } else if (next <= stored.SecondaryCount()) {
                std::memcpy(merged.Slot(out), stored.Slot(next++), IndexDescSize);
                newOf[s] = out++;
            }
        }
        while (next <= stored.SecondaryCount() && out <= MaxSecondaryIndexes)
            std::memcpy(merged.Slot(out++), stored.Slot(next++), IndexDescSize);
        merged.SetSecondaryCount(static_cast<uint8_t>(out - 1));
    }
    std::array<TSortedItems<TPage>, IndexSlotCount> lists;
    std::array<int, IndexSlotCount> caps;
    std::array<TPageRecency, IndexSlotCount> recents{};
    caps.fill(CacheLimit());
    for (int s = 0; s < IndexSlotCount; ++s) {
        int to = newOf[s];
        if (to < 0) {
            DropSlotPages(s);
            continue;
        }
        lists[to] = std::move(pages_[s]);
        caps[to] = capacity_[s];
        recents[to] = recent_[s];
        for (TPage* p : lists[to]) p->IndexNumber = static_cast<uint8_t>(to);
    }
    pages_ = std::move(lists);
    capacity_ = caps;
    recent_ = recents;
    header_ = merged;
    return true;
}

TIndexHeader TIndexFile::CopyHeaderForWrite() const {
    TIndexHeader out = header_;
    const int count = UsedSecondarySlots();
    int w = 1;
    for (int s = 1; s <= count; ++s) {
        if (header_.IsTemporary(s)) continue;
        if (w != s) std::memcpy(out.Slot(w), header_.Slot(s), IndexDescSize);
        ++w;
    }
    for (int s = w; s <= count; ++s) out.ClearSlot(s);
    out.SetSecondaryCount(static_cast<uint8_t>(w - 1));
    if (header_.IsTemporary(0)) out.ClearSlot(0);
    return out;
}

bool TIndexFile::WriteHeader(bool force) {
    if (!header_.HeaderChanged() && !force) return false;
    header_.SetChangeCounter(fileio::NextHeaderCounter(header_.ChangeCounter()));
    TIndexHeader out = CopyHeaderForWrite();
    if (IsEncrypted()) ScrambleBuffer(out.Bytes.data(), IndexHeaderSize, IndexFileSeed);
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, 0);
        Write(out.Bytes.data(), IndexHeaderSize);
    }
    if (owner_) owner_->MarkWritten();
    header_.SetHeaderChanged(false);
    return true;
}

void TIndexFile::TouchHeader() {
    header_.SetChangeCounter(fileio::NextHeaderCounter(header_.ChangeCounter()));
    SetHeaderDirty();
    if (owner_) owner_->MarkWritten();
}

void TIndexFile::EmptyFile() {
    ForgetKeptPages();
    // A temporary table emptied again without a write since keeps its file.
    if (CutAt(IndexHeaderSize, owner_ && owner_->IsTemporary() && owner_->IsExclusive()) && ForceFlush()) Flush();
    header_.SetVersion(IndexFileVersion);
    header_.SetNextPage(1);
    header_.SetRecordCount(0);
    for (int s = 0; s < IndexSlotCount; ++s) {
        header_.SetRootPage(s, 0);
        header_.SetFreePageHead(s, 0);
        header_.SetFirstDataPage(s, 0);
    }
    SetHeaderDirty();
}

void TIndexFile::SetRecordCount(int32_t n) {
    if (header_.RecordCount() == n) return;
    header_.SetRecordCount(n);
    SetHeaderDirty();
}

void TIndexFile::SetNoPrimaryKey(bool value) {
    if (value) {
        // The descriptor goes and slot 0 is all zero; its free chain (a
        // deleted primary index's freed tree) joins that of "Sys Deleted",
        // so that no page of the file is lost.
        if (header_.FreePageHead(0) != 0) GiveFreeChain(0, SysDeletedSlot);
        ClearIndexDefinition(0);
    }
    if (header_.NoPrimaryKey() == value) return;
    header_.SetNoPrimaryKey(value);
    SetHeaderDirty();
}

void TIndexFile::SetRootPage(int slot, int32_t page) {
    if (header_.RootPage(slot) == page) return;
    header_.SetRootPage(slot, page);
    SetHeaderDirty();
}

void TIndexFile::SetFreePageHead(int slot, int32_t page) {
    if (header_.FreePageHead(slot) == page) return;
    header_.SetFreePageHead(slot, page);
    SetHeaderDirty();
}

void TIndexFile::SetDataPage(int slot, int32_t page) {
    if (header_.FirstDataPage(slot) == page) return;
    header_.SetFirstDataPage(slot, page);
    SetHeaderDirty();
}

void TIndexFile::SetNextPageNumber(int slot, int32_t n) {
    if (SlotIsTemporary(slot)) {
        temporaryNextPage_ = n;
        return;
    }
    if (header_.NextPage() == n) return;
    header_.SetNextPage(n);
    SetHeaderDirty();
}

int32_t TIndexFile::GetFreeOrNewPage(int slot) const {
    int32_t head = header_.FreePageHead(slot);
    return head == 0 ? NextPageNumber(slot) : head;
}

bool TIndexFile::IsValidPageNumber(int32_t page, int slot) const {
    if (page == 0) return true;
    const int32_t count = NextPageNumber(slot) - 1;
    return count > 0 && page >= 1 && page <= count;
}

// ---- Descriptors ----

void TIndexFile::CheckIndexFields(const TIndexDesc& definition, const std::vector<TFieldDesc>& fields,
                                  bool primary) const {
    const std::string name = primary ? std::string(PrimaryIndexName) : definition.Name;
    if (definition.FieldCount > MaxIndexFields) Raise(KORUND_INDEXLIMIT, name);
    for (int i = 0; i < definition.FieldCount; ++i) {
        const uint16_t f = definition.FieldNumbers[i];
        if (f >= 1 && f <= fields.size() && fields[f - 1].FieldType == ftBlob)
            Raise(KORUND_SEARCHCOLREQD, name, fields[f - 1].Name);
    }
}

void TIndexFile::AddPrimaryIndex(const TIndexDesc& definition, const std::vector<TFieldDesc>& fields) {
    const std::string name(PrimaryIndexName);
    if (header_.KeySize(0) != 0) Raise(KORUND_PRIMARYKEYREDEFINE, name);
    if (definition.FieldCount > MaxIndexFields) Raise(KORUND_INDEXLIMIT, name);
    if (definition.FieldCount == 0) {
        SetNoPrimaryKey(true);
        return;
    }
    SetNoPrimaryKey(false);
    CheckIndexFields(definition, fields, true);
    TIndexDesc d = header_.Descriptor(0);
    d.Name.clear();
    d.KeySize = definition.KeySize;
    d.Descending = definition.Descending;
    d.CaseInsensitive = definition.CaseInsensitive;
    d.NoCount = definition.NoCount;
    d.Compression = definition.Compression;
    d.FieldCount = definition.FieldCount;
    d.FieldDescending = definition.FieldDescending;
    d.FieldNumbers = definition.FieldNumbers;
    d.Unique = 1;
    d.Temporary = 0;
    header_.SetDescriptor(0, d);
    SetHeaderDirty();
}

int TIndexFile::AddSecondaryIndex(const TIndexDesc& definition, const std::vector<TFieldDesc>& fields) {
    const int count = UsedSecondarySlots();
    if (count >= MaxSecondaryIndexes || definition.FieldCount > MaxIndexFields)
        Raise(KORUND_INDEXLIMIT, definition.Name);
    const std::string trimmed = TrimText(definition.Name);
    if (trimmed.empty()) Raise(KORUND_INDEXNAMEREQUIRED, definition.Name);
    if (!NameStartOk(static_cast<unsigned char>(definition.Name.empty() ? 0 : definition.Name[0])))
        Raise(KORUND_INVALIDINDEXNAME, definition.Name);
    const std::string key = NameKey(definition.Name);
    for (int s = 1; s <= count; ++s)
        if (NameKey(header_.Name(s)) == key) Raise(KORUND_INDEXEXISTS, definition.Name);
    CheckIndexFields(definition, fields, false);
    const int slot = count + 1;
    // The slot may keep the free chain and data page of an index deleted
    // before: those pages go to the new index.
    TIndexDesc d = header_.Descriptor(slot);
    const bool wasTemporary = d.Temporary != 0;
    d.Name = definition.Name.substr(0, MaxIndexNameLength);
    d.KeySize = definition.KeySize;
    d.Descending = definition.Descending;
    d.CaseInsensitive = definition.CaseInsensitive;
    d.Unique = definition.Unique;
    d.Compression = definition.Compression;
    d.NoCount = definition.NoCount;
    d.FieldCount = definition.FieldCount;
    d.FieldNumbers = definition.FieldNumbers;
    d.FieldDescending = definition.FieldDescending;
    d.Temporary = definition.Temporary;
    d.RootPage = 0;
    if (definition.Temporary) {
        // Pages of a temporary index are numbered in the temporary file.
        d.FreePageHead = 0;
        d.FirstDataPage = 0;
    }
    header_.SetDescriptor(slot, d);
    header_.SetSecondaryCount(static_cast<uint8_t>(slot));
    // Cached pages of the slot's permanent free chain (freed, perhaps not
    // written yet) stay for a permanent index; pages of the other file kind
    // go (a temporary index starts with an empty chain).
    if (wasTemporary || definition.Temporary) {
        DropSlotPages(slot);
        capacity_[slot] = CacheLimit();
    }
    if (definition.Temporary && !temporaryFile_) CreateTemporaryFile();
    SetHeaderDirty();
    return slot;
}

void TIndexFile::SetIndexDefinition(int slot, const TIndexDesc& definition) {
    ForgetKeptPages();
    if (slot < 0 || slot >= IndexSlotCount) Raise(KORUND_INDEXCORRUPT);
    TIndexDesc d = header_.Descriptor(slot);
    d.Name = definition.Name.substr(0, MaxIndexNameLength);
    d.KeySize = definition.KeySize;
    d.Descending = definition.Descending;
    d.CaseInsensitive = definition.CaseInsensitive;
    d.Unique = definition.Unique;
    d.Compression = definition.Compression;
    d.NoCount = definition.NoCount;
    d.FieldCount = definition.FieldCount;
    d.FieldDescending = definition.FieldDescending;
    d.FieldNumbers = definition.FieldNumbers;
    d.RootPage = 0;
    d.Temporary = definition.Temporary;
    header_.SetDescriptor(slot, d);  // bytes 94 and 102..119 are written as zero
    SetHeaderDirty();
}

void TIndexFile::SetIndexNameAndFields(int slot, const TIndexDesc& definition) {
    if (slot < 0 || slot >= IndexSlotCount) Raise(KORUND_INDEXCORRUPT);
    TIndexDesc d = header_.Descriptor(slot);
    d.Name = definition.Name.substr(0, MaxIndexNameLength);
    d.FieldNumbers = definition.FieldNumbers;
    header_.SetDescriptor(slot, d);
    SetHeaderDirty();
}

TIndexFile::TSlotPages TIndexFile::TakeSlotPages(int slot) {
    ForgetKeptPages();
    TSlotPages taken{std::move(pages_[slot]), capacity_[slot], recent_[slot]};
    pages_[slot].clear();
    capacity_[slot] = CacheLimit();
    recent_[slot].Clear();
    return taken;
}

void TIndexFile::PutSlotPages(int slot, TSlotPages&& taken) {
    ForgetKeptPages();
    DropSlotPages(slot);
    if (!taken.Pages.empty()) mayCachePages_ = true;
    pages_[slot] = std::move(taken.Pages);
    capacity_[slot] = taken.Capacity;
    recent_[slot] = taken.Recent;
    for (TPage* p : pages_[slot]) p->IndexNumber = static_cast<uint8_t>(slot);
}

void TIndexFile::GiveFreeChain(int from, int to) {
    ForgetKeptPages();
    // The cached pages of the slot (its freed tree among them) become the
    // other slot's, then the chain is walked to its last page, which is
    // linked to the other slot's chain.
    for (TPage* p : pages_[from]) {
        p->IndexNumber = static_cast<uint8_t>(to);
        pages_[to].insert(static_cast<size_t>(LowerBound(to, static_cast<int32_t>(p->PageNumber))), p);
    }
    std::vector<TPage*> oldestFirst;
    for (TPage* p = recent_[from].Tail(); p; p = p->RecentPrev) oldestFirst.push_back(p);
    recent_[from].Clear();
    for (TPage* p : oldestFirst) recent_[to].LinkFront(p);
    capacity_[to] += static_cast<int>(pages_[from].size());
    pages_[from].clear();
    recent_[from].Clear();
    capacity_[from] = CacheLimit();
    const int32_t head = header_.FreePageHead(from);
    int32_t page = head;
    for (int32_t steps = 0;; ++steps) {
        if (steps > PageCount() || !IsValidPageNumber(page, to) || page == 0) Raise(KORUND_INDEXCORRUPT);
        TPage* raw = nullptr;
        ReadIndexPage(nullptr, to, page, /*fresh=*/true, raw);
        TUsePtr<TPage> p(raw);
        const int32_t next = p->NextPage;
        if (next == 0) {
            p->SetNextPage(header_.FreePageHead(to));
            p->MarkDirty();
            break;
        }
        page = next;
    }
    SetFreePageHead(to, head);
    SetFreePageHead(from, 0);
}

void TIndexFile::MoveSlot(int from, int to) {
    ForgetKeptPages();
    PutSlotPages(to, TakeSlotPages(from));
    std::memcpy(header_.Slot(to), header_.Slot(from), IndexDescSize);
}

void TIndexFile::DeleteIndexDefinition(int slot, bool move) {
    ForgetKeptPages();
    if (slot == 0) {
        // The primary index's freed tree joins the free chain of "Sys
        // Deleted" (SetNoPrimaryKey).
        SetNoPrimaryKey(true);
        return;
    }
    const int count = UsedSecondarySlots();
    if (!move || slot < 1 || slot > count) return;
    uint8_t removed[IndexDescSize];
    std::memcpy(removed, header_.Slot(slot), IndexDescSize);
    // The removed index's cached pages (its freed tree, written as free pages
    // later) go with its descriptor to the former last slot, whose free chain
    // they are: the next index added there takes them from it.
    TSlotPages freed = TakeSlotPages(slot);
    for (int s = slot; s < count; ++s) MoveSlot(s + 1, s);
    PutSlotPages(count, std::move(freed));
    std::memcpy(header_.Slot(count), removed, IndexDescSize);
    header_.SetSecondaryCount(static_cast<uint8_t>(count - 1));
    SetHeaderDirty();
}

void TIndexFile::RemoveTemporaryIndexes() {
    ForgetKeptPages();
    const int count = UsedSecondarySlots();
    bool any = false;
    for (int s = 1; s <= count; ++s) any |= header_.IsTemporary(s);
    if (any) {
        // Keep the permanent indexes, packed from slot 1 (a permanent index
        // behind a temporary one must not fall off the header).
        int w = 1;
        for (int s = 1; s <= count; ++s) {
            if (header_.IsTemporary(s)) {
                DropSlotPages(s);
                continue;
            }
            if (w != s) MoveSlot(s, w);
            ++w;
        }
        for (int s = w; s <= count; ++s) {
            DropSlotPages(s);
            header_.ClearSlot(s);
        }
        header_.SetSecondaryCount(static_cast<uint8_t>(w - 1));
    }
    if (header_.IsTemporary(0)) {
        DropSlotPages(0);
        header_.ClearSlot(0);
    }
    DeleteTemporaryFile();
    temporaryNextPage_ = 1;
}

void TIndexFile::ClearIndexDefinition(int slot) {
    ForgetKeptPages();
    if (slot < 0 || slot >= IndexSlotCount) return;
    header_.ClearSlot(slot);
    SetHeaderDirty();
}

bool TIndexFile::IndexExists(std::string_view name) const {
    const std::string key = NameKey(name);
    for (int s = 0; s <= UsedSecondarySlots(); ++s)
        if (NameKey(header_.Name(s)) == key) return true;
    return false;
}

std::array<uint16_t, MaxIndexFields> TIndexFile::GetIndexFields(int slot) const {
    std::array<uint16_t, MaxIndexFields> f{};
    for (int i = 0; i < MaxIndexFields; ++i) f[i] = header_.FieldNumber(slot, i);
    return f;
}

void TIndexFile::CreateTemporaryFile() {
    ForgetKeptPages();
    std::string dir = owner_ ? owner_->StorageSettings().PrivateDirectory : std::string();
    if (dir.empty()) dir = GetTempDirectoryName();
    std::string name = GetUniqueFileName(dir, ".IDX", InMemory());
    auto file = std::make_unique<TFileHandler>();
    file->SetFileName(name);
    file->SetInMemory(InMemory());
    file->SetTemporary(true);
    file->SetSharedReadSlots(false);
    file->CreateFile();
    temporaryFile_ = std::move(file);
    temporaryNextPage_ = 1;
}

void TIndexFile::DeleteTemporaryFile() {
    ForgetKeptPages();
    if (!temporaryFile_) return;
    try {
        temporaryFile_->Close();
        temporaryFile_->DeleteFile();
    } catch (...) {
        // A temporary file that cannot be deleted is left to the private
        // folder's clean-up.
    }
    temporaryFile_.reset();
}

std::string TIndexFile::TemporaryFileName() const { return temporaryFile_ ? temporaryFile_->FileName() : std::string(); }

// ---- Page cache ----

TFileHandler& TIndexFile::FileOf(int slot) {
    if (SlotIsTemporary(slot)) {
        if (!temporaryFile_) CreateTemporaryFile();
        return *temporaryFile_;
    }
    return *this;
}

namespace {
int32_t PageNumberOf(const TPage* p) { return static_cast<int32_t>(p->PageNumber); }
}  // namespace

int TIndexFile::LowerBound(int slot, int32_t page) const {
    return static_cast<int>(pages_[slot].LowerBound(page, PageNumberOf, fingers_[slot]));
}

int TIndexFile::FindCached(int slot, int32_t page) const {
    int i = LowerBound(slot, page);
    if (i < static_cast<int>(pages_[slot].size()) && static_cast<int32_t>(pages_[slot][i]->PageNumber) == page) return i;
    return -1;
}

void TIndexFile::Unlink(int slot, TPage* p) { recent_[slot].Unlink(p); }

void TIndexFile::LinkFront(int slot, TPage* p) { recent_[slot].LinkFront(p); }

void TIndexFile::MoveToFront(int slot, TPage* p) {
    auto& recent = recent_[slot];
    if (recent.IsHead(p)) return;
    recent.Unlink(p);
    recent.LinkFront(p);
}

// The pages of one descent (root to leaf, up to four levels) are the most
// recent ones while keys go into the same part of the tree.
TPage* TIndexFile::LookupRecent(int slot, int32_t page) {
    return recent_[slot].FindRecent(page, RecentDepth, PageNumberOf);
}

void TIndexFile::RemoveFromSorted(int slot, TPage* p) {
    const size_t at = pages_[slot].Find(p, static_cast<int32_t>(p->PageNumber), PageNumberOf, fingers_[slot]);
    if (at >= pages_[slot].size()) Raise(KORUND_INDEXCORRUPT);
    pages_[slot].erase(at);
}

TPage* TIndexFile::FindReusable(int slot) {
    for (TPage* p = recent_[slot].Tail(); p; p = p->RecentPrev)
        if (!p->Dirty && p->UseCount == 0) return p;
    return nullptr;
}

void TIndexFile::SetupPage(TPage* p, int slot, int32_t page, bool loading) {
    p->Owner = this;
    const uint8_t* d = header_.Slot(slot);
    try {
        p->SetupForIndex(static_cast<uint8_t>(slot), le::U16(d + ido::KeySize), d[ido::Descending] != 0,
                         d[ido::Unique] != 0, d[ido::NoCount] != 0, d[ido::Compression]);
    } catch (...) {
        pool_.Push(p);
        throw;
    }
    if (loading) p->ClearBeforeLoad();
    else p->Clear();
    p->ClearRefs();
    p->PageNumber = static_cast<uint32_t>(page);
}

TPage* TIndexFile::TakePage(int slot, int32_t page, bool loading) {
    mayCachePages_ = true;
    auto& list = pages_[slot];
    TPage* p = nullptr;
    if (static_cast<int>(list.size()) < capacity_[slot]) {
        p = pool_.Pop();
    } else {
        p = FindReusable(slot);
        if (!p && !(owner_ && owner_->HoldsTransactionLock())) {
            WriteDirtyPages(SlotIsTemporary(slot));
            p = FindReusable(slot);
        } else if (!p && !SlotIsTemporary(slot) && owner_->WritesAppendsEarly() && WriteAppendedEarly()) {
            p = FindReusable(slot);
        }
        if (p) {
            RemoveFromSorted(slot, p);
            Unlink(slot, p);
            KeepEvicted(*p);
        } else {
            capacity_[slot] += PageCacheGrowth;
            p = pool_.Pop();
        }
    }
    SetupPage(p, slot, page, loading);
    LinkFront(slot, p);
    return p;
}

bool TIndexFile::PartialReadAllowed(bool temporary) const {
    if (!owner_) return true;
    if (temporary) return owner_->IsWritten();
    return owner_->IsWritten() && (owner_->IsTemporary() || owner_->HoldsTransactionLock());
}

bool TIndexFile::ReadIndexPage(ICursorHook* cursor, int slot, int32_t page, bool fresh, TPage*& out, bool search) {
    out = nullptr;
    if (slot < 0 || slot >= IndexSlotCount || page <= 0) Raise(KORUND_INDEXCORRUPT);
    const int32_t next = NextPageNumber(slot);
    if (page == next) {
        if (page > MaxPageNumber || static_cast<int64_t>(IndexPageSize) * page + IndexPageSize > MaxIndexFileSize)
            Raise(KORUND_TABLEFULL);
        auto& list = pages_[slot];
        if (!list.empty() && static_cast<int32_t>(list.back()->PageNumber) >= page) Raise(KORUND_INDEXCORRUPT);
        if (const int k = FindKept(slot, page); k >= 0) kept_[k].Slot = -1;
        if (searchLeaf_.Slot == slot && static_cast<int32_t>(searchLeaf_.Page.PageNumber) == page) searchLeaf_.Slot = -1;
        TPage* p = TakePage(slot, page);
        pages_[slot].push_back(p);
        SetNextPageNumber(slot, page + 1);
        p->AddRef();
        out = p;
        return true;
    }
    if (page > next) Raise(KORUND_INDEXCORRUPT);
    TPage* p = LookupRecent(slot, page);
    if (!p) {
        int at = FindCached(slot, page);
        if (at >= 0) p = pages_[slot][at];
    }
    if (p) {
        MoveToFront(slot, p);
        if (static_cast<int32_t>(p->PageNumber) != page) Raise(KORUND_INDEXCORRUPT);
        p->AddRef();
        out = p;
        return true;
    }
    if (cursor && owner_ && !owner_->StrictChangeDetection()) {
        if (cursor->LockRecordSemaphore()) return false;
    }
    if (page >= NextPageNumber(slot)) Raise(KORUND_INDEXCORRUPT);
    // The leaf is in use (a search holds it) only while it is read.
    const bool leafFree = searchLeaf_.Page.UseCount == 0;
    if (searchLeaf_.Slot == slot && static_cast<int32_t>(searchLeaf_.Page.PageNumber) == page) {
        if (search && !fresh && leafFree && searchLeaf_.Counter == header_.ChangeCounter()) {
            searchLeaf_.Page.AddRef();
            out = &searchLeaf_.Page;
            return true;
        }
        // Anything else reads it from the file into the cache.
        searchLeaf_.Slot = -1;
    }
    if (const int k = FindKept(slot, page); k >= 0) {
        if (fresh || kept_[k].Counter != header_.ChangeCounter()) {
            kept_[k].Slot = -1;
        } else {
            keptTaking_ = k;
            try {
                p = TakePage(slot, page, /*loading=*/true);
            } catch (...) {
                keptTaking_ = -1;
                throw;
            }
            keptTaking_ = -1;
            p->SwapContent(kept_[k].Page);
            kept_[k].Slot = -1;
            pages_[slot].insert(static_cast<size_t>(LowerBound(slot, page)), p);
            p->AddRef();
            out = p;
            return true;
        }
    }
    const bool temporary = SlotIsTemporary(slot);
    TFileHandler& file = FileOf(slot);
    fileio::GrowFileBuffer(readBuffer_, IndexPageSize);
    int64_t got;
    {
        THandlerSection s(file);
        file.Seek(soFromBeginning, static_cast<int64_t>(IndexPageSize) * page);
        got = file.Read(readBuffer_.data(), IndexPageSize, PartialReadAllowed(temporary));
    }
    if (got < IndexPageSize) {
        // Appended but not yet written: an empty page.
        std::memset(readBuffer_.data(), 0, IndexPageSize);
        if (IsEncrypted()) ScrambleBuffer(readBuffer_.data(), IndexPageSize, IndexFileSeed);
    }
    if (search && !fresh && leafFree && !IsEncrypted() && got == IndexPageSize) {
        const uint8_t kind = TPageHeader::FromBytes(readBuffer_.data()).Kind;
        if (kind == pkLeaf || kind == pkRootLeaf) {
            // A leaf for a search: beside the cache, which keeps its pages
            // for the root and the inner pages every search goes through.
            TPage& leaf = searchLeaf_.Page;
            searchLeaf_.Slot = -1;
            const uint8_t* d = header_.Slot(slot);
            leaf.Owner = this;
            leaf.ClearBeforeLoad();
            leaf.SetupForIndex(static_cast<uint8_t>(slot), le::U16(d + ido::KeySize), d[ido::Descending] != 0,
                               d[ido::Unique] != 0, d[ido::NoCount] != 0, d[ido::Compression]);
            leaf.ClearRefs();
            leaf.PageNumber = static_cast<uint32_t>(page);
            // Kept as stored where it can be: searches read it, positions copy it.
            leaf.LoadFromBuffer(readBuffer_.data(), false, false, /*narrow=*/true);
            searchLeaf_.Slot = slot;
            searchLeaf_.Counter = header_.ChangeCounter();
            leaf.AddRef();
            out = &leaf;
            return true;
        }
    }
    p = TakePage(slot, page, /*loading=*/true);
    pages_[slot].insert(static_cast<size_t>(LowerBound(slot, page)), p);
    try {
        p->LoadFromBuffer(readBuffer_.data(), fresh, IsEncrypted());
    } catch (...) {
        RemoveFromSorted(slot, p);
        Unlink(slot, p);
        pool_.Push(p);
        throw;
    }
    p->AddRef();
    out = p;
    return true;
}

void TIndexFile::ReleasePage(TPage* page) {
    if (page) page->Release();
}

bool TIndexFile::AllocPage(ICursorHook* cursor, int slot, TPage*& out) {
    out = nullptr;
    const int32_t page = GetFreeOrNewPage(slot);
    const bool fromChain = page != NextPageNumber(slot);
    TPage* read = nullptr;
    if (!ReadIndexPage(cursor, slot, page, true, read)) return false;
    TUsePtr<TPage> p(read);
    if (fromChain) {
        // A page of the free chain must look free; a live page there would be
        // handed out for overwriting.
        const bool looksFree = p->Free || (p->EntryCount == 0 && le::U16(p->HeaderImage + pho::Count) == 0);
        const int32_t link = p->NextPage;
        if (!looksFree || p->UseCount > 1 || !IsValidPageNumber(link, slot) || link == page)
            Raise(KORUND_INDEXCORRUPT);
        SetFreePageHead(slot, link);
    }
    const bool wasDirty = p->Dirty;
    const uint8_t* d = header_.Slot(slot);
    p->SetupForIndex(static_cast<uint8_t>(slot), le::U16(d + ido::KeySize), d[ido::Descending] != 0,
                     d[ido::Unique] != 0, d[ido::NoCount] != 0, d[ido::Compression]);
    p->Clear();
    p->Dirty = wasDirty;
    out = p.release();
    return true;
}

void TIndexFile::FreePage(ICursorHook* cursor, TPage* page) {
    (void)cursor;
    if (!page) return;
    if (page->Free) Raise(KORUND_INDEXCORRUPT);
    const int slot = page->IndexNumber;
    page->SetNextPage(header_.FreePageHead(slot));
    page->SetFree(true);
    page->MarkDirty();
    SetFreePageHead(slot, static_cast<int32_t>(page->PageNumber));
}

bool TIndexFile::ReadRootPage(ICursorHook* cursor, int slot, TPage*& out, bool& restart) {
    out = nullptr;
    restart = false;
    const int32_t root = header_.RootPage(slot);
    if (root == 0) return false;
    bool delivered = ReadIndexPage(cursor, slot, root, false, out);
    restart = !delivered;
    return delivered;
}

bool TIndexFile::ReadDataPage(ICursorHook* cursor, int slot, TPage*& out, bool& restart) {
    out = nullptr;
    restart = false;
    const int32_t page = header_.FirstDataPage(slot);
    if (page == 0) return false;
    restart = !ReadIndexPage(cursor, slot, page, false, out);
    return true;
}

// ---- Writing and dropping ----

const std::vector<TPage*>& TIndexFile::PagesToWrite(bool temporary) {
    writeList_.clear();
    for (int s = 0; s < IndexSlotCount; ++s) {
        const bool permanentOnly = s == 0 || s == SysDeletedSlot || s == SysTextSlot;
        const bool kind = permanentOnly ? false : header_.IsTemporary(s);
        if (kind != temporary) continue;
        for (TPage* p : pages_[s])
            if (p->Dirty && p->UseCount == 0) writeList_.push_back(p);
    }
    std::sort(writeList_.begin(), writeList_.end(),
              [](const TPage* a, const TPage* b) { return a->PageNumber < b->PageNumber; });
    return writeList_;
}

bool TIndexFile::WriteDirtyPages(bool temporary) {
    PagesToWrite(temporary);
    if (writeList_.empty()) return false;
    TFileHandler* target = temporary ? temporaryFile_.get() : this;
    if (!target) {
        CreateTemporaryFile();
        target = temporaryFile_.get();
    }
    try {
        WritePageRuns(*target, writeList_);
    } catch (...) {
        writeList_.clear();
        throw;
    }
    writeList_.clear();
    if (owner_) owner_->MarkWritten();
    return true;
}

void TIndexFile::WritePageRuns(TFileHandler& target, const std::vector<TPage*>& pages) {
    const bool encrypted = IsEncrypted();
    // What the file held before: a failed write cuts back to it (or to the
    // end of the runs written before), never leaving part of a page.
    int64_t keep = target.GetFileSize();
    size_t i = 0;
    // Runs of consecutive pages, at most about 1 MB per write: a commit of
    // many pages needs no buffer of their size.
    const size_t most = std::max<size_t>(1, (size_t{1} << 20) / static_cast<size_t>(IndexPageSize));
    while (i < pages.size()) {
        size_t j = i + 1;
        while (j < pages.size() && j - i < most && pages[j]->PageNumber == pages[j - 1]->PageNumber + 1) ++j;
        const size_t bytes = (j - i) * static_cast<size_t>(IndexPageSize);
        // Each page image sets all its bytes (TPage::SaveToBuffer), so the
        // buffer's growth need not be zeroed first.
        fileio::GrowFileBuffer(writeBuffer_, bytes, /*overwritten=*/true);
        const int64_t offset = static_cast<int64_t>(IndexPageSize) * pages[i]->PageNumber;
        try {
            for (size_t k = i; k < j; ++k) pages[k]->SaveToBuffer(writeBuffer_.data() + (k - i) * IndexPageSize, encrypted);
            THandlerSection s(target);
            try {
                target.Seek(soFromBeginning, offset);
                target.Write(writeBuffer_.data(), static_cast<int64_t>(bytes));
            } catch (...) {
                // A write that extends the file may have left part of it
                // (disk full) or a gap before it.
                if (offset + static_cast<int64_t>(bytes) > keep) {
                    try {
                        if (target.GetFileSize() > keep) {
                            target.Seek(soFromBeginning, keep);
                            target.Write(nullptr, 0);
                        }
                    } catch (...) {
                        // The write's own error is the one reported.
                    }
                }
                throw;
            }
        } catch (...) {
            // The pages of this run did not reach the file: they stay dirty.
            for (size_t k = i; k < j; ++k) pages[k]->Dirty = true;
            throw;
        }
        keep = std::max(keep, offset + static_cast<int64_t>(bytes));
        i = j;
    }
}

bool TIndexFile::WriteAppendedEarly() {
    // Tried at every page taken while the cache is full: under the same
    // transaction lock, with nothing written to the file since, the size
    // the last try found still holds.
    const int64_t size = GetFileSizeUnderLock(owner_->TransactionLockStamp());
    // The first page not wholly in the file; every page from there on was
    // made by this transaction.
    const int64_t first = size / IndexPageSize;
    if ((static_cast<int64_t>(header_.NextPage()) - first) * IndexPageSize < EarlyWriteBytes) return false;
    size_t cached = 0;
    for (int s = 0; s < IndexSlotCount; ++s)
        if (!SlotIsTemporary(s)) cached += pages_[s].size();
    auto tooFew = [&](int64_t n) {
        return n < static_cast<int64_t>(std::max<size_t>(8, cached / 4)) || n * IndexPageSize < EarlyWriteBytes;
    };
    // The run ends at the first number from first on without a cached page
    // that is dirty and unused. While the number the last try ended at is
    // still such a one, the run is no longer than up to it.
    if (earlyStop_ >= first && tooFew(earlyStop_ - first) && !AppendedPageWritable(earlyStop_)) return false;
    std::vector<TPage*> run;
    for (int s = 0; s < IndexSlotCount; ++s) {
        if (SlotIsTemporary(s)) continue;
        for (TPage* p : pages_[s])
            if (p->PageNumber >= first) run.push_back(p);
    }
    std::sort(run.begin(), run.end(), [](const TPage* a, const TPage* b) { return a->PageNumber < b->PageNumber; });
    // As far as they follow one another from the end of the file, dirty and
    // unused.
    size_t n = 0;
    while (n < run.size() && run[n]->PageNumber == first + static_cast<int64_t>(n) && run[n]->Dirty &&
           run[n]->UseCount == 0)
        ++n;
    run.resize(n);
    earlyStop_ = first + static_cast<int64_t>(n);
    if (tooFew(static_cast<int64_t>(n))) return false;
    try {
        // Only with the journal that cuts them off again when the
        // transaction does not commit.
        if (!Journal() || !Journal()->BeginTails()) return false;
        WritePageRuns(*this, run);
    } catch (const EKorundEngineError&) {
        // The pages stay dirty: the cache grows as if nothing had been tried.
        return false;
    }
    if (owner_) owner_->MarkWritten();
    return true;
}

bool TIndexFile::AppendedPageWritable(int64_t page) const {
    if (page > std::numeric_limits<int32_t>::max()) return false;
    for (int s = 0; s < IndexSlotCount; ++s) {
        if (SlotIsTemporary(s) || pages_[s].empty()) continue;
        // A finger of its own: the cursor's searches keep theirs.
        size_t finger = fingers_[s];
        const size_t i = pages_[s].LowerBound(static_cast<int32_t>(page), PageNumberOf, finger);
        for (size_t k = i; k < pages_[s].size() && static_cast<int64_t>(pages_[s][k]->PageNumber) == page; ++k)
            if (pages_[s][k]->Dirty && pages_[s][k]->UseCount == 0) return true;
    }
    return false;
}

void TIndexFile::KeepEvicted(TPage& victim) {
    if (victim.Dirty || victim.Free || !victim.IsNode()) return;
    const int slot = victim.IndexNumber;
    int target = -1;
    for (int i = 0; i < MaxKeptPages; ++i) {
        if (i == keptTaking_) continue;
        if (kept_[i].Slot < 0) {
            if (target < 0 || kept_[target].Slot >= 0) target = i;
        } else if (target < 0 || (kept_[target].Slot >= 0 && kept_[i].Used < kept_[target].Used)) {
            target = i;
        }
    }
    if (target < 0) return;
    TKeptPage& k = kept_[target];
    k.Page.SwapContent(victim);
    k.Page.UseCount = 0;
    k.Slot = slot;
    k.Counter = header_.ChangeCounter();
    k.Used = ++keptClock_;
}

int TIndexFile::FindKept(int slot, int32_t page) const {
    for (int i = 0; i < MaxKeptPages; ++i)
        if (kept_[i].Slot == slot && static_cast<int32_t>(kept_[i].Page.PageNumber) == page) return i;
    return -1;
}

void TIndexFile::ForgetKeptPages() {
    for (TKeptPage& k : kept_) k.Slot = -1;
    searchLeaf_.Slot = -1;
}

void TIndexFile::DropSlotPages(int slot) {
    ForgetKeptPages();
    for (TPage* p : pages_[slot]) {
        TPage* q = p;
        q->ClearRefs();
        q->Dirty = false;
        pool_.Push(q);
    }
    pages_[slot].clear();
    recent_[slot].Clear();
}

void TIndexFile::DiscardPages(bool temporary) {
    // What was read of the file may not be its state once the cache goes.
    searchLeaf_.Slot = -1;
    // No slot has a page to give back (a query's result mostly never took one).
    if (!temporary && !mayCachePages_) {
        ForgetKeptPages();
        return;
    }
    // The first slot always holds permanent pages.
    bool any = !temporary;
    for (int s = 0; s < IndexSlotCount; ++s) {
        if (any && pages_[s].empty()) continue;
        const bool permanentOnly = s == 0 || s == SysDeletedSlot || s == SysTextSlot;
        const bool kind = permanentOnly ? false : header_.IsTemporary(s);
        if (kind != temporary) continue;
        any = true;
        // A slot without cached pages has nothing to give back.
        if (!pages_[s].empty()) DropSlotPages(s);
    }
    if (any) ForgetKeptPages();
}

void TIndexFile::DiscardAllPages() {
    searchLeaf_.Slot = -1;
    if (mayCachePages_)
        for (int s = 0; s < IndexSlotCount; ++s)
            if (!pages_[s].empty()) DropSlotPages(s);
    mayCachePages_ = false;
    ForgetKeptPages();
}

bool TIndexFile::EvictPage(int slot) {
    TPage* p = FindReusable(slot);
    if (!p && !(owner_ && owner_->HoldsTransactionLock())) {
        WriteDirtyPages(SlotIsTemporary(slot));
        p = FindReusable(slot);
    }
    if (!p) return false;
    RemoveFromSorted(slot, p);
    Unlink(slot, p);
    pool_.Push(p);
    return true;
}

void TIndexFile::TrimPageCache() {
    const int32_t limit = CacheLimit();
    // Nothing to give back: only the capacities return to the limit.
    bool over = false;
    for (int s = 0; s < IndexSlotCount && !over; ++s) over = static_cast<int32_t>(pages_[s].size()) > limit;
    if (!over) {
        capacity_.fill(limit);
        return;
    }
    // The same choices as EvictPage one by one; the evicted pages leave the
    // sorted list together (one pass instead of one shift each).
    std::vector<TPage*> evicted;
    for (int s = 0; s < IndexSlotCount; ++s) {
        auto removeEvicted = [&] {
            if (evicted.empty()) return;
            std::sort(evicted.begin(), evicted.end(),
                      [](const TPage* a, const TPage* b) { return a->PageNumber < b->PageNumber; });
            auto& list = pages_[s];
            size_t found = 0;
            list.erase_if([&](const TPage* p) {
                if (found < evicted.size() && evicted[found] == p) {
                    ++found;
                    return true;
                }
                return false;
            });
            const bool consistent = found == evicted.size();
            for (TPage* p : evicted) pool_.Push(p);
            evicted.clear();
            if (!consistent) Raise(KORUND_INDEXCORRUPT);
        };
        int32_t count = static_cast<int32_t>(pages_[s].size());
        if (count <= limit) {
            capacity_[s] = std::max<int>(count, limit);
            continue;
        }
        try {
            while (count > limit) {
                TPage* p = FindReusable(s);
                if (!p && !(owner_ && owner_->HoldsTransactionLock())) {
                    removeEvicted();
                    WriteDirtyPages(SlotIsTemporary(s));
                    p = FindReusable(s);
                }
                if (!p) break;
                Unlink(s, p);
                evicted.push_back(p);
                --count;
            }
        } catch (...) {
            removeEvicted();
            throw;
        }
        removeEvicted();
        capacity_[s] = std::max<int>(static_cast<int>(pages_[s].size()), limit);
    }
}

// ---- Text-index parameters ----

bool TIndexFile::ReadTextIndexParams(ICursorHook* cursor, TTextIndexParams& params) {
    for (;;) {
        int32_t page = header_.FirstDataPage(SysTextSlot);
        if (page == 0) return false;
        int32_t visited = 0;
        bool restart = false;
        auto next = [&](TDataPageArea& area) -> bool {
            if (page == 0 || restart) return false;
            if (!IsValidPageNumber(page, SysTextSlot) || ++visited > PageCount()) Raise(KORUND_INDEXCORRUPT);
            TPage* read = nullptr;
            if (!ReadIndexPage(cursor, SysTextSlot, page, false, read)) {
                restart = true;
                return false;
            }
            TUsePtr<TPage> p(read);
            if (!p->IsDataPage()) Raise(KORUND_INDEXCORRUPT);
            std::memcpy(area.data(), p->Data(), PageDataSize);
            page = p->NextPage;
            return true;
        };
        TTextIndexParams read;
        const bool ok = korund::ReadTextIndexParams(next, read);
        if (restart) continue;
        if (!ok) Raise(KORUND_INDEXCORRUPT);
        params = std::move(read);
        return true;
    }
}

void TIndexFile::WriteTextIndexParams(ICursorHook* cursor, const TTextIndexParams& params) {
    const std::vector<TDataPageArea> areas = korund::WriteTextIndexParams(params);
    int32_t page = header_.FirstDataPage(SysTextSlot);
    TUsePtr<TPage> prev;
    int32_t steps = 0;
    for (const TDataPageArea& area : areas) {
        TPage* taken = nullptr;
        if (page != 0) {
            if (!IsValidPageNumber(page, SysTextSlot) || ++steps > PageCount()) Raise(KORUND_INDEXCORRUPT);
            if (!ReadIndexPage(cursor, SysTextSlot, page, false, taken)) Raise(KORUND_KEYORRECDELETED);
        } else if (!AllocPage(cursor, SysTextSlot, taken)) {
            Raise(KORUND_KEYORRECDELETED);
        }
        TUsePtr<TPage> p(taken);
        const int32_t following = page != 0 && p->IsDataPage() ? p->NextPage : 0;
        p->SetPageLevel(pkData);
        p->SetPrevPage(0);
        std::memcpy(p->Data(), area.data(), PageDataSize);
        p->MarkDirty();
        if (prev)
            prev->SetNextPage(static_cast<int32_t>(p->PageNumber));
        else
            SetDataPage(SysTextSlot, static_cast<int32_t>(p->PageNumber));
        prev = std::move(p);
        page = following;
    }
    prev->SetNextPage(0);
    prev.reset();
    // The rest of a longer old chain goes to the free chain.
    while (page != 0) {
        if (!IsValidPageNumber(page, SysTextSlot) || ++steps > PageCount()) Raise(KORUND_INDEXCORRUPT);
        TPage* taken = nullptr;
        if (!ReadIndexPage(cursor, SysTextSlot, page, false, taken)) Raise(KORUND_KEYORRECDELETED);
        TUsePtr<TPage> p(taken);
        page = p->NextPage;
        FreePage(cursor, p.get());
    }
}

// ---- Verification ----

void TIndexFile::VerifyHeader(const std::vector<TFieldDesc>& fields) {
    if (header_.Version() != IndexFileVersion) Raise(KORUND_OLDVERSION);
    if (header_.SecondaryCount() > MaxSecondaryIndexes) Raise(KORUND_HEADERCORRUPT);
    // Every page the header counts lies in the file; the record count is
    // never negative (the table checks it against the data file).
    if (GetFileSize() < static_cast<int64_t>(IndexPageSize) * header_.NextPage() || header_.RecordCount() < 0)
        Raise(KORUND_HEADERCORRUPT);
    const int count = UsedSecondarySlots();
    auto corrupt = [&] { Raise(KORUND_HEADERCORRUPT); };
    auto checkPages = [&](int slot) {
        if (!IsValidPageNumber(header_.RootPage(slot)) || !IsValidPageNumber(header_.FreePageHead(slot)) ||
            !IsValidPageNumber(header_.FirstDataPage(slot)))
            corrupt();
    };
    // Field list of a slot: at most 16, ending at the first 0, as many as
    // the descriptor counts, each a field of the table. Returns the fields'
    // part of the key size.
    auto checkFields = [&](int slot, bool text) -> int {
        const int n = header_.FieldCount(slot);
        if (n > MaxIndexFields) corrupt();
        int listed = 0;
        int keyBytes = 0;
        bool ended = false;
        for (int i = 0; i < MaxIndexFields; ++i) {
            const uint16_t f = header_.FieldNumber(slot, i);
            if (f == 0) {
                ended = true;
                continue;
            }
            if (ended || f > fields.size()) corrupt();
            ++listed;
            const TFieldDesc& fd = fields[f - 1];
            if (text) {
                if (!(fd.FieldType == ftString || (fd.FieldType == ftBlob && fd.SubType == fstMemo))) corrupt();
            } else {
                if (fd.FieldType == ftBlob) corrupt();
                TFieldDesc copy = fd;
                SetFieldPhysicalSize(copy);
                keyBytes += GetFieldKeySize(copy) + 1;
            }
        }
        if (listed != n) corrupt();
        return keyBytes;
    };
    auto checkKey = [&](int slot, int keyBytes, bool allowEmpty) {
        if (keyBytes > MaxIndexKeyFieldsSize || (keyBytes == 0 && !allowEmpty)) corrupt();
        const int expected = keyBytes == 0 ? 0 : keyBytes + (header_.Unique(slot) ? 0 : RecordIdKeySize);
        if (header_.KeySize(slot) != expected) corrupt();
    };

    // Primary index.
    if (!header_.Name(0).empty()) corrupt();
    if (!header_.NoPrimaryKey() && !header_.Unique(0)) corrupt();
    checkKey(0, checkFields(0, false), header_.NoPrimaryKey());
    checkPages(0);

    // Secondary indexes.
    std::vector<std::string> names;
    for (int s = 1; s <= count; ++s) {
        const std::string trimmed = TrimText(header_.Name(s));
        if (trimmed.empty() || !NameStartOk(static_cast<unsigned char>(trimmed[0]))) corrupt();
        const std::string key = NameKey(trimmed);
        for (const auto& other : names)
            if (other == key) corrupt();
        names.push_back(key);
        checkKey(s, checkFields(s, false), false);
        checkPages(s);
    }

    // The internal index of deleted records and the text index.
    if (header_.KeySize(SysDeletedSlot) != SysDeletedKeySize) corrupt();
    checkPages(SysDeletedSlot);
    checkFields(SysTextSlot, true);
    if (header_.KeySize(SysTextSlot) != TextIndexKeySize) corrupt();
    checkPages(SysTextSlot);
}

}  // namespace korund
