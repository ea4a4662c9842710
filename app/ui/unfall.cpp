/*
 * Shows the accident insurers in a grid with the chosen one's address below, and hands that
 * address to a Word template. FormCreate copies the matching rows from kbmAD to kbmADTemp, and the
 * grid works on that copy; FormShow sorts it and picks the first row once the window is laid out.
 * The copy and its data source belong to the data module, so the module has to outlive the dialog.
 * The information window is a child that FormClose deletes.
 */
#include "app/ui/unfall.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "app/core/dmdb.h"
#include "app/core/einstellungen.h"
#include "app/core/globlib.h"
#include "app/ui/htmlhelp.h"
#include "platform/widgets/hints.h"
#include "platform/rtl/cp1252.h"
#include "platform/widgets/qtext.h"

namespace app {

TfrmUnfall* frmUnfall = nullptr;

using platform::widgets::ToQ;

TfrmUnfall::TfrmUnfall(TdmDB& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    frmUnfall = this;
    setObjectName("frmUnfall");
    setWindowTitle(ToQ("Unfallanzeige bei der BG / UK"));
    platform::widgets::SetHelpContext(this, 15000);
    resize(500, 450);
    auto* root = new QVBoxLayout(this);
    dxDBAddrAD = AddressGrid(this, "dxDBAddrAD", 15100);
    root->addWidget(dxDBAddrAD, 1);
    pnlAddress = new TAddressPanel(this);
    root->addWidget(pnlAddress);
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const char* caption) {
        return AddButton(this, buttons, name, caption);
    };
    btnHelp = button("btnHelp", "&Hilfe");
    btnInfo = button("btnInfo", "&Info");
    platform::widgets::SetHelpContext(btnInfo, 15500);
    buttons->addStretch(1);
    // The literal is split after \xDC because the "be" that follows would be read as further hex
    // digits.
    btnUeber = button("btnUeber", "\xDC""bergabe an MS-&Word");
    btnOK = button("btnOK", "&OK");
    root->addLayout(buttons);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowHelp(this, 15000); });
    connect(btnInfo, &QPushButton::clicked, this, [this] { btnInfoClick(); });
    connect(btnUeber, &QPushButton::clicked, this, [this] { btnUeberClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { accept(); });
    dxDBAddrAD->OnColumnClick = [this](platform::widgets::TDBGrid&, int column) { dxDBAddrADColumnClick(column); };
    dxDBAddrAD->OnChangeFocus = [this](platform::widgets::TDBGrid&, int) { pnlAddress->Fill(&dm_.kbmADTemp); };
    InstallHelpKey(this);
    // Comes last, as it fills the grid made above.
    FormCreate();
}

TfrmUnfall::~TfrmUnfall() {
    FormClose();
    // The data source stays in the data module, so the grid is detached from it before it goes.
    dxDBAddrAD->SetDataSource(nullptr);
    if (frmUnfall == this) frmUnfall = nullptr;
}

void TfrmUnfall::FormCreate() {
    // The wait cursor stays on beyond this method until FormShow restores it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dxDBAddrAD->AddColumn("COMPANY_NAME", "NAME");
    dxDBAddrAD->AddColumn("ZIP", "PLZ");
    dxDBAddrAD->AddColumn("CITY", "ORT");
    SetColumnSevenths(dxDBAddrAD, {4, 1, 2});
    // The list holds the insurers alone: rows of the main window's address
    // node would otherwise stay in it.
    dm_.EmptyAddressTemp();
    // The rows are appended one type after the other; the sorting in FormShow mixes them.
    for (const char* type : {"BG", "GB", "UH"}) FilterInsurers(type);
    dxDBAddrAD->SetDataSource(&dm_.dsADTemp);
}

