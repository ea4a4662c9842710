#include "platform/win/window.h"

#include <gtest/gtest.h>

using namespace platform::win;

TEST(Window, Smoke) {
    ResetForTest();
    EXPECT_TRUE(IsClassRegistered("edit"));
}
