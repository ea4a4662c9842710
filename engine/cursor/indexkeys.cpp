/*
 * Collects fixed-size keys with their record numbers, sorts them and hands them in index order to
 * a B-tree build or to a search for equal keys. Keys stay in memory until Add reports that the
 * budget is reached; the caller then calls Spill, which writes them out as one sorted run. Sort
 * must come after the last Add and before ForEachEqualRun or Build, which read through TReader:
 * straight from the sorted order, or by merging the runs. Spill and Sort need the same comparison,
 * since a merge works only on runs in one common order.
 */
#include "engine/cursor/indexkeys.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/filehandler.h"
#include "engine/storage/filelist.h"
#include "engine/storage/leio.h"
#include "engine/storage/scrambler.h"
#include "engine/storage/storagehooks.h"
#include "engine/storage/workfiles.h"

namespace korund {

namespace {

// The first eight bytes of a key as a number that orders as the bytes do.
uint64_t Prefix(const uint8_t* key, size_t size) {
    uint64_t v = 0;
    const size_t n = std::min<size_t>(size, 8);
    // The first byte lands in the highest place, and a key shorter than eight bytes is filled up
    // with zeros: the bytes 01 02 give 0x0102000000000000.
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(key[i]) << (56 - 8 * i);
    return v;
}

}  // namespace

// One run file: entries of the key and the record number (4 bytes), in
// index order.
class TIndexKeys::TRun {
public:
    TRun(const std::string& directory, bool inMemory, bool scrambled, size_t entrySize, unsigned* hint)
        : inMemory_(inMemory), scrambled_(scrambled), entrySize_(entrySize) {
        // The hint is shared by all runs of one TIndexKeys and passed on to the name search. The
        // run owns the file it creates here and deletes it in its destructor.
        name_ = GetUniqueFileName(directory, ".TMP", inMemory, hint);
        handler_.SetFileName(name_);
        handler_.SetInMemory(inMemory);
        handler_.SetExclusive(true);
        handler_.CreateFile();
    }
    ~TRun() {
        // An exception leaving a destructor would end the program, so a failed close is swallowed
        // and the deletion is still reached.
        try {
            handler_.Close();
        } catch (...) {
            // Scratch: its removal below is what matters.
        }
        GetFileList().DeleteFile(name_, inMemory_);
    }
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    // Appends n entries (scrambled in place for an encrypted table).
    void Append(uint8_t* entries, size_t n) {
        // Entries are scrambled one by one, not as a block, so Next can restore them whatever
        // number it reads at once. The caller's buffer no longer holds plain entries afterwards.
        if (scrambled_)
            for (size_t i = 0; i < n; ++i) ScrambleBuffer(entries + i * entrySize_, entrySize_, TableDataSeed);
        fileio::THandlerSection section(handler_);
        handler_.Seek(soFromBeginning, static_cast<int64_t>(count_ * entrySize_));
        handler_.Write(entries, static_cast<int64_t>(n * entrySize_));
        count_ += n;
    }
    void BeginRead() {
        // A whole number of entries, and at least one even if an entry is larger than ReadBytes.
        // Entries of 20 bytes give 3276 of them, or 65520 bytes.
        buffer_.assign(std::max<size_t>(1, ReadBytes / entrySize_) * entrySize_, 0);
        // Starting over from the first entry lets a run be read several times, as Build does. The
        // position belongs to the run, so two readers cannot take turns on it.
        taken_ = 0;
        buffered_ = 0;
        at_ = 0;
    }
    // The next entry; nullptr at the end.
    const uint8_t* Next() {
        // The buffer is refilled only when it is used up, which overwrites the entries returned
        // before. A returned pointer is therefore good only until the following call.
        if (at_ >= buffered_) {
            if (taken_ >= count_) return nullptr;
            const size_t n = std::min(count_ - taken_, buffer_.size() / entrySize_);
            {
                fileio::THandlerSection section(handler_);
                handler_.Seek(soFromBeginning, static_cast<int64_t>(taken_ * entrySize_));
                handler_.Read(buffer_.data(), static_cast<int64_t>(n * entrySize_), false);
            }
            if (scrambled_)
                for (size_t i = 0; i < n; ++i) ScrambleBuffer(&buffer_[i * entrySize_], entrySize_, TableDataSeed);
            taken_ += n;
            buffered_ = n;
            at_ = 0;
        }
        return &buffer_[at_++ * entrySize_];
    }

private:
    static constexpr size_t ReadBytes = 65536;
    TFileHandler handler_;
    std::string name_;
    bool inMemory_;
    bool scrambled_;
    size_t entrySize_;
    size_t count_ = 0;
    std::vector<uint8_t> buffer_;
    // taken_ counts the entries fetched from the file, buffered_ those now in the buffer, and at_
    // is the next one to return from it.
    size_t taken_ = 0, buffered_ = 0, at_ = 0;
};

// The keys in index order: from memory, or merged from the runs.
class TIndexKeys::TReader {
public:
    explicit TReader(TIndexKeys& keys) : keys_(keys) {
        if (keys_.runs_.empty()) return;
        for (size_t i = 0; i < keys_.runs_.size(); ++i) {
            keys_.runs_[i]->BeginRead();
            heads_.push_back(keys_.runs_[i]->Next());
            // heads_ has one place per run, so its index is the run's number; a run without
            // entries stays out of the heap.
            if (heads_.back()) heap_.push_back(i);
        }
        std::make_heap(heap_.begin(), heap_.end(), Later());
    }
    bool Next(const uint8_t*& key, int32_t& record) {
        if (keys_.runs_.empty()) {
            if (at_ >= keys_.order_.size()) return false;
            // The keys lie in record order: the ones a few steps ahead are
            // fetched while this one is taken.
            if (at_ + 8 < keys_.order_.size()) __builtin_prefetch(keys_.Key(keys_.order_[at_ + 8]));
            const uint32_t i = keys_.order_[at_++];
            key = keys_.Key(i);
            record = keys_.records_[i];
            return true;
        }
        if (heap_.empty()) return false;
        // The entry given last stays valid until this call: its run moves
        // on only now.
        if (last_ != SIZE_MAX) {
            // Moving the run on may refill its buffer, which would spoil a key the caller still
            // holds; hence the delay. A run that has ended is not put back into the heap.
            heads_[last_] = keys_.runs_[last_]->Next();
            if (heads_[last_]) {
                heap_.push_back(last_);
                std::push_heap(heap_.begin(), heap_.end(), Later());
            }
            last_ = SIZE_MAX;
            if (heap_.empty()) return false;
        }
        // pop_heap moves the first entry's run to the back of the vector. It stays out of the heap
        // until the next call has given it a new head.
        std::pop_heap(heap_.begin(), heap_.end(), Later());
        last_ = heap_.back();
        heap_.pop_back();
        key = heads_[last_];
        record = le::I32(heads_[last_] + keys_.keySize_);
        return true;
    }

private:
    // Whether run a's entry comes after run b's (the heap's top is the
    // first).
    struct LaterOf {
        const TReader* r;
        bool operator()(size_t a, size_t b) const { return r->Before(b, a); }
    };
    LaterOf Later() const { return LaterOf{this}; }
    // Must order exactly as SortInMemory did within the runs. In byte order a descending index
    // turns the result round, while equal keys still come by rising record number.
    bool Before(size_t a, size_t b) const {
        const uint8_t* x = heads_[a];
        const uint8_t* y = heads_[b];
        const size_t K = keys_.keySize_;
        int c = 0;
        if (keys_.byteOrder_) {
            c = std::memcmp(x, y, K);
            if (keys_.descending_) c = -c;
        } else {
            c = keys_.compare_->CompareKeys(x, y, static_cast<int>(K));
        }
        if (c != 0) return c < 0;
        return le::I32(x + K) < le::I32(y + K);
    }

