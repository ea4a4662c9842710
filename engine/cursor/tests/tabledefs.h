#pragma once
// Field and index descriptions for the tests that create tables through a
// cursor (and for the SQL fuzz target, which has no test framework).
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/storage/descriptors.h"

namespace korund::tabletest {

inline TFieldDesc Field(const std::string& name, uint8_t type, uint8_t size = 0, uint8_t subType = 0) {
    TFieldDesc f;
    f.Name = name;
    f.FieldType = type;
    f.Size = size;
    f.SubType = subType;
    return f;
}

// An index on fields in the order given.
inline TIndexDesc Index(const std::string& name, std::initializer_list<uint16_t> fields, bool unique = false,
                        uint8_t compression = icNone) {
    TIndexDesc d;
    d.Name = name;
    d.Unique = unique;
    d.Compression = compression;
    int i = 0;
    for (uint16_t f : fields) d.FieldNumbers[i++] = f;
    return d;
}

}  // namespace korund::tabletest
