#pragma once
// The result pages of a hazard analysis: the marked checklist items (all
// marked items, or the defects only), page by page of at most about 120000
// characters, and the three pages of the grid lists (health checks, exposed
// staff, staff to instruct).
#include <functional>
#include <string>
#include <string_view>

#include "BROWSER/analyse.h"
#include "BROWSER/formspeicher.h"
#include "BROWSER/gridlisten.h"

namespace browser {

inline constexpr size_t kMaxErgebnisText = 120000;

using TMeldung = std::function<void(std::string_view text, std::string_view caption)>;
// Makes a checklist page that is not stored (the generated pages); false
// when it cannot be made.
using TSeitenErzeuger = std::function<bool(std::string_view name, std::string& page)>;

// `ErgebnisSortieren`: the rows by key, ascending.
void ErgebnisSortieren(TAnalyse& analyse);

// `ErgebnisSeite`: the page text from the first row on; false (after the
// message) when the head or end page cannot be read. today is "dd.mm.yyyy".
bool ErgebnisSeite(int firstRow, bool defectsOnly, TAnalyse& analyse, TFormSpeicher& store, std::string_view today,
                   const TMeldung& meldung, const TSeitenErzeuger& erzeuge, std::string& page);

// The grid-list pages: 0 health checks, 1 exposed staff, 2 staff to instruct.
std::string GridListenSeite(int kind, const TGridListen& lists);

}  // namespace browser
