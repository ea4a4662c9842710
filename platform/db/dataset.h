#pragma once
// The data-access model the programs use: components with an owner and a
// name, variant values, field and index definitions, fields, datasets with
// their states, navigation, editing, filters, locate and bookmarks, and data
// sources that tell bound controls about changes.
//
// TDataSet keeps the state machine and the current record buffer; a derived
// dataset (an in-memory table, the engine's components) gives the rows in
// its current order through the Internal* calls.
//
// Threads: a dataset and its data sources belong to one thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/db/dberror.h"

namespace platform::db {

// ---------------------------------------------------------------- components

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string_view name) { name_ = std::string(name); }
    intptr_t Tag() const { return tag_; }
    void SetTag(intptr_t tag) { tag_ = tag; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    // The owned component of that name (without regard to case), or null.
    TComponent* FindComponent(std::string_view name) const;

private:
    TComponent* owner_;
    std::string name_;
    intptr_t tag_ = 0;
    std::vector<TComponent*> components_;  // owned, freed with the owner
};

// ---------------------------------------------------------------- values

// Null, a boolean, an integer, a floating-point number or a CP1252 text.
using TVariant = std::variant<std::monostate, bool, int64_t, double, std::string>;

inline bool VarIsNull(const TVariant& v) { return std::holds_alternative<std::monostate>(v); }
std::string VarToStr(const TVariant& v);
// Numbers and numeric texts; 0 for null. EDatabaseError for other texts.
int64_t VarToInt(const TVariant& v);
double VarToFloat(const TVariant& v);
// Order of two values: null first, numbers by value, texts byte-wise or
// without regard to case (CP1252 table), mixed kinds as texts.
int VarCompare(const TVariant& a, const TVariant& b, bool caseInsensitive);

// ---------------------------------------------------------------- definitions

enum class TFieldType {
    ftUnknown, ftString, ftFixedChar, ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint, ftBoolean, ftFloat,
    ftCurrency, ftDate, ftTime, ftDateTime, ftMemo, ftBlob
};

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;  // characters of a text field (0: unbounded)
    bool Required = false;
};

class TFieldDefs {
public:
    void Add(std::string_view name, TFieldType type, int size = 0, bool required = false) {
        items_.push_back({std::string(name), type, size, required});
    }
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const TFieldDef& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    TFieldDef& operator[](int i) { return items_.at(static_cast<size_t>(i)); }
    int IndexOf(std::string_view name) const;
    const std::vector<TFieldDef>& Items() const { return items_; }

private:
    std::vector<TFieldDef> items_;
};

enum TIndexOption : uint32_t {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
};
using TIndexOptions = uint32_t;

struct TIndexDef {
    std::string Name;
    std::string Fields;       // "A;B"; a field may end in ":D" (descending) or ":C" (without regard to case)
    TIndexOptions Options = 0;
    std::string DescFields;   // fields sorted descending, "A;B"
    std::string CaseInsFields;
};

class TIndexDefs {
public:
    void Add(std::string_view name, std::string_view fields, TIndexOptions options) {
        items_.push_back({std::string(name), std::string(fields), options, {}, {}});
    }
    void Add(const TIndexDef& def) { items_.push_back(def); }
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const TIndexDef& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    int IndexOf(std::string_view name) const;
    void Delete(int i) { items_.erase(items_.begin() + i); }
    const std::vector<TIndexDef>& Items() const { return items_; }

private:
    std::vector<TIndexDef> items_;
};

// The names of a field list "A;B; C" without blanks.
std::vector<std::string> SplitFieldNames(std::string_view fields);

// ---------------------------------------------------------------- fields

class TDataSet;

class TField {
public:
    TField(TDataSet* dataSet, const TFieldDef& def, int fieldNo) : dataSet_(dataSet), def_(def), fieldNo_(fieldNo) {}

    const std::string& FieldName() const { return def_.Name; }
    TFieldType DataType() const { return def_.DataType; }
    int Size() const { return def_.Size; }
    int FieldNo() const { return fieldNo_; }  // 1-based
    TDataSet* DataSet() const { return dataSet_; }
    const TFieldDef& Def() const { return def_; }

    const TVariant& Value() const;
    // Only in the edit and insert states (EDatabaseError "Dataset not in edit
    // or insert mode" otherwise). Texts longer than Size are cut.
    void SetValue(const TVariant& value);
    bool IsNull() const { return VarIsNull(Value()); }
    void Clear() { SetValue(TVariant{}); }

    std::string AsString() const { return VarToStr(Value()); }
    void SetAsString(std::string_view s);
    int AsInteger() const { return static_cast<int>(VarToInt(Value())); }
    void SetAsInteger(int64_t v) { SetValue(TVariant(v)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool v) { SetValue(TVariant(v)); }
    double AsFloat() const { return VarToFloat(Value()); }
    void SetAsFloat(double v) { SetValue(TVariant(v)); }

private:
    TDataSet* dataSet_;
    TFieldDef def_;
    int fieldNo_;
};

// ---------------------------------------------------------------- datasets

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum class TDataEvent { deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deUpdateState };

enum TLocateOption : uint32_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint32_t;

using TRecordBuffer = std::vector<TVariant>;
using TBookmark = uint64_t;  // 0: none

class TDataSource;

class TDataSet : public TComponent {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
    using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

    explicit TDataSet(TComponent* owner = nullptr);
    ~TDataSet() override;

