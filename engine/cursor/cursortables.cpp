// Whole tables through a cursor: creating from definitions, deleting,
// renaming and emptying.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "engine/cursor/convert.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/locales.h"
#include "engine/storage/steps.h"

namespace korund {

namespace {

bool SameTextParams(const TTextIndexParams& params, const TTextIndexParams& defaults, uint16_t languageId,
                    uint16_t sortId) {
    return LanguageStringListsEqual(languageId, sortId, &params.StopWords, &defaults.StopWords) &&
           params.SpaceChars == defaults.SpaceChars && params.IncludeChars == defaults.IncludeChars;
}

// Whether the defaults of a locale, taken as a table's own choice, differ
// from the defaults (so that they are stored): found once per locale.
bool DefaultTextParamsAreOwn(uint16_t languageId, uint16_t sortId) {
    // The answer for a locale never changes: the thread keeps the last one
    // it was given (a result table asks for the same locale each time).
    struct TLast {
        bool known = false;
        uint16_t languageId = 0;
        uint16_t sortId = 0;
        bool own = false;
    };
    thread_local TLast last;
    if (last.known && last.languageId == languageId && last.sortId == sortId) return last.own;
    static std::mutex section;
    static std::map<std::pair<uint16_t, uint16_t>, bool> known;
    std::lock_guard<std::mutex> guard(section);
    auto [it, added] = known.emplace(std::make_pair(languageId, sortId), false);
    if (added) {
        TTextIndexParams defaults;
        GetDefaultTextIndexParams(defaults, languageId, sortId);
        it->second = !SameTextParams(ResolveTextIndexParams({}, defaults, languageId, sortId), defaults, languageId,
                                     sortId);
    }
    last = TLast{true, languageId, sortId, it->second};
    return it->second;
}

// Whether a character set holds no character, read eight bytes at a time
// (the compared form, == TCharSet{}, goes byte by byte).
bool NoChars(const TCharSet& set) {
    static_assert(sizeof set.Bits % sizeof(uint64_t) == 0);
    uint64_t words[sizeof set.Bits / sizeof(uint64_t)];
    std::memcpy(words, set.Bits, sizeof words);
    uint64_t any = 0;
    for (const uint64_t w : words) any |= w;
    return any == 0;
}

bool NameStartsWell(std::string_view name) {
    if (name.empty()) return false;
    const unsigned char c = static_cast<unsigned char>(name[0]);
    return std::isalpha(c) || c == '_' || (c >= 128 && c <= 254);
}

std::string NameKey(std::string_view name) { return UpperCaseLocaleStr(0, 0, TrimText(std::string(name))); }

// Up to this many fields, a name is checked against the ones before it in
// place (trimmed, then character by character in the capitals of language
// id 0, as NameKey compares: the mapping keeps the length); longer lists
// keep their keys in a set.
constexpr size_t PairwiseNameCheckLimit = 32;

}  // namespace

namespace {

// A definition of at most this many fields, each text of at most this many
// characters, is kept as the thread's last checked one (so that what is kept
// stays small: 16 entries of four texts, some 6 KB at most).
constexpr size_t MaxLastCheckedFields = 16;
constexpr size_t MaxLastCheckedText = 50;

// What the field and key checks of CheckTableDefinition read of the last
// definition they passed on this thread, as they left it, and what they
// set in it.
class TLastCheckedDefinition {
public:
    bool Matches(const TTableDefinition& def, bool primaryOptional) const {
        if (!known_ || def.Fields.size() != fields_.size() || primaryOptional != primaryOptional_ ||
            def.Primary.FieldNumbers != primaryFields_)
            return false;
        for (size_t i = 0; i < fields_.size(); ++i) {
            const TFieldDesc& f = def.Fields[i];
            const TField& k = fields_[i];
            // The size is read (and kept) only for a type that has one; the
            // names kept are trimmed and cut, so an equal one is too.
            if (f.FieldType != k.FieldType || (Sized(f.FieldType) && f.Size != k.Size) || !SameText(f.Name, k.Name) ||
                !SameText(f.DefaultValue, k.DefaultValue) || !SameText(f.MinValue, k.MinValue) ||
                !SameText(f.MaxValue, k.MaxValue))
                return false;
        }
        return true;
    }