    TIndexKeys& keys_;
    size_t at_ = 0;
    std::vector<const uint8_t*> heads_;
    std::vector<size_t> heap_;
    // SIZE_MAX means that no entry has been handed out yet, so no run has to move on.
    size_t last_ = SIZE_MAX;
};

TIndexKeys::TIndexKeys(size_t keySize, bool byteOrder, bool descending)
    : keySize_(keySize), byteOrder_(byteOrder), descending_(descending) {}
// These members are defined here, where TRun is complete, because runs_ holds owning pointers to
// it.
TIndexKeys::~TIndexKeys() = default;
TIndexKeys::TIndexKeys(TIndexKeys&&) noexcept = default;
TIndexKeys& TIndexKeys::operator=(TIndexKeys&&) noexcept = default;

void TIndexKeys::SpillTo(std::string directory, bool inMemory, bool scrambled, size_t budget) {
    directory_ = std::move(directory);
    inMemory_ = inMemory;
    scrambled_ = scrambled;
    // Raised to the cost of one key, so that a tiny budget still lets a key in before a spill is
    // asked for. A budget above zero is also what switches the reports of Add on.
    budget_ = std::max(budget, BytesPerKey(keySize_));
}

void TIndexKeys::Reserve(size_t count) {
    // One more than the budget holds, because Add stores a key before it tests. With a budget of
    // 100 and 30 bytes per key the fourth key reaches it, and 100 / 30 + 1 is 4.
    if (budget_ > 0) count = std::min(count, budget_ / BytesPerKey(keySize_) + 1);
    keys_.reserve(count * keySize_);
    records_.reserve(count);
}

bool TIndexKeys::Add(const uint8_t* key, int32_t recordNumber) {
    keys_.insert(keys_.end(), key, key + keySize_);
    records_.push_back(recordNumber);
    // True asks the caller to call Spill; nothing is written here, and further keys would still be
    // accepted.
    return budget_ > 0 && records_.size() * BytesPerKey(keySize_) >= budget_;
}

void TIndexKeys::Spill(const IKeyCompare& compare) {
    // Without keys no run is made, so Sort can call this even when the last Add was followed by a
    // spill.
    if (records_.empty()) return;
    SortInMemory(compare);
    runs_.push_back(std::make_unique<TRun>(directory_, inMemory_, scrambled_, keySize_ + 4, &runNames_));
    const size_t E = keySize_ + 4;
    const size_t chunk = std::max<size_t>(1, 65536 / E);
    std::vector<uint8_t> out(chunk * E);
    for (size_t i = 0; i < order_.size();) {
        const size_t n = std::min(chunk, order_.size() - i);
        for (size_t k = 0; k < n; ++k) {
            // The buffer is filled anew for each chunk, which matters because Append may scramble
            // it in place.
            std::memcpy(&out[k * E], Key(order_[i + k]), keySize_);
            le::PutI32(&out[k * E + keySize_], records_[order_[i + k]]);
        }
        runs_.back()->Append(out.data(), n);
        i += n;
    }
    spilled_ += records_.size();
    // The numbers in order_ count from the start of keys_ and records_, so all three are emptied
    // together. The vectors keep their memory for the next batch.
    keys_.clear();
    records_.clear();
    order_.clear();
}

void TIndexKeys::Sort(const IKeyCompare& compare) {
    // Only the address is kept: the comparison object must live as long as the keys are read,
    // since the merge and Equal use it.
    compare_ = &compare;
    if (!runs_.empty()) {
        // The keys still in memory become the last run; the reads merge.
        Spill(compare);
        return;
    }
    SortInMemory(compare);
}

void TIndexKeys::SortInMemory(const IKeyCompare& compare) {
    const size_t n = records_.size();
    // The keys themselves do not move; order_ becomes a list of their positions in sorted order.
    order_.resize(n);
    if (!byteOrder_) {
        for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
        const int K = static_cast<int>(keySize_);
        std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
            const int c = compare.CompareKeys(Key(a), Key(b), K);
            if (c != 0) return c < 0;
            return records_[a] < records_[b];
        });
        return;
    }
    // Byte order: the keys are sorted by eight bytes at a time, taken as one
    // number (a radix sort, which keeps the record order of equal numbers);
    // each run of equal numbers goes on with the next eight bytes.
    std::vector<TSortItem> items(n), work(n);
    // Positions start in the order of adding. The stable sorts below keep it for equal keys, which
    // is record order as long as the keys were added by rising record number.
    for (size_t i = 0; i < n; ++i) items[i].Index = static_cast<uint32_t>(i);
    SortRun(items.data(), work.data(), n, 0);
    for (size_t i = 0; i < n; ++i) order_[i] = items[i].Index;
}

