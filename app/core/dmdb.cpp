// The data module: creation, discovery of the maker's databases,
// reorganisation of tables without indexes, destruction.
#include "app/core/dmdb.h"

#include <algorithm>
#include <filesystem>

#include "app/core/einstellungen.h"
#include "app/core/secrets.h"
#include "app/core/tambelib.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/prompt.h"

namespace app {

using platform::win::MessageDlg;
using platform::win::TMsgDlgType;

// 0 means no error. Here 1 stands for a missing table file, 3 for a family without a maker
// database, 4 and 5 for failures while reorganising. A later error overwrites an earlier one, and
// anything but 0 keeps DataModuleCreate from loading.
int DBError = 0;
bool IsUpdating = false;
bool IsTestVersion = false;
bool IsReleaseVersion = true;
TShortText<30> CurrentDBName;
TShortText<20> CurrentSuffix(UnknownSuffix);
// The number under which the database with the suffix CUSTOM is listed. With this default it sorts
// before the maker's numbers, which start with '9'.
std::string CustomDBNr = "111111";
// Shared by the whole program, not held per data module. The first four stand in the order of
// Families().
TDBInfoList TeSuDBList, UnterDBList, AddrDBList, ZusaDBList, DBNrList;
int LoadProgressBase = 0;
int LoadProgressValue = 0;
int LoadDatabaseCount = 0;

namespace {

// Stands in when the constructor gets no host, so that calls through Host() need no null check.
IDataModuleHost& NoHost() {
    static IDataModuleHost host;
    return host;
}

// File names are appended directly, so the setting has to end with a path separator.
const std::string& DataPath() { return KV_Einstellungen().DBDATAPATH; }

bool FileThere(const std::string& systemPath) {
    const std::optional<std::string> native = platform::os::ResolvePath(systemPath);
    std::error_code ec;
    // The error code overload does not throw; a path that cannot be read counts as no file, and so
    // does a directory.
    return native && std::filesystem::is_regular_file(*native, ec);
}

// The names of the files in the data directory, sorted.
std::vector<std::string> DataFileNames() {
    std::vector<std::string> names;
    // Dropped first, because files may have been created just before, such as the CUSTOM tables in
    // DataModuleCreate.
    platform::os::InvalidateDirectoryCache();
    const std::optional<std::string> dir = platform::os::ResolvePath(DataPath());
    if (!dir) return names;
    std::error_code ec;
    // An error while reading ends the loop without an exception, and the names read so far are
    // kept.
    for (std::filesystem::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(platform::os::SystemPath(it->path().filename().string()));
    // The file system gives no fixed order; sorting makes the messages, and the choice between
    // duplicates, repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

void Warn(const std::string& text) {
    MessageDlg(text, TMsgDlgType::mtWarning, platform::win::mbOK);
}

}  // namespace

void InitVersionFlags() {
    // Has to run before DataModuleCreate, because ReorganizeTable passes IsReleaseVersion on as
    // the encryption flag of rebuilt tables.
    IsTestVersion = GetVersionInfoValue(7) == 1;
    IsReleaseVersion = !IsTestVersion;
}

void RebuildWithIndexes(korund::TKorundTable& table, std::string_view prefix, bool encrypted,
                        std::string_view password) {
    // The field definitions are taken from the table itself, so a rebuild keeps its present
    // columns even where they differ from the schema.
    table.RestructureFieldDefs().Update();
    korund::TRestructureIndexDefs& defs = table.RestructureIndexDefs();
    // Old definitions must go first, or the ones added below would join them.
    defs.Clear();
    defs.Add("ID", "ID", platform::db::ixPrimary, 1);
    // Tree tables are indexed by order number, BE and RG by the parent they belong to. Other
    // prefixes get the primary index alone.
    if (prefix == "GK" || prefix == "UN") defs.Add("OZ", "OZ", platform::db::ixCaseInsensitive, 1);
    if (prefix == "BE" || prefix == "RG") defs.Add("PID", "PID", platform::db::ixCaseInsensitive, 1);
    // The table is rewritten in place without a backup copy, with the encryption the caller asks
    // for.
    table.RestructureTable(/*localeId=*/0xFFFF, /*sortId=*/0xFFFF, /*userMajorVersion=*/0, /*userMinorVersion=*/0,
                           encrypted, password, /*description=*/"", /*blobBlockSize=*/512,
                           /*lastAutoIncValue=*/-1, /*textIndexFields=*/"", /*textIndexStopWords=*/{},
                           /*textIndexSpaceChars=*/"", /*textIndexIncludeChars=*/"", /*noBackup=*/true);
}

// ---------------------------------------------------------------- construction

TdmDB::TdmDB(IDataModuleHost* host) : host_(host ? host : &NoHost()) {
    dbTeSu.SetDatabaseName("TeSuDB");
    dbEncryptData.SetDatabaseName("EncryptDB");
    struct TFixed {
        korund::TKorundTable* Table;
        const char* Name;
    };
    // Each name is the two-letter prefix followed by a suffix. UN, AT, AD and AL have suffixes of
    // their own, so the suffix cannot be shared across families.
    const TFixed fixed[] = {{&tblGKtambe, "GK900001"}, {&tblBEtambe, "BE900001"}, {&tblRGtambe, "RG900001"},
                            {&tblUNtambe, "UN910001"}, {&tblATtambe, "AT990001"}, {&tblADtambe, "AD990001"},
                            {&tblALtambe, "AL990001"}, {&tblZItambe, "ZI900001"}, {&tblSYtambe, "SY900001"},
                            {&tblGKCustom, "GKCUSTOM"}, {&tblBECustom, "BECUSTOM"}, {&tblRGCustom, "RGCUSTOM"},
                            {&tblUNCustom, "UNCUSTOM"}};
    for (const TFixed& f : fixed) {
        f.Table->SetDatabaseName("TeSuDB");
        f.Table->SetTableName(f.Name);
    }
    tblTemp.SetDatabaseName("TeSuDB");
    for (korund::TKorundQuery* q : {&qryTemp, &qryGK, &qryBE, &qryRG, &qryUN}) q->SetDatabaseName("TeSuDB");
    tblEncryptData.SetDatabaseName("EncryptDB");
    qryEncryptData.SetDatabaseName("EncryptDB");
    // The handler captures this module, and BE and RG receive copies of it, so all three report to
    // the same object. UN differs only in the second argument.
    qryGK.OnQueryProgress = [this](korund::TKorundQuery&, uint16_t percent, bool&) { QueryProgress(percent, 3); };
    qryBE.OnQueryProgress = qryGK.OnQueryProgress;
    qryRG.OnQueryProgress = qryGK.OnQueryProgress;
    qryUN.OnQueryProgress = [this](korund::TKorundQuery&, uint16_t percent, bool&) { QueryProgress(percent, 1); };
    // Only the modes are set here; the key follows in DataModuleCreate, which must have run before
    // fields are enciphered or deciphered.
    Twofish.SetCipherMode(TCipherMode::ECB);
    Twofish.SetKeySize(TKeySize::Large256);
    Twofish.SetStringMode(TStringMode::smEncode);
    EnsureDataSources();
}

TdmDB::~TdmDB() {
    // Skipped when DataModuleDestroy has already run. A second run would empty the global lists
    // again, even if another module had filled them since.
    if (created_ && !destroyed_) DataModuleDestroy();
}

void TdmDB::EnsureDataSources() {
    dsGK.SetDataSet(&kbmGK);
    dsUN.SetDataSet(&kbmUN);
    dsAT.SetDataSet(&kbmAT);
    dsAD.SetDataSet(&kbmAD);
    dsSY.SetDataSet(&kbmSY);
    dsBETemp.SetDataSet(&kbmBETemp);
    dsRGTemp.SetDataSet(&kbmRGTemp);
    dsADTemp.SetDataSet(&kbmADTemp);
    dsALTemp.SetDataSet(&kbmALTemp);
    // These handlers pass on only notices that come without a field; a notice naming a single
    // field is ignored.
    dsGK.OnDataChange = [this](platform::db::TDataSource&, platform::db::TField* field) {
        if (!field) dsGKDataChange();
    };
    dsAT.OnDataChange = [this](platform::db::TDataSource&, platform::db::TField* field) {
        if (!field) dsATDataChange();
    };
    dsADTemp.OnDataChange = [this](platform::db::TDataSource&, platform::db::TField* field) {
        if (!field) dsADTempDataChange();
    };
    dsALTemp.OnDataChange = [this](platform::db::TDataSource&, platform::db::TField* field) {
        if (!field) dsALTempDataChange();
    };
}

// Finds the working table of a prefix, or null for an unknown one. The temporary and copy tables
// are not reachable this way, and the module keeps ownership.
platform::memtable::TMemTable* TdmDB::MemTableOf(std::string_view prefix) {
    struct TEntry {
        std::string_view Prefix;
        platform::memtable::TMemTable* Table;
    };
    const TEntry entries[] = {{"GK", &kbmGK}, {"BE", &kbmBE}, {"RG", &kbmRG}, {"UN", &kbmUN}, {"AT", &kbmAT},
                              {"AD", &kbmAD}, {"AL", &kbmAL}, {"ZI", &kbmZI}, {"SY", &kbmSY}};
    for (const TEntry& e : entries)
        if (e.Prefix == prefix) return e.Table;
    return nullptr;
}

// Gives the maker's table of a prefix, not its CUSTOM counterpart; null for an unknown prefix.
korund::TKorundTable* TdmDB::FixedTableOf(std::string_view prefix) {
    struct TEntry {
        std::string_view Prefix;
        korund::TKorundTable* Table;
    };
    const TEntry entries[] = {{"GK", &tblGKtambe}, {"BE", &tblBEtambe}, {"RG", &tblRGtambe},
                              {"UN", &tblUNtambe}, {"AT", &tblATtambe}, {"AD", &tblADtambe},
                              {"AL", &tblALtambe}, {"ZI", &tblZItambe}, {"SY", &tblSYtambe}};
    for (const TEntry& e : entries)
        if (e.Prefix == prefix) return e.Table;
    return nullptr;
}

// ---------------------------------------------------------------- creation

void TdmDB::DataModuleCreate() {
    created_ = true;
    destroyed_ = false;
    IsUpdating = true;
    // The password and the cipher key are set before the first table is opened or created below.
    korund::DefaultSession().AddPassword(SessionPassword());
    Twofish.SetKey(FieldCipherKey());
    korund::DefaultSession().SetPrivateDir(DataPath());
    // The lists and DBError are global and may still hold the results of an earlier creation,
    // which would otherwise mix with the new discovery.
    for (TDBInfoList* list : {&TeSuDBList, &UnterDBList, &AddrDBList, &ZusaDBList, &DBNrList}) list->Clear();
    DBMessages.clear();
    DBError = 0;
    SetControlsState(11);
    try {
        // Disconnected first, so that the new directory takes effect with the next connection.
        dbTeSu.SetConnected(false);
        dbTeSu.SetDirectory(DataPath());
        dbTeSu.SetConnected(true);
    } catch (const std::exception&) {
        // A directory that cannot be opened holds no database: the discovery says so.
    }
    if (dbTeSu.Connected())
        for (const char* name : {"GKCUSTOM", "BECUSTOM", "RGCUSTOM", "UNCUSTOM"})
            CreateTable(qryTemp, std::string_view(name, 2), DataPath(), name);
    // Discovery must come first: the reorganisation walks the lists it fills.
    FindDatabases();
    Host().SetFormCanClose(false);
    ReorganizeTables();
    // Loading needs at least one database in every family and no error from discovery or
    // reorganisation. Otherwise the summary is shown and nothing is loaded.
    if (TeSuDBList.Count() && UnterDBList.Count() && AddrDBList.Count() && ZusaDBList.Count() && DBError == 0) {
        // The additional databases are required above but not counted for the progress.
        LoadDatabaseCount = TeSuDBList.Count() + UnterDBList.Count() + AddrDBList.Count();
        LoadDatabases("INFO");
        EmptyNodeDetails();
    } else {
        ShowErrorSummary();
    }
    Host().SetFormCanClose(true);
    IsUpdating = false;
}

void TdmDB::ShowErrorSummary() {
    std::string text = "Datenbankfehler:\r\n";
    // Holds the discovery's messages. Reorganisation failures were already shown one by one and
    // appear here only through the DBError number. A count of 0 points to the family without a
    // listed database.
    for (const std::string& line : DBMessages) text += line + "\r\n";
    text += "DBError: " + std::to_string(DBError) + "\r\n";
    text += "TeSuDB : " + std::to_string(TeSuDBList.Count()) + "\r\n";
    text += "UnterDB: " + std::to_string(UnterDBList.Count()) + "\r\n";
    text += "AddrDB : " + std::to_string(AddrDBList.Count()) + "\r\n";
    text += "ZusaDB : " + std::to_string(ZusaDBList.Count()) + "\r\n";
    MessageDlg(text, TMsgDlgType::mtError, platform::win::mbOK);
}

void TdmDB::CreateTable(korund::TKorundQuery& query, std::string_view prefix, const std::string& directory,
                        const std::string& name) {
    (void)directory;
    const TTableSchema* schema = SchemaOf(prefix);
    if (!schema) return;
    // The statement is built line by line from the schema. For RG it starts with the quoted table
    // name and "(", then "ID char(12),", and ends with "USB boolean" without a comma and ")".
    std::vector<std::string> lines{"create table if not exists " + QuoteSqlName(name), "("};
    for (size_t i = 0; i < schema->Columns.size(); ++i) {
        const TColumnInfo& c = schema->Columns[i];
        lines.push_back(std::string(c.Name) + " " + std::string(c.Type) + (i + 1 < schema->Columns.size() ? "," : ""));
    }
    lines.push_back(")");
    try {
        // The query is shared, so an earlier result is closed before its text is replaced.
        query.Close();
        query.SetSQL(lines);
        query.ExecSQL();
    } catch (const std::exception&) {
        // An existing table stays as it is.
    }
}

// ---------------------------------------------------------------- discovery

void TdmDB::FindDatabases() {
    const std::vector<std::string> files = DataFileNames();
    // Same order as Families(), since both are indexed with fi.
    TDBInfoList* lists[] = {&TeSuDBList, &UnterDBList, &AddrDBList, &ZusaDBList};
    const std::span<const TFamilyInfo> families = Families();
    for (size_t fi = 0; fi < families.size(); ++fi) {
        const TFamilyInfo& family = families[fi];
        // Only files of the first prefix are searched, such as GK for the catalogue. A BE or RG
        // file without its GK file is therefore not noticed.
        const std::string_view first = family.Prefixes[0];
        std::vector<std::string> suffixes;
        bool maker = false;
        for (const std::string& file : files)
            if (std::optional<std::string> suffix = SuffixOfDataFile(file, first)) {
                // A suffix starting with '9' marks a maker database; CUSTOM alone does not satisfy
                // the family.
                maker = maker || (*suffix)[0] == '9';
                suffixes.push_back(*suffix);
            }
        if (!maker) {
            DBMessages.push_back("Im Pfad: " + DataPath() + std::string(family.MissingText));
            DBError = 3;
        }
        // The value 3 stays set, so later families are still checked for a maker database but no
        // longer listed.
        if (DBError == 3) continue;
        for (std::string suffix : suffixes) {
            // Done before the comparison with CustomSuffix, so "gkcustom.dat" is recognised as
            // well.
            if (family.UpperSuffix) suffix = platform::rtl::UpperCaseCp1252(suffix);
            for (std::string_view prefix : family.Prefixes) {
                const std::string name = DataPath() + std::string(prefix) + suffix + ".DAT";
                if (!FileThere(name)) {
                    DBMessages.push_back(name + " existiert nicht");
                    DBError = 1;
                }
            }
            // Any error so far stops the listing, also one from another suffix or family. The file
            // checks go on, so the messages name every missing file of the suffixes still
            // examined.
            if (DBError != 0) continue;
            auto info = std::make_unique<TDBInfo>();
            info->Suffix = suffix;
            info->DBNr = suffix == CustomSuffix ? CustomDBNr : suffix;
            // Copied before info is moved away in the next call.
            const std::string key = info->DBNr;
            // Two file names that differ only in case can give the same number; the first in
            // sorted order is kept.
            lists[fi]->Add(key, std::move(info));
        }
    }
}

// ---------------------------------------------------------------- reorganisation

void TdmDB::ReorganizeTables() {
    Host().SetGaugeCaption("Erzeuge Indexe...");
    Host().UpdateStatus();
    tblTemp.Close();
    tblTemp.SetDatabaseName("TeSuDB");
    const std::span<const TFamilyInfo> families = Families();
    const TDBInfoList* lists[] = {&TeSuDBList, &UnterDBList, &AddrDBList, &ZusaDBList};
    // Runs even after a discovery error, for the databases listed before it.
    for (size_t fi = 0; fi < families.size(); ++fi)
        for (std::string_view prefix : families[fi].Prefixes)
            for (int i = 0; i < lists[fi]->Count(); ++i)
                ReorganizeTable(prefix, std::string(prefix) + lists[fi]->Items(i).Suffix);
}

void TdmDB::ReorganizeTable(std::string_view prefix, const std::string& name) {
    try {
        tblTemp.Close();
        // Exclusive use is released while the name changes and taken again for the new table,
        // because a rebuild rewrites its files.
        tblTemp.SetExclusive(false);
        tblTemp.SetTableName(name);
        tblTemp.SetExclusive(true);
        // tblTemp serves all tables in turn; marking the definitions as outdated makes the next
        // call read those of this table.
        tblTemp.IndexDefs().SetUpdated(false);
        tblTemp.UpdateIndexDefs();
        tblTemp.RestructureFieldDefs().Update();
        tblTemp.RestructureIndexDefs().Clear();
        // A rebuild happens only when the index file is missing or the table reports no index, so
        // an ordinary start leaves the tables alone.
        if (!FileThere(DataPath() + name + ".IDX") || tblTemp.IndexDefs().Count() == 0) {
            try {
                RebuildWithIndexes(tblTemp, prefix, IsReleaseVersion, SessionPassword());
            } catch (const std::exception&) {
                Warn("Fehler bei der Reorganisation 2 von:\r\n" + name);
                // The failure is recorded and the method carries on to close the table. The caller
                // goes on with the next one.
                DBError = 5;
            }
        }
        tblTemp.Close();
        tblTemp.SetExclusive(false);
    } catch (const std::exception&) {
        // Closing may fail too; its own try block makes sure the warning and the error number
        // below are still reached.
        try {
            tblTemp.Close();
            tblTemp.SetExclusive(false);
        } catch (const std::exception&) {
            // Already reported below.
        }
        Warn("Fehler bei der Reorganisation 1 von:\r\n" + name);
        DBError = 4;
    }
}

// ---------------------------------------------------------------- destruction

void TdmDB::DataModuleDestroy() {
    // Set first, so the destructor does not start this again.
    destroyed_ = true;
    try {
        for (korund::TKorundTable* t : {&tblGKtambe, &tblBEtambe, &tblRGtambe, &tblUNtambe, &tblATtambe, &tblADtambe,
                                         &tblALtambe, &tblZItambe, &tblSYtambe, &tblGKCustom, &tblBECustom, &tblRGCustom,
                                         &tblUNCustom, &tblTemp, &tblEncryptData})
            t->Close();
        // Tables and queries are closed before their databases are disconnected below. An
        // exception ends this block, but the next one still runs.
        for (korund::TKorundQuery* q : {&qryTemp, &qryGK, &qryBE, &qryRG, &qryUN, &qryEncryptData}) q->Close();
        for (platform::memtable::TMemTable* m :
             {&kbmGK, &kbmBE, &kbmRG, &kbmUN, &kbmAT, &kbmAD, &kbmAL, &kbmZI, &kbmSY, &kbmBETemp, &kbmRGTemp,
              &kbmADTemp, &kbmALTemp, &kbmTemp, &kbmGKCopy, &kbmBECopy, &kbmRGCopy, &kbmUNCopy})
            m->Close();
    } catch (const std::exception&) {
        // Closing at the end: nothing more to do about it.
    }
    try {
        // Frees the entries, so pointers taken from these lists must not be used afterwards.
        for (TDBInfoList* list : {&TeSuDBList, &UnterDBList, &AddrDBList, &DBNrList, &ZusaDBList}) list->Clear();
        DBMessages.clear();
        dbTeSu.SetConnected(false);
        dbEncryptData.SetConnected(false);
    } catch (const std::exception&) {
        // As above.
    }
}

}  // namespace app
