// The disk file kind through the file list and the file handler.
#include <sys/resource.h>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/errors.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/filelist.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/physicalfile.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/os/tests/forkchild.h"
#include "platform/os/tests/scratchdir.h"

using namespace korund;
using testing_support::Channel;
using testing_support::ForkedChild;
using testing_support::ScratchDir;

namespace {

using testutil::ErrorCodeOf;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DiskFiles : public ::testing::Test {
protected:
    void SetUp() override { CreateFileList(); }
    void TearDown() override { FreeFileList(); }

    // A new disk file of n bytes 'a', 'b', ... (closed again).
    std::string Make(const std::string& name, size_t n) {
        const std::string path = dir / name;
        TFileHandler h;
        h.SetFileName(path);
        h.CreateFile();
        std::string data;
        for (size_t i = 0; i < n; ++i) data += static_cast<char>('a' + i % 26);
        if (n > 0) h.Write(data.data(), static_cast<int64_t>(n));
        h.Close();
        return path;
    }

    ScratchDir dir;
};

TEST_F(DiskFiles, TwoHandlersShareOneObjectAndOneDescriptor) {
    const std::string path = Make("T.DAT", 1000);
    EXPECT_EQ(FileList->Count(), 0);
    TFileHandler a, b;
    a.SetFileName(path);
    b.SetFileName(dir / "t.dat");  // same file by name, other case
    a.Open();
    b.Open();
    ASSERT_EQ(a.SharedFile(), b.SharedFile());
    auto* shared = static_cast<TPhysicalFile*>(a.SharedFile());
    EXPECT_EQ(shared->OpenCount(), 2);
    EXPECT_EQ(FileList->Count(), 1);
    a.Close();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(a.HandleNumber(), 0);
    EXPECT_TRUE(shared->OSFile().IsValid());
    EXPECT_EQ(b.GetFileSize(), 1000);
    b.Close();
    EXPECT_EQ(FileList->Count(), 0);
}

TEST_F(DiskFiles, ExclusiveAndSharedOpensInOneProcessExcludeEachOther) {
    const std::string path = Make("T.DAT", 10);
    TFileHandler shared, exclusive;
    shared.SetFileName(path);
    exclusive.SetFileName(path);
    exclusive.SetExclusive(true);
    shared.Open();
    EXPECT_EQ(ErrorCodeOf([&] { exclusive.Open(); }), KORUND_OSEACCES);
    shared.Close();
    exclusive.Open();
    try {
        shared.Open();
        FAIL();
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_OSEACCES);
        EXPECT_EQ(e.ErrorTableName, path);
    }
    EXPECT_EQ(ErrorCodeOf([&] { shared.DeleteFile(); }), KORUND_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { shared.RenameFile(dir / "U.DAT"); }), KORUND_OSEACCES);
}

