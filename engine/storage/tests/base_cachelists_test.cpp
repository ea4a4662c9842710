// The sorted item list and the numbered item table of the caches against
// plain containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/cachelists.h"

namespace korund {
namespace {

struct Item {
    int number = 0;
};

TEST(SortedItems, FollowsAVectorThroughInsertsAndErasesAnywhere) {
    std::vector<Item> items(4000);
    for (size_t i = 0; i < items.size(); ++i) items[i].number = static_cast<int>(i);
    TSortedItems<Item> list;
    std::vector<Item*> model;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        const int choice = static_cast<int>(random() % 10);
        if (choice < 5 || model.empty()) {
            // Mostly at the ends, as scans do, sometimes anywhere.
            const size_t pos = choice == 0   ? 0
                               : choice == 1 ? model.size()
                                             : static_cast<size_t>(random() % (model.size() + 1));
            Item* item = &items[static_cast<size_t>(random() % items.size())];
            list.insert(pos, item);
            model.insert(model.begin() + static_cast<long>(pos), item);
        } else if (choice < 9) {
            const size_t pos = choice == 5   ? 0
                               : choice == 6 ? model.size() - 1
                                             : static_cast<size_t>(random() % model.size());
            list.erase(pos);
            model.erase(model.begin() + static_cast<long>(pos));
        } else {
            const int mod = 2 + static_cast<int>(random() % 5);
            auto pred = [mod](const Item* i) { return i->number % mod == 0; };
            const size_t before = model.size();
            std::erase_if(model, pred);
            EXPECT_EQ(list.erase_if(pred), before - model.size());
        }
        ASSERT_EQ(list.size(), model.size()) << step;
        if (step % 97 == 0) {
            // Lookups by number over a sorted copy.
            TSortedItems<Item> sorted;
            std::vector<Item*> order = model;
            std::sort(order.begin(), order.end(), [](const Item* a, const Item* b) { return a->number < b->number; });
            for (Item* i : order) sorted.push_back(i);
            size_t finger = static_cast<size_t>(random() % (order.size() + 1));
            for (int k = -1; k <= 4001; k += 13) {
                auto it = std::lower_bound(order.begin(), order.end(), k,
                                           [](const Item* i, int v) { return i->number < v; });
                ASSERT_EQ(sorted.LowerBound(k, [](const Item* i) { return i->number; }, finger),
                          static_cast<size_t>(it - order.begin()))
                    << k;
            }
        }
        ASSERT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end())) << step;
        if (!model.empty()) {
            EXPECT_EQ(list.front(), model.front());
            EXPECT_EQ(list.back(), model.back());
            EXPECT_EQ(list[model.size() / 2], model[model.size() / 2]);
        }
    }
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

// Numbers in runs (scans), in strides of the table size (the home slots'
// worst case for a plain mask) and anywhere, added and removed in random
// order: the table must find exactly what a map holds.
template <class Table>
void FollowAMapThroughInsertsAndErases(Table& table) {
    std::vector<Item> items(6000);
    for (size_t i = 0; i < items.size(); ++i) {
        const int k = static_cast<int>(i);
        items[i].number = i < 2000 ? 100000 + k : i < 4000 ? (k - 1999) * 1024 : 1 + k * 7919 % 2000003;
    }
    std::map<int, Item*> model;
    std::mt19937 random(11);
    for (int step = 0; step < 60000; ++step) {
        Item* item = &items[random() % items.size()];
        const int choice = static_cast<int>(random() % 3);
        if (choice < 2) {
            const bool fresh = model.emplace(item->number, item).second;
            ASSERT_EQ(table.Insert(item->number, item), fresh) << step;
        } else {
            // Two items may share a number: only the one held leaves.
            auto it = model.find(item->number);
            const bool held = it != model.end() && it->second == item;
            if (held) model.erase(it);
            ASSERT_EQ(table.Erase(item->number, item), held) << step;
        }
        ASSERT_EQ(table.size(), model.size());
        if (step % 211 == 0) {
            for (const Item& i : items) {
                auto it = model.find(i.number);
                ASSERT_EQ(table.Find(i.number), it == model.end() ? nullptr : it->second) << step;
            }
            size_t visited = 0;
            table.ForEach([&](Item* i) {
                ++visited;
                EXPECT_EQ(model.at(i->number), i);
            });
            EXPECT_EQ(visited, model.size());
        }
    }
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.Find(items[0].number), nullptr);
}

TEST(NumberedItems, FollowsAMapThroughInsertsAndErasesOfAnyNumbers) {
    TNumberedItems<Item> table;
    FollowAMapThroughInsertsAndErases(table);
}

