#pragma once
// The data module of the data pool: it opens the database directory, makes
// the user's own tables, discovers the maker's databases, gives tables
// without indexes their indexes, and loads every family into in-memory
// tables, deciphering the enciphered fields in release builds (dmdb.cpp,
// dmdbload.cpp). The record and subtree operations, the detail tables of the
// focused entries and the export are in dmdbops.cpp.
//
// The windows it reports to (splash, main window, assistants) are behind
// IDataModuleHost; its message boxes go through the current prompt.
//
// Threads: the data module, its tables and the program-wide values below
// belong to the UI thread.
#include <string>
#include <string_view>
#include <vector>

#include "app/core/datamodel.h"
#include "app/core/twofish.h"
#include "engine/sql/components/querycomponent.h"
#include "engine/sql/components/sessioncomponents.h"
#include "engine/sql/components/tablecomponent.h"
#include "platform/db/datasource.h"
#include "platform/memtable/memtable.h"

namespace app {

// ---------------------------------------------------------------- program-wide values

// A text that keeps at most its capacity of characters; a longer one is cut.
template <size_t Capacity>
class TShortText {
public:
    TShortText() = default;
    TShortText(std::string_view text) { *this = text; }  // NOLINT(google-explicit-constructor)
    TShortText& operator=(std::string_view text) {
        text_ = std::string(text.substr(0, std::min(text.size(), Capacity)));
        return *this;
    }
    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }  // NOLINT(google-explicit-constructor)
    bool operator==(std::string_view other) const { return text_ == other; }

private:
    std::string text_;
};

// The data module's result: 0 ok, 1 a table of a database is missing, 2
// loading failed, 3 some family has no maker database, 4 and 5 the
// reorganisation of a table failed.
extern int DBError;
extern bool IsUpdating;
// From the pre-release flag of the version data; tests may switch them.
extern bool IsTestVersion;
extern bool IsReleaseVersion;
extern TShortText<30> CurrentDBName;
extern TShortText<20> CurrentSuffix;  // "??????" when no database was found for it
inline constexpr std::string_view UnknownSuffix = "??????";
// The user's own database number (the tables with the suffix CUSTOM).
extern std::string CustomDBNr;
extern TDBInfoList TeSuDBList, UnterDBList, AddrDBList, ZusaDBList, DBNrList;
extern int LoadProgressBase;
extern int LoadProgressValue;
extern int LoadDatabaseCount;

// ---------------------------------------------------------------- what the windows offer

enum class TDetailGrid { Regulations, RuleSets, Addresses };
enum class TLinkForm { MainWindow, AccidentAssistant, PriorNoticeAssistant };

class IDataModuleHost {
public:
    virtual ~IDataModuleHost() = default;
    // The progress bar that loading moves.
    virtual void SetProgressMax(int max) { (void)max; }
    virtual void SetProgressPosition(int position) { (void)position; }
    // Whether that bar sits on the main window ("frmHaupt") rather than the splash.
    virtual bool ProgressOnMainWindow() const { return false; }
    // The splash window.
    virtual void SetGaugeCaption(const std::string& caption) { (void)caption; }
    virtual void UpdateStatus() {}
    virtual void SetFormCanClose(bool canClose) { (void)canClose; }
    virtual void RepaintMainWindow() {}
    // The main window sets CurrentDBName and CurrentSuffix from its focused
    // catalogue (document) entry.
    virtual void SetCurrentDBGK() {}
    virtual void SetCurrentDBUN() {}
    // The row selections of the detail grids: cleared, or the current row of
    // kbmBETemp, kbmRGTemp or kbmADTemp marked selected.
    virtual void ClearSelection(TDetailGrid grid) { (void)grid; }
    virtual void SelectCurrentRow(TDetailGrid grid) { (void)grid; }
    // The mail and web links of a form: captions and targets.
    virtual void SetLinks(TLinkForm form, const std::string& mailCaption, const std::string& mailTarget,
                          const std::string& webCaption, const std::string& webTarget) {
        (void)form, (void)mailCaption, (void)mailTarget, (void)webCaption, (void)webTarget;
    }
    // The prior-notice assistant: whether its form exists, and its address
    // texts emptied.
    virtual bool PriorNoticeFormExists() const { return false; }
    virtual void ClearPriorNoticeAddress() {}
    // The main window's quit command.
    virtual void Quit() {}
};

// ---------------------------------------------------------------- the data module

class TdmDB {
public:
    // The host is not owned (null: one that does nothing).
    explicit TdmDB(IDataModuleHost* host = nullptr);
    ~TdmDB();
    TdmDB(const TdmDB&) = delete;
    TdmDB& operator=(const TdmDB&) = delete;

    // ---- creation, discovery, reorganisation (dmdb.cpp)
    void DataModuleCreate();
    void FindDatabases();
    void ReorganizeTables();
    void ReorganizeTable(std::string_view prefix, const std::string& name);
    void CreateTable(korund::TKorundQuery& query, std::string_view prefix, const std::string& directory,
                     const std::string& name);
    void DataModuleDestroy();

