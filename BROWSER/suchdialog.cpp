/*
 * Serves the search dialog: it lists index words for a typed prefix, runs a search, moves through
 * the hits and supplies the text and sort order of the result list. All hit functions work on the
 * one state behind Suche(). SucheStarten fills it and sets the current hit to 0, so it has to run
 * before the others have anything to show.
 */
#include "BROWSER/suchdialog.h"

#include <algorithm>

#include "BROWSER/browserhost.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/suche.h"
#include "BROWSER/text.h"
#include "BROWSER/zeilenleser.h"
#include "platform/rtl/format.h"

namespace browser {

namespace {

// While this is null, hits open through the normal link command.
TTrefferOeffner g_oeffner = nullptr;

void Error(std::string_view text) { Host().Meldung(text, "Fehler:"); }

// The low five bits give the place in the alphabet: "A" is 65 and gives 1, "B" gives 2. Characters
// outside the range share slot 0.
int SlotZiffer(char c) {
    const auto u = static_cast<unsigned char>(my_conv(c));
    return u >= 'A' && u <= 'y' ? u & 31 : 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of the text (bounded, so a long run of
// digits cannot overflow).
unsigned long long Number(std::string_view t, size_t& digits) {
    unsigned long long v = 0;
    digits = 0;
    while (digits < t.size() && IsDigit(t[digits])) {
        // Below this limit, times ten plus a digit still fits into 64 bits. Later digits are
        // counted but no longer change the value.
        if (v < 100000000000000000ULL) v = v * 10 + static_cast<unsigned>(t[digits] - '0');
        ++digits;
    }
    return v;
}

}  // namespace

std::vector<std::string> suche_stichw(std::string_view prefix) {
    std::vector<std::string> out;
    const int d1 = prefix.empty() ? 0 : SlotZiffer(prefix[0]);
    const int d2 = prefix.size() < 2 ? 0 : SlotZiffer(prefix[1]);
    platform::os::File idx = mfopen("index\\words.idx");
    if (!idx) {
        Error("Indexdatei INDEX\\WORDS.IDX nicht gefunden");
        return out;
    }
    uint32_t offset = 0xFFFFFFFFu;
    // The index holds 1024 offsets of four bytes, low byte first, one for each pair of first
    // letters: slots 1 and 2 give 1 * 32 + 2 = 34, at byte 136. 0xFFFFFFFF marks an unused slot,
    // so the search moves on to the next pair that has words.
    for (int slot = d1 * 32 + d2; slot < 1024 && offset == 0xFFFFFFFFu; ++slot) {
        unsigned char b[4];
        if (idx.ReadAt(static_cast<int64_t>(slot) * 4, b, 4) != 4) break;
        offset = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                 static_cast<uint32_t>(b[3]) << 24;
    }
    platform::os::File dat = cd_fopen("index\\words.dat");
    if (!dat) {
        Error("Indexdatei INDEX\\WORDS.DAT nicht gefunden");
        return out;
    }
    if (offset == 0xFFFFFFFFu) return out;
    TZeilenLeser r(dat, offset);
    std::string line;
    // The loop is bounded twice, by the lines read and by the lines listed.
    for (size_t n = 0; n < kMaxUebersprungen && out.size() < kMaxStichwortZeilen && r.Next(line, kMaxStichwortZeile);
         ++n) {
        // Only words in front of the prefix are skipped. The list starts at the first word not
        // below it and runs on, even past words that begin with it.
        if (my_strcmp(line, prefix) < 0) continue;
        std::replace(line.begin(), line.end(), '=', '\t');
        out.push_back(line);
    }
    return out;
}

void TStichwortZaehler::Eingabe(std::string_view text) {
    prefix_ = std::string(text.substr(0, kMaxStichwortPrefix));
    counter_ = 1;
}

// The counter is 0 at rest and 1 after typing. The first tick raises it to 2, the second reports
// true once and goes back to rest. Each new input restarts at 1, so nothing is reported while
// typing goes on; an empty prefix or one starting with a space never is.
bool TStichwortZaehler::Tick() {
    if (counter_ == 0) return false;
    if (counter_ == 2) {
        counter_ = 0;
        return !prefix_.empty() && prefix_[0] != ' ';
    }
    ++counter_;
    return false;
}

// Returns 0 only when there is at least one hit. The search runs with the synonyms replaced, while
// the message for no hits shows the text as typed.
int SucheStarten(std::string_view typed) {
    TSuchStand& s = Suche();
    s.LetzteAnfrage = std::string(typed.substr(0, kMaxAnfrage));
    s.GesuchteAnfrage = synonyme_ersetzen(s.LetzteAnfrage);
    const int r = suche_starten(s.GesuchteAnfrage);
    if (r != 0) {
        Error(platform::rtl::FormatText("Fehler %d aufgetreten", r));
        return r;
    }
    if (s.Ergebnis.empty()) {
        Host().Meldung(platform::rtl::FormatText("Der Suchausdruck '%s' wurde nicht gefunden", s.LetzteAnfrage),
                       "Hinweis");
        return 1;
    }
    s.AktuellerTreffer = 0;
    return 0;
}

void springe_zu(int index) {
    const TSuchStand& s = Suche();
    if (index < 0 || static_cast<size_t>(index) >= s.Ergebnis.size()) return;
    // The two index files are opened here only as a test, so that a missing one gets its own
    // message before the page path is looked up.
    if (!mfopen("index\\dateien.dat")) {
        Error("Indexdatei DATEIEN.DAT nicht gefunden");
        return;
    }
    if (!mfopen("index\\dateien.idx")) {
        Error("Indexdatei DATEIEN.IDX nicht gefunden");
        return;
    }
    std::string link = SeitenPfad(s.Ergebnis[static_cast<size_t>(index)].Seite);
    if (link.empty()) return;
    // The mark leads to the first hit within the page; ".qd6" targets go without it.
    if (link.size() > 4 && !IEndsWith(link, ".qd6")) link += "#_hit1";
    // An opener that has been set takes the link over completely; folder and dispatch flags then
    // stay untouched.
    if (g_oeffner) {
        g_oeffner(link);
        return;
    }
    DataFolderCurrent();
    Dispatch().FromSearch = true;
    Dispatch().TargetScroll = 0;
    Cmd_Hyperlink(link);
}

void SetTrefferOeffner(TTrefferOeffner open) { g_oeffner = open; }

void naechste_fundstelle(int step) {
    TSuchStand& s = Suche();
    const int next = s.AktuellerTreffer + step;
    // The current hit changes only when the target exists. With 5 hits and the current one at 4, a
    // step of 1 shows the message and stays at 4.
    if (next >= 0 && static_cast<size_t>(next) < s.Ergebnis.size()) {
        s.AktuellerTreffer = next;
        springe_zu(next);
    } else {
        Host().Meldung("Keine weiteren Fundstellen", "Hinweis");
    }
}

std::string ErgebnisLabel() {
    const std::string& q = Suche().GesuchteAnfrage;
    const std::string shown = q.size() > kMaxLabelAnfrage ? q.substr(0, kMaxLabelAnfrage) + "..." : q;
    return "Suchbegriff: " + shown;
}

std::string ErgebnisTitel() {
    return platform::rtl::FormatText("Suchergebnis (%d Fundstellen)", static_cast<int>(Suche().Ergebnis.size()));
}

std::string ListViewText(int row, int column) {
    const auto& rows = Suche().Ergebnis;
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return {};
    const TSuchZeile& r = rows[static_cast<size_t>(row)];
    switch (column) {
        case 0: return r.Text;
        case 1: return r.Abschnitt;
        default: return std::to_string(row + 1);
    }
}

int lv_strcmp(std::string_view a, std::string_view b) {
    // Stops at the first difference or at the first digit, even if both texts have the same one,
    // so that numbers are compared from their first digit: "Teil 9" comes before "Teil 10".
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i] && !IsDigit(a[i])) ++i;
    if (i >= a.size() && i >= b.size()) return 0;
    // The end of a text counts as character 0, so "ab" sorts before "abc".
    const char ca = i < a.size() ? a[i] : '\0', cb = i < b.size() ? b[i] : '\0';
    if (IsDigit(ca) && IsDigit(cb)) {
        size_t da, db;
        const unsigned long long na = Number(a.substr(i), da), nb = Number(b.substr(i), db);
        (void)da, (void)db;
        return na < nb ? -1 : na > nb ? 1 : 0;
    }
    return static_cast<unsigned char>(ca) > static_cast<unsigned char>(cb) ? 1 : -1;
}

int ListViewCompareProc(int a, int b, int column) {
    // Column 2 shows the row number, so comparing the rows themselves brings back the order of the
    // search result.
    if (column == 2) return a < b ? -1 : a > b ? 1 : 0;
    return lv_strcmp(ListViewText(a, column), ListViewText(b, column));
}

}  // namespace browser