void TIndexKeys::SortRun(TSortItem* items, TSortItem* work, size_t n, size_t offset) const {
    // Inverting all the bits reverses the order of the numbers, so a descending index needs no
    // second sort: 1 and 2 become values ending in FE and FD, and 2 comes first.
    const uint64_t flip = descending_ ? ~uint64_t{0} : 0;
    for (size_t i = 0; i < n; ++i) items[i].Digits = Prefix(Key(items[i].Index) + offset, keySize_ - offset) ^ flip;
    // The comparison covers the whole rest of the key, so this branch needs no further descent.
    if (n < 48) {
        // Few keys: compared whole from here on, equal ones in record order.
        const size_t rest = keySize_ - offset;
        const bool down = descending_;
        std::sort(items, items + n, [&](const TSortItem& a, const TSortItem& b) {
            const int c = std::memcmp(Key(a.Index) + offset, Key(b.Index) + offset, rest);
            if (c != 0) return down ? c > 0 : c < 0;
            return records_[a.Index] < records_[b.Index];
        });
        return;
    }
    // A radix pass goes through 65536 counters however few keys there are, which pays only for
    // larger runs. The sort here has to be stable as well, for the order of equal keys.
    if (n < 4096) {
        std::stable_sort(items, items + n, [](const TSortItem& a, const TSortItem& b) { return a.Digits < b.Digits; });
    } else {
        RadixSort(items, work, n);
    }
    // The key is used up. With 12 bytes the levels start at 0 and 8, and the second ends here
    // because 8 + 8 is not below 12.
    if (offset + 8 >= keySize_) return;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && items[j].Digits == items[i].Digits) ++j;
        // A group of one is already in place. The work area is shifted along with the items, so
        // the nested call stays inside its own part of both.
        if (j - i > 1) SortRun(items + i, work + i, j - i, offset + 8);
        i = j;
    }
}

