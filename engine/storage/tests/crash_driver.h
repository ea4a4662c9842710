#pragma once
// Crash rounds of a table: a child process changes a table with a blob field,
// a primary and two secondary indexes through the storage layer's own calls
// (records, blob chains and index pages as the cursor will write them), in
// transactions and outside them, and is killed with SIGKILL at a random
// moment; then a fresh process opens the table, verifies its headers and
// reads its rows, which must be exactly the rows before or after the change
// that was under way; last the files are checked byte by byte from their
// documented layouts, without the engine's readers.
//
// The changes of a round come from a seeded plan over the rows the round
// starts with, so the parent knows every state the child passes through and
// the child tells it (a byte per finished change) how far it got.
//
// Used by the crash test and by the long-running crash rounds under bench/.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/datadirectory.h"
#include "engine/storage/datatable.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/session.h"
#include "storage_test_util.h"

namespace korund::crashtest {

using Bytes = std::vector<uint8_t>;

struct Value {
    std::string Name;
    std::string Memo;
    bool operator==(const Value&) const = default;
};
using State = std::map<int32_t, Value>;  // by KEY

struct Op {
    enum Kind { Add, Edit, Delete } kind = Add;
    int32_t key = 0;
    Value value;
};

// One change: a single record change outside a transaction, or a
// transaction of several.
struct Unit {
    bool transaction = false;
    std::vector<Op> ops;
};

inline void Apply(State& s, const Unit& u) {
    for (const Op& op : u.ops) {
        if (op.kind == Op::Delete)
            s.erase(op.key);
        else
            s[op.key] = op.value;
    }
}

// The most rows the table holds (every index keeps one root leaf page).
inline constexpr size_t MaxRows = 90;

inline std::vector<Unit> Plan(State s, uint32_t seed, int units) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto text = [&](size_t n) {
        std::string t(n, 'a');
        for (char& c : t) c = static_cast<char>('a' + pick(26));
        return t;
    };
    auto memo = [&] {
        const int r = pick(4);
        return r == 0 ? std::string() : text(static_cast<size_t>(pick(r == 3 ? 2500 : 600)));
    };
    int32_t next = s.empty() ? 1 : s.rbegin()->first + 1;
    std::vector<Unit> plan;
    for (int i = 0; i < units; ++i) {
        Unit u;
        u.transaction = pick(3) == 0;
        const int count = u.transaction ? 2 + pick(12) : 1;
        for (int k = 0; k < count; ++k) {
            Op op;
            const int r = pick(10);
            if (s.empty() || (r < 4 && s.size() < MaxRows)) {
                op.kind = Op::Add;
                op.key = next++;
            } else {
                auto it = s.begin();
                std::advance(it, pick(static_cast<int>(s.size())));
                op.key = it->first;
                op.kind = r < 7 ? Op::Edit : Op::Delete;
            }
            if (op.kind != Op::Delete) op.value = {text(1 + static_cast<size_t>(pick(20))), memo()};
            Unit one;
            one.ops.push_back(op);
            Apply(s, one);
            u.ops.push_back(op);
        }
        plan.push_back(std::move(u));
    }
    return plan;
}

// ---- The table and its keys ----

inline TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields.resize(4);
    def.Fields[0].Name = "KEY";
    def.Fields[0].FieldType = ftInteger;
    def.Fields[1].Name = "NAME";
    def.Fields[1].FieldType = ftString;
    def.Fields[1].Size = 20;
    def.Fields[2].Name = "SIZE";
    def.Fields[2].FieldType = ftInteger;
    def.Fields[3].Name = "MEMO";
    def.Fields[3].FieldType = ftBlob;
    def.Fields[3].SubType = fstMemo;
    def.Primary.KeySize = 5;
    def.Primary.FieldCount = 1;
    def.Primary.FieldNumbers[0] = 1;
    TIndexDesc byName;
    byName.Name = "ByName";
    byName.KeySize = 1 + 21 + 4;
    byName.FieldCount = 1;
    byName.FieldNumbers[0] = 2;
    TIndexDesc bySize;
    bySize.Name = "BySize";
    bySize.KeySize = 1 + 4 + 4;
    bySize.FieldCount = 1;
    bySize.FieldNumbers[0] = 3;
    def.Secondaries = {byName, bySize};
    return def;
}

