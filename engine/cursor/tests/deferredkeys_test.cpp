// Appends whose internal keys are kept aside and go into the internal index
// in one pass: the table then answers as one filled key by key, also when a
// delete, a change, a sort or a close comes while keys are still kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/datasort.h"
#include "engine/storage/indexformat.h"

namespace korund::cursortest {
namespace {

class DeferredKeysTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        def.Fields = {Field("K", ftInteger), Field("S", ftString, 8)};
    }

    // A table filled by the steps, once with kept keys and once without.
    using TSteps = std::function<void(TDataCursor&, bool deferred)>;

    // What the table shows: its record count, then the K of every record in
    // the internal index's order and in natural order.
    static std::string Picture(TDataCursor& c) {
        std::vector<uint8_t> record = c.NewRecordBuffer();
        std::string out = std::to_string(c.GetRecordCount()) + ":";
        for (uint8_t index : {static_cast<uint8_t>(SysDeletedSlot), NaturalOrderIndex}) {
            c.SelectIndex(index);
            c.SetToBegin();
            while (c.GetNextRecord(record.data()) == 0) out += " " + std::to_string(c.GetFieldInt(1, record.data()));
            out += " |";
        }
        return out;
    }

    static void Append(TDataCursor& c, int from, int to) {
        std::vector<uint8_t> record = c.NewRecordBuffer();
        for (int k = from; k < to; ++k) {
            c.InitRecord(record.data());
            c.PutFieldInt(1, record.data(), k);
            c.PutFieldString(2, record.data(), "r" + std::to_string(k % 7));
            c.AppendRecord(record.data(), /*reposition=*/false);
        }
    }

    TTableDefinition def;
};

TEST_F(DeferredKeysTest, KeptKeysGiveTheTableOfKeysInsertedOneByOne) {
    struct Case {
        const char* What;
        TSteps Steps;
    };
    const Case cases[] = {
        // Past one page of internal keys, so the index has a root node.
        {"fill, then delete", [](TDataCursor& c, bool deferred) {
             c.SetDeferInternalKeys(deferred);
             Append(c, 0, 3000);
             c.SetDeferInternalKeys(false);
             DeleteEvery(c, 10);
         }},
        // A delete while keys are kept puts them in first; the freed slots
        // are taken again by later appends.
        {"delete while kept", [](TDataCursor& c, bool deferred) {
             c.SetDeferInternalKeys(deferred);
             Append(c, 0, 700);
             DeleteEvery(c, 3);
             c.SetDeferInternalKeys(deferred);
             Append(c, 700, 1500);
             c.SetDeferInternalKeys(false);
         }},
        {"sort while kept", [](TDataCursor& c, bool deferred) {
             c.SetDeferInternalKeys(deferred);
             Append(c, 0, 900);
             TSortSpec spec;
             TFieldDesc s = c.FieldDescriptor(2);
             spec.Fields = {s, c.FieldDescriptor(1)};
             c.SortRecords(spec);
             Append(c, 900, 1000);
             c.SetDeferInternalKeys(false);
         }},
        {"emptied while kept", [](TDataCursor& c, bool deferred) {
             c.SetDeferInternalKeys(deferred);
             Append(c, 0, 800);
             c.EmptyTable();
             Append(c, 800, 1300);
             c.SetDeferInternalKeys(false);
         }},
    };
    for (const Case& k : cases) {
        std::string pictures[2];
        for (const bool deferred : {false, true}) {
            const std::string name = std::string(deferred ? "D" : "N") + std::to_string(&k - cases);
            Create(name, def);
            TDataCursor& c = NewCursor(name, /*exclusive=*/true);
            c.Open();
            k.Steps(c, deferred);
            pictures[deferred] = Picture(c);
        }
        EXPECT_EQ(pictures[true], pictures[false]) << k.What;
    }
}

// A sort renumbers the records it keeps 1..n and makes the internal index
// from those numbers without reading the records: the table then answers as
// one holding the same rows appended in that order, through deletes, later
// appends and a reopen.
TEST_F(DeferredKeysTest, ASortedTableAnswersAsTheSameRowsAppendedInOrder) {
    const auto steps = [](TDataCursor& c) {
        DeleteEvery(c, 3);
        Append(c, 5000, 5100);
    };
    for (const bool deferred : {false, true}) {
        const std::string sorted = deferred ? "SD" : "SN";
        const std::string appended = deferred ? "AD" : "AN";
        std::string pictures[2];
        {
            Create(sorted, def);
            TDataCursor& c = NewCursor(sorted, /*exclusive=*/true);
            c.Open();
            c.SetDeferInternalKeys(deferred);
            // Every K twice, backwards; the sort keeps one of each, K 0..1499
            // in order (past one page of internal keys).
            std::vector<uint8_t> record = c.NewRecordBuffer();
            for (int k = 2999; k >= 0; --k) {
                c.InitRecord(record.data());
                c.PutFieldInt(1, record.data(), k / 2);
                c.AppendRecord(record.data(), /*reposition=*/false);
            }
            TSortSpec spec;
            spec.Fields = {c.FieldDescriptor(1)};
            spec.Distinct = true;
            c.SortRecords(spec);
            steps(c);
            c.Close();
        }
        {
            Create(appended, def);
            TDataCursor& c = NewCursor(appended, /*exclusive=*/true);
            c.Open();
            c.SetDeferInternalKeys(deferred);
            std::vector<uint8_t> record = c.NewRecordBuffer();
            for (int k = 0; k < 1500; ++k) {
                c.InitRecord(record.data());
                c.PutFieldInt(1, record.data(), k);
                c.AppendRecord(record.data(), /*reposition=*/false);
            }
            steps(c);
            c.Close();
        }
        for (int i = 0; i < 2; ++i) {
            TDataCursor& c = NewCursor(i == 0 ? sorted : appended, /*exclusive=*/true);
            c.Open();
            pictures[i] = Picture(c);
        }
        EXPECT_EQ(pictures[0], pictures[1]) << (deferred ? "kept keys" : "keys put at once");
        EXPECT_EQ(pictures[0].substr(0, 5), "1100:");
    }
}

TEST_F(DeferredKeysTest, KeysStillKeptAtTheCloseReachTheFile) {
    Create("T", def);
    {
        TDataCursor& c = NewCursor("T", /*exclusive=*/true);
        c.Open();
        c.SetDeferInternalKeys(true);
        Append(c, 0, 1200);
        c.Close();
    }
    TDataCursor& c = NewCursor("T", /*exclusive=*/true);
    c.Open();
    const std::string picture = Picture(c);
    DeleteEvery(c, 2);
    EXPECT_EQ(c.GetRecordCount(), 600);
    std::string expected = "1200:";
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 1200; ++k) expected += " " + std::to_string(k);
        expected += " |";
    }
    EXPECT_EQ(picture, expected);
}

}  // namespace
}  // namespace korund::cursortest
