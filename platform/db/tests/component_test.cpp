// The layer's components and links: owned components freed last first,
// free notification both ways, the loading state, and data links hearing
// of a dataset's changes (a master link following its master's row).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace platform::db {
namespace {

// Lives outside the components, so destructors can still write to it. Entries of earlier tests
// stay in it, so a test that compares the log clears it first.
std::vector<std::string> log;

class TLogged : public TComponent {
public:
    explicit TLogged(TComponent* owner, std::string name) : TComponent(owner) { SetName(name); }
    ~TLogged() override { log.push_back("free " + Name()); }
    bool loadedSeen = false;
    void Loaded() override {
        TComponent::Loaded();
        loadedSeen = true;
    }

protected:
    // The entry ends in 1 when the component that goes is the watched one and in 0 for another, as
    // std::to_string takes the bool as an integer. Operations other than opRemove leave no entry.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == TOperation::opRemove) log.push_back(Name() + " hears " + std::to_string(component == watched));
    }

public:
    // Compared by address and never followed, so it may point to a component that is already being
    // destroyed.
    TComponent* watched = nullptr;
};

TEST(Component, OwnedComponentsGoLastFirstAndWatchersAreTold) {
    log.clear();
    auto* owner = new TLogged(nullptr, "owner");
    auto* a = new TLogged(owner, "a");
    new TLogged(owner, "b");
    // On the stack and without an owner, so it outlives the delete below. Its own "free watcher"
    // is written after the log has been compared.
    TLogged watcher(nullptr, "watcher");
    watcher.watched = a;
    a->FreeNotification(&watcher);
    EXPECT_EQ(owner->FindComponent("B")->Name(), "b");
    // Frees a and b as well, so neither pointer may be followed from here on.
    delete owner;
    // The owner's own destructor body runs first; then b (created last),
    // then a, of whose end the watcher hears.
    const std::vector<std::string> expected = {"free owner", "free b", "free a", "watcher hears 1"};
    EXPECT_EQ(log, expected);
}

TEST(Component, LoadingLastsUntilLoaded) {
    TLogged c(nullptr, "c");
    c.BeginLoading();
    EXPECT_TRUE(c.Loading());
    // Goes through the override, which has to pass the call on to TComponent::Loaded before it
    // sets its own flag.
    c.Loaded();
    EXPECT_FALSE(c.Loading());
    EXPECT_TRUE(c.loadedSeen);
}

// A dataset of fixed rows by position.
class TRows : public TDataSet {
public:
    std::vector<TRecordBuffer> rows;
    TRows() {
        FieldDefs().Add("ID", TFieldType::ftInteger);
        // One value per row, matching the single field definition; the IDs are 1, 2 and 3, so an
        // ID is its position plus one.
        for (int64_t i = 1; i <= 3; ++i) rows.push_back({TVariant(i)});
    }

protected:
    void InternalOpen() override {}
    void InternalClose() override {}
    int InternalCount() const override { return static_cast<int>(rows.size()); }
    const TRecordBuffer& InternalRow(int pos) const override { return rows.at(static_cast<size_t>(pos)); }
};

class TCountingLink : public TDataLink {
public:
    int active = 0, changed = 0, records = 0;

protected:
    void ActiveChanged() override { ++active; }
    void DataSetChanged() override { ++changed; }
    void RecordChanged(TField*) override { ++records; }
};

TEST(DataLinks, LinksHearOfOpeningScrollingAndMissedChanges) {
    TRows rows;
    TDataSource source;
    source.SetDataSet(&rows);
    TCountingLink link;
    link.SetDataSource(&source);
    EXPECT_FALSE(link.Active());
    rows.Open();
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(link.active, 1);
    // Opening may already have reported changes, so the checks below compare with this count and
    // not with zero.
    const int before = link.changed;
    rows.Next();
    EXPECT_EQ(link.changed, before + 1);
    rows.DisableControls();
    rows.Next();
    EXPECT_EQ(link.changed, before + 1);
    // The move made while the controls were disabled is reported now, as one change.
    rows.EnableControls();
    EXPECT_EQ(link.changed, before + 2);
    rows.Close();
    EXPECT_FALSE(link.Active());
    // One call came from opening and one from closing.
    EXPECT_EQ(link.active, 2);
}

TEST(DataLinks, AMasterLinkFollowsItsMastersRow) {
    TRows master, detail;
    detail.Open();
    TDataSource source;
    source.SetDataSet(&master);
    TMasterDataLink link(&detail);
    std::vector<int64_t> seen;
    // Field 0 is "ID", the one name given to SetFieldNames below, so each call records the ID of
    // the master's current row. Both handlers are in place before the master opens, or its first
    // reports would be lost.
    link.OnMasterChange = [&] { seen.push_back(VarToInt(link.Fields().at(0)->Value())); };
    int disabled = 0;
    link.OnMasterDisable = [&] { ++disabled; };
    link.SetDataSource(&source);
    link.SetFieldNames("ID");
    master.Open();
    master.Next();
    master.Last();
    // Opening tells the link twice (active, then the dataset's change).
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 1, 2, 3}));
    master.Close();
    EXPECT_EQ(disabled, 1);
}

TEST(Fields, NativeFormsComeBackAsTheirValues) {
    struct TCase {
        TFieldType type;
        int size;
        TVariant value;
        int bytes;
    };
    const TCase cases[] = {
        {TFieldType::ftString, 5, TVariant(std::string("abc")), 6},  {TFieldType::ftSmallint, 0, TVariant(int64_t{-7}), 2},
        {TFieldType::ftWord, 0, TVariant(int64_t{65535}), 2},       {TFieldType::ftBoolean, 0, TVariant(true), 2},
        {TFieldType::ftInteger, 0, TVariant(int64_t{-123456}), 4},  {TFieldType::ftLargeint, 0, TVariant(int64_t{1} << 50), 8},
        {TFieldType::ftFloat, 0, TVariant(1.5), 8},                 {TFieldType::ftDate, 0, TVariant(46000.0), 4},
        {TFieldType::ftTime, 0, TVariant(0.5), 4},                  {TFieldType::ftDateTime, 0, TVariant(46000.25), 8},
        {TFieldType::ftBCD, 4, TVariant(12.5), 34},                 {TFieldType::ftBytes, 3, TVariant(std::string("\x01\x02\x03", 3)), 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(NativeDataSize(c.type, c.size), c.bytes);
        uint8_t buffer[64];
        ASSERT_TRUE(VariantToNative(c.type, c.size, c.value, buffer));
        // Variant equality compares the kind as well as the value, so an integer has to come back
        // as an integer. The fractions used, such as 1.5 and 46000.25, are exact in binary and
        // need no tolerance.
        EXPECT_EQ(NativeToVariant(c.type, c.size, buffer), c.value);
    }
    uint8_t buffer[8];
    // Null has no native form and is reported by false, whereas 70000, beyond the 65535 a word can
    // hold, throws.
    EXPECT_FALSE(VariantToNative(TFieldType::ftInteger, 0, TVariant{}, buffer));
    EXPECT_THROW(VariantToNative(TFieldType::ftWord, 0, TVariant(int64_t{70000}), buffer), EDatabaseError);
}

}  // namespace
}  // namespace platform::db
