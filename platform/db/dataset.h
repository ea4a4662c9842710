#pragma once
// The data-access model the programs use: components, variant values, field
// and index definitions, fields, datasets with their states, navigation,
// editing, filters, locate and bookmarks, and data sources with data links
// that tell bound controls about changes.
//
// TDataSet keeps the state machine and the events. How the rows are walked
// is the derived dataset's: by default it gives the rows of its view by
// position (InternalCount, InternalRow; an in-memory table); a dataset over
// an engine cursor overrides the Nav* calls and the field value calls.
//
// Threads: a dataset and its data sources belong to one thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/dberror.h"
#include "platform/db/fields.h"
#include "platform/db/stream.h"
#include "platform/db/variant.h"

namespace platform::db {

// ---------------------------------------------------------------- datasets

enum class TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue, dsCurValue,
    dsBlockRead, dsInternalCalc
};

enum class TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord, deUpdateState,
    deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl
};

enum TLocateOption : uint32_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint32_t;

enum TFilterOption : uint32_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = uint32_t;

// What an error handler wants done: raise, end silently, or try again.
enum class TDataAction { daFail, daAbort, daRetry };

using TRecordBuffer = std::vector<TVariant>;
using TBookmark = uint64_t;  // 0: none

class TDataSource;

// Where exceptions go that an event handler raised inside an operation that
// must go on (a filter call-back); by default they are written to the error
// output. Returns the handler before.
using TExceptionHandler = std::function<void(const std::exception&)>;
TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler);
void HandleApplicationException(const std::exception& e);

class TDataSet : public TComponent {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
    using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
    using TDataSetErrorEvent = std::function<void(TDataSet&, const std::exception&, TDataAction&)>;

    explicit TDataSet(TComponent* owner = nullptr);
    ~TDataSet() override;

    TFieldDefs& FieldDefs() { return fieldDefs_; }
    const TFieldDefs& FieldDefs() const { return fieldDefs_; }
    TIndexDefs& IndexDefs() { return indexDefs_; }
    const TIndexDefs& IndexDefs() const { return indexDefs_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) const { return *fields_.at(static_cast<size_t>(index)); }
    TField* FindField(std::string_view name) const {
        if (TField* f = SpelledField(name)) return f;
        return SearchField(name);
    }
    // EDatabaseError "Field '<name>' not found" when missing.
    TField& FieldByName(std::string_view name) const {
        if (TField* f = SpelledField(name)) return *f;
        return FieldBySearch(name);
    }
    // The fields of a list "A;B".
    std::vector<TField*> GetFieldList(std::string_view names) const;
    // The field definitions from the table (when not up to date).
    void InitFieldDefs();

