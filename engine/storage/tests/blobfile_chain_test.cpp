// Blob chains: rewriting, freeing and reusing blocks, and hostile files whose
// chains loop, leave the file or claim impossible sizes.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "engine/storage/blobfile.h"
#include "fixtures.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

fx::Bytes Pattern(size_t n, uint8_t seed) {
    fx::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

class BlobChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        file.SetFileName(dir.File("T.BLB"));
        file.SetBlockSize(512);
        file.CreateFile();
    }
    TBlobBuffer Store(int32_t owner, const fx::Bytes& data, int32_t first = 0) {
        TBlobBuffer b(&file, nullptr);
        b.OwnerSequence = owner;
        b.FirstBlock = first;
        b.SetSize(static_cast<int32_t>(data.size()));
        b.Data = data;
        b.Write();
        return b;
    }
    fx::Bytes Load(int32_t owner, int32_t first) {
        TBlobBuffer b(&file, nullptr);
        b.OwnerSequence = owner;
        b.FirstBlock = first;
        b.Read();
        return b.Data;
    }
    // Reopens the file from golden bytes.
    void Reopen(const fx::Bytes& bytes) {
        file.Close();
        testutil::WriteAll(dir.File("T.BLB"), bytes);
        file.Open();
    }

    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    TBlobFile file{&owner};
};

TEST_F(BlobChainTest, AShorterValueFreesTheSurplusForTheNextAllocation) {
    TBlobBuffer a = Store(1, Pattern(2000, 1));  // 5 blocks
    EXPECT_EQ(file.BlockCount(), 5);
    TBlobBuffer again = Store(2, Pattern(600, 2), a.FirstBlock);  // 2 blocks, 3 freed
    EXPECT_EQ(again.FirstBlock, 1);
    EXPECT_EQ(Load(2, 1), Pattern(600, 2));
    EXPECT_NE(file.FreeBlockHead(), 0);
    TBlobBuffer b = Store(3, Pattern(1400, 3));  // 3 blocks: all from the free chain
    EXPECT_EQ(file.BlockCount(), 5);
    EXPECT_EQ(file.FreeBlockHead(), 0);
    EXPECT_EQ(Load(3, b.FirstBlock), Pattern(1400, 3));
    EXPECT_EQ(Load(2, 1), Pattern(600, 2));
    // Writing it all out and reading it back through a fresh cache.
    file.WriteDirtyBlocks();
    file.WriteHeader(false);
    file.DiscardBlocks();
    EXPECT_EQ(Load(3, b.FirstBlock), Pattern(1400, 3));
    // A growing value extends its chain.
    Store(4, Pattern(3000, 4), b.FirstBlock);
    EXPECT_EQ(Load(4, b.FirstBlock), Pattern(3000, 4));
}

// Under a transaction lock nothing is written before the commit: the cache
// grows while every block is dirty and is taken over again as soon as
// blocks are clean and unused (written, or read and given back).
TEST_F(BlobChainTest, BlocksLeftCleanInATransactionAreTakenOverAgain) {
    TBlobBuffer old = Store(1, Pattern(500, 1));
    file.WriteDirtyBlocks();
    file.DiscardBlocks();
    owner.TransactionLock = true;
    const int32_t limit = file.CacheCapacity();
    std::vector<int32_t> firsts;
    for (int i = 0; i < 3 * limit; ++i) firsts.push_back(Store(10 + i, Pattern(400, static_cast<uint8_t>(i))).FirstBlock);
    EXPECT_GE(file.CachedBlockCount(), 3 * limit);
    EXPECT_GT(file.CacheCapacity(), limit);
    // A read leaves its block clean and unused once given back: when the
    // cache is full again, the next new block takes it over.
    EXPECT_EQ(Load(1, old.FirstBlock), Pattern(500, 1));
    const int32_t grown = file.CacheCapacity();
    int more = 0;
    while (file.CachedBlockCount() < grown) firsts.push_back(Store(10 + 3 * limit + more++, Pattern(400, 5)).FirstBlock);
    Store(99, Pattern(400, 9));
    EXPECT_EQ(file.CacheCapacity(), grown);
    // Written blocks are clean too: no growth for as many new ones.
    file.WriteDirtyBlocks();
    for (int i = 0; i < limit; ++i) Store(200 + i, Pattern(400, 7));
    EXPECT_EQ(file.CacheCapacity(), grown);
    for (size_t i = 0; i < firsts.size(); ++i)
        EXPECT_EQ(Load(10 + static_cast<int32_t>(i), firsts[i]),
                  Pattern(400, static_cast<uint8_t>(static_cast<int>(i) < 3 * limit ? i : 5)))
            << i;
    owner.TransactionLock = false;
}

