// The tree-copy tools of test builds: a branch of the hazard catalogue
// copied with its regulations and rule sets, and pasted as a whole into the
// user's tables.
#include "app/ui/hauptbaumkopie.h"

#include <QApplication>

#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/ui/gkedit.h"
#include "app/ui/haupt.h"
#include "app/ui/hauptedit.h"
#include "platform/win/prompt.h"

namespace app {

using platform::db::TRecordBuffer;
using platform::db::TVariant;
using platform::db::VarToStr;
using platform::memtable::TMemTable;
using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;
using platform::win::MessageDlg;
using platform::win::TMsgDlgType;

// The entry's own number is parsed first and its leading groups are then overwritten, so whatever
// the loop leaves alone survives. With topGroup 2, groups 1 and 2 come from top while groups 3 to
// 5 and the letter stay those of oz.
std::string MovedOrderNumber(std::string_view oz, const IEditOrderNumber& top, int topGroup) {
    TEditOrderNumber<TTeSuOZTemp> moved;
    moved.SetOZ(oz);
    for (int g = 1; g <= (topGroup == 0 ? 5 : topGroup); ++g) moved.SetGroup(g, top.Group(g));
    if (topGroup == 0) moved.SetLetter(top.Letter());
    return moved.Raw();
}

// The caller must have opened the table, positioned copied on the wanted row and started the
// transaction. Values are layered in row, later ones winning: copied fields, then set, then the
// new ID and AID. Only the finished row is written to the record.
TSavedRow PasteTreeNode(TdmDB& dm, korund::TKorundTable& table, std::string_view prefix,
                        const platform::db::TDataSet& copied, const TSavedRow& set) {
    const std::string id = AppendWithId(table);
    table.Edit();
    TSavedRow row;
    for (int f = 0; f < table.FieldCount(); ++f) {
        const std::string& name = table.Fields(f).FieldName();
        // Taking over these two would give the new record the identity of the copied one. A column
        // that the copy does not have stays out of row, so the record keeps what it already holds
        // there.
        if (name == "ID" || name == "AID") continue;
        if (const platform::db::TField* from = copied.FindField(name)) row[name] = from->Value();
    }
    for (const auto& [name, value] : set) row[name] = value;
    row["ID"] = TVariant(id);
    row["AID"] = table.FieldByName("AID").Value();
    for (const auto& [name, value] : row) table.FieldByName(name).SetValue(value);
    // Only the table's fields receive enciphered text. The row itself stays plain because
    // btnPasteTreeClick appends the returned rows to the memory tables.
    if (const TTableSchema* schema = SchemaOf(prefix); schema && IsReleaseVersion)
        for (std::string_view name : schema->Enciphered)
            if (const auto text = row.find(name); text != row.end())
                table.FieldByName(name).SetValue(TVariant(dm.Twofish.EncryptString(VarToStr(text->second))));
    table.Post();
    return row;
}

namespace {

// The node and every node below it, parents before their children and
// siblings in the tree's order.
std::vector<TTreeListNode*> BranchOf(TTreeListNode* top) {
    // An explicit stack replaces recursion. For a top with the children A and B, where A has the
    // child A1, the result is top, A, A1, B.
    std::vector<TTreeListNode*> branch, stack{top};
    while (!stack.empty()) {
        TTreeListNode* node = stack.back();
        stack.pop_back();
        branch.push_back(node);
        // Children are pushed last to first, so the first child lies on top of the stack and is
        // visited next.
        for (int i = node->Count() - 1; i >= 0; --i) stack.push_back(node->Items(i));
    }
    return branch;
}

// Gives copy the field structure of the other table and leaves it open for appending.
void EmptyCopyOf(TMemTable& copy, const TMemTable& of) {
    copy.Close();
    copy.CopyStructure(of);
    copy.Open();
}

// The rows of a copy table by the value of its PID (their row numbers).
std::unordered_map<std::string, std::vector<int>> RowsByParent(TMemTable& rows) {
    std::unordered_map<std::string, std::vector<int>> byParent;
    // The walk leaves rows at its end, so a caller must position the table again. The row numbers
    // hold only as long as the table is neither changed nor reordered.
    for (rows.First(); !rows.Eof(); rows.Next()) byParent[rows.FieldByName("PID").AsString()].push_back(rows.RecNo());
    return byParent;
}

// Values whose field the memory table lacks are skipped, so a column found only in the user table
// does no harm here.
void AppendSavedRows(TMemTable& memory, const std::vector<TSavedRow>& rows) {
    for (const TSavedRow& row : rows) {
        memory.Append();
        for (const auto& [name, value] : row)
            if (platform::db::TField* f = memory.FindField(name)) f->SetValue(value);
        memory.Post();
    }
}

}  // namespace

void TfrmHaupt::btnCopyTreeClick() {
    if (!dmDB || !IsTestVersion || dxPage->ActivePageIndex() != pgTeSu) return;
    TTreeListNode* top = dxDBTeSuGK->FocusedNode();
    if (!top) return;
    TdmDB& dm = *dmDB;
    dxDBTeSuGK->BeginUpdate();
    // All three copy tables are set up even if the branch has no hazards or measures. The paste
    // insists on all three being active, and details of an earlier copy must not mix with this
    // branch.
    EmptyCopyOf(dm.kbmGKCopy, dm.kbmGK);
    EmptyCopyOf(dm.kbmBECopy, dm.kbmBE);
    EmptyCopyOf(dm.kbmRGCopy, dm.kbmRG);
    const std::vector<TTreeListNode*> branch = BranchOf(top);
    std::unordered_map<std::string, size_t> position;
    // Maps each node's key to its place in the branch, so that rows met in table order can be put
    // back into tree order.
    for (size_t i = 0; i < branch.size(); ++i) position.emplace(branch[i]->Key(), i);
    // The entries' rows are read without moving the catalogue's current row,
    // which the tree follows.
    std::vector<std::optional<TRecordBuffer>> rows(branch.size());
    // Field numbers count from 1, the values in a record buffer from 0.
    const int idField = dm.kbmGK.FieldByName("ID").FieldNo() - 1;
    // One pass over the catalogue collects the whole branch. If an identifier occurred twice, the
    // first row met would be kept.
    dm.kbmGK.VisitRows([&](const TRecordBuffer& row) {
        if (idField < 0 || static_cast<size_t>(idField) >= row.size()) return;
        const auto at = position.find(VarToStr(row[static_cast<size_t>(idField)]));
        if (at != position.end() && !rows[at->second]) rows[at->second] = row;
    });
    TMemTable& copy = dm.kbmGKCopy;
    // Appending in branch order puts the top entry first and each parent before its children;
    // btnPasteTreeClick depends on both. A node for which no row was found is left out.
    for (const std::optional<TRecordBuffer>& row : rows) {
        if (!row) continue;
        copy.Append();
        // Values are matched by position, which works because the copy took over the structure of
        // kbmGK.
        for (int f = 0; f < copy.FieldCount() && static_cast<size_t>(f) < row->size(); ++f)
            copy.Fields(f).SetValue((*row)[static_cast<size_t>(f)]);
        copy.Post();
        const std::string level = copy.FieldByName("TT").AsString();
        const TVariant id = copy.FieldByName("ID").Value();
        if (level == "E") dm.CopyDetailRows(dm.kbmBE, "PIDBES", "PID", id, dm.kbmBECopy);
        if (level == "L") dm.CopyDetailRows(dm.kbmRG, "PIDRGWORD", "PID", id, dm.kbmRGCopy);
    }
    dxDBTeSuGK->EndUpdate();
}

void TfrmHaupt::btnPasteTreeClick() {
    if (!dmDB || !IsTestVersion || dxPage->ActivePageIndex() != pgTeSu) return;
    TdmDB& dm = *dmDB;
    TMemTable& copy = dm.kbmGKCopy;
    // Without an earlier copy there is nothing to paste. A single entry copied by
    // acdxEditCopyExecute fills the same tables and is pasted here as a branch of one.
    if (!copy.Active() || !dm.kbmBECopy.Active() || !dm.kbmRGCopy.Active() || copy.IsEmpty()) return;
    TDBTreeList& tree = *dxDBTeSuGK;
    TTreeListNode* focused = tree.FocusedNode();
    if (!focused) return;

    // The level rule of the paste: beside an entry of the copied entry's
    // level or below one of the level above it.
    copy.First();
    const std::string copiedTT = copy.FieldByName("TT").AsString();
    const std::string copiedText = copy.FieldByName("TEXTDAT").AsString();
    const size_t found = copiedTT.empty() ? std::string_view::npos : CatalogueLevels.find(copiedTT[0]);
    // An empty or unknown level letter becomes 9, deeper than any catalogue level, so the check
    // below refuses it.
    const int level = found == std::string_view::npos ? 9 : static_cast<int>(found);
    // An entry copied from level 3 passes with the focus on level 3 (beside it) or on level 2
    // (below it).
    if (level != focused->Level() && level != focused->Level() + 1) {
        MessageDlg(WrongLevelText + copiedText + " ist aus Ebene " + std::to_string(level),
                   TMsgDlgType::mtInformation, platform::win::mbOK);
        return;
    }
    // When pasting below, the first child of the focused entry becomes the reference. If it has no
    // children, the reference remains the focused entry itself.
    TTreeListNode* reference = level == focused->Level() ? focused : MoveToLevel(focused, level);
    const std::string refId = NodeText(tree, reference, "ID");
    const std::string refOZ = NodeText(tree, reference, "OZ");
    // Level 0 has the fixed parent "0". If the reference is still above the target level, it had
    // no children and is itself the parent; otherwise the reference is a sibling and its PID is
    // the parent.
    const std::string parentId = level == 0                    ? std::string("0")
                                 : level > reference->Level() ? refId
                                                              : NodeText(tree, reference, "PID");
    if (GKLevelFull(refOZ)) {
        MessageDlg(LevelFullText, TMsgDlgType::mtInformation, platform::win::mbOK);
        return;
    }

    // The top entry's order number: the next free one under its parent.
    TTreeUpdate update(tree, [this] { SortGKByOZ(); });
    const TEditKind kind = CatalogueKind();
    const int group = kind.Levels[static_cast<size_t>(level)].Group;
    TEditOrderNumber<TTeSuOZTemp> oz;
    oz.SetOZ(refOZ);
    // The search for the highest number in use is handed in as a function, here the catalogue's
    // GetMaxOZGK.
    LookUpNextOZ(oz, copiedTT, parentId, dm.GetSuffixGK(refId), refOZ,
                 [&dm](const std::string& p, const std::string& s, const std::string& z) { return dm.GetMaxOZGK(p, s, z); });
    if (!CountOnGroup(oz, group, kind.GroupMax)) {
        MessageDlg(LevelFullText, TMsgDlgType::mtInformation, platform::win::mbOK);
        return;
    }
    // The top entry's number has to end at its own level, so groups taken over from the reference
    // below that level are cleared.
    EmptyGroupsBelow(oz, group);

    // No return below restores the cursor itself; the destructor of update does it on every way
    // out.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TreeState(0, "SAVE");
    struct TPasted {
        std::string Id, Level;
    };
    std::unordered_map<std::string, TPasted> pasted;  // by the copied entry's identifier
    std::vector<TSavedRow> entries, regulations, ruleSets;
    // Pastes the detail rows of one copied entry under its new identifier. A null list means that
    // the entry has none. SetRecNo must come first because PasteTreeNode reads the current row.
    const auto details = [&](TMemTable& rows, const std::vector<int>* of, korund::TKorundTable& table,
                             const char* prefix, const std::string& owner, std::vector<TSavedRow>& saved) {
        if (!of) return;
        for (int recNo : *of) {
            rows.SetRecNo(recNo);
            saved.push_back(PasteTreeNode(dm, table, prefix, rows, {{"PID", TVariant(owner)}}));
        }
    };
    // Results go into the variables outside, so they are cleared first and a repeated run would
    // not collect rows twice.
    const auto write = [&] {
        pasted.clear();
        entries.clear();
        regulations.clear();
        ruleSets.clear();
        auto regulationsOf = RowsByParent(dm.kbmBECopy);
        auto ruleSetsOf = RowsByParent(dm.kbmRGCopy);
        const auto rowsOf = [](auto& byParent, const std::string& id) {
            const auto at = byParent.find(id);
            return at == byParent.end() ? nullptr : &at->second;
        };
        // Relies on parents standing before their children: an entry's new parent identifier is
        // looked up in pasted, which holds only the rows already written.
        for (copy.First(); !copy.Eof(); copy.Next()) {
            const std::string copiedId = copy.FieldByName("ID").AsString();
            TSavedRow set{{"OID", TVariant(copiedId)}};
            // No entry written yet means that this is the top of the branch, the only one to
            // receive the new parent and the counted number.
            if (entries.empty()) {
                set["PID"] = TVariant(parentId);
                set["OZ"] = TVariant(oz.Raw());
            } else {
                // A parent that has not been pasted would leave the entry without a place in the
                // tree, so the exception abandons the whole write.
                const auto parent = pasted.find(copy.FieldByName("PID").AsString());
                if (parent == pasted.end())
                    throw std::runtime_error("Der kopierte Eintrag \"" + copy.FieldByName("TEXTDAT").AsString() +
                                             "\" liegt nicht im kopierten Zweig.");
                set["PID"] = TVariant(parent->second.Id);
                set["OZ"] = TVariant(MovedOrderNumber(copy.FieldByName("OZ").AsString(), oz, group));
            }
            entries.push_back(PasteTreeNode(dm, dm.tblGKCustom, "GK", copy, set));
            const TPasted& entry = pasted[copiedId] = {VarToStr(entries.back().at("ID")),
                                                       copy.FieldByName("TT").AsString()};
            // Only a hazard's regulations and a measure's rule sets belong to it.
            if (entry.Level == "E")
                details(dm.kbmBECopy, rowsOf(regulationsOf, copiedId), dm.tblBECustom, "BE", entry.Id, regulations);
            if (entry.Level == "L")
                details(dm.kbmRGCopy, rowsOf(ruleSetsOf, copiedId), dm.tblRGCustom, "RG", entry.Id, ruleSets);
            // Optional callback, called inside the transaction after an entry and its details,
            // with the number of entries written so far.
            if (OnPasteTreeEntry) OnPasteTreeEntry(static_cast<int>(entries.size()));
        }
    };
    // The tables may be in use under another name or index, so each is closed before it is set up
    // and opened again.
    const auto open = [&dm] {
        for (auto [table, name, index] : {std::tuple{&dm.tblGKCustom, "GKCUSTOM", ""},
                                          std::tuple{&dm.tblBECustom, "BECUSTOM", "PID"},
                                          std::tuple{&dm.tblRGCustom, "RGCUSTOM", "PID"}}) {
            table->Close();
            table->SetTableName(name);
            table->SetIndexName(index);
            table->Open();
        }
    };
    const auto close = [&dm] {
        for (korund::TKorundTable* table : {&dm.tblGKCustom, &dm.tblBECustom, &dm.tblRGCustom}) CloseQuietly(*table);
    };
    // On failure the function ends here, before any memory table has been touched.
    if (!WriteInTransaction(dm, open, write, close, "Der Zweig konnte nicht eingef\xFCgt werden:\r\n")) return;

    // The memory tables as they were stored; the tree is built once at the end.
    {
        // Enables the controls again even if one of the appends throws.
        struct TControlsOff {
            TMemTable& Tree;
            ~TControlsOff() { Tree.EnableControls(); }
        } off{dm.kbmGK};
        dm.kbmGK.DisableControls();
        AppendSavedRows(dm.kbmGK, entries);
        AppendSavedRows(dm.kbmBE, regulations);
        dm.kbmBE.SetIndexName("PIDBES");
        AppendSavedRows(dm.kbmRG, ruleSets);
        dm.kbmRG.SetIndexName("PIDRGWORD");
    }
    // A branch pasted at the top level is a database of its own and needs an entry in the database
    // information.
    if (parentId == "0") dm.AddDBInfo(copiedText, std::string(CustomSuffix), CustomDBNr);
    // The former value is put back instead of false, so an update already running around this call
    // stays marked as such.
    const bool wasUpdating = IsUpdating;
    IsUpdating = true;
    TreeState(0, "RESTORE");
    IsUpdating = wasUpdating;
    // The first saved row is the top entry. It exists because an empty copy was refused at the
    // start.
    if (TTreeListNode* top = tree.FindNodeByKey(VarToStr(entries.front().at("ID")))) {
        tree.SetFocusedNode(top);
        tree.scrollTo(tree.currentIndex());
    }
    WriteChangeNotice();
}

}  // namespace app
