/*
 * A test builds its state in a fixed order: MakeData writes the tables into the scratch folder,
 * Start creates the data module on them, and the test then reads what came back from the host's
 * lists and the prompt's requests. SetUp and TearDown reset the settings, build flags, suffix and
 * default session around this, because these are globals that outlive a single test. A test of the
 * plain form has to switch the mode before Start. DemoTables is the source both for the files
 * written and for the counts expected of them.
 */
#pragma once
// What the data module's tests share: a data directory made from the demo
// data in a scratch folder (release or plain form), the settings pointing
// at it, a scripted prompt, and a host that records what the data module
// told the windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/dmdb.h"
#include "app/core/einstellungen.h"
#include "demo/datapoolwriter.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/os/paths.h"
#include "platform/win/prompt.h"

namespace dmdbtest {

// The ".." parts are folded as text, without looking at the disk, so the result is a plain path
// four levels above the test data folder.
inline std::string DemoDataFolder() {
    return (std::filesystem::path(SUITE_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "demo" / "data").lexically_normal().string();
}

inline const std::vector<demo::TDemoTable>& DemoTables() {
    // Read once per process at the first call. The tables are shared and const, so a test that
    // adds tables has to work on a copy.
    static const std::vector<demo::TDemoTable> tables = demo::ReadDemoData(DemoDataFolder());
    return tables;
}

inline const demo::TDemoTable& DemoTable(const std::string& name) {
    for (const demo::TDemoTable& t : DemoTables())
        if (t.Name == name) return t;
    // An unknown name throws, so a misspelt table fails the test instead of looking like one
    // without rows.
    throw std::runtime_error("no demo table " + name);
}

// The host: records selections (grid and the ID of the marked row), links,
// progress and splash calls.
class TRecordingHost : public app::IDataModuleHost {
public:
    // Null until Start sets it. SelectCurrentRow goes through it, so a selection reported before
    // that has no module to read from.
    app::TdmDB* dm = nullptr;
    std::vector<std::pair<app::TDetailGrid, std::string>> selected;
    std::vector<app::TDetailGrid> cleared;
    std::vector<int> positions;
    int progressMax = 0;
    std::vector<std::string> captions;
    std::vector<bool> canClose;
    struct TLinks {
        app::TLinkForm form;
        std::string mailCaption, mailTarget, webCaption, webTarget;
    };
    std::vector<TLinks> links;
    bool priorNoticeForm = false;
    int priorNoticeCleared = 0;
    int quits = 0;
    int currentDBGK = 0;

    void SetProgressMax(int max) override { progressMax = max; }
    void SetProgressPosition(int position) override { positions.push_back(position); }
    void SetGaugeCaption(const std::string& caption) override { captions.push_back(caption); }
    void SetFormCanClose(bool value) override { canClose.push_back(value); }
    void SetCurrentDBGK() override { ++currentDBGK; }
    void ClearSelection(app::TDetailGrid grid) override { cleared.push_back(grid); }
    void SelectCurrentRow(app::TDetailGrid grid) override {
        // A grid that is neither Regulations nor RuleSets reads the address rows.
        platform::memtable::TMemTable& t = grid == app::TDetailGrid::Regulations ? dm->kbmBETemp
                                           : grid == app::TDetailGrid::RuleSets  ? dm->kbmRGTemp
                                                                                  : dm->kbmADTemp;
        // The ID is taken at the time of the call, since the cursor can move on before the test
        // looks.
        selected.emplace_back(grid, t.FieldByName("ID").AsString());
    }
    void SetLinks(app::TLinkForm form, const std::string& mc, const std::string& mt, const std::string& wc,
                  const std::string& wt) override {
        links.push_back({form, mc, mt, wc, wt});
    }
    bool PriorNoticeFormExists() const override { return priorNoticeForm; }
    void ClearPriorNoticeAddress() override { ++priorNoticeCleared; }
    void Quit() override { ++quits; }
};

class DataModuleTest : public ::testing::Test {
public:
    void SetUp() override {
        korund::DefaultSession().RemoveAllPasswords();
        SetMode(/*releaseBuild=*/true);
        app::KV_Einstellungen().DBDATAPATH = Path();
        app::KV_Einstellungen().BESTCHECK = true;
        app::KV_Einstellungen().REGELWCHECK = true;
        app::LoadProgressBase = 0;
        app::LoadProgressValue = 0;
        app::CurrentSuffix = app::UnknownSuffix;
        host.dm = nullptr;
    }
    void TearDown() override {
        // The module goes while its session is still open; the session is closed and its passwords
        // dropped after that.
        dm.reset();
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
        app::IsReleaseVersion = true;
        app::IsTestVersion = false;
    }
    const std::string Path() const { return dir.Path() + "/"; }
    std::string File(const std::string& name) const { return dir.Path() + "/" + name; }

    void MakeData(bool releaseForm, const std::vector<demo::TDemoTable>& tables = DemoTables()) {
        // The session is closed and the directory cache dropped after writing, so that Start opens
        // the new files from a clean state.
        demo::WriteDataPool(tables, dir.Path(), {releaseForm});
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
        platform::os::InvalidateDirectoryCache();
    }
    void SetMode(bool releaseBuild) {
        app::IsReleaseVersion = releaseBuild;
        app::IsTestVersion = !releaseBuild;
    }
    void Start() {
        dm = std::make_unique<app::TdmDB>(&host);
        // Set before DataModuleCreate, so that selections made while it loads already find the
        // module.
        host.dm = dm.get();
        dm->DataModuleCreate();
    }
    void RemoveFiles(const std::string& table) {
        // Removing a file that is not there is no error, so a table without a .BLB file works too.
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(File(table + ext));
        platform::os::InvalidateDirectoryCache();
    }
    // The text shown by the prompts, joined.
    std::string Prompts() const {
        std::string all;
        for (const auto& r : prompt.Requests()) all += r.text + "|";
        return all;
    }
    // Every byte of the files of the directory.
    std::string AllFileBytes(const std::string& extension) const {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            if (e.path().extension() != extension) continue;
            std::ifstream in(e.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }

    // Members are destroyed from last to first: the module before the host and the prompt it talks
    // to, and the folder after them.
    korund::testutil::ScratchDir dir;
    platform::win::TScriptedPrompt prompt;
    platform::win::TPromptScope promptScope{prompt};
    TRecordingHost host;
    std::unique_ptr<app::TdmDB> dm;
};

}  // namespace dmdbtest
