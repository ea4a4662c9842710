/*
 * Runs a dialog in which choosing a state reloads the place table kbmALTemp and choosing a place
 * decides which address the panel shows. The constructor builds the widgets and binds the grid;
 * the first show event then selects the first state, which loads the places and sorts them by PLZ.
 * From there iedBLandChange drives each reload and asks the data module to report the current
 * place, and SetLinks or ClearAddress update the panel. The Word button passes on whatever text
 * the panel holds.
 */
#include "app/ui/ladrass.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "app/core/dmdb.h"
#include "app/core/einstellungen.h"
#include "app/core/globlib.h"
#include "app/ui/htmlhelp.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"

namespace app {

TfrmLAdrAss* frmLAdrAss = nullptr;

using platform::widgets::ToQ;

TfrmLAdrAss::TfrmLAdrAss(TdmDB& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    frmLAdrAss = this;
    setObjectName("frmLAdrAss");
    setWindowTitle(ToQ(" Vorank\xFCndigung, zust\xE4ndige Adresse f\xFCr Stadt/Landkreis"));
    platform::widgets::SetHelpContext(this, 14000);
    resize(500, 450);
    auto* root = new QVBoxLayout(this);
    iedBLand = new QComboBox(this);
    iedBLand->setObjectName("iedBLand");
    iedBLand->setPlaceholderText(ToQ("Bitte Bundesland ausw\xE4hlen"));
    for (const TFederalState& s : FederalStates) iedBLand->addItem(ToQ(s.Name), s.Number);
    // Starts with no selection, so that setCurrentIndex(0) in FormShow is a real change and
    // triggers the load.
    iedBLand->setCurrentIndex(-1);
    root->addWidget(iedBLand);
    dxDBAddrAL = AddressGrid(this, "dxDBAddrAL", 14200);
    root->addWidget(dxDBAddrAL, 1);
    pnlAddress = new TAddressPanel(this);
    root->addWidget(pnlAddress);
    auto* buttons = new QHBoxLayout;
    btnUeber = AddButton(this, buttons, "btnUeber", "\xDC""bergabe an MS-&Word");
    buttons->addStretch(1);
    btnOK = AddButton(this, buttons, "btnOK", "&OK");
    btnHelp = AddButton(this, buttons, "btnHelp", "&Hilfe");
    root->addLayout(buttons);
    connect(btnUeber, &QPushButton::clicked, this, [this] { btnUeberClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { accept(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowHelp(this, 14000); });
    dxDBAddrAL->OnColumnClick = [this](platform::widgets::TDBGrid&, int column) { dxDBAddrALColumnClick(column); };
    InstallHelpKey(this);
    FormCreate();
    // Connected last: filling the list and FormCreate must not start a load.
    connect(iedBLand, &QComboBox::currentIndexChanged, this, [this] { iedBLandChange(); });
}

TfrmLAdrAss::~TfrmLAdrAss() {
    // Qt deletes the child grid only after this body, so it is detached from the data module's
    // source first.
    dxDBAddrAL->SetDataSource(nullptr);
    if (frmLAdrAss == this) frmLAdrAss = nullptr;
}

void TfrmLAdrAss::FormCreate() {
    // Stays up until FormShow restores it; the two calls form a pair.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const char* f : {"PLZ", "ORT", "LKST", "TYP"}) dxDBAddrAL->AddColumn(f, f);
    dxDBAddrAL->SetColumnCaption(2, "Landkreis/Stadt");
    dxDBAddrAL->SetDataSource(&dm_.dsALTemp);
    SetColumnSevenths(dxDBAddrAL, {1, 3, 2, 1});
}

void TfrmLAdrAss::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event each time the window appears; a second FormShow would reset the state
    // and pop a cursor that was not pushed.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfrmLAdrAss::FormShow() {
    // The grid has its width once the window is laid out.
    SetColumnSevenths(dxDBAddrAL, {1, 3, 2, 1});
    if (dm_.kbmALTemp.Active()) dm_.kbmALTemp.SetIndexName("PLZORT");
    if (iedBLand->currentIndex() != 0) iedBLand->setCurrentIndex(0);  // loads the state's places
    else iedBLandChange();
    dxDBAddrALColumnClick(0);
    QApplication::restoreOverrideCursor();
}

void TfrmLAdrAss::iedBLandChange() {
    if (iedBLand->currentIndex() < 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dxDBAddrAL->ClearSelection();
    dm_.kbmALTemp.DisableControls();
    // Passes the key number stored with the entry, not its position: "Bayern" is entry 1 but loads
    // 9.
    dm_.LoadPlaces(iedBLand->currentData().toInt());
    dm_.kbmALTemp.EnableControls();
    dxDBAddrAL->FullRefresh();
    if (dxDBAddrAL->RowCount() > 0) dxDBAddrAL->SetFocusedRow(0);
    // Also runs when the state has no places, so the panel does not depend on a row being focused.
    dm_.dsALTempDataChange();
    QApplication::restoreOverrideCursor();
    dxDBAddrAL->setFocus();
}

void TfrmLAdrAss::dxDBAddrALColumnClick(int column) {
    const int plz = dxDBAddrAL->ColumnByField("PLZ");
    const int ort = dxDBAddrAL->ColumnByField("ORT");
    if (column != plz && column != ort) return;
    const bool byPlz = column == plz;
    if (dm_.kbmALTemp.Active()) dm_.kbmALTemp.SetIndexName(byPlz ? "PLZORT" : "ORTPLZ");
    ShowSortColumn(dxDBAddrAL, column, {plz, ort});
}

void TfrmLAdrAss::SetLinks(const std::string& mailCaption, const std::string& mailTarget,
                           const std::string& webCaption, const std::string& webTarget) {
    // After ClearAddress the next call sets just the links and leaves the panel empty; the flag is
    // then used up, and a further call fills from kbmAD again.
    if (cleared_) cleared_ = false;
    else pnlAddress->Fill(&dm_.kbmAD);
    pnlAddress->SetLinks(mailCaption, mailTarget, webCaption, webTarget);
}

void TfrmLAdrAss::ClearAddress() {
    pnlAddress->Clear();
    cleared_ = true;
}

void TfrmLAdrAss::btnUeberClick() {
    // The file name is appended directly, so SYSDATAPATH has to end with a separator.
    OpenWordTemplate(KV_Einstellungen().SYSDATAPATH + PriorNoticeTemplate, pnlAddress->Block(), 1);
}

}  // namespace app
