// Vendaro2's start, in process and offscreen, on the demo data and on the
// catalogue about a hundred times larger (about 200,000 rows, release form):
// the settings read, the data module made and loaded, the main window made
// and shown, until the catalogue tree is filled and focused; the phases are
// printed as counters (ms). Then the focus change in the hazard tree of the
// large catalogue (the path labels, the memo and the detail grids follow)
// over many moves, median and 99th percentile, beside a QTreeView over a
// QStandardItemModel holding the same tree whose focus change fills the
// same kind of labels and memo from the item data.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/core/dmdb.h"
#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/ui/haupt.h"
#include "app/ui/treerefresher.h"
#include "bench/common/sqlite_peer.h"
#include "bench/datapool/ratio.h"
#include "demo/datapoolwriter.h"
#include "engine/sql/components/sessioncomponents.h"
#include "platform/os/paths.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

#ifndef DEMO_DATA_DIR
#error "DEMO_DATA_DIR names the demo data folder"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

platform::win::TScriptedPrompt& QuietPrompt() {
    static platform::win::TScriptedPrompt prompt;
    static platform::win::TPromptScope scope(prompt);
    return prompt;
}

// The scratch folders of the run, removed at its end.
struct TScratch {
    std::string sys;
    std::map<bool, std::string> data;
    ~TScratch() {
        std::error_code ec;
        if (!sys.empty()) std::filesystem::remove_all(sys, ec);
        for (const auto& [large, dir] : data) std::filesystem::remove_all(dir, ec);
    }
};
TScratch& Scratch() {
    static TScratch scratch;
    return scratch;
}

const std::string& DataDir(bool large) {
    std::string& dir = Scratch().data[large];
    if (dir.empty()) {
        QuietPrompt();
        dir = bench::NewScratchDir(large ? "vendaro2-large" : "vendaro2-demo") + "/";
        std::vector<demo::TDemoTable> tables = demo::ReadDemoData(DEMO_DATA_DIR);
        if (large) tables = demo::GrowCatalogue(tables, /*databases=*/4, /*copies=*/100);
        demo::WriteDataPool(tables, dir, {/*Release=*/true});
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
        platform::os::InvalidateDirectoryCache();
    }
    return dir;
}

// One started program: the data module and the shown main window.
struct TStarted {
    std::unique_ptr<app::TfrmHaupt> window;
    std::unique_ptr<app::TdmDB> dm;
    double settingsMs = 0, moduleMs = 0, windowMs = 0, showMs = 0;

    bool Usable() const {
        const TDBTreeList* tree = window ? window->dxDBTeSuGK : nullptr;
        return tree && tree->TopCount() > 0 && tree->FocusedNode() != nullptr && app::DBError == 0;
    }
    void Stop() {
        if (dm) dm->DataModuleDestroy();
        window.reset();
        dm.reset();
        app::dmDB = nullptr;
        app::TdxTreeListRefresher::FreeInstance();
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
    }
};

void Start(TStarted& s, const std::string& dataDir) {
    if (Scratch().sys.empty()) {
        Scratch().sys = bench::NewScratchDir("vendaro2-sys");
        app::TSystemFolders folders;
        folders.localset = Scratch().sys;
        app::SetSystemFolders(folders);
    }
    app::IsReleaseVersion = true;
    app::IsTestVersion = false;
    app::CurrentSuffix = app::UnknownSuffix;
    app::DBError = 0;
    const Clock::time_point t0 = Clock::now();
    app::TKV_Einstellungen& settings = app::KV_Einstellungen();
    settings.LoadSettings("ALL");
    settings.DBDATAPATH = dataDir;
    settings.SYSDATAPATH = Scratch().sys + "/";
    settings.WIDTH = 1024;
    settings.HEIGHT = 768;
    const Clock::time_point t1 = Clock::now();
    app::IsUpdating = true;
    s.window = std::make_unique<app::TfrmHaupt>();
    const Clock::time_point t2 = Clock::now();
    s.dm = std::make_unique<app::TdmDB>(s.window.get());
    app::dmDB = s.dm.get();
    s.dm->DataModuleCreate();
    s.window->AttachDataModule(*s.dm);
    s.window->SwitchProgressToStatusBar();
    const Clock::time_point t3 = Clock::now();
    s.window->show();
    QApplication::processEvents();
    const Clock::time_point t4 = Clock::now();
    s.settingsMs = Ms(t0, t1);
    s.windowMs = Ms(t1, t2);
    s.moduleMs = Ms(t2, t3);
    s.showMs = Ms(t3, t4);
}

