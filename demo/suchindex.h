#pragma once
// Builder of the word indexes the viewer's full-text search reads, for the
// sample content CD, the tests and the benchmarks: the page table
// ("index\dateien.idx" and ".dat"), the phonetic and the plain word index
// ("phon0" and "fts", a slot file and a word file each) and the keyword
// list of the search dialog ("words").
//
// Every word of a page gets one hit per index: page * 8 + its weight class
// (the highest of its places on the page). Word lines are sorted in the
// search collation; a line stops growing before it reaches the reader's
// line limit.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

struct TIndexWort {
    std::string Wort;   // as it stands on the page (CP1252)
    int Klasse = 0;     // weight class 0 to 7
};

struct TIndexSeite {
    std::string Pfad;    // relative to the data folder ("kap1\s1.htm")
    std::string Titel;   // the title line ("Text, Abschnitt")
    std::vector<TIndexWort> Worte;
};

// The words of a page: those of its title element get class 5, those of
// headings class 1, the others class 0. Tags, scripts and entities are not words.
std::vector<TIndexWort> WorteAusHtml(std::string_view html);

// The word form of each index: the phonetic one, and the plain one (capitals,
// umlauts as their bare vowels, so the normalised term compares with it).
std::string Phon0Form(std::string_view word);
std::string FtsForm(std::string_view word);

struct TSuchIndexDateien {
    std::string DateienIdx, DateienDat;   // program folder
    std::string Phon0Idx, FtsIdx, WordsIdx;   // program folder
    std::string Phon0Dat, FtsDat, WordsDat;   // data folder
};

// Pages are numbered from 1 in the order given.
TSuchIndexDateien BaueSuchIndex(const std::vector<TIndexSeite>& pages);

// A slot file for sorted word lines: the offset of the first line of each slot.
std::string SlotDatei(const std::vector<std::string>& lines, bool keywordFold);

// Writes the files into "index" below the two folders (native paths).
bool SchreibeSuchIndex(const TSuchIndexDateien& files, const std::string& programFolder,
                       const std::string& dataFolder);

}  // namespace demo
