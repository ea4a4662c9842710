// Makes the data directory of the data pool from the demo data: the maker's
// databases with the indexes the reorganisation gives, in release form
// (enciphered fields, encrypted tables) unless the program is a test build,
// and prints what it made. A table that is there already is made anew.
//
//   demo_makedatapool [--release | --plain] [--large] <demo data folder> <data directory>
//
// --release and --plain choose the form regardless of the build; --large
// makes a catalogue about a hundred times larger (four catalogues of a
// hundred copies of the first one's trades, four document trees) for the
// benchmarks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/dmdb.h"
#include "demo/datapoolwriter.h"
#include "engine/sql/components/sessioncomponents.h"

int main(int argc, char** argv) {
    app::InitVersionFlags();
    bool release = app::IsReleaseVersion;
    bool large = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--release") == 0)
            release = true;
        else if (std::strcmp(argv[i], "--plain") == 0)
            release = false;
        else if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else
            paths.emplace_back(argv[i]);
    }
    if (paths.size() != 2) {
        std::fprintf(stderr,
                     "Aufruf: demo_makedatapool [--release | --plain] [--large] <Demodaten> <Datenverzeichnis>\n");
        return 2;
    }
    try {
        std::vector<demo::TDemoTable> tables = demo::ReadDemoData(paths[0]);
        if (large) tables = demo::GrowCatalogue(tables, /*databases=*/4, /*copies=*/100);
        for (const demo::TWrittenTable& t : demo::WriteDataPool(tables, paths[1], {release}))
            std::printf("%-10s %5d Zeilen\n", t.Name.c_str(), t.Rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Datenbankfehler: %s\n", e.what());
        return 1;
    }
    korund::DefaultSession().Close();
    std::printf("Datenverzeichnis %s angelegt (%s).\n", paths[1].c_str(), release ? "Release-Form" : "Testform");
    return 0;
}
