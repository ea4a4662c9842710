#pragma once
// The prior-notice assistant: a federal state, then a town or district of
// its places, shows the authority the prior notice goes to; its address can
// go into the Word template VORANK1.RTF. The data module fills the address
// panel through the main window (dsALTempDataChange) while the assistant
// exists.
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <string>

#include "app/ui/assistpanel.h"
#include "platform/widgets/dbgrid.h"

namespace app {

class TdmDB;

// The pick list's federal states with their official key numbers.
struct TFederalState {
    const char* Name;
    int Number;
};
inline constexpr TFederalState FederalStates[16] = {
    {"Baden-W\xFCrttemberg", 8}, {"Bayern", 9},      {"Berlin", 11},          {"Brandenburg", 12},
    {"Bremen", 4},               {"Hamburg", 2},     {"Hessen", 6},           {"Mecklenburg-Vorpommern", 13},
    {"Niedersachsen", 3},        {"Nordrhein-Westfalen", 5}, {"Rheinland-Pfalz", 7}, {"Saarland", 10},
    {"Sachsen", 14},             {"Sachsen-Anhalt", 15},     {"Schleswig-Holstein", 1}, {"Th\xFCringen", 16}};

inline constexpr const char* PriorNoticeTemplate = "VORANK1.RTF";

class TfrmLAdrAss : public QDialog {
    Q_OBJECT
public:
    TfrmLAdrAss(TdmDB& dm, QWidget* parent = nullptr);
    ~TfrmLAdrAss() override;

    void FormCreate();
    void FormShow();
    void iedBLandChange();
    void dxDBAddrALColumnClick(int column);
    void btnUeberClick();
    // From the data module, through the main window: the authority of the
    // current place (kbmAD positioned on it), or none.
    void SetLinks(const std::string& mailCaption, const std::string& mailTarget, const std::string& webCaption,
                  const std::string& webTarget);
    void ClearAddress();

    QComboBox* iedBLand;
    platform::widgets::TDBGrid* dxDBAddrAL;
    TAddressPanel* pnlAddress;
    QPushButton *btnUeber, *btnOK, *btnHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TdmDB& dm_;
    bool shown_ = false;
    bool cleared_ = false;
};

// The open instance, null when there is none.
extern TfrmLAdrAss* frmLAdrAss;

}  // namespace app