void BM_StartToUsableWindow(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    const std::string& dir = DataDir(large);
    double settings = 0, module = 0, window = 0, show = 0;
    int runs = 0;
    int rows = 0;
    for (auto _ : state) {
        TStarted s;
        Start(s, dir);
        state.PauseTiming();
        if (!s.Usable()) {
            s.Stop();
            state.SkipWithError("the catalogue tree is not filled and focused");
            break;
        }
        settings += s.settingsMs;
        module += s.moduleMs;
        window += s.windowMs;
        show += s.showMs;
        ++runs;
        rows = static_cast<int>(s.dm->kbmGK.TotalCount());
        s.Stop();
        state.ResumeTiming();
    }
    if (runs == 0) return;
    state.counters["settings_ms"] = settings / runs;
    state.counters["window_ms"] = window / runs;
    state.counters["datamodule_ms"] = module / runs;
    state.counters["show_ms"] = show / runs;
    state.counters["GK_rows"] = rows;
}

// The nodes the moves visit: a fixed random walk over the whole tree.
std::vector<std::string> MoveKeys(const TDBTreeList& tree, int moves) {
    std::vector<TTreeListNode*> nodes = tree.AllNodes();
    std::mt19937 random(7);
    std::vector<std::string> keys;
    for (int i = 0; i < moves && !nodes.empty(); ++i) keys.emplace_back(nodes[random() % nodes.size()]->Key());
    return keys;
}

constexpr int Moves = 2000;

