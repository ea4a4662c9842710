#pragma once
// Tables for the SQL tests and the fuzz target: a field descriptor from its
// name and type, and a table created from its fields.
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"

namespace korund::sqltest {

inline TFieldDesc Field(const std::string& name, uint8_t type, uint8_t size = 0, uint8_t subType = 0) {
    TFieldDesc f;
    f.Name = name;
    f.FieldType = type;
    f.Size = size;
    f.SubType = subType;
    return f;
}

inline void CreateTable(TDataDirectory* database, const std::string& name, std::vector<TFieldDesc> fields) {
    TDataCursor cursor(database);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    TTableDefinition definition;
    definition.Fields = std::move(fields);
    cursor.CreateTable(definition);
}

}  // namespace korund::sqltest
