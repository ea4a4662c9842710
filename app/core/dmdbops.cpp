// The data module: detail rows of the focused entries, database numbers and
// suffixes, order numbers, subtree deletes, the export of enciphered copies.
#include "app/core/dmdb.h"

#include <filesystem>

#include "app/core/einstellungen.h"
#include "app/core/secrets.h"
#include "platform/os/paths.h"
#include "platform/win/prompt.h"

namespace app {

using platform::db::TVariant;
using platform::memtable::mtcpoData;
using platform::memtable::mtcpoStructure;
using platform::memtable::TMemTable;

namespace {

TVariant Text(std::string_view s) { return TVariant(std::string(s)); }

// Fields are matched by name, not position, so the two tables may order their columns differently.
// A target field with no namesake in the source keeps whatever Append gave it.
void AppendCopy(const platform::db::TDataSet& from, TMemTable& to) {
    to.Append();
    for (int f = 0; f < to.FieldCount(); ++f) {
        platform::db::TField& target = to.Fields(f);
        if (const platform::db::TField* source = from.FindField(target.FieldName())) target.SetValue(source->Value());
    }
    to.Post();
}

}  // namespace

// ---------------------------------------------------------------- controls and details

void TdmDB::SetControlsState(int code) {
    // Code 11 disables the controls; any other code takes the enabling path below.
    if (code == 11) {
        for (platform::db::TDataSet* d : std::initializer_list<platform::db::TDataSet*>{
                 &qryGK, &qryBE, &qryRG, &qryUN, &qryTemp, &kbmGK, &kbmBETemp, &kbmRGTemp, &kbmUN, &kbmAT,
                 &kbmADTemp, &kbmALTemp})
            d->DisableControls();
        return;
    }
    // Asking ControlsDisabled first means a call without a preceding code 11 does not enable a
    // table that was never disabled.
    for (TMemTable* m : {&kbmGK, &kbmBETemp, &kbmRGTemp, &kbmUN, &kbmAT, &kbmADTemp, &kbmALTemp})
        if (m->ControlsDisabled()) m->EnableControls();
}

void TdmDB::EmptyNodeDetails() {
    // The two tables are emptied as a pair: if either one is closed, neither is touched.
    if (kbmBETemp.Active() && kbmRGTemp.Active()) {
        kbmBETemp.EmptyTable();
        kbmRGTemp.EmptyTable();
    }
}

void TdmDB::EmptyAddressTemp() {
    if (kbmADTemp.Active()) kbmADTemp.EmptyTable();
}

void TdmDB::EmptyPlaceTemp() {
    if (kbmALTemp.Active()) kbmALTemp.EmptyTable();
}

// Appends the rows of one parent to the target without clearing it, so callers empty the target
// first. The source is left on the given index with its cursor moved, which is why users of these
// tables set their own index before searching.
void TdmDB::CopyDetailRows(TMemTable& source, const char* index, std::string_view keyField, const TVariant& key,
                           TMemTable& target) {
    if (!source.Active() || !target.Active()) return;
    // The index has to sort by keyField first. Rows with the same key then stand together, Locate
    // lands at the start of the group, and the loop can stop at the first differing key instead of
    // reading the whole table.
    source.SetIndexName(index);
    if (!source.Locate(keyField, {key}, platform::db::loCaseInsensitive)) return;
    platform::db::TField& field = source.FieldByName(keyField);
    for (; !source.Eof() && platform::db::VarCompare(field.Value(), key, true) == 0; source.Next())
        AppendCopy(source, target);
}

// Selects rows in the grid by walking the temp table's cursor, because the host can only be told
// to select the current row. Without checkAll that is the first row alone. With it, all rows are
// taken, except a first row that has a skip field starting with "<". Given three rows whose first
// BES starts with "<", rows two and three are selected. The cursor ends on the first row.
void TdmDB::MarkDetailSelection(TMemTable& temp, TDetailGrid grid, bool checkAll,
                                std::initializer_list<const char*> skipFields) {
    if (!checkAll) {
        temp.First();
        Host().SelectCurrentRow(grid);
        return;
    }
    if (temp.IsEmpty()) return;
    temp.First();
    bool skip = false;
    // The cursor is still on the first row here, so a "<" text further down does not exclude its
    // row. One matching field is enough.
    for (const char* name : skipFields)
        if (const platform::db::TField* f = temp.FindField(name); f && f->AsString().starts_with("<")) {
            skip = true;
            break;
        }
    if (skip) temp.Next();
    for (; !temp.Eof(); temp.Next()) Host().SelectCurrentRow(grid);
    temp.First();
}

// Fills the detail tables for the focused catalogue row. An "E" row shows the regulations stored
// under its own ID. An "L" row shows the rule sets under its own ID and the regulations of its
// parent, found through PID. For other levels both tables stay empty.
void TdmDB::LoadNodeDetails() {
    if (!kbmGK.Active() || kbmGK.IsEmpty()) return;
    // Level and keys are copied into strings before anything else runs, so they still describe the
    // focused row if the cursor moves during loading.
    const std::string level = kbmGK.FieldByName("TT").AsString();
    const std::string id = kbmGK.FieldByName("ID").AsString();
    const std::string parent = kbmGK.FieldByName("PID").AsString();
    const platform::db::TBookmark keep = kbmGK.GetBookmark();
    EmptyNodeDetails();
    const auto regulations = [&](const std::string& of) {
        CopyDetailRows(kbmBE, "PIDBES", "PID", Text(of), kbmBETemp);
        MarkDetailSelection(kbmBETemp, TDetailGrid::Regulations, KV_Einstellungen().BESTCHECK, {"BES"});
    };
    // The detail tables were emptied above for both branches, since CopyDetailRows would otherwise
    // add to the rows of the previously focused entry.
    if (level == "E") regulations(id);
    if (level == "L") {
        CopyDetailRows(kbmRG, "PIDRGWORD", "PID", Text(id), kbmRGTemp);
        MarkDetailSelection(kbmRGTemp, TDetailGrid::RuleSets, KV_Einstellungen().REGELWCHECK, {"RGW", "ORD"});
        regulations(parent);
    }
    // Going to the same row again would report a scroll, and this handler
    // would run again without end.
    if (kbmGK.GetBookmark() != keep) kbmGK.GotoBookmark(keep);
}

// Runs when the focused catalogue row changes. IsUpdating lets bulk work move through the table
// without reloading the details at each step.
void TdmDB::dsGKDataChange() {
    if (IsUpdating) return;
    // The old selections are dropped before the detail rows are replaced, so that they do not
    // refer to rows about to be emptied.
    Host().ClearSelection(TDetailGrid::Regulations);
    Host().ClearSelection(TDetailGrid::RuleSets);
    kbmBETemp.DisableControls();
    kbmRGTemp.DisableControls();
    // The destructor turns the controls back on even when LoadNodeDetails throws; otherwise both
    // grids would stay frozen.
    struct TEnable {
        TdmDB& dm;
        ~TEnable() {
            dm.kbmBETemp.EnableControls();
            dm.kbmRGTemp.EnableControls();
        }
    } enable{*this};
    LoadNodeDetails();
}

void TdmDB::LoadAddresses() {
    if (!kbmAT.Active() || kbmAT.IsEmpty()) return;
    // The address tables are keyed by integer, unlike the catalogue, whose keys are text. The
    // variant must hold an integer to compare with PID.
    const TVariant id = TVariant(static_cast<int64_t>(kbmAT.FieldByName("ID").AsInteger()));
    EmptyAddressTemp();
    CopyDetailRows(kbmAD, "PIDNAMEORT", "PID", id, kbmADTemp);
    if (kbmADTemp.Active()) {
        // CopyDetailRows leaves the temp cursor on the last appended row, so it goes back to the
        // top before the host selects the current row.
        kbmADTemp.First();
        Host().SelectCurrentRow(TDetailGrid::Addresses);
    }
}

void TdmDB::dsATDataChange() {
    if (IsUpdating) return;
    Host().ClearSelection(TDetailGrid::Addresses);
    kbmADTemp.DisableControls();
    struct TEnable {
        TMemTable& t;
        ~TEnable() { t.EnableControls(); }
    } enable{kbmADTemp};
    LoadAddresses();
}

// Replaces the place list with the rows of one federal state, using the index that groups them by
// BLNR. A number without rows leaves the list empty.
void TdmDB::LoadPlaces(int federalState) {
    EmptyPlaceTemp();
    CopyDetailRows(kbmAL, "BLNRORT", "BLNR", TVariant(static_cast<int64_t>(federalState)), kbmALTemp);
    if (kbmALTemp.Active()) kbmALTemp.First();
}

void TdmDB::dsADTempDataChange() {
    if (IsUpdating || !kbmADTemp.Active()) return;
    // The same temp table serves two forms; a non-zero Tag on the data source sends the links to
    // the accident assistant instead of the main window.
    const TLinkForm form = dsADTemp.Tag() != 0 ? TLinkForm::AccidentAssistant : TLinkForm::MainWindow;
    // With no address row there is nothing to read, so both captions are passed empty and the
    // links of the previous address disappear from the form.
    const std::string mail = kbmADTemp.IsEmpty() ? "" : kbmADTemp.FieldByName("EMAIL1").AsString();
    const std::string web = kbmADTemp.IsEmpty() ? "" : kbmADTemp.FieldByName("HOMEPAGE").AsString();
    Host().SetLinks(form, mail, "mailto:" + mail, web, "http://" + web);
}

// Follows the chosen place to its district office: the place's DSNR is searched in the full
// address table, and the hit supplies mail and web links for the prior notice form. Nothing
// happens while that form does not exist.
void TdmDB::dsALTempDataChange() {
    if (IsUpdating || !Host().PriorNoticeFormExists() || !kbmALTemp.Active() || !kbmAD.Active()) return;
    const TVariant district = kbmALTemp.IsEmpty() ? TVariant{} : kbmALTemp.FieldByName("DSNR").Value();
    // This switches the index of the shared address table and moves its cursor. LoadAddresses is
    // not disturbed, because CopyDetailRows selects its own index each time.
    kbmAD.SetIndexName("DSNR");
    if (!platform::db::VarIsNull(district) && kbmAD.Locate("DSNR", {district})) {
        const std::string mail = kbmAD.FieldByName("EMAIL1").AsString();
        const std::string web = kbmAD.FieldByName("HOMEPAGE").AsString();
        Host().SetLinks(TLinkForm::PriorNoticeAssistant, mail, "mailto:" + mail, web, "http://" + web);
    } else {
        // A null district and one without an address end here alike, so the form does not keep
        // showing the office of the place chosen before.
        Host().ClearPriorNoticeAddress();
        Host().SetLinks(TLinkForm::PriorNoticeAssistant, "", "", "", "");
    }
}

// ---------------------------------------------------------------- numbers and suffixes

void TdmDB::SetCurrentSuffixGK() {
    // Starting from the unknown suffix covers the closed table, the empty table and the unlisted
    // number in one go. GetMaxOZ recognises this value and replaces it with the suffix it was
    // given.
    CurrentSuffix = UnknownSuffix;
    if (!kbmGK.Active() || kbmGK.IsEmpty()) return;
    if (const TDBInfo* info = DBNrList.Find(DatabaseNumberOf(kbmGK.FieldByName("ID").AsString())))
        CurrentSuffix = info->Suffix;
}

void TdmDB::SetCurrentSuffixUN() {
    CurrentSuffix = UnknownSuffix;
    if (!kbmUN.Active() || kbmUN.IsEmpty()) return;
    if (const TDBInfo* info = DBNrList.Find(DatabaseNumberOf(kbmUN.FieldByName("ID").AsString())))
        CurrentSuffix = info->Suffix;
}

void TdmDB::SetCurrentSuffixAT() {
    CurrentSuffix = UnknownSuffix;
    if (!kbmAT.Active() || kbmAT.IsEmpty()) return;
    // For addresses the whole ID serves as the database number; it is not cut down with
    // DatabaseNumberOf as the text IDs are.
    if (const TDBInfo* info = DBNrList.Find(std::to_string(kbmAT.FieldByName("ID").AsInteger())))
        CurrentSuffix = info->Suffix;
}

// An ID whose database number is not in the list counts as a custom entry, so the result is a
// usable suffix in either case.
std::string TdmDB::GetSuffixGK(std::string_view id) const {
    const TDBInfo* info = TeSuDBList.Find(DatabaseNumberOf(id));
    return info ? info->Suffix : std::string(CustomSuffix);
}

std::string TdmDB::GetSuffixUN(std::string_view id) const {
    const TDBInfo* info = UnterDBList.Find(DatabaseNumberOf(id));
    return info ? info->Suffix : std::string(CustomSuffix);
}

// The number is both the list key and part of the record. It must have the form DatabaseNumberOf
// returns, since the SetCurrentSuffix methods search by that.
void TdmDB::AddDBInfo(const std::string& name, const std::string& suffix, const std::string& number) {
    DBNrList.Add(number, std::make_unique<TDBInfo>(TDBInfo{name, suffix, number}));
}

// Finds the highest order number in use, from which a caller can derive the next. Below a parent
// it looks at that parent's children in the current, the given and the custom table; at the top it
// looks at all listed tables. Numbers are compared as text, so "0103" beats "0102" and "010201"
// beats its own prefix "0102".
std::string TdmDB::GetMaxOZ(std::string_view prefix, const TDBInfoList& list, const std::string& parentId,
                            const std::string& suffix, const std::string& parentOZ) {
    if (prefix == "GK")
        Host().SetCurrentDBGK();
    else
        Host().SetCurrentDBUN();
    if (CurrentSuffix == UnknownSuffix) CurrentSuffix = suffix;
    // Clears filter and name state on each way out, because tblTemp is shared with OZExists.
    // Exceptions are swallowed since one leaving a destructor during unwinding would end the
    // program.
    struct TClose {
        korund::TKorundTable& t;
        ~TClose() {
            try {
                t.SetFiltered(false);
                t.SetFilter("");
                t.Close();
            } catch (const std::exception&) {
            }
        }
    } closeAfter{tblTemp};
    // The highest order number of a table (under the parent when filtered).
    const auto lastOZ = [&](const std::string& tableSuffix, bool filtered) {
        // The table is closed before its name, index and filter change, and the filter is set
        // before opening. With the OZ index active, Last then stands on the highest number.
        tblTemp.Close();
        tblTemp.SetFiltered(false);
        tblTemp.SetFilter("");
        tblTemp.SetTableName(std::string(prefix) + tableSuffix);
        tblTemp.SetIndexName("OZ");
        if (filtered) {
            tblTemp.SetFilter("PID = " + QuoteSqlString(parentId));
            tblTemp.SetFiltered(true);
        }
        tblTemp.Open();
        tblTemp.Last();
        std::string oz = tblTemp.IsEmpty() ? std::string() : tblTemp.FieldByName("OZ").AsString();
        tblTemp.Close();
        tblTemp.SetFiltered(false);
        tblTemp.SetFilter("");
        return oz;
    };
    std::string m = "0";
    const std::string current = CurrentSuffix.str();
    if (parentId != "0") {
        const std::string first = lastOZ(current, true);
        // If the current table holds no children, the parent's own number is the starting value.
        // With parentOZ "0102", no child there and "010203" in the given table, the result is
        // "010203". An empty answer from the later tables never wins, as an empty text sorts below
        // any other.
        if (first.empty())
            m = parentOZ;
        else if (m < first)
            m = first;
        // When both suffixes are equal the table has already been read above.
        if (current != suffix)
            if (const std::string oz = lastOZ(suffix, true); m < oz) m = oz;
        if (current != CustomSuffix)
            if (const std::string oz = lastOZ(std::string(CustomSuffix), true); m < oz) m = oz;
    } else {
        // No parent filter applies here, so the result is the highest number of any row and may
        // belong to a level below the top.
        for (int i = 0; i < list.Count(); ++i)
            if (const std::string oz = lastOZ(list.Items(i).Suffix, false); m < oz) m = oz;
    }
    return m;
}

std::string TdmDB::GetMaxOZGK(const std::string& parentId, const std::string& suffix, const std::string& parentOZ) {
    return GetMaxOZ("GK", TeSuDBList, parentId, suffix, parentOZ);
}

std::string TdmDB::GetMaxOZUN(const std::string& parentId, const std::string& suffix, const std::string& parentOZ) {
    return GetMaxOZ("UN", UnterDBList, parentId, suffix, parentOZ);
}

// Searches the listed tables one after another and stops at the first hit; the guard closes
// tblTemp on that early return as well.
bool TdmDB::OZExists(std::string_view prefix, const TDBInfoList& list, const std::string& oz) {
    struct TClose {
        korund::TKorundTable& t;
        ~TClose() {
            try {
                t.Close();
            } catch (const std::exception&) {
            }
        }
    } closeAfter{tblTemp};
    for (int i = 0; i < list.Count(); ++i) {
        tblTemp.Close();
        tblTemp.SetTableName(std::string(prefix) + list.Items(i).Suffix);
        tblTemp.SetIndexName("OZ");
        tblTemp.Open();
        if (tblTemp.Locate("OZ", {Text(oz)}, platform::db::loCaseInsensitive)) return true;
    }
    return false;
}

bool TdmDB::OZExistsGK(const std::string& oz) { return OZExists("GK", TeSuDBList, oz); }
bool TdmDB::OZExistsUN(const std::string& oz) { return OZExists("UN", UnterDBList, oz); }

// ---------------------------------------------------------------- parent chains

TParentWalk TdmDB::ParentChain(const TMemTable& table, std::string_view id) const {
    auto& t = const_cast<TMemTable&>(table);
    // WalkParents asks this function for one parent at a time. A closed table, an unknown ID and a
    // null PID all answer with no value, meaning that no parent could be found.
    return WalkParents(id, [&](const std::string& of) -> std::optional<std::string> {
        if (!t.Active()) return std::nullopt;
        const TVariant parent = t.Lookup("ID", {Text(of)}, "PID");
        if (platform::db::VarIsNull(parent)) return std::nullopt;
        return platform::db::VarToStr(parent);
    });
}

TParentWalk TdmDB::ParentChainGK(std::string_view id) const { return ParentChain(kbmGK, id); }
TParentWalk TdmDB::ParentChainUN(std::string_view id) const { return ParentChain(kbmUN, id); }

// ---------------------------------------------------------------- subtrees

bool TdmDB::RunDeleteStatements(const std::vector<std::vector<std::string>>& statements) {
    // All statements run in one transaction, so details and tree rows vanish together or not at
    // all. Each inner vector holds the lines of a single SQL statement.
    try {
        dbTeSu.StartTransaction();
        try {
            for (const std::vector<std::string>& lines : statements) {
                qryTemp.Close();
                qryTemp.SetSQL(lines);
                qryTemp.ExecSQL();
            }
            dbTeSu.Commit(false);
        } catch (...) {
            dbTeSu.Rollback();
            // The rethrow comes after the rollback, so the outer handler reports an unchanged
            // database when that is already the case.
            throw;
        }
    } catch (const std::exception&) {
        platform::win::MessageDlg("Der Eintrag konnte nicht gel\xf6scht werden.\r\nDie Datenbank bleibt unver\xe4ndert.",
                                  platform::win::TMsgDlgType::mtError, platform::win::mbOK);
        return false;
    }
    return true;
}

namespace {

// An empty prefix would turn the pattern into "%" and match the whole table, and a wildcard inside
// the prefix would match foreign entries. Both are refused with a message before any SQL is built.
bool CheckedPrefix(const std::string& prefix) {
    if (!prefix.empty() && IsLiteralLikePrefix(prefix)) return true;
    platform::win::MessageDlg("Die Ordnungszahl des Eintrags ist ung\xfcltig.\r\nEs wurde nichts gel\xf6scht.",
                              platform::win::TMsgDlgType::mtError, platform::win::mbOK);
    return false;
}

// "delete from <table> <alias>", "where <alias>.PID in", "(select GK.ID from <GK> GK",
// "where GK.OZ like <prefix%>)".
std::vector<std::string> DetailDelete(const std::string& table, const char* alias, const std::string& tree,
                                      const std::string& pattern) {
    return {"delete from " + QuoteSqlName(table) + " " + alias, std::string("where ") + alias + ".PID in",
            "(select GK.ID from " + QuoteSqlName(tree) + " GK", "where GK.OZ like " + QuoteSqlString(pattern) + ")"};
}

}  // namespace

// Deletes an entry and everything below it by order number prefix: with prefix "0102" the pattern
// "0102%" also takes "010203". The memory tables are not touched; DeleteGKSubtree does that part.
bool TdmDB::DeleteGKSubtreeDB(const std::string& id, const std::string& oz, const std::string& level) {
    const std::string prefix = SubtreePrefix(TTree::Catalogue, level, oz);
    if (!CheckedPrefix(prefix)) return false;
    const std::string pattern = prefix + "%";
    std::vector<std::string> suffixes{std::string(CustomSuffix)};
    // Normally just the custom tables are changed. A test version also deletes from the entry's
    // own database if the ID starts with "9" and its number is valid as a table suffix.
    if (IsTestVersion && id.starts_with("9") && IsTableSuffix(DatabaseNumberOf(id))) suffixes.push_back(DatabaseNumberOf(id));
    std::vector<std::vector<std::string>> statements;
    for (const std::string& s : suffixes) {
        // Detail rows must go before the tree rows, because their delete finds the parents through
        // a select on the GK table, which would no longer return them.
        statements.push_back(DetailDelete("RG" + s, "RGW", "GK" + s, pattern));
        // Regulations hang on "E" rows, so deleting a single "L" entry must leave them to its
        // parent.
        if (level != "L") statements.push_back(DetailDelete("BE" + s, "BES", "GK" + s, pattern));
        statements.push_back(
            {"delete from " + QuoteSqlName("GK" + s) + " GK", "where GK.OZ like " + QuoteSqlString(pattern)});
    }
    return RunDeleteStatements(statements);
}

// Document entries have no detail tables here and are deleted from the custom table alone, so the
// ID is not needed.
bool TdmDB::DeleteUNSubtreeDB(const std::string& id, const std::string& oz, const std::string& level) {
    (void)id;
    const std::string prefix = SubtreePrefix(TTree::Documents, level, oz);
    if (!CheckedPrefix(prefix)) return false;
    return RunDeleteStatements(
        {{"delete from " + QuoteSqlName("UNCUSTOM") + " UN", "where UN.OZ like " + QuoteSqlString(prefix + "%")}});
}

// Removes the same subtree from the memory tables, so the display matches the database without a
// reload.
void TdmDB::DeleteGKSubtree(const std::string& oz, const std::string& level) {
    const std::string prefix = SubtreePrefix(TTree::Catalogue, level, oz);
    if (prefix.empty() || !kbmGK.Active()) return;
    kbmGK.DisableControls();
    struct TEnable {
        TMemTable& t;
        ~TEnable() { t.EnableControls(); }
    } enable{kbmGK};
    kbmGK.SetIndexName("OZ");
    // Under the OZ index the partial key search lands on the first row of the subtree, and the
    // rest follow directly behind it.
    if (!kbmGK.Locate("OZ", {Text(prefix)}, platform::db::loCaseInsensitive | platform::db::loPartialKey)) return;
    const auto deleteDetails = [](TMemTable& details, const char* index, const std::string& parent) {
        if (!details.Active()) return;
        details.SetIndexName(index);
        // The search ignores case, so the exact comparison keeps rows of a parent that differs
        // only in case from being deleted.
        while (details.Locate("PID", {Text(parent)}, platform::db::loCaseInsensitive) &&
               details.FieldByName("PID").AsString() == parent)
            details.Delete();
    };
    while (!kbmGK.Eof() && kbmGK.FieldByName("OZ").AsString().starts_with(prefix)) {
        // Level and ID are read first, since the row is gone after Delete.
        const std::string tt = kbmGK.FieldByName("TT").AsString();
        const std::string rowId = kbmGK.FieldByName("ID").AsString();
        if (tt == "E") deleteDetails(kbmBE, "PIDBES", rowId);
        if (tt == "L") deleteDetails(kbmRG, "PIDRGWORD", rowId);
        // There is no Next in this loop: after Delete the cursor stands on the following row, and
        // a further step would skip it.
        kbmGK.Delete();
    }
}

void TdmDB::DeleteUNSubtree(const std::string& oz, const std::string& level) {
    const std::string prefix = SubtreePrefix(TTree::Documents, level, oz);
    if (prefix.empty() || !kbmUN.Active()) return;
    kbmUN.DisableControls();
    struct TEnable {
        TMemTable& t;
        ~TEnable() { t.EnableControls(); }
    } enable{kbmUN};
    kbmUN.SetIndexName("OZ");
    if (!kbmUN.Locate("OZ", {Text(prefix)}, platform::db::loCaseInsensitive | platform::db::loPartialKey)) return;
    while (!kbmUN.Eof() && kbmUN.FieldByName("OZ").AsString().starts_with(prefix)) kbmUN.Delete();
}

// ---------------------------------------------------------------- export

void TdmDB::EncryptFields(std::string_view prefix) {
    // Works in place on the rows loaded into kbmTemp, limited to the columns the schema lists as
    // enciphered. An unknown prefix or a closed table leaves everything as it is.
    const TTableSchema* schema = SchemaOf(prefix);
    if (!schema || !kbmTemp.Active()) return;
    std::vector<int> fields;
    // FieldNo counts from one while TransformValues takes positions from zero, so the third
    // column, FieldNo 3, is passed as 2.
    for (std::string_view name : schema->Enciphered)
        if (platform::db::TField* f = kbmTemp.FindField(name)) fields.push_back(f->FieldNo() - 1);
    kbmTemp.TransformValues(fields, [this](TVariant& value) {
        // Nulls, numbers and empty strings stay unchanged, so a blank field is still blank in the
        // export.
        if (!std::holds_alternative<std::string>(value) || std::get<std::string>(value).empty()) return;
        value = TVariant(Twofish.EncryptString(std::get<std::string>(value)));
    });
}

void TdmDB::EncryptExport() {
    const std::string folder = KV_Einstellungen().DBDATAPATH + "ENCRYPT\\";
    {
        // The error code form does not throw; if the folder could not be made, the failure shows
        // up in the database calls that follow. The directory cache is dropped so that a new
        // folder is noticed.
        std::error_code ec;
        std::filesystem::create_directories(platform::os::NativePath(folder), ec);
        platform::os::InvalidateDirectoryCache();
    }
    // The connection is closed while the directory changes and then opened on the new folder.
    dbEncryptData.SetConnected(false);
    dbEncryptData.SetDirectory(folder);
    dbEncryptData.SetConnected(true);
    tblEncryptData.DisableControls();
    kbmTemp.DisableControls();
    struct TEnable {
        TdmDB& dm;
        ~TEnable() {
            dm.tblEncryptData.EnableControls();
            dm.kbmTemp.EnableControls();
        }
    } enable{*this};
    struct TExport {
        const char* Prefix;
        const TDBInfoList* List;
    };
    // Pairs each table prefix with the list whose suffixes it is combined with; three kinds of
    // table share the catalogue list and three the address list.
    const TExport exports[] = {{"GK", &TeSuDBList}, {"BE", &TeSuDBList}, {"RG", &TeSuDBList}, {"UN", &UnterDBList},
                               {"AT", &AddrDBList}, {"AD", &AddrDBList}, {"AL", &AddrDBList}, {"ZI", &ZusaDBList}};
    for (const TExport& e : exports) {
        for (int i = 0; i < e.List->Count(); ++i) {
            const std::string suffix = e.List->Items(i).Suffix;
            if (suffix == CustomSuffix) continue;
            const std::string name = std::string(e.Prefix) + suffix;
            // This is the program's own table object, closed and pointed at one name after
            // another. It is not restored afterwards, which is one reason the program has to quit
            // at the end.
            korund::TKorundTable& source = *FixedTableOf(e.Prefix);
            source.Close();
            source.SetTableName(name);
            tblEncryptData.Close();
            // Exclusive use is off while the query object creates and empties the table, and on
            // for the restructuring, which needs the table to itself.
            tblEncryptData.SetExclusive(false);
            tblEncryptData.SetTableName(name);
            CreateTable(qryEncryptData, e.Prefix, folder, name);
            // A second export writes the rows once, not twice.
            qryEncryptData.Close();
            qryEncryptData.SetSQL({"delete from " + QuoteSqlName(name)});
            qryEncryptData.ExecSQL();
            tblEncryptData.SetExclusive(true);
            tblEncryptData.RestructureFieldDefs().Update();
            tblEncryptData.RestructureIndexDefs().Clear();
            tblEncryptData.RestructureTable(/*localeId=*/0xFFFF, /*sortId=*/0xFFFF, /*userMajorVersion=*/0,
                                            /*userMinorVersion=*/0, /*encrypted=*/!IsReleaseVersion,
                                            SessionPassword(), /*description=*/"", /*blobBlockSize=*/512,
                                            /*lastAutoIncValue=*/-1, /*textIndexFields=*/"",
                                            /*textIndexStopWords=*/{}, /*textIndexSpaceChars=*/"",
                                            /*textIndexIncludeChars=*/"", /*noBackup=*/true);
            tblEncryptData.Open();
            source.Open();
            kbmTemp.Close();
            // The rows are enciphered in this memory copy, so the source table keeps its plain
            // values and can be closed at once.
            kbmTemp.LoadFromDataSet(source, mtcpoStructure | mtcpoData);
            source.Close();
            EncryptFields(e.Prefix);
            // Keeps the table from handing out new automatic numbers, so copied rows retain the
            // IDs that other tables refer to.
            tblEncryptData.SetSuppressAutoInc(true);
            for (kbmTemp.First(); !kbmTemp.Eof(); kbmTemp.Next()) {
                tblEncryptData.Append();
                for (int f = 0; f < tblEncryptData.FieldCount(); ++f) {
                    platform::db::TField& target = tblEncryptData.Fields(f);
                    if (const platform::db::TField* from = kbmTemp.FindField(target.FieldName()))
                        target.SetValue(from->Value());
                }
                tblEncryptData.Post();
            }
            tblEncryptData.Close();
            tblEncryptData.SetExclusive(false);
        }
    }
    platform::win::MessageDlg("Die Verschl\xfcsselung ist abgeschlossen.\r\nDas Programm wird nun geschlossen!",
                              platform::win::TMsgDlgType::mtInformation, platform::win::mbOK);
    Host().Quit();
}

}  // namespace app
