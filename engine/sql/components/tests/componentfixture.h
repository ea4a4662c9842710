#pragma once
// What the component tests share: a scratch data directory, a database
// component of the default session on it, and tables of the data pool's
// shapes made through the table component.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/sql/components/sessioncomponents.h"
#include "engine/sql/components/tablecomponent.h"
#include "engine/storage/errors.h"
#include "engine/storage/tests/storage_test_util.h"

namespace componenttest {

using namespace korund;
using platform::db::TFieldType;
using platform::db::TVariant;

// A scratch folder whose path ends in '/'.
class ScratchDir {
public:
    const std::string& Path() const { return path_; }

private:
    korund::testutil::ScratchDir dir_;
    std::string path_ = dir_.Path() + '/';
};

template <typename F>
std::string MessageOf(F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The engine error code a call raises (0: none, -1: another exception).
template <typename F>
int EngineCodeOf(F&& fn) {
    return korund::cursortest::ErrorCodeOf(std::forward<F>(fn));
}

// The data pool's hazard-catalogue shape (GK), with the indexes the
// reorganisation gives it when asked.
inline void DefineCatalogue(TKorundTable& t, bool indexes) {
    auto& f = t.FieldDefs();
    f.Clear();
    f.Add("ID", TFieldType::ftString, 12);
    f.Add("AID", TFieldType::ftAutoInc);
    f.Add("PID", TFieldType::ftString, 12);
    f.Add("TT", TFieldType::ftString, 1);
    f.Add("OZ", TFieldType::ftString, 15);
    f.Add("TEXTDAT", TFieldType::ftString, 215);
    f.Add("TEXTMEMO", TFieldType::ftMemo);
    f.Add("USB", TFieldType::ftBoolean);
    f.Add("OID", TFieldType::ftString, 12);
    t.IndexDefs().Clear();
    if (indexes) {
        t.IndexDefs().Add("ID", "ID", platform::db::ixPrimary);
        t.IndexDefs().Add("OZ", "OZ", platform::db::ixCaseInsensitive);
        t.IndexDefs().Add("PID", "PID", platform::db::ixCaseInsensitive);
    }
}

class ComponentTest : public ::testing::Test {
public:
    void SetUp() override {
        DefaultSession().SetPrivateDir(dir.Path());
        db = std::make_unique<TKorundDatabase>();
        db->SetDatabaseName("TeSuDB");
        db->SetDirectory(dir.Path());
        db->SetConnected(true);
    }
    void TearDown() override {
        tables.clear();
        db.reset();
        DefaultSession().SetActive(false);
    }
    TKorundTable& Table(const std::string& name, const std::string& database = "TeSuDB") {
        tables.push_back(std::make_unique<TKorundTable>());
        TKorundTable& t = *tables.back();
        t.SetDatabaseName(database);
        t.SetTableName(name);
        return t;
    }
    TKorundTable& CreateCatalogue(const std::string& name, bool indexes = true) {
        TKorundTable& t = Table(name);
        DefineCatalogue(t, indexes);
        t.CreateTable();
        return t;
    }
    static void AppendEntry(TKorundTable& t, const std::string& id, const std::string& pid, const std::string& oz,
                            const std::string& text) {
        t.Append();
        t.FieldByName("ID").SetAsString(id);
        t.FieldByName("PID").SetAsString(pid);
        t.FieldByName("OZ").SetAsString(oz);
        t.FieldByName("TEXTDAT").SetAsString(text);
        t.Post();
    }

    ScratchDir dir;
    std::unique_ptr<TKorundDatabase> db;
    std::vector<std::unique_ptr<TKorundTable>> tables;
};

}  // namespace componenttest
