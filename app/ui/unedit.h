#pragma once
// The document tree's edit dialog (a new database entry, Anlage, Bauteil,
// Arbeit, Gefahr or Lösung, a change, or the paste of the copied entry,
// saved into UNCUSTOM and put into kbmUN) and the document tree's
// order-number object.
//
// Threads: the user-interface thread.
#include <string>
#include <string_view>

#include "app/ui/editdialog.h"

namespace app {

// The document tree's order number: seven groups of two digits and a letter
// ("0": none). Raw form "%2.2d" seven times and "%1s", 15 characters;
// dotted form: group 1, "." and group 2 always, each of groups 3 to 7 that is
// above 0, and the letter when it is above "0".
class TUnterOZTemp {
public:
    // Groups from characters 1-2, 3-4, ... 13-14, the letter from character
    // 15; a group that is short or not all digits counts as 0, a missing
    // letter as "0". The raw text changes only through BuildOZ.
    void SetOZ(std::string_view oz);
    void BuildOZ();
    void BuildDisplay();
    void SetLevel1(int v) { SetLevel(1, v); }
    void SetLevel2(int v) { SetLevel(2, v); }
    void SetLevel3(int v) { SetLevel(3, v); }
    void SetLevel4(int v) { SetLevel(4, v); }
    void SetLevel5(int v) { SetLevel(5, v); }
    void SetLevel6(int v) { SetLevel(6, v); }
    void SetLevel7(int v) { SetLevel(7, v); }
    void SetLetter(char c);
    // 1 to 7: the group plus one; 8: the letter's next character.
    void IncLevel(int level);

    int Level(int i) const { return (i >= 1 && i <= 7) ? levels_[static_cast<size_t>(i - 1)] : 0; }
    char Letter() const { return letter_; }
    const std::string& DisplayText() const { return display_; }
    const std::string& RawText() const { return raw_; }

private:
    void SetLevel(int i, int v);
    int levels_[7] = {0, 0, 0, 0, 0, 0, 0};
    char letter_ = '0';
    std::string display_;
    std::string raw_;
};

class TfrmUNEdit;
extern TfrmUNEdit* frmUNEdit;

class TfrmUNEdit : public TEntryEditDialog {
    Q_OBJECT
public:
    // Modes: 0 to 5 new entries of the levels D, A, B, R, E, L; 6 change; 8 paste.
    static constexpr int ModeChange = 6;
    static constexpr int ModePaste = 8;

    explicit TfrmUNEdit(TdmDB& dm, QWidget* parent = nullptr);
    ~TfrmUNEdit() override;

    std::string& DBText = Texts[0];
    std::string& AnlageText = Texts[1];
    std::string& BauteilText = Texts[2];
    std::string& ArbeitText = Texts[3];
    std::string& GefahrText = Texts[4];
    std::string& LoesungText = Texts[5];
    QLineEdit *edtDBNew, *edtAnlNew, *edtBauNew, *edtArbNew, *edtGefNew, *edtLosNew;

protected:
    int ChangeMode() const override { return ModeChange; }
    std::string GetMaxOZ(const std::string& parentId, const std::string& suffix, const std::string& parentOZ) override;
    bool OZExists(const std::string& oz) override;
    korund::TKorundTable& TreeTable() override { return dm_.tblUNCustom; }
    platform::memtable::TMemTable& MemoryTree() override { return dm_.kbmUN; }
};

}  // namespace app