    // Calculated and lookup fields, added while the dataset is closed; every
    // open makes them behind the fields of the definitions (FieldNo -1).
    // The values of the current row are calculated when one of them is
    // first read after the row or its data changed: each lookup field's
    // (nothing while its lookup dataset is closed or a key value is null),
    // then OnCalcFields in the state dsCalcFields, which sets the
    // calculated fields. "Duplicate field name '<name>'" on opening when a
    // name is taken.
    struct TCalcFieldDef {
        TFieldDef Def;
        TFieldKind Kind = TFieldKind::fkCalculated;
        TDataSet* LookupDataSet = nullptr;
        std::string KeyFields, LookupKeyFields, LookupResultField;
    };
    void AddCalculatedField(const TFieldDef& def);
    void AddLookupField(const TFieldDef& def, TDataSet& lookupDataSet, std::string_view keyFields,
                        std::string_view lookupKeyFields, std::string_view lookupResultField);
    void ClearCalculatedFields();
    const std::vector<TCalcFieldDef>& CalculatedFieldDefs() const { return calcDefs_; }
    // A change of a data field in an edit calculates the row again at once;
    // when off, only a posted, cancelled or other row is calculated again.
    bool AutoCalcFields = true;
    // Fills FieldDefs from the source of the rows (nothing by default).
    virtual void InternalInitFieldDefs() {}
    virtual void UpdateIndexDefs() {}

    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }
    // Operations on a closed dataset raise "Cannot perform this operation
    // on a closed dataset"; property changes that need a closed one "Cannot
    // perform this operation on an open dataset".
    void CheckActive() const;
    void CheckInactive() const;

    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const;
    // Rows in the current view (active order, range and filter).
    int RecordCount() const;
    // 1-based position in the view, 0 (or -1 for a new row) when there is no
    // current row.
    int RecNo() const;
    void SetRecNo(int recNo);
    // Reads the rows again (the current one kept when it is still there).
    void Refresh();

    void Edit();
    void Append();
    void Insert() { Append(); }
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Posts pending changes (edit or insert) before a move.
    void CheckBrowseMode();
    bool Modified() const { return modified_; }
    bool CanModify() const { return GetCanModify(); }

    // The first row of the view (in its current order) whose fields hold the
    // values; the current row moves there. Fields "A;B" with one value each.
    virtual bool Locate(std::string_view fields, const std::vector<TVariant>& values, TLocateOptions options = 0);
    // The result fields of the first matching row, without moving the
    // current row; null when there is none. One result field gives its value,
    // several a text joined by ';'.
    virtual TVariant Lookup(std::string_view keyFields, const std::vector<TVariant>& values,
                            std::string_view resultField);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }

    TBookmark GetBookmark() const;
    // False when the row of the bookmark is no longer in the view.
    bool GotoBookmark(TBookmark bookmark);
    bool BookmarkValid(TBookmark bookmark) const;
    // Gives a bookmark back: the dataset may forget what it held for it.
    void FreeBookmark(TBookmark bookmark);
    // Both none 0, the first none 1, the second none -1; else the order of
    // the rows.
    int CompareBookmarks(TBookmark a, TBookmark b) const;

    // Filtering by the Filter text (datasets that understand one) and by the
    // OnFilterRecord handler while Filtered is set.
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool filtered);
    const std::string& Filter() const { return filterText_; }
    virtual void SetFilter(std::string_view text);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    virtual void SetFilterOptions(TFilterOptions options);
    TFilterRecordEvent OnFilterRecord;

    void DisableControls() { ++disableCount_; }
    // At 0 again the data sources hear of every change they missed.
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforePost, AfterPost, BeforeEdit,
        AfterEdit, BeforeInsert, AfterInsert, BeforeDelete, AfterDelete, OnNewRecord, BeforeScroll, AfterScroll,
        BeforeCancel, AfterCancel, BeforeRefresh, AfterRefresh, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

    // The values of the current row (or of the row being edited), for
    // datasets that keep rows as values.
    const TRecordBuffer& ActiveBuffer() const;
    TRecordBuffer& EditBuffer();

    // Data sources bound to the dataset.
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    int DataSourceCount() const { return static_cast<int>(sources_.size()); }
    // The most rows a bound control shows (1 without controls).
    int BufferCount() const;
    // Used by fields.
    void FieldChanged(TField& field);
    virtual TVariant GetFieldValue(const TField& field) const;
    virtual void SetFieldValue(TField& field, const TVariant& value);
    // The native form of a field of the active buffer (false: null).
    virtual bool GetFieldData(const TField& field, void* buffer) const;
    virtual void SetFieldData(TField& field, const void* buffer);
    // A stream over a BLOB field of the active record (none by default).
    virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) {
        (void)field;
        (void)mode;
        return nullptr;
    }
    // The data source the dataset follows (a master), or none.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // The fields of the master and of this dataset that the master link
    // pairs up, in order (none by default).
    virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
        masterFields.clear();
        detailFields.clear();
    }
    void DataEvent(TDataEvent event, TField* field = nullptr);