TEST_F(BlobChainTest, FreeingAForeignChainNeedsTolerance) {
    TBlobBuffer a = Store(5, Pattern(1000, 1));
    int32_t first = a.FirstBlock;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.FreeBlob(nullptr, first, false, 6); }), 8963);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(file.FreeBlob(nullptr, first, true, 6));
    EXPECT_EQ(first, 0);
    int32_t none = 0;
    EXPECT_TRUE(file.FreeBlob(nullptr, none, false, 1));
}

// Hostile chains, built by the fixture writer. Block size 512.
fx::Bytes Chain(const std::vector<fx::BlockSpec>& blocks, int32_t freeHead = 0) {
    fx::BlobHeaderSpec h;
    h.nextBlock = static_cast<int32_t>(blocks.size() + 1);
    h.freeHead = freeHead;
    return fx::BlobFile(h, blocks, 512, false);
}

TEST_F(BlobChainTest, ALoopingChainEndsWithAnError) {
    // 1 -> 2 -> 1 -> ...: freeing and loading terminate.
    std::vector<fx::BlockSpec> blocks = {{0, 2, 494, 9, 988 * 50, Pattern(494, 1)}, {1, 1, 494, 9, 0, Pattern(494, 2)}};
    Reopen(Chain(blocks));
    int32_t first = 1;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.FreeBlob(nullptr, first, true, 9); }), 8963);
    Reopen(Chain(blocks));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { Load(9, 1); }), 8963);
    // A chain that points at itself.
    blocks = {{0, 1, 494, 9, 1000, Pattern(494, 1)}};
    Reopen(Chain(blocks));
    first = 1;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.FreeBlob(nullptr, first, true, 9); }), 8963);
}

struct Hostile {
    const char* what;
    std::vector<fx::BlockSpec> blocks;
    int code;
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.what; }

class BlobHostile : public BlobChainTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(BlobHostile, LoadingGivesTheEngineError) {
    Reopen(Chain(GetParam().blocks));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { Load(9, 1); }), GetParam().code) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, BlobHostile,
    ::testing::Values(
        Hostile{"blob size beyond what the file holds", {{0, 0, 494, 9, 2000000000, {}}}, 8963},
        Hostile{"negative blob size", {{0, 0, 494, 9, -5, {}}}, 8963},
        Hostile{"bytes used beyond the block", {{0, 0, 600, 9, 100, {}}}, 8963},
        Hostile{"next link beyond the file", {{0, 7, 494, 9, 900, {}}}, 8963},
        Hostile{"chain shorter than the size", {{0, 0, 494, 9, 900, {}}, {0, 0, 0, 0, 0, {}}}, 8711},
        Hostile{"a block of another owner", {{0, 2, 494, 9, 900, {}}, {1, 0, 406, 8, 0, {}}}, 8708}),
    [](const ::testing::TestParamInfo<Hostile>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST_F(BlobChainTest, HostileHeadersAreRefused) {
    fx::BlobHeaderSpec h;
    h.nextBlock = 0;
    file.Close();
    testutil::WriteAll(dir.File("T.BLB"), fx::BlobHeader(h));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.Open(); }), 8961);
    h.nextBlock = 3;
    h.freeHead = 9;
    testutil::WriteAll(dir.File("T.BLB"), fx::BlobHeader(h));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.Open(); }), 8961);
    h.freeHead = 0;
    h.version = 3;
    testutil::WriteAll(dir.File("T.BLB"), fx::BlobHeader(h));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.Open(); }), 12035);
    // Block sizes that cannot hold a block header and data.
    TBlobFile other(&owner);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { other.SetBlockSize(10); }), 8961);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { other.SetBlockSize(70000); }), 8961);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { other.SetBlockSize(64); }), 0);
}

