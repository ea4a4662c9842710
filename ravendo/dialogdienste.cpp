/*
 * Backs three small dialogs with lists and actions that share an index. The title functions build
 * a fresh list, and the opening and deleting functions take a position in that list, so the
 * underlying data must not change between the two calls. Notes live in numbered slots of the ini
 * file; both note functions rebuild the slot index from it before they look up the current page.
 */
#include "ravendo/dialogdienste.h"

#include "BROWSER/anmerkung.h"
#include "BROWSER/folders.h"
#include "BROWSER/lesezeichen.h"
#include "BROWSER/text.h"
#include "ravendo/hauptfenster.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {

namespace {

constexpr std::string_view kAnmerkungen = "Anmerkungen";

// Drops one leading backslash, so "\abc" becomes "abc"; a second one would stay.
std::string Ohne(std::string ref) {
    if (!ref.empty() && ref[0] == '\\') ref.erase(0, 1);
    return ref;
}

}  // namespace

std::vector<std::string> BisherTitel() {
    std::vector<std::string> out;
    const auto& b = Seite().bisher;
    for (auto it = b.rbegin(); it != b.rend(); ++it) out.push_back(it->Titel);
    return out;
}

void BisherOeffnen(size_t n) {
    const auto& b = Seite().bisher;
    if (n >= b.size()) return;
    // The newest topic is stored last, so the index is turned round: with five topics, n = 1 opens
    // b[3].
    const std::string ref = Ohne(b[b.size() - 1 - n].Referenz);
    browser::DataFolderCurrent();
    Cmd_Hyperlink(ref);
}

std::vector<std::string> LesezeichenTitel() {
    std::vector<std::string> out;
    for (const auto& e : browser::Markierungen().Lesezeichen.Eintraege()) out.push_back(e.Title);
    return out;
}

void LesezeichenLoeschen(size_t n) {
    auto& list = browser::Markierungen().Lesezeichen;
    if (n >= list.Anzahl()) return;
    list.Loeschen(n);
    if (R().ini) {
        // The entries behind the new end are left to the count.
        list.Schreiben(*R().ini, kIniName);
    }
    LesezeichenMenu();
}

std::string AnmerkungLesen() {
    TSeitenZustand& s = Seite();
    if (!R().ini) return {};
    s.anmerkungen = browser::InitAnmerk(*R().ini, kIniName);
    const int slot = s.anmerkungen.Finden(GetCurFilename());
    if (slot < 0) return {};
    const std::string key = std::string("a").append(std::to_string(slot));
    return browser::AnmerkungDekodieren(R().ini->Read(kIniName, kAnmerkungen, key, "", browser::kAnmerkText));
}

void AnmerkungSpeichern(std::string_view text) {
    TRavendo& r = R();
    TSeitenZustand& s = Seite();
    if (!r.ini) return;
    s.anmerkungen = browser::InitAnmerk(*r.ini, kIniName);
    const std::string ref = GetCurFilename();
    int slot = s.anmerkungen.Finden(ref);
    const bool neu = slot < 0;
    // A page without a note takes the free slot from the index; a negative value means there is
    // none, and nothing is stored.
    if (neu) slot = s.anmerkungen.FreierSlot;
    if (slot < 0) return;
    const std::string n = std::to_string(slot);
    if (text.empty()) {
        // Clearing a note that does not exist leaves the ini file untouched.
        if (neu) return;
        r.ini->Write(kIniName, kAnmerkungen, "f" + n, "#");
        r.ini->Write(kIniName, kAnmerkungen, "t" + n, "#");
        r.ini->Write(kIniName, kAnmerkungen, "a" + n, "");
    } else {
        if (neu) {
            r.ini->Write(kIniName, kAnmerkungen, "f" + n, ref);
            r.ini->Write(kIniName, kAnmerkungen, "t" + n, browser::Bounded(s.fensterTitel, browser::kAnmerkTitel));
        }
        // The limit applies to the encoded text, and AnmerkungLesen passes the same limit when it
        // reads the key.
        r.ini->Write(kIniName, kAnmerkungen, "a" + n,
                     browser::Bounded(browser::AnmerkungKodieren(text), browser::kAnmerkText));
    }
    // The index is read again so that it matches the keys just written before the page is
    // reloaded.
    s.anmerkungen = browser::InitAnmerk(*r.ini, kIniName);
    if (!r.vexo6_flag) datei_laden(Modus::Neu);
}

}  // namespace ravendo
