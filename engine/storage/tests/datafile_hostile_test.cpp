// Randomly damaged table files: opening, verifying, reading and changing
// them either works or raises the engine's error; nothing else happens
// (no crash, no hang, no other exception). Fixed seeds, so every run is the
// same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/storage/blobfile.h"
#include "engine/storage/datafile.h"
#include "engine/storage/indexfile.h"
#include "fixtures.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

// More rounds (and other seeds) for a longer search: STORAGE_HOSTILE_ROUNDS.
const int kRounds = [] {
    // An unset, non-numeric, zero or negative value falls back to 250 rounds. A larger count
    // repeats those same 250 first and then goes on, as each test's generator starts from a
    // constant.
    const char* env = std::getenv("STORAGE_HOSTILE_ROUNDS");
    int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 250;
}();

// Takes its own copy, so the caller's good image survives for the next round. It overwrites one to
// four bytes; about a third of the positions come from the whole file, the others from its first
// focus bytes. The input must not be empty, because its size is used as a divisor.
fx::Bytes Damage(fx::Bytes bytes, std::mt19937& rng, size_t focus) {
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
        // Mostly in the headers, sometimes anywhere.
        size_t at = (rng() % 3 == 0) ? rng() % bytes.size() : rng() % std::min(bytes.size(), focus);
        bytes[at] = static_cast<uint8_t>(rng());
    }
    // About one file in ten is also cut short, to any length from zero to one byte less than it
    // had.
    if (rng() % 10 == 0) bytes.resize(rng() % bytes.size());
    return bytes;
}

// Runs fn; only the engine error may come out of it.
template <typename F>
void OnlyEngineErrors(F&& fn, int round) {
    // An engine error ends fn quietly, so whatever fn had left to do is skipped; that is why the
    // tests wrap each stage in a call of its own. Any other standard exception is recorded with
    // its round number, and the test carries on.
    try {
        fn();
    } catch (const EKorundEngineError&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "round " << round << ": " << e.what();
    }
}

TEST(HostileFiles, DataFile) {
    fx::DatBuilder b;
    b.AddField(fx::Field("ID", 6, 29));
    b.AddField(fx::Field("NAME", 1, 0, 10));
    b.AddField(fx::Field("AMOUNT", 7));
    // Slots 4 and 9 are free and linked: the header's free head is 9, slot 9 points to 4, and 4
    // ends the chain with 0. The other ten are live and carry their own number.
    for (int i = 1; i <= 12; ++i) b.AddSlot(b.Slot(i == 4 || i == 9 ? 1 : 0, i == 9 ? 4 : (i == 4 ? 0 : i), i));
    fx::DatHeaderSpec h;
    h.freeHead = 9;
    h.lastAutoInc = 12;
    const fx::Bytes good = b.Build(h);
    testutil::ScratchDir dir;
    std::mt19937 rng(1234);
    for (int round = 0; round < kRounds; ++round) {
        // The focus range is the header and the three field descriptors, 2431 bytes.
        testutil::WriteAll(dir.File("H.DAT"), Damage(good, rng, 127 + 3 * 768));
        TStandaloneTableOwner owner;
        owner.Settings.DataCacheSize = 14 * 8;
        TDataFile file(&owner);
        file.SetFileName(dir.File("H.DAT"));
        OnlyEngineErrors([&] { file.Open(); }, round);
        if (!file.IsOpen()) continue;
        // A failed check does not end the round: the steps below still run against the header that
        // was refused.
        OnlyEngineErrors([&] { file.VerifyHeader(); }, round);
        OnlyEngineErrors(
            [&] {
                // The bound comes from the damaged file itself. The first engine error ends the
                // whole scan, not just the read of that slot.
                for (int32_t n = 1; n <= file.SlotCount(); ++n) {
                    TRecord* r = nullptr;
                    if (file.ReadRecord(nullptr, n, r)) file.ReleaseRecord(r);
                }
            },
            round);
        OnlyEngineErrors(
            [&] {
                // One more allocation than the undamaged free chain has slots.
                for (int i = 0; i < 3; ++i) {
                    TRecord* r = nullptr;
                    if (!file.AllocRecord(nullptr, r)) break;
                    r->Initialize(true);
                    r->SetDirty(true);
                    file.ReleaseRecord(r);
                }
                TRecord* r = nullptr;
                if (file.SlotCount() >= 2 && file.ReadRecord(nullptr, 2, r)) {
                    // Damage can have marked slot 2 as deleted already, and a slot must not be
                    // freed twice.
                    if (!r->IsDeleted()) file.FreeRecord(r);
                    file.ReleaseRecord(r);
                }
                file.WriteDirtyRecords();
                file.WriteHeader(false);
            },
            round);
    }
}

