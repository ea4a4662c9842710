// The failure-path helpers and the use guard.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/storage/steps.h"
#include "engine/storage/usepin.h"

namespace korund {
namespace {

// Counts uses the way a guarded object does; it starts with the one use that a guard takes over.
struct Item {
    int uses = 1;
    void Release() { --uses; }
};

TEST(UseGuard, GivesTheUseBackOnEveryPath) {
    Item a, b;
    try {
        // Constructing the guard adds no use, it adopts the existing one. Unwinding destroys it
        // before the handler runs, so the count is already 0 afterwards.
        TUsePtr<Item> held(&a);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(a.uses, 0);
    {
        TUsePtr<Item> cur(&a);
        // Puts back the use that cur is to give up; without it the assignment below would drive
        // the count to -1.
        a.uses = 1;
        TUsePtr<Item> next(&b);
        cur = std::move(next);  // gives back the old use
        EXPECT_EQ(a.uses, 0);
        EXPECT_EQ(b.uses, 1);
    }
    EXPECT_EQ(b.uses, 0);
    Item c;
    TUsePtr<Item> handed(&c);
    Item* out = handed.release();  // handed on: no release
    EXPECT_EQ(out->uses, 1);
}

TEST(FailureSteps, UndoRunsOnlyWhileAnErrorUnwinds) {
    int undone = 0;
    {
        // Leaving the scope normally must not run the undo step.
        TOnFailure undo([&] { ++undone; });
    }
    EXPECT_EQ(undone, 0);
    EXPECT_THROW(
        {
            TOnFailure undo([&] {
                ++undone;
                // An exception escaping a destructor during unwinding would end the program, so
                // the guard has to swallow this one.
                throw std::logic_error("undo failed");  // dropped: the first error counts
            });
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_EQ(undone, 1);
    EXPECT_THROW(
        {
            TOnFailure undo([&] { ++undone; });
            undo.Dismiss();
            throw std::runtime_error("later");
        },
        std::runtime_error);
    EXPECT_EQ(undone, 1);
}

TEST(FailureSteps, EveryStepRunsAndTheFirstErrorWins) {
    TStepGuard steps;
    std::string ran;
    steps.Run([&] { ran += 'a'; });
    // Run catches the error, so the third step still executes; only the first error is kept for
    // Rethrow.
    steps.Run([&] {
        ran += 'b';
        throw std::runtime_error("first");
    });
    steps.Run([&] {
        ran += 'c';
        throw std::logic_error("second");
    });
    EXPECT_EQ(ran, "abc");
    EXPECT_TRUE(steps.Failed());
    try {
        steps.Rethrow();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    // With no failed step Rethrow simply returns, so callers can call it unconditionally.
    TStepGuard clean;
    clean.Run([] {});
    EXPECT_NO_THROW(clean.Rethrow());
}

}  // namespace
}  // namespace korund
