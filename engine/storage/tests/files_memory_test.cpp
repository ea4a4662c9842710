// The in-memory file kind through the file list and the file handler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/errors.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/filelist.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/tests/storage_test_util.h"

#include <algorithm>

using namespace korund;

namespace {

using testutil::ErrorCodeOf;

class MemoryFiles : public ::testing::Test {
protected:
    void SetUp() override { CreateFileList(); }
    void TearDown() override { FreeFileList(); }

    static void Prepare(TFileHandler& h, const char* name) {
        h.SetFileName(name);
        h.SetInMemory(true);
    }

    // Writes 5000 bytes of one value past a move limit of 1024 and reads
    // them back: they stay in memory (no folder takes them).
    static void WriteStaysInMemoryAndReadsBack(TFileHandler& h, TMemoryFile& file, uint8_t value) {
        std::vector<uint8_t> bytes(5000, value);
        h.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        EXPECT_TRUE(file.HoldsDataInMemory());
        std::vector<uint8_t> read(bytes.size());
        h.Seek(soFromBeginning, 0);
        EXPECT_EQ(h.Read(read.data(), static_cast<int64_t>(read.size())), 5000);
        EXPECT_TRUE(read == bytes);
    }
};

TEST_F(MemoryFiles, DataStaysWhileClosedUntilDeletedByName) {
    {
        TFileHandler h;
        Prepare(h, "Memory\\TABLE.DAT");
        h.CreateFile();
        h.Write("0123456789", 10);
        h.Close();
    }
    EXPECT_TRUE(EngineFileExists("memory\\table.dat ", true));
    EXPECT_FALSE(EngineFileExists("memory\\table.dat", false));
    {
        TFileHandler h;
        Prepare(h, "MEMORY/table.DAT");  // the same file by name
        h.Open();
        EXPECT_EQ(h.GetFileSize(), 10);
        char buf[10];
        EXPECT_EQ(h.Read(buf, 10), 10);
        EXPECT_EQ(std::memcmp(buf, "0123456789", 10), 0);
        // Deleting an open in-memory file is refused.
        EXPECT_EQ(ErrorCodeOf([&] { h.DeleteFile(); }), KORUND_OSEACCES);
        h.Close();
        h.DeleteFile();
        EXPECT_FALSE(h.FileExists());
        EXPECT_EQ(ErrorCodeOf([&] { h.Open(); }), KORUND_OSENOENT);
    }
    EXPECT_EQ(FileList->Count(), 0);
}

TEST_F(MemoryFiles, MissingNamesAndSharing) {
    TFileHandler a;
    Prepare(a, "NEVER.DAT");
    try {
        a.Open();
        FAIL();
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_OSENOENT);
        EXPECT_EQ(e.ErrorTableName, "NEVER.DAT");
    }
    TAbstractFile* f = nullptr;
    EXPECT_EQ(FileList->OpenFile("NEVER.DAT", true, false, false, &f, nullptr, nullptr), -KORUND_OSENOENT);
    EXPECT_EQ(FileList->RenameFile("NEVER.DAT", true, "X"), -KORUND_OSENOENT);
    EXPECT_EQ(FileList->DeleteFile("NEVER.DAT", true), -KORUND_OSENOENT);

    Prepare(a, "T.DAT");
    a.CreateFile();
    a.Close();
    TFileHandler b, c;
    Prepare(b, "T.DAT");
    Prepare(c, "T.DAT");
    b.Open();
    c.Open();
    EXPECT_EQ(b.SharedFile(), c.SharedFile());
    EXPECT_EQ(b.SharedFile()->OpenCount(), 2);
    EXPECT_NE(b.HandleNumber(), c.HandleNumber());
    TFileHandler x;
    Prepare(x, "T.DAT");
    x.SetExclusive(true);
    EXPECT_EQ(ErrorCodeOf([&] { x.Open(); }), KORUND_OSEACCES);
    // Creating a file that is open is refused as well.
    EXPECT_EQ(ErrorCodeOf([&] { x.CreateFile(); }), KORUND_OSEACCES);
    b.Close();
    c.Close();
    x.Open();
    EXPECT_EQ(ErrorCodeOf([&] { b.Open(); }), KORUND_OSEACCES);
}

TEST_F(MemoryFiles, EveryHandleHasItsOwnPosition) {
    TFileHandler a, b;
    Prepare(a, "P.DAT");
    Prepare(b, "P.DAT");
    a.CreateFile();
    // A created file is held exclusively until it is closed.
    EXPECT_EQ(ErrorCodeOf([&] { b.Open(); }), KORUND_OSEACCES);
    a.Write("abcdef", 6);
    a.Close();
    a.Open();
    a.Seek(soFromEnd, 0);
    b.Open();
    char c = 0;
    b.Read(&c, 1);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(a.Seek(soFromCurrent, 0), 6);
    EXPECT_EQ(b.Seek(soFromCurrent, 0), 1);
    EXPECT_EQ(b.Seek(soFromEnd, -2), 4);
    b.Read(&c, 1);
    EXPECT_EQ(c, 'e');
}

