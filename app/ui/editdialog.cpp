// The edit dialogs' shared part: controls, next free order number, level
// preparation, the checks of "&OK", the save in one transaction and the
// copy into the memory table.
#include "app/ui/editdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

#include "app/ui/colorlib.h"
#include "app/ui/haupt.h"
#include "app/ui/htmlhelp.h"
#include "platform/win/prompt.h"

namespace app {

using platform::db::TVariant;
using platform::widgets::FromQ;
using platform::widgets::ToQ;
using platform::win::MessageDlg;
using platform::win::TMsgDlgType;

namespace {

TVariant Text(std::string_view s) { return TVariant(std::string(s)); }

// Plain ASCII letters only. "0", which marks a number without a letter, is not one of them, nor
// are umlauts.
bool IsMeasureLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Shown when the dialog opens and again on "&OK". The literal is split after the first escape
// because "c" is a hex digit and would be read as part of it.
constexpr const char* LimitText =
    "Die h\xF6""chste Ordnungsziffer f\xFCr diese Ebene ist erreicht!\r\n"
    "Sie k\xF6nnen keine weiteren Datens\xE4tze an dieser Stelle speichern.";

}  // namespace

// ---------------------------------------------------------------- construction

TEntryEditDialog::TEntryEditDialog(TdmDB& dm, TEditKind kind, std::unique_ptr<IEditOrderNumber> oz, QWidget* parent)
    : QDialog(parent), dm_(dm), kind_(std::move(kind)), oz_(std::move(oz)) {
    // From here on kind_ must be used, as the parameter was moved from. The constructor only
    // builds and connects the controls; FormShow puts in the values.
    setObjectName(kind_.FormName);
    setWindowTitle(ToQ(kind_.Caption));
    setProperty("helpContext", kind_.HelpForm);
    auto* column = new QVBoxLayout(this);
    auto* numbers = new QHBoxLayout;
    auto* ozLabel = new QLabel(ToQ(" Ordnungsziffer"), this);
    ozLabel->setObjectName("lblOZ");
    numbers->addWidget(ozLabel);
    for (int g = 0; g < 5; ++g) {
        // Groups are counted from 1 in names, handlers and IEditOrderNumber, but the array starts
        // at 0, hence the many "- 1" in this code.
        auto* spin = new platform::widgets::TSpinEdit(this, "edtOZ" + std::to_string(g + 1));
        // The guard of each group, not the spin edit's range, keeps the values
        // inside the order number's width.
        spin->SetMinValue(0);
        spin->SetMaxValue(9999);
        spin->setProperty("helpContext", kind_.HelpOZ);
        spin->OnChange = [this, g](platform::widgets::TSpinEdit&) { edtOZChange(g + 1); };
        // The filter is what lets Enter in this field act as "&OK".
        spin->installEventFilter(this);
        edtOZ[static_cast<size_t>(g)] = spin;
        numbers->addWidget(spin);
    }
    edtOZChar = new QLineEdit(this);
    edtOZChar->setObjectName("edtOZChar");
    edtOZChar->setMaxLength(1);
    edtOZChar->setFixedWidth(28);
    edtOZChar->setProperty("helpContext", kind_.HelpOZ);
    edtOZChar->installEventFilter(this);
    numbers->addWidget(edtOZChar);
    numbers->addStretch(1);
    column->addLayout(numbers);
    auto* texts = new QGridLayout;
    // One edit per level in the same order, so an index into Levels is also the index into
    // TextEdits and Texts. PrepareLevel, CheckText and Save rely on that.
    for (size_t i = 0; i < kind_.Levels.size(); ++i) {
        const TEditLevel& level = kind_.Levels[i];
        auto* label = new QLabel(ToQ(level.Caption), this);
        label->setAutoFillBackground(true);
        SetBackground(*label, LevelColor(level.Code));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(level.EditName);
        edit->setMaxLength(150);
        edit->setProperty("helpContext", kind_.HelpTexts);
        edit->installEventFilter(this);
        texts->addWidget(label, static_cast<int>(i), 0);
        texts->addWidget(edit, static_cast<int>(i), 1);
        TextEdits.push_back(edit);
    }
    column->addLayout(texts);
    MemoPanel = new QFrame(this);
    MemoPanel->setObjectName(std::string(kind_.Prefix) == "GK" ? "pnlGKBG" : "pnlUNBG");
    auto* memoLayout = new QVBoxLayout(MemoPanel);
    memoLayout->setContentsMargins(4, 4, 4, 4);
    Memo = new QPlainTextEdit(MemoPanel);
    Memo->setObjectName(std::string(kind_.Prefix) == "GK" ? "dxGKMemo" : "dxUNMemo");
    Memo->setProperty("helpContext", kind_.HelpMemo);
    // Tab goes on to the detail grids.
    Memo->setTabChangesFocus(true);
    memoLayout->addWidget(Memo);
    column->addWidget(MemoPanel, 1);
    detailArea_ = new QWidget(this);
    detailArea_->setObjectName("pnlDetails");
    column->addWidget(detailArea_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnAbbruch = new QPushButton("&Abbrechen", this);
    btnAbbruch->setObjectName("btnAbbruch");
    btnHelp = new QPushButton("&Hilfe", this);
    btnHelp->setObjectName("btnHelp");
    for (QPushButton* b : {btnOK, btnAbbruch, btnHelp}) {
        // Enter acts as "&OK" only where the dialog says so.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    QObject::connect(btnAbbruch, &QPushButton::clicked, this, [this] { btnAbbruchClick(); });
    QObject::connect(btnHelp, &QPushButton::clicked, this, [this] { FormHelp(); });
    resize(560, 520);
}

TEntryEditDialog::~TEntryEditDialog() = default;

// Locks all number and text fields. PrepareLevel then opens those of the level being worked on, so
// this has to run before it.
void TEntryEditDialog::FormCreate() {
    for (platform::widgets::TSpinEdit* s : edtOZ) s->setEnabled(false);
    edtOZChar->setEnabled(false);
    for (QLineEdit* e : TextEdits) e->setEnabled(false);
}

// Gives -1 for a code that none of the levels has.
int TEntryEditDialog::LevelIndex(char code) const {
    for (size_t i = 0; i < kind_.Levels.size(); ++i)
        if (kind_.Levels[i].Code == code) return static_cast<int>(i);
    return -1;
}

// For a new entry EditMode itself is the level's index; from ChangeMode() on, the level comes from
// the node's letter. If ChangeMode() were 4, EditMode 2 would mean a new entry on level 2. -1
// means that there is no level to work on.
int TEntryEditDialog::WorkLevel() const {
    if (EditMode < ChangeMode()) return EditMode;
    return NodeLevel.empty() ? -1 : LevelIndex(NodeLevel[0]);
}

void TEntryEditDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Fills the dialog on the first show only. A second run would count the order number on again
    // and overwrite what the user has typed.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TEntryEditDialog::FormHelp() { ShowHelp(this, kind_.HelpForm); }

void TEntryEditDialog::btnAbbruchClick() { done(mrEditCancel); }

// ---------------------------------------------------------------- show

void TEntryEditDialog::FormShow() {
    FormCreate();
    oz_->SetOZ(NodeOZ);
    IsNew = EditMode < ChangeMode();
    IsEdit = EditMode == ChangeMode();
    // Modes above ChangeMode() are copies, and so is a change to a node whose ID starts with "9".
    // IsEdit and AsCopy can thus both be true, and a change in place is IsEdit && !AsCopy, as
    // tested from here to CopyToMemory.
    AsCopy = !IsNew && (EditMode > ChangeMode() || NodeID.starts_with("9"));
    FillDetails();
    for (int g = 1; g <= 5; ++g) {
        // Keeps the spin's signals quiet while the program, not the user, sets the value.
        const QSignalBlocker block(edtOZ[static_cast<size_t>(g - 1)]);
        edtOZ[static_cast<size_t>(g - 1)]->SetValue(oz_->Group(g));
    }
    edtOZChar->setText(QString(QChar(oz_->Letter())));
    // Texts must hold an entry for each level before the dialog is shown.
    for (size_t i = 0; i < TextEdits.size(); ++i) TextEdits[i]->setText(ToQ(Texts[i]));
    Memo->setPlainText(ToQ(MemoText));
    // A change in place keeps its number. New entries and copies start from the highest number in
    // use, which PrepareLevel counts on by one and writes to the fields again.
    if (!(IsEdit && !AsCopy))
        LookUpNextOZ(*oz_, NodeLevel, ParentID, NodeSuffix, NodeOZ,
                     [this](const std::string& p, const std::string& s, const std::string& z) { return GetMaxOZ(p, s, z); });
    // Without a level the fields stay locked, and btnOKClick returns without saving.
    const int level = WorkLevel();
    if (level >= 0) PrepareLevel(level);
    if (limitReached_) MessageDlg(LimitText, TMsgDlgType::mtInformation, platform::win::mbOK);
}

// Leaves the highest number in use in oz, not the next free one; adding one is left to
// CountOnGroup.
void LookUpNextOZ(IEditOrderNumber& oz, std::string_view nodeLevel, const std::string& parentId,
                  const std::string& suffix, const std::string& nodeOZ, const TGetMaxOZ& getMax) {
    if (nodeLevel == "D") {
        oz.SetOZ(getMax("0", suffix, nodeOZ));
        // Raising the group to 50 makes the count that follows give at least 51: 50 + 1 = 51, and
        // a highest number of 63 leads to 64.
        if (oz.Group(1) < 50) oz.SetGroup(1, 50);
        return;
    }
    const std::string max = getMax(parentId, suffix, nodeOZ);
    // With no number found oz keeps the node's own, and counting goes on from there.
    if (!max.empty()) oz.SetOZ(max);
}

// Raises one place of the number by one. At the limit it returns false and leaves the number as it
// was. Group 0 stands for the letter.
bool CountOnGroup(IEditOrderNumber& oz, int group, int groupMax) {
    if (group == 0) {
        const char c = oz.Letter();
        // "0" means no letter yet, so the first one given is "a".
        if (c == '0') {
            oz.SetLetter('a');
            return true;
        }
        const char next = static_cast<char>(c + 1);
        // The successor is checked too, so counting stops at "z" and at "Z" instead of running
        // into the signs behind them.
        if (!IsMeasureLetter(c) || !IsMeasureLetter(next)) return false;
        oz.SetLetter(next);
        return true;
    }
    // The limit itself may still be reached: with 98 in group 1 the result is 99 and true, with 99
    // it is false.
    const int max = group == 1 ? 99 : groupMax;
    if (oz.Group(group) >= max) return false;
    oz.SetGroup(group, oz.Group(group) + 1);
    return true;
}

void EmptyGroupsBelow(IEditOrderNumber& oz, int group) {
    // The letter comes after the five groups, so for group 0 the loop starts at 7 and does
    // nothing. For group 2 it empties 3, 4 and 5.
    for (int g = (group == 0 ? 6 : group) + 1; g <= 5; ++g) oz.SetGroup(g, 0);
    if (group != 0) oz.SetLetter('0');
}

// Order matters here: the number is counted first, the places below are emptied next, and only
// then are the fields filled from oz_.
void TEntryEditDialog::PrepareLevel(int index) {
    const TEditLevel& level = kind_.Levels[static_cast<size_t>(index)];
    // At the limit the dialog is still prepared. The flag makes FormShow tell the user and
    // CheckOrderNumber refuse the save.
    if ((AsCopy || IsNew) && !CountOnGroup(*oz_, level.Group, kind_.GroupMax)) limitReached_ = true;
    if (IsNew && !AsCopy) {
        TextEdits[static_cast<size_t>(index)]->clear();
        Memo->clear();
    }
    // The groups below the level's and the letter start empty.
    EmptyGroupsBelow(*oz_, level.Group);
    // The same rule as in EmptyGroupsBelow: 6 stands for the letter, and the loop over the spins
    // then has nothing to empty.
    const int counted = level.Group == 0 ? 6 : level.Group;
    // Texts of deeper levels do not belong to this entry. Those of the levels above stay as
    // information.
    for (size_t i = static_cast<size_t>(index) + 1; i < TextEdits.size(); ++i) TextEdits[i]->clear();
    // A database is at the top and has "0" as its parent; Save knows it by that.
    if (level.Code == 'D') ParentID.assign(1, '0');
    // The user's databases take the groups 51 to 99.
    if (level.Code == 'D' && oz_->Group(1) >= 51) edtOZ[0]->SetMinValue(51);
    for (int g = counted + 1; g <= 5; ++g) {
        const QSignalBlocker block(edtOZ[static_cast<size_t>(g - 1)]);
        edtOZ[static_cast<size_t>(g - 1)]->SetValue(0);
    }
    for (int spin : level.Spins) {
        // 0 marks an unused place in the level's list of spins.
        if (spin == 0) continue;
        const QSignalBlocker block(edtOZ[static_cast<size_t>(spin - 1)]);
        edtOZ[static_cast<size_t>(spin - 1)]->SetValue(oz_->Group(spin));
        edtOZ[static_cast<size_t>(spin - 1)]->setEnabled(true);
    }
    edtOZChar->setText(QString(QChar(oz_->Letter())));
    edtOZChar->setEnabled(level.Group == 0);
    Level.assign(1, level.Code);
    QLineEdit* edit = TextEdits[static_cast<size_t>(index)];
    // Must come before setFocus, since a disabled widget does not take the focus.
    edit->setEnabled(true);
    edit->setFocus();
    edit->selectAll();
    SetBackground(*MemoPanel, LevelColor(level.Code));
    PrepareDetails(level.Code);
}

// A value above the limit is put back to the one in oz_. While the user types, oz_ does not
// change, so that is the number from the preparation or from the last "&OK".
void TEntryEditDialog::edtOZChange(int group) {
    platform::widgets::TSpinEdit* spin = edtOZ[static_cast<size_t>(group - 1)];
    const int max = group == 1 ? 99 : kind_.GroupMax;
    if (spin->Value() <= max) return;
    // Without it, setting the value back could call this handler again.
    const QSignalBlocker block(spin);
    spin->SetValue(oz_->Group(group));
    spin->selectAll();
}

bool TEntryEditDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool isText = std::find(TextEdits.begin(), TextEdits.end(), watched) != TextEdits.end();
        // In the number fields Enter confirms; in a text it does so only if the kind of dialog
        // allows it. The memo has no filter here, so Enter stays a line break there.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (!isText || kind_.EnterInTextsIsOk)) {
            btnOKClick();
            // The key is used up, so that the field or the dialog does not act on it a second
            // time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- OK

void TEntryEditDialog::btnOKClick() {
    platform::memtable::TMemTable& tree = MemoryTree();
    tree.DisableControls();
    // Its destructor switches the tree's controls on again on each way out, early returns and
    // exceptions included.
    struct TEnable {
        platform::memtable::TMemTable& t;
        ~TEnable() { t.EnableControls(); }
    } enable{tree};
    const int level = WorkLevel();
    if (level < 0) return;
    // The checks after this one run even if it fails, so the user learns of the problems in one
    // go.
    bool problem = !CheckDetails(kind_.Levels[static_cast<size_t>(level)].Code);
    // The typed values must be in oz_ before CheckOrderNumber, which looks at oz_ and not at the
    // fields.
    for (int g = 1; g <= 5; ++g) oz_->SetGroup(g, edtOZ[static_cast<size_t>(g - 1)]->Value());
    const std::string letter = FromQ(edtOZChar->text());
    // An empty field gives a zero character, which is no letter: the letter level refuses it, and
    // other levels set it back to "0".
    oz_->SetLetter(letter.empty() ? '\0' : letter[0]);
    if (!CheckOrderNumber()) problem = true;
    if (!CheckText()) problem = true;
    if (problem) return;
    // Taken over only after the checks have passed. Save reads MemoText, so this has to come
    // before it.
    for (size_t i = 0; i < TextEdits.size(); ++i) Texts[i] = FromQ(TextEdits[i]->text());
    MemoText = FromQ(Memo->toPlainText());
    // After a failed save the dialog stays open with the user's input.
    if (!Save()) return;
    done(mrEditOk);
}

bool TEntryEditDialog::CheckOrderNumber() {
    const TEditLevel& level = kind_.Levels[static_cast<size_t>(WorkLevel())];
    // The limit found by PrepareLevel blocks the save whatever has been typed since.
    if (limitReached_) {
        MessageDlg(LimitText, TMsgDlgType::mtInformation, platform::win::mbOK);
        return false;
    }
    if (level.Group == 0 && !IsMeasureLetter(oz_->Letter())) {
        MessageDlg("Bitte geben Sie als letzte Stelle der Ordnungsziffer\r\neinen Buchstaben von A bis Z ein.",
                   TMsgDlgType::mtWarning, platform::win::mbOK);
        edtOZChar->setFocus();
        return false;
    }
    // Brings the letter to its "no letter" sign before Raw is taken, since that text is compared
    // here and stored later.
    if (level.Group != 0 && oz_->Letter() != '0') oz_->SetLetter('0');
    const std::string raw = oz_->Raw();
    // An unchanged number would be found as its own duplicate, so the question is left out for it.
    if (IsEdit && !AsCopy && raw == NodeOZ) return true;
    // A number in use is allowed if the user agrees; any answer but OK goes back to the dialog.
    if (OZExists(raw) &&
        MessageDlg("Ordnungsziffer existiert bereits!\r\nM\xF6""chten Sie trotzdem speichern?", TMsgDlgType::mtWarning,
                   platform::win::mbNo | platform::win::mbOK) != platform::win::IDOK)
        return false;
    return true;
}

// Only the text of the level being worked on is required. Blanks count as text.
bool TEntryEditDialog::CheckText() {
    const int index = WorkLevel();
    QLineEdit* edit = TextEdits[static_cast<size_t>(index)];
    if (!FromQ(edit->text()).empty()) return true;
    MessageDlg(kind_.Levels[static_cast<size_t>(index)].MissingText, TMsgDlgType::mtWarning,
               kind_.MissingTextRetry ? platform::win::mbRetry : platform::win::mbCancel);
    edit->setFocus();
    return false;
}

// ---------------------------------------------------------------- save

std::string AppendWithId(korund::TKorundTable& table) {
    // The empty record is posted first, and AID is read from it only then. The table stays on it,
    // so that SaveRecord can fill it.
    table.Append();
    table.Post();
    char number[16];
    // Pads with zeros to six digits: AID 42 gives "000042" behind CustomDBNr.
    std::snprintf(number, sizeof number, "%6.6d", table.FieldByName("AID").AsInteger());
    return CustomDBNr + number;
}

void CloseQuietly(korund::TKorundTable& table) {
    try {
        table.Close();
    } catch (const std::exception&) {
        // Closing after a failure: the failure is what is reported.
    }
}

// Runs open, write and close around one transaction of dbTeSu. close is called on success and on
// failure, after partly done opening as well, and outside the try block, so it must cope with
// tables that are not open and should not throw.
bool WriteInTransaction(TdmDB& dm, const std::function<void()>& open, const std::function<void()>& write,
                        const std::function<void()>& close, std::string_view failureText) {
    bool begun = false;
    try {
        open();
        dm.dbTeSu.StartTransaction();
        // Tells a failure in open or at the start, with nothing to roll back, from one in write or
        // Commit.
        begun = true;
        write();
        dm.dbTeSu.Commit(false);
    } catch (const std::exception& e) {
        if (begun) {
            try {
                dm.dbTeSu.Rollback();
            } catch (const std::exception&) {
                // The failure before is the one the user is told of.
            }
        }
        // The tables are released before the message, which waits for the user.
        close();
        MessageDlg(std::string(failureText) + e.what() + "\r\n\r\nEs wurde nichts gespeichert.", TMsgDlgType::mtError,
                   platform::win::mbOK);
        return false;
    }
    close();
    return true;
}

bool TEntryEditDialog::Save() {
    const std::string text = FromQ(TextEdits[static_cast<size_t>(WorkLevel())]->text());
    const char level = kind_.Levels[static_cast<size_t>(WorkLevel())].Code;
    korund::TKorundTable& table = TreeTable();
    const bool saved = WriteInTransaction(
        dm_,
        [&] {
            // The table may still be open under another name or index, so it is closed before both
            // are set.
            table.Close();
            table.SetTableName(std::string(kind_.Prefix) + std::string(CustomSuffix));
            table.SetIndexName("");
            table.Open();
            OpenDetailTables();
        },
        [&] {
            // Must come first: it fills saved_, from which the details take the ID of their entry.
            SaveRecord(text);
            SaveDetails(level, platform::db::VarToStr(saved_.at("ID")));
            // Runs inside the transaction, so an exception thrown there undoes the entry and its
            // details.
            if (BeforeCommit) BeforeCommit();
        },
        [&] {
            CloseQuietly(table);
            CloseDetailTables();
        },
        "Der Eintrag konnte nicht gespeichert werden:\r\n");
    if (!saved) return false;
    // The memory table follows only after the commit, so a failed save leaves the tree as it was.
    // This call also sets NodeID to the saved ID, which the next line needs.
    CopyToMemory();
    CopyDetailsToMemory(level, NodeID);
    if (ParentID == "0") dm_.AddDBInfo(text, std::string(CustomSuffix), CustomDBNr);
    return true;
}

void TEntryEditDialog::SaveRecord(const std::string& text) {
    korund::TKorundTable& table = TreeTable();
    bool found = false;
    // A copy is never looked up and thus gets a record of its own. A changed entry that is not in
    // this table is appended as well.
    if (IsEdit && !AsCopy) found = table.Locate("ID", {Text(NodeID)});
    std::string id;
    if (found) {
        char number[16];
        std::snprintf(number, sizeof number, "%6.6d", table.FieldByName("AID").AsInteger());
        id = CustomDBNr + number;
    } else {
        id = AppendWithId(table);
    }
    const std::string memo = MemoText;
    // Both ways lead to a posted record, which has to be opened for editing again.
    table.Edit();
    // Kept as a member because CopyToMemory writes the same values. OID gets the NodeID from
    // before the save, which for a copy is that of the source.
    saved_ = {{"ID", Text(id)},
              {"AID", table.FieldByName("AID").Value()},
              {"OZ", Text(oz_->Raw())},
              {"USB", TVariant(false)},
              {"OID", Text(NodeID)},
              {"PID", Text(ParentID)},
              {"TT", Text(Level)},
              {"TEXTDAT", Text(text)},
              {"TEXTMEMO", Text(memo)}};
    for (const auto& [name, value] : saved_) table.FieldByName(name).SetValue(value);
    // Overwrites the plain text set by the loop, so it must come after it. saved_ keeps the plain
    // text, and that is what the memory table gets.
    if (IsReleaseVersion) table.FieldByName("TEXTDAT").SetValue(Text(dm_.Twofish.EncryptString(text)));
    table.Post();
}

void TEntryEditDialog::CopyToMemory() {
    platform::memtable::TMemTable& m = MemoryTree();
    // NodeID is still the old one here. If the node is not in the memory table, a change is
    // appended like a new entry.
    if (IsEdit && !AsCopy && m.Locate("ID", {Text(NodeID)})) m.Edit();
    else m.Append();
    for (const auto& [name, value] : saved_)
        if (platform::db::TField* f = m.FindField(name)) f->SetValue(value);
    m.Post();
    // Comes last, since Locate above needs the old ID.
    NodeID = platform::db::VarToStr(saved_.at("ID"));
}

}  // namespace app
