#pragma once
// A program folder with a data folder below it, and the word indexes of a
// few pages written into them by the index builder.
#include <set>
#include <string>
#include <vector>

#include "BROWSER/folders.h"
#include "BROWSER/suche.h"
#include "demo/suchindex.h"
#include "recordinghost.h"
#include "scratch.h"

namespace browser::testing {

// A page of plain words (each word "wort" or "wort:klasse").
inline demo::TIndexSeite WortSeite(std::string path, std::string title, const std::vector<std::string>& words) {
    demo::TIndexSeite p;
    p.Pfad = std::move(path);
    p.Titel = std::move(title);
    for (const auto& w : words) {
        const size_t colon = w.find(':');
        if (colon == std::string::npos) p.Worte.push_back({w, 0});
        else p.Worte.push_back({w.substr(0, colon), std::stoi(w.substr(colon + 1))});
    }
    return p;
}

class SuchFixture {
public:
    SuchFixture() {
        ResetSucheForTest();
        scratch.MakeFolder("prog/daten");
        UseFolders(scratch, "prog/daten");
        Folders().ProgramFolder = CanonicalFolder(scratch.Sub("prog"));
    }
    ~SuchFixture() { ResetSucheForTest(); }

    void Index(const std::vector<demo::TIndexSeite>& pages) {
        files = demo::BaueSuchIndex(pages);
        demo::SchreibeSuchIndex(files, scratch.Sub("prog"), scratch.Sub("prog/daten"));
        ResetSucheForTest();
    }
    // Writes one index file again (name below "prog/" or "prog/daten/").
    void Write(const std::string& rel, const std::string& content) { scratch.Write(rel, content); }

    // The pages of the result table, as a set.
    static std::set<int> Seiten() {
        std::set<int> out;
        for (const auto& r : Suche().Ergebnis) out.insert(r.Seite);
        return out;
    }

    ScratchFolder scratch;
    RecordingHost host;
    demo::TSuchIndexDateien files;
};

}  // namespace browser::testing
