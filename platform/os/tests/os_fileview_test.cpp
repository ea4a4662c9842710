// Reads through a mapped view of the file: they show every write and cut of
// this File and of other descriptors, follow the file as it grows, and a
// file cut beneath the view by someone else reads short instead of taking
// the program down; bus errors that are not a copy's reach the handler the
// program had before; threads read through one view while it moves and
// shrinks.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/fileview.h"
#include "scratchdir.h"

using namespace platform::os;
using testing_support::ScratchDir;

namespace {

constexpr int64_t kStart = 256 * 1024;

std::vector<char> Pattern(int64_t bytes, char seed) {
    std::vector<char> b(static_cast<size_t>(bytes));
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(seed + static_cast<char>(i % 251));
    return b;
}

// A file of kStart bytes read often enough through f for a view; false when
// the file system gives none (then there is nothing to test).
bool MakeMapped(File& f, const std::string& path) {
    f = File::Create(path);
    if (!f) return false;
    f.SetMappedReads(true);
    const std::vector<char> bytes = Pattern(kStart, 'a');
    if (f.WriteAt(0, bytes.data(), bytes.size()) != kStart) return false;
    char c;
    for (int i = 0; i < 100 && !f.ReadsMapped(); ++i) f.ReadAt(i * 1000, &c, 1);
    return f.ReadsMapped();
}

std::string At(File& f, int64_t offset, size_t n) {
    std::string s(n, '\0');
    const int64_t got = f.ReadAt(offset, s.data(), n);
    s.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return s;
}

TEST(MappedReads, ShowEveryWriteAndCutAndFollowTheFileAsItGrows) {
    ScratchDir dir;
    File f;
    if (!MakeMapped(f, dir / "T.DAT")) GTEST_SKIP() << "no mapped view on this file system";
    const std::vector<char> start = Pattern(kStart, 'a');
    EXPECT_EQ(At(f, 1000, 300), std::string(start.data() + 1000, 300));
    // Another descriptor's write inside the view shows at once.
    const int other = ::open((dir / "T.DAT").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::pwrite(other, "OTHER", 5, 5000), 5);
    EXPECT_EQ(At(f, 4998, 9), std::string(start.data() + 4998, 2) + "OTHER" + std::string(start.data() + 5005, 2));
    // Own writes far beyond what the view was made for, then another
    // descriptor's beyond those: both read back, the view stays.
    const std::vector<char> far = Pattern(4096, 'F');
    ASSERT_EQ(f.WriteAt(10 << 20, far.data(), far.size()), 4096);
    EXPECT_EQ(At(f, (10 << 20) + 100, 50), std::string(far.data() + 100, 50));
    ASSERT_EQ(::pwrite(other, "FARTHER", 7, 12 << 20), 7);
    EXPECT_EQ(At(f, 12 << 20, 10), "FARTHER");
    EXPECT_EQ(At(f, 12 << 20, 7), "FARTHER");
    EXPECT_TRUE(f.ReadsMapped());
    // A cut through the File: nothing beyond it reads, what stays does.
    ASSERT_TRUE(f.Resize(100 * 1024));
    EXPECT_EQ(At(f, 200 * 1024, 10), "");
    EXPECT_EQ(At(f, 100 * 1024 - 4, 10), std::string(start.data() + 100 * 1024 - 4, 4));
    EXPECT_EQ(At(f, 4998, 9), std::string(start.data() + 4998, 2) + "OTHER" + std::string(start.data() + 5005, 2));
    ::close(other);
}

TEST(MappedReads, AFileCutBeneathTheViewByAnotherDescriptorReadsShort) {
    ScratchDir dir;
    File f;
    if (!MakeMapped(f, dir / "T.DAT")) GTEST_SKIP() << "no mapped view on this file system";
    const int other = ::open((dir / "T.DAT").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ftruncate(other, 10), 0);
    // The view still spans the old length: the page is gone beneath it.
    EXPECT_EQ(At(f, 100 * 1024, 64), "");
    EXPECT_FALSE(f.ReadsMapped());
    EXPECT_EQ(At(f, 0, 64), std::string(Pattern(10, 'a').data(), 10));
    // Grown again by the other: read by system calls, as they are now.
    ASSERT_EQ(::pwrite(other, "AGAIN", 5, 200 * 1024), 5);
    EXPECT_EQ(At(f, 200 * 1024, 5), "AGAIN");
    EXPECT_EQ(At(f, 150 * 1024, 3), std::string(3, '\0'));
    ::close(other);
}

// Threads reading the start of one File through its view while it is
// grown past its mapping (the view moves to a longer one) and cut back,
// again and again: every read gives the file's bytes at that place.
TEST(MappedReads, ThreadsReadThroughTheViewWhileItMovesAndShrinks) {
    ScratchDir dir;
    File f;
    if (!MakeMapped(f, dir / "T.DAT")) GTEST_SKIP() << "no mapped view on this file system";
    // Every byte of the file is this one at its place (as MakeMapped wrote).
    const auto byteAt = [](int64_t x) { return static_cast<char>('a' + static_cast<char>(x % 251)); };
    // Beyond what the first mapping leaves room for.
    constexpr int64_t kGrown = int64_t{12} << 20;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int64_t> readBytes{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            std::minstd_rand random(static_cast<uint32_t>(t + 1));
            std::vector<char> b(8192);
            while (!done.load()) {
                const int64_t at = static_cast<int64_t>(random() % static_cast<uint32_t>(kStart - 8192));
                const int64_t got = f.ReadAt(at, b.data(), b.size());
                bool same = got == static_cast<int64_t>(b.size());
                for (int64_t i = 0; i < got && same; ++i) same = b[static_cast<size_t>(i)] == byteAt(at + i);
                if (!same) ++wrong;
                readBytes += got;
            }
        });
    std::vector<char> chunk(size_t{1} << 20);
    bool written = true;
    for (int round = 0; round < 6 && written; ++round) {
        for (int64_t at = kStart; at < kGrown && written; at += static_cast<int64_t>(chunk.size())) {
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = byteAt(at + static_cast<int64_t>(i));
            written = f.WriteAt(at, chunk.data(), chunk.size()) == static_cast<int64_t>(chunk.size());
        }
        written = written && f.Resize(kStart);
    }
    done = true;
    for (std::thread& r : readers) r.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(readBytes.load(), 0);
    EXPECT_TRUE(f.ReadsMapped());
}

volatile sig_atomic_t gEarlierHandlerCalls = 0;
void EarlierHandler(int) { gEarlierHandlerCalls = gEarlierHandlerCalls + 1; }

TEST(MappedReads, ABusErrorThatIsNoCopyReachesTheHandlerThatWasThereBefore) {
    struct sigaction earlier {}, saved {};
    earlier.sa_handler = EarlierHandler;
    sigemptyset(&earlier.sa_mask);
    ASSERT_EQ(sigaction(SIGBUS, &earlier, &saved), 0);
    ScratchDir dir;
    File f;
    const bool mapped = MakeMapped(f, dir / "T.DAT");
    gEarlierHandlerCalls = 0;
    raise(SIGBUS);
    EXPECT_EQ(gEarlierHandlerCalls, 1);
    // A copy from a view still ends in a short read, not in that handler.
    if (mapped) {
        const int other = ::open((dir / "T.DAT").c_str(), O_RDWR);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::ftruncate(other, 0), 0);
        EXPECT_EQ(At(f, 100 * 1024, 8), "");
        EXPECT_EQ(gEarlierHandlerCalls, 1);
        ::close(other);
    }
    sigaction(SIGBUS, &saved, nullptr);
}

}  // namespace
