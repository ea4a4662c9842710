#pragma once
// The hazard catalogue's edit dialog: a new database entry, Gewerk,
// Tätigkeit, Gefährdung or Lösung, a change of the focused entry, or the
// paste of the copied one, saved into GKCUSTOM with the regulations of a
// Gefährdung (BECUSTOM) and the rule sets of a Lösung (RGCUSTOM), then put
// into the memory tables kbmGK, kbmBE and kbmRG.
//
// Threads: the user-interface thread.
#include <QTableWidget>

#include "app/ui/editdialog.h"
#include "platform/widgets/pagecontrol.h"

namespace app {

class TfrmGKEdit;
// The catalogue's levels D, G, T, E, L as the dialog treats them: the group
// each counts on, its controls, texts and help.
TEditKind CatalogueKind();
// The open dialog, while one exists.
extern TfrmGKEdit* frmGKEdit;

class TfrmGKEdit : public TEntryEditDialog {
    Q_OBJECT
public:
    // Modes: 0 to 4 new entries of the levels D, G, T, E, L; 5 change; 7 paste.
    static constexpr int ModeChange = 5;
    static constexpr int ModePaste = 7;

    explicit TfrmGKEdit(TdmDB& dm, QWidget* parent = nullptr);
    ~TfrmGKEdit() override;

    std::string& DBText = Texts[0];
    std::string& GewerkText = Texts[1];
    std::string& TaetigkeitText = Texts[2];
    std::string& GefahrText = Texts[3];
    std::string& LoesungText = Texts[4];

    QLineEdit *edtDBNew, *edtGewNew, *edtTatNew, *edtGefNew, *edtLosNew;
    platform::widgets::TPageControl* dxPage;
    platform::widgets::TTabSheet *dxtbsBES, *dxtbsRGWORG;
    // The detail grids edit their rows in place; kbmGKBE and kbmGKRG hold
    // them (the visible columns BES, BGVALT, BGVNEU and RGW, ORD).
    QTableWidget *dxDBBE, *dxDBRG;
    platform::memtable::TMemTable kbmGKBE, kbmGKRG;

    // Reads the grids into kbmGKBE and kbmGKRG, texts trimmed.
    void GridsToTables();

protected:
    int ChangeMode() const override { return ModeChange; }
    std::string GetMaxOZ(const std::string& parentId, const std::string& suffix, const std::string& parentOZ) override;
    bool OZExists(const std::string& oz) override;
    korund::TKorundTable& TreeTable() override { return dm_.tblGKCustom; }
    platform::memtable::TMemTable& MemoryTree() override { return dm_.kbmGK; }
    void FillDetails() override;
    void PrepareDetails(char level) override;
    bool CheckDetails(char level) override;
    void OpenDetailTables() override;
    void CloseDetailTables() override;
    void SaveDetails(char level, const std::string& id) override;
    void CopyDetailsToMemory(char level, const std::string& id) override;

private:
    std::vector<TSavedRow> savedBE_, savedRG_;
};

}  // namespace app