protected:
    // ---- rows by position: what an in-memory dataset provides
    virtual void InternalOpen() = 0;  // fields come from FieldDefs unless CreateFields was called
    virtual void InternalClose() = 0;
    virtual int InternalCount() const { return 0; }
    virtual const TRecordBuffer& InternalRow(int pos) const;
    // Stores the row (a new one when inserting, else the row at pos) and
    // returns its position in the view afterwards (-1 when it left the view).
    virtual int InternalPost(const TRecordBuffer& values, bool inserting, int pos);
    virtual void InternalDelete(int pos);
    virtual TBookmark InternalBookmark(int pos) const;
    virtual int InternalBookmarkPos(TBookmark bookmark) const;  // -1: not in the view
    // Called when the filter changes: the view must be computed again.
    virtual void InternalRefreshView() {}
    // The first position of the view whose row matches (-1: none); the
    // default scans. Derived tables search their indexes.
    virtual int InternalLocate(const std::vector<int>& fieldIndexes, const std::vector<TVariant>& values,
                               TLocateOptions options) const;

    // ---- navigation; the defaults go by position over the calls above
    // Current row := the first (last) of the view; false when it is empty.
    virtual bool NavFirst();
    virtual bool NavLast();
    // One row on (+1) or back (-1); false, the current row kept, at the end.
    virtual bool NavStep(int direction);
    virtual bool NavHasRow() const { return pos_ >= 0; }
    virtual int NavCount() const { return InternalCount(); }
    virtual int NavRecNo() const { return pos_ < 0 ? 0 : pos_ + 1; }
    virtual void NavSeek(int recNo);
    virtual TBookmark NavBookmark() const { return pos_ < 0 ? 0 : InternalBookmark(pos_); }
    virtual bool NavGoto(TBookmark bookmark);
    virtual bool NavBookmarkValid(TBookmark bookmark) const { return InternalBookmarkPos(bookmark) >= 0; }
    virtual int NavCompareBookmarks(TBookmark a, TBookmark b) const;
    virtual void NavFreeBookmark(TBookmark) {}
    // Current row := the first match; false (nothing moved) when none.
    virtual bool NavLocate(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                           TLocateOptions options);
    // The values of the first match, the current row kept; false when none.
    virtual bool NavLookup(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                           const std::vector<TField*>& results, std::vector<TVariant>& out);
    // The next or prior row (from the current one, or from the start or end
    // with restart) that the filter accepts; false when none.
    virtual bool FindRecord(bool restart, bool goForward);
    // Edit: the buffer of the current row; insert: a new empty one.
    virtual void NavBeginEdit();
    virtual void NavBeginInsert();
    // Stores the edited or new row; the current row is that row afterwards.
    virtual void NavPost(bool inserting);
    virtual void NavCancel(bool inserting);
    // Removes the current row; the next one becomes current (the last one,
    // at the end of the view, with Eof set by the caller).
    virtual void NavDelete();
    virtual void NavRefresh();
    virtual bool GetCanModify() const { return true; }
    // Called for Insert and Append after the new row is prepared.
    virtual void DoOnNewRecord();
    // Closing: BeforeClose (a dataset may settle a pending edit first).
    virtual void DoBeforeClose() {
        if (BeforeClose) BeforeClose(*this);
    }

    // Does the row pass the OnFilterRecord handler (true when not filtered)?
    // A handler that raises rejects the row; the exception goes to the
    // application's exception handler.
    bool FilterAccepts(const TRecordBuffer& row) const;
    // The calculated part of the current row: the value of a calculated or
    // lookup field (null outside the browse, edit, insert, block-read and
    // calculation states, and without a current row), and writing one.
    TVariant GetCalcFieldValue(const TField& field) const;
    void SetCalcFieldValue(TField& field, const TVariant& value);
    // Calculates the current row's part again.
    void CalculateFields();
    // During a calculation: the state it was started in (whose row it reads).
    TDataSetState CalcOuterState() const { return calcOuterState_; }
    // Calls the handler (within whatever state the caller set up).
    bool CallFilterRecord() const;
    static bool ValuesMatch(const TRecordBuffer& row, const std::vector<int>& fieldIndexes,
                            const std::vector<TVariant>& values, TLocateOptions options);
    static bool ValueMatches(const TVariant& have, const TVariant& want, TLocateOptions options);
    // Builds the fields from the definitions.
    void CreateFields();
    // The data fields (no calculated or lookup ones defined) are kept aside
    // with their name lookup: CreateFields takes them back, with every
    // setting as made, when the definitions are the same again.
    void DestroyFields();
    // Field values read through GetFieldData cost no more than through
    // GetFieldValue (the rows are kept in their native form): the fields
    // then read numbers and texts without a variant.
    virtual bool NativeFieldData() const { return false; }
    // Where the native form of a field of the active buffer lies (nullptr:
    // null), for a dataset that keeps its rows in that form, so that a read
    // copies nothing; false when the value comes only through GetFieldData.
    virtual bool NativeFieldBytes(const TField& field, const uint8_t*& bytes) const {
        (void)field;
        bytes = nullptr;
        return false;
    }
    friend class TField;
    // After the view changed (order, range, filter): current row kept by its
    // bookmark when it is still in the view, else the first row.
    void Resync(TBookmark keep);
    int CurrentPos() const { return pos_; }
    void SetState(TDataSetState state);
    // For a state held for a moment (dsFilter, dsCalcFields, dsSetKey):
    // restores the old one on every path.
    class TStateScope {
    public:
        TStateScope(TDataSet& dataSet, TDataSetState state) : dataSet_(dataSet), saved_(dataSet.state_) {
            dataSet_.state_ = state;
        }
        ~TStateScope() { dataSet_.state_ = saved_; }
        TStateScope(const TStateScope&) = delete;
        TStateScope& operator=(const TStateScope&) = delete;

    private:
        TDataSet& dataSet_;
        TDataSetState saved_;
    };
    void SetModified(bool value) { modified_ = value; }
    void SetEofBof(bool eof, bool bof) {
        eof_ = eof;
        bof_ = bof;
    }
    // Runs an operation under its error event: daRetry runs it again,
    // daAbort ends silently, daFail passes the exception on.
    void WithErrorEvent(const TDataSetErrorEvent& event, const std::function<void()>& operation);
    void DoBeforeScroll() {
        if (BeforeScroll) BeforeScroll(*this);
    }
    void DoAfterScroll() {
        if (AfterScroll) AfterScroll(*this);
    }
    void Scrolled();

