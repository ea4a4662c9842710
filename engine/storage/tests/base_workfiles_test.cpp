/*
 * Exercises the naming of temporary work files: directory, thread prefix, counter and extension.
 * GetUniqueFileName tries counters upward from 0 and reserves the first free name at once, as an
 * empty file on disk or as an entry in the file list for in-memory files. The fixture gives each
 * test its own directory, so the expected counters are predictable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/workfiles.h"
#include "platform/os/file.h"
#include "platform/os/sysinfo.h"

using namespace korund;
namespace fs = std::filesystem;

namespace {

class WorkFiles : public ::testing::Test {
protected:
    // Process id and test name keep parallel runs apart. Removing the directory first clears
    // leftovers, which would shift the counters.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("rtl-workfiles-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Dir() const { return dir_.string(); }
    // At most the first five characters of the thread id, so two threads can share a prefix. Call
    // it on the thread whose names are expected.
    static std::string Prefix() { return std::to_string(platform::os::GetCurrentThreadId()).substr(0, 5); }
    fs::path dir_;
};

}  // namespace

TEST_F(WorkFiles, SkipsTakenCountersAndReservesTheName) {
    for (int n : {0, 1}) std::ofstream(dir_ / (Prefix() + std::to_string(n) + ".TMP")) << "x";
    std::string name = GetUniqueFileName(Dir(), ".TMP", false);
    EXPECT_EQ(name, AddTrailingDelimiter(Dir()) + Prefix() + "2.TMP");
    // The name is taken at once: the next call gets the next counter.
    EXPECT_TRUE(platform::os::DiskFileExists(name));
    EXPECT_EQ(fs::file_size(dir_ / (Prefix() + "2.TMP")), 0u);
    EXPECT_EQ(GetUniqueFileName(Dir(), ".TMP", false), AddTrailingDelimiter(Dir()) + Prefix() + "3.TMP");
}

TEST_F(WorkFiles, ThreadsNeverShareAName) {
    std::vector<std::string> names(8 * 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes its own 20 slots (thread 2 has 40 to 59), so the vector needs no
            // lock.
            for (int i = 0; i < 20; ++i) names[static_cast<size_t>(t * 20 + i)] = GetUniqueFileName(Dir(), ".TMP", false);
        });
    for (auto& th : threads) th.join();
    // A duplicate would make the set smaller than the vector. With shared prefixes only the
    // immediate reservation keeps names apart.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST_F(WorkFiles, FailsOnceTheCounterIsUsedUp) {
    // Fill every counter of this thread's prefix.
    for (unsigned n = 0; n <= MaxUniqueFileCounter; ++n)
        std::ofstream(dir_ / (Prefix() + std::to_string(n) + ".RUN"));
    // Counter MaxUniqueFileCounter itself is taken too, so the search has to end with an error
    // instead of looping.
    try {
        GetUniqueFileName(Dir(), ".RUN", false);
        FAIL() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_TABLEEXISTS);
    }
}

TEST_F(WorkFiles, MissingDirectoryIsTheOperatingSystemsError) {
    try {
        // A failed create must not be mistaken for a taken name, or the search would run through
        // the counters and report the wrong error.
        GetUniqueFileName(Dir() + "/missing", ".TMP", false);
        FAIL() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_OSENOENT);
    }
}

TEST_F(WorkFiles, InMemoryNamesAreReservedInTheFileList) {
    const std::string dir = "MEMWORK";
    std::string a = GetUniqueFileName(dir, ".TMP", true);
    std::string b = GetUniqueFileName(dir, ".TMP", true);
    EXPECT_EQ(a, "MEMWORK\\" + Prefix() + "0.TMP");
    EXPECT_EQ(b, "MEMWORK\\" + Prefix() + "1.TMP");
    EXPECT_TRUE(GetFileList().FileExists(a, true));
    EXPECT_FALSE(platform::os::DiskFileExists(a));
    // These reservations live in the file list, not in the fixture's directory, so TearDown does
    // not remove them.
    GetFileList().DeleteFile(a, true);
    GetFileList().DeleteFile(b, true);
}
