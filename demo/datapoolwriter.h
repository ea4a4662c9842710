#pragma once
// The maker's databases of the data pool, made from the demo data: every
// table of the demo data written through the dataset components, with the
// indexes the data module's reorganisation gives, and in release form the
// enciphered fields in cipher text and the tables encrypted with the session
// password. Optionally a catalogue many times larger of the same shapes and
// rules, for the benchmarks.
#include <string>
#include <vector>

#include "platform/db/variant.h"

namespace demo {

// The rows of one table in the column order of its prefix.
struct TDemoTable {
    std::string Name;    // prefix + database number
    std::string Prefix;
    std::vector<std::vector<platform::db::TVariant>> Rows;
};

// Reads every table of the demo data folder (GK.json ... SY.json); the
// texts come as CP1252. Throws std::runtime_error with a German message on
// a file that cannot be read or does not fit the prefix's columns.
std::vector<TDemoTable> ReadDemoData(const std::string& folder);

// The hazard catalogue and the document tree grown by copying the first
// database's trades (facilities) copies times side by side, in databases
// 900001... and 910001... (each its own group 1); the tables of the other
// families stay as they are.
std::vector<TDemoTable> GrowCatalogue(const std::vector<TDemoTable>& demo, int databases, int copies);

struct TWriteOptions {
    // Enciphered fields in cipher text and tables encrypted.
    bool Release = true;
};

struct TWrittenTable {
    std::string Name;
    int Rows = 0;
};

// Writes the tables into the data directory (made when missing); a table
// that is there already is made anew. Throws on an engine error.
std::vector<TWrittenTable> WriteDataPool(const std::vector<TDemoTable>& tables, const std::string& directory,
                                         const TWriteOptions& options);

}  // namespace demo
