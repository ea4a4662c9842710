// Editing the user's own entries from the main window: new entries on every
// level, change, copy, paste and the delete of a branch, on the hazard
// catalogue and the document tree.
#include "app/ui/hauptedit.h"

#include <QApplication>

#include <memory>

#include "app/ui/gkedit.h"
#include "app/ui/haupt.h"
#include "app/ui/unedit.h"
#include "platform/win/prompt.h"

namespace app {

using platform::memtable::mtcpoData;
using platform::memtable::mtcpoStructure;
using platform::memtable::TMemTable;
using platform::widgets::FromQ;
using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;
using platform::widgets::ToQ;
using platform::win::MessageDlg;
using platform::win::TMsgDlgType;

// ---------------------------------------------------------------- full levels

namespace {

// Cuts off the unused lower groups, which are filled with zeros. A number of zeros alone becomes
// empty. The result points into the caller's text and must not outlive it.
std::string_view WithoutTrailingZeros(std::string_view oz) {
    while (!oz.empty() && oz.back() == '0') oz.remove_suffix(1);
    return oz;
}

// The letter is the 15th character, after 14 digits, and Z in either case is the last one
// possible.
bool LetterFull(std::string_view oz) { return oz.size() == 15 && (oz[14] == 'Z' || oz[14] == 'z'); }

}  // namespace

// Catalogue numbers have one group of two digits, four of three digits and a letter, so the length
// left after stripping tells the deepest group in use. "01999000000000" becomes "01999", whose
// last group 999 is full. "01990000000000" becomes "0199", a length no case accepts, and counts as
// not full.
bool GKLevelFull(std::string_view raw) {
    const std::string_view oz = WithoutTrailingZeros(raw);
    switch (oz.size()) {
    case 2: return oz == "99";
    case 5:
    case 8:
    case 11:
    case 14: return oz.substr(oz.size() - 3) == "999";
    case 15: return LetterFull(oz);
    default: return false;
    }
}

// Document numbers consist of two-digit groups before the letter. "01990000000000" becomes "0199"
// and is full. A last group of 90 loses its zero, which makes the length odd and the level not
// full.
bool UNLevelFull(std::string_view raw) {
    const std::string_view oz = WithoutTrailingZeros(raw);
    if (oz.size() == 15) return LetterFull(oz);
    if (oz.size() >= 2 && oz.size() <= 14 && oz.size() % 2 == 0) return oz.substr(oz.size() - 2) == "99";
    return false;
}

// ---------------------------------------------------------------- the pages

namespace {

// The position of a letter is its tree level, D being 0 and L being 5. DocumentNames and the
// labels and memos of EditPageOf follow the same order and have to be changed together with it.
constexpr std::string_view DocumentLevels = "DABREL";
// Indexed by tree level. The umlauts are single Latin-1 bytes; since a hex escape takes in every
// hex digit after it, a following letter from a to f would need a split literal.
constexpr const char* CatalogueNames[] = {"Datenbank", "Gewerk", "T\xE4tigkeit", "Gef\xE4hrdung", "L\xF6sung"};
constexpr const char* DocumentNames[] = {"Datenbank", "Anlage", "Bauteil", "Arbeit", "Gef\xE4hrdung", "L\xF6sung"};

// Leaves the copy table with exactly one record. Fields are matched by name, and the source's
// current record is not moved.
void CopyCurrentRecord(const TMemTable& from, TMemTable& to) {
    to.Close();
    to.CopyStructure(from);
    to.Open();
    to.Append();
    for (int f = 0; f < to.FieldCount(); ++f)
        if (const platform::db::TField* source = from.FindField(to.Fields(f).FieldName()))
            to.Fields(f).SetValue(source->Value());
    to.Post();
}

}  // namespace

// Climbs to an ancestor if the node is too deep, otherwise descends through first children. The
// result may stay above the wanted level when a node has no children, so callers compare its level
// afterwards.
TTreeListNode* MoveToLevel(TTreeListNode* node, int level) {
    while (node->Level() > level && node->Parent()) node = node->Parent();
    while (node->Level() < level && node->HasChildren()) node = node->Items(0);
    return node;
}

// Holds the tree's update open for the lifetime of the object, so every return in the calling
// method ends it.
TTreeUpdate::TTreeUpdate(TDBTreeList& tree, std::function<void()> sort) : tree_(tree), sort_(std::move(sort)) {
    tree_.BeginUpdate();
}

// Sorting comes before EndUpdate so that the tree shows only the sorted state. All override
// cursors are removed, however many were set, which is why callers may leave early with a wait
// cursor.
TTreeUpdate::~TTreeUpdate() {
    sort_();
    tree_.EndUpdate();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// Gathers what differs between the two trees, so that EditNode is written only once. Labels and
// memos are indexed by tree level; the database level has no label, so its place holds null and
// loops over labels start at 1.
TfrmHaupt::TEditPage TfrmHaupt::EditPageOf(bool catalogue) {
    if (catalogue)
        return {dxDBTeSuGK, 0, CatalogueLevels,
                {nullptr, lblTeSuGewerk, lblTeSuTaetig, lblTeSuGefahr, lblTeSuLoesung},
                {dxTeSuGKMemoDB, dxTeSuGKMemoGEW, dxTeSuGKMemoTAT, dxTeSuGKMemoGEF, dxTeSuGKMemoLOS}};
    return {dxDBUnterUN, 1, DocumentLevels,
            {nullptr, lblUnterAnlage, lblUnterBauteil, lblUnterArbeit, lblUnterGefahr, lblUnterLoesung},
            {dxUnterUNMemoDB, dxUnterUNMemoANL, dxUnterUNMemoBAU, dxUnterUNMemoARB, dxUnterUNMemoGEF,
             dxUnterUNMemoLOS}};
}

// ---------------------------------------------------------------- new, change, paste

void TfrmHaupt::EditGKNode(int mode) { EditNode(true, mode); }
void TfrmHaupt::EditUNNode(int mode) { EditNode(false, mode); }

// A mode below changeMode is the level of a new entry; changeMode and pasteMode stand for
// themselves. The method finds a reference node, checks level and free numbers, fills the dialog
// from the reference and, once saved, shows the result in the tree.
void TfrmHaupt::EditNode(bool catalogue, int mode) {
    const TEditPage page = EditPageOf(catalogue);
    TDBTreeList& tree = *page.Tree;
    TTreeListNode* focused = tree.FocusedNode();
    if (!focused || !dmDB) return;
    const int changeMode = catalogue ? TfrmGKEdit::ModeChange : TfrmUNEdit::ModeChange;
    const int pasteMode = catalogue ? TfrmGKEdit::ModePaste : TfrmUNEdit::ModePaste;
    TTreeUpdate update(tree, [this, catalogue] {
        if (catalogue) SortGKByOZ();
        else SortUNByOZ();
    });
    TTreeListNode* reference = focused;
    // A new entry is numbered beside an existing one of its level. Without such a node the
    // reference stays higher up and becomes the parent.
    if (mode < changeMode) reference = MoveToLevel(focused, mode);
    bool open = true;
    int copiedLevel = -1;
    TMemTable& copy = catalogue ? dmDB->kbmGKCopy : dmDB->kbmUNCopy;
    std::string copiedTT, copiedText, copiedMemo;
    if (mode == pasteMode) {
        copy.First();
        copiedTT = copy.FieldByName("TT").AsString();
        copiedText = copy.FieldByName("TEXTDAT").AsString();
        copiedMemo = copy.FieldByName("TEXTMEMO").AsString();
        const size_t found = copiedTT.empty() ? std::string_view::npos : page.Levels.find(copiedTT[0]);
        copiedLevel = found == std::string_view::npos ? 0 : static_cast<int>(found);
        // Without a level letter there is nothing to compare, so the focused entry remains the
        // reference.
        if (!copiedTT.empty()) {
            // Pasting one level deeper works next to the first child. The same level needs no
            // move, and any other level is refused.
            if (copiedLevel == focused->Level() + 1) {
                reference = MoveToLevel(focused, copiedLevel);
            } else if (copiedLevel != focused->Level()) {
                const char* const* names = catalogue ? CatalogueNames : DocumentNames;
                MessageDlg(WrongLevelText + copiedText + "\r\n\r\nist aus Ebene " + std::to_string(copiedLevel) + " = " +
                               names[copiedLevel],
                           TMsgDlgType::mtInformation, platform::win::mbOK);
                open = false;
            }
        }
    }
    const std::string refId = NodeText(tree, reference, "ID");
    const std::string refPid = NodeText(tree, reference, "PID");
    const std::string refOZ = NodeText(tree, reference, "OZ");
    const std::string refTT = NodeText(tree, reference, "TT");
    const int refLevel = reference->Level();
    // Identifiers starting with 9 mark original records. Outside test versions the user has to
    // agree to a copy before the dialog opens.
    if (mode == changeMode && !IsTestVersion && NodeText(tree, focused, "ID").starts_with("9") &&
        MessageDlg("Die Original-Datens\xE4tze k\xF6nnen nicht editiert werden!\r\nSie k\xF6nnen nun eine Kopie des "
                   "ausgew\xE4hlten Satzes anlegen.",
                   TMsgDlgType::mtInformation, platform::win::mbOKCancel) != platform::win::IDOK)
        return;
    // A change keeps its order number, so only new and pasted entries need a free one.
    if (mode != changeMode && (catalogue ? GKLevelFull(refOZ) : UNLevelFull(refOZ))) {
        MessageDlg(LevelFullText, TMsgDlgType::mtInformation, platform::win::mbOK);
        open = false;
    }
    if (!open) return;

    std::unique_ptr<TEntryEditDialog> dialog;
    if (catalogue) dialog = std::make_unique<TfrmGKEdit>(*dmDB, this);
    else dialog = std::make_unique<TfrmUNEdit>(*dmDB, this);
    if (catalogue) SetCurrentDBGK();
    else SetCurrentDBUN();
    dialog->EditMode = mode;
    dialog->NodeLevel = mode == pasteMode ? copiedTT : refTT;
    dialog->NodeSuffix = catalogue ? dmDB->GetSuffixGK(refId) : dmDB->GetSuffixUN(refId);
    dialog->Texts[0] = CurrentDBName.str();
    for (size_t i = 1; i < page.Labels.size(); ++i) dialog->Texts[i] = FromQ(page.Labels[i]->text());
    // A letter missing from Levels gives npos, which becomes -1 in the cast, the same value as for
    // an empty level. The memo is then neither read nor written.
    const int nodeLevel = dialog->NodeLevel.empty() ? -1 : static_cast<int>(page.Levels.find(dialog->NodeLevel[0]));
    if (nodeLevel >= 0 && static_cast<size_t>(nodeLevel) < page.Memos.size())
        dialog->MemoText = page.Memos[static_cast<size_t>(nodeLevel)]->Text();
    // Replaces the texts just taken from the page, which belong to the focused entry, with those
    // of the copied one.
    if (mode == pasteMode) {
        dialog->Texts[static_cast<size_t>(std::max(copiedLevel, 0))] = copiedText;
        dialog->MemoText = copiedMemo;
    }
    dialog->NodeOZ = refOZ;
    dialog->NodeID = refId;
    const int targetLevel = mode < changeMode ? mode : mode == pasteMode ? copiedLevel : refLevel;
    // With a new entry for level 2 and a reference still on level 1, the reference is the parent.
    // With a reference on level 2 both are siblings and share its PID. A change keeps the PID it
    // has.
    dialog->ParentID = mode != changeMode && targetLevel > refLevel ? refId : refPid;
    dialog->Level = refTT;
    // The state has to be taken before the dialog can store anything, because it is restored after
    // saving.
    TreeState(page.TreeIndex, "SAVE");
    if (dialog->exec() != mrEditOk) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (size_t i = 1; i < page.Labels.size(); ++i) page.Labels[i]->setText(ToQ(dialog->Texts[i]));
    if (nodeLevel >= 0 && static_cast<size_t>(nodeLevel) < page.Memos.size())
        page.Memos[static_cast<size_t>(nodeLevel)]->SetText(dialog->MemoText);
    // Marks the restore as an update and afterwards returns the flag to its former value, which
    // may already have been true.
    const bool wasUpdating = IsUpdating;
    IsUpdating = true;
    TreeState(page.TreeIndex, "RESTORE");
    IsUpdating = wasUpdating;
    // The identifier is read back from the dialog, which may have stored the entry under another
    // one than the refId it was given.
    if (TTreeListNode* saved = tree.FindNodeByKey(dialog->NodeID)) {
        tree.SetFocusedNode(saved);
        tree.scrollTo(tree.currentIndex());
    }
    WriteChangeNotice();
}

// ---------------------------------------------------------------- the commands

void TfrmHaupt::acdxEditEditExecute() {
    // Any page other than the catalogue is treated as the document tree.
    if (dxPage->ActivePageIndex() == pgTeSu) EditGKNode(TfrmGKEdit::ModeChange);
    else EditUNNode(TfrmUNEdit::ModeChange);
}

void TfrmHaupt::acdxEditCopyExecute() {
    if (!dmDB) return;
    const bool catalogue = dxPage->ActivePageIndex() == pgTeSu;
    TDBTreeList& tree = catalogue ? *dxDBTeSuGK : *dxDBUnterUN;
    TTreeListNode* node = tree.FocusedNode();
    if (!node) return;
    // The key and the open or closed state are noted so that the same entry can be found and shown
    // unchanged after the copying.
    const std::string key(node->Key());
    const bool expanded = tree.IsExpanded(node);
    tree.BeginUpdate();
    if (catalogue) {
        // The details are taken from the temporary tables, whatever the level of the entry. The
        // copy tables are shared with btnCopyTreeClick, so this replaces a copied branch.
        dmDB->kbmBECopy.Close();
        dmDB->kbmBECopy.LoadFromDataSet(dmDB->kbmBETemp, mtcpoStructure | mtcpoData);
        dmDB->kbmRGCopy.Close();
        dmDB->kbmRGCopy.LoadFromDataSet(dmDB->kbmRGTemp, mtcpoStructure | mtcpoData);
        CopyCurrentRecord(dmDB->kbmGK, dmDB->kbmGKCopy);
    } else {
        CopyCurrentRecord(dmDB->kbmUN, dmDB->kbmUNCopy);
    }
    if (TTreeListNode* again = tree.FindNodeByKey(key)) {
        tree.SetFocusedNode(again);
        if (expanded) tree.Expand(again);
        else tree.Collapse(again);
    }
    tree.EndUpdate();
}

void TfrmHaupt::acdxEditPasteExecute() {
    if (!dmDB) return;
    if (dxPage->ActivePageIndex() == pgTeSu) {
        // All three tables are filled together by a copy, so one that is not active means that
        // nothing has been copied yet.
        if (dmDB->kbmGKCopy.Active() && dmDB->kbmBECopy.Active() && dmDB->kbmRGCopy.Active())
            EditGKNode(TfrmGKEdit::ModePaste);
    } else if (dmDB->kbmUNCopy.Active()) {
        EditUNNode(TfrmUNEdit::ModePaste);
    }
}

void TfrmHaupt::acdxEditDeleteExecute() {
    // With the focus in the search field the delete command empties that field and leaves the
    // records alone.
    if (bedSuche->hasFocus()) {
        bedSuche->clear();
        return;
    }
    const int pageIndex = dxPage->ActivePageIndex();
    if (!dmDB || (pageIndex != pgTeSu && pageIndex != pgUnter)) return;
    const bool catalogue = pageIndex == pgTeSu;
    TDBTreeList& tree = catalogue ? *dxDBTeSuGK : *dxDBUnterUN;
    // With the focus outside the tree the user may mean a text or a detail row, so no branch is
    // deleted and a message explains where to do it.
    if (!tree.hasFocus()) {
        MessageDlg(catalogue ? "Bestimmungen, Regelwerke, Ordnungsnummern und\r\nInfotexte k\xF6nnen nur beim "
                               "Editieren des jeweiligen\r\nDatensatzes gel\xF6scht werden."
                             : "Infotexte k\xF6nnen nur beim Editieren des\r\njeweiligen Datensatzes gel\xF6scht werden.",
                   TMsgDlgType::mtInformation, platform::win::mbOK);
        return;
    }
    TTreeListNode* node = tree.FocusedNode();
    if (!node) return;
    const std::string id = NodeText(tree, node, "ID");
    const std::string oz = NodeText(tree, node, "OZ");
    const std::string tt = NodeText(tree, node, "TT");
    // Kept as text of its own because the nodes may be gone after the delete. It is empty for an
    // entry at the top.
    const std::string parent(node->Parent() ? node->Parent()->Key() : std::string_view());
    if (!IsTestVersion && id.starts_with("9")) {
        MessageDlg("Die Original-Datens\xE4tze k\xF6nnen nicht gel\xF6scht werden!", TMsgDlgType::mtInformation,
                   platform::win::mbOK);
        return;
    }
    if (MessageDlg("Wollen Sie den ausgew\xE4hlten Datensatz wirklich l\xF6schen?\r\n\r\n>> " +
                       NodeText(tree, node, "TEXTDAT") + " <<\r\n\r\nBeachten Sie bitte, da\xDF ALLE nachfolgenden "
                       "Datens\xE4tze\r\ndes ausgw\xE4hlten Zweiges gel\xF6scht werden!",
                   TMsgDlgType::mtWarning, platform::win::mbNo | platform::win::mbOK) != platform::win::IDOK)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int treeIndex = catalogue ? 0 : 1;
    TreeState(treeIndex, "SAVE");
    // The stored records go first. The memory tables follow only if that succeeded, so the tree
    // never lacks entries that are still stored.
    const bool deleted = catalogue ? dmDB->DeleteGKSubtreeDB(id, oz, tt) : dmDB->DeleteUNSubtreeDB(id, oz, tt);
    if (deleted) {
        if (catalogue) dmDB->DeleteGKSubtree(oz, tt);
        else dmDB->DeleteUNSubtree(oz, tt);
        WriteChangeNotice();
    }
    // Restored after a failed delete as well; then the focus moves to the former parent if it can
    // be found.
    TreeState(treeIndex, "RESTORE");
    if (TTreeListNode* former = tree.FindNodeByKey(parent)) {
        tree.SetFocusedNode(former);
        tree.scrollTo(tree.currentIndex());
    }
    QApplication::restoreOverrideCursor();
}

void TfrmHaupt::dxDBUnterUNMouseUp(Qt::MouseButton button, int x, int y) {
    if (button != Qt::RightButton) return;
    // The position of a name is the level of the entry that its action creates, which the loop
    // below relies on.
    const char* names[] = {"acUNDBNew", "acUNAnlNew", "acUNBauNew", "acUNArbNew", "acUNGefNew", "acUNLosNew"};
    // An earlier click may have disabled some of these actions, so all are enabled before the
    // choice is made again.
    for (const char* n : names) Action(n)->setEnabled(true);
    Action("acUNRecEdit")->setEnabled(true);
    Action("acUNRecDel")->setEnabled(true);
    // A new entry can lie at most one level below the focused one. With the focus on level 1, the
    // actions for levels 3 to 5 are disabled; from level 4 on none is.
    if (TTreeListNode* node = dxDBUnterUN->FocusedNode())
        for (int level = node->Level() + 2; level <= 5; ++level) Action(names[level])->setEnabled(false);
    // The mouse position is relative to the tree's viewport, whereas the menu needs screen
    // coordinates.
    bpopUN->popup(dxDBUnterUN->viewport()->mapToGlobal(QPoint(x, y)));
}

}  // namespace app
