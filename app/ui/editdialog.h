#pragma once
// What the two edit dialogs of the user's own entries share (the hazard
// catalogue's TfrmGKEdit and the document tree's TfrmUNEdit): the order
// number in five spin edits and a letter, one text edit per level, the long
// text on a panel in the level colour, the next free order number, the
// level preparation, the checks on "&OK", and the save into the user's
// table in one transaction followed by the copy into the memory table.
//
// A save that fails leaves the user's tables as they were (the transaction
// is rolled back), says so in a German message and keeps the dialog open
// with what was entered; the memory tables are changed only after the
// commit, with the identifiers that were stored.
//
// Threads: the user-interface thread.
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/dmdb.h"
#include "platform/widgets/controls.h"

namespace app {

inline constexpr int mrEditOk = 1;
inline constexpr int mrEditCancel = 2;

// The order number as the dialogs see it: groups 1 to 5 and the letter.
class IEditOrderNumber {
public:
    virtual ~IEditOrderNumber() = default;
    virtual void SetOZ(std::string_view oz) = 0;
    virtual int Group(int i) const = 0;
    virtual void SetGroup(int i, int value) = 0;
    virtual char Letter() const = 0;
    virtual void SetLetter(char c) = 0;
    virtual std::string Raw() const = 0;
};

// The order-number objects of both trees behind that view.
template <class Number>
class TEditOrderNumber : public IEditOrderNumber {
public:
    void SetOZ(std::string_view oz) override {
        oz_.SetOZ(oz);
        oz_.SetLetter(oz_.Letter());  // the raw form rebuilt
    }
    int Group(int i) const override { return oz_.Level(i); }
    void SetGroup(int i, int v) override {
        switch (i) {
        case 1: oz_.SetLevel1(v); break;
        case 2: oz_.SetLevel2(v); break;
        case 3: oz_.SetLevel3(v); break;
        case 4: oz_.SetLevel4(v); break;
        case 5: oz_.SetLevel5(v); break;
        default: break;
        }
    }
    char Letter() const override { return oz_.Letter(); }
    void SetLetter(char c) override { oz_.SetLetter(c); }
    std::string Raw() const override { return oz_.RawText(); }

private:
    Number oz_;
};

// One level of a tree as the dialog treats it.
struct TEditLevel {
    char Code;               // "D", "G", ...
    const char* EditName;    // "edtDBNew", ...
    const char* Caption;     // " DB", ...
    const char* MissingText; // "Bitte Datenbankname eingeben...", ...
    int Group;               // the group "Next" counts (0: the letter)
    std::vector<int> Spins;  // the spin edits the level opens (0: the letter edit)
};

struct TEditKind {
    const char* Prefix;  // "GK" or "UN"
    const char* FormName;
    const char* Caption;
    std::vector<TEditLevel> Levels;
    int GroupMax;                  // groups 2 to 5 (group 1: 99)
    bool EnterInTextsIsOk;         // Enter in a text edit acts as "&OK"
    bool MissingTextRetry;         // the missing-text box: Retry, else Cancel
    int HelpForm, HelpOZ, HelpTexts, HelpMemo;
};

// The values of a record as saved, by field name.
using TSavedRow = std::map<std::string, platform::db::TVariant, std::less<>>;

// ---- what the dialogs' saving shares with the main window's tree paste

// The highest order number under the parent of a new entry or copy of the
// level code (getMax: parent, suffix, fallback -> number): for a database
// entry that of all roots, group 1 raised to 50 when lower; else that under
// the parent, or nodeOZ when there is none.
using TGetMaxOZ = std::function<std::string(const std::string& parentId, const std::string& suffix,
                                            const std::string& nodeOZ)>;
void LookUpNextOZ(IEditOrderNumber& oz, std::string_view nodeLevel, const std::string& parentId,
                  const std::string& suffix, const std::string& nodeOZ, const TGetMaxOZ& getMax);
// Counts a group (1 to 5; 0: the letter, none becoming a) on by one; false,
// the number unchanged, when it is at its largest (group 1: 99).
bool CountOnGroup(IEditOrderNumber& oz, int group, int groupMax);
// The groups below a level's group and the letter (but for a letter level)
// emptied.
void EmptyGroupsBelow(IEditOrderNumber& oz, int group);
// Appends a record to a user table, posts it for its AID and returns
// its new identifier (CustomDBNr and the AID in six digits).
std::string AppendWithId(korund::TKorundTable& table);
void CloseQuietly(korund::TKorundTable& table);
// Opens the user's tables (open) and writes into them (write) in one
// transaction of the data module's database. A failure on the way rolls the
// transaction back and is told in an error message: failureText, the
// failure and "Es wurde nichts gespeichert.". The tables are closed (close)
// on both paths. True when committed.
bool WriteInTransaction(TdmDB& dm, const std::function<void()>& open, const std::function<void()>& write,
                        const std::function<void()>& close, std::string_view failureText);

class TEntryEditDialog : public QDialog {
    Q_OBJECT
public:
    ~TEntryEditDialog() override;

