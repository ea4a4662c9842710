#pragma once
// The one Qt application object a test program needs for its canvases or
// widgets, created on first use on the offscreen platform unless the
// environment names another.
#include <QGuiApplication>

namespace platform::testing {

// App is QGuiApplication for canvases, QApplication for widgets.
template <class App = QGuiApplication>
inline void EnsureQtApp() {
    static App* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "platform_test";
        static char* argv[] = {name, nullptr};
        return new App(argc, argv);
    }();
    (void)app;
}

}  // namespace platform::testing
