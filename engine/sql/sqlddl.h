#pragma once
// Descriptors the table statements build from their column and index items
// (CREATE TABLE, CREATE INDEX, ALTER TABLE).
#include <cstdint>
#include <functional>
#include <string>

#include "engine/sql/sqlrecords.h"
#include "engine/storage/descriptors.h"

namespace korund {

class TDataCursor;

// A field descriptor with the number from a resolved column item: name,
// description, type, subtype, size, scale, required flag, character case,
// default, minimum and maximum texts (cut to their lengths).
TFieldDesc FieldDescriptorOf(const TCreateField& item, uint16_t fieldNumber);

// An index descriptor of that name from an index item; lookup gives the
// field number of a column name, 0 for an unknown one, which calls unknown
// (it raises).
TIndexDesc IndexDescriptorOf(const TCreateIndex& item, const std::string& name,
                             const std::function<uint16_t(const std::string&)>& lookup,
                             const std::function<void(const std::string&)>& unknown);

// The same for the text index "Sys Text" (not unique, ascending, case-
// sensitive, full compression); the item's column names are built first.
TIndexDesc TextIndexDescriptorOf(TCreateIndex& item, const std::function<uint16_t(const std::string&)>& lookup,
                                 const std::function<void(const std::string&)>& unknown);

// Opens the target table of a table statement and closes it again on every
// path (unless the operation closed it already).
class TOpenedTarget {
public:
    explicit TOpenedTarget(TDataCursor& cursor);
    ~TOpenedTarget();
    TOpenedTarget(const TOpenedTarget&) = delete;
    TOpenedTarget& operator=(const TOpenedTarget&) = delete;

private:
    TDataCursor& cursor_;
};

}  // namespace korund
