#pragma once
// The dataset component: an engine cursor seen as a dataset of the
// data-access layer. TKorundDataSet keeps the record buffers (the cursor's
// own record form is the native buffer of every field), translates each
// dataset operation into cursor calls and the cursor's end codes into the
// dataset's ends; the search half (call-back filter, FindRecord, Locate,
// Lookup, key buffers and ranges) is in datasetsearch.cpp. TKorundDBDataSet
// binds it to a database component by database and session name.
//
// The cursor always stands on the dataset's current record: every move goes
// through the Nav* calls, and a search that moves the cursor elsewhere puts
// it back.
//
// Threads: a dataset belongs to the thread that uses it; nothing here is
// locked.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/sql/components/sessioncomponents.h"
#include "platform/db/dataset.h"

namespace korund {

using platform::db::TDataSet;
using platform::db::TField;
using platform::db::TFieldDef;
using platform::db::TFieldDefs;
using platform::db::TFieldType;
using platform::db::TDataSetState;
using platform::db::TLocateOptions;
using platform::db::TVariant;

// Engine field type and subtype for a toolkit field type (type 0: none).
struct TEngineFieldType {
    uint8_t Type = 0;
    uint8_t SubType = 0;
};
TEngineFieldType EngineTypeOf(TFieldType type);
// The toolkit definition for an engine descriptor: false when its type has
// none. Size and precision as the definition takes them.
bool FieldTypeOf(const TFieldDesc& desc, TFieldType& type, int& size, int& precision);

class TKorundDataSet : public TDataSet {
public:
    using TProgressEvent = std::function<void(TKorundDataSet& sender, uint16_t percentDone)>;

    explicit TKorundDataSet(TComponent* owner = nullptr);
    ~TKorundDataSet() override;

    TDataCursor* Handle() const { return handle_.get(); }
    bool AutoDisplayLabels() const { return autoDisplayLabels_; }
    void SetAutoDisplayLabels(bool value);
    bool CopyOnAppend = false;
    // How many records a remote cursor fetches per request (read when the
    // dataset opens and after the rows of a control were read).
    int32_t ReadAhead = 1;
    // While set, appended records keep the auto-increment values they carry.
    void SetSuppressAutoInc(bool value);
    TProgressEvent OnImportProgress, OnExportProgress;

    // ---- toolkit operations
    void Post() override;
    void Cancel() override;
    bool Locate(std::string_view fields, const std::vector<TVariant>& values, TLocateOptions options = 0) override;
    void SetFiltered(bool filtered) override;
    void SetFilter(std::string_view text) override;
    void SetFilterOptions(platform::db::TFilterOptions options) override;
    void SetOnFilterRecord(TFilterRecordEvent handler);
    TVariant GetFieldValue(const TField& field) const override;
    void SetFieldValue(TField& field, const TVariant& value) override;
    bool GetFieldData(const TField& field, void* buffer) const override;
    void SetFieldData(TField& field, const void* buffer) override;
    // A TKorundBlobStream on the field, which must be a BLOB field.
    std::unique_ptr<platform::db::TStream> CreateBlobStream(TField& field, platform::db::TBlobStreamMode mode) override;
    // The whole value of a BLOB field of the active record.
    std::string GetBlobFieldData(const TField& field) const;
    void SetBlobFieldData(TField& field, std::string_view data);
    void InternalInitFieldDefs() override;
    bool NativeFieldData() const override { return true; }
    bool NativeFieldBytes(const TField& field, const uint8_t*& bytes) const override;
    bool IsSequenced() const;
    // The record buffer that field reads and writes use in the current
    // state; null when there is none.
    uint8_t* ActiveRecordBuffer() const;
    // The current record of the block being read (none outside block reading).
    uint8_t* BlockRecord() const;
    uint16_t RecordSize() const { return recordSize_; }

    // ---- block reading: records read in blocks into one buffer and fields
    // read straight out of it (state dsBlockRead); below 1 ends it. Ignored
    // at the end of the dataset and while a control shows several rows.
    void SetBlockReadSize(int n);
    int BlockReadSize() const { return blockReadSize_; }