    // ---- set by the caller (and read back after OK)
    int EditMode = 0;
    std::string NodeLevel, NodeID, NodeOZ, ParentID, NodeSuffix;
    // Preset with the reference entry's level code; the level of the saved entry.
    std::string Level;
    std::string MemoText;
    // The texts of the levels along the reference entry's path, root first.
    std::array<std::string, 6> Texts;

    // ---- derived
    bool IsNew = false, IsEdit = false, AsCopy = false;

    // ---- the controls
    std::array<platform::widgets::TSpinEdit*, 5> edtOZ{};
    QLineEdit* edtOZChar = nullptr;
    std::vector<QLineEdit*> TextEdits;
    QPlainTextEdit* Memo = nullptr;
    QFrame* MemoPanel = nullptr;
    QPushButton *btnOK = nullptr, *btnAbbruch = nullptr, *btnHelp = nullptr;

    // Runs once before the commit of a save (tests make a save fail here).
    std::function<void()> BeforeCommit;

    void FormCreate();
    void FormShow();
    void btnOKClick();
    void btnAbbruchClick();
    void FormHelp();
    // The guard of a spin edit (1 to 5): a value above the group's largest
    // falls back to the order-number object's.
    void edtOZChange(int group);
    // The level index of a level code (-1: none).
    int LevelIndex(char code) const;
    const TEditKind& Kind() const { return kind_; }
    // The level the dialog works on: by the mode for new entries, else by NodeLevel.
    int WorkLevel() const;
    IEditOrderNumber& OrderNumber() { return *oz_; }

protected:
    TEntryEditDialog(TdmDB& dm, TEditKind kind, std::unique_ptr<IEditOrderNumber> oz, QWidget* parent);
    // The mode codes: below ChangeMode new entries, ChangeMode a change.
    virtual int ChangeMode() const = 0;
    virtual std::string GetMaxOZ(const std::string& parentId, const std::string& suffix,
                                 const std::string& parentOZ) = 0;
    virtual bool OZExists(const std::string& oz) = 0;
    virtual korund::TKorundTable& TreeTable() = 0;
    virtual platform::memtable::TMemTable& MemoryTree() = 0;
    // The detail grids (the hazard catalogue's); the defaults have none.
    virtual void FillDetails() {}
    virtual void PrepareDetails(char level) { (void)level; }
    virtual bool CheckDetails(char level) { (void)level; return true; }
    virtual void OpenDetailTables() {}
    virtual void CloseDetailTables() {}
    virtual void SaveDetails(char level, const std::string& id) { (void)level, (void)id; }
    virtual void CopyDetailsToMemory(char level, const std::string& id) { (void)level, (void)id; }
    // The area below the memo where a dialog puts its own controls.
    QWidget* DetailArea() const { return detailArea_; }

    TdmDB& dm_;

private:
    void PrepareLevel(int index);
    // The checks of "&OK" and the save; false leaves the dialog open.
    bool CheckOrderNumber();
    bool CheckText();
    bool Save();
    void SaveRecord(const std::string& text);
    void CopyToMemory();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    TEditKind kind_;
    std::unique_ptr<IEditOrderNumber> oz_;
    QWidget* detailArea_ = nullptr;
    TSavedRow saved_;
    bool limitReached_ = false;
    bool shown_ = false;
};

}  // namespace app
