#pragma once
// Tables for the SQL tests and the fuzz target: a field descriptor from its
// name and type, and a table created from its fields.
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/tests/tabledefs.h"

namespace korund::sqltest {

using tabletest::Field;

inline void CreateTable(TDataDirectory* database, const std::string& name, std::vector<TFieldDesc> fields) {
    TDataCursor cursor(database);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    TTableDefinition definition;
    definition.Fields = std::move(fields);
    cursor.CreateTable(definition);
}

}  // namespace korund::sqltest
