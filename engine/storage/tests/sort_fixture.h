#pragma once
// A small table for the sort tests: a data file of KEY integer, NAME
// string[12] and AMOUNT float, owned by a plain table owner, on disk in a
// scratch folder or in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/datafile.h"
#include "engine/storage/datasort.h"
#include "engine/storage/filelist.h"
#include "storage_test_util.h"

namespace korund::sorttest {

// A short text of a letter and a number.
inline std::string Label(char prefix, int n) {
    std::string s(1, prefix);
    s += std::to_string(n);
    return s;
}

struct Row {
    int32_t Key = 0;
    std::string Name;
    double Amount = 0;
    bool NullKey = false;
    int32_t Id = 0;      // record id
    int32_t Number = 0;  // record number
};

inline std::vector<TFieldDesc> Fields() {
    std::vector<TFieldDesc> f(3);
    f[0].Name = "KEY";
    f[0].FieldType = ftInteger;
    f[1].Name = "NAME";
    f[1].FieldType = ftString;
    f[1].Size = 12;
    f[2].Name = "AMOUNT";
    f[2].FieldType = ftFloat;
    return f;
}

class SortTable {
public:
    SortTable(const std::string& dir, bool inMemory = false, bool encrypted = false, uint16_t languageId = 0,
              uint16_t sortId = 0) {
        owner.Settings.PrivateDirectory = dir + "/";
        owner.Exclusive = true;
        file = std::make_unique<TDataFile>(&owner);
        file->SetFileName(dir + "/SORTED.DAT");
        file->SetInMemory(inMemory);
        file->SetExclusive(true);
        file->CreateHeader(languageId, sortId, 0, 0, encrypted, encrypted ? "pw" : "", "", 0, Fields());
    }
    ~SortTable() {
        file->Close();
        if (file->InMemory() && FileList) FileList->DeleteFile(file->FileName(), true);
    }

    void Append(int32_t key, const std::string& name, double amount, bool nullKey = false) {
        TRecord* r = nullptr;
        ASSERT_TRUE(file->ReadRecord(nullptr, file->NextRecordNumber(), r));
        r->SetRecordId(file->NextAutoIncValue());
        uint8_t* b = r->GetBuffer();
        const TFieldDesc* k = file->FieldDescriptor(1);
        const TFieldDesc* n = file->FieldDescriptor(2);
        const TFieldDesc* a = file->FieldDescriptor(3);
        if (!nullKey) {
            b[k->NullOffset] = 1;
            le::PutI32(b + k->NullOffset + 1, key);
        }
        b[n->NullOffset] = 1;
        std::strncpy(reinterpret_cast<char*>(b + n->NullOffset + 1), name.c_str(), 12);
        b[a->NullOffset] = 1;
        le::PutF64(b + a->NullOffset + 1, amount);
        r->SetDirty(true);
        file->ReleaseRecord(r);
    }

    // Deletes slot n (puts it on the free chain).
    void Free(int32_t n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(file->ReadRecord(nullptr, n, r));
        file->FreeRecord(r);
        file->ReleaseRecord(r);
    }

    // Writes everything and shrinks the cache to its limit.
    void Flush() {
        file->WriteDirtyRecords();
        file->WriteHeader(false);
        file->WriteFieldDescriptors();
        file->TrimRecordCache();
    }

    // Sort field n (1-based) with its direction.
    TFieldDesc SortField(int n, bool descending = false) const {
        TFieldDesc d = file->GetFieldDescriptor(n);
        d.Descending = descending ? 1 : 0;
        return d;
    }

    static Row Decode(const TDataFile& f, const uint8_t* b, int32_t number) {
        Row row;
        const TFieldDesc* k = f.FieldDescriptor(1);
        const TFieldDesc* n = f.FieldDescriptor(2);
        const TFieldDesc* a = f.FieldDescriptor(3);
        row.NullKey = b[k->NullOffset] == 0;
        row.Key = le::I32(b + k->NullOffset + 1);
        row.Name = std::string(reinterpret_cast<const char*>(b + n->NullOffset + 1));
        row.Amount = le::F64(b + a->NullOffset + 1);
        row.Id = le::I32(b + SlotRecordId);
        row.Number = number;
        return row;
    }

    // Every slot as the data file reads it, free ones skipped.
    std::vector<Row> Rows(int32_t* freeSlots = nullptr) {
        std::vector<Row> rows;
        int32_t frees = 0;
        for (int32_t n = 1; n <= file->SlotCount(); ++n) {
            TRecord* r = nullptr;
            EXPECT_TRUE(file->ReadRecord(nullptr, n, r));
            if (!r) break;
            if (r->IsDeleted()) {
                ++frees;
            } else {
                rows.push_back(Decode(*file, r->GetBuffer(), n));
            }
            file->ReleaseRecord(r);
        }
        if (freeSlots) *freeSlots = frees;
        return rows;
    }

    TStandaloneTableOwner owner;
    std::unique_ptr<TDataFile> file;
};

}  // namespace korund::sorttest