    // What the checks set in a definition that matches.
    void Apply(TTableDefinition& def) const {
        for (size_t i = 0; i < def.Fields.size(); ++i) {
            TFieldDesc& f = def.Fields[i];
            f.FieldNo = static_cast<uint16_t>(i + 1);
            if (!Sized(f.FieldType)) f.Size = 0;
            if (f.FieldType != ftBCD) f.Scale = 0;
        }
        def.Primary.Name.clear();
        def.Primary.Unique = 1;
        def.Primary.FieldCount = primaryCount_;
        def.Primary.KeySize = primaryKeySize_;
        def.Primary.RootPage = def.Primary.FreePageHead = def.Primary.FirstDataPage = 0;
        def.TextIndex.FieldCount = 0;
    }

    // A definition that passed, as the checks left it. Only one whose names
    // the checks would leave as they are: a name cut to its length may end
    // in a blank, which a check of the name as given would trim.
    void Keep(const TTableDefinition& def, bool primaryOptional) {
        for (const TFieldDesc& f : def.Fields)
            if (TrimmedView(f.Name).size() != f.Name.size() || f.DefaultValue.size() > MaxLastCheckedText ||
                f.MinValue.size() > MaxLastCheckedText || f.MaxValue.size() > MaxLastCheckedText)
                return;
        fields_.resize(def.Fields.size());
        for (size_t i = 0; i < fields_.size(); ++i) {
            const TFieldDesc& f = def.Fields[i];
            TField& k = fields_[i];
            k.FieldType = f.FieldType;
            k.Size = f.Size;
            k.Name = f.Name;
            k.DefaultValue = f.DefaultValue;
            k.MinValue = f.MinValue;
            k.MaxValue = f.MaxValue;
        }
        primaryFields_ = def.Primary.FieldNumbers;
        primaryCount_ = def.Primary.FieldCount;
        primaryKeySize_ = def.Primary.KeySize;
        primaryOptional_ = primaryOptional;
        known_ = true;
    }

