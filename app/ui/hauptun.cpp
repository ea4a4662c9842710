// The documents, addresses and symbols pages of the main window.
#include <QApplication>
#include <QClipboard>
#include <QImageReader>

#include <filesystem>
#include <optional>
#include <system_error>

#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/ui/colorlib.h"
#include "app/ui/haupt.h"
#include "platform/os/paths.h"

namespace app {

using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;
using platform::widgets::ToQ;

// ---------------------------------------------------------------- documents

QLabel* TfrmHaupt::UnterLabelOf(char level) const {
    // Levels without a label of their own, such as the database level 'D', give null, so callers
    // must test the result.
    switch (level) {
    case 'A': return lblUnterAnlage;
    case 'B': return lblUnterBauteil;
    case 'R': return lblUnterArbeit;
    case 'E': return lblUnterGefahr;
    case 'L': return lblUnterLoesung;
    default: return nullptr;
    }
}

// Besides a change of node, the reload of the databases calls this too, so that no texts of the
// earlier data stay on the page.
void TfrmHaupt::ClearUNLabels() {
    edtOZUnter->clear();
    for (QLabel* l : {lblUnterAnlage, lblUnterBauteil, lblUnterArbeit, lblUnterGefahr, lblUnterLoesung}) {
        l->clear();
        SetBackground(*l, platform::widgets::clWhite);
    }
}

void TfrmHaupt::dxDBUnterUNChangeNode() {
    // While IsUpdating is set, as it is from the program's start, node changes are passed over.
    if (IsUpdating) return;
    ClearUNLabels();
    TTreeListNode* node = dxDBUnterUN->FocusedNode();
    if (!node) return;
    UnterOZ->SetOZ(NodeText(*dxDBUnterUN, node, "OZ"));
    // The first group is the database's and is left out of the edit field: "1.2.3" appears as
    // "2.3".
    edtOZUnter->setText(ToQ(StripOZLevel(UnterOZ->DisplayText())));
    int steps = 0;
    // Walks from the focused node towards the root and fills the label of each level on the way.
    // The top node, which has no parent, is not entered. Should two nodes on the path share a
    // level, the upper one's text stays, as it is written last. The limit of 64 steps ends the
    // walk even if the chain of parents were to form a loop.
    for (TTreeListNode* n = node; n && n->Parent() && steps < 64; n = n->Parent(), ++steps)
        if (QLabel* l = UnterLabelOf(NodeLevel(*dxDBUnterUN, n)))
            l->setText(ToQ(NodeText(*dxDBUnterUN, n, "TEXTDAT")));
}

// Describes the page to ShowFocusedLevel: the memo belonging to each level letter, the path
// labels, and the two member functions to use. Unlike UnterLabelOf, the memo list has an entry for
// 'D'. Without a data module the dataset is passed as null.
void TfrmHaupt::dxDBUnterUNChangeNodeEx() {
    ShowFocusedLevel({dxDBUnterUN, lblUnterDBName, pnlUnterMemoBG,
                      {{'D', dxUnterUNMemoDB}, {'A', dxUnterUNMemoANL}, {'B', dxUnterUNMemoBAU},
                       {'R', dxUnterUNMemoARB}, {'E', dxUnterUNMemoGEF}, {'L', dxUnterUNMemoLOS}},
                      {lblUnterAnlage, lblUnterBauteil, lblUnterArbeit, lblUnterGefahr, lblUnterLoesung},
                      &TfrmHaupt::UnterLabelOf, &TfrmHaupt::SetCurrentDBUN, dmDB ? &dmDB->kbmUN : nullptr});
}

void TfrmHaupt::SortUNByOZ() {
    // The earlier sort is dropped first, so that OZ is the only sort column. Without such a column
    // the tree stays unsorted.
    dxDBUnterUN->ClearSort();
    const int oz = dxDBUnterUN->ColumnByField("OZ");
    if (oz >= 0) dxDBUnterUN->SortBy(oz, true);
}

// ---------------------------------------------------------------- addresses

namespace {

// The grid's marking colour of the sort column.
constexpr platform::widgets::TColor SortMark = 0xBFFFFF;

// A null, closed or empty dataset and an unknown field all give an empty text, so the address code
// below can pass on whatever it has.
std::string FieldText(platform::db::TDataSet* ds, const char* name) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    platform::db::TField* f = ds->FindField(name);
    return f ? f->AsString() : std::string();
}

}  // namespace

void TfrmHaupt::dxDBAddrATChangeNode() {
    if (IsUpdating) return;
    // Must come before the label is set, which shows the name of the current database.
    SetCurrentDBAT();
    lblAddrDBName->setText(ToQ(" " + CurrentDBName.str()));
    if (!dxDBAddrAT->FocusedNode()) return;
    const int name = dxDBAddrAD->ColumnByField("COMPANY_NAME");
    const int city = dxDBAddrAD->ColumnByField("CITY");
    // The column colours also serve as the record of the sort order. Neither column marked means
    // that none has been chosen yet, and the grid starts sorted by city; a later choice of the
    // name column survives a change of node.
    if (dxDBAddrAD->Columns(name).Color == platform::widgets::clNone &&
        dxDBAddrAD->Columns(city).Color == platform::widgets::clNone)
        dxDBAddrADColumnClick(city);
    ShowAddress();
}