TEST_F(MemoryFiles, ShortReadsNeedPermission) {
    TFileHandler h;
    Prepare(h, "R.DAT");
    h.CreateFile();
    h.Write("abc", 3);
    char buf[8];
    EXPECT_EQ(h.Read(buf, 1, true), 0);  // at the end
    EXPECT_EQ(ErrorCodeOf([&] { h.Read(buf, 1); }), KORUND_READERR);
    h.Seek(soFromBeginning, 1);
    EXPECT_EQ(h.Read(buf, 8, true), 2);
    h.Seek(soFromBeginning, 1);
    EXPECT_EQ(ErrorCodeOf([&] { h.Read(buf, 8); }), KORUND_READERR);
    h.Seek(soFromBeginning, 50);
    EXPECT_EQ(h.Read(buf, 8, true), 0);  // beyond the end
    TFileHandler closed;
    EXPECT_EQ(ErrorCodeOf([&] { closed.Read(buf, 1); }), KORUND_READERR);
    EXPECT_EQ(ErrorCodeOf([&] { closed.Write(buf, 1); }), KORUND_WRITEERR);
    EXPECT_EQ(closed.Seek(soFromBeginning, 5), 0);
    closed.Flush();
}

TEST_F(MemoryFiles, ZeroByteWritesCutAndExtendWithZeros) {
    TFileHandler h;
    Prepare(h, "Z.DAT");
    h.CreateFile();
    std::vector<char> data(1000, 'x');
    h.Write(data.data(), 1000);
    auto* file = static_cast<TMemoryFile*>(h.SharedFile());
    EXPECT_EQ(file->Capacity(), 4096);

    // Extending far beyond the buffer grows it; the new bytes read as zeros.
    h.Seek(soFromBeginning, 10000);
    h.Write(nullptr, 0);
    EXPECT_EQ(h.GetFileSize(), 10000);
    EXPECT_EQ(file->Capacity(), 12288);
    std::vector<char> back(10000, 'q');
    h.Seek(soFromBeginning, 0);
    EXPECT_EQ(h.Read(back.data(), 10000), 10000);
    EXPECT_EQ(back[999], 'x');
    EXPECT_EQ(back[1000], 0);
    EXPECT_EQ(back[9999], 0);

    // Cutting and extending again does not bring back the old bytes.
    h.Seek(soFromBeginning, 100);
    h.Write(nullptr, 0);
    EXPECT_EQ(h.GetFileSize(), 100);
    h.Seek(soFromBeginning, 2000);
    h.Write(nullptr, 0);
    EXPECT_EQ(h.GetFileSize(), 2000);
    h.Seek(soFromBeginning, 100);
    EXPECT_EQ(h.Read(back.data(), 1900), 1900);
    EXPECT_EQ(std::count(back.begin(), back.begin() + 1900, 0), 1900);

    // A write beyond the end leaves zeros in the gap.
    h.Seek(soFromBeginning, 5000);
    h.Write("y", 1);
    EXPECT_EQ(h.GetFileSize(), 5001);
    h.Seek(soFromBeginning, 2000);
    EXPECT_EQ(h.Read(back.data(), 3000), 3000);
    EXPECT_EQ(std::count(back.begin(), back.begin() + 3000, 0), 3000);

    // A cut at 0 frees the buffer.
    h.Seek(soFromBeginning, 0);
    h.Write(nullptr, 0);
    EXPECT_EQ(h.GetFileSize(), 0);
    EXPECT_EQ(file->Capacity(), 0);
    // A negative position is refused and the handle stays where it was.
    EXPECT_EQ(h.Seek(soFromCurrent, -1), -1);
    EXPECT_EQ(h.Seek(soFromCurrent, 0), 0);
}

