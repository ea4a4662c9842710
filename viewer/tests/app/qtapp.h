#pragma once
// The one QApplication of a test program of the inner window's tests.
#include <QApplication>

namespace viewer::testing {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "vexo8";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace viewer::testing
