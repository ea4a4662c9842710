#pragma once
// The accident-notice assistant: the accident insurers (address types BG,
// GB and UH) in a grid, the chosen one's address below, and the Word
// template UNFALL1.RTF with that address. While it is shown the data
// module's address links go to it (dsADTemp's tag 1); the caller sets the
// tag back afterwards.
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <string>

#include "app/ui/assistpanel.h"
#include "app/ui/unfinfo.h"
#include "platform/widgets/dbgrid.h"

namespace app {

class TdmDB;

inline constexpr const char* AccidentNoticeTemplate = "UNFALL1.RTF";
inline constexpr int AccidentNoticeField = 13;

class TfrmUnfall : public QDialog {
    Q_OBJECT
public:
    TfrmUnfall(TdmDB& dm, QWidget* parent = nullptr);
    ~TfrmUnfall() override;

    void FormCreate();
    void FormShow();
    void FormClose();
    // Appends kbmAD's rows of the address type to kbmADTemp.
    void FilterInsurers(const std::string& type);
    void dxDBAddrADColumnClick(int column);
    void btnUeberClick();
    void btnInfoClick();
    // The links of the current insurer, from the data module.
    void SetLinks(const std::string& mailCaption, const std::string& mailTarget, const std::string& webCaption,
                  const std::string& webTarget);
    TfrmUnfInfo* InfoWindow() const { return info_; }

    platform::widgets::TDBGrid* dxDBAddrAD;
    TAddressPanel* pnlAddress;
    QPushButton *btnHelp, *btnInfo, *btnUeber, *btnOK;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TdmDB& dm_;
    QPointer<TfrmUnfInfo> info_;
    bool shown_ = false;
};

// The open instance, null when there is none.
extern TfrmUnfall* frmUnfall;

}  // namespace app