// A large file's room is kept when it goes and taken by the next file that
// grows: the next file must see none of the old bytes, whether it grows by
// writes, by an extension or after a cut.
TEST_F(MemoryFiles, RoomOfAFreedFileReadsAsZerosInTheNextOne) {
    constexpr int64_t Large = 3 * 1024 * 1024;
    const std::vector<char> old(static_cast<size_t>(Large), 'o');
    for (int round = 0; round < 3; ++round) {
        {
            TFileHandler h;
            Prepare(h, "OLD.DAT");
            h.CreateFile();
            h.Write(old.data(), Large);
            h.Close();
            h.DeleteFile();
        }
        TFileHandler h;
        Prepare(h, "NEW.DAT");
        h.CreateFile();
        std::vector<char> piece(70000, 'n');
        h.Write(piece.data(), 70000);
        // A gap behind the end, then an extension and a cut with a re-extension.
        h.Seek(soFromBeginning, 200000);
        h.Write("e", 1);
        h.Seek(soFromBeginning, 1500000);
        h.Write(nullptr, 0);
        h.Seek(soFromBeginning, 100000);
        h.Write(nullptr, 0);
        h.Seek(soFromBeginning, 2500000);
        h.Write(nullptr, 0);
        ASSERT_EQ(h.GetFileSize(), 2500000);
        std::vector<char> back(2500000, 'q');
        h.Seek(soFromBeginning, 0);
        ASSERT_EQ(h.Read(back.data(), 2500000), 2500000);
        EXPECT_EQ(std::count(back.begin(), back.begin() + 70000, 'n'), 70000);
        EXPECT_EQ(std::count(back.begin() + 70000, back.end(), 0), 2500000 - 70000) << "round " << round;
        // Emptied by a cut at 0 and written again: only the new bytes.
        h.Seek(soFromBeginning, 0);
        h.Write(nullptr, 0);
        h.Seek(soFromBeginning, 80000);
        h.Write("z", 1);
        std::vector<char> again(80001, 'q');
        h.Seek(soFromBeginning, 0);
        ASSERT_EQ(h.Read(again.data(), 80001), 80001);
        EXPECT_EQ(std::count(again.begin(), again.begin() + 80000, 0), 80000);
        EXPECT_EQ(again[80000], 'z');
        h.Close();
        h.DeleteFile();
    }
}

TEST_F(MemoryFiles, LocksAreRefusedOnAnyOverlapAndReleasedByExactRange) {
    TFileHandler a, b;
    Prepare(a, "L.DAT");
    Prepare(b, "L.DAT");
    a.CreateFile();
    a.Close();
    a.Open();
    b.Open();
    EXPECT_TRUE(a.LockRegion(true, 10, 10));
    EXPECT_FALSE(a.LockRegion(true, 15, 10));
    EXPECT_FALSE(b.LockRegion(true, 19, 1));   // another handle, same process
    EXPECT_FALSE(a.LockRegion(false, 10, 5));
    EXPECT_TRUE(b.LockRegion(true, 20, 5));
    EXPECT_TRUE(a.LockRegion(false, 10, 10));
    EXPECT_TRUE(b.LockRegion(true, 15, 5));
    EXPECT_FALSE(a.LockRegion(true, 0, 0));
    TFileHandler closed;
    EXPECT_FALSE(closed.LockRegion(true, 0, 1));
}

TEST_F(MemoryFiles, RenameKeepsTheDataAndNeverShadowsAnotherFile) {
    TFileHandler a, b;
    Prepare(a, "A.DAT");
    Prepare(b, "B.DAT");
    a.CreateFile();
    a.Write("aa", 2);
    a.Close();
    b.CreateFile();
    b.Close();
    EXPECT_NE(ErrorCodeOf([&] { a.RenameFile("b.dat"); }), 0);
    EXPECT_EQ(a.FileName(), "A.DAT");
    a.RenameFile("C.DAT");
    EXPECT_EQ(a.FileName(), "C.DAT");
    EXPECT_FALSE(EngineFileExists("A.DAT", true));
    a.Open();
    EXPECT_EQ(a.GetFileSize(), 2);
    EXPECT_EQ(ErrorCodeOf([&] { a.RenameFile("D.DAT"); }), KORUND_OSEACCES);
}

TEST_F(MemoryFiles, ManyFilesAreEachFoundByTheirNameInAnyCaseAfterRenamesAndDeletes) {
    // Each name as registered and as looked for.
    const struct {
        const char* created;
        const char* looked;
    } names[] = {
        {"Run\\0001.TMP", "RUN/0001.tmp"},
        {"priv\\\xC4pfel.DAT", "PRIV\\\xE4PFEL.dat "},
        {" x.tmp", "X.TMP"},
        {"Memory\\T.DAT", "memory/t.dat"},
        // Longer than the hashed tail, a word of it with and one without
        // accented letters, and the characters beside a-z left as they are.
        {"Priv/Ordner\\Ergebnis_\xE4\xF6\xFC\xFF_12.DAT", "PRIV\\ORDNER/ERGEBNIS_\xC4\xD6\xDC\x9F_12.dat"},
        {"@[`{az/AZ]~7.tmp", "@[`{AZ\\az]~7.TMP"},
        {"q/\x9A\x9C\x9E", "Q\\\x8A\x8C\x8E"},
    };
    for (const auto& n : names) {
        TFileHandler h;
        Prepare(h, n.created);
        h.CreateFile();
        h.Write(n.created, static_cast<int64_t>(std::strlen(n.created)));
        h.Close();
    }
    // Many more beside them, as a merge of many sort runs has.
    for (int i = 0; i < 500; ++i) {
        TFileHandler h;
        Prepare(h, ("Memory\\RUN" + std::to_string(i) + ".TMP").c_str());
        h.CreateFile();
        h.Close();
    }
    for (const auto& n : names) {
        TAbstractFile* f = FileList->FindFile(n.looked, true);
        ASSERT_NE(f, nullptr) << n.looked;
        EXPECT_EQ(f->Name(), n.created);
        EXPECT_EQ(FileList->FindFile(n.looked, false), nullptr);
    }
    // A renamed file is found by its new name only; a deleted one not at all.
    EXPECT_EQ(FileList->RenameFile("run/0001.TMP", true, "Run\\0002.TMP"), 0);
    EXPECT_EQ(FileList->FindFile("RUN\\0001.TMP", true), nullptr);
    ASSERT_NE(FileList->FindFile("run/0002.tmp", true), nullptr);
    EXPECT_EQ(FileList->FindFile("run/0002.tmp", true)->Name(), "Run\\0002.TMP");
    EXPECT_EQ(FileList->DeleteFile("X.tmp", true), 0);
    EXPECT_FALSE(EngineFileExists(" x.tmp", true));
    for (int i = 0; i < 500; i += 2) EXPECT_EQ(FileList->DeleteFile("memory/run" + std::to_string(i) + ".tmp", true), 0);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(FileList->FindFile("MEMORY\\RUN" + std::to_string(i) + ".TMP", true) != nullptr, i % 2 == 1) << i;
    EXPECT_EQ(FileList->Count(), 6 + 250);
    ASSERT_NE(FileList->FindFile("PRIV\\\xC4PFEL.DAT", true), nullptr);
    ASSERT_NE(FileList->FindFile("memory\\t.dat", true), nullptr);
}