TEST_F(DiskFiles, MissingFilesAndOverlongNames) {
    TFileHandler h;
    h.SetFileName(dir / "NONE.DAT");
    EXPECT_FALSE(h.FileExists());
    EXPECT_EQ(ErrorCodeOf([&] { h.Open(); }), KORUND_OSENOENT);
    EXPECT_EQ(ErrorCodeOf([&] { h.DeleteFile(); }), KORUND_OSENOENT);
    h.SetFileName(dir / "NO\\SUCH\\DIR.DAT");
    EXPECT_EQ(ErrorCodeOf([&] { h.CreateFile(); }), KORUND_OSENOENT);
    h.SetFileName(dir / std::string(300, 'x'));
    EXPECT_EQ(ErrorCodeOf([&] { h.CreateFile(); }), KORUND_OSUNKNOWN);
    EXPECT_EQ(platform::os::GetLastError(), platform::os::ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(DiskFiles, AReadOnlyFileOpensWithBothFlagsAndRefusesWrites) {
    const std::string path = Make("RO.DAT", 10);
    ASSERT_TRUE(platform::os::SetFileReadOnly(path, true));
    TFileHandler h;
    h.SetFileName(path);
    h.Open();
    EXPECT_TRUE(h.OpenedReadOnly());
    EXPECT_TRUE(h.ReadOnlyAttribute());
    char buf[10];
    EXPECT_EQ(h.Read(buf, 10), 10);
    h.Seek(soFromBeginning, 0);
    EXPECT_EQ(ErrorCodeOf([&] { h.Write("x", 1); }), KORUND_WRITEERR);
    // Cutting a read-only file fails too instead of passing silently.
    h.Seek(soFromBeginning, 5);
    EXPECT_EQ(ErrorCodeOf([&] { h.Write(nullptr, 0); }), KORUND_WRITEERR);
    EXPECT_EQ(h.GetFileSize(), 10);
    h.Close();
    ASSERT_TRUE(platform::os::SetFileReadOnly(path, false));
    h.Open();
    EXPECT_FALSE(h.OpenedReadOnly());
    EXPECT_FALSE(h.ReadOnlyAttribute());
}

TEST_F(DiskFiles, ZeroByteWritesCutAndExtend) {
    const std::string path = Make("C.DAT", 1000);
    TFileHandler h;
    h.SetFileName(path);
    h.Open();
    EXPECT_EQ(h.Seek(soFromBeginning, 100), 100);
    h.Write(nullptr, 0);
    EXPECT_EQ(h.GetFileSize(), 100);
    EXPECT_EQ(h.Seek(soFromCurrent, 0), 100);  // the size query keeps the position
    h.Seek(soFromBeginning, 2000);
    h.Write(nullptr, 0);
    EXPECT_EQ(h.GetFileSize(), 2000);
    h.Flush();
    h.Close();
    const std::string content = Slurp(path);
    ASSERT_EQ(content.size(), 2000u);
    EXPECT_EQ(content[99], 'a' + 99 % 26);
    EXPECT_EQ(content[100], 0);
}

// The size looked at once under a lock holds while nothing but the handler's
// own writes, which it follows, changes the file through the process; a write
// through another handler, another lock or none (stamp 0) makes it be looked
// at again.
TEST_F(DiskFiles, ASizeKnownUnderALockFollowsOwnWritesAndIsLookedAtAgainAfterOthers) {
    const std::string path = Make("K.DAT", 1000);
    TFileHandler h, other;
    h.SetFileName(path);
    other.SetFileName(path);
    h.Open();
    other.Open();
    // Grown past the handlers, as only another writer could.
    const auto growOutside = [&](size_t n) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << std::string(n, 'x');
    };
    // n = 0: a cut or extension at the offset.
    const auto writeAt = [](TFileHandler& f, int64_t offset, int64_t n) {
        f.Seek(soFromBeginning, offset);
        f.Write(n > 0 ? "abcd" : nullptr, n);
    };
    EXPECT_EQ(h.GetFileSizeUnderLock(7), 1000);
    EXPECT_EQ(h.Seek(soFromCurrent, 0), 0);  // the position stays
    // The lock stamp says nobody else wrote: the known size holds; without
    // one, or under another lock, the file is looked at.
    growOutside(500);
    EXPECT_EQ(h.GetFileSizeUnderLock(7), 1000);
    EXPECT_EQ(h.GetFileSizeUnderLock(0), 1500);
    EXPECT_EQ(h.GetFileSizeUnderLock(8), 1500);
    writeAt(other, 1500, 4);
    EXPECT_EQ(h.GetFileSizeUnderLock(8), 1504);
    // The handler's own writes and cuts are followed without a look (what
    // grew outside meanwhile stays unseen): inside the file, past its end,
    // a cut, an extension.
    growOutside(50);
    const struct {
        int64_t Offset, Bytes, Size;
    } own[] = {{10, 4, 1504}, {1600, 4, 1604}, {100, 0, 100}, {5000, 0, 5000}};
    for (const auto& w : own) {
        writeAt(h, w.Offset, w.Bytes);
        EXPECT_EQ(h.GetFileSizeUnderLock(8), w.Size) << w.Offset;
    }
    EXPECT_EQ(h.GetFileSize(), 5000);
    // Another handler's write is not followed by this one: it looks again.
    writeAt(other, 6000, 4);
    EXPECT_EQ(h.GetFileSizeUnderLock(8), 6004);
    other.Close();
    h.Close();
}

// Closed and opened again, the handler looks at the file anew even under the
// same lock stamp: the file object opened may stand where the freed one
// stood, with its write stamps starting afresh, while the file changed.
TEST_F(DiskFiles, ASizeKnownUnderALockIsLookedAtAgainAfterTheHandlerIsOpenedAgain) {
    const std::string path = Make("R.DAT", 1000);
    TFileHandler h;
    h.SetFileName(path);
    int64_t size = 1000;
    for (const size_t grown : {0, 700, 600}) {
        // Grown while the handler was closed, as another writer could.
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(grown, 'x');
        size += static_cast<int64_t>(grown);
        h.Open();
        EXPECT_EQ(h.GetFileSizeUnderLock(7), size) << grown;
        h.Close();
    }
}

// A journal begun for a write looks at the file's size before the write
// reaches the file (the old length it keeps); the size known from that look
// follows the write, and a write refused before the file changed keeps it.
TEST_F(DiskFiles, ASizeLookedAtByTheJournalBegunForAWriteFollowsThatWrite) {
    struct TLookingJournal : IFileJournal {
        void BeforeWrite(TFileHandler& file, int64_t, int64_t) override {
            Seen = file.StoredSizeUnderLock(7);
            if (Refuse) RaiseTableError(KORUND_WRITEERR, file.FileName());
        }
        void AfterFlush(TFileHandler&) override {}
        int64_t Seen = -1;
        bool Refuse = false;
    };
    const struct {
        int64_t Offset, Bytes;
        bool Refuse;
        int64_t Seen, After;
    } cases[] = {{2000, 4, false, 1000, 2004}, {10, 4, false, 1000, 1000}, {600, 0, false, 1000, 600},
                 {2000, 4, true, 1000, 1000}};
    for (const auto& c : cases) {
        const std::string path = Make("J.DAT", 1000);
        TFileHandler h;
        h.SetFileName(path);
        h.Open();
        TLookingJournal journal;
        journal.Refuse = c.Refuse;
        h.SetJournal(&journal);
        h.Seek(soFromBeginning, c.Offset);
        if (c.Refuse)
            EXPECT_EQ(ErrorCodeOf([&] { h.Write("abcd", c.Bytes); }), KORUND_WRITEERR);
        else
            h.Write(c.Bytes > 0 ? "abcd" : nullptr, c.Bytes);
        EXPECT_EQ(journal.Seen, c.Seen) << c.Offset;
        // Grown outside afterwards: the size followed stays as it was.
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(50, 'x');
        EXPECT_EQ(h.StoredSizeUnderLock(7), c.After) << c.Offset;
        h.SetJournal(nullptr);
        h.Close();
    }
}

TEST_F(DiskFiles, CopyFromAShorterFileKeepsTheRestOfTheTarget) {
    const std::string source = Make("S.DAT", 10);
    const std::string target = Make("T.DAT", 100);
    std::ofstream(source, std::ios::binary) << "0123456789";
    TFileHandler h;
    h.SetFileName(target);
    h.Open();
    h.CopyFromFile(source);
    EXPECT_EQ(h.GetFileSize(), 100);
    h.Close();
    const std::string content = Slurp(target);
    EXPECT_EQ(content.substr(0, 10), "0123456789");
    EXPECT_EQ(content[10], 'a' + 10 % 26);
    // The source stays registered, closed, after the copy.
    EXPECT_NE(FileList->FindFile(source, false), nullptr);
    EXPECT_EQ(FileList->FindFile(source, false)->OpenCount(), 0);
}

TEST_F(DiskFiles, CopyToANewFileAndIntoMemory) {
    const std::string source = Make("S.DAT", 150000);
    TFileHandler h;
    h.SetFileName(source);
    h.Open();
    h.CopyToFile(dir / "COPY.DAT");
    EXPECT_EQ(Slurp(dir / "COPY.DAT"), Slurp(source));
    // An existing target is replaced by the copy.
    std::ofstream(dir / "SHORT.DAT", std::ios::binary) << std::string(200000, 'z');
    h.CopyToFile(dir / "SHORT.DAT");
    EXPECT_EQ(Slurp(dir / "SHORT.DAT"), Slurp(source));
    // The copied file is registered closed and opens through it again.
    TFileHandler copy;
    copy.SetFileName(dir / "copy.dat");
    copy.Open();
    EXPECT_EQ(copy.GetFileSize(), 150000);
    copy.Close();
    copy.DeleteFile();
    EXPECT_FALSE(platform::os::DiskFileExists(dir / "COPY.DAT"));
}

// A file whose reads fail after the first block, and one whose writes do.
class FailingFile : public TMemoryFile {
public:
    FailingFile(bool failReads) : TMemoryFile("FAILING", false, false), failReads_(failReads) {}
    int64_t Read(int32_t handle, void* buffer, int64_t count) override {
        if (failReads_ && ++reads_ > 1) {
            platform::os::SetLastError(platform::os::ERROR_READ_FAULT);
            return -1;
        }
        return TMemoryFile::Read(handle, buffer, count);
    }
    int64_t Write(int32_t handle, const void* buffer, int64_t count) override {
        if (!failReads_ && count > 0 && ++writes_ > 2) return count / 2;  // the set-up write and one block pass
        return TMemoryFile::Write(handle, buffer, count);
    }

private:
    bool failReads_;
    int reads_ = 0;
    int writes_ = 0;
};

TEST_F(DiskFiles, AFailedCopyIsReportedAndTheTargetCutToWhatWasCopied) {
    // Read failure: the copy reports 9217 and the target holds one block.
    std::vector<uint8_t> data(200000, 0x5A);
    for (bool inMemory : {false, true}) {
        FailingFile source(true);
        const int32_t sh = source.CreateFile();
        source.Write(sh, data.data(), static_cast<int64_t>(data.size()));
        const std::string target = dir / "READFAIL.DAT";
        EXPECT_EQ(FileList->CopyToFile(&source, sh, target, inMemory), -KORUND_READERR);
        EXPECT_EQ(platform::os::GetLastError(), platform::os::ERROR_READ_FAULT);
        if (inMemory) {
            EXPECT_EQ(FileList->FindFile(target, true)->GetSize(), FileCopyBufferSize);
        } else {
            EXPECT_EQ(Slurp(target).size(), static_cast<size_t>(FileCopyBufferSize));
        }
    }

    // Write failure: 9218, and a longer target is cut to the copied part.
    const std::string src = Make("SRC.DAT", 200000);
    FailingFile target(false);
    const int32_t th = target.CreateFile();
    std::vector<uint8_t> old(300000, 0xEE);
    target.Write(th, old.data(), static_cast<int64_t>(old.size()));
    EXPECT_EQ(FileList->CopyFromFile(&target, th, src, false), -KORUND_WRITEERR);
    EXPECT_EQ(target.GetSize(), FileCopyBufferSize);
}

TEST_F(DiskFiles, AWriteRefusedByTheSystemFailsTheCopy) {
    // A file size limit makes the disk refuse the second block.
    const std::string source = Make("BIG.DAT", 200000);
    const std::string target = dir / "LIMITED.DAT";
    ForkedChild child([&](const Channel&) {
        FreeFileList();
        CreateFileList();
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100000, 100000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
        TFileHandler h;
        h.SetFileName(source);
        try {
            h.Open();
            h.CopyToFile(target);
        } catch (const EKorundEngineError& e) {
            return e.ErrorCode == KORUND_WRITEERR && e.OSErrorCode == platform::os::ERROR_DISK_FULL ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Slurp(target).size(), static_cast<size_t>(FileCopyBufferSize));
}

TEST_F(DiskFiles, TemporaryFilesGoWithTheirLastHandle) {
    TFileHandler h;
    h.SetFileName(dir / "SORT.TMP");
    h.SetTemporary(true);
    h.CreateFile();
    h.Write("abc", 3);
    EXPECT_TRUE(platform::os::DiskFileExists(dir / "SORT.TMP"));
    h.Close();
    EXPECT_FALSE(platform::os::DiskFileExists(dir / "SORT.TMP"));

    const std::string path = Make("OPENED.TMP", 3);
    h.SetFileName(path);
    h.Open();
    h.Close();
    EXPECT_FALSE(platform::os::DiskFileExists(path));
    EXPECT_EQ(FileList->Count(), 0);
}

TEST_F(DiskFiles, RenameAndDeleteOfClosedFiles) {
    const std::string path = Make("OLD.DAT", 5);
    Make("TAKEN.DAT", 1);
    TFileHandler h;
    h.SetFileName(path);
    EXPECT_NE(ErrorCodeOf([&] { h.RenameFile(dir / "taken.dat"); }), 0);
    EXPECT_EQ(Slurp(dir / "TAKEN.DAT").size(), 1u);
    h.RenameFile(dir / "NEW.DAT");
    EXPECT_EQ(h.FileName(), dir / "NEW.DAT");
    EXPECT_TRUE(h.FileExists());
    EXPECT_FALSE(platform::os::DiskFileExists(path));
    h.DeleteFile();
    EXPECT_FALSE(h.FileExists());
}

TEST_F(DiskFiles, ReadSlotsOfIndexAndBlobFilesAreSharedByDefault) {
    TFileHandler h;
    for (const char* name : {"A.IDX", "a.blb", "X\\B.Idx"}) {
        h.SetFileName(name);
        EXPECT_TRUE(h.SharedReadSlots()) << name;
    }
    for (const char* name : {"A.DAT", "A.IDXX", "IDX", "A.TMP"}) {
        h.SetFileName(name);
        EXPECT_FALSE(h.SharedReadSlots()) << name;
    }
    h.SetFileName("B", ".IDX");
    EXPECT_TRUE(h.SharedReadSlots());
    h.SetFileName("B.IDX", ".TMP");
    EXPECT_FALSE(h.SharedReadSlots());
    h.SetSharedReadSlots(true);
    EXPECT_TRUE(h.SharedReadSlots());
}

TEST_F(DiskFiles, ReadSlotsSharedByNameFollowARename) {
    const std::string path = Make("MOVED.DAT", 3);
    TFileHandler h;
    h.SetFileName(path);
    EXPECT_FALSE(h.SharedReadSlots());
    h.RenameFile(dir / "MOVED.IDX");
    EXPECT_TRUE(h.SharedReadSlots());
    h.RenameFile(dir / "MOVED.DAT");
    EXPECT_FALSE(h.SharedReadSlots());
    h.RenameFile(dir / "MOVED.blb");
    EXPECT_TRUE(h.SharedReadSlots());
    h.DeleteFile();
}

}  // namespace
