// The data module: loading every family into the in-memory tables,
// deciphering, progress.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "app/core/dmdb.h"
#include "engine/sql/sourcereadhold.h"
#include "platform/win/prompt.h"

namespace app {

using platform::db::TIndexOptions;
using platform::db::TVariant;
using platform::memtable::mtcpoData;
using platform::memtable::mtcpoStructure;
using platform::memtable::TMemTable;

namespace {

constexpr TIndexOptions None = 0;
constexpr TIndexOptions Primary = platform::db::ixPrimary;
constexpr TIndexOptions CaseIns = platform::db::ixCaseInsensitive;

struct TMemIndex {
    std::string_view Prefix;
    const char* Name;
    const char* Fields;
    TIndexOptions Options;
};
// The indexes of the memory tables, in the order they are added.
constexpr TMemIndex MemIndexes[] = {
    {"GK", "ID", "ID", Primary},          {"GK", "OZ", "OZ", CaseIns},
    {"GK", "PID", "PID", None},           {"BE", "ID", "ID", Primary},
    {"BE", "PIDBES", "PID;BES", CaseIns}, {"RG", "ID", "ID", Primary},
    {"RG", "PIDRGWORD", "PID;RGW;ORD", CaseIns},
    {"UN", "ID", "ID", Primary},          {"UN", "OZ", "OZ", CaseIns},
    {"UN", "PID", "PID", None},           {"AT", "PID", "PID", None},  // siblings share a parent
    {"AD", "ID", "ID", Primary},          {"AD", "PIDNAMEORT", "PID;COMPANY_NAME;CITY", CaseIns},
    {"AD", "DSNR", "DSNR", None},         {"AD", "ATYP", "ATYP", CaseIns},
    {"AL", "ID", "ID", Primary},          {"AL", "BLNRORT", "BLNR;ORT", CaseIns},
    {"ZI", "RGWORD", "RGW;ORD", Primary | CaseIns}};

// The load statement of a prefix over a list: one select per database,
// "union all" between them; table names quoted.
std::vector<std::string> UnionLines(std::string_view prefix, const TDBInfoList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) {
        if (i) lines.push_back("union all");
        lines.push_back("select * from " + QuoteSqlName(std::string(prefix) + list.Items(i).Suffix));
    }
    return lines;
}

bool SameStructure(const platform::db::TFieldDefs& a, const platform::db::TFieldDefs& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i) {
        const platform::db::TFieldDef &x = a[i], &y = b[i];
        if (x.Name != y.Name || x.DataType != y.DataType || x.Size != y.Size || x.Precision != y.Precision) return false;
    }
    return true;
}

