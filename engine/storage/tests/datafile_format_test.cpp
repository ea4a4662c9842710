// The data file against golden bytes assembled by the fixture writer: what
// the file handler writes, and what it reads back from such a file.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/datafile.h"
#include "fixtures.h"
#include "platform/os/clock.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

// ID (auto-increment), NAME string[10], AMOUNT float: S = 9 + 12 + 9 = 30.
std::vector<TFieldDesc> Fields() {
    std::vector<TFieldDesc> f(3);
    f[0].Name = "ID";
    f[0].FieldType = ftInteger;
    f[0].SubType = fstAutoInc;
    f[1].Name = "NAME";
    f[1].FieldType = ftString;
    f[1].Size = 10;
    f[1].Description = "Name of it";
    f[2].Name = "AMOUNT";
    f[2].FieldType = ftFloat;
    f[2].DefaultValue = "1.5";
    return f;
}

// Describes the same three fields as Fields(), but in the fixture writer's raw codes: 6, 1 and 7
// stand where Fields() has ftInteger, ftString and ftFloat, and 29 where it has fstAutoInc. Change
// both together, or the byte comparison in WritesTheGoldenHeader fails.
fx::DatBuilder Builder() {
    fx::DatBuilder b;
    fx::FieldSpec id;
    id.name = "ID";
    id.type = 6;
    id.subtype = 29;
    fx::FieldSpec name;
    name.name = "NAME";
    name.type = 1;
    name.size = 10;
    name.description = "Name of it";
    fx::FieldSpec amount;
    amount.name = "AMOUNT";
    amount.type = 7;
    amount.defaultText = "1.5";
    b.AddField(id);
    b.AddField(name);
    b.AddField(amount);
    return b;
}

struct Row {
    const char* name;
    double amount;
};
const Row kRows[3] = {{"Alpha", 1.5}, {"Beta", -2.25}, {"Gamma", 1e10}};

// The golden file: three records (ids 1..3), slot 2 freed afterwards.
fx::Bytes Golden(bool encrypted) {
    fx::DatBuilder b = Builder();
    for (int i = 0; i < 3; ++i) {
        int32_t n = i + 1;
        // The rows become Slot(0, 1, 1), Slot(1, 0, 2) and Slot(0, 3, 3). The second argument is
        // the slot's own number for a live row and 0 for the freed one, which has no further free
        // slot to point to.
        fx::Bytes slot = b.Slot(i == 1 ? 1 : 0, i == 1 ? 0 : n, n);
        // Zeroed and copied whole, eleven bytes for ten characters and a terminator, so the bytes
        // after a short name are fixed too.
        char name[11] = {};
        std::strncpy(name, kRows[i].name, 10);
        b.SetField(slot, 1, name, 11);
        b.SetField(slot, 2, &kRows[i].amount, 8);
        b.AddSlot(slot);
    }
    fx::DatHeaderSpec h;
    h.changeCounter = 1;
    // Has to agree with the slot marked as freed in the loop above.
    h.freeHead = 2;
    // Freeing a row does not lower this value: three ids were handed out, so it stays 3.
    h.lastAutoInc = 3;
    // 1 January 2000 at midnight: date serial 36526.
    h.stamp = 36526.0 - 693594.0;
    h.description = "Golden";
    h.encrypted = encrypted;
    // Set for the plain file as well, where ReadsTheGoldenFile expects the password to come back
    // empty.
    h.password = "Secret";
    h.userMajor = 1;
    h.pending = 1;
    return b.Build(h);
}

// Writes row i straight into the record's buffer at the descriptors' offsets, so the table's
// header must have been created first. Each value follows a flag byte, set to 1 here because the
// field has a value. ID is not touched, although the golden file expects 1 to 3 there. The dirty
// mark is what makes WriteDirtyRecords pick the record up.
void FillRecord(TRecord* r, const TDataFile& file, int i) {
    uint8_t* buf = r->GetBuffer();
    const TFieldDesc* name = file.FieldDescriptor(2);
    const TFieldDesc* amount = file.FieldDescriptor(3);
    buf[name->NullOffset] = 1;
    std::strncpy(reinterpret_cast<char*>(buf + name->NullOffset + 1), kRows[i].name, 10);
    buf[amount->NullOffset] = 1;
    std::memcpy(buf + amount->NullOffset + 1, &kRows[i].amount, 8);
    r->SetDirty(true);
}

