#include "engine/storage/datasort.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/filelist.h"
#include "engine/storage/keys.h"
#include "engine/storage/locales.h"
#include "engine/storage/scrambler.h"
#include "engine/storage/workfiles.h"

namespace korund {

namespace {

// Most run files merged at once even when the descriptor limit allows more
// (each reads at least 8 KB at a time).
constexpr int MergeWidthCeiling = 2048;
// Descriptors left to the rest of the process while a merge runs.
constexpr int ReservedDescriptors = 16;

[[noreturn]] void RaiseFor(const TDataFile& file, uint16_t code) {
    if (ITableOwner* owner = file.Owner()) RaiseError(code, {}, {}, owner->DatabaseName(), owner->TableName());
    RaiseError(code, {}, {}, {}, file.FileName());
}

// Seek and transfer as one step of the shared file.
void ReadAt(TFileHandler& h, int64_t offset, void* buffer, int64_t n, bool partial, int64_t* got = nullptr) {
    fileio::THandlerSection section(h);
    h.Seek(soFromBeginning, offset);
    const int64_t count = h.Read(buffer, n, partial);
    if (got) *got = count;
}

void WriteAt(TFileHandler& h, int64_t offset, const void* buffer, int64_t n) {
    fileio::THandlerSection section(h);
    h.Seek(soFromBeginning, offset);
    h.Write(buffer, n);
}

int CountOpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 0;
    int n = 0;
    while (readdir(dir)) ++n;
    closedir(dir);
    return std::max(0, n - 3);  // ".", ".." and the directory's own
}

}  // namespace

int SortMergeWidthLimit() {
    struct rlimit lim {};
    long limit = 1024;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        limit = static_cast<long>(std::min<rlim_t>(lim.rlim_cur, 1 << 20));
    long room = limit - CountOpenDescriptors() - ReservedDescriptors;
    // One descriptor goes to the target of the merge.
    return static_cast<int>(std::clamp<long>(room - 1, 2, MergeWidthCeiling));
}

// ---- Sorter: keys ----

TDataSorter::TDataSorter(TDataFile& file, const TSortSpec& spec) : file_(file), spec_(spec) {
    if (spec_.Fields.size() > static_cast<size_t>(MaxSortFields)) RaiseFor(file_, KORUND_INTERNALLIMIT);
    languageId_ = file_.LanguageId();
    sortId_ = file_.SortId();
    const int32_t S = file_.RecordSize();
    uint32_t offset = 0;
    for (const TFieldDesc& given : spec_.Fields) {
        FieldPart part;
        const TFieldDesc* own = file_.FindFieldByNumber(given.FieldNo);
        part.Desc = own ? *own : given;
        part.Desc.Descending = given.Descending;
        SetFieldPhysicalSize(part.Desc);
        part.Descending = given.Descending != 0;
        part.IsString = part.Desc.FieldType == ftString;
        part.AutoInc = part.Desc.IsAutoInc();
        part.KeySize = static_cast<uint32_t>(GetFieldKeySize(part.Desc));
        part.KeyOffset = offset;
        // The field's bytes must lie inside the slot.
        if (!part.AutoInc && !part.Desc.Computed &&
            (part.Desc.NullOffset < SlotFirstField ||
             static_cast<int32_t>(part.Desc.NullOffset) + 1 + part.Desc.PhysicalSize > S))
            RaiseFor(file_, KORUND_HEADERCORRUPT);
        offset += part.KeySize + 1;
        parts_.push_back(std::move(part));
    }
    fieldsLength_ = static_cast<int32_t>(offset);
    keyLength_ = fieldsLength_ + RecordIdKeySize;
}