    // ---- loading (dmdbload.cpp)
    void LoadDatabases(std::string_view kind);
    // Where the last load spent its time, in milliseconds: opening the
    // tables and copying their rows (on the calling thread), deciphering and
    // sorting (on workers while the next table is copied, summed over the
    // tables), and the wait for the last workers.
    struct TLoadTimes {
        double Open = 0, Copy = 0, Decipher = 0, Sort = 0, Wait = 0;
    };
    TLoadTimes LoadTimes;
    void StepProgress(int position);
    void QueryProgress(int percentDone, int divisor);

    // ---- operations (dmdbops.cpp)
    void SetControlsState(int code);
    void EmptyNodeDetails();
    void EmptyAddressTemp();
    void EmptyPlaceTemp();
    void LoadNodeDetails();
    // Appends to target a copy of each row of source whose key field has the
    // value (case-blind), through the index on that field.
    void CopyDetailRows(platform::memtable::TMemTable& source, const char* index, std::string_view keyField,
                        const platform::db::TVariant& key, platform::memtable::TMemTable& target);
    void LoadAddresses();
    void LoadPlaces(int federalState);
    void SetCurrentSuffixGK();
    void SetCurrentSuffixUN();
    void SetCurrentSuffixAT();
    std::string GetSuffixGK(std::string_view id) const;
    std::string GetSuffixUN(std::string_view id) const;
    std::string GetMaxOZGK(const std::string& parentId, const std::string& suffix, const std::string& parentOZ);
    std::string GetMaxOZUN(const std::string& parentId, const std::string& suffix, const std::string& parentOZ);
    bool OZExistsGK(const std::string& oz);
    bool OZExistsUN(const std::string& oz);
    void AddDBInfo(const std::string& name, const std::string& suffix, const std::string& number);
    // False (after a message, nothing deleted) when the order number and
    // level give no safe prefix or a statement fails; the statements run in
    // one transaction.
    bool DeleteGKSubtreeDB(const std::string& id, const std::string& oz, const std::string& level);
    bool DeleteUNSubtreeDB(const std::string& id, const std::string& oz, const std::string& level);
    void DeleteGKSubtree(const std::string& oz, const std::string& level);
    void DeleteUNSubtree(const std::string& oz, const std::string& level);
    void EncryptExport();
    void EncryptFields(std::string_view prefix);
    // The chain of identifiers from an entry up to its root in kbmGK (kbmUN);
    // safe on cycles, self-parents and orphans.
    TParentWalk ParentChainGK(std::string_view id) const;
    TParentWalk ParentChainUN(std::string_view id) const;

    // ---- data-change handlers
    void dsGKDataChange();
    void dsATDataChange();
    void dsADTempDataChange();
    void dsALTempDataChange();

    // ---- components
    korund::TKorundDatabase dbTeSu, dbEncryptData;
    korund::TKorundTable tblGKtambe, tblBEtambe, tblRGtambe, tblUNtambe, tblATtambe, tblADtambe, tblALtambe,
        tblZItambe, tblSYtambe;
    korund::TKorundTable tblGKCustom, tblBECustom, tblRGCustom, tblUNCustom, tblTemp, tblEncryptData;
    korund::TKorundQuery qryTemp, qryGK, qryBE, qryRG, qryUN, qryEncryptData;
    platform::memtable::TMemTable kbmGK, kbmBE, kbmRG, kbmUN, kbmAT, kbmAD, kbmAL, kbmZI, kbmSY;
    platform::memtable::TMemTable kbmBETemp, kbmRGTemp, kbmADTemp, kbmALTemp, kbmTemp;
    platform::memtable::TMemTable kbmGKCopy, kbmBECopy, kbmRGCopy, kbmUNCopy;
    platform::db::TDataSource dsGK, dsUN, dsAT, dsAD, dsSY, dsBETemp, dsRGTemp, dsADTemp, dsALTemp;
    TTwofish Twofish;
    std::vector<std::string> DBMessages;

    IDataModuleHost& Host() const { return *host_; }
    // The memory table and the fixed maker table of a prefix (null: none).
    platform::memtable::TMemTable* MemTableOf(std::string_view prefix);
    korund::TKorundTable* FixedTableOf(std::string_view prefix);

private:
    void Step();
    void MarkDetailSelection(platform::memtable::TMemTable& temp, TDetailGrid grid, bool checkAll,
                             std::initializer_list<const char*> skipFields);
    std::string GetMaxOZ(std::string_view prefix, const TDBInfoList& list, const std::string& parentId,
                         const std::string& suffix, const std::string& parentOZ);
    bool OZExists(std::string_view prefix, const TDBInfoList& list, const std::string& oz);
    bool RunDeleteStatements(const std::vector<std::vector<std::string>>& statements);
    TParentWalk ParentChain(const platform::memtable::TMemTable& table, std::string_view id) const;
    void ShowErrorSummary();
    void EnsureDataSources();

    IDataModuleHost* host_;
    bool created_ = false;
    bool destroyed_ = false;
};

// Gives a closed table the data pool's indexes ("ID" primary; "OZ" on GK and
// UN, "PID" on BE and RG, both case-insensitive) and rebuilds it, encrypted
// with the password when asked. The maker of the demo databases uses it too.
void RebuildWithIndexes(korund::TKorundTable& table, std::string_view prefix, bool encrypted,
                        std::string_view password);

// The version flags from the program's version data.
void InitVersionFlags();

}  // namespace app