    void Forget() { known_ = false; }

private:
    struct TField {
        uint8_t FieldType = ftNone;
        uint8_t Size = 0;
        std::string Name, DefaultValue, MinValue, MaxValue;
    };
    static bool Sized(uint8_t type) { return type == ftString || type == ftBytes || type == ftVarBytes; }
    // The texts kept are short (at most MaxLastCheckedText characters):
    // compared in place, byte by byte, rather than by a call.
    static bool SameText(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    bool known_ = false;
    bool primaryOptional_ = false;
    uint8_t primaryCount_ = 0;
    uint16_t primaryKeySize_ = 0;
    std::array<uint16_t, MaxIndexFields> primaryFields_{};
    std::vector<TField> fields_;
};

TLastCheckedDefinition& LastCheckedDefinition() {
    thread_local TLastCheckedDefinition last;
    return last;
}

}  // namespace

// The fields' part of an index key and the whole key size; 10023 for a
// broken field list, 10026 for a size outside 1..522, 12292 for a blob.
static void ComputeIndexKey(TIndexDesc& index, const std::vector<TFieldDesc>& fields, bool primaryOptional,
                            std::string_view indexName, const std::function<void(uint16_t, std::string_view,
                                                                                     std::string_view)>& raise) {
    int count = 0;
    bool ended = false;
    int size = 0;
    // A key of no fields (a result table's) is seen at once.
    static constexpr std::array<uint16_t, MaxIndexFields> noFields{};
    const int listed = index.FieldNumbers == noFields ? 0 : MaxIndexFields;
    for (int i = 0; i < listed; ++i) {
        const uint16_t f = index.FieldNumbers[i];
        if (f == 0) {
            ended = true;
            continue;
        }
        if (ended || f > fields.size()) raise(KORUND_INVALIDIDXDESC, {}, indexName);
        const TFieldDesc& field = fields[f - 1];
        if (field.FieldType == ftBlob) raise(KORUND_SEARCHCOLREQD, field.Name, indexName);
        // The key size from the layout the field will take (its type and
        // size), not from the layout it may come with.
        TFieldDesc layout;
        layout.FieldType = field.FieldType;
        layout.Size = field.Size;
        SetFieldPhysicalSize(layout);
        size += GetFieldKeySize(layout) + 1;
        ++count;
    }
    if (size == 0 && !primaryOptional) raise(KORUND_INVALIDKEY, {}, indexName);
    if (size > MaxIndexKeyFieldsSize) raise(KORUND_INVALIDKEY, {}, indexName);
    index.FieldCount = static_cast<uint8_t>(count);
    index.KeySize = static_cast<uint16_t>(size == 0 ? 0 : size + (index.Unique ? 0 : RecordIdKeySize));
    index.RootPage = index.FreePageHead = index.FirstDataPage = 0;
}

void TDataCursor::CheckFieldDefinitions(std::vector<TFieldDesc>& fields, const std::vector<bool>& calculated,
                                        bool calculatedAllowed) const {
    const bool pairwise = fields.size() <= PairwiseNameCheckLimit;
    // The compared form of each name checked so far, in pairwise mode: a
    // view of the field's own (already trimmed) name, so that each name is
    // trimmed once rather than once per pair.
    // Only the first fields.size() are ever read: left unset beyond them.
    struct TKey {
        const char* Text;
        size_t Size;
    };
    TKey keys[PairwiseNameCheckLimit];
    std::set<std::string> names;
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDesc& f = fields[i];
        const std::string_view trimmed = TrimmedView(f.Name).substr(0, MaxFieldNameLength);
        if (trimmed.size() != f.Name.size()) f.Name = std::string(trimmed);
        if (!NameStartsWell(f.Name)) Raise(KORUND_INVALIDFIELDNAME, f.Name);
        if (pairwise) {
            // The name has no leading blank now; the cut may have left
            // trailing ones, which the comparison does not count.
            std::string_view key = f.Name;
            if (static_cast<unsigned char>(key.back()) <= ' ') key = TrimmedView(key);
            for (size_t j = 0; j < i; ++j)
                if (SameName(std::string_view(keys[j].Text, keys[j].Size), key)) Raise(KORUND_INVALIDFIELDNAME, f.Name);
            keys[i] = {key.data(), key.size()};
        } else if (!names.insert(NameKey(f.Name)).second) {
            Raise(KORUND_INVALIDFIELDNAME, f.Name);
        }
        f.FieldNo = static_cast<uint16_t>(i + 1);
        if (f.FieldType == ftNone) Raise(KORUND_INVALIDFLDTYPE, f.Name);
        const bool sized = f.FieldType == ftString || f.FieldType == ftBytes || f.FieldType == ftVarBytes;
        if (sized && (f.Size < 1 || f.Size > MaxStringFieldSize)) Raise(KORUND_INVALIDFLDTYPE, f.Name);
        // An empty text is valid for every type (as IsValidFieldValueText
        // finds): most definitions have none of the three.
        if (!f.DefaultValue.empty() || !f.MinValue.empty() || !f.MaxValue.empty())
            for (const std::string* text : {&f.DefaultValue, &f.MinValue, &f.MaxValue})
                if (!IsValidFieldValueText(*text, f.FieldType)) Raise(KORUND_INVALIDVCHKSTRUCT, f.Name);
        if (i < calculated.size() && calculated[i] && !calculatedAllowed) Raise(KORUND_INVALIDFLDTYPE, f.Name);
        if (!sized) f.Size = 0;
        if (f.FieldType != ftBCD) f.Scale = 0;
    }
}

void TDataCursor::CheckTableDefinition(TTableDefinition& def, const TFormatOptions& format) const {
    auto raise = [&](uint16_t code, std::string_view field, std::string_view index) { Raise(code, field, index); };
    // Table checks.
    if (def.Encrypted) {
        const std::string password = TrimText(def.Password);
        if (password.empty() || password.size() > MaxTablePasswordLength) Raise(KORUND_INVALIDPASSWORD);
    }
    if (def.LanguageId != 0 && !IsValidLocaleId(MakeLCID(def.LanguageId, def.SortId)))
        Raise(KORUND_CANNOTLOADLDDRV);
    // Fields take the slots from 0, secondary indexes those from 1 (below
    // the text index's slot).
    const int64_t fieldSlots = std::min<int64_t>(MaxTableFields, int64_t{format.HighestFieldSlot} + 1);
    const int64_t indexSlots = std::min<int64_t>(MaxSecondaryIndexes, int64_t{format.HighestIndexSlot} - 1);
    if (def.Fields.empty() || static_cast<int64_t>(def.Fields.size()) > fieldSlots) Raise(KORUND_FLDLIMIT);
    if (static_cast<int64_t>(def.Secondaries.size()) > std::max<int64_t>(0, indexSlots)) Raise(KORUND_INDEXLIMIT);
    if (def.BlobBlockSize != 0 && def.BlobBlockSize < 64) Raise(KORUND_BLOBLIMIT);
    // The checks below read nothing but the definition: one that is the last
    // passed on this thread in all they read (the last result table's,
    // mostly) passes as it did, and takes what they set.
    static constexpr std::array<uint16_t, MaxIndexFields> noTextIndex{};
    TLastCheckedDefinition& last = LastCheckedDefinition();
    const bool plain = def.Secondaries.empty() && def.TextIndex.FieldNumbers == noTextIndex &&
                       def.Fields.size() <= MaxLastCheckedFields;
    if (plain && last.Matches(def, format.PrimaryOptional)) {
        last.Apply(def);
        return;
    }
    last.Forget();
    CheckFieldDefinitions(def.Fields, {}, /*calculatedAllowed=*/false);
    // Index checks.
    def.Primary.Name.clear();
    def.Primary.Unique = 1;
    ComputeIndexKey(def.Primary, def.Fields, format.PrimaryOptional, PrimaryIndexName, raise);
    if (plain) {
        // Nothing further to check: this one is kept.
        def.TextIndex.FieldCount = 0;
        last.Keep(def, format.PrimaryOptional);
        return;
    }
    std::set<std::string> indexNames;
    for (TIndexDesc& s : def.Secondaries) {
        s.Name = TrimText(s.Name);
        if (!NameStartsWell(s.Name)) Raise(KORUND_INVALIDINDEXNAME, {}, s.Name);
        if (!indexNames.insert(NameKey(s.Name)).second) Raise(KORUND_INDEXEXISTS, {}, s.Name);
        ComputeIndexKey(s, def.Fields, false, s.Name, raise);
    }
    // The text index: string and memo fields, listed up to the first 0.
    if (def.TextIndex.FieldNumbers == noTextIndex) {
        // Mostly there is none.
        def.TextIndex.FieldCount = 0;
    } else {
        int count = 0;
        bool ended = false;
        for (int i = 0; i < MaxIndexFields; ++i) {
            const uint16_t f = def.TextIndex.FieldNumbers[i];
            if (f == 0) {
                ended = true;
                continue;
            }
            if (ended || f > def.Fields.size()) Raise(KORUND_INVALIDIDXDESC, {}, SysTextIndexName);
            const TFieldDesc& field = def.Fields[f - 1];
            if (!(field.FieldType == ftString || (field.FieldType == ftBlob && field.SubType == fstMemo)))
                Raise(KORUND_SEARCHCOLREQD, field.Name, SysTextIndexName);
            ++count;
        }
        def.TextIndex.FieldCount = static_cast<uint8_t>(count);
    }
}

void TDataCursor::CreateTable(TTableDefinition def, bool overwrite, bool primaryOptional,
                              const TTextIndexOptions& textIndex) {
    TFormatOptions format;
    format.PrimaryOptional = primaryOptional;
    CreateTable(std::move(def), overwrite, format, textIndex);
}

void TDataCursor::CreateTable(TTableDefinition def, bool overwrite, const TFormatOptions& format,
                              const TTextIndexOptions& textIndex) {
    TDataTable* table = CreateOpenTable(std::move(def), overwrite, format, textIndex, /*temporary=*/false);
    if (!table) return;
    const int16_t c = database_->CloseTable(table, false, false, false);
    if (c < 0) Raise(static_cast<uint16_t>(-c));
}

void TDataCursor::CreateTemporaryAndOpen(TTableDefinition&& def, bool primaryOptional) {
    if (!temporary_ || !inMemory_ || IsRemote() || !database_ || database_->InTransaction()) {
        CreateTable(std::move(def), /*overwrite=*/true, primaryOptional);
        Open();
        return;
    }
    TFormatOptions format;
    format.PrimaryOptional = primaryOptional;
    // Temporary from its making on: should the opening fail, its files go
    // with its close.
    TDataTable* table = CreateOpenTable(std::move(def), /*overwrite=*/true, format, {}, /*temporary=*/true);
    fields_.clear();
    ForgetLoadedIndexes();
    AttachTable(table, /*madeNow=*/true);
}

TDataTable* TDataCursor::CreateOpenTable(TTableDefinition&& def, bool overwrite, const TFormatOptions& format,
                                         const TTextIndexOptions& textIndex, bool temporary) {
    RequireClosed();
    RequireExclusive();
    RequireWritable();
    if (!database_) Raise(KORUND_NOCURRREC);
    CheckTableDefinition(def, format);
    // The server checks for the table and creates it.
    if (IsRemote()) {
        RemoteCreateTable(def, overwrite, format.PrimaryOptional, textIndex);
        return nullptr;
    }
    // A temporary table named by GetTempTableName takes over the empty file
    // that reserved its name (overwrite asked for it); it is created as a
    // lasting one and is temporary from its opening on, so that its files go
    // with its last cursor.
    if (!(temporary_ && overwrite) && database_->TableExists(tableName_, inMemory_)) {
        if (!overwrite) Raise(KORUND_TABLEEXISTS);
        const int16_t r = database_->DeleteTable(tableName_, inMemory_);
        if (r < 0) Raise(static_cast<uint16_t>(-r));
    }
    // The definition goes to the table; what is asked of it below is kept.
    const uint16_t languageId = def.LanguageId;
    const uint16_t sortId = def.SortId;
    const bool textIndexed = def.TextIndex.FieldCount > 0;
    TDataTable* table = nullptr;
    const int16_t r = database_->CreateTable(tableName_, table, temporary, inMemory_, std::move(def));
    if (r < 0) Raise(static_cast<uint16_t>(-r));
    // The new table is left open by one count for us: given back on a
    // failure, which writes its files (or drops them, when temporary). (A
    // try block rather than a TOnFailure, which asks for the exceptions in
    // flight as it is made.)
    try {
        // The text-index parameters are stored when the table has a text
        // index or the caller chose its own; without a stored set the
        // defaults apply.
        const bool defaultOptions =
            !textIndex.StopWords && NoChars(textIndex.SpaceChars) && NoChars(textIndex.IncludeChars);
        if (textIndexed || !defaultOptions || DefaultTextParamsAreOwn(languageId, sortId)) {
            TTextIndexParams defaults;
            GetDefaultTextIndexParams(defaults, languageId, sortId);
            const TTextIndexParams params = ResolveTextIndexParams(textIndex, defaults, languageId, sortId);
            if (textIndexed || !SameTextParams(params, defaults, languageId, sortId))
                table->IndexFile().WriteTextIndexParams(nullptr, params);
        }
    } catch (...) {
        try {
            database_->CloseTable(table, true, false, false);
        } catch (...) {
            // The error on its way is the one reported.
        }
        throw;
    }
    return table;
}

void TDataCursor::DeleteTable() {
    RequireClosed();
    if (!database_) Raise(KORUND_NOCURRREC);
    if (IsRemote()) return RemoteDropTable(REQUEST_DELETETABLE, {});
    // An encrypted table's files go only with its password.
    GetTableHeader();
    const int16_t r = database_->DeleteTable(tableName_, inMemory_);
    if (r < 0) Raise(static_cast<uint16_t>(-r));
}

void TDataCursor::RenameTable(std::string_view newName) { RenameFiles(newName, /*backup=*/false); }

void TDataCursor::BackupTable(std::string_view newName) { RenameFiles(newName, /*backup=*/true); }

void TDataCursor::RenameFiles(std::string_view newName, bool backup) {
    RequireClosed();
    if (!database_) Raise(KORUND_NOCURRREC);
    if (IsRemote()) return RemoteDropTable(backup ? REQUEST_BACKUPTABLE : REQUEST_RENAMETABLE, newName);
    GetTableHeader();
    const int16_t r = database_->RenameTable(tableName_, newName, backup, inMemory_);
    if (r < 0) Raise(static_cast<uint16_t>(-r));
}

void TDataCursor::EmptyTable() {
    WriteCachedChanges();
    if (!IsRemote()) RequireOpen();
    else if (!open_) Raise(KORUND_NOCURRREC);
    RequireExclusive();
    RequireWritable();
    if (IsRemote()) return RemoteEmptyTable();
    DropKeptKeys();
    // The parameters outlive the emptying: they are stored again at once,
    // unless they are the defaults of a table that stores none, which it
    // gives again without a stored set.
    LoadTextIndexParams();
    const bool noneStored =
        textParamsDefaults_ && !textParamsChanged_ && table_->IndexFile().DataPage(SysTextSlot) == 0;
    table_->EmptyTable();
    if (!noneStored) {
        textParamsChanged_ = true;
        WriteTextIndexParams();
    }
    FlushChanges(true, true);
    ComputeRangeBounds();
    RefreshRecordSets();
    SetToBegin();
}

TSortResult TDataCursor::SortRecords(const TSortSpec& spec) {
    WriteCachedChanges();
    RequireOpen();
    RequireExclusive();
    // Keys of other indexes would still name the records by their old
    // numbers and ids.
    if (table_->IndexCount() > 0 || !HasDefaultPrimaryIndex() || HasTextIndex()) return {};
    FlushChanges(true, true);
    const TSortResult result = table_->SortRecords(spec);
    // Every record now has record number and id of its new place, the
    // sorted file holds live records alone: the internal index is made
    // again from the numbers 1..n (the keys kept aside name the old places).
    DropKeptKeys();
    LockTableForWrite();
    TOnFailure unlock([&] { UnlockTableForWrite(); });
    PutSortedInternalKeys();
    unlock.Dismiss();
    UnlockTableForWrite();
    ComputeRangeBounds();
    RefreshRecordSets();
    SetToBegin();
    return result;
}

}  // namespace korund