void TfrmUnfall::FilterInsurers(const std::string& type) {
    platform::memtable::TMemTable& ad = dm_.kbmAD;
    platform::memtable::TMemTable& temp = dm_.kbmADTemp;
    if (!ad.Active() || !temp.Active()) return;
    // The index puts equal types next to each other, so the loop can stop at the first row of
    // another type.
    ad.SetIndexName("ATYP");
    if (!ad.Locate("ATYP", {platform::db::TVariant(type)}, platform::db::loCaseInsensitive)) return;
    const platform::db::TField& atyp = ad.FieldByName("ATYP");
    // The row's type is raised to upper case and type is not, so type has to be passed in upper
    // case: "BG" also takes rows with "bg", while "bg" would take none.
    for (; !ad.Eof() && platform::rtl::UpperCaseCp1252(atyp.AsString()) == type; ad.Next()) {
        temp.Append();
        for (int i = 0; i < ad.FieldCount(); ++i) {
            const platform::db::TField& from = ad.Fields(i);
            // Fields are matched by name, and those that the temporary table lacks are skipped.
            if (platform::db::TField* to = temp.FindField(from.FieldName())) to->SetValue(from.Value());
        }
        temp.Post();
    }
}

void TfrmUnfall::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show sets the window up; a later one keeps sorting and selection, and the
    // wait cursor is restored just once.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfrmUnfall::FormShow() {
    // The grid has its width once the window is laid out.
    SetColumnSevenths(dxDBAddrAD, {4, 1, 2});
    // Set before dsADTempDataChange below, so that the links it passes on come to this window.
    dm_.dsADTemp.SetTag(1);
    const int zip = dxDBAddrAD->ColumnByField("ZIP");
    dxDBAddrADColumnClick(zip);
    // After the change of index the current row can be anywhere, so the table goes to its first
    // row to match the grid's selection.
    if (dm_.kbmADTemp.Active()) dm_.kbmADTemp.First();
    if (dxDBAddrAD->RowCount() > 0) dxDBAddrAD->setCurrentIndex(dxDBAddrAD->model()->index(0, zip));
    pnlAddress->Fill(&dm_.kbmADTemp);
    dm_.dsADTempDataChange();
    QApplication::restoreOverrideCursor();
}

void TfrmUnfall::dxDBAddrADColumnClick(int column) {
    struct TSort {
        const char* Field;
        const char* Index;
    };
    static constexpr TSort sorts[] = {{"COMPANY_NAME", "NAMEORT"}, {"ZIP", "PLZNAME"}, {"CITY", "ORTNAME"}};
    int chosen = -1;
    // Compares with the fields' current positions, so it doesn't depend on the order of the
    // columns. A column without a sort index is ignored.
    for (int i = 0; i < 3; ++i)
        if (dxDBAddrAD->ColumnByField(sorts[i].Field) == column) chosen = i;
    if (chosen < 0) return;
    if (dm_.kbmADTemp.Active()) dm_.kbmADTemp.SetIndexName(sorts[chosen].Index);
    ShowSortColumn(dxDBAddrAD, column,
                   {dxDBAddrAD->ColumnByField(sorts[0].Field), dxDBAddrAD->ColumnByField(sorts[1].Field),
                    dxDBAddrAD->ColumnByField(sorts[2].Field)});
}

void TfrmUnfall::SetLinks(const std::string& mailCaption, const std::string& mailTarget,
                          const std::string& webCaption, const std::string& webTarget) {
    // Filled first, so the links stand beside the address of the same row.
    pnlAddress->Fill(&dm_.kbmADTemp);
    pnlAddress->SetLinks(mailCaption, mailTarget, webCaption, webTarget);
}

void TfrmUnfall::btnInfoClick() {
    info_ = new TfrmUnfInfo(this);
    info_->show();
}

// accept and reject both end up here, so the information window goes however the dialog is closed.
void TfrmUnfall::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TfrmUnfall::FormClose() {
    // The QPointer is null when the window has already been deleted, which makes a second call
    // harmless: done and the destructor both call this.
    if (info_) delete info_.data();
    info_ = nullptr;
}

void TfrmUnfall::btnUeberClick() {
    // Path and file name are joined as they are, so SYSDATAPATH has to end with a separator.
    OpenWordTemplate(KV_Einstellungen().SYSDATAPATH + AccidentNoticeTemplate, pnlAddress->Block(),
                     AccidentNoticeField);
}

}  // namespace app
