#pragma once
// Waiting on the running viewer in the whole-program tests: the event loop
// runs while a condition is awaited, scripts run in the shown page.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "viewer/myview.h"
#include "viewer/viewerapp.h"

namespace viewer::uitest {

// A folder of this build's own below the temporary folder: the suites of two
// builds run at once on one machine neither share nor clear each other's.
inline std::filesystem::path BuildScratch(const std::string& name) {
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "-%016zx", std::hash<std::string>{}(SUITE_BINARY_DIR));
    return std::filesystem::temp_directory_path() / (name + stamp);
}

// The application of the test process with the viewer's schemes; programs
// go to the recording shell, and a message box, which would wait for a user,
// is recorded and answered.
inline QApplication* StartApplication(platform::win::IShell& shell, platform::win::IPrompt& prompt) {
    RegisterViewerSchemes();
    static int argc = 1;
    static char name[] = "vexo8";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    platform::win::InstallQtMessagePump();
    platform::win::SetShell(&shell);
    platform::win::SetPrompt(&prompt);
    return app;
}

// The viewer started on the sample CD (built into SUITE_BINARY_DIR) with a
// settings folder of the build's own below the temporary folder; false when
// the start-up ended it.
inline bool StartOnTheSampleCd(const std::string& configName, const std::string& cdFolder) {
    static std::string config;
    config = BuildScratch(configName).string();
    std::filesystem::remove_all(config);
    setenv("VEXO8_CONFIG_DIR", config.c_str(), 1);
    return TheApp().InitInstance(platform::os::AsNativePath(cdFolder), "");
}

inline void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        Pump(50);
    }
    return true;
}

inline QVariant Js(const QString& code) {
    QVariant result;
    bool finished = false;
    TheView()->page()->runJavaScript(code, QWebEngineScript::MainWorld, [&](const QVariant& v) {
        result = v;
        finished = true;
    });
    WaitFor([&] { return finished; }, 10000);
    return result;
}

inline QString Title() { return Js("document.title").toString(); }

inline bool WaitForTitle(const QString& title) {
    return WaitFor([&] { return Title() == title; });
}

}  // namespace viewer::uitest
