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

namespace edittest {

using TRow = std::map<std::string, std::string>;

class EditTest : public hauptest::MainWindowTest {
public:
    void SetUp() override {
        MainWindowTest::SetUp();
        demo::WriteDataPool(demo::ReadDemoData(hauptest::DemoDataFolder()), data.Path(), {/*Release=*/true});
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
        platform::os::InvalidateDirectoryCache();
        app::KV_Einstellungen().DBDATAPATH = data.Path() + "/";
    }
    // The window and data module made again on the same data (a restart).
    void Restart() {
        if (dm) dm->DataModuleDestroy();
        window.reset();
        dm.reset();
        app::dmDB = nullptr;
        app::TdxTreeListRefresher::FreeInstance();
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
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
    std::vector<TRow> TableRows(const std::string& name) {
        korund::TKorundDatabase db;
        db.SetDatabaseName("EditTestDB");
        db.SetDirectory(data.Path());
        db.SetConnected(true);
        korund::TKorundTable t;
        t.SetDatabaseName("EditTestDB");
        t.SetTableName(name);
        t.Open();
        std::vector<TRow> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            TRow row;
            for (int f = 0; f < t.FieldCount(); ++f) row[t.Fields(f).FieldName()] = t.Fields(f).AsString();
            for (const char* f : {"TEXTDAT", "BES", "RGW", "ORD"})
                if (row.count(f) && !row[f].empty() && dm) row[f] = dm->Twofish.DecryptString(row[f]);
            rows.push_back(std::move(row));
        }
        t.Close();
        db.SetConnected(false);
        return rows;
    }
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
    platform::win::TScriptedPrompt scripted;
    platform::win::TPromptScope scriptedScope{scripted};
    bool okSeen = false;
};

// The rows whose field has the value.
inline std::vector<TRow> Where(const std::vector<TRow>& rows, const std::string& field, const std::string& value) {
    std::vector<TRow> out;
    for (const TRow& r : rows)
        if (r.count(field) && r.at(field) == value) out.push_back(r);
    return out;
}

}  // namespace edittest
