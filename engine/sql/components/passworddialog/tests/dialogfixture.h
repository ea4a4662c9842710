#pragma once
// What the dialog tests share: a Qt application for the tests of a suite
// (made after the tests that need none have run), and the default session
// closed at the end.
#include <gtest/gtest.h>

#include <QApplication>

#include "engine/sql/components/sessioncomponents.h"

namespace korund {

class DialogTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "dialog_test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        DefaultSession().Close();
        delete app;
        app = nullptr;
    }
    static inline QApplication* app = nullptr;
};

}  // namespace korund
