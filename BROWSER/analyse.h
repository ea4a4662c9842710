#pragma once
// The hazard-analysis edition's state and its checklist pages: the table of
// opened checklists keyed by their place in the factor catalogue ("fak"
// pages), the areas and periods per chapter, the notes and responsibility
// texts, and the turning of a checklist page into a form whose buttons and
// fields map onto the form store. The check edition shares the table.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/formspeicher.h"

namespace browser {

inline constexpr int kMaxAnalyseZeilen = 800;
inline constexpr int kAnalyseKapitel = 30;
inline constexpr int kAnalyseBereiche = 5;
inline constexpr int kMaxNotiz = 399;
inline constexpr int kErsterAnalyseButton = 200;
inline constexpr size_t kMaxZeilenSeite = 63;
inline constexpr size_t kMaxZeilenOrdner = 19;

struct TAnalyseZeile {
    int Key = 0;
    std::string Seite;     // page name (63)
    std::string Ordner;    // content folder (19)
    int ErsterButton = 0;
    int Notiz = 0;         // note slot
    int ErstesFeld = 0;    // first form field (check edition)
};

struct TBereich {
    std::string Name;   // 79
    std::string Von;    // 11
    std::string Bis;    // 11
};

struct TAnalyse {
    std::vector<TAnalyseZeile> Zeilen;
    int NaechsterButton = kErsterAnalyseButton;
    std::array<TBereich, kAnalyseKapitel * kAnalyseBereiche> Bereiche{};
    std::vector<std::string> Notizen = std::vector<std::string>(kMaxAnalyseZeilen);
    std::vector<std::string> Verantw = std::vector<std::string>(kMaxAnalyseZeilen);
    int Kapitel = 0;     // 0 = none chosen yet
    int FakSeite = 0;
    int Bereich = 0;
    int Position = 0;    // of the last placed checklist
    std::string LetzterOrdner;   // the last prepared checklist
    std::string LetzterName;
    std::string LetzterLink;     // of Analyse_Befehl
};

TAnalyse& Analyse();

// Catalogue lookups (content files: CD data folder, then update folder).
// The title of chapter c of "fak\inhalt.htm" ("" when missing).
std::string KapitelTitel(int chapter, bool* found = nullptr);
// The title and the links of "fak\<chapter>_<page>.htm"; false when missing.
struct TFakLink {
    std::string Ziel;
    std::string Text;
};
bool FakSeiteLesen(int chapter, int page, std::string& title, std::vector<TFakLink>& links);
// `fak_seite`: the position of the name among the page's links, -1 when not
// listed, -2 when the page does not exist.
int fak_seite(int chapter, int page, std::string_view name);

// The key of a catalogue place.
inline int AnalyseKey(int chapter, int area, int page, int position) {
    return chapter * 1000000 + area * 10000 + page * 100 + position;
}

// Whether a page is a checklist: content folder "f_" without a digit third,
// name "fb_" or "f_"; or a name ending in ".ga".
bool IstCheckliste(std::string_view folder, std::string_view name);

// `LadeVorlageSeite`: prepares the page text of a checklist (notes table,
// form). meldung shows a message (text, caption). Pages that are no
// checklists stay as they are.
void LadeVorlageSeite(std::string& page, std::string_view folder, std::string_view name,
                      const std::function<void(std::string_view, std::string_view)>& meldung);

// `FormularEinsetzen`: numbers the inputs from the first button on, fills
// them from the store and returns the next free button. Fields whose number
// would pass the field-value table stay without a number and a value.
int FormularEinsetzen(std::string& page, int firstButton, const TFormSpeicher& store, bool* badNumbering = nullptr);

// `NotizTabelle`: the notes link and the page numbers of the folder's list.
void NotizTabelle(std::string& page, int row, std::string_view shownName, const std::vector<std::string>& ord);

// `FeldSuchen`: the first place of the word (any case), npos when none.
size_t FeldSuchen(std::string_view text, std::string_view word);
// `FeldWertHolen`: every occurrence of from (any case) replaced by to.
void FeldWertHolen(std::string& text, std::string_view from, std::string_view to);

// `SetzeAblaufFlag` and `AblaufLeeren` together with form values 0 to 6:
// an empty analysis.
// The grid lists go with it.
void AnalyseLeeren(TAnalyse& a, TFormSpeicher& store);

// `Analyse_Befehl`: the text and the link of the script texts 0 to 4.
struct TBefehlText {
    std::string Text;
    std::string Link;
};
bool Analyse_Befehl(int what, TBefehlText& out);

// `DatumMenu`: the three dates for a day (today, first of the next month,
// first of the next quarter's month).
std::vector<std::string> DatumMenuEintraege(int day, int month, int year);

// `Analyse_Inhalt`: the update folder for the sibling folder name.
std::string AnalyseOrdner(std::string_view updateFolder, std::string_view name);

// `cr_zu_br`, `strip_crlf`.
std::string cr_zu_br(std::string_view text);
void strip_crlf(std::string& text);

}  // namespace browser
