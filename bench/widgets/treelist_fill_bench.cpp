// Filling a tree of 200,000 rows (database, trades, activities, hazards,
// measures; the rows in mixed order as a union of databases gives them) from
// an in-memory table: the bound tree list beside a QTreeView whose
// QStandardItemModel is built from the same rows, items made first and then
// hung under their parents by key, as its users would write it. Both end
// with the model set on a shown view and the top level laid out.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "bench/datapool/ratio.h"
#include "platform/memtable/memtable.h"
#include "platform/widgets/dbtreelist.h"

using namespace platform::db;
using namespace platform::memtable;
using namespace platform::widgets;

namespace {

constexpr int Rows = 200000;

struct Row {
    std::string id, pid, tt, text;
};

std::string Id(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "900001%06d", n);
    return buf;
}

std::vector<Row> MakeRows() {
    // Level sizes: 1, 50, 2,000, 38,000 and the rest measures.
    const int sizes[] = {1, 50, 2000, 38000, Rows - 1 - 50 - 2000 - 38000};
    const char* codes = "DGTEL";
    std::mt19937 random(42);
    std::vector<Row> rows;
    std::vector<int> previous, current;
    int next = 1;
    for (int level = 0; level < 5; ++level) {
        current.clear();
        for (int i = 0; i < sizes[level]; ++i) {
            const int n = next++;
            const std::string pid = level == 0 ? "0" : Id(previous[random() % previous.size()]);
            rows.push_back({Id(n), pid, std::string(1, codes[level]), "Eintrag " + std::to_string(n) + " der Ebene"});
            current.push_back(n);
        }
        previous = current;
    }
    std::shuffle(rows.begin(), rows.end(), random);
    return rows;
}

TMemTable& Table() {
    static TMemTable* table = [] {
        auto* t = new TMemTable;
        t->FieldDefs().Add("ID", TFieldType::ftString, 12);
        t->FieldDefs().Add("PID", TFieldType::ftString, 12);
        t->FieldDefs().Add("TT", TFieldType::ftString, 1);
        t->FieldDefs().Add("TEXTDAT", TFieldType::ftString, 60);
        t->Open();
        for (const Row& r : MakeRows()) {
            t->Append();
            t->FieldByName("ID").SetAsString(r.id);
            t->FieldByName("PID").SetAsString(r.pid);
            t->FieldByName("TT").SetAsString(r.tt);
            t->FieldByName("TEXTDAT").SetAsString(r.text);
            t->Post();
        }
        t->First();
        return t;
    }();
    return *table;
}

void BM_BoundTreeListFill(benchmark::State& state) {
    TMemTable& table = Table();
    TDataSource source;
    source.SetDataSet(&table);
    for (auto _ : state) {
        TDBTreeList tree(nullptr, "dxDBTeSuGK");
        tree.AddColumn("TEXTDAT", "Text");
        tree.resize(400, 600);
        tree.show();
        tree.SetDataSource(&source);
        QApplication::processEvents();
        if (tree.ShownCount() != Rows) state.SkipWithError("not every row shown");
        benchmark::DoNotOptimize(tree.TopCount());
        tree.SetDataSource(nullptr);
    }
    state.counters["rows"] = Rows;
}

void BM_StandardItemTreeFill(benchmark::State& state) {
    TMemTable& table = Table();
    for (auto _ : state) {
        QTreeView view;
        view.resize(400, 600);
        view.setUniformRowHeights(true);
        view.show();
        auto* model = new QStandardItemModel(&view);
        model->setHorizontalHeaderLabels({"Text"});
        struct Made {
            QStandardItem* item;
            std::string pid;
        };
        std::vector<Made> made;
        made.reserve(Rows);
        std::unordered_map<std::string, QStandardItem*> byId;
        byId.reserve(Rows);
        TField& id = table.FieldByName("ID");
        TField& pid = table.FieldByName("PID");
        TField& text = table.FieldByName("TEXTDAT");
        table.DisableControls();
        for (table.First(); !table.Eof(); table.Next()) {
            auto* item = new QStandardItem(ToQ(text.AsString()));
            item->setEditable(false);
            made.push_back({item, pid.AsString()});
            byId.emplace(id.AsString(), item);
        }
        table.EnableControls();
        QStandardItem* root = model->invisibleRootItem();
        int shown = 0;
        for (Made& m : made) {
            if (m.pid == "0") {
                root->appendRow(m.item);
                ++shown;
                continue;
            }
            auto p = byId.find(m.pid);
            if (p == byId.end()) {
                delete m.item;
                continue;
            }
            p->second->appendRow(m.item);
            ++shown;
        }
        view.setModel(model);
        QApplication::processEvents();
        if (shown != Rows) state.SkipWithError("not every row shown");
        benchmark::DoNotOptimize(model->rowCount());
    }
    state.counters["rows"] = Rows;
}

}  // namespace

BENCHMARK(BM_BoundTreeListFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardItemTreeFill)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(
        std::vector<std::pair<std::string, std::string>>{{"BM_BoundTreeListFill", "BM_StandardItemTreeFill"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
