#pragma once
// A new index file for the index file tests.
#include <string>
#include <vector>

#include "engine/storage/indexfile.h"

namespace korund::testutil {

// Makes the file at path with its primary index: a 5-byte key on field 1.
inline void CreateWithPrimary(TIndexFile& file, const std::string& path, const std::vector<TFieldDesc>& fields) {
    file.SetFileName(path);
    file.CreateFile();
    TIndexDesc primary;
    primary.KeySize = 5;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    file.AddPrimaryIndex(primary, fields);
}

}  // namespace korund::testutil