    // ---- key buffers and ranges
    void SetLinkRanges(const std::vector<TField*>& fields);
    bool SetCursorRange();
    bool ResetCursorRange();
    TField& GetIndexField(int i) const;
    int IndexFieldCount() const { return indexFieldCount_; }

protected:
    // ---- new operations of this dataset
    virtual std::unique_ptr<TDataCursor> CreateHandle() { return nullptr; }
    virtual void DestroyHandle();
    virtual void DestroyLookupCursor() {}
    virtual TDataCursor* GetLookupCursor(std::string_view keyFields, bool caseInsensitive);
    virtual void PrepareCursor() {}
    void UpdateDisplayLabels();
    void UpdateFieldOrigins();
    // The current index's field numbers, count, key length and case flag.
    void ReadIndexInfo();
    void ClearIndexInfo();
    void SetHandle(std::unique_ptr<TDataCursor> cursor) {
        handle_ = std::move(cursor);
        handleOwned_ = true;
    }
    // A cursor that belongs to someone else (a statement's result).
    void SetBorrowedHandle(TDataCursor* cursor) {
        handle_.reset(cursor);
        handleOwned_ = false;
    }
    std::unique_ptr<TDataCursor> ReleaseHandle() { return std::move(handle_); }
    // After the cursor's order changed: read the current record again.
    void CursorChanged();
    [[noreturn]] void RaiseCode(int code) const;
    void FillFieldDefs(TDataCursor& cursor, TFieldDefs& defs) const;
    // Whether defs are the definitions FillFieldDefs makes of the cursor.
    bool FieldDefsAre(TDataCursor& cursor, const TFieldDefs& defs) const;

    void InternalOpen() override;
    void InternalClose() override;
    void DoBeforeClose() override;
    bool NavFirst() override;
    bool NavLast() override;
    bool NavStep(int direction) override;
    bool NavHasRow() const override { return hasRow_; }
    int NavCount() const override;
    int NavRecNo() const override;
    void NavSeek(int recNo) override;
    platform::db::TBookmark NavBookmark() const override;
    bool NavGoto(platform::db::TBookmark bookmark) override;
    bool NavBookmarkValid(platform::db::TBookmark bookmark) const override;
    int NavCompareBookmarks(platform::db::TBookmark a, platform::db::TBookmark b) const override;
    void NavFreeBookmark(platform::db::TBookmark bookmark) override;

public:
    // The bookmarks handed out and not yet given back.
    size_t HeldBookmarkCount() const { return bookmarks_.size(); }

protected:
    bool NavLocate(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                   TLocateOptions options) override;
    bool NavLookup(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                   const std::vector<TField*>& results, std::vector<TVariant>& out) override;
    bool FindRecord(bool restart, bool goForward) override;
    void NavBeginEdit() override;
    void NavBeginInsert() override;
    void NavPost(bool inserting) override;
    void NavCancel(bool inserting) override;
    void NavDelete() override;
    void NavRefresh() override;
    bool GetCanModify() const override { return canModify_; }
    void DoOnNewRecord() override;

    std::vector<uint16_t> indexFields_;
    int indexFieldCount_ = 0;
    uint16_t keyLength_ = 0;
    bool indexCaseInsensitive_ = false;

private:
    struct TKeyBuffer {
        bool Modified = false;
        int FieldCount = 0;
        // Empty while the buffer is clear (a record of zeros); KeyRecord
        // makes the record when it is first written or read.
        std::vector<uint8_t> Record;
    };
    enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, kiCount };

    // Reads the next (+1) or prior (-1) record that the call-back filter
    // accepts into the scratch buffer; the cursor's result code.
    int ReadStep(int direction);
    // The next record of the block (reading the next block when needed);
    // false at the end.
    bool BlockReadNext();
    bool Accepts(uint8_t* record) const;
    bool CallBackFiltering() const { return Filtered() && OnFilterRecord != nullptr; }
    // The record is found by key or by a scan; the cursor is left on it
    // (found) or where it was.
    bool LocateRecord(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                      TLocateOptions options, std::vector<uint8_t>& found);
    bool RecordMatches(uint8_t* record, const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                       TLocateOptions options) const;
    // A located value tested on the stored form of its field (texts,
    // integers and floating-point numbers); the other kinds go through
    // RecordMatches.
    struct TRecordTest {
        enum TKind { tkGeneral, tkText, tkInteger, tkFloat } Kind = tkGeneral;
        int FieldNo = 0;
        std::string Text;
        bool Partial = false, CaseInsensitive = false;
        bool Plain = true;  // no zero byte in Text
        // Where the stored value lies in a record, the byte that says it is
        // there (-1: always), and a text field's size.
        int32_t NullAt = -1;
        uint32_t At = 0;
        size_t Size = 0;
        int64_t Integer = 0;
        double Float = 0;
    };
    static constexpr int kNativeValueBytes = 256;
    static constexpr int32_t kScanBlockBytes = 64 * 1024, kScanBlockRecords = 256, kScanRunRecords = 4096;
    std::vector<TRecordTest> RecordTests(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                                         TLocateOptions options) const;
    // The tests other than tkGeneral hold for the record.
    bool RecordPasses(const uint8_t* record, const std::vector<TRecordTest>& tests,
                      const std::vector<TField*>& fields) const;
    void ClearKeyBuffer(TKeyBuffer& buffer) const;
    uint8_t* KeyRecord(TKeyBuffer& buffer) const;
    void ReadCurrent();
    void EndKeyEdit(bool post);
    // The expression filter for a text (null for an empty one), inactive.
    TFilter* NewExpressionFilter(const std::string& text, platform::db::TFilterOptions options);
    // Puts a new expression filter in the old one's place.
    void ReplaceExpressionFilter(TFilter* filter);