inline constexpr uint16_t KeySizes[3] = {5, 26, 9};

// An integer in the order-preserving form: big-endian, top bit flipped.
inline void PutKeyInt(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

// The key of index slot 0 (KEY), 1 (NAME + record id) or 2 (SIZE + record id).
inline Bytes KeyOf(int slot, int32_t key, const Value& v, int32_t recordId) {
    Bytes k(KeySizes[slot], 0);
    k[0] = 1;
    if (slot == 0) {
        PutKeyInt(&k[1], key);
    } else if (slot == 1) {
        std::memcpy(&k[1], v.Name.data(), std::min<size_t>(v.Name.size(), 20));
        PutKeyInt(&k[22], recordId);
    } else {
        PutKeyInt(&k[1], static_cast<int32_t>(v.Memo.size()));
        PutKeyInt(&k[5], recordId);
    }
    return k;
}

// ---- The child's side: the plan carried out through the storage layer ----

class Driver {
public:
    Driver(TDataDirectory* dir, TDataTable* t) : dir_(dir), t_(t) {}

    // The rows on disk and where they are (the round's start).
    State ReadState() {
        State s;
        for (int32_t n = 1; n <= t_->SlotCount(); ++n) {
            TRecord* r = nullptr;
            if (!t_->ReadRecord(nullptr, n, r)) throw std::runtime_error("record not read");
            if (!r->IsDeleted()) {
                Loaded l = Load(r);
                s[l.key] = l.value;
                where_[l.key] = {n, r->GetRecordId()};
            }
            t_->ReleaseRecord(r);
        }
        return s;
    }

    // A failure gives up the write lock (and the transaction) and passes on;
    // Where() then says at which step of the change it came.
    void Run(const Unit& u) {
        op_ = -1;
        try {
            step_ = "start of the transaction";
            if (u.transaction) dir_->StartTransaction();
            for (const Op& op : u.ops) {
                ++op_;
                step_ = "write lock";
                t_->LockWrite();
                step_ = op.kind == Op::Add ? "append" : op.kind == Op::Edit ? "edit" : "delete";
                if (op.kind == Op::Add)
                    Add(op);
                else
                    Change(op);
                step_ = "flush";
                t_->FlushBuffers(false, false, false, false, false);
                step_ = "unlock";
                t_->UnlockWrite();
            }
            op_ = -1;
            step_ = "commit";
            if (u.transaction) dir_->Commit(true, false);
        } catch (...) {
            try {
                if (t_->WriteLockHeld()) t_->UnlockWrite();
                if (dir_->InTransaction()) dir_->Rollback();
            } catch (...) {
            }
            throw;
        }
    }

    std::string Where() const {
        return op_ < 0 ? std::string(step_) : std::string(step_) + " of operation " + std::to_string(op_ + 1);
    }

private:
    struct Place {
        int32_t slot = 0;
        int32_t recordId = 0;
    };
    struct Loaded {
        int32_t key = 0;
        Value value;
        int32_t first = 0;
        int32_t owner = 0;
    };

    const TFieldDesc& F(int n) { return *t_->FieldDescriptor(n); }

    Loaded Load(TRecord* r) {
        const uint8_t* b = r->GetBuffer();
        Loaded l;
        l.key = le::I32(b + F(1).NullOffset + 1);
        l.value.Name = reinterpret_cast<const char*>(b + F(2).NullOffset + 1);
        l.first = le::I32(b + F(4).NullOffset + 1);
        l.owner = le::I32(b + F(4).NullOffset + 5);
        if (l.first != 0) {
            TBlobBuffer blob(&t_->BlobFile(), nullptr);
            blob.OwnerSequence = l.owner;
            blob.FirstBlock = l.first;
            blob.Read();
            l.value.Memo.assign(blob.Data.begin(), blob.Data.end());
        }
        return l;
    }

    void Fill(TRecord* r, int32_t key, const Value& v, int32_t first, int32_t owner) {
        uint8_t* b = r->GetBuffer();
        b[F(1).NullOffset] = 1;
        le::PutI32(b + F(1).NullOffset + 1, key);
        b[F(2).NullOffset] = 1;
        std::memset(b + F(2).NullOffset + 1, 0, 21);
        std::memcpy(b + F(2).NullOffset + 1, v.Name.data(), std::min<size_t>(v.Name.size(), 20));
        b[F(3).NullOffset] = 1;
        le::PutI32(b + F(3).NullOffset + 1, static_cast<int32_t>(v.Memo.size()));
        b[F(4).NullOffset] = first != 0 ? 1 : 0;
        le::PutI32(b + F(4).NullOffset + 1, first);
        le::PutI32(b + F(4).NullOffset + 5, owner);
        r->SetDirty(true);
    }

    // Stores a memo as a new chain: its first block and owner sequence.
    std::pair<int32_t, int32_t> Store(const std::string& memo) {
        if (memo.empty()) return {0, 0};
        TBlobBuffer blob(&t_->BlobFile(), nullptr);
        blob.OwnerSequence = t_->NextHeaderSequence();
        blob.SetSize(static_cast<int32_t>(memo.size()));
        blob.Data.assign(memo.begin(), memo.end());
        blob.Write();
        return {blob.FirstBlock, blob.OwnerSequence};
    }

    void Add(const Op& op) {
        TRecord* r = nullptr;
        if (!t_->AllocRecord(nullptr, r)) throw std::runtime_error("no slot");
        r->Initialize(true);
        const auto [first, owner] = Store(op.value.Memo);
        Fill(r, op.key, op.value, first, owner);
        const Place p{r->RecordNumber(), r->GetRecordId()};
        t_->ReleaseRecord(r);
        for (int slot = 0; slot < 3; ++slot) Insert(slot, KeyOf(slot, op.key, op.value, p.recordId), p.slot);
        t_->IndexFile().IncRecordCount();
        where_[op.key] = p;
    }

    void Change(const Op& op) {
        const Place p = where_.at(op.key);
        TRecord* r = nullptr;
        if (!t_->ReadRecord(nullptr, p.slot, r)) throw std::runtime_error("record not read");
        Loaded old = Load(r);
        if (old.first != 0) t_->FreeBlob(nullptr, old.first, true, old.owner);
        for (int slot = 0; slot < 3; ++slot) Remove(slot, KeyOf(slot, op.key, old.value, p.recordId));
        if (op.kind == Op::Delete) {
            t_->FreeRecord(r);
            t_->ReleaseRecord(r);
            t_->IndexFile().DecRecordCount();
            where_.erase(op.key);
            return;
        }
        const auto [first, owner] = Store(op.value.Memo);
        Fill(r, op.key, op.value, first, owner);
        t_->ReleaseRecord(r);
        for (int slot = 0; slot < 3; ++slot) Insert(slot, KeyOf(slot, op.key, op.value, p.recordId), p.slot);
    }

    // Every index is one root leaf page; now and then its entries move to a
    // new page and the old one goes to the free chain.
    void Insert(int slot, const Bytes& key, int32_t reference) {
        TPage* p = nullptr;
        bool restart = false;
        if (!t_->ReadIndexRootPage(nullptr, slot, p, restart)) {
            if (!t_->AllocIndexPage(nullptr, slot, p)) throw std::runtime_error("no page");
            p->SetPageLevel(pkRootLeaf);
            t_->SetIndexRootPage(slot, static_cast<int32_t>(p->PageNumber));
        } else if (++moves_ % 5 == 0) {
            TPage* q = nullptr;
            if (!t_->AllocIndexPage(nullptr, slot, q)) throw std::runtime_error("no page");
            q->SetPageLevel(pkRootLeaf);
            q->InsertEntries(1, *p, 1, p->KeyCount());
            t_->FreeIndexPage(nullptr, p);
            t_->ReleaseIndexPage(p);
            t_->SetIndexRootPage(slot, static_cast<int32_t>(q->PageNumber));
            p = q;
        }
        int pos = 0;
        while (pos < p->KeyCount() && std::memcmp(p->EntryKey(pos + 1), key.data(), key.size()) < 0) ++pos;
        p->InsertKeyAt(key.data(), pos);
        p->SetEntryReference(pos, reference);
        t_->ReleaseIndexPage(p);
    }

    void Remove(int slot, const Bytes& key) {
        TPage* p = nullptr;
        bool restart = false;
        if (!t_->ReadIndexRootPage(nullptr, slot, p, restart)) throw std::runtime_error("no root");
        int pos = 1;
        while (pos <= p->KeyCount() && std::memcmp(p->EntryKey(pos), key.data(), key.size()) != 0) ++pos;
        if (pos > p->KeyCount()) throw std::runtime_error("entry missing");
        p->RemoveEntry(pos);
        if (p->KeyCount() == 0) {
            t_->FreeIndexPage(nullptr, p);
            t_->SetIndexRootPage(slot, 0);
        }
        t_->ReleaseIndexPage(p);
    }

    TDataDirectory* dir_;
    TDataTable* t_;
    std::map<int32_t, Place> where_;
    int moves_ = 0;
    int op_ = -1;
    const char* step_ = "";
};

// ---- Independent checks of the three files ----

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline int32_t I32At(const Bytes& b, size_t off) { return le::I32(b.data() + off); }
inline uint16_t U16At(const Bytes& b, size_t off) { return le::U16(b.data() + off); }

// The first fault found in the table's files, or "" when they fit together.
// Only the documented layouts are used: the data header's counts against the
// file length, the free-slot chain, every active slot's blob chain (owner
// ids, size, links, no block used twice), the blob free chain, the index
// header against the file length, each index's root leaf holding exactly the
// active records' keys in order, and each index's free-page chain.
inline std::string CheckFiles(const std::string& dir, const std::string& name) {
    const Bytes dat = ReadFileBytes(dir + "/" + name + ".DAT");
    const Bytes idx = ReadFileBytes(dir + "/" + name + ".IDX");
    const Bytes blb = ReadFileBytes(dir + "/" + name + ".BLB");
    if (testutil::JournalLeft(dir + "/" + name + ".JNL")) return "journal left behind";
    if (dat.size() < 127) return "data file shorter than its header";
    if (dat[8] != 5) return "data version";
    if (U16At(dat, 21) != 50 || U16At(dat, 23) != 4) return "not the crash table's layout";
    const int32_t freeHead = I32At(dat, 9);
    const int32_t next = I32At(dat, 13);
    const int32_t S = U16At(dat, 21);
    const int32_t F = U16At(dat, 23);
    const int64_t base = 127 + 768LL * F;
    if (static_cast<int64_t>(dat.size()) != base + static_cast<int64_t>(next - 1) * S)
        return "data file length does not match the next record number";
    // Field offsets from the descriptors: name at 0 (length byte), type at
    // offset of the documented descriptor; here taken from the known layout
    // of the crash table: KEY, NAME, SIZE, MEMO in order from offset 9.
    const int offKey = 9, offName = 14, offSize = 36, offMemo = 41;
    std::set<int32_t> freeSlots;
    for (int32_t s = freeHead; s != 0;) {
        if (s < 0 || s >= next || !freeSlots.insert(s).second) return "free slot chain broken";
        const size_t at = static_cast<size_t>(base + static_cast<int64_t>(s - 1) * S);
        if (dat[at] != 1) return "free chain holds an active slot";
        s = I32At(dat, at + 1);
    }
    struct Active {
        int32_t slot, id, key, size;
        Value v;
    };
    std::vector<Active> active;
    const int32_t B = I32At(dat, 4) == 0 ? 512 : I32At(dat, 4);
    if (blb.size() < 512 || blb[8] != 5) return "blob file header";
    const int32_t nextBlock = I32At(blb, 13);
    if (static_cast<int64_t>(blb.size()) != 512 + static_cast<int64_t>(nextBlock - 1) * B)
        return "blob file length does not match the next block number";
    std::set<int32_t> usedBlocks;
    for (int32_t s = 1; s < next; ++s) {
        const size_t at = static_cast<size_t>(base + static_cast<int64_t>(s - 1) * S);
        if (dat[at] == 1) {
            if (!freeSlots.count(s)) return "free slot outside the chain";
            continue;
        }
        if (dat[at] != 0 || I32At(dat, at + 1) != s) return "active slot prefix";
        Active a{s, I32At(dat, at + 5), I32At(dat, at + offKey + 1), I32At(dat, at + offSize + 1), {}};
        a.v.Name = std::string(reinterpret_cast<const char*>(&dat[at + offName + 1]));
        int32_t block = I32At(dat, at + offMemo + 1);
        const int32_t owner = I32At(dat, at + offMemo + 5);
        int32_t prev = 0, total = -1;
        while (block != 0) {
            if (block < 1 || block >= nextBlock || !usedBlocks.insert(block).second) return "blob chain broken";
            const size_t bo = 512 + static_cast<size_t>(block - 1) * B;
            if (I32At(blb, bo) != prev || I32At(blb, bo + 10) != owner) return "blob block links or owner";
            if (total < 0) total = I32At(blb, bo + 14);
            const int used = U16At(blb, bo + 8);
            if (used > B - 18) return "blob block overfull";
            a.v.Memo.append(reinterpret_cast<const char*>(&blb[bo + 18]), static_cast<size_t>(used));
            prev = block;
            block = I32At(blb, bo + 4);
        }
        if (total >= 0 && static_cast<int32_t>(a.v.Memo.size()) != total) return "blob size";
        if (static_cast<int32_t>(a.v.Memo.size()) != a.size) return "SIZE field and blob differ";
        active.push_back(a);
    }
    for (int32_t b = I32At(blb, 9); b != 0;) {
        if (b < 1 || b >= nextBlock || !usedBlocks.insert(b).second) return "blob free chain broken";
        b = I32At(blb, 512 + static_cast<size_t>(b - 1) * B + 4);
    }
    if (static_cast<int32_t>(usedBlocks.size()) != nextBlock - 1) return "blob blocks neither used nor free";
    if (idx.size() < 4096 || idx[8] != 5) return "index file header";
    const int32_t nextPage = I32At(idx, 9);
    if (static_cast<int64_t>(idx.size()) != 4096LL * nextPage) return "index file length does not match its pages";
    if (I32At(idx, 3974) != static_cast<int32_t>(active.size())) return "record count";
    if (idx[13] != 2) return "secondary count";
    std::set<int32_t> usedPages;
    for (int slot = 0; slot < 3; ++slot) {
        const size_t d = 14 + 120 * static_cast<size_t>(slot);
        const int32_t root = I32At(idx, d + 86);
        std::vector<std::pair<Bytes, int32_t>> want;
        for (const Active& a : active) want.push_back({KeyOf(slot, a.key, a.v, a.id), a.slot});
        std::sort(want.begin(), want.end());
        if (root == 0) {
            if (!want.empty()) return "index without root holds records";
        } else {
            if (root < 1 || root >= nextPage || !usedPages.insert(root).second) return "index root page";
            const size_t po = 4096 * static_cast<size_t>(root);
            if (idx[po] != 3) return "root page kind";
            const int count = U16At(idx, po + 1);
            if (count != static_cast<int>(want.size())) return "index entry count";
            const size_t K = KeySizes[slot];
            for (int e = 0; e < count; ++e) {
                const size_t eo = po + 13 + static_cast<size_t>(e) * (K + 4);
                Bytes k(idx.begin() + static_cast<long>(eo), idx.begin() + static_cast<long>(eo + K));
                if (k != want[static_cast<size_t>(e)].first || I32At(idx, eo + K) != want[static_cast<size_t>(e)].second)
                    return "index entry " + std::to_string(e) + " of slot " + std::to_string(slot);
            }
        }
        for (int32_t p = I32At(idx, d + 90); p != 0;) {
            if (p < 1 || p >= nextPage || !usedPages.insert(p).second) return "free page chain broken";
            const size_t po = 4096 * static_cast<size_t>(p);
            if (U16At(idx, po + 1) != 0) return "free page with entries";
            p = I32At(idx, po + 7);
        }
    }
    if (static_cast<int32_t>(usedPages.size()) != nextPage - 1) return "index pages neither used nor free";
    return "";
}

// ---- Rounds ----

// Where a child is: set by its body, sent with the failure it ends with.
inline std::string& ChildStep() {
    static std::string step;
    return step;
}

// A child's failure in words (given to the parent through a pipe, see
// ChildReport): the engine error's full code, name, message and OS error, or
// the exception's text, and the child's step.
inline std::string DescribeFailure(std::exception_ptr failure) {
    std::string text;
    try {
        std::rethrow_exception(failure);
    } catch (const EKorundEngineError& e) {
        text = "engine error " + std::to_string(e.ErrorCode) + " " + GetErrorName(e.ErrorCode) + " (" + e.what() +
               "), OS error " + std::to_string(e.OSErrorCode);
    } catch (const std::exception& e) {
        text = std::string("exception: ") + e.what();
    } catch (...) {
        text = "unknown exception";
    }
    if (!ChildStep().empty()) text += ", at " + ChildStep();
    return text;
}

// The exit code tells the kind of failure: what the body returns, 100 +
// the last two digits of an engine error's code, 98 for another exception.
// With a report pipe the failure's text goes there too.
inline int SpawnChild(const std::function<int()>& body, int reportFd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 98;
        std::exception_ptr failure;
        try {
            code = body();
        } catch (const EKorundEngineError& e) {
            code = 100 + e.ErrorCode % 100;
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && reportFd >= 0) {
            const std::string text = DescribeFailure(failure);
            [[maybe_unused]] const ssize_t n = write(reportFd, text.data(), text.size());
        }
        _exit(code);
    }
    return pid;
}