TEST_F(MemoryFiles, AReservedNameIsAClosedEmptyFileUntilItIsDeleted) {
    ASSERT_TRUE(FileList->ReserveMemoryFile("Priv\\RES_1.DAT"));
    // Taken in any spelling, in memory only.
    EXPECT_FALSE(FileList->ReserveMemoryFile(" priv/res_1.dat"));
    EXPECT_TRUE(EngineFileExists("PRIV\\RES_1.DAT", true));
    EXPECT_FALSE(EngineFileExists("PRIV\\RES_1.DAT", false));
    TAbstractFile* reserved = FileList->FindFile("priv\\res_1.dat", true);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->Name(), "Priv\\RES_1.DAT");
    EXPECT_EQ(reserved->OpenCount(), 0);
    {
        TFileHandler h;
        Prepare(h, "PRIV\\res_1.DAT");
        h.Open();
        EXPECT_EQ(h.GetFileSize(), 0);
        h.Write("abc", 3);
        // An open file's name stays taken.
        EXPECT_FALSE(FileList->ReserveMemoryFile("Priv\\RES_1.DAT"));
        h.Close();
    }
    EXPECT_EQ(FileList->FindFile("Priv\\RES_1.DAT", true), reserved);
    EXPECT_EQ(FileList->DeleteFile("priv/RES_1.dat", true), 0);
    EXPECT_EQ(FileList->FindFile("Priv\\RES_1.DAT", true), nullptr);
    EXPECT_EQ(FileList->DeleteFile("Priv\\RES_1.DAT", true), -static_cast<int32_t>(KORUND_OSENOENT));
    // Free again: a new empty file.
    ASSERT_TRUE(FileList->ReserveMemoryFile("Priv\\RES_1.DAT"));
    TFileHandler h;
    Prepare(h, "Priv\\RES_1.DAT");
    h.Open();
    EXPECT_EQ(h.GetFileSize(), 0);
    h.Close();
    EXPECT_EQ(FileList->Count(), 1);
}

