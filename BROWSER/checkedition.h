#pragma once
// The check edition: checklist pages generated from the form sources by a
// small pattern language ("&&(name)" values, "##t" / "##a" text fields,
// "##c" check boxes, "<ZZZ>" sections), numbered into the form store so
// that answers survive page changes; check files "*.scs"; and the result
// list and defect report built from the same patterns.
#include <functional>
#include <string>
#include <string_view>

#include "BROWSER/analyse.h"
#include "BROWSER/formspeicher.h"

namespace browser {

struct TCheckZaehler {
    int NaechsterCheck = 1;
    int NaechstesFeld = 10;
    // While a checklist is generated.
    int Check = 1;
    int Feld = 10;
};

TCheckZaehler& CheckZaehler();

using TCheckMeldung = std::function<void(std::string_view text, std::string_view caption)>;

// `Checkliste_Lesen`: kind 0 the page, 1 its filled sections, 2 its
// defective sections, appended to out. The counters run on from
// zaehler.Check and zaehler.Feld. 0, or the error number (1, 3, 4, 5, 6;
// -1 for a missing file).
int Checkliste_Lesen(std::string_view name, std::string& out, int kind, TCheckZaehler& zaehler,
                     const TFormSpeicher& store, const TCheckMeldung& meldung);

// The merging alone (source entries and pattern already read).
int ChecklisteMischen(std::string_view source, std::string_view pattern, std::string& out, int kind,
                      TCheckZaehler& zaehler, const TFormSpeicher& store, const TCheckMeldung& meldung);

// `Checklisten_Laden`: the page of that document name generated into page
// and registered; pages the sources do not list stay as they are.
void Checklisten_Laden(std::string_view document, std::string& page, TAnalyse& analyse, TCheckZaehler& zaehler,
                       const TFormSpeicher& store, const TCheckMeldung& meldung);

// The check file, and reading it: false, with nothing changed, for another
// format or counts and numbers outside the tables.
struct TScsSeite {
    std::string Ordner;
    std::string Dokument;
};
std::string ScsSchreiben(const TAnalyse& analyse, const TCheckZaehler& zaehler, const TFormSpeicher& store,
                         const TScsSeite& seite);
enum class TScsLesen { Gelesen, Unbekannt };
TScsLesen ScsLesen(std::string_view data, TAnalyse& analyse, TCheckZaehler& zaehler, TFormSpeicher& store,
                   TScsSeite& seite);

// The proposed check file name for the remembered name, form value 1 and a day.
std::string ScsVorschlag(std::string_view remembered, std::string_view value1, int day, int month, int year);

// The order number of a page name: its first number * 100 plus the number
// behind its last "_".
int64_t ErgebnisOrdnung(std::string_view name);

// `Ergebnisliste`: kind 0 the result list, 1 the defect report; pattern is
// "ga\ga.htm". False when the pattern is missing.
bool Ergebnisliste(int kind, std::string_view pattern, TAnalyse& analyse, const TFormSpeicher& store,
                   const TCheckMeldung& meldung, std::string& page);

}  // namespace browser