    TFieldDefs& FieldDefs() { return fieldDefs_; }
    const TFieldDefs& FieldDefs() const { return fieldDefs_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) const { return *fields_.at(static_cast<size_t>(index)); }
    TField* FindField(std::string_view name) const;
    // EDatabaseError "Field '<name>' not found" when missing.
    TField& FieldByName(std::string_view name) const;

    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }

    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return RecordCount() == 0; }
    // Rows in the current view (active order, range and filter).
    int RecordCount() const;
    // 1-based position in the view, 0 when there is no current row.
    int RecNo() const;
    void SetRecNo(int recNo);

    void Edit();
    void Append();
    void Insert() { Append(); }
    void Post();
    void Cancel();
    void Delete();
    // Posts pending changes (edit or insert) before a move.
    void CheckBrowseMode();

    // The first row of the view (in its current order) whose fields hold the
    // values; the current row moves there. Fields "A;B" with one value each.
    bool Locate(std::string_view fields, const std::vector<TVariant>& values, TLocateOptions options = 0);
    // The result fields of the first matching row, without moving the
    // current row; null when there is none. One result field gives its value,
    // several a text joined by ';'.
    TVariant Lookup(std::string_view keyFields, const std::vector<TVariant>& values, std::string_view resultField);

    TBookmark GetBookmark() const;
    // False when the row of the bookmark is no longer in the view.
    bool GotoBookmark(TBookmark bookmark);
    bool BookmarkValid(TBookmark bookmark) const;

    // Filtering by the OnFilterRecord handler while Filtered is set.
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);
    TFilterRecordEvent OnFilterRecord;

    void DisableControls() { ++disableCount_; }
    // At 0 again the data sources hear of every change they missed.
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforePost, AfterPost, BeforeEdit,
        AfterEdit, BeforeInsert, AfterInsert, BeforeDelete, AfterDelete, OnNewRecord, AfterScroll, BeforeCancel,
        AfterCancel;

    // The values of the current row (or of the row being edited).
    const TRecordBuffer& ActiveBuffer() const;
    TRecordBuffer& EditBuffer();

    // Data sources bound to the dataset.
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    // Used by fields.
    void FieldChanged(TField& field);

protected:
    // ---- what a derived dataset provides
    virtual void InternalOpen() = 0;   // fields come from FieldDefs unless CreateFields was called
    virtual void InternalClose() = 0;
    // Rows of the view and the values of one.
    virtual int InternalCount() const = 0;
    virtual const TRecordBuffer& InternalRow(int pos) const = 0;
    // Stores the row (a new one when inserting, else the row at pos) and
    // returns its position in the view afterwards (-1 when it left the view).
    virtual int InternalPost(const TRecordBuffer& values, bool inserting, int pos) = 0;
    virtual void InternalDelete(int pos) = 0;
    virtual TBookmark InternalBookmark(int pos) const = 0;
    virtual int InternalBookmarkPos(TBookmark bookmark) const = 0;  // -1: not in the view
    // Called when the filter changes: the view must be computed again.
    virtual void InternalRefreshView() = 0;
    // The first position of the view whose row matches (-1: none); the
    // default scans. Derived tables search their indexes.
    virtual int InternalLocate(const std::vector<int>& fieldIndexes, const std::vector<TVariant>& values,
                               TLocateOptions options) const;

    // Does the row pass the OnFilterRecord handler (true when not filtered)?
    bool FilterAccepts(const TRecordBuffer& row) const;
    static bool ValuesMatch(const TRecordBuffer& row, const std::vector<int>& fieldIndexes,
                            const std::vector<TVariant>& values, TLocateOptions options);
    // Builds the fields from the definitions.
    void CreateFields();
    // After the view changed (order, range, filter): current row kept by its
    // bookmark when it is still in the view, else the first row.
    void Resync(TBookmark keep);
    void DataEvent(TDataEvent event, TField* field = nullptr);
    int CurrentPos() const { return pos_; }

private:
    void SetState(TDataSetState state);
    void CheckActive() const;
    void MoveTo(int pos);

    TFieldDefs fieldDefs_;
    std::vector<std::unique_ptr<TField>> fields_;
    TDataSetState state_ = TDataSetState::dsInactive;
    int pos_ = -1;  // position in the view; -1 when empty
    bool eof_ = true, bof_ = true;
    TRecordBuffer buffer_;  // the row being edited or inserted
    TRecordBuffer empty_;
    bool filtered_ = false;
    int disableCount_ = 0;
    bool missedChange_ = false;
    std::vector<TDataSource*> sources_;
    // The row that filter callbacks see (FieldByName reads it).
    mutable const TRecordBuffer* filterRow_ = nullptr;
};

// Connects bound controls with a dataset.
class TDataSource : public TComponent {
public:
    using TDataChangeEvent = std::function<void(TDataSource&, TField* field)>;
    using TNotifyEvent = std::function<void(TDataSource&)>;

    explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
    ~TDataSource() override { SetDataSet(nullptr); }

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    TDataSetState State() const { return dataSet_ ? dataSet_->State() : TDataSetState::dsInactive; }

    // Row changed, moved, or the dataset changed (field null), or one field
    // changed (field set).
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnStateChange;

    // Called by the dataset.
    void Notify(TDataEvent event, TField* field);
    void Detach() { dataSet_ = nullptr; }

private:
    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
};

}  // namespace platform::db
