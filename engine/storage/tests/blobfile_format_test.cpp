// The blob file against golden bytes from the fixture writer: a 1000-byte
// blob at block size 512 and a freed chain, plain and encrypted.
#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/blobfile.h"
#include "fixtures.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

fx::Bytes Pattern(size_t n, uint8_t seed) {
    fx::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

fx::Bytes Slice(const fx::Bytes& b, size_t from, size_t n) {
    return fx::Bytes(b.begin() + from, b.begin() + std::min(b.size(), from + n));
}

// Blob A (1000 bytes, owner 7) in blocks 1-3; blob B (600 bytes, owner 8) in
// blocks 4-5, then freed: block 4 joins the empty chain first, block 5 last.
fx::Bytes Golden(bool encrypted) {
    const fx::Bytes a = Pattern(1000, 1);
    const fx::Bytes b = Pattern(600, 100);
    std::vector<fx::BlockSpec> blocks(5);
    blocks[0] = {0, 2, 494, 7, 1000, Slice(a, 0, 494)};
    blocks[1] = {1, 3, 494, 7, 0, Slice(a, 494, 494)};
    blocks[2] = {2, 0, 12, 7, 0, Slice(a, 988, 12)};
    blocks[3] = {0, 0, 494, 8, 600, Slice(b, 0, 494)};
    blocks[4] = {4, 4, 106, 8, 0, Slice(b, 494, 106)};
    fx::BlobHeaderSpec h;
    h.changeCounter = 1;
    h.freeHead = 5;
    h.nextBlock = 6;
    h.pending = 1;
    return fx::BlobFile(h, blocks, 512, encrypted);
}

class BlobFileFormat : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { owner.Encrypted = GetParam(); }
    // A blob of size pattern bytes (seed) written for the owner sequence.
    static std::unique_ptr<TBlobBuffer> WriteBlob(TBlobFile& file, int32_t ownerSequence, int32_t size,
                                                  uint8_t seed) {
        auto blob = std::make_unique<TBlobBuffer>(&file, nullptr);
        blob->OwnerSequence = ownerSequence;
        blob->SetSize(size);
        blob->Data = Pattern(static_cast<size_t>(size), seed);
        blob->Write();
        return blob;
    }
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
};

TEST_P(BlobFileFormat, WritesTheGoldenBytes) {
    const std::string path = dir.File("GOLDEN.BLB");
    TBlobFile file(&owner);
    file.SetFileName(path);
    file.SetBlockSize(0);
    EXPECT_EQ(file.BlockSize(), 512);
    EXPECT_EQ(file.DataBytesPerBlock(), 494);
    file.CreateFile();

    auto a = WriteBlob(file, 7, 1000, 1);
    EXPECT_EQ(a->FirstBlock, 1);
    EXPECT_EQ(file.BlockCount(), 3);

    auto b = WriteBlob(file, 8, 600, 100);
    EXPECT_EQ(b->FirstBlock, 4);
    b->Free();
    EXPECT_EQ(b->FirstBlock, 0);
    EXPECT_EQ(file.FreeBlockHead(), 5);

    EXPECT_TRUE(file.WriteDirtyBlocks());
    EXPECT_TRUE(file.WriteHeader(false));
    EXPECT_FALSE(file.WriteHeader(false));
    file.Close();
    EXPECT_EQ(testutil::FirstDifference(testutil::ReadAll(path), Golden(GetParam())), -1);
}

TEST_P(BlobFileFormat, ReadsTheGoldenFile) {
    const std::string path = dir.File("GOLDEN.BLB");
    testutil::WriteAll(path, Golden(GetParam()));
    TBlobFile file(&owner);
    file.SetFileName(path);
    file.SetBlockSize(512);
    file.Open();
    file.VerifyHeader();
    EXPECT_EQ(file.BlockCount(), 5);
    EXPECT_EQ(file.FreeBlockHead(), 5);
    EXPECT_EQ(file.ChangeCounter(), 1);

    TBlobBuffer a(&file, nullptr);
    a.FirstBlock = 1;
    a.OwnerSequence = 7;
    a.Read();
    EXPECT_EQ(a.Size, 1000);
    EXPECT_EQ(a.Data, Pattern(1000, 1));
    EXPECT_FALSE(a.Modified);

    // A reference holding an older owner sequence notices the rewrite.
    TBlobBuffer stale(&file, nullptr);
    stale.FirstBlock = 1;
    stale.OwnerSequence = 6;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { stale.Read(); }), 8708);

    // An empty blob loads as size 0.
    TBlobBuffer empty(&file, nullptr);
    empty.Read();
    EXPECT_EQ(empty.Size, 0);

    // The next allocation takes the freed chain's head, then its next block.
    TBlock* block = nullptr;
    ASSERT_TRUE(file.AllocBlock(nullptr, block));
    EXPECT_EQ(block->BlockNumber(), 5);
    file.ReleaseBlock(block);
    ASSERT_TRUE(file.AllocBlock(nullptr, block));
    EXPECT_EQ(block->BlockNumber(), 4);
    file.ReleaseBlock(block);
    ASSERT_TRUE(file.AllocBlock(nullptr, block));
    EXPECT_EQ(block->BlockNumber(), 6);
    file.ReleaseBlock(block);
}

// A stored blob's chain freed and its last block taken again for a short
// blob: the bytes behind the short blob are zero on disk, the other freed
// blocks keep their data.
TEST_P(BlobFileFormat, AReusedBlockIsStoredZeroBehindItsData) {
    const std::string path = dir.File("REUSED.BLB");
    TBlobFile file(&owner);
    file.SetFileName(path);
    file.SetBlockSize(0);
    file.CreateFile();

    auto a = WriteBlob(file, 7, 1400, 1);
    EXPECT_EQ(a->FirstBlock, 1);
    // Stored once, so that the write buffer holds the old block images.
    EXPECT_TRUE(file.WriteDirtyBlocks());
    a->Free();
    EXPECT_EQ(file.FreeBlockHead(), 3);
    EXPECT_EQ(WriteBlob(file, 9, 50, 200)->FirstBlock, 3);
    EXPECT_TRUE(file.WriteDirtyBlocks());
    EXPECT_TRUE(file.WriteHeader(false));
    file.Close();

    const fx::Bytes data = Pattern(1400, 1);
    std::vector<fx::BlockSpec> blocks(3);
    blocks[0] = {0, 0, 494, 7, 1400, Slice(data, 0, 494)};
    blocks[1] = {1, 1, 494, 7, 0, Slice(data, 494, 494)};
    blocks[2] = {0, 0, 50, 9, 50, Pattern(50, 200)};
    fx::BlobHeaderSpec h;
    h.changeCounter = 1;
    h.freeHead = 2;
    h.nextBlock = 4;
    h.pending = 1;
    EXPECT_EQ(testutil::FirstDifference(testutil::ReadAll(path), fx::BlobFile(h, blocks, 512, GetParam())), -1);
}

TEST_P(BlobFileFormat, EncryptedHeadersAreUnreadableOnDisk) {
    fx::Bytes bytes = Golden(GetParam());
    // Version byte of the header and the first block's owner id.
    bool plainHeader = bytes[8] == 5;
    int32_t owner1 = bytes[512 + 10] | (bytes[512 + 11] << 8);
    EXPECT_EQ(plainHeader, !GetParam());
    EXPECT_EQ(owner1 == 7, !GetParam());
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, BlobFileFormat, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

}  // namespace