// The pipe a child writes its failure to; Text() after the child ended.
class ChildReport {
public:
    ChildReport() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~ChildReport() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    ChildReport(const ChildReport&) = delete;
    ChildReport& operator=(const ChildReport&) = delete;
    int WriteEnd() const { return fds_[1]; }
    // The parent's end only: call once the child is forked.
    void Forked() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }
    std::string Text() {
        std::string text;
        char buf[512];
        if (fds_[0] >= 0)
            for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        return text;
    }

private:
    int fds_[2] = {-1, -1};
};

inline int WaitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The table CRASH opened in a session of its own; table is null when the open
// failed. Close is explicit: a child that is killed or fails leaves it open.
struct CrashTable {
    // Opened exclusively, every change the driver flushes is written
    // through the exclusive table's own path (no locks, its journal kept).
    explicit CrashTable(const std::string& dir, bool forceFlush = false, bool exclusive = false) {
        session.SetPrivateDir(dir);
        session.SetForceBufferFlush(forceFlush);
        directory = OpenDirectory(session, "DB", dir);
        if (directory->OpenTable("CRASH", table, false, false, false, false, false, exclusive) != 0) table = nullptr;
    }
    CrashTable(const CrashTable&) = delete;
    CrashTable& operator=(const CrashTable&) = delete;
    void Close() {
        directory->CloseTable(table, false, false, false);
        CloseDirectory(session, directory);
    }