void TfrmHaupt::dxDBAddrADColumnClick(int column) {
    const int name = dxDBAddrAD->ColumnByField("COMPANY_NAME");
    const int city = dxDBAddrAD->ColumnByField("CITY");
    // Only the name and city columns can be sorted by; a click on another one changes nothing.
    if (!dmDB || (column != name && column != city)) return;
    const bool byName = column == name;
    // Each index has the other field as its second key by name, and the colours set below must
    // match the index chosen here, since dxDBAddrATChangeNode relies on them.
    if (dmDB->kbmADTemp.Active()) dmDB->kbmADTemp.SetIndexName(byName ? "NAMEORT" : "ORTNAME");
    dxDBAddrAD->SetColumnColor(byName ? name : city, SortMark);
    dxDBAddrAD->SetColumnColor(byName ? city : name, platform::widgets::clNone);
    dxDBAddrAD->FullRefresh();
    const QModelIndex current = dxDBAddrAD->currentIndex();
    // Keeps the row number that is current after the refresh, or takes row 0 if there is none, and
    // moves the cell to the column now sorted by.
    dxDBAddrAD->setCurrentIndex(dxDBAddrAD->model()->index(current.isValid() ? current.row() : 0, byName ? 0 : 1));
}

void TfrmHaupt::SortATTree() {
    dxDBAddrAT->ClearSort();
    const int text = dxDBAddrAT->ColumnByField("TEXTDAT");
    if (text >= 0) dxDBAddrAT->SortBy(text, true);
}

// Shows the current record of kbmADTemp. With no data module or no record the fields come out
// empty, which clears the labels of the address shown before.
void TfrmHaupt::ShowAddress() {
    platform::db::TDataSet* ds = dmDB ? &dmDB->kbmADTemp : nullptr;
    lblAddrCompany->setText(ToQ(FieldText(ds, "COMPANY_NAME")));
    lblAddrName2->setText(ToQ(FieldText(ds, "COMPANY_NAME2")));
    lblAddrStreet->setText(ToQ(FieldText(ds, "STREET")));
    lblAddrPlace->setText(
        ToQ(FieldText(ds, "COUNTRY") + " " + FieldText(ds, "ZIP") + " " + FieldText(ds, "CITY")));
    lblAddrTelBusiness->setText(ToQ(FieldText(ds, "TEL_BUSINESS")));
    lblAddrFax->setText(ToQ(FieldText(ds, "FAX")));
    lblAddrTelPrivat->setText(ToQ(FieldText(ds, "TEL_PRIVAT")));
    lblAddrTelMobil->setText(ToQ(FieldText(ds, "TEL_MOBIL")));
}


// The lines pass through memClipBrd, which joins them with line breaks; the clipboard then
// receives the memo's plain text.
void TfrmHaupt::acAdressCopyExecute() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    memClipBrd->clear();
    platform::db::TDataSet* ds = dmDB ? &dmDB->kbmADTemp : nullptr;
    for (const std::string& line : AddressLines(ds)) memClipBrd->appendPlainText(ToQ(line));
    memClipBrd->selectAll();
    QApplication::clipboard()->setText(memClipBrd->toPlainText());
    QApplication::restoreOverrideCursor();
}

// Gives four lines, or five when COMPANY_NAME2 is filled: the names, the street, an empty line and
// the place, such as "D 12345 Bonn". Without a record there are still four lines, the last holding
// just its two blanks.
std::vector<std::string> AddressLines(platform::db::TDataSet* ds) {
    std::vector<std::string> lines;
    lines.push_back(FieldText(ds, "COMPANY_NAME"));
    const std::string name2 = FieldText(ds, "COMPANY_NAME2");
    if (!name2.empty()) lines.push_back(name2);
    lines.push_back(FieldText(ds, "STREET"));
    lines.emplace_back();
    lines.push_back(FieldText(ds, "COUNTRY") + " " + FieldText(ds, "ZIP") + " " + FieldText(ds, "CITY"));
    return lines;
}

// ---------------------------------------------------------------- symbols