void TDataSorter::BuildSortKey(const uint8_t* slot, uint8_t* key) const {
    std::memset(key, 0, static_cast<size_t>(keyLength_));
    for (const FieldPart& p : parts_) {
        uint8_t* k = key + p.KeyOffset;
        const uint8_t* value = nullptr;
        if (p.AutoInc) {
            value = slot + SlotRecordId;  // the record id, never null
        } else if (!p.Desc.Computed && slot[p.Desc.NullOffset] != 0) {
            value = slot + p.Desc.NullOffset + 1;
        }
        if (value) {
            k[0] = 1;
            FieldToKey(p.Desc, value, k, languageId_, sortId_, p.Descending, spec_.CaseInsensitive);
        } else if (languageId_ == 0 && p.Descending) {
            // As FieldToKey inverts a value: nulls come last in descending order.
            InvertKey(k, p.IsString ? p.KeySize : p.KeySize + 1);
        }
    }
    IntegerToKey(le::I32(slot + SlotRecordId), key + fieldsLength_);
}

int TDataSorter::CompareSortKeys(const uint8_t* a, const uint8_t* b, bool wholeKey) const {
    if (languageId_ == 0) {
        int c = std::memcmp(a, b, static_cast<size_t>(wholeKey ? keyLength_ : fieldsLength_));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    for (const FieldPart& p : parts_) {
        const uint8_t* x = a + p.KeyOffset;
        const uint8_t* y = b + p.KeyOffset;
        int c;
        if (p.IsString) {
            c = x[0] < y[0] ? -1 : (x[0] > y[0] ? 1 : 0);
            if (c == 0 && x[0] != 0) {
                c = CompareStrLocale(languageId_, sortId_,
                                     std::string_view(reinterpret_cast<const char*>(x + 1), p.KeySize),
                                     std::string_view(reinterpret_cast<const char*>(y + 1), p.KeySize), p.KeySize,
                                     spec_.CaseInsensitive);
            }
        } else {
            c = std::memcmp(x, y, p.KeySize + 1);
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (c != 0) return p.Descending ? -c : c;
    }
    if (!wholeKey) return 0;
    int c = std::memcmp(a + fieldsLength_, b + fieldsLength_, RecordIdKeySize);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- Run files ----

// One sorted run in a ".TMP" file: entries of the key followed by the slot
// image, scrambled as one buffer each when the table is encrypted. The file
// is open only while it is written or merged.
class TSortRun {
public:
    TSortRun(const TDataSorter& sorter, bool inMemory, std::string directory)
        : sorter_(sorter), inMemory_(inMemory), directory_(std::move(directory)) {}
    ~TSortRun() { Remove(); }
    TSortRun(const TSortRun&) = delete;
    TSortRun& operator=(const TSortRun&) = delete;

    int32_t EntrySize() const { return sorter_.keyLength_ + sorter_.file_.RecordSize(); }
    int32_t Count() const { return count_; }

    // hint: the counter of the sort's next run name (each name is tried once).
    void BeginWrite(unsigned* hint) {
        name_ = GetUniqueFileName(directory_, SortRunExtension, inMemory_, hint);
        handler_.SetFileName(name_);
        handler_.SetInMemory(inMemory_);
        handler_.SetExclusive(true);
        handler_.CreateFile();
        count_ = 0;
        writeOffset_ = 0;
    }
    // Appends n entries (consecutive in entries); they are scrambled in place
    // for an encrypted table.
    void Append(uint8_t* entries, int32_t n) {
        if (n <= 0) return;
        const int64_t E = EntrySize();
        if (sorter_.file_.IsEncrypted())
            for (int32_t i = 0; i < n; ++i) ScrambleBuffer(entries + i * E, static_cast<size_t>(E), TableDataSeed);
        WriteAt(handler_, writeOffset_, entries, E * n);
        writeOffset_ += E * n;
        count_ += n;
    }
    void EndWrite() { handler_.Close(); }

    void BeginRead(int32_t bufferEntries) {
        handler_.Open();
        taken_ = 0;
        bufferEntries_ = std::max<int32_t>(1, bufferEntries);
        buffer_.assign(static_cast<size_t>(bufferEntries_) * EntrySize(), 0);
        bufferedCount_ = 0;
        bufferPos_ = 0;
        readOffset_ = 0;
    }
    // The next entry, or nullptr when the run is drained.
    const uint8_t* Next() {
        if (bufferPos_ >= bufferedCount_) {
            const int32_t left = count_ - taken_;
            if (left <= 0) return nullptr;
            const int32_t n = std::min(left, bufferEntries_);
            const int64_t E = EntrySize();
            ReadAt(handler_, readOffset_, buffer_.data(), E * n, false);
            readOffset_ += E * n;
            if (sorter_.file_.IsEncrypted())
                for (int32_t i = 0; i < n; ++i)
                    UnscrambleBuffer(buffer_.data() + i * E, static_cast<size_t>(E), TableDataSeed);
            bufferedCount_ = n;
            bufferPos_ = 0;
        }
        ++taken_;
        const uint8_t* entry = buffer_.data() + static_cast<size_t>(bufferPos_++) * EntrySize();
        // The entry after it is read when this run next wins, which in a
        // merge of many runs is many takes later: its bytes are asked for
        // now, so that they are at hand by then.
        if (bufferPos_ < bufferedCount_) {
            // Its first and its last byte: an entry may span two lines.
            const int32_t E = EntrySize();
            __builtin_prefetch(entry + E);
            __builtin_prefetch(entry + 2 * E - 1);
        }
        return entry;
    }

    // Closes and deletes the file (errors ignored: it is scratch).
    void Remove() {
        try {
            handler_.Close();
        } catch (...) {
        }
        if (!name_.empty()) {
            if (FileList) FileList->DeleteFile(name_, inMemory_);
            name_.clear();
        }
        buffer_.clear();
        buffer_.shrink_to_fit();
    }

private:
    const TDataSorter& sorter_;
    bool inMemory_;
    std::string directory_;
    std::string name_;
    TFileHandler handler_;
    int32_t count_ = 0;
    int64_t writeOffset_ = 0;
    int64_t readOffset_ = 0;
    int32_t taken_ = 0;
    int32_t bufferEntries_ = 1;
    std::vector<uint8_t> buffer_;
    int32_t bufferedCount_ = 0;
    int32_t bufferPos_ = 0;
};

// ---- Output into the data file ----

// Takes the records in key order and writes them from slot 1 through a
// buffer of a run's bytes, applying DISTINCT, grouping and the limit.
class TSortOutput {
public:
    TSortOutput(TDataSorter& sorter, int32_t bufferRecords)
        : s_(sorter), file_(sorter.file_), S_(sorter.file_.RecordSize()), K_(sorter.keyLength_) {
        capacity_ = std::max<int32_t>(1, bufferRecords);
        buffer_.assign(static_cast<size_t>(capacity_) * S_, 0);
        grouping_ = s_.spec_.UseAccumulate && s_.spec_.Accumulate;
        limit_ = s_.spec_.Limit;
        if (limit_ == 0) stopped_ = true;
        pendImg_.resize(S_);
        pendKey_.resize(K_);
        curImg_.resize(S_);
        curKey_.resize(K_);
        lastKey_.resize(K_);
    }

    int32_t Rows() const { return rows_; }
    bool Stopped() const { return stopped_; }

    // One record in key order; false once the sort has stopped.
    bool Add(const uint8_t* key, const uint8_t* image) {
        if (stopped_) return false;
        if (!grouping_) {
            if (s_.spec_.Distinct && haveLast_ && s_.CompareSortKeys(key, lastKey_.data(), false) == 0) return true;
            Emit(image);
            std::memcpy(lastKey_.data(), key, static_cast<size_t>(K_));
            haveLast_ = true;
            if (limit_ >= 0 && rows_ >= limit_) stopped_ = true;
            return !stopped_;
        }
        std::memcpy(curImg_.data(), image, static_cast<size_t>(S_));
        std::memcpy(curKey_.data(), key, static_cast<size_t>(K_));
        void* q = s_.spec_.Query;
        if (!havePending_) {
            s_.spec_.Accumulate(q, true, curImg_.data(), curImg_.data());
            Adopt();
            return true;
        }
        if (s_.CompareSortKeys(curKey_.data(), pendKey_.data(), false) == 0) {
            s_.spec_.Accumulate(q, false, curImg_.data(), pendImg_.data());
            return true;
        }
        s_.spec_.Accumulate(q, true, pendImg_.data(), curImg_.data());
        FinishGroup();
        // A limit stops only between groups: the last group kept is whole.
        if (limit_ >= 0 && rows_ >= limit_) {
            stopped_ = true;
            return false;
        }
        Adopt();
        return true;
    }

    void Finish() {
        if (grouping_ && havePending_) FinishGroup();
        Flush();
    }

private:
    void Adopt() {
        std::swap(pendImg_, curImg_);
        std::swap(pendKey_, curKey_);
        havePending_ = true;
    }

    void FinishGroup() {
        void* q = s_.spec_.Query;
        havePending_ = false;
        if (s_.spec_.UseFinalize && s_.spec_.Finalize) s_.spec_.Finalize(q, false, pendImg_.data(), pendImg_.data());
        bool keep = true;
        if (s_.spec_.UseHaving && s_.spec_.Having) keep = s_.spec_.Having(q, false, pendImg_.data(), pendImg_.data());
        if (keep) Emit(pendImg_.data());
    }

    void Emit(const uint8_t* image) {
        if (rows_ >= MaxRecordNumber) RaiseFor(file_, KORUND_TABLEFULL);
        const int32_t position = rows_ + 1;
        uint8_t* slot = buffer_.data() + static_cast<size_t>(buffered_) * S_;
        std::memcpy(slot, image, static_cast<size_t>(S_));
        slot[SlotStatus] = RecordActive;
        le::PutI32(slot + SlotLink, position);
        le::PutI32(slot + SlotRecordId, position);
        if (file_.IsEncrypted()) ScrambleBuffer(slot, static_cast<size_t>(S_), TableDataSeed);
        ++buffered_;
        ++rows_;
        if (buffered_ == capacity_) Flush();
    }

    void Flush() {
        if (buffered_ == 0) return;
        const int32_t first = rows_ - buffered_ + 1;
        WriteAt(file_, file_.SlotOffset(first), buffer_.data(), static_cast<int64_t>(buffered_) * S_);
        if (ITableOwner* owner = file_.Owner()) owner->MarkWritten();
        buffered_ = 0;
    }

    TDataSorter& s_;
    TDataFile& file_;
    const int32_t S_;
    const int32_t K_;
    std::vector<uint8_t> buffer_;
    int32_t capacity_ = 1;
    int32_t buffered_ = 0;
    int32_t rows_ = 0;
    int32_t limit_ = -1;
    bool grouping_ = false;
    bool stopped_ = false;
    bool haveLast_ = false;
    std::vector<uint8_t> lastKey_;
    bool havePending_ = false;
    std::vector<uint8_t> pendImg_, pendKey_, curImg_, curKey_;
};

// ---- Sorting ----

namespace {

// A block of entries (key, then slot image) with their order.
struct EntryBlock {
    int32_t EntrySize = 0;
    int32_t KeyLength = 0;
    std::vector<uint8_t> Bytes;
    std::vector<uint32_t> Order;
    int32_t Count = 0;

    uint8_t* Entry(int32_t i) { return Bytes.data() + static_cast<size_t>(i) * EntrySize; }
};

void SortBlock(const TDataSorter& sorter, EntryBlock& block) {
    block.Order.resize(static_cast<size_t>(block.Count));
    for (int32_t i = 0; i < block.Count; ++i) block.Order[i] = static_cast<uint32_t>(i);
    const uint8_t* base = block.Bytes.data();
    const size_t E = static_cast<size_t>(block.EntrySize);
    if (sorter.BytewiseKeys()) {
        // The whole keys byte by byte, as CompareSortKeys has them. The bytes
        // all keys share are passed over; the 8 behind them travel as a
        // number beside each entry, so most comparisons end there. Each
        // comparison answers as the memcmp of the whole keys would, so the
        // order (of equal keys too) is the one that sort gives.
        const size_t K = static_cast<size_t>(sorter.KeyLength());
        const size_t n = static_cast<size_t>(block.Count);
        size_t shared = K;
        for (size_t i = 1; i < n && shared > 0; ++i) {
            const uint8_t* a = base;
            const uint8_t* b = base + i * E;
            size_t at = 0;
            while (at < shared && a[at] == b[at]) ++at;
            shared = at;
        }
        const size_t window = std::min<size_t>(8, K - shared);
        const size_t restAt = shared + window;
        const size_t rest = K - restAt;
        struct TKeyed {
            uint64_t Prefix;
            uint32_t Index;
        };
        std::vector<TKeyed> keyed(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* key = base + i * E + shared;
            uint64_t p = 0;
            for (size_t k = 0; k < 8; ++k) p = p << 8 | (k < window ? key[k] : 0);
            keyed[i] = {p, static_cast<uint32_t>(i)};
        }
        std::sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
            if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
            return rest > 0 && std::memcmp(base + a.Index * E + restAt, base + b.Index * E + restAt, rest) < 0;
        });
        for (size_t i = 0; i < n; ++i) block.Order[i] = keyed[i].Index;
        return;
    }
    std::sort(block.Order.begin(), block.Order.end(), [&](uint32_t a, uint32_t b) {
        return sorter.CompareSortKeys(base + a * E, base + b * E, true) < 0;
    });
}

// What the runs of one merge read at a time: together about 8 MB (their
// buffers stay within the processor's caches as far as they can: with 32 MB
// a merge of a thousand runs cost a fifth more per record than one of a
// hundred), each run at least 8 KB and at most 64 KB, so that a read still
// brings well over a hundred records.
constexpr int64_t MergeBufferBytes = 8 << 20;
constexpr int32_t MergeReadMinBytes = 8192;
constexpr int32_t MergeReadMaxBytes = 65536;

// Merges the runs through a tournament of their current entries (a tree of
// losers: each take costs one comparison per level, log2 of the runs),
// calling take for every entry in key order until it returns false. Equal
// keys (not expected: record ids differ) come in run order.
template <typename Take>
void MergeRuns(const TDataSorter& sorter, std::vector<TSortRun*>& runs, Take take) {
    if (runs.empty()) return;
    const int32_t E = runs.front()->EntrySize();
    const int k = static_cast<int>(runs.size());
    const int64_t share = MergeBufferBytes / k;
    const int32_t readBytes = static_cast<int32_t>(std::clamp<int64_t>(share, MergeReadMinBytes, MergeReadMaxBytes));
    const int32_t perRun = std::max<int32_t>(1, readBytes / E);
    std::vector<const uint8_t*> head(static_cast<size_t>(k));
    // Keys that compare byte by byte also carry their first 8 bytes as a
    // number beside the tree: most comparisons end there, without reaching
    // into the runs' buffers.
    const bool bytewise = sorter.BytewiseKeys();
    const size_t prefixBytes = std::min<size_t>(8, static_cast<size_t>(sorter.KeyLength()));
    std::vector<uint64_t> prefix(static_cast<size_t>(k), 0);
    auto next = [&](int i) {
        head[i] = runs[i]->Next();
        if (bytewise && head[i]) {
            uint64_t p = 0;
            for (size_t b = 0; b < 8; ++b) p = p << 8 | (b < prefixBytes ? head[i][b] : 0);
            prefix[i] = p;
        }
    };
    for (int i = 0; i < k; ++i) {
        runs[i]->BeginRead(perRun);
        next(i);
    }
    // a before b: a drained run comes after every other.
    auto before = [&](int a, int b) {
        if (!head[a]) return false;
        if (!head[b]) return true;
        if (bytewise && prefix[a] != prefix[b]) return prefix[a] < prefix[b];
        const int c = sorter.CompareSortKeys(head[a], head[b], true);
        return c != 0 ? c < 0 : a < b;
    };
    // loser[n] for the inner nodes 1..k-1 (leaf i is node k + i), loser[0]
    // the winner.
    std::vector<int> loser(static_cast<size_t>(k));
    auto build = [&](auto& self, int node) -> int {
        if (node >= k) return node - k;
        const int a = self(self, 2 * node), b = self(self, 2 * node + 1);
        if (before(a, b)) {
            loser[node] = b;
            return a;
        }
        loser[node] = a;
        return b;
    };
    loser[0] = k == 1 ? 0 : build(build, 1);
    while (head[loser[0]]) {
        int w = loser[0];
        if (!take(head[w])) break;
        next(w);
        // The way up is taken without jumps on the outcome of each
        // comparison (which no processor can predict): the winner and the
        // loser of a node are chosen by selection.
        for (int node = (w + k) / 2; node > 0; node /= 2) {
            const int l = loser[node];
            const bool lost = before(l, w);
            loser[node] = lost ? w : l;
            w = lost ? l : w;
        }
        loser[0] = w;
    }
}

// Writes the file's header with the new slot count and an empty free chain
// and makes the data file take it over (as from another writer), so that its
// view of the file's length follows the cut.
void SetSlotCount(TDataFile& file, int32_t rows) {
    TDataHeader h = file.GetHeader();
    const bool same = h.NextRecord() == rows + 1 && h.FreeHead() == 0 && h.LastAutoInc() >= rows;
    if (same) return;
    h.SetI32(dho::NextRecord, rows + 1);
    h.SetI32(dho::FreeHead, 0);
    if (h.LastAutoInc() < rows) h.SetI32(dho::LastAutoInc, rows);
    h.SetI32(dho::ChangeCounter, fileio::NextHeaderCounter(h.ChangeCounter()));
    h.Bytes[dho::PendingChanges] = 1;  // written again, stamped, at the next flush
    WriteAt(file, 0, h.Bytes.data(), DataHeaderSize);
    file.RefreshHeader();
}

}  // namespace

TSortResult TDataSorter::Sort() {
    TSortResult result;
    if (!file_.IsOpen()) RaiseFor(file_, KORUND_FILECORRUPT);
    const int32_t S = file_.RecordSize();
    const int32_t E = keyLength_ + S;
    const int32_t slots = file_.SlotCount();
    const TStorageSettings defaults;
    const TStorageSettings& settings = file_.Owner() ? file_.Owner()->StorageSettings() : defaults;
    const int32_t runRecords = std::max<int32_t>(1, std::min<int32_t>(settings.DataCacheCount, SortRunBytes / S));
    // A memory file whose bytes went to the disk (a large query result) has
    // its runs on the disk too.
    const bool inMemoryKind =
        file_.InMemory() && (!file_.SharedFile() || file_.SharedFile()->HoldsDataInMemory());
    std::string directory = settings.PrivateDirectory;

    TSortOutput output(*this, runRecords);
    auto take = [&](const uint8_t* entry) { return output.Add(entry, entry + keyLength_); };

    if (file_.CachedRecordCount() + file_.FillCount() == slots) {
        // Every slot is cached or in the fill behind them: sort in memory.
        EntryBlock block;
        block.EntrySize = E;
        block.KeyLength = keyLength_;
        block.Bytes.resize(static_cast<size_t>(slots) * E);
        auto add = [&](const uint8_t* image) {
            if (image[SlotStatus] != RecordActive) return;
            uint8_t* entry = block.Entry(block.Count++);
            std::memcpy(entry + keyLength_, image, static_cast<size_t>(S));
            BuildSortKey(entry + keyLength_, entry);
        };
        for (TRecord* r : file_.CachedRecords()) add(r->GetBuffer());
        for (int32_t i = 0; i < file_.FillCount(); ++i) add(file_.FillImage(i));
        file_.DiscardRecords();
        SortBlock(*this, block);
        for (int32_t i = 0; i < block.Count; ++i)
            if (!take(block.Entry(static_cast<int32_t>(block.Order[i])))) break;
        output.Finish();
    } else {
        // External sort: runs in ".TMP" files, merged through a tournament.
        result.External = true;
        file_.WriteDirtyRecords();
        file_.DiscardRecords();
        std::vector<std::unique_ptr<TSortRun>> runs;
        unsigned runNames = 0;
        // Slots for one run alone go out straight from the sorted block: a
        // run file would only be written and read back once.
        const bool oneRun = slots <= runRecords;
        {
            EntryBlock block;
            block.EntrySize = E;
            block.KeyLength = keyLength_;
            block.Bytes.resize(static_cast<size_t>(runRecords) * E);
            std::vector<uint8_t> slotsRead(static_cast<size_t>(runRecords) * S);
            std::vector<uint8_t> sorted(oneRun ? 0 : static_cast<size_t>(runRecords) * E);
            for (int32_t first = 1; first <= slots; first += runRecords) {
                const int32_t n = std::min(runRecords, slots - first + 1);
                int64_t got = 0;
                // Slots counted but not in the file (never written) are free.
                ReadAt(file_, file_.SlotOffset(first), slotsRead.data(), static_cast<int64_t>(n) * S, true, &got);
                const int32_t available = static_cast<int32_t>(std::max<int64_t>(got, 0) / S);
                block.Count = 0;
                for (int32_t i = 0; i < available; ++i) {
                    uint8_t* img = slotsRead.data() + static_cast<size_t>(i) * S;
                    if (file_.IsEncrypted()) UnscrambleBuffer(img, static_cast<size_t>(S), TableDataSeed);
                    if (img[SlotStatus] != RecordActive) continue;
                    le::PutI32(img + SlotLink, first + i);
                    uint8_t* entry = block.Entry(block.Count++);
                    std::memcpy(entry + keyLength_, img, static_cast<size_t>(S));
                    BuildSortKey(img, entry);
                }
                if (block.Count == 0) continue;
                SortBlock(*this, block);
                if (oneRun) {
                    for (int32_t i = 0; i < block.Count; ++i)
                        if (!take(block.Entry(static_cast<int32_t>(block.Order[i])))) break;
                    continue;
                }
                for (int32_t i = 0; i < block.Count; ++i)
                    std::memcpy(sorted.data() + static_cast<size_t>(i) * E, block.Entry(static_cast<int32_t>(block.Order[i])),
                                static_cast<size_t>(E));
                auto run = std::make_unique<TSortRun>(*this, inMemoryKind, directory);
                run->BeginWrite(&runNames);
                run->Append(sorted.data(), block.Count);
                run->EndWrite();
                runs.push_back(std::move(run));
            }
        }
        result.Runs = static_cast<int32_t>(runs.size());
        const int width = std::max(2, spec_.MaxMergeWidth > 0 ? spec_.MaxMergeWidth : SortMergeWidthLimit());
        // While one merge cannot take every run: merge the fewest runs from
        // the front that let the later merges be full, the merged run goes
        // to the back. Each record is read again only as often as the width
        // makes necessary.
        std::deque<std::unique_ptr<TSortRun>> queue;
        for (auto& r : runs) queue.push_back(std::move(r));
        runs.clear();
        std::vector<uint8_t> out;
        while (static_cast<int>(queue.size()) > width) {
            const size_t take = std::min<size_t>(static_cast<size_t>(width), queue.size() - static_cast<size_t>(width) + 1);
            std::vector<std::unique_ptr<TSortRun>> group;
            std::vector<TSortRun*> members;
            for (size_t k = 0; k < take; ++k) {
                group.push_back(std::move(queue.front()));
                queue.pop_front();
                members.push_back(group.back().get());
            }
            auto merged = std::make_unique<TSortRun>(*this, inMemoryKind, directory);
            merged->BeginWrite(&runNames);
            out.resize(static_cast<size_t>(runRecords) * E);
            int32_t pending = 0;
            MergeRuns(*this, members, [&](const uint8_t* entry) {
                std::memcpy(out.data() + static_cast<size_t>(pending) * E, entry, static_cast<size_t>(E));
                if (++pending == runRecords) {
                    merged->Append(out.data(), pending);
                    pending = 0;
                }
                return true;
            });
            merged->Append(out.data(), pending);
            merged->EndWrite();
            group.clear();
            queue.push_back(std::move(merged));
            ++result.MergePasses;
        }
        std::vector<TSortRun*> all;
        for (auto& r : queue) all.push_back(r.get());
        if (!all.empty()) MergeRuns(*this, all, take);
        output.Finish();
        queue.clear();
    }

    result.Rows = output.Rows();
    result.CountChanged = result.Rows != slots;
    if (result.Rows < slots) {
        // Cut behind the last row.
        WriteAt(file_, file_.SlotOffset(result.Rows + 1), nullptr, 0);
    }
    SetSlotCount(file_, result.Rows);
    return result;
}

TSortResult SortRecords(TDataFile& file, const TSortSpec& spec) { return TDataSorter(file, spec).Sort(); }

}  // namespace korund