void Percentiles(benchmark::State& state, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

// The large catalogue's program, started once for both focus benchmarks.
TStarted& LargeProgram() {
    static TStarted s;
    if (!s.window) Start(s, DataDir(true));
    return s;
}

// Its hazard tree; null (the benchmark skipped) when the start failed.
TDBTreeList* LargeTree(benchmark::State& state) {
    TStarted& s = LargeProgram();
    if (s.Usable()) return s.window->dxDBTeSuGK;
    state.SkipWithError("the catalogue tree is not filled and focused");
    return nullptr;
}

void BM_FocusChange_MainWindow(benchmark::State& state) {
    TDBTreeList* large = LargeTree(state);
    if (!large) return;
    TDBTreeList& tree = *large;
    tree.setFocus();
    const std::vector<std::string> keys = MoveKeys(tree, Moves);
    std::vector<TTreeListNode*> nodes;
    for (const std::string& k : keys) nodes.push_back(tree.FindNodeByKey(k));
    std::vector<double> times;
    for (auto _ : state) {
        for (TTreeListNode* node : nodes) {
            const Clock::time_point a = Clock::now();
            tree.SetFocusedNode(node);
            QApplication::processEvents();
            times.push_back(Ms(a, Clock::now()));
        }
    }
    if (tree.FocusedNode() != nodes.back()) state.SkipWithError("the focus did not follow");
    Percentiles(state, times);
    state.counters["moves"] = static_cast<double>(times.size());
}

// The peer: the same tree in a QStandardItemModel (key, level and memo in
// the item data), its current-changed handler fills four path labels and
// the memo from the items up to the top.
class TPeerWindow : public QWidget {
public:
    explicit TPeerWindow(const TDBTreeList& source) {
        auto* layout = new QVBoxLayout(this);
        for (QLabel*& l : labels) layout->addWidget(l = new QLabel(this));
        layout->addWidget(view = new QTreeView(this));
        layout->addWidget(memo = new QPlainTextEdit(this));
        std::map<std::string_view, QStandardItem*> items;
        const std::vector<TTreeListNode*> nodes = source.AllNodes();
        for (TTreeListNode* n : nodes) {
            auto* item = new QStandardItem(platform::widgets::ToQ(n->Values(0)));
            item->setData(platform::widgets::ToQ(n->Key()), KeyRole);
            item->setData(n->Level(), LevelRole);
            item->setData(QStringLiteral("Beschreibung zu ") + item->text(), MemoRole);
            item->setEditable(false);
            items[n->Key()] = item;
        }
        for (TTreeListNode* n : nodes) {
            QStandardItem* item = items[n->Key()];
            auto parent = items.find(n->ParentKey());
            if (n->Parent() && parent != items.end())
                parent->second->appendRow(item);
            else
                model.invisibleRootItem()->appendRow(item);
        }
        view->setModel(&model);
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                         [this](const QModelIndex& current) { Follow(current); });
    }
    void Follow(const QModelIndex& current) {
        QString texts[4];
        for (QModelIndex i = current; i.isValid(); i = i.parent()) {
            const int level = i.data(LevelRole).toInt();
            if (level >= 1 && level <= 4) texts[level - 1] = i.data(Qt::DisplayRole).toString();
        }
        for (int i = 0; i < 4; ++i) labels[i]->setText(texts[i]);
        memo->setPlainText(current.data(MemoRole).toString());
    }
    QModelIndex Find(const std::string& key) const {
        const QModelIndexList hits = model.match(model.index(0, 0), KeyRole, QString::fromStdString(key), 1,
                                                 Qt::MatchExactly | Qt::MatchRecursive);
        return hits.isEmpty() ? QModelIndex() : hits.front();
    }
    static constexpr int KeyRole = Qt::UserRole + 1, LevelRole = Qt::UserRole + 2, MemoRole = Qt::UserRole + 3;
    QStandardItemModel model;
    QTreeView* view = nullptr;
    QLabel* labels[4] = {};
    QPlainTextEdit* memo = nullptr;
};

void BM_FocusChange_QTreeView(benchmark::State& state) {
    TDBTreeList* large = LargeTree(state);
    if (!large) return;
    TDBTreeList& tree = *large;
    TPeerWindow peer(tree);
    peer.resize(1024, 768);
    peer.show();
    QApplication::processEvents();
    peer.view->setFocus();
    // The same nodes, found once: the walk times the focus change only.
    std::map<std::string, QPersistentModelIndex> found;
    const std::vector<std::string> keys = MoveKeys(tree, Moves);
    for (const std::string& k : keys)
        if (!found.count(k)) found[k] = peer.Find(k);
    std::vector<QModelIndex> targets;
    for (const std::string& k : keys) targets.push_back(found[k]);
    std::vector<double> times;
    for (auto _ : state) {
        for (const QModelIndex& index : targets) {
            const Clock::time_point a = Clock::now();
            peer.view->setCurrentIndex(index);
            peer.view->scrollTo(index);
            QApplication::processEvents();
            times.push_back(Ms(a, Clock::now()));
        }
    }
    if (peer.view->currentIndex() != targets.back()) state.SkipWithError("the focus did not follow");
    Percentiles(state, times);
    state.counters["moves"] = static_cast<double>(times.size());
}

BENCHMARK(BM_StartToUsableWindow)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FocusChange_MainWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FocusChange_QTreeView)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_FocusChange_MainWindow/iterations:1", "BM_FocusChange_QTreeView/iterations:1"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    LargeProgram().Stop();
    korund::DefaultSession().Close();
    benchmark::Shutdown();
    return 0;
}
