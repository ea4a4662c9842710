// A table shared with other writers: the session's settings as they are at
// each use, headers whose counts do not fit the file, and the change check
// when the write lock gives back the table's own semaphores.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;
using testutil::ErrorCodeOf;
namespace fx = korund::fixtures;

namespace {

class SharedTableTest : public ::testing::Test {
protected:
    // Writes bytes into a file in place, as another program would.
    void Patch(const std::string& name, int64_t offset, const fx::Bytes& bytes) {
        std::fstream io(dir.File(name), std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(offset);
        io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void PatchI32(const std::string& name, int64_t offset, int32_t value) {
        fx::Bytes b;
        fx::PutI32(b, 0, value);
        Patch(name, offset, b);
    }
    int64_t Size(const std::string& name) { return static_cast<int64_t>(std::filesystem::file_size(dir.File(name))); }

    testutil::ScratchDir dir;
};

TEST_F(SharedTableTest, TheTableReadsTheSessionsSettingsAtEachUse) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T");
    EXPECT_FALSE(t->StorageSettings().ForceBufferFlush);
    db.session.SetForceBufferFlush(true);
    db.session.SetStrictChangeDetection(true);
    EXPECT_TRUE(t->StorageSettings().ForceBufferFlush);
    EXPECT_TRUE(t->StorageSettings().StrictChangeDetection);
    // Strict change detection: a record lock takes no record semaphore.
    EXPECT_FALSE(t->LockRecord(1));
    EXPECT_FALSE(t->RecordSemaphoreHeld());
    t->UnlockRecord(1);
    db.session.SetStrictChangeDetection(false);
    t->LockRecord(1);
    EXPECT_TRUE(t->RecordSemaphoreHeld());
    t->UnlockRecord(1);
    t->UnlockRecordSemaphore();
    // The record cache follows the cache size at its next trim.
    const int32_t S = t->RecordSize();
    db.session.DataCacheSize = 40 * S;
    t->DataFile().TrimRecordCache();
    EXPECT_EQ(t->DataFile().CacheCapacity(), 40);
    db.session.DataCacheSize = 3 * S;
    t->DataFile().TrimRecordCache();
    EXPECT_EQ(t->DataFile().CacheCapacity(), 3);
    // The private directory: where the temporary index file goes.
    const std::string other = dir.File("private");
    std::filesystem::create_directory(other);
    db.session.SetPrivateDir(other);
    EXPECT_EQ(t->StorageSettings().PrivateDirectory, db.session.GetPrivateDir());
    db.Close(t);
}

// Another program wrote a header whose next record number lies far beyond
// the file (and raised the change counter): the table refuses it instead of
// filling the gap with free slots.
TEST_F(SharedTableTest, AHeaderCountingSlotsTheFileLacksIsRefused) {
    Database a(dir.Path());
    a.CreateClosed("T");
    TDataTable* t = a.Open("T");
    for (int i = 1; i <= 3; ++i) Append(*t, i, Label('r', i));
    const int64_t before = Size("T.DAT");
    const int32_t counter = t->DataChangeCounter();
    PatchI32("T.DAT", 13, 1000000);     // next record number
    PatchI32("T.DAT", 0, counter + 1);  // change counter
    EXPECT_EQ(ErrorCodeOf([&] { Append(*t, 4, "gap"); }), 8961);
    t->UnlockRecordSemaphore();
    t->UnlockWrite();
    EXPECT_EQ(Size("T.DAT"), before);
    a.Close(t);
    // Nor does a new opener take it.
    Database b(dir.Path());
    EXPECT_EQ(ErrorCodeOf([&] { b.Open("T"); }), 8961);
    EXPECT_EQ(Size("T.DAT"), before);
}

// A file cut below what its header counts (the header unchanged, so no
// change shows): an append fills in no slot that it did not append itself.
TEST_F(SharedTableTest, AGapFillStopsAtWhatWasAppended) {
    Database writer(dir.Path());
    writer.CreateClosed("T");
    TDataTable* w = writer.Open("T");
    for (int i = 1; i <= 5; ++i) Append(*w, i, Label('r', i));
    writer.Close(w);
    Database a(dir.Path());
    TDataTable* t = a.Open("T");
    const int64_t cut = Size("T.DAT") - 3 * static_cast<int64_t>(t->RecordSize());
    std::filesystem::resize_file(dir.File("T.DAT"), cut);
    EXPECT_EQ(ErrorCodeOf([&] { Append(*t, 6, "six"); }), 8961);
    EXPECT_EQ(Size("T.DAT"), cut);
    t->UnlockRecord(6);
    t->UnlockRecordSemaphore();
    t->UnlockWrite();
    t->DataFile().DiscardRecords();
    a.Close(t);
}

// The table holds its read semaphore and takes the write lock, which covers
// the slots it gives up. A change by another writer that lands when the write
// region is given back, before the slots are taken again, is seen.
TEST_F(SharedTableTest, GivingBackTheWriteLockChecksForChanges) {
    Database a(dir.Path());
    a.CreateClosed("T");
    TDataTable* t = a.Open("T");
    Append(*t, 1, "before");
    t->LockReadSemaphore();
    EXPECT_EQ(Read(*t, 1).Name, "before");
    t->LockWrite();
    // The other writer's change: the record and the header's change counter.
    const int64_t slot = 127 + 768LL * t->FieldCount() + t->FieldDescriptor(2)->NullOffset + 1;
    Patch("T.DAT", slot, fx::Bytes{'a', 'f', 't', 'e', 'r', 0});
    const int32_t counter = t->DataChangeCounter();
    PatchI32("T.DAT", 0, counter + 1);
    t->UnlockWrite();
    EXPECT_TRUE(t->ReadSemaphoreHeld());
    EXPECT_EQ(t->DataChangeCounter(), counter + 1);
    EXPECT_EQ(Read(*t, 1).Name, "after");
    t->UnlockReadSemaphore();
    a.Close(t);
}

}  // namespace
