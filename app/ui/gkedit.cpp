// The hazard catalogue's edit dialog: its levels, its detail grids and the
// saving of regulations and rule sets.
#include "app/ui/gkedit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include "app/ui/haupt.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/prompt.h"

namespace app {

using platform::db::TVariant;
using platform::memtable::mtcpoData;
using platform::memtable::mtcpoStructure;
using platform::memtable::TMemTable;
using platform::widgets::FromQ;
using platform::widgets::ToQ;

// Edits one entry of the hazard catalogue together with its detail rows, the regulations of level
// E or the rule sets of level L. FillDetails loads the rows into the dialog's own tables kbmGKBE
// and kbmGKRG and from there into the grids, and CheckDetails reads them back and asks about gaps.
// SaveDetails then replaces the stored rows and keeps them in savedBE_ or savedRG_, from which
// CopyDetailsToMemory refreshes the memory tables, so the copy has to follow the save. Other
// levels have no detail rows and pass through these steps untouched.
TfrmGKEdit* frmGKEdit = nullptr;

// The order of the five levels is binding: the constructor takes TextEdits[0] to [4] by position,
// and the header binds Texts[0] to [4] and the modes 0 to 4 the same way.
TEditKind CatalogueKind() {
    return {"GK",
            "frmGKEdit",
            "Editieren des Gef\xE4hrdungskatalog\xB4s",
            {{'D', "edtDBNew", " DB", "Bitte Datenbankname eingeben...", 1, {1}},
             {'G', "edtGewNew", " Gewerk", "Bitte Gewerkstext eingeben...", 3, {2, 3}},
             {'T', "edtTatNew", " T\xE4tigk.", "Bitte T\xE4tigkeitstext eingeben...", 4, {4}},
             {'E', "edtGefNew", " Gefahr", "Bitte Gefahrentext eingeben...", 5, {5}},
             {'L', "edtLosNew", " L\xF6sung", "Bitte L\xF6sungstext eingeben...", 0, {0}}},
            999,
            /*EnterInTextsIsOk=*/true,
            /*MissingTextRetry=*/true,
            11000,
            11000,
            11200,
            11300};
}

namespace {

// A cell that was never filled has no item and counts as empty text. The limit is applied after
// trimming and counts bytes of the converted string, so anything longer is cut without a message.
std::string Trimmed(const QTableWidget& grid, int row, int column, size_t size) {
    const QTableWidgetItem* item = grid.item(row, column);
    std::string text = item ? FromQ(item->text().trimmed()) : std::string();
    return text.substr(0, std::min(text.size(), size));
}

// A grid that always ends in an empty row for a new entry; Insert puts an
// empty row above the current one, Ctrl+Del deletes the selected rows after
// a question.
class TDetailGridKeys : public QObject {
public:
    // The grid is the parent, so the filter is freed with it. Filling the last row raises
    // itemChanged, which adds the next empty row.
    explicit TDetailGridKeys(QTableWidget& grid) : QObject(&grid), grid_(grid) {
        QObject::connect(&grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem*) { KeepEmptyRow(); });
    }
    void KeepEmptyRow() {
        const int rows = grid_.rowCount();
        // A grid without rows counts as lacking its empty row, so it gets row 0.
        bool lastEmpty = rows > 0;
        for (int c = 0; rows > 0 && c < grid_.columnCount(); ++c)
            if (grid_.item(rows - 1, c) && !grid_.item(rows - 1, c)->text().isEmpty()) lastEmpty = false;
        if (!lastEmpty) grid_.insertRow(rows);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Insert) {
            // Without a current cell currentRow is -1; the new row then goes to the top.
            grid_.insertRow(std::max(grid_.currentRow(), 0));
            return true;
        }
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            std::vector<int> rows;
            // Only fully selected rows are listed; with none, the row of the current cell is taken
            // instead.
            for (const QModelIndex& i : grid_.selectionModel()->selectedRows()) rows.push_back(i.row());
            if (rows.empty() && grid_.currentRow() >= 0) rows.push_back(grid_.currentRow());
            if (!rows.empty() && platform::win::MessageDlg("Datensatz l\xF6schen?", platform::win::TMsgDlgType::mtConfirmation,
                                                           platform::win::mbOKCancel) == platform::win::IDOK) {
                // Descending order keeps the remaining numbers valid: for rows 1 and 3, removing 3
                // first leaves 1 in place, while removing 1 first would turn 3 into 2.
                std::sort(rows.rbegin(), rows.rend());
                for (int r : rows) grid_.removeRow(r);
                KeepEmptyRow();
            }
            // The key is consumed even when the question is declined or there was no row, so the
            // grid never handles it itself.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTableWidget& grid_;
};

// The grid starts with no rows at all; its first empty row comes from TableToGrid.
QTableWidget* MakeDetailGrid(QWidget* parent, const char* name, const QStringList& captions, int helpContext) {
    auto* grid = new QTableWidget(0, static_cast<int>(captions.size()), parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels(captions);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setProperty("helpContext", helpContext);
    grid->installEventFilter(new TDetailGridKeys(*grid));
    return grid;
}

struct TGridColumns {
    const char* Field;
    size_t Size;
};
// The order here must match the captions given to MakeDetailGrid, because grid columns and fields
// are paired by index. Size is the longest text, in bytes, that GridToTable passes on.
constexpr TGridColumns BEColumns[] = {{"BES", 150}, {"BGVALT", 10}, {"BGVNEU", 10}};
constexpr TGridColumns RGColumns[] = {{"RGW", 50}, {"ORD", 50}};

void TableToGrid(TMemTable& table, QTableWidget& grid, std::span<const TGridColumns> columns) {
    // Filling cells would otherwise raise itemChanged and let KeepEmptyRow insert rows in the
    // middle of the loop. With signals blocked, the closing empty row has to be added by hand
    // below.
    const QSignalBlocker block(grid);
    grid.setRowCount(0);
    if (table.Active())
        for (table.First(); !table.Eof(); table.Next()) {
            const int row = grid.rowCount();
            grid.insertRow(row);
            for (size_t c = 0; c < columns.size(); ++c)
                grid.setItem(row, static_cast<int>(c),
                             new QTableWidgetItem(ToQ(table.FieldByName(columns[c].Field).AsString())));
        }
    grid.insertRow(grid.rowCount());
    grid.resizeColumnsToContents();
}

// Every grid row becomes a record, the closing empty one included, so callers that need only real
// entries have to run DropEmptyRowsAndCheck afterwards. The table must be open.
void GridToTable(const QTableWidget& grid, TMemTable& table, std::span<const TGridColumns> columns) {
    table.EmptyTable();
    for (int r = 0; r < grid.rowCount(); ++r) {
        table.Append();
        for (size_t c = 0; c < columns.size(); ++c)
            table.FieldByName(columns[c].Field).SetValue(TVariant(Trimmed(grid, r, static_cast<int>(c), columns[c].Size)));
        table.Post();
    }
}

// Rows whose fields are all empty are dropped; true when every other row
// has all of them.
bool DropEmptyRowsAndCheck(TMemTable& table, std::span<const TGridColumns> columns) {
    // A partly filled row is kept but makes the result false: BES and BGVNEU filled with BGVALT
    // empty gives 2 of 3. A table left with no rows also gives false.
    bool complete = true;
    table.First();
    while (!table.Eof()) {
        int filled = 0;
        for (const TGridColumns& c : columns) filled += table.FieldByName(c.Field).AsString().empty() ? 0 : 1;
        if (filled == 0) {
            // After a delete the cursor already stands on the following row, so calling Next here
            // would skip one.
            table.Delete();
            continue;
        }
        if (filled < static_cast<int>(columns.size())) complete = false;
        table.Next();
    }
    return complete && !table.IsEmpty();
}

// Looks the identifier up afresh after each delete until no row carries it. The table stays on the
// given index afterwards.
void DeleteRowsOf(TMemTable& table, const char* index, const std::string& id) {
    table.SetIndexName(index);
    while (table.Locate("PID", {TVariant(id)}) && table.FieldByName("PID").AsString() == id) table.Delete();
}

}  // namespace

TfrmGKEdit::TfrmGKEdit(TdmDB& dm, QWidget* parent)
    : TEntryEditDialog(dm, CatalogueKind(), std::make_unique<TEditOrderNumber<TTeSuOZTemp>>(), parent) {
    // The newest dialog becomes the global instance.
    frmGKEdit = this;
    edtDBNew = TextEdits[0];
    edtGewNew = TextEdits[1];
    edtTatNew = TextEdits[2];
    edtGefNew = TextEdits[3];
    edtLosNew = TextEdits[4];
    auto* layout = new QVBoxLayout(DetailArea());
    layout->setContentsMargins(0, 0, 0, 0);
    dxPage = new platform::widgets::TPageControl(DetailArea(), "dxPage");
    layout->addWidget(dxPage);
    dxtbsBES = new platform::widgets::TTabSheet(*dxPage, "dxtbsBES", "Bestimmungen");
    dxtbsRGWORG = new platform::widgets::TTabSheet(*dxPage, "dxtbsRGWORG", "Regelwerke / Ordnungnummern");
    dxDBBE = MakeDetailGrid(dxtbsBES, "dxDBBE", {"Bestimmungen", "BGV-Nr. ALT", "BGV-Nr. NEU"}, 11000);
    dxDBRG = MakeDetailGrid(dxtbsRGWORG, "dxDBRG", {"Regelwerk", "Ordnungsnummer"}, 11400);
    for (auto [sheet, grid] : {std::pair{dxtbsBES, dxDBBE}, std::pair{dxtbsRGWORG, dxDBRG}}) {
        auto* l = new QVBoxLayout(sheet);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(grid);
    }
    // Tab goes from the memo to the open grid, then to the buttons.
    dxPage->setFocusPolicy(Qt::NoFocus);
    // Each grid is disabled unless its level is being edited, and Qt passes over disabled widgets,
    // so one fixed chain through both grids serves every level.
    dxPage->tabBar()->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(Memo, dxDBBE);
    QWidget::setTabOrder(dxDBBE, dxDBRG);
    QWidget::setTabOrder(dxDBRG, btnOK);
    resize(600, 640);
}

TfrmGKEdit::~TfrmGKEdit() {
    // Clears the pointer only if it still names this dialog, so a dialog created later stays
    // registered.
    if (frmGKEdit == this) frmGKEdit = nullptr;
}

std::string TfrmGKEdit::GetMaxOZ(const std::string& parentId, const std::string& suffix, const std::string& parentOZ) {
    return dm_.GetMaxOZGK(parentId, suffix, parentOZ);
}

bool TfrmGKEdit::OZExists(const std::string& oz) { return dm_.OZExistsGK(oz); }

void TfrmGKEdit::FillDetails() {
    // The dialog works on its own copy, so edits leave the data module's tables alone until
    // saving. A new entry takes over only the field structure and starts without rows; a paste
    // takes the copied rows and a change the shown ones.
    const auto fill = [&](TMemTable& target, TMemTable& shown, TMemTable& copied) {
        target.Close();
        if (IsNew) {
            target.CopyStructure(shown);
            target.Open();
        } else {
            target.LoadFromDataSet(EditMode == ModePaste ? copied : shown, mtcpoStructure | mtcpoData);
        }
    };
    fill(kbmGKBE, dm_.kbmBETemp, dm_.kbmBECopy);
    fill(kbmGKRG, dm_.kbmRGTemp, dm_.kbmRGCopy);
    TableToGrid(kbmGKBE, *dxDBBE, BEColumns);
    TableToGrid(kbmGKRG, *dxDBRG, RGColumns);
}

// Shows and enables the one sheet that belongs to the level. For D, G and T the whole page control
// is hidden.
void TfrmGKEdit::PrepareDetails(char level) {
    const bool regulations = level == 'E', ruleSets = level == 'L';
    dxPage->setVisible(regulations || ruleSets);
    dxtbsBES->SetTabVisible(regulations);
    dxtbsRGWORG->SetTabVisible(ruleSets);
    dxDBBE->setEnabled(regulations);
    dxDBRG->setEnabled(ruleSets);
    if (regulations) dxPage->SetActivePage(dxtbsBES);
    if (ruleSets) dxPage->SetActivePage(dxtbsRGWORG);
}

void TfrmGKEdit::GridsToTables() {
    GridToTable(*dxDBBE, kbmGKBE, BEColumns);
    GridToTable(*dxDBRG, kbmGKRG, RGColumns);
}

// Returns true when saving may go on: for levels without details, for complete rows, or when the
// user answers the warning with OK. An entry with no detail rows at all also brings up the
// warning.
bool TfrmGKEdit::CheckDetails(char level) {
    GridsToTables();
    if (level != 'E' && level != 'L') return true;
    TMemTable& rows = level == 'E' ? kbmGKBE : kbmGKRG;
    const bool complete = level == 'E' ? DropEmptyRowsAndCheck(rows, BEColumns) : DropEmptyRowsAndCheck(rows, RGColumns);
    // The grid is refilled before the question, so the user sees the rows as they would be saved:
    // trimmed, cut to size and without blank lines.
    TableToGrid(rows, level == 'E' ? *dxDBBE : *dxDBRG, level == 'E' ? std::span<const TGridColumns>(BEColumns)
                                                                      : std::span<const TGridColumns>(RGColumns));
    if (complete) return true;
    // The literal is split after \xF6 because the c of the next word is a hexadecimal digit and
    // would be read as part of the escape.
    const char* text = level == 'E' ? "Im Feld Bestimmungen oder BGV-Nr. fehlen\r\ndie entsprechenden dazugeh\xF6rigen "
                                      "Daten.\r\nM\xF6""chten Sie trotzdem speichern?"
                                    : "Im Feld Regelwerk oder Ordnungsnummer fehlen\r\ndie entsprechenden "
                                      "dazugeh\xF6rigen Daten.\r\nM\xF6""chten Sie trotzdem speichern?";
    return platform::win::MessageDlg(text, platform::win::TMsgDlgType::mtWarning,
                                     platform::win::mbNo | platform::win::mbOK) == platform::win::IDOK;
}

// Has to run before SaveDetails, which searches and appends in these tables. Each is closed first
// so that its name and index can be set.
void TfrmGKEdit::OpenDetailTables() {
    for (auto [table, name] : {std::pair{&dm_.tblBECustom, "BECUSTOM"}, std::pair{&dm_.tblRGCustom, "RGCUSTOM"}}) {
        table->Close();
        table->SetTableName(name);
        table->SetIndexName("PID");
        table->Open();
    }
}

void TfrmGKEdit::CloseDetailTables() {
    CloseQuietly(dm_.tblBECustom);
    CloseQuietly(dm_.tblRGCustom);
}

void TfrmGKEdit::SaveDetails(char level, const std::string& id) {
    // Both lists are emptied before the level test, so nothing from an earlier save can reach
    // CopyDetailsToMemory.
    savedBE_.clear();
    savedRG_.clear();
    if (level != 'E' && level != 'L') return;
    korund::TKorundTable& table = level == 'E' ? dm_.tblBECustom : dm_.tblRGCustom;
    TMemTable& rows = level == 'E' ? kbmGKBE : kbmGKRG;
    std::vector<TSavedRow>& saved = level == 'E' ? savedBE_ : savedRG_;
    while (table.Locate("PID", {TVariant(id)})) table.Delete();
    // The number fields BGVALT and BGVNEU are not in the enciphered list and are stored as plain
    // text in every build.
    const std::vector<const char*> fields =
        level == 'E' ? std::vector<const char*>{"BES", "BGVALT", "BGVNEU"} : std::vector<const char*>{"RGW", "ORD"};
    const std::vector<const char*> enciphered =
        level == 'E' ? std::vector<const char*>{"BES"} : std::vector<const char*>{"RGW", "ORD"};
    for (rows.First(); !rows.Eof(); rows.Next()) {
        // All earlier rows of the entry were deleted above, so each save gives its rows new
        // identifiers, even when their texts are unchanged. AID is read back from the appended
        // record.
        const std::string rowId = AppendWithId(table);
        table.Edit();
        TSavedRow row{{"ID", TVariant(rowId)},
                      {"AID", table.FieldByName("AID").Value()},
                      {"PID", TVariant(id)},
                      {"USB", TVariant(false)}};
        for (const char* f : fields) row[f] = TVariant(rows.FieldByName(f).AsString());
        for (const auto& [name, value] : row) table.FieldByName(name).SetValue(value);
        // Overwrites only the table's fields. The map row keeps the plain text, and that is what
        // goes into the saved list and later into the memory tables.
        if (IsReleaseVersion)
            for (const char* f : enciphered)
                table.FieldByName(f).SetValue(TVariant(dm_.Twofish.EncryptString(rows.FieldByName(f).AsString())));
        table.Post();
        saved.push_back(std::move(row));
    }
}

void TfrmGKEdit::CopyDetailsToMemory(char level, const std::string& id) {
    if (level != 'E' && level != 'L') return;
    TMemTable& memory = level == 'E' ? dm_.kbmBE : dm_.kbmRG;
    const char* index = level == 'E' ? "PIDBES" : "PIDRGWORD";
    // Leaving before DisableControls keeps it paired with EnableControls at the end.
    if (!memory.Active()) return;
    memory.DisableControls();
    DeleteRowsOf(memory, index, id);
    // The rows as they were stored, with their own identifiers.
    for (const TSavedRow& row : level == 'E' ? savedBE_ : savedRG_) {
        // FindField yields null for a name the memory table does not have, and that value is
        // passed over.
        memory.Append();
        for (const auto& [name, value] : row)
            if (platform::db::TField* f = memory.FindField(name)) f->SetValue(value);
        memory.Post();
    }
    memory.SetIndexName(index);
    memory.EnableControls();
}

}  // namespace app