TEST_F(BlobChainTest, BlockTransfersAreBoundedByTheBlock) {
    TBlock* b = nullptr;
    ASSERT_TRUE(file.AllocBlock(nullptr, b));
    uint8_t data[600] = {};
    EXPECT_EQ(testutil::ErrorCodeOf([&] { b->WriteData(0, 495, data); }), 10029);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { b->WriteData(400, 100, data); }), 10029);
    b->WriteData(0, 100, data);
    EXPECT_EQ(b->BytesUsed(), 100);
    EXPECT_EQ(b->ReadData(0, 494, data), 100);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { b->ReadData(0, 495, data); }), 10029);
    file.ReleaseBlock(b);
}

// Blocks that cannot be written in full (the file may grow only by part of
// them, as on a full disk) fail with the write error and leave the file as it
// was; they stay dirty, and a later write brings the blob to the file. Each
// case runs in a child (the file-size limit is the process's).
TEST_F(BlobChainTest, BlocksThatCannotBeWrittenLeaveTheFileAsItWas) {
    TBlobBuffer first = Store(1, Pattern(700, 1));  // 2 blocks
    file.WriteDirtyBlocks();
    file.WriteHeader(false);
    const std::vector<uint8_t> original = testutil::ReadAll(dir.File("T.BLB"));
    const int64_t before = static_cast<int64_t>(original.size());
    struct Case {
        const char* what;
        int64_t room;  // bytes the file may grow by
    };
    for (const Case& c : {Case{"nothing", 0}, Case{"part of a block", 5}, Case{"a block and a part", 512 + 5}}) {
        testutil::WriteAll(dir.File("T.BLB"), original);
        const int result = testutil::InChildProcess([&] {
            TBlobBuffer second = Store(2, Pattern(2000, 2));  // 5 more blocks
            int failed = 0;
            {
                testutil::FileSizeLimit limit(before + c.room);
                failed = testutil::ErrorCodeOf([&] { file.WriteDirtyBlocks(); });
            }
            if (failed != KORUND_WRITEERR) return 2;
            if (static_cast<int64_t>(testutil::ReadAll(dir.File("T.BLB")).size()) != before) return 3;
            file.WriteDirtyBlocks();
            file.WriteHeader(false);
            if (static_cast<int64_t>(testutil::ReadAll(dir.File("T.BLB")).size()) != before + 5 * 512) return 4;
            file.DiscardBlocks();
            if (Load(2, second.FirstBlock) != Pattern(2000, 2)) return 5;
            if (Load(1, first.FirstBlock) != Pattern(700, 1)) return 6;
            return 0;
        });
        EXPECT_EQ(result, 0) << c.what;
    }
}

TEST_F(BlobChainTest, TheHeaderNeverCountsBlocksMissingFromTheFile) {
    // A block allocated and never written (a failed store): the header write
    // makes the file cover it.
    TBlock* b = nullptr;
    ASSERT_TRUE(file.AllocBlock(nullptr, b));
    file.ReleaseBlock(b);
    ASSERT_TRUE(file.AllocBlock(nullptr, b));
    b->SetOwnerRecordId(3);
    file.ReleaseBlock(b);
    file.WriteDirtyBlocks();
    file.WriteHeader(false);
    EXPECT_EQ(testutil::ReadAll(dir.File("T.BLB")).size(), 512u + 2 * 512);
    file.Close();
    file.Open();
    ASSERT_TRUE(file.ReadBlock(nullptr, 1, b));
    EXPECT_EQ(b->OwnerRecordId(), 0);
    file.ReleaseBlock(b);
    ASSERT_TRUE(file.ReadBlock(nullptr, 2, b));
    EXPECT_EQ(b->OwnerRecordId(), 3);
    file.ReleaseBlock(b);
}

}  // namespace
