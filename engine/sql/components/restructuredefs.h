#pragma once
// The structure a table shall have after a restructure: field definitions
// with the engine's extra attributes (description, default, minimum,
// maximum, character case) and index definitions with their key
// compression. A table component owns one list of each.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/descriptors.h"
#include "platform/db/fields.h"

namespace korund {

class TKorundTable;
class TRestructureFieldDefs;
class TRestructureIndexDefs;

struct TRestructureFieldDef {
    TRestructureFieldDefs* Owner = nullptr;
    std::string Name;
    platform::db::TFieldType DataType = platform::db::TFieldType::ftUnknown;
    bool Required = false;
    uint16_t Size = 0;  // text and byte fields: 1 to 250; BCD: scale 0 to 32; else 0
    uint16_t FieldNo = 0;
    std::string MaxValue, DefaultValue, MinValue, Description;
    uint8_t CharCase = 0;
};

// "Ungültige Feldgröße" when the size does not suit the type.
void CheckFieldDefSize(platform::db::TFieldType type, int size);

class TRestructureFieldDefs {
public:
    explicit TRestructureFieldDefs(TKorundTable* table) : table_(table) {}
    // The table's fields as they stand on disk (nothing when up to date).
    void Update();
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TRestructureFieldDef& Items(int i) const { return *items_.at(static_cast<size_t>(i)); }
    int IndexOf(std::string_view name) const;
    // "Das Feld '%s' wurde nicht gefunden" when none.
    TRestructureFieldDef& Find(std::string_view name) const;
    // Appends (position -1) or inserts a definition; the size is checked.
    TRestructureFieldDef& Add(std::string_view name, platform::db::TFieldType type, int size, bool required,
                              uint16_t fieldNo, int position = -1);
    // The definition for an engine descriptor; null when its type has none.
    TRestructureFieldDef* AddFromDescriptor(const TFieldDesc& desc, bool required, uint16_t fieldNo, uint8_t charCase,
                                            std::string_view description, std::string_view minValue,
                                            std::string_view defaultValue, std::string_view maxValue);
    void Delete(int i);
    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }

private:
    TKorundTable* table_;
    std::vector<std::unique_ptr<TRestructureFieldDef>> items_;
    bool updated_ = false;
};

struct TRestructureIndexDef {
    TRestructureIndexDefs* Owner = nullptr;
    std::string Name;
    std::string Fields;
    platform::db::TIndexOptions Options = 0;
    uint8_t Compression = 0;
};

class TRestructureIndexDefs {
public:
    explicit TRestructureIndexDefs(TKorundTable* table) : table_(table) {}
    // "Doppelter Indexname '%s'" for a name the list has.
    TRestructureIndexDef& Add(std::string_view name, std::string_view fields, platform::db::TIndexOptions options,
                              uint8_t compression);
    void Assign(const TRestructureIndexDefs& other);
    void Clear();
    void Delete(int i);
    int Count() const { return static_cast<int>(items_.size()); }
    TRestructureIndexDef& Items(int i) const { return *items_.at(static_cast<size_t>(i)); }
    int IndexOf(std::string_view name) const;
    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }

private:
    TKorundTable* table_;
    std::vector<std::unique_ptr<TRestructureIndexDef>> items_;
    bool updated_ = false;
};

}  // namespace korund
