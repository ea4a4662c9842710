#pragma once
// What the main window's tests share: the demo data written once into a
// scratch data directory, the settings pointing at it, a prompt that records
// its boxes, and the main window with its data module loaded.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/dmdb.h"
#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/ui/haupt.h"
#include "app/ui/treerefresher.h"
#include "demo/datapoolwriter.h"
#include "engine/sql/components/sessioncomponents.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/os/paths.h"
#include "platform/win/prompt.h"

namespace hauptest {

inline std::string DemoDataFolder() {
    return (std::filesystem::path(SUITE_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "demo" / "data")
        .lexically_normal()
        .string();
}

class TRecordingPrompt : public platform::win::IPrompt {
public:
    std::vector<std::string> texts;
    int Show(const platform::win::TPromptRequest& request) override {
        texts.push_back(request.text);
        return request.buttons.empty() ? platform::win::IDOK : request.buttons[request.defaultButton].result;
    }
};

// The demo data directory, made once per test program.
inline const std::string& DemoDirectory() {
    static korund::testutil::ScratchDir dir;
    static const bool made = [] {
        demo::WriteDataPool(demo::ReadDemoData(DemoDataFolder()), dir.Path(), {/*Release=*/true});
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
        platform::os::InvalidateDirectoryCache();
        return true;
    }();
    (void)made;
    static const std::string path = dir.Path() + "/";
    return path;
}

class MainWindowTest : public ::testing::Test {
public:
    void SetUp() override {
        platform::testing::EnsureQtApp<QApplication>();
        app::IsReleaseVersion = true;
        app::IsTestVersion = false;
        app::KV_Einstellungen().DBDATAPATH = DemoDirectory();
        app::KV_Einstellungen().SYSDATAPATH = sys.Path() + "/";
        app::KV_Einstellungen().WIDTH = 789;
        app::KV_Einstellungen().HEIGHT = 588;
        app::CurrentSuffix = app::UnknownSuffix;
        app::DBError = 0;
        app::TSystemFolders folders;
        folders.localset = sys.Path();
        previousFolders = app::SetSystemFolders(folders);
    }
    void TearDown() override {
        Stop();
        app::SetSystemFolders(previousFolders);
    }
    // The window and the data module gone, the session closed.
    void Stop() {
        // The data module closes its tables while its host is still there.
        if (dm) dm->DataModuleDestroy();
        window.reset();
        dm.reset();
        app::dmDB = nullptr;
        app::TdxTreeListRefresher::FreeInstance();
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
    }
    // The window made, the data loaded and the window shown.
    void Start() {
        app::IsUpdating = true;
        window = std::make_unique<app::TfrmHaupt>();
        dm = std::make_unique<app::TdmDB>(window.get());
        app::dmDB = dm.get();
        dm->DataModuleCreate();
        window->AttachDataModule(*dm);
        window->SwitchProgressToStatusBar();
        window->show();
        QApplication::processEvents();
    }
    // Focuses the node with the key in the tree and lets the handlers run.
    platform::widgets::TTreeListNode* Focus(platform::widgets::TDBTreeList& tree, const std::string& key) {
        platform::widgets::TTreeListNode* node = tree.FindNodeByKey(key);
        if (node) tree.SetFocusedNode(node);
        QApplication::processEvents();
        return node;
    }
    static std::string Text(const QLabel* label) { return platform::widgets::FromQ(label->text()); }
    static std::string Text(const QLineEdit* edit) { return platform::widgets::FromQ(edit->text()); }

    TRecordingPrompt prompt;
    platform::win::TPromptScope scope{prompt};
    korund::testutil::ScratchDir sys;
    app::TSystemFolders previousFolders;
    std::unique_ptr<app::TfrmHaupt> window;
    std::unique_ptr<app::TdmDB> dm;
};

}  // namespace hauptest