// A create after a reservation makes the file of the name it is given:
// the reserved one when that is still the file of the name, whatever was
// done between, and a new one otherwise.
TEST_F(MemoryFiles, ACreateAfterAReservationTakesTheReservedFileOnlyWhileItIsTheFileOfTheName) {
    // The reserved file itself, the file of the name when the create came
    // (which another reservation may have made), or a new one.
    enum class TMeant { Reserved, Found, New };
    struct TCase {
        const char* Name;
        std::function<void()> Between;
        const char* Created;
        TMeant Meant;
    };
    const std::vector<TCase> cases = {
        {"right after", [] {}, "Priv\\RES_1.DAT", TMeant::Reserved},
        {"in another spelling", [] {}, " priv/res_1.dat ", TMeant::Reserved},
        {"another name", [] {}, "Priv\\RES_2.DAT", TMeant::New},
        {"after another reservation", [] { ASSERT_TRUE(FileList->ReserveMemoryFile("Priv\\OTHER.DAT")); },
         "Priv\\RES_1.DAT", TMeant::Reserved},
        {"the other one reserved after", [] { ASSERT_TRUE(FileList->ReserveMemoryFile("Priv\\OTHER.DAT")); },
         "priv\\other.dat", TMeant::Found},
        {"deleted between", [] { ASSERT_EQ(FileList->DeleteFile("Priv\\RES_1.DAT", true), 0); }, "Priv\\RES_1.DAT",
         TMeant::New},
        {"deleted and made again by another reservation",
         [] {
             ASSERT_EQ(FileList->DeleteFile("Priv\\RES_1.DAT", true), 0);
             ASSERT_TRUE(FileList->ReserveMemoryFile("Priv\\OTHER.DAT"));
             ASSERT_TRUE(FileList->ReserveMemoryFile("Priv\\RES_1.DAT"));
         },
         "Priv\\RES_1.DAT", TMeant::Found},
        {"renamed away", [] { ASSERT_EQ(FileList->RenameFile("Priv\\RES_1.DAT", true, "Priv\\MOVED.DAT"), 0); },
         "Priv\\RES_1.DAT", TMeant::New},
        {"renamed and created under its new name",
         [] { ASSERT_EQ(FileList->RenameFile("Priv\\RES_1.DAT", true, "Priv\\MOVED.DAT"), 0); }, "priv\\moved.dat",
         TMeant::Reserved},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        ASSERT_TRUE(FileList->ReserveMemoryFile("Priv\\RES_1.DAT"));
        TAbstractFile* reserved = FileList->FindFile("Priv\\RES_1.DAT", true);
        tc.Between();
        TAbstractFile* before = FileList->FindFile(tc.Created, true);
        TAbstractFile* made = nullptr;
        const int32_t handle = FileList->CreateFile(tc.Created, true, false, &made);
        ASSERT_GE(handle, 0);
        ASSERT_NE(made, nullptr);
        // It is the file of the name from now on, open once.
        EXPECT_EQ(FileList->FindFile(tc.Created, true), made);
        EXPECT_EQ(made->OpenCount(), 1);
        EXPECT_EQ(before == nullptr, tc.Meant == TMeant::New);
        if (before) {
            EXPECT_EQ(made, before);
        }
        if (tc.Meant == TMeant::Reserved) {
            EXPECT_EQ(made, reserved);
        }
        ASSERT_EQ(FileList->CloseFile(made, true, handle), 0);
        for (const char* n : {"Priv\\RES_1.DAT", "Priv\\RES_2.DAT", "Priv\\OTHER.DAT", "Priv\\MOVED.DAT"})
            FileList->DeleteFile(n, true);
        EXPECT_EQ(FileList->Count(), 0);
    }
}

// Reserved names are created into, written, closed and deleted by threads
// of their own while another thread opens, reads and deletes the same names:
// each sees every file whole, as made under the list's hold (a file made or
// taken there with no handle on it is reached by nobody else).
TEST_F(MemoryFiles, FilesMadeUnderTheListsHoldAreSeenWholeByOtherThreads) {
    constexpr int Makers = 3;
    constexpr int Rounds = 20000;
    constexpr int64_t Bytes = 700;
    std::atomic<int> torn{0};
    std::atomic<int> unexpected{0};
    std::atomic<bool> done{false};
    auto name = [](int maker, int round) {
        return "Res_" + std::to_string(maker) + "_" + std::to_string(round % 2) + ".DAT";
    };
    std::vector<std::thread> threads;
    for (int m = 0; m < Makers; ++m)
        threads.emplace_back([&, m] {
            std::vector<uint8_t> bytes(static_cast<size_t>(Bytes), static_cast<uint8_t>(0x40 + m));
            for (int r = 0; r < Rounds; ++r) {
                const std::string n = name(m, r);
                if (!FileList->ReserveMemoryFile(n)) continue;  // a prober holds it
                TAbstractFile* file = nullptr;
                const int32_t handle = FileList->CreateFile(n, true, true, &file);
                if (handle > 0) {
                    if (file->OpenCount() != 1) ++unexpected;
                    if (file->Write(handle, bytes.data(), Bytes) != Bytes) ++unexpected;
                    // Closed and deleted in one step, or closed for the
                    // probers to find until its delete.
                    if (r % 3 != 0 || !FileList->CloseAndDelete(file, handle, n))
                        FileList->CloseFile(file, true, handle);
                } else if (handle != -static_cast<int32_t>(KORUND_OSEACCES)) {
                    ++unexpected;
                }
                FileList->DeleteFile(n, true);
            }
        });
    threads.emplace_back([&] {
        std::vector<uint8_t> read(static_cast<size_t>(Bytes) + 1);
        for (int r = 0; !done; ++r) {
            const int m = r % Makers;
            const std::string n = name(m, r / Makers);
            TAbstractFile* file = nullptr;
            const int32_t handle = FileList->OpenFile(n, true, false, false, &file, nullptr, nullptr);
            if (handle > 0) {
                // Reserved (empty), or written whole by its maker.
                const int64_t got = file->Read(handle, read.data(), Bytes + 1);
                if (got != 0 && got != Bytes) ++torn;
                for (int64_t i = 0; i < got; ++i)
                    if (read[static_cast<size_t>(i)] != 0x40 + m) {
                        ++torn;
                        break;
                    }
                FileList->CloseFile(file, true, handle);
            } else if (handle != -static_cast<int32_t>(KORUND_OSEACCES) &&
                       handle != -static_cast<int32_t>(KORUND_OSENOENT)) {
                ++unexpected;
            }
            if (r % 7 == 0) FileList->DeleteFile(n, true);
        }
    });
    for (int m = 0; m < Makers; ++m) threads[static_cast<size_t>(m)].join();
    done = true;
    threads.back().join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    for (int m = 0; m < Makers; ++m)
        for (int r = 0; r < 2; ++r) FileList->DeleteFile(name(m, r), true);
    EXPECT_EQ(FileList->Count(), 0);
}

