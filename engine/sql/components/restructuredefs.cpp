/*
 * Keeps editable lists of field and index definitions for changing a table's structure. The field
 * list can fill itself: Update reads the descriptors of the table's cursor and passes them through
 * AddFromDescriptor to Add, which checks the size and takes ownership. Index definitions are added
 * by hand or copied with Assign. In both lists updated_ is cleared by each change; for the fields
 * it decides whether Update reads the table again.
 */
#include "engine/sql/components/restructuredefs.h"

#include "engine/sql/components/tablecomponent.h"

namespace korund {

using platform::db::SameText;
using platform::db::TFieldType;

namespace {
[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

bool IsSized(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftBytes || type == TFieldType::ftVarBytes ||
           type == TFieldType::ftFixedChar;
}
}  // namespace

// Sized types need 1 to MaxStringFieldSize, ftBCD takes 0 to 32, and every other type must have 0.
// A string of size 0 is refused, and so is an unsized type given its byte width, such as 4.
void CheckFieldDefSize(TFieldType type, int size) {
    const bool fits = IsSized(type) ? size >= 1 && size <= MaxStringFieldSize
                                    : (type == TFieldType::ftBCD ? size >= 0 && size <= 32 : size == 0);
    if (!fits) Fail("Ung\xFCltige Feldgr\xF6\xDF" "e");
}

// ---------------------------------------------------------------- fields

void TRestructureFieldDefs::Clear() {
    while (!items_.empty()) items_.pop_back();
    updated_ = false;
}

int TRestructureFieldDefs::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

// Throws where IndexOf would give -1. The reference stays valid when other definitions are added
// or removed, as the list holds pointers.
TRestructureFieldDef& TRestructureFieldDefs::Find(std::string_view name) const {
    const int i = IndexOf(name);
    if (i < 0) Fail("Das Feld '" + std::string(name) + "' wurde nicht gefunden");
    return *items_[static_cast<size_t>(i)];
}

TRestructureFieldDef& TRestructureFieldDefs::Add(std::string_view name, TFieldType type, int size, bool required,
                                                 uint16_t fieldNo, int position) {
    // Checked before anything is made, so a refused size leaves the list unchanged.
    CheckFieldDefSize(type, size);
    auto def = std::make_unique<TRestructureFieldDef>();
    def->Owner = this;
    def->Name = std::string(name);
    def->DataType = type;
    def->Size = static_cast<uint16_t>(size);
    def->Required = required;
    def->FieldNo = fieldNo;
    TRestructureFieldDef& added = *def;
    // A negative position or one past the end appends. With three fields, position 1 makes the new
    // field the second, and 3 puts it last.
    if (position < 0 || position >= static_cast<int>(items_.size())) items_.push_back(std::move(def));
    else items_.insert(items_.begin() + position, std::move(def));
    updated_ = false;
    return added;
}

TRestructureFieldDef* TRestructureFieldDefs::AddFromDescriptor(const TFieldDesc& desc, bool required, uint16_t fieldNo,
                                                               uint8_t charCase, std::string_view description,
                                                               std::string_view minValue,
                                                               std::string_view defaultValue,
                                                               std::string_view maxValue) {
    TFieldType type;
    int size = 0, precision = 0;
    // A descriptor with no matching field type adds nothing and gives null, so Update leaves that
    // field out. Otherwise the list owns the definition and the caller gets a plain pointer.
    if (!FieldTypeOf(desc, type, size, precision)) return nullptr;
    TRestructureFieldDef& def = Add(desc.Name, type, size, required, fieldNo);
    def.CharCase = charCase;
    def.Description = std::string(description);
    def.MinValue = std::string(minValue);
    def.DefaultValue = std::string(defaultValue);
    def.MaxValue = std::string(maxValue);
    return &def;
}

void TRestructureFieldDefs::Delete(int i) {
    // The index is not checked: it must lie between 0 and the count less one.
    items_.erase(items_.begin() + i);
    updated_ = false;
}

void TRestructureFieldDefs::Update() {
    if (updated_ || !table_) return;
    TDBFlagScope flag(*table_, 4);
    // Emptied before the cursor is opened. If opening throws, the list stays empty with updated_
    // false, and the next Update tries again.
    items_.clear();
    std::unique_ptr<TDataCursor> temporary;
    // An open table lends its cursor. A closed one gets a temporary cursor, which is closed again
    // below, while the table's own is left alone.
    TDataCursor* cursor = table_->Handle();
    if (!cursor) {
        temporary = table_->NewCursor(false);
        temporary->Open();
        cursor = temporary.get();
    }
    // Descriptors are numbered from 1. Internal ones are skipped, but the rest keep their FieldNo:
    // if 2 is internal, the list holds 1 and 3.
    for (int n = 1; n <= cursor->FieldCount(); ++n) {
        const TFieldDesc& d = cursor->FieldDescriptor(n);
        if (d.Internal) continue;
        AddFromDescriptor(d, d.Required != 0, d.FieldNo, d.CharCase, d.Description, d.MinValue, d.DefaultValue,
                          d.MaxValue);
    }
    if (temporary) temporary->Close();
    // Must come after the loop, because each Add clears the mark.
    updated_ = true;
}

// ---------------------------------------------------------------- indexes

TRestructureIndexDef& TRestructureIndexDefs::Add(std::string_view name, std::string_view fields,
                                                 platform::db::TIndexOptions options, uint8_t compression) {
    // A name already in the list is refused before anything changes; the field list has no such
    // test.
    if (IndexOf(name) >= 0) Fail("Doppelter Indexname '" + std::string(name) + "'");
    auto def = std::make_unique<TRestructureIndexDef>();
    def->Owner = this;
    def->Name = std::string(name);
    def->Fields = std::string(fields);
    def->Options = options;
    def->Compression = compression;
    items_.push_back(std::move(def));
    updated_ = false;
    return *items_.back();
}

void TRestructureIndexDefs::Assign(const TRestructureIndexDefs& other) {
    // Without this test, assigning a list to itself would clear it before copying.
    if (&other == this) return;
    Clear();
    // Going through Add gives each copy this list as its Owner instead of sharing the other list's
    // definitions.
    for (const auto& d : other.items_) Add(d->Name, d->Fields, d->Options, d->Compression);
}

void TRestructureIndexDefs::Clear() {
    while (!items_.empty()) items_.pop_back();
    updated_ = false;
}

void TRestructureIndexDefs::Delete(int i) {
    items_.erase(items_.begin() + i);
    updated_ = false;
}

int TRestructureIndexDefs::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

}  // namespace korund