void TIndexKeys::RadixSort(TSortItem* items, TSortItem* work, size_t n) {
    // Four passes of 16 bits, lowest first; a pass whose digit is the same
    // for every key is left out.
    std::vector<uint32_t> counts(65536);
    TSortItem* from = items;
    TSortItem* to = work;
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0);
        for (size_t i = 0; i < n; ++i) ++counts[(from[i].Digits >> shift) & 0xFFFF];
        // Skipping leaves from and to as they are, since nothing was moved. Reading from[0]
        // requires at least one item.
        if (counts[(from[0].Digits >> shift) & 0xFFFF] == n) continue;
        uint32_t sum = 0;
        // Turns the counts into starting positions: counts of 3, 0 and 2 become 0, 3 and 3.
        for (uint32_t& c : counts) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        // Going forward keeps items with the same digit in their present order. The later passes
        // rely on this, or they would undo the earlier ones.
        for (size_t i = 0; i < n; ++i) to[counts[(from[i].Digits >> shift) & 0xFFFF]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of passes made, the result lies in the work area and has to go back to
    // where the caller expects it.
    if (from != items) std::copy(from, from + n, items);
}

bool TIndexKeys::Equal(const uint8_t* a, const uint8_t* b) const {
    // Direction plays no part in equality. Without byte order compare_ is used, so Sort must have
    // been called.
    if (byteOrder_) return std::memcmp(a, b, keySize_) == 0;
    return compare_->CompareKeys(a, b, static_cast<int>(keySize_)) == 0;
}

void TIndexKeys::ForEachEqualRun(const std::function<void(const int32_t*, size_t)>& run) {
    TReader reader(*this);
    // A copy of the key, because the reader's pointer does not outlast its next call.
    std::vector<uint8_t> previous;
    std::vector<int32_t> numbers;
    const uint8_t* key = nullptr;
    int32_t record = 0;
    auto close = [&] {
        // Only groups of two or more are reported: keys A A B C C with records 1 4 2 3 5 give 1 4
        // and then 3 5. The array is reused, so the callback must not keep the pointer.
        if (numbers.size() > 1) run(numbers.data(), numbers.size());
        numbers.clear();
    };
    while (reader.Next(key, record)) {
        // The test for empty comes first, so the initial key is not compared with a previous one
        // that does not exist.
        if (numbers.empty() || !Equal(previous.data(), key)) {
            close();
            previous.assign(key, key + keySize_);
        }
        numbers.push_back(record);
    }
    // The last group has no different key after it to close it.
    close();
}

// With a filter, refused is asked twice for each record, once to count and once to build. It must
// answer the same both times, or the count given to BuildSorted would not match the keys
// delivered.
void TIndexKeys::Build(TBTree& tree, const std::function<bool(int32_t)>& refused) {
    size_t kept = Count();
    if (refused) {
        TReader counter(*this);
        const uint8_t* key = nullptr;
        int32_t record = 0;
        while (counter.Next(key, record)) kept -= refused(record) ? 1 : 0;
    }
    // Created after the counting reader is gone; its constructor sets the runs back to their first
    // entries.
    TReader reader(*this);
    tree.BuildSorted(kept, [&](const uint8_t*& key, int32_t& record) {
        while (reader.Next(key, record))
            if (!refused || !refused(record)) return true;
        // Reports the end of the keys to the build.
        return false;
    });
}

}  // namespace korund