TEST_F(MemoryFiles, NamesTakenAfterOthersWentAreFoundOnlyUnderTheirOwnSpelling) {
    // Rounds of results: each takes names (one refused while taken, one
    // made by a create) and drops them all, so that later names are
    // entered where earlier ones were.
    const auto name = [](int round, int k) {
        return "Priv\\Res_" + std::to_string(round) + "_" + std::to_string(k) + ".DAT";
    };
    const auto looked = [](int round, int k) {
        return "PRIV/res_" + std::to_string(round) + "_" + std::to_string(k) + ".dat";
    };
    for (int round = 0; round < 24; ++round) {
        const int count = 1 + round % 11;
        for (int k = 0; k < count; ++k) {
            ASSERT_TRUE(FileList->ReserveMemoryFile(name(round, k))) << round << " " << k;
            EXPECT_FALSE(FileList->ReserveMemoryFile(looked(round, k)));
        }
        TFileHandler created;
        Prepare(created, ("Priv\\Res_" + std::to_string(round) + ".IDX").c_str());
        created.CreateFile();
        created.Write("x", 1);
        created.Close();
        for (int k = 0; k < count; ++k) {
            TAbstractFile* f = FileList->FindFile(looked(round, k), true);
            ASSERT_NE(f, nullptr) << round << " " << k;
            EXPECT_EQ(f->Name(), name(round, k));
        }
        ASSERT_NE(FileList->FindFile("priv/res_" + std::to_string(round) + ".idx", true), nullptr);
        // Nothing of the round before is there under any name.
        if (round > 0) {
            for (int k = 0; k < 12; ++k) EXPECT_EQ(FileList->FindFile(looked(round - 1, k), true), nullptr);
        }
        EXPECT_EQ(FileList->Count(), count + 1);
        for (int k = count - 1; k >= 0; --k) EXPECT_EQ(FileList->DeleteFile(looked(round, k), true), 0);
        EXPECT_EQ(FileList->DeleteFile("Priv\\Res_" + std::to_string(round) + ".IDX", true), 0);
        EXPECT_EQ(FileList->Count(), 0);
    }
}

