#pragma once
// What the filter benchmarks share: the filters measured, each in our form
// and in SQLite's, and the rows of the table Stock (a name of 3 to 12
// letters of "abcd", a quantity up to 10^6 and a price of a third of it),
// made from a fixed seed and written to SQLite in the same form.
#include <sqlite3.h>

#include <random>
#include <string>

namespace bench {

struct StockFilter {
    const char* name;
    const char* engine;
    const char* sqlite;
};

inline const StockFilter StockFilters[] = {
    {"Comparison", "Qty > 500000", "Qty > 500000"},
    {"LikePrefix", "Name LIKE 'ab%'", "Name LIKE 'ab%'"},
    {"Arithmetic", "Qty * 2 + Price / 4 > 1000000", "Qty * 2 + Price / 4.0 > 1000000"},
};

// Hands count rows (name, quantity, price) to row, the same rows every run.
template <class RowFn>
void MakeStockRows(int count, RowFn&& row) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> qty(0, 1000000), letter(0, 3), len(3, 12);
    for (int i = 0; i < count; ++i) {
        std::string name;
        for (int k = len(rng); k > 0; --k) name += "abcd"[letter(rng)];
        const int q = qty(rng);
        row(i, name, q, q / 3.0);
    }
}

// Creates Stock (Name, Qty, Price) in db, LIKE matching case as ours does,
// and returns the prepared insert of one row for InsertStockRow.
inline sqlite3_stmt* CreateStockTable(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE Stock (Name TEXT, Qty INTEGER, Price REAL)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Stock VALUES (?, ?, ?)", -1, &insert, nullptr);
    return insert;
}

inline void InsertStockRow(sqlite3_stmt* insert, const std::string& name, int qty, double price) {
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, qty);
    sqlite3_bind_double(insert, 3, price);
    sqlite3_step(insert);
    sqlite3_reset(insert);
}

}  // namespace bench