private:
    void MoveTo(int pos);

    TFieldDefs fieldDefs_;
    TIndexDefs indexDefs_;
    std::vector<std::unique_ptr<TField>> fields_;
    // The fields by name without regard to case (the first of a name),
    // made when the fields are made.
    struct TNameHash {
        size_t operator()(std::string_view s) const { return TextHashIgnoringCase(s); }
    };
    struct TNameEqual {
        bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
    };
    // Up to this many fields no index is made (they are searched in order).
    static constexpr size_t kFewFields = 8;
    std::unordered_map<std::string_view, TField*, TNameHash, TNameEqual> fieldIndex_;
    bool fieldNamesDistinct_ = false;
    // The fields' names as spelled, in field order, beside the fields
    // (more than kFewFields only).
    std::vector<std::pair<std::string_view, TField*>> fieldNames_;
    // A name written as its field spells it, found by its hash without a
    // search (only when no two names differ only in case): slot
    // NameSlot(name) holds the first field whose name falls there.
    struct TSpelledSlot {
        std::string_view Name;
        TField* Field = nullptr;
    };
    std::vector<TSpelledSlot> spelledSlots_;
    // The fields DestroyFields kept aside, with their name lookup.
    struct TSpareFields {
        std::vector<std::unique_ptr<TField>> Fields;
        std::unordered_map<std::string_view, TField*, TNameHash, TNameEqual> Index;
        bool NamesDistinct = false;
        std::vector<std::pair<std::string_view, TField*>> Names;
        std::vector<TSpelledSlot> Slots;
    };
    TSpareFields spare_;
    // True when the kept fields were made from the current definitions
    // (and set back as made): they are the fields again.
    bool TakeSpareFields();
    void DropSpareFields();
    static size_t NameSlot(std::string_view name) {
        uint32_t h = 2166136261u;
        for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h ^ (h >> 15);
    }
    TField* SpelledField(std::string_view name) const {
        if (spelledSlots_.empty()) return nullptr;
        const TSpelledSlot& slot = spelledSlots_[NameSlot(name) & (spelledSlots_.size() - 1)];
        if (slot.Name.size() != name.size()) return nullptr;
        for (size_t i = 0; i < name.size(); ++i)
            if (slot.Name[i] != name[i]) return nullptr;
        return slot.Field;
    }
    TField* SearchField(std::string_view name) const;
    TField& FieldBySearch(std::string_view name) const;
    void IndexFieldNames();
    TDataSetState state_ = TDataSetState::dsInactive;
    int pos_ = -1;  // position in the view; -1 when empty
    bool eof_ = true, bof_ = true;
    bool modified_ = false;
    TRecordBuffer buffer_;  // the row being edited or inserted
    TRecordBuffer empty_;
    bool filtered_ = false;
    std::string filterText_;
    TFilterOptions filterOptions_ = 0;
    int disableCount_ = 0;
    bool missedChange_ = false;
    std::vector<TDataSource*> sources_;
    std::vector<TCalcFieldDef> calcDefs_;
    // The calculated part of the current row; valid while calcGeneration_
    // equals changeGeneration_, which every data event of the dataset moves
    // on. calcOuterState_: the state a calculation was started in.
    std::vector<TVariant> calcValues_;
    uint64_t changeGeneration_ = 1;
    uint64_t calcGeneration_ = 0;
    TDataSetState calcOuterState_ = TDataSetState::dsBrowse;
    // The row that filter callbacks see (FieldByName reads it).
    mutable const TRecordBuffer* filterRow_ = nullptr;
};

}  // namespace platform::db

#include "platform/db/datasource.h"