// The parameter says whether the table is encrypted, so each test body runs once plain and once
// encrypted. Tests create their TDataFile as a local, which therefore goes before the owner and
// the directory it uses.
class DataFileFormat : public ::testing::TestWithParam<bool> {
protected:
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    // No test sets or advances it, so its starting time has to be the one that gives the stamp in
    // Golden().
    platform::os::ManualClock clock;
};

TEST_P(DataFileFormat, NewTableIsHeaderAndDescriptors) {
    platform::os::ScopedClock useClock(clock);
    const std::string path = dir.File("NEW.DAT");
    TDataFile file(&owner);
    file.SetFileName(path);
    file.CreateHeader(0, 0, 1, 0, GetParam(), "Secret", "Golden", 0, Fields());
    EXPECT_EQ(file.RecordSize(), 30);
    // ID takes bytes 5 to 8. NAME starts at 9 with a flag byte and eleven bytes of text, AMOUNT at
    // 21 with a flag byte and eight bytes, which ends the record at 30.
    EXPECT_EQ(file.FieldDescriptor(1)->NullOffset, 5);
    EXPECT_EQ(file.FieldDescriptor(2)->NullOffset, 9);
    EXPECT_EQ(file.FieldDescriptor(3)->NullOffset, 21);
    file.WriteFieldDescriptors();
    file.WriteHeader(false);
    // 127 bytes of header and 768 for each of the three descriptors, 2431 in all.
    EXPECT_EQ(testutil::ReadAll(path).size(), 127u + 3 * 768);
    // The first append is slot 1 at that offset; the file grows only when the
    // slot is written.
    TRecord* r = nullptr;
    ASSERT_TRUE(file.AllocRecord(nullptr, r));
    EXPECT_EQ(r->RecordNumber(), 1);
    EXPECT_EQ(file.SlotOffset(1), 127 + 3 * 768);
    r->Initialize(true);
    FillRecord(r, file, 0);
    file.ReleaseRecord(r);
    EXPECT_EQ(testutil::ReadAll(path).size(), 127u + 3 * 768);
    EXPECT_TRUE(file.WriteDirtyRecords());
    EXPECT_EQ(testutil::ReadAll(path).size(), 127u + 3 * 768 + 30);
}

TEST_P(DataFileFormat, WritesTheGoldenHeader) {
    platform::os::ScopedClock useClock(clock);
    const bool encrypted = GetParam();
    const std::string path = dir.File("GOLDEN.DAT");
    TDataFile file(&owner);
    file.SetFileName(path);
    file.CreateHeader(0, 0, 1, 0, encrypted, "Secret", "Golden", 0, Fields());
    TRecord* records[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(file.AllocRecord(nullptr, records[i]));
        records[i]->Initialize(true);
        FillRecord(records[i], file, i);
        file.ReleaseRecord(records[i]);
    }
    // The freed slot must keep its old field bytes, since Golden() fills in Beta and its amount
    // there too.
    file.FreeRecord(records[1]);
    EXPECT_TRUE(file.WriteDirtyRecords());
    EXPECT_TRUE(file.WriteHeader(false));
    EXPECT_TRUE(file.WriteFieldDescriptors());
    EXPECT_FALSE(file.WriteHeader(false));  // nothing pending: nothing written
    // The file is closed before its bytes are read back through a separate path.
    file.Close();
    EXPECT_EQ(testutil::FirstDifference(testutil::ReadAll(path), Golden(encrypted)), -1);
}