// The rows of a family: the load statement's "union all" over the list's
// tables. When every table has the structure of the first, the rows come
// straight from a live cursor on each table in turn, in the order the
// statement gives them (no result table is filled and read again); else the
// statement itself is opened. Every table is opened before any row is taken,
// so a table that does not open fails the load before a memory table closes.
class TFamilySource {
public:
    TFamilySource(korund::TKorundQuery& query, std::string_view prefix, const TDBInfoList& list)
        : query_(query) {
        query.Close();
        query.SetSQL(UnionLines(prefix, list));
        for (int i = 0; i < list.Count(); ++i) {
            auto member = std::make_unique<korund::TKorundQuery>();
            member->SetSessionName(query.SessionName());
            member->SetDatabaseName(query.DatabaseName());
            member->RequestLive = true;
            member->SetReadOnly(true);
            member->SetSQL({"select * from " + QuoteSqlName(std::string(prefix) + list.Items(i).Suffix)});
            member->Open();  // a table that does not open fails the load
            if (!members_.empty() && !SameStructure(members_.front()->FieldDefs(), member->FieldDefs())) {
                members_.clear();
                break;
            }
            members_.push_back(std::move(member));
        }
        if (members_.empty()) query.Open();  // a query that does not open fails the load
    }
    // The structure of the statement's rows into the table: a table's
    // automatic numbers are plain integers in the statement's result.
    void CopyStructureInto(TMemTable& table) {
        if (members_.empty()) {
            table.LoadFromDataSet(query_, mtcpoStructure);
            return;
        }
        table.CopyStructure(*members_.front());
        for (int i = 0; i < table.FieldDefs().Count(); ++i)
            if (table.FieldDefs()[i].DataType == platform::db::TFieldType::ftAutoInc)
                table.FieldDefs()[i].DataType = platform::db::TFieldType::ftInteger;
        table.Open();
    }
    // The rows into the table (which is loading), each through adjust;
    // progress per table as the statement reports it.
    void CopyRowsInto(TMemTable& table, const std::function<void(platform::db::TRecordBuffer&)>& adjust) {
        if (members_.empty()) {
            table.AppendRows(query_, adjust);
            query_.Close();
            return;
        }
        {
            korund::TSourceReadHold hold;
            for (const auto& member : members_) hold.Take(member->Handle());
            for (size_t i = 0; i < members_.size(); ++i) {
                table.AppendRows(*members_[i], adjust);
                if (!query_.OnQueryProgress) continue;
                bool abort = false;
                query_.OnQueryProgress(query_, static_cast<uint16_t>((i + 1) * 100 / members_.size()), abort);
            }
        }
        members_.clear();
    }

private:
    korund::TKorundQuery& query_;
    std::vector<std::unique_ptr<korund::TKorundQuery>> members_;
};