TEST(HostileFiles, BlobFile) {
    std::vector<fx::BlockSpec> blocks;
    // Blob A: blocks 1-3 (1000 bytes, owner 7); blob B: blocks 4-5 (600, owner 8).
    blocks.push_back({0, 2, 494, 7, 1000, fx::Bytes(494, 1)});
    blocks.push_back({1, 3, 494, 7, 0, fx::Bytes(494, 2)});
    blocks.push_back({2, 0, 12, 7, 0, fx::Bytes(12, 3)});
    blocks.push_back({0, 5, 494, 8, 600, fx::Bytes(494, 4)});
    blocks.push_back({4, 0, 106, 8, 0, fx::Bytes(106, 5)});
    fx::BlobHeaderSpec h;
    // One past the last of the five blocks.
    h.nextBlock = 6;
    const fx::Bytes good = fx::BlobFile(h, blocks, 512, false);
    testutil::ScratchDir dir;
    std::mt19937 rng(99);
    for (int round = 0; round < kRounds; ++round) {
        testutil::WriteAll(dir.File("H.BLB"), Damage(good, rng, 512 + 5 * 18));
        TStandaloneTableOwner owner;
        owner.Settings.BlobCacheSize = 512 * 2;
        TBlobFile file(&owner);
        file.SetFileName(dir.File("H.BLB"));
        OnlyEngineErrors([&] { file.Open(); }, round);
        if (!file.IsOpen()) continue;
        OnlyEngineErrors([&] { file.VerifyHeader(); }, round);
        for (int32_t first : {1, 4}) {
            TBlobBuffer blob(&file, nullptr);
            blob.FirstBlock = first;
            // Has to match the owner stored in the blob's blocks: 7 for the one starting at block
            // 1, 8 for the one at block 4.
            blob.OwnerSequence = first == 1 ? 7 : 8;
            OnlyEngineErrors([&] { blob.Read(); }, round);
            OnlyEngineErrors(
                [&] {
                    // At 494 bytes a block, 1500 bytes need four blocks, so an intact blob A has
                    // to gain one and blob B two. This runs even if the read above failed.
                    blob.SetSize(1500);
                    blob.Write();
                },
                round);
            OnlyEngineErrors([&] { blob.Free(); }, round);
        }
        OnlyEngineErrors(
            [&] {
                file.WriteDirtyBlocks();
                file.WriteHeader(false);
            },
            round);
    }
}

TEST(HostileFiles, IndexFile) {
    fx::IdxHeaderSpec h;
    // Page 0 is the header, and pages 1 to 3 are the root leaves of the three indexes.
    h.nextPage = 4;
    h.secondaryCount = 2;
    h.slots[0].keySize = 5;
    h.slots[0].unique = true;
    h.slots[0].fields = {1};
    h.slots[0].root = 1;
    for (int s = 1; s <= 2; ++s) {
        h.slots[s].name = "S" + std::to_string(s);
        h.slots[s].keySize = 16;
        // Index 1 gets compression 2 and root page 2, index 2 gets compression 3 and root page 3.
        // The pages appended below must follow in that order.
        h.slots[s].compression = static_cast<uint8_t>(s + 1);
        h.slots[s].fields = {2};
        h.slots[s].root = s + 1;
    }
    fx::Bytes good = fx::IdxHeader(h);
    std::vector<fx::LeafEntry> ids, names;
    for (int i = 1; i <= 20; ++i) {
        // A flag byte, then the id with its high byte first and its top bit set, so that comparing
        // bytes orders ids by value.
        ids.push_back({{1, 0x80, 0, 0, static_cast<uint8_t>(i)}, i});
        fx::Bytes k(16, 0);
        k[0] = 1;
        k[1] = 'A';
        // Twenty entries share three names, AB, AC and AA; the number in the last four bytes of
        // the key keeps them distinct.
        k[2] = static_cast<uint8_t>('A' + i % 3);
        k[15] = static_cast<uint8_t>(i);
        k[12] = 0x80;
        names.push_back({k, i});
    }
    fx::Append(good, fx::Page({3, 20, 0, 0, 0}, fx::PackLeaf(ids, 5, 0, false)));
    for (int c : {2, 3}) {
        fx::Bytes e = fx::PackLeaf(names, 16, c, true);
        // The last header value is the packed size of the entries; the uncompressed page above has
        // 0 there.
        fx::Append(good, fx::Page({3, 20, 0, 0, static_cast<uint16_t>(e.size())}, e));
    }
    std::vector<TFieldDesc> fields(2);
    fields[0].FieldNo = 1;
    fields[0].Name = "ID";
    fields[0].FieldType = ftInteger;
    fields[1].FieldNo = 2;
    fields[1].Name = "NAME";
    fields[1].FieldType = ftString;
    fields[1].Size = 10;
    testutil::ScratchDir dir;
    std::mt19937 rng(7);
    for (int round = 0; round < kRounds; ++round) {
        // Damage the header or one of the pages.
        fx::Bytes bytes = good;
        size_t page = rng() % 4;
        // Three bytes are overwritten, in the first 400 of the header or the first 200 of a page,
        // where its own header and first entries lie. The file keeps its full length here.
        for (int i = 0; i < 3; ++i) bytes[page * 4096 + rng() % (page ? 200 : 400)] = static_cast<uint8_t>(rng());
        testutil::WriteAll(dir.File("H.IDX"), bytes);
        TStandaloneTableOwner owner;
        owner.Settings.PrivateDirectory = dir.Path() + "/";
        TIndexFile file(&owner);
        file.SetFileName(dir.File("H.IDX"));
        OnlyEngineErrors([&] { file.Open(); }, round);
        if (!file.IsOpen()) continue;
        OnlyEngineErrors([&] { file.VerifyHeader(fields); }, round);
        for (int slot = 0; slot <= 2; ++slot) {
            OnlyEngineErrors(
                [&] {
                    TPage* p = nullptr;
                    bool restart = false;
                    if (file.ReadRootPage(nullptr, slot, p, restart)) {
                        // Entries count from 1, and the count is taken from the page, which may be
                        // damaged.
                        for (int i = 1; i <= p->KeyCount(); ++i) (void)p->GetEntryReference(i);
                        // Gives WriteDirtyPages below a page to write back even though no key was
                        // changed.
                        p->MarkDirty();
                        file.ReleasePage(p);
                    }
                    if (file.AllocPage(nullptr, slot, p)) file.ReleasePage(p);
                    TTextIndexParams params;
                    file.ReadTextIndexParams(nullptr, params);
                },
                round);
        }
        OnlyEngineErrors(
            [&] {
                file.WriteDirtyPages(false);
                file.WriteHeader(false);
            },
            round);
    }
}

}  // namespace