// Rooms handed back, kept with stale slots in them and handed out again.
struct TStaleRooms {
    static inline std::vector<std::vector<TNumberedSlot<Item>>> kept;
    static inline int out = 0;
    template <class Slot>
    static std::vector<Slot> Take(size_t n) {
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].capacity() >= n) {
                std::vector<Slot> room = std::move(kept[i]);
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                ++out;
                return room;
            }
        ++out;
        return {};
    }
    template <class Slot>
    static void Give(std::vector<Slot>& slots) noexcept {
        if (slots.capacity() == 0) return;
        --out;
        // Slots that point at an item of another table, left in the room.
        static Item stranger{};
        slots.assign(slots.capacity(), Slot{7, &stranger});
        slots.clear();
        kept.push_back(std::move(slots));
        slots = {};
    }
};

// A table whose rooms come from earlier tables finds what a fresh one
// finds, nothing of what the rooms held, and gives every room back.
TEST(NumberedItems, ARoomOfATableGoneHoldsNothingForTheNextTable) {
    for (int round = 0; round < 2; ++round) {
        TNumberedItems<Item, TStaleRooms> table;
        EXPECT_EQ(table.Find(7), nullptr);
        FollowAMapThroughInsertsAndErases(table);
    }
    EXPECT_EQ(TStaleRooms::out, 0);
    EXPECT_FALSE(TStaleRooms::kept.empty());
    TStaleRooms::kept.clear();
}

// A table that held many items and kept some: its last items erased one by
// one before the clear (as a sparse table's are) or cleared with it, it
// holds nothing afterwards, finds none of them, and takes them all again.
TEST(NumberedItems, AClearedOrEmptiedTableOfManySlotsFindsNothingAndTakesItemsAgain) {
    std::vector<Item> items(1001);
    for (int i = 0; i <= 1000; ++i) items[i].number = i;
    for (const bool oneByOne : {false, true}) {
        for (const int keptCount : {0, 1, 5, 700}) {
            SCOPED_TRACE(std::to_string(oneByOne) + " " + std::to_string(keptCount));
            TNumberedItems<Item> table;
            for (int n = 1; n <= 1000; ++n) ASSERT_TRUE(table.Insert(n, &items[n]));
            // The numbers kept lie spread over the slots.
            const auto kept = [&](int n) { return n * 7 % 1000 < keptCount; };
            for (int n = 1; n <= 1000; ++n) {
                if (!kept(n)) {
                    ASSERT_TRUE(table.Erase(n, &items[n]));
                }
            }
            ASSERT_EQ(table.size(), static_cast<size_t>(keptCount));
            for (int n = 1; oneByOne && n <= 1000; ++n) {
                if (kept(n)) {
                    ASSERT_TRUE(table.Erase(n, &items[n]));
                }
            }
            table.clear();
            EXPECT_TRUE(table.empty());
            for (int n = 0; n <= 1000; ++n) ASSERT_EQ(table.Find(n), nullptr) << n;
            int visited = 0;
            table.ForEach([&](Item*) { ++visited; });
            EXPECT_EQ(visited, 0);
            for (int n = 1000; n >= 1; --n) ASSERT_TRUE(table.Insert(n, &items[n]));
            for (int n = 1; n <= 1000; ++n) ASSERT_EQ(table.Find(n), &items[n]) << n;
        }
    }
}

// A window of consecutive numbers slides to the end and starts again from 1
// while the last pass's numbers are still there, at several window sizes
// (the table then takes the new run in a generation of its own): the table
// must follow a map, and a later pass finds every number of its window.
TEST(NumberedItems, AScanStartingAgainWhileTheLastPassIsHeldFollowsAMap) {
    for (const int window : {40, 409, 4096}) {
        SCOPED_TRACE(window);
        constexpr int kLast = 30000;
        std::vector<Item> items(kLast + 1);
        for (int i = 0; i <= kLast; ++i) items[i].number = i;
        TNumberedItems<Item> table;
        std::map<int, Item*> model;
        std::deque<int> held;
        for (int pass = 0; pass < 3; ++pass) {
            for (int n = 1; n <= kLast; ++n) {
                if (static_cast<int>(held.size()) == window) {
                    const int oldest = held.front();
                    held.pop_front();
                    ASSERT_TRUE(table.Erase(oldest, &items[oldest])) << pass << " " << n;
                    model.erase(oldest);
                }
                ASSERT_EQ(table.Find(n), nullptr);
                ASSERT_TRUE(table.Insert(n, &items[n]));
                ASSERT_FALSE(table.Insert(n, &items[n]));
                // The oldest number held may sit in the older generation.
                if (!held.empty()) {
                    ASSERT_FALSE(table.Insert(held.front(), &items[held.front()])) << n;
                }
                model.emplace(n, &items[n]);
                held.push_back(n);
                ASSERT_EQ(table.size(), model.size());
                if (n % 997 == 0 || n < 5) {
                    for (const auto& [number, item] : model) ASSERT_EQ(table.Find(number), item) << n;
                    ASSERT_EQ(table.Find(held.front() - 1), nullptr);
                }
            }
        }
        size_t visited = 0;
        table.ForEach([&](Item* i) {
            ++visited;
            EXPECT_EQ(model.at(i->number), i);
        });
        EXPECT_EQ(visited, model.size());
    }
}

}  // namespace
}  // namespace korund