// The characters of the cipher's text form.
bool InCipherAlphabet(char c) {
    static const auto table = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[static_cast<size_t>(b)] = b == '+' || b == '-' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                                        (b >= 'a' && b <= 'z');
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

// A field in cipher text form deciphered in place (scratch holds the plain
// text on the way); false, the text as it was, when it is not one:
// characters outside the alphabet, not whole blocks, or a result with
// control characters (the enciphered fields are one-line texts).
bool DecipherInPlace(const TTwofish& cipher, std::string& text, std::string& scratch) {
    if (!std::all_of(text.begin(), text.end(), InCipherAlphabet)) return false;
    const size_t rest = text.size() % 4;
    const size_t bytes = text.size() / 4 * 3 + (rest == 2 ? 1 : rest == 3 ? 2 : 0);
    if (rest == 1 || bytes < 16 || bytes % 16 != 0) return false;
    try {
        cipher.DecryptStringTo(text, scratch);
    } catch (const std::exception&) {
        return false;
    }
    if (std::any_of(scratch.begin(), scratch.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    text.assign(scratch);
    return true;
}

// What the load does with each row of a family as it is copied into its
// memory table: the display names of the list's databases taken from their
// root rows as stored (before deciphering; the first root row counts), and
// the enciphered fields noted; Decipher then deciphers them in place (on a
// thread of its own if need be: the object has its own copy of the cipher).
// A text that does not decipher (too short, outside the cipher's alphabet,
// plain text) is kept as it is stored.
class TRowLoad {
public:
    TRowLoad(const TMemTable& table, TDBInfoList* names, const TTableSchema* schema, const TTwofish& cipher)
        : cipher_(cipher) {
        const platform::db::TField* id = table.FindField("ID");
        const platform::db::TField* text = table.FindField("TEXTDAT");
        if (names && id && text) {
            idAt_ = static_cast<size_t>(id->FieldNo() - 1);
            textAt_ = static_cast<size_t>(text->FieldNo() - 1);
            for (int i = 0; i < names->Count(); ++i)
                roots_.push_back({names->Items(i).DBNr + std::string(RootSequence), &names->Items(i), false});
        }
        if (schema)
            for (std::string_view name : schema->Enciphered)
                if (const platform::db::TField* f = table.FindField(name)) enciphered_.push_back(static_cast<size_t>(f->FieldNo() - 1));
    }
    // The row's texts stay where they are until Decipher: the row is stored
    // after this call without its values moving.
    void operator()(platform::db::TRecordBuffer& row) {
        if (!roots_.empty()) TakeDisplayName(row);
        for (size_t at : enciphered_) {
            std::string* text = std::get_if<std::string>(&row[at]);
            if (text && !text->empty()) pending_.push_back(text);
        }
    }
    void Decipher() {
        std::string scratch;
        for (std::string* text : pending_) DecipherInPlace(cipher_, *text, scratch);
        pending_.clear();
    }

private:
    struct TRoot {
        std::string Id;
        TDBInfo* Info;
        bool Seen;
    };
    void TakeDisplayName(const platform::db::TRecordBuffer& row) {
        const auto* key = std::get_if<std::string>(&row[idAt_]);
        if (!key) return;
        for (TRoot& root : roots_) {
            if (root.Seen || *key != root.Id) continue;
            root.Seen = true;
            if (!platform::db::VarIsNull(row[textAt_])) root.Info->DisplayName = platform::db::VarToStr(row[textAt_]);
        }
    }

    const TTwofish cipher_;
    std::vector<std::string*> pending_;
    std::vector<TRoot> roots_;
    size_t idAt_ = 0, textAt_ = 0;
    std::vector<size_t> enciphered_;
};

// Tables of fewer rows are deciphered and sorted on the calling thread.
constexpr int WorkerRows = 5000;

using Clock = std::chrono::steady_clock;
double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The tables of a load whose rows are deciphered and sorted on workers, one
// table's work after its rows are in, while the next table is copied. Every
// table begun is shown again (EndLoad) before this goes, after its worker.
class TTableWork {
public:
    TTableWork() = default;
    TTableWork(const TTableWork&) = delete;
    TTableWork& operator=(const TTableWork&) = delete;
    ~TTableWork() {
        try {
            EndAll();
        } catch (...) {
            // The load's own error is reported.
        }
    }
    // The table starts loading; the row work to copy its rows through.
    TRowLoad& Begin(TMemTable& table, TDBInfoList* names, const TTableSchema* schema, const TTwofish& cipher) {
        tables_.push_back({&table, std::make_unique<TRowLoad>(table, names, schema, cipher), {}});
        table.BeginLoad();
        return *tables_.back().Rows;
    }
    // The rows of the last table begun are in: deciphered and sorted apart.
    void Finish() {
        TEntry& e = tables_.back();
        const auto job = [&e] {
            const auto start = Clock::now();
            e.Rows->Decipher();
            const auto deciphered = Clock::now();
            e.Table->SortOrders();
            e.DecipherMs = Milliseconds(deciphered - start);
            e.SortMs = Milliseconds(Clock::now() - deciphered);
        };
        e.Finished = true;
        if (e.Table->TotalCount() < WorkerRows) {
            job();  // less work than a thread costs
            return;
        }
        try {
            e.Work = std::async(std::launch::async, job);
        } catch (const std::system_error&) {
            job();  // no thread to be had
        }
    }
    // Every table shown; the first error of a worker or a table is thrown.
    // The workers' times are added to times.
    void EndAll(TdmDB::TLoadTimes* times = nullptr) {
        std::exception_ptr error;
        for (TEntry& e : tables_) {
            try {
                if (e.Work.valid()) e.Work.get();
                else if (!e.Finished) e.Rows->Decipher();  // the rows copied before an error
            } catch (...) {
                if (!error) error = std::current_exception();
            }
            if (times) {
                times->Decipher += e.DecipherMs;
                times->Sort += e.SortMs;
            }
        }
        for (TEntry& e : tables_) {
            try {
                e.Table->EndLoad();
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
        tables_.clear();
        if (error) std::rethrow_exception(error);
    }

private:
    struct TEntry {
        TMemTable* Table;
        std::unique_ptr<TRowLoad> Rows;
        std::future<void> Work;
        bool Finished = false;
        double DecipherMs = 0, SortMs = 0;
    };
    // Entries stay where they are while their workers run.
    std::deque<TEntry> tables_;
};

}  // namespace

void TdmDB::Step() {
    ++LoadProgressBase;
    StepProgress(LoadProgressBase);
}

void TdmDB::StepProgress(int position) {
    Host().SetProgressPosition(position);
    if (!Host().ProgressOnMainWindow())
        Host().UpdateStatus();
    else
        Host().RepaintMainWindow();
}

void TdmDB::QueryProgress(int percentDone, int divisor) {
    const int count = LoadDatabaseCount > 0 ? LoadDatabaseCount : 1;
    // Rounded to the nearest, halves to the even neighbour.
    LoadProgressValue = static_cast<int>(std::nearbyint(static_cast<double>(percentDone) / count / divisor)) +
                        LoadProgressBase;
    StepProgress(LoadProgressValue);
    if (percentDone >= 100) LoadProgressBase = LoadProgressValue;
}

void TdmDB::LoadDatabases(std::string_view kind) {
    IsUpdating = true;
    if (kind == "INFO") {
        Host().SetGaugeCaption("Lade Daten...");
        Host().UpdateStatus();
    }
    Host().SetProgressMax(110);
    LoadTimes = {};
    try {
        auto start = Clock::now();
        TFamilySource families[] = {{qryGK, "GK", TeSuDBList},
                                    {qryBE, "BE", TeSuDBList},
                                    {qryRG, "RG", TeSuDBList},
                                    {qryUN, "UN", UnterDBList}};
        LoadTimes.Open = Milliseconds(Clock::now() - start);
        Step();
        start = Clock::now();
        // Their rows' memory is taken again by the rows that come.
        for (TMemTable* m : {&kbmGK, &kbmBE, &kbmRG, &kbmUN, &kbmAT, &kbmAD, &kbmAL, &kbmZI}) m->CloseForReload();
        struct TLoad {
            TMemTable* Target;
            TFamilySource* Family;
            korund::TKorundTable* Fixed;
            const char* Prefix;
        };
        const TLoad loads[] = {{&kbmGK, &families[0], nullptr, "GK"},     {&kbmBE, &families[1], nullptr, "BE"},
                               {&kbmRG, &families[2], nullptr, "RG"},     {&kbmUN, &families[3], nullptr, "UN"},
                               {&kbmAT, nullptr, &tblATtambe, "AT"}, {&kbmAD, nullptr, &tblADtambe, "AD"},
                               {&kbmAL, nullptr, &tblALtambe, "AL"}, {&kbmZI, nullptr, &tblZItambe, "ZI"}};
        // Each table's rows are deciphered and sorted on a worker while the
        // next table is copied.
        TTableWork work;
        for (const TLoad& l : loads) {
            if (l.Fixed) {
                l.Fixed->Close();
                l.Fixed->Open();
            }
            // The structure and the indexes first: each row is put right as it
            // comes, and the indexes are sorted once over the rows as they stay.
            if (l.Family) l.Family->CopyStructureInto(*l.Target);
            else l.Target->LoadFromDataSet(*l.Fixed, mtcpoStructure);
            for (const TMemIndex& ix : MemIndexes)
                if (ix.Prefix == l.Prefix && !l.Target->HasIndex(ix.Name)) l.Target->AddIndex(ix.Name, ix.Fields, ix.Options);
            TDBInfoList* names = l.Target == &kbmGK ? &TeSuDBList : l.Target == &kbmUN ? &UnterDBList : nullptr;
            TRowLoad& rowLoad = work.Begin(*l.Target, names, IsReleaseVersion ? SchemaOf(l.Prefix) : nullptr, Twofish);
            if (l.Family) {
                l.Family->CopyRowsInto(*l.Target, std::ref(rowLoad));
            } else {
                std::optional<korund::TSourceReadHold> hold(std::in_place);
                hold->Take(l.Fixed->Handle());
                l.Target->AppendRows(*l.Fixed, std::ref(rowLoad));
                hold.reset();
                l.Fixed->Close();
            }
            work.Finish();
            Step();
        }
        const auto copied = Clock::now();
        LoadTimes.Copy = Milliseconds(copied - start);
        work.EndAll(&LoadTimes);
        LoadTimes.Wait = Milliseconds(Clock::now() - copied);
        Step();
        for (const TMemIndex& ix : MemIndexes) {
            TMemTable& m = *MemTableOf(ix.Prefix);
            if (!m.HasIndex(ix.Name)) m.AddIndex(ix.Name, ix.Fields, ix.Options);
            if (&ix == &MemIndexes[std::size(MemIndexes) - 1] || (&ix)[1].Prefix != ix.Prefix) Step();
        }
        // The database numbers of the roots.
        for (TMemTable* tree : {&kbmGK, &kbmUN}) {
            tree->SetIndexName("PID");
            tree->First();
            // The roots sort before every other parent, but a damaged table may
            // hold parents below "0": look for the first root.
            if (tree->Locate("PID", {TVariant(std::string("0"))}))
                for (; !tree->Eof() && tree->FieldByName("PID").AsString() == "0"; tree->Next()) {
                    const std::string number = DatabaseNumberOf(tree->FieldByName("ID").AsString());
                    AddDBInfo(tree->FieldByName("TEXTDAT").AsString(), number == CustomDBNr ? std::string(CustomSuffix) : number,
                              number);
                }
        }
        Step();
        kbmGK.SetIndexName("OZ");
        kbmGK.First();
        kbmBE.SetIndexName("PIDBES");
        kbmRG.SetIndexName("PIDRGWORD");
        kbmBETemp.Close();
        kbmBETemp.CopyStructure(kbmBE);
        kbmBETemp.Open();
        kbmRGTemp.Close();
        kbmRGTemp.CopyStructure(kbmRG);
        kbmRGTemp.Open();
        kbmUN.SetIndexName("OZ");
        kbmUN.First();
        kbmAT.SetIndexFieldNames("ID");  // its only index is on PID
        kbmAT.First();
        kbmAD.SetIndexName("ID");
        kbmAD.First();
        kbmAL.SetIndexName("BLNRORT");  // the federal state first
        kbmAL.First();
        kbmADTemp.Close();
        kbmADTemp.CopyStructure(kbmAD);
        if (kbmADTemp.FieldDefs().Count() > 0) {
            // An integer ID, so that copied rows keep their numbers.
            platform::db::TFieldDef& id = kbmADTemp.FieldDefs()[0];
            id.Name = "ID";
            id.DataType = platform::db::TFieldType::ftInteger;
            id.Size = 0;
        }
        kbmADTemp.Open();
        for (auto [name, fields] : {std::pair{"NAMEORT", "COMPANY_NAME;CITY"}, std::pair{"ORTNAME", "CITY;COMPANY_NAME"},
                                    std::pair{"PLZNAME", "ZIP;COMPANY_NAME"}})
            if (!kbmADTemp.HasIndex(name)) kbmADTemp.AddIndex(name, fields, None);
        kbmADTemp.SetIndexName("ORTNAME");
        kbmALTemp.Close();
        kbmALTemp.CopyStructure(kbmAL);
        kbmALTemp.Open();
        for (auto [name, fields] : {std::pair{"PLZORT", "PLZ;ORT;TYP:D"}, std::pair{"ORTPLZ", "ORT;PLZ;TYP:D"}})
            if (!kbmALTemp.HasIndex(name)) kbmALTemp.AddIndex(name, fields, None);
        kbmZI.SetIndexName("RGWORD");
        kbmZI.First();
    } catch (const std::exception&) {
        DBError = 2;
        platform::win::MessageDlg("Datenbank Refresh Fehler\r\nBitte starten Sie die Anwendung neu!",
                                  platform::win::TMsgDlgType::mtWarning, platform::win::mbOK);
    }
    StepProgress(110);
    IsUpdating = false;
}

}  // namespace app