TEST_P(DataFileFormat, ReadsTheGoldenFile) {
    const bool encrypted = GetParam();
    const std::string path = dir.File("GOLDEN.DAT");
    testutil::WriteAll(path, Golden(encrypted));
    TDataFile file(&owner);
    file.SetFileName(path);
    file.Open();
    file.VerifyHeader();
    EXPECT_EQ(file.IsEncrypted(), encrypted);
    EXPECT_EQ(file.GetDescription(), "Golden");
    EXPECT_EQ(file.GetPassword(), encrypted ? "Secret" : "");
    EXPECT_EQ(file.FieldCount(), 3);
    EXPECT_EQ(file.RecordSize(), 30);
    EXPECT_EQ(file.SlotCount(), 3);
    EXPECT_EQ(file.LastAutoIncValue(), 3);
    EXPECT_EQ(file.UserMajorVersion(), 1);
    EXPECT_EQ(file.GetFreeRecordSlot(), 2);
    EXPECT_EQ(file.BlobBlockSize(), 512);
    EXPECT_EQ(file.FieldDescriptor(2)->Name, "NAME");
    EXPECT_EQ(file.FieldDescriptor(2)->Description, "Name of it");
    EXPECT_EQ(file.FieldDescriptor(3)->DefaultValue, "1.5");
    // The lookup ignores case, and positions count from 1.
    EXPECT_EQ(file.FieldPosition("amount"), 3);
    for (int i = 0; i < 3; ++i) {
        TRecord* r = nullptr;
        // A freed slot can still be read: the call succeeds for slot 2 as well, and only IsDeleted
        // tells it apart.
        ASSERT_TRUE(file.ReadRecord(nullptr, i + 1, r));
        EXPECT_EQ(r->RecordNumber(), i + 1);
        EXPECT_EQ(r->GetRecordId(), i + 1);
        EXPECT_EQ(r->IsDeleted(), i == 1);
        const uint8_t* buf = r->GetBuffer();
        // NAME's flag is at offset 9, so its text starts at 10; AMOUNT's flag is at 21, so its
        // value starts at 22. The value is copied out with memcpy because that offset is not
        // aligned for a double.
        EXPECT_STREQ(reinterpret_cast<const char*>(buf + 10), kRows[i].name);
        double amount;
        std::memcpy(&amount, buf + 22, 8);
        EXPECT_EQ(amount, kRows[i].amount);
        file.ReleaseRecord(r);
    }
}

TEST(DataFileScrambling, SlotBytesDependOnlyOnTheSlot) {
    // Two encrypted slots with the same plain bytes scramble alike, and the
    // header's counters stay plain.
    fx::Bytes golden = Golden(true);
    const size_t base = 127 + 3 * 768;
    fx::Bytes plain = Golden(false);
    EXPECT_EQ(std::vector<uint8_t>(golden.begin(), golden.begin() + 35),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 35));
    EXPECT_NE(golden[base], plain[base]);
    fx::Bytes slot(golden.begin() + base, golden.begin() + base + 30);
    // Scrambling is its own inverse: running it over the encrypted bytes of slot 1 with the same
    // two seeds gives the plain slot back, with no slot number or password passed in.
    fx::Scramble(slot.data(), slot.size(), fx::kDataSeed[0], fx::kDataSeed[1]);
    EXPECT_EQ(slot, fx::Bytes(plain.begin() + base, plain.begin() + base + 30));
    // The format's seed values are the engine's.
    EXPECT_EQ(TableDataSeed.Low, fx::kDataSeed[0]);
    EXPECT_EQ(TableDataSeed.High, fx::kDataSeed[1]);
    EXPECT_EQ(TableTextSeed.Low, fx::kTextSeed[0]);
    EXPECT_EQ(TableTextSeed.High, fx::kTextSeed[1]);
    EXPECT_EQ(IndexFileSeed.Low, fx::kIndexSeed[0]);
    EXPECT_EQ(IndexFileSeed.High, fx::kIndexSeed[1]);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, DataFileFormat, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

}  // namespace
