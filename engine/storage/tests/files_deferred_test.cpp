// In-memory files created deferred (TFileHandler::CreateFileWhenUsed): each
// case is run once with a file created at once and once with one left
// unmade, and what is seen of the file, by its handler and through the file
// list by name, must be the same either way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/errors.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/filelist.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/tests/storage_test_util.h"

using namespace korund;

namespace {

using testutil::ErrorCodeOf;

// Gives each test an empty global FileList and a folder of its own for data that in-memory files
// move to the disk.
class DeferredFiles : public ::testing::Test {
protected:
    void SetUp() override {
        CreateFileList();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = std::filesystem::temp_directory_path() / ("korund-deferred-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // The list is freed before the folder is removed, since its files may have moved data
        // there.
        FreeFileList();
        std::filesystem::remove_all(folder_);
    }

    // Gives a handler the same settings for both ways of creation, so a difference seen later can
    // come only from the creation call. It must run before that call.
    static void Prepare(TFileHandler& h, const char* name) {
        h.SetFileName(name);
        h.SetInMemory(true);
        h.SetExclusive(true);
        h.SetTemporary(true);
    }

    std::filesystem::path folder_;
};

// What a case saw, as text lines compared between the two ways.
using TSeen = std::vector<std::string>;

struct TCase {
    const char* Name;
    // Done between the creation and the close; may note what it sees.
    std::function<void(TFileHandler&, TSeen&, const std::filesystem::path&)> Between;
    // Whether the unmade file is still unmade after it (otherwise its
    // handler takes the file made at its next use).
    bool StaysUnmade;
};

// Writes a line such as "count=1". Yes-or-no results become 1 or 0, so counts, codes and answers
// can all be compared as text.
void Note(TSeen& seen, const std::string& what, int64_t value) { seen.push_back(what + "=" + std::to_string(value)); }

// The cases mostly note results instead of expecting given values: the file created at once sets
// the standard, and the deferred one must give the same lines in the same order.
TEST_F(DeferredFiles, AFileMadeWhenUsedIsSeenAsOneMadeAtOnce) {
    const std::vector<TCase> cases = {
        {"nothing", [](TFileHandler&, TSeen&, const auto&) {}, true},
        {"counted", [](TFileHandler&, TSeen& s, const auto&) { Note(s, "count", FileList->Count()); }, true},
        {"another name looked for",
         [](TFileHandler&, TSeen& s, const auto&) {
             // These names come close to Res_8.IDX: another digit, another extension, and one more
             // digit after the same start. None of them may cause the unmade file to be made.
             Note(s, "exists", FileList->FileExists("RES_9.IDX", true));
             Note(s, "found", FileList->FindFile("RES_8.DAT", true) != nullptr);
             Note(s, "reserved", FileList->ReserveMemoryFile("Res_80.IDX"));
             // Removes the name reserved above, so that it does not count as left over when the
             // next run starts.
             Note(s, "deleted", FileList->DeleteFile("Res_80.IDX", true));
         },
         true},
        {"looked for in another spelling",
         [](TFileHandler&, TSeen& s, const auto&) { Note(s, "exists", FileList->FileExists(" res_8.idx ", true)); },
         false},
        {"found", [](TFileHandler&, TSeen& s, const auto&) { Note(s, "found", FileList->FindFile("RES_8.IDX", true) != nullptr); },
         false},
        {"opened by another",
         [](TFileHandler&, TSeen& s, const auto&) {
             // The name differs from the handler's only in the case of its letters. The result
             // code is noted whatever it is, as the file is already held exclusively by the first
             // handler.
             TAbstractFile* f = nullptr;
             Note(s, "open", FileList->OpenFile("Res_8.IDX", true, false, false, &f, nullptr, nullptr));
         },
         false},
        {"created by another",
         [](TFileHandler&, TSeen& s, const auto&) {
             // A second handler tries to create the file that the first one holds. ErrorCodeOf
             // turns a raised engine error into its code, with 0 for none, so a refusal can be
             // compared like any other value.
             TFileHandler other;
             Prepare(other, "res_8.IDX");
             Note(s, "create", ErrorCodeOf([&] { other.CreateFile(); }));
         },
         false},
        {"deleted by name", [](TFileHandler&, TSeen& s, const auto&) { Note(s, "delete", FileList->DeleteFile("Res_8.IDX", true)); },
         false},
        {"reserved", [](TFileHandler&, TSeen& s, const auto&) { Note(s, "reserve", FileList->ReserveMemoryFile("RES_8.IDX")); },
         false},
        {"renamed away",
         [](TFileHandler&, TSeen& s, const auto&) { Note(s, "rename", FileList->RenameFile("Res_8.IDX", true, "Moved.IDX")); },
         false},
        {"another renamed to it",
         [](TFileHandler&, TSeen& s, const auto&) {
             Note(s, "reserve", FileList->ReserveMemoryFile("Other.IDX"));
             Note(s, "rename", FileList->RenameFile("Other.IDX", true, "Res_8.IDX"));
             // Clears the other file in case the rename was refused and left it under its old
             // name.
             Note(s, "delete", FileList->DeleteFile("Other.IDX", true));
         },
         false},
        {"created again by its handler",
         [](TFileHandler& h, TSeen& s, const auto&) { Note(s, "create", ErrorCodeOf([&] { h.CreateFile(); })); }, false},
        {"sized", [](TFileHandler& h, TSeen& s, const auto&) { Note(s, "size", h.GetFileSize()); }, false},
        {"written and read",
         [](TFileHandler& h, TSeen& s, const auto&) {
             // Writing starts at offset 10 of an empty file, so the size noted further down also
             // shows how the unwritten bytes before it are counted.
             h.Seek(soFromBeginning, 10);
             h.Write("abc", 3);
             char got[3] = {};
             Note(s, "read", h.ReadAt(10, got, 3));
             s.push_back(std::string(got, 3));
             Note(s, "size", h.GetFileSize());
             Note(s, "copies", h.ReadsAreCopies());
         },
         false},
        {"read past its end",
         [](TFileHandler& h, TSeen& s, const auto&) {
             char got[4];
             // The file is empty, so there are not 4 bytes to read. The first call notes the error
             // code of a full read, the second passes true to accept a shorter one and notes the
             // number it returns.
             Note(s, "read", ErrorCodeOf([&] { h.ReadAt(0, got, 4); }));
             Note(s, "partial", h.ReadAt(0, got, 4, true));
         },
         false},
        {"locked",
         [](TFileHandler& h, TSeen& s, const auto&) {
             Note(s, "lock", h.LockRegion(true, 100, 1));
             // Asks for the same region again through the same handler while it is still locked,
             // to compare how a repeated lock is answered.
             Note(s, "again", h.LockRegion(true, 100, 1));
             Note(s, "unlock", h.LockRegion(false, 100, 1));
         },
         false},
        {"moved to the disk beyond a size, then written",
         [](TFileHandler& h, TSeen& s, const auto& folder) {
             // The limit is given while the file may still be unmade, so it has to be kept and
             // applied to the file made by the write below. That write of 5000 bytes goes past the
             // 1024.
             h.MoveToDiskBeyond(1024, std::make_shared<const std::string>(folder.string()));
             const std::vector<uint8_t> bytes(5000, 0x42);
             h.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
             // Must come after the write: until its first use an unmade file has no shared file,
             // and SharedFile returns null.
             Note(s, "in memory", h.SharedFile()->HoldsDataInMemory());
             std::vector<uint8_t> read(bytes.size());
             Note(s, "read", h.ReadAt(0, read.data(), static_cast<int64_t>(read.size())));
             Note(s, "same", read == bytes);
         },
         false},
        {"moved to the disk beyond a size, then made by name",
         [](TFileHandler& h, TSeen& s, const auto& folder) {
             h.MoveToDiskBeyond(1024, std::make_shared<const std::string>(folder.string()));
             // Here the look by name makes the file, not the handler. The limit set before it must
             // hold for that file too, although the handler takes it over only at the write.
             Note(s, "exists", FileList->FileExists("RES_8.IDX", true));
             const std::vector<uint8_t> bytes(5000, 0x17);
             h.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
             Note(s, "in memory", h.SharedFile()->HoldsDataInMemory());
         },
         false},
    };
    for (const TCase& tc : cases) {
        // Each case runs four times: dropped or kept on close, and for each of these once created
        // at once and once deferred.
        for (const bool drop : {true, false}) {
            SCOPED_TRACE(std::string(tc.Name) + (drop ? ", dropped on close" : ", kept on close"));
            TSeen seen[2];
            for (const bool deferred : {false, true}) {
                TSeen& s = seen[deferred ? 1 : 0];
                // Stops the test if an earlier run left a file behind, since its presence would
                // alter the counts and results of this one.
                ASSERT_EQ(FileList->Count(), 0);
                TFileHandler h;
                Prepare(h, "Res_8.IDX");
                if (deferred)
                    h.CreateFileWhenUsed();
                else
                    h.CreateFile();
                EXPECT_TRUE(h.IsOpen());
                // Has to be checked before the case's own step, which may already make the file.
                EXPECT_EQ(h.Deferred(), deferred);
                tc.Between(h, s, folder_);
                // Only the cases marked as staying unmade are checked here. After a look by name
                // the file exists but the handler has not yet taken it, so its state says little
                // until the next use.
                if (deferred && tc.StaysUnmade) {
                    EXPECT_TRUE(h.Deferred());
                    EXPECT_EQ(h.SharedFile(), nullptr);
                }
                // An unmade file is counted as well, so this line must be the same both ways.
                Note(s, "count before close", FileList->Count());
                if (drop) h.DropOnClose();
                h.Close();
                EXPECT_FALSE(h.Deferred());
                EXPECT_FALSE(h.IsOpen());
                Note(s, "dropped", h.TakeDropped());
                Note(s, "count after close", FileList->Count());
                // Shows whether the name is free again after the close, which may differ between
                // dropped and kept files but not between the two ways of creation.
                Note(s, "exists after close", FileList->FileExists("Res_8.IDX", true));
                // Deletes each name a case may have left, so the next run starts with an empty
                // list. The result codes are noted too, so a name missing in only one of the two
                // ways would show.
                for (const char* n : {"Res_8.IDX", "Moved.IDX", "Other.IDX"})
                    Note(s, std::string("delete ") + n, FileList->DeleteFile(n, true));
                // Data moved to the disk must leave no file in the folder once its in-memory file
                // is gone.
                EXPECT_TRUE(std::filesystem::is_empty(folder_));
            }
            EXPECT_EQ(seen[1], seen[0]);
        }
    }
}

// A file of the name that is there is taken over, or refused while open, at
// the creation itself, as CreateFile does.
TEST_F(DeferredFiles, AFileOfTheNameThereIsTakenOverOrRefusedAtOnce) {
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        TFileHandler first;
        Prepare(first, "TAKEN.IDX");
        // Reverses the setting made by Prepare, so the file already there is not a temporary one
        // while the newcomer is.
        first.SetTemporary(false);
        first.CreateFile();
        // Three bytes of old content, so that a size of 0 further down proves the file was emptied
        // on being taken over.
        first.Write("old", 3);
        if (!open) first.Close();
        TFileHandler h;
        // The other spelling shows that the clash is found without regard to case.
        Prepare(h, "taken.idx");
        const uint16_t code = ErrorCodeOf([&] { h.CreateFileWhenUsed(); });
        // With a file of that name present nothing is put off: the handler either has the file
        // already or has been refused.
        EXPECT_FALSE(h.Deferred());
        if (open) {
            EXPECT_EQ(code, KORUND_OSEACCES);
            EXPECT_FALSE(h.IsOpen());
            // The refused handler holds nothing, so only the first one is closed before the file
            // is deleted below.
            first.Close();
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(h.IsOpen());
            EXPECT_EQ(h.GetFileSize(), 0);  // cut to nothing
            h.Close();
        }
        EXPECT_EQ(FileList->DeleteFile("TAKEN.IDX", true), 0);
        EXPECT_EQ(FileList->Count(), 0);
    }
}

// Several unmade files: an operation on one's name makes that one only, and
// each goes with its own close.
TEST_F(DeferredFiles, OnlyTheFileOfTheNameUsedIsMade) {
    const char* names[] = {"A_1.IDX", "A_2.IDX", "A_3.IDX"};
    TFileHandler h[3];
    for (int i = 0; i < 3; ++i) {
        Prepare(h[i], names[i]);
        h[i].CreateFileWhenUsed();
    }
    // All three count although none has been made yet.
    EXPECT_EQ(FileList->Count(), 3);
    // Made by the look at its name; the handler takes it at its next use:
    // its own, open once.
    TAbstractFile* found = FileList->FindFile("a_2.idx", true);
    ASSERT_NE(found, nullptr);
    // FindFile does not open the file for its caller: the one opening counted is that of the
    // handler still waiting to take it.
    EXPECT_EQ(found->OpenCount(), 1);
    EXPECT_EQ(FileList->Count(), 3);
    h[1].Write("x", 1);
    EXPECT_FALSE(h[1].Deferred());
    // The handler takes the very file the lookup made, not a second one, and the open count
    // checked next stays at 1.
    EXPECT_EQ(h[1].SharedFile(), found);
    EXPECT_EQ(found->OpenCount(), 1);
    // The others are still unmade: the first use of one makes a new file.
    EXPECT_TRUE(h[0].Deferred());
    EXPECT_TRUE(h[2].Deferred());
    // Asking for the size is a use, so it makes the file, which starts empty.
    EXPECT_EQ(h[2].GetFileSize(), 0);
    EXPECT_NE(h[2].SharedFile(), nullptr);
    EXPECT_NE(h[2].SharedFile(), found);
    // Making a file replaces its unmade entry and adds none, so the count stays at 3.
    EXPECT_EQ(FileList->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        h[i].DropOnClose();
        h[i].Close();
        // Covers both kinds: the first handler's file is still unmade at its close, the other two
        // have been made, and all must report being dropped. The count falls to 2, 1 and 0.
        EXPECT_TRUE(h[i].TakeDropped()) << i;
        EXPECT_EQ(FileList->Count(), 2 - i);
    }
    for (const char* n : names) EXPECT_FALSE(FileList->FileExists(n, true)) << n;
}

// A handler outliving the file list closes without anything to close.
TEST_F(DeferredFiles, AnUnmadeFileOutlivesItsList) {
    TFileHandler h;
    Prepare(h, "LATE.IDX");
    h.CreateFileWhenUsed();
    // Frees the list while the handler still waits for its file, so the close below has no list to
    // turn to and must manage without one.
    FreeFileList();
    h.Close();
    EXPECT_FALSE(h.IsOpen());
    // TearDown frees a list, so there has to be one again. Its count of 0 shows that the unmade
    // file did not carry over into it.
    CreateFileList();
    EXPECT_EQ(FileList->Count(), 0);
}

}  // namespace