    TDataSession session;
    TDataDirectory* directory = nullptr;
    TDataTable* table = nullptr;
};

class CrashRounds {
public:
    explicit CrashRounds(std::string dir) : dir_(std::move(dir)) {}

    void Create() {
        TDataSession session;
        session.SetPrivateDir(dir_);
        TDataDirectory* d = OpenDirectory(session, "DB", dir_);
        TDataTable* t = nullptr;
        d->CreateTable("CRASH", t, false, false, Definition());
        d->CloseTable(t, false, false, false);
        CloseDirectory(session, d);
    }

    // One round: the child runs the plan (on the table opened exclusively
    // when asked) and is killed after killAfterUs microseconds (not at all
    // when it is negative); then the checks. "" when all hold, else the
    // fault.
    std::string Round(uint32_t seed, int64_t killAfterUs, bool forceFlush, bool exclusive = false) {
        int fds[2];
        if (pipe(fds) != 0) return "pipe";
        const std::vector<Unit> plan = Plan(state_, seed, 40);
        ChildReport report;
        const pid_t child = SpawnChild(
            [&] {
                close(fds[0]);
                ChildStep() = "open";
                CrashTable opened(dir_, forceFlush, exclusive);
                if (!opened.table) return 2;
                Driver driver(opened.directory, opened.table);
                ChildStep() = "reading the rows";
                driver.ReadState();
                for (size_t i = 0; i < plan.size(); ++i) {
                    const Unit& u = plan[i];
                    try {
                        driver.Run(u);
                    } catch (...) {
                        ChildStep() = driver.Where() + " of change " + std::to_string(i + 1) + " (" +
                                      (u.transaction ? "a transaction of " + std::to_string(u.ops.size())
                                                     : std::string("single")) +
                                      ")";
                        throw;
                    }
                    const char c = 'u';
                    if (write(fds[1], &c, 1) != 1) return 3;
                }
                ChildStep() = "close";
                opened.Close();
                return 0;
            },
            report.WriteEnd());
        report.Forked();
        close(fds[1]);
        if (killAfterUs >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
            kill(child, SIGKILL);
        }
        const int code = WaitChild(child);
        int done = 0;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) done += static_cast<int>(n);
        close(fds[0]);
        if (code != -SIGKILL && code != 0)
            return "child failed with " + std::to_string(code) + " after " + std::to_string(done) + " changes: " +
                   report.Text();
        State before = state_;
        for (int i = 0; i < done; ++i) Apply(before, plan[static_cast<size_t>(i)]);
        State after = before;
        if (done < static_cast<int>(plan.size())) Apply(after, plan[static_cast<size_t>(done)]);
        if (testutil::JournalLeft(dir_ + "/CRASH.JNL")) ++journalsLeft_;
        // A fresh process opens the table, verifies it and compares its rows.
        ChildReport readerReport;
        const pid_t reader = SpawnChild(
            [&] {
                ChildStep() = "open";
                CrashTable opened(dir_);
                if (!opened.table) return 2;
                ChildStep() = "header check";
                opened.table->VerifyHeaders();
                Driver driver(opened.directory, opened.table);
                ChildStep() = "reading the rows";
                const State seen = driver.ReadState();
                opened.Close();
                if (seen == before) return 0;
                if (seen == after) return 1;
                return 3;
            },
            readerReport.WriteEnd());
        readerReport.Forked();
        const int seen = WaitChild(reader);
        if (seen != 0 && seen != 1)
            return "reader found " + std::to_string(seen) + " after " + std::to_string(done) +
                   " changes: " + readerReport.Text();
        const std::string files = CheckFiles(dir_, "CRASH");
        if (!files.empty()) return "files: " + files;
        state_ = seen == 0 ? before : after;
        ++rounds_;
        if (seen == 1 || done > 0) ++progressed_;
        return "";
    }

    const State& Current() const { return state_; }
    int Progressed() const { return progressed_; }
    // Rounds whose kill left a journal (it came in the middle of a commit).
    int JournalsLeft() const { return journalsLeft_; }

private:
    std::string dir_;
    State state_;
    int rounds_ = 0;
    int progressed_ = 0;
    int journalsLeft_ = 0;
};

}  // namespace korund::crashtest