TEST_F(MemoryFiles, AFileDroppedOnCloseGoesOnlyWhenItsNameAndHandleAreAllOfIt) {
    const struct {
        const char* what;
        bool secondHandle;  // another handler has the file open as well
        bool renamed;       // the dropping handler's name is not the file's any more
        bool dropped;
    } cases[] = {
        {"sole handle", false, false, true},
        {"shared", true, false, false},
        {"other name", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFileHandler h;
        Prepare(h, "Res_7.IDX");
        h.CreateFile();
        h.Write("abc", 3);
        TFileHandler other;
        if (c.secondHandle) {
            Prepare(other, "RES_7.idx");
            h.SetExclusive(false);
            h.Close();
            h.Open();
            other.Open();
        }
        if (c.renamed) {
            // The file is registered under a name the handler does not have.
            h.Close();
            ASSERT_EQ(FileList->RenameFile("Res_7.IDX", true, "Res_8.IDX"), 0);
            Prepare(h, "Res_8.IDX");
            h.Open();
            h.SetFileName("Res_7.IDX");
        }
        h.DropOnClose();
        h.Close();
        EXPECT_FALSE(h.IsOpen());
        EXPECT_EQ(h.TakeDropped(), c.dropped);
        EXPECT_FALSE(h.TakeDropped());
        EXPECT_EQ(EngineFileExists("Res_7.IDX", true) || EngineFileExists("Res_8.IDX", true), !c.dropped);
        if (c.secondHandle) {
            // Still the other's, with its bytes.
            char got[3] = {};
            other.Seek(soFromBeginning, 0);
            EXPECT_EQ(other.Read(got, 3), 3);
            EXPECT_EQ(std::string(got, 3), "abc");
            other.Close();
        }
        FileList->DeleteFile("Res_7.IDX", true);
        FileList->DeleteFile("Res_8.IDX", true);
        EXPECT_EQ(FileList->Count(), 0);
    }
    // A disk file is never dropped by its close.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("korund_drop_" + std::to_string(::getpid()) + ".TMP")).string();
    TFileHandler disk;
    disk.SetFileName(path);
    disk.CreateFile();
    disk.DropOnClose();
    disk.Close();
    EXPECT_FALSE(disk.TakeDropped());
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

// The file registered under a name is dropped on close by a handler of
// any spelling of that name, also after renames moved its entry.
TEST_F(MemoryFiles, AFileDroppedOnCloseIsFoundUnderAnySpellingOfItsName) {
    const struct {
        const char* what;
        std::vector<const char*> renames;  // the closed file renamed along these names
        const char* opened;                // the name it is opened under
        const char* dropping;              // the handler's name at its close
        bool dropped;
    } cases[] = {
        {"its own name", {}, "Res_7.IDX", "Res_7.IDX", true},
        {"another spelling", {}, "Res_7.IDX", " res_7.idx ", true},
        {"renamed away and back", {"Res_8.IDX", "Res_7.IDX"}, "res_7.IDX", "RES_7.idx", true},
        {"renamed", {"Res_8.IDX"}, "Res_8.IDX", "res_8.idx", true},
        {"its name before a rename", {"Res_8.IDX"}, "Res_8.IDX", "Res_7.IDX", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TFileHandler h;
            Prepare(h, "Res_7.IDX");
            h.CreateFile();
            h.Write("abc", 3);
            h.Close();
        }
        const char* current = "Res_7.IDX";
        for (const char* to : c.renames) {
            ASSERT_EQ(FileList->RenameFile(current, true, to), 0);
            current = to;
        }
        TFileHandler h;
        Prepare(h, c.opened);
        h.Open();
        h.SetFileName(c.dropping);
        h.DropOnClose();
        h.Close();
        EXPECT_EQ(h.TakeDropped(), c.dropped);
        EXPECT_EQ(EngineFileExists(current, true), !c.dropped);
        FileList->DeleteFile(current, true);
        EXPECT_EQ(FileList->Count(), 0);
    }
}

TEST_F(MemoryFiles, TemporaryFilesKeepTheirDataUntilDeleted) {
    TFileHandler h;
    Prepare(h, "SORT.TMP");
    h.SetTemporary(true);
    h.CreateFile();
    h.Write("run", 3);
    h.Close();
    h.Open();
    EXPECT_EQ(h.GetFileSize(), 3);
    h.Close();
    h.DeleteFile();
    EXPECT_FALSE(h.FileExists());
}

TEST_F(MemoryFiles, CopiesBetweenInMemoryFiles) {
    TFileHandler src, dst;
    Prepare(src, "S.DAT");
    Prepare(dst, "D.DAT");
    src.CreateFile();
    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    src.Write(data.data(), static_cast<int64_t>(data.size()));
    src.CopyToFile("COPY.DAT");
    TFileHandler copy;
    Prepare(copy, "COPY.DAT");
    copy.Open();
    ASSERT_EQ(copy.GetFileSize(), 200000);
    std::vector<uint8_t> back(200000);
    copy.Read(back.data(), 200000);
    EXPECT_EQ(back, data);

    // Copying from a shorter file keeps the target's remaining bytes.
    dst.CreateFile();
    std::vector<uint8_t> longer(300000, 0xEE);
    dst.Write(longer.data(), 300000);
    copy.Close();
    dst.CopyFromFile("COPY.DAT");
    EXPECT_EQ(dst.GetFileSize(), 300000);
    dst.Seek(soFromBeginning, 199999);
    uint8_t two[2];
    dst.Read(two, 2);
    EXPECT_EQ(two[0], data[199999]);
    EXPECT_EQ(two[1], 0xEE);
    // The source of a copy must not be open elsewhere (it is opened exclusively).
    copy.Open();
    EXPECT_EQ(ErrorCodeOf([&] { dst.CopyFromFile("COPY.DAT"); }), KORUND_OSEACCES);
}

}  // namespace

// A file told to move to the disk beyond a size keeps every byte (at the
// positions of all handles) when it moves, leaves no named file in the
// folder, and comes back to memory when it is cut to nothing or made anew.
TEST_F(MemoryFiles, AFileMovedToTheDiskKeepsItsBytesAndLeavesNoNamedFile) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("korund-move-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    TFileHandler h;
    Prepare(h, "MOVED.DAT");
    h.CreateFile();
    auto* file = dynamic_cast<TMemoryFile*>(h.SharedFile());
    ASSERT_NE(file, nullptr);
    file->MoveToDiskBeyond(64 * 1024, folder.string());
    std::vector<uint8_t> expected;
    for (int block = 0; block < 40; ++block) {
        std::vector<uint8_t> bytes(4000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(block * 7 + i * 13);
        h.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(file->HoldsDataInMemory(), expected.size() <= 64 * 1024) << block;
    }
    // An overwrite in the middle, an extension with zeros and a cut.
    h.Seek(soFromBeginning, 1000);
    h.Write("abcdef", 6);
    std::memcpy(expected.data() + 1000, "abcdef", 6);
    h.Seek(soFromBeginning, 170000);
    h.Write(nullptr, 0);
    expected.resize(170000, 0);
    EXPECT_EQ(h.GetFileSize(), 170000);
    // Closed and opened again by name, it reads back what was written.
    h.Close();
    h.SetFileName("moved.dat");
    h.Open();
    std::vector<uint8_t> read(expected.size());
    EXPECT_EQ(h.Read(read.data(), static_cast<int64_t>(read.size())), static_cast<int64_t>(read.size()));
    EXPECT_TRUE(read == expected);
    EXPECT_TRUE(fs::is_empty(folder));
    // Cut to nothing: in memory again, and it moves again when it grows.
    h.Seek(soFromBeginning, 0);
    h.Write(nullptr, 0);
    EXPECT_TRUE(file->HoldsDataInMemory());
    std::vector<uint8_t> big(100000, 0x5a);
    h.Write(big.data(), static_cast<int64_t>(big.size()));
    EXPECT_FALSE(file->HoldsDataInMemory());
    h.Close();
    FileList->DeleteFile("MOVED.DAT", true);
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

// A folder that takes no file leaves the bytes in memory.
TEST_F(MemoryFiles, AFileThatCannotMoveStaysInMemory) {
    TFileHandler h;
    Prepare(h, "STAYS.DAT");
    h.CreateFile();
    auto* file = dynamic_cast<TMemoryFile*>(h.SharedFile());
    ASSERT_NE(file, nullptr);
    file->MoveToDiskBeyond(1024, "/nonexistent-korund-folder/below");
    WriteStaysInMemoryAndReadsBack(h, *file, 0x33);
    h.Close();
    FileList->DeleteFile("STAYS.DAT", true);
}

// A deleted in-memory file's object may serve the next file made: it does so
// as a new one would (no data, no folder, no locks, not resting), and no
// handle number of its earlier life names a handle of the new one.
TEST_F(MemoryFiles, ADeletedFileServesTheNextOneAsANewFileWould) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("korund-renew-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<int32_t> oldHandles;
    TAbstractFile* old = nullptr;
    {
        TFileHandler a, b;
        Prepare(a, "OLD.DAT");
        a.CreateFile();
        old = a.SharedFile();
        auto* file = dynamic_cast<TMemoryFile*>(old);
        ASSERT_NE(file, nullptr);
        file->MoveToDiskBeyond(1024, folder.string());
        std::vector<uint8_t> bytes(5000, 0x44);
        a.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        EXPECT_FALSE(file->HoldsDataInMemory());
        // Two handles of a shared open beside the one of the creation.
        a.Close();
        a.Open();
        Prepare(b, "OLD.DAT");
        b.Open();
        ASSERT_EQ(a.SharedFile(), old);
        EXPECT_TRUE(old->LockRange(10, 5));
        for (int32_t h = 1; h <= 4; ++h)
            if (old->IndexOfHandle(h) >= 0) oldHandles.push_back(h);
        EXPECT_EQ(oldHandles, (std::vector<int32_t>{2, 3}));
        a.Close();
        b.Close();
    }
    ASSERT_EQ(FileList->DeleteFile("OLD.DAT", true), 0);
    // Made in its place (reserved, then created): whichever object it is,
    // it is new in all it shows.
    for (bool reserve : {true, false}) {
        const char* name = reserve ? "NEW1.DAT" : "NEW2.DAT";
        if (reserve) {
            ASSERT_TRUE(FileList->ReserveMemoryFile(name));
        }
        TFileHandler h;
        Prepare(h, name);
        h.CreateFile();
        TAbstractFile* now = h.SharedFile();
        auto* file = dynamic_cast<TMemoryFile*>(now);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(now->Name(), name);
        EXPECT_EQ(now->OpenCount(), 1);
        EXPECT_EQ(now->LockCount(), 0);
        EXPECT_EQ(now->ParkedCount(), 0);
        EXPECT_FALSE(now->Resting());
        EXPECT_FALSE(now->Detached());
        EXPECT_EQ(now->ChangeEpoch(), 0u);
        EXPECT_TRUE(now->Exclusive());
        EXPECT_FALSE(now->Temporary());
        EXPECT_FALSE(now->OpenedReadOnly());
        EXPECT_EQ(h.GetFileSize(), 0);
        EXPECT_EQ(file->Capacity(), 0);
        // The old range lock is gone: the range is free to lock.
        EXPECT_TRUE(now->LockRange(10, 5));
        EXPECT_TRUE(now->UnlockRange(10, 5));
        if (now == old) {
            for (int32_t stale : oldHandles) EXPECT_LT(now->IndexOfHandle(stale), 0) << stale;
        }
        // No folder: it grows in memory past the old limit.
        WriteStaysInMemoryAndReadsBack(h, *file, 0x55);
        h.Close();
        ASSERT_EQ(FileList->DeleteFile(name, true), 0);
        EXPECT_FALSE(EngineFileExists(name, true));
    }
    EXPECT_FALSE(EngineFileExists("OLD.DAT", true));
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}
