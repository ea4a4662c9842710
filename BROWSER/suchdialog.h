#pragma once
// What the search dialog, the result dialog and its list do, apart from
// their windows: the keyword list from "index\words", starting a search
// with its messages, opening a hit, stepping through the hits, and the
// texts and order of the result list.
//
// Threads: the user-interface thread only.
#include <string>
#include <string_view>
#include <vector>

namespace browser {

inline constexpr size_t kMaxStichwortZeilen = 102;
inline constexpr size_t kMaxStichwortZeile = 79;
inline constexpr size_t kMaxLabelAnfrage = 56;

// `suche_stichw`: the keyword lines for a prefix ("=" turned into tabs),
// at most kMaxStichwortZeilen; a missing index file is reported.
std::vector<std::string> suche_stichw(std::string_view prefix);

// The typing counter of the keyword list: Eingabe on every change of the
// edit field, Tick every 100 ms; Tick says when the list is filled anew.
class TStichwortZaehler {
public:
    void Eingabe(std::string_view text);
    bool Tick();
    const std::string& Prefix() const { return prefix_; }

private:
    std::string prefix_;
    int counter_ = 0;
};

// "&Suche starten": keeps the query, expands synonyms and searches.
// 0: hits (the caller opens the result dialog, then hit 0); 1: nothing
// found (reported, the dialog stays); otherwise the error (reported).
int SucheStarten(std::string_view typed);

// `springe_zu`: opens the page of a result row, scrolled to its first hit.
void springe_zu(int index);
// How springe_zu hands the hit's link on: the core's dispatcher by default;
// a program with a dispatcher of its own sets its own (null: the default).
using TTrefferOeffner = void (*)(const std::string& link);
void SetTrefferOeffner(TTrefferOeffner open);
// `naechste_fundstelle`: the next (+1) or previous (-1) hit, or the message.
void naechste_fundstelle(int step);

// The result dialog's label ("Suchbegriff: ...", cut after 56 characters
// with "...") and title ("Suchergebnis (n Fundstellen)").
std::string ErgebnisLabel();
std::string ErgebnisTitel();

// The result list: texts on request (column 0 "Text", 1 "Abschnitt", 2
// "Nr." = the rank), and the comparison of two rows by a column.
std::string ListViewText(int row, int column);
int lv_strcmp(std::string_view a, std::string_view b);
int ListViewCompareProc(int a, int b, int column);

}  // namespace browser