    std::unique_ptr<TDataCursor> handle_;
    bool handleOwned_ = true;
    TFilter* expressionFilter_ = nullptr;
    std::vector<uint8_t> active_;    // the current record, or the one edited or inserted
    std::vector<uint8_t> located_, locateKey_;  // buffers Locate keeps for the next one
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> oldRecord_;
    std::vector<uint8_t> saved_;     // the current record while a new one is inserted
    mutable std::vector<uint8_t> blobWork_;
    mutable uint8_t* filterRecord_ = nullptr;
    bool hasRow_ = false;
    bool canModify_ = false;
    bool autoDisplayLabels_ = false;
    uint16_t recordSize_ = 0;
    std::array<TKeyBuffer, kiCount> keys_;
    TKeyBuffer* currentKey_ = nullptr;
    // The bookmarks handed out and not given back; one position handed out
    // again gets the same mark, counted once more.
    struct THeldBookmark {
        TBookmark Mark;
        std::vector<uint8_t> Identity;
        uint32_t Uses = 0;
    };
    mutable std::map<platform::db::TBookmark, THeldBookmark> bookmarks_;
    mutable std::map<std::vector<uint8_t>, platform::db::TBookmark> bookmarkIds_;
    mutable platform::db::TBookmark lastBookmark_ = 0;
    const TBookmark* HeldBookmark(platform::db::TBookmark bookmark) const;
    std::vector<uint8_t> block_;
    int blockReadSize_ = 0;
    int blockCapacity_ = 0;
    int blockIndex_ = 0;
    int blockRecords_ = 0;
    int64_t blockTotal_ = 0;
};

class TKorundDBDataSet : public TKorundDataSet {
public:
    explicit TKorundDBDataSet(TComponent* owner = nullptr);
    ~TKorundDBDataSet() override;

    const std::string& DatabaseName() const { return databaseName_; }
    virtual void SetDatabaseName(std::string_view value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(std::string_view value);
    TKorundDatabase* Database() const { return database_; }
    TDataDirectory* DBHandle() const { return database_ ? database_->Handle() : nullptr; }
    TKorundSession* DBSession() const { return database_ ? database_->Session() : nullptr; }

    // Closes the dataset (what a closing database does to its datasets).
    virtual void Disconnect() { Close(); }
    // Flags 0 open cursor, 3 table maintenance, 4 field definitions, 5 index
    // definitions: the database is bound while any flag is set.
    virtual void SetDBFlag(int flag, bool value);
    bool DBFlag(int flag) const { return flag >= 0 && flag < 16 && (dbFlags_ & (1u << flag)); }

    // DatabaseName and SessionName.
    void WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const override;
    bool ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    // The in-memory switch follows the database name.
    virtual void DatabaseNameChanged() {}

private:
    friend class TKorundDatabase;
    std::string databaseName_;
    std::string sessionName_;
    uint16_t dbFlags_ = 0;
    TKorundDatabase* database_ = nullptr;
};

// Sets a database flag for a scope and clears it on every path.
class TDBFlagScope {
public:
    TDBFlagScope(TKorundDBDataSet& dataSet, int flag) : dataSet_(dataSet), flag_(flag) {
        dataSet_.SetDBFlag(flag_, true);
    }
    ~TDBFlagScope();
    TDBFlagScope(const TDBFlagScope&) = delete;
    TDBFlagScope& operator=(const TDBFlagScope&) = delete;

private:
    TKorundDBDataSet& dataSet_;
    int flag_;
};

}  // namespace korund