TSymbolPicture ResolveSymbolPicture(const std::string& dataPath, const std::string& picPath,
                                    const std::string& notFoundFile) {
    TSymbolPicture result;
    if (picPath.empty()) return result;
    std::string rel = picPath;
    for (char& c : rel)
        if (c == '\\') c = '/';
    // The plainly joined path is kept as a first answer, so that the page can show where a missing
    // picture was expected; a file that is found replaces it below.
    result.Path = platform::os::NativePathOf(dataPath).Bytes() + "/" + rel;
    // Only a regular file inside the data folder is shown.
    const std::optional<platform::os::NativePath> found = platform::os::ResolvePath(picPath, dataPath);
    const std::optional<std::string> file = found ? std::optional<std::string>(found->Bytes()) : std::nullopt;
    std::error_code ec;
    // With the error code passed, a failing file test counts as "no such file" instead of
    // throwing.
    if (file && std::filesystem::is_regular_file(*file, ec)) {
        result.Path = *file;
        QImageReader reader(QString::fromStdString(*file));
        // The size is asked for before any picture is decoded. A file in an unsupported format has
        // no valid size and is treated as not found.
        const QSize size = reader.size();
        if (size.width() > 0 && size.height() > 0) {
            result.Found = true;
            result.File = *file;
            result.Width = size.width();
            result.Height = size.height();
            return result;
        }
    }
    // Reached for a missing file, a path that does not resolve and an unreadable picture alike:
    // File then names the replacement, while Found stays false.
    result.File = notFoundFile;
    return result;
}

// The scale in percent at which the longer side fills the control's width less the scroll bar and
// 5 pixels. For a width of 325, a bar of 20 and a picture of 600 x 300 this is 300 / 600 * 100 =
// 50. Fractions are cut off, and a picture without size gives 100.
int SymbolScale(int controlWidth, int scrollBar, int width, int height) {
    const int s = std::max(width, height);
    if (s <= 0) return 100;
    return static_cast<int>(static_cast<double>(controlWidth - scrollBar - 5) / s * 100.0);
}

void TfrmHaupt::dxDBSymbSTChangeNode() {
    if (IsUpdating) return;
    TTreeListNode* node = dxDBSymbST->FocusedNode();
    if (!node) return;
    dviSymbol->setVisible(true);
    lblSymbText->setText(ToQ(NodeText(*dxDBSymbST, node, "TEXTDAT")));
    const std::string picPath = NodeText(*dxDBSymbST, node, "PICPATH");
    // A node without a picture hides the view and also empties it, which leaves
    // acSymbolCopyExecute nothing to copy.
    if (picPath.empty()) {
        dviSymbol->setVisible(false);
        dviSymbol->clear();
        lblSymbPfad->clear();
        lblSymbName->clear();
        return;
    }
    const TSymbolPicture pic = ResolveSymbolPicture(KV_Einstellungen().DBDATAPATH, picPath,
                                                    platform::os::NativePathOf(ExpandPath(KV_Einstellungen().ProgDir, "NOTFOUND.WMF")).Bytes());
    dviSymbol->clear();
    if (pic.Found) {
        dviSymbolScale = SymbolScale(dviSymbol->width(), ScrollBarWidth, pic.Width, pic.Height);
        QImageReader reader(QString::fromStdString(pic.File));
        // The reader delivers the picture already scaled: at 50 percent, 600 x 300 becomes 300 x
        // 150. Multiplying before dividing matters in whole numbers, as 50 / 100 alone would be 0.
        reader.setScaledSize(QSize(pic.Width * dviSymbolScale / 100, pic.Height * dviSymbolScale / 100));
        dviSymbol->setPixmap(QPixmap::fromImage(reader.read()));
        dviSymbol->setToolTip(QString::fromStdString(pic.File));
    } else {
        // The "not found" picture, when it can be shown.
        QImageReader reader(QString::fromStdString(pic.File));
        const QImage image = reader.read();
        if (!image.isNull()) dviSymbol->setPixmap(QPixmap::fromImage(image));
        else dviSymbol->setText(ToQ("Bild nicht gefunden"));
        dviSymbol->setToolTip(QString::fromStdString(pic.File));
    }
    // For a missing picture the labels name the path that was looked for, while the tool tip names
    // the replacement file.
    const std::filesystem::path shown(pic.Found ? pic.File : pic.Path);
    lblSymbPfad->setText(QString::fromStdString(shown.parent_path().string()));
    lblSymbName->setText(QString::fromStdString(shown.filename().string()));
}

void TfrmHaupt::dxDBSymbSTChangeNodeEx() {
    if (IsUpdating) return;
    SetCurrentDBSY();
    lblSymbDBName->setText(ToQ(" " + CurrentDBName.str()));
}

void TfrmHaupt::acSymbolCopyExecute() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TTreeListNode* node = dxDBSymbST->FocusedNode();
    // Copies the picture as shown, so in its scaled size, and only for a node of level 2. When a
    // text stands in for the picture the pixmap is null, and the clipboard keeps its content.
    if (node && node->Level() == 2 && !dviSymbol->pixmap().isNull())
        QApplication::clipboard()->setPixmap(dviSymbol->pixmap());
    QApplication::restoreOverrideCursor();
}

}  // namespace app
