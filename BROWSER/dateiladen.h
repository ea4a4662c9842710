#pragma once
// The page pipeline: resolves a link's folder, reads the page from the
// update folder, the content container or the plain file, prepares it and
// hands it to the HTML view; keeps the page state other units read (current
// document and query, chapter titles, title state, window title, paging).
#include <string>
#include <string_view>

#include "BROWSER/browserhost.h"
#include "BROWSER/seitentext.h"

namespace browser {

struct TSeitenStatus {
    std::string Buffer;          // the page text (at most kMaxPageRead bytes read)
    std::string DocumentName;    // file name; ".ez" names keep "?" and the query
    std::string Query;
    std::string Anchor;
    std::string BookTitle;       // of kapitel.dat
    std::string Heading;
    bool HasBookTitle = false;
    bool HasHeading = false;
    int TitelStatus = 1;         // 1 current, 2 changed since shown
    std::string WindowTitle;
    std::string DefaultTitle = "Vexo8";   // [Optionen] Titel
    bool HasNext = false;
    bool HasPrevious = false;
    // The page on show is a generated one ("$.htm": result pages of the
    // workflows, grid lists): it belongs to no chapter.
    bool Erzeugt = false;
    // The last generated page; "$.htm" shows it again (going back to it).
    std::string ErzeugteSeite;
};

TSeitenStatus& Seite();
void ResetSeiteForTest();

// `datei_laden`: 0, -1 (dialog cancelled) or -2 (failure shown).
int datei_laden(LadeModus mode, std::string_view link);
// `LeseDatei`: reads a page into the buffer; 0 or -1.
int LeseDatei(std::string_view name, std::string_view query);
// `blaettern`: -1 / +1 page through the chapter's page list; 999 computes
// whether a next and a previous page exist.
void blaettern(int direction);
// `GetCurFilename`: the shown page's reference.
std::string GetCurFilename();

}  // namespace browser
