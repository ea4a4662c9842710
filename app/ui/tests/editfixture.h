#pragma once
// What the editing tests share: the main window on a fresh copy of the demo
// data per test (the edits write into its user tables), a scripted prompt,
// a way to work in an edit dialog while it is shown modally, and the rows of
// a user table read back from its file.
#include <QTimer>

#include <functional>
#include <map>

#include "app/ui/gkedit.h"
#include "app/ui/hauptedit.h"
#include "app/ui/unedit.h"
#include "hauptfixture.h"
#include "tablerows.h"

namespace edittest {

using tabletest::TRow;
using tabletest::Where;

class EditTest : public hauptest::MainWindowTest {
public:
    void SetUp() override {
        MainWindowTest::SetUp();
        demo::WriteDataPool(demo::ReadDemoData(hauptest::DemoDataFolder()), data.Path(), {/*Release=*/true});
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
        platform::os::InvalidateDirectoryCache();
        app::KV_Einstellungen().DBDATAPATH = data.Path() + "/";
        tabletest::SetUpFieldCipher(cipher);
    }
    // The window and data module made again on the same data (a restart).
    void Restart() {
        Stop();
        platform::os::InvalidateDirectoryCache();
        Start();
    }
    // Runs the command; while its dialog is shown, act works in it. A dialog
    // that act leaves open is cancelled. True when the dialog closed with OK.
    template <class Dialog>
    bool InDialog(Dialog*& open, const std::function<void(Dialog&)>& act, const std::function<void()>& command) {
        bool ran = false, ok = false;
        QTimer::singleShot(0, [&] {
            if (!open) return;
            ran = true;
            act(*open);
            if (open && open->isVisible()) open->btnAbbruchClick();
        });
        command();
        QApplication::processEvents();
        (void)ran;
        ok = okSeen;
        okSeen = false;
        return ok;
    }
    bool GK(const std::function<void(app::TfrmGKEdit&)>& act, const std::function<void()>& command) {
        return InDialog<app::TfrmGKEdit>(app::frmGKEdit, [&](app::TfrmGKEdit& d) {
            act(d);
            okSeen = d.result() == app::mrEditOk;
        }, command);
    }
    bool UN(const std::function<void(app::TfrmUNEdit&)>& act, const std::function<void()>& command) {
        return InDialog<app::TfrmUNEdit>(app::frmUNEdit, [&](app::TfrmUNEdit& d) {
            act(d);
            okSeen = d.result() == app::mrEditOk;
        }, command);
    }
    // Every row of a table of the data directory, its texts deciphered.
    std::vector<TRow> TableRows(const std::string& name) { return tabletest::ReadTableRows(data.Path(), name, cipher); }
    static void Type(QLineEdit* edit, const std::string& text) { edit->setText(platform::widgets::ToQ(text)); }
    // The window active, so that its controls take the focus.
    void Activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    platform::widgets::TTreeListNode* FocusTree(platform::widgets::TDBTreeList& tree, const std::string& key) {
        Activate();
        tree.setFocus();
        return Focus(tree, key);
    }

    korund::testutil::ScratchDir data;
    app::TTwofish cipher;
    platform::win::TScriptedPrompt scripted;
    platform::win::TPromptScope scriptedScope{scripted};
    bool okSeen = false;
};

}  // namespace edittest
