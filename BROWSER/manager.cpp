/*
 * Gathers the notes, marker sets and bookmarks of one edition into a single table and carries
 * renames and deletions back to the place each entry came from. Fuellen builds the table and has
 * to run first; Sortiert returns indexes into it, and Umbenennen and Loeschen expect such an
 * index, not a row of the sorted view. Kind and number together address an entry's store: numbered
 * keys in a settings section, or a position in the bookmark list. Deleted entries stay as
 * Geloescht, so indexes handed out earlier hold until the next Fuellen.
 */
#include "BROWSER/manager.h"

#include <algorithm>

#include "BROWSER/text.h"

namespace browser {

namespace {

constexpr size_t kTitel = 59;

// Any kind other than Anmerkung gives the marker section, so callers must deal with Lesezeichen
// and Geloescht before asking.
std::string_view Section(ManagerArt art) { return art == ManagerArt::Anmerkung ? "Anmerkungen" : "Farbmarker"; }

std::string Key(std::string_view prefix, int n) { return std::string(prefix) + std::to_string(n); }

}  // namespace

std::string ManagerArtText(ManagerArt art) {
    switch (art) {
    case ManagerArt::Geloescht: return "(gel\xF6scht)";
    case ManagerArt::Lesezeichen: return "Lesezeichen";
    case ManagerArt::Anmerkung: return "Anmerkung";
    case ManagerArt::Farbmarker: return "Farbmarker";
    }
    return {};
}

std::string ManagerSpalte(const TManagerEintrag& e, int column) {
    switch (column) {
    case 0: return e.Title;
    case 1: return ManagerArtText(e.Art);
    case 2: return DatumText(e.Date);
    }
    return {};
}

int ManagerVergleich(const TManagerEintrag& a, const TManagerEintrag& b, int column) {
    switch (column) {
    case 0: {
        const size_t n = std::min(a.Title.size(), b.Title.size());
        for (size_t i = 0; i < n; ++i) {
            const int d = static_cast<unsigned char>(a.Title[i]) - static_cast<unsigned char>(b.Title[i]);
            if (d != 0) return d;
        }
        // Equal up to the shorter length: the shorter title sorts first.
        return a.Title.size() < b.Title.size() ? -1 : (a.Title.size() > b.Title.size() ? 1 : 0);
    }
    case 1: return static_cast<int>(a.Art) - static_cast<int>(b.Art);
    case 2: return a.Date < b.Date ? -1 : (a.Date > b.Date ? 1 : 0);
    }
    return 0;
}

void TManager::Fuellen() {
    entries_.clear();
    changed_ = false;
    for (ManagerArt art : {ManagerArt::Anmerkung, ManagerArt::Farbmarker}) {
        const std::string_view section = Section(art);
        for (int n = 0; n < kMaxAnmerkungen; ++n) {
            const std::string f = ini_.Read(file_, section, Key("f", n), "@", kAnmerkReferenz);
            // The default "@" shows that no key has this number and ends the section, so the
            // numbering may have no holes. A value beginning "#" is a deleted entry and is just
            // skipped.
            if (f == "@") break;
            if (!f.empty() && f[0] == '#') continue;
            TManagerEintrag e;
            e.Art = art;
            e.Reference = f;
            e.Title = ini_.Read(file_, section, Key("t", n), "", kTitel);
            e.Date = myatoi(ini_.Read(file_, section, Key("d", n), "0", 20));
            e.Number = n;
            entries_.push_back(std::move(e));
        }
    }
    const auto& b = bookmarks_.Eintraege();
    for (size_t i = 0; i < b.size(); ++i) {
        TManagerEintrag e;
        e.Art = ManagerArt::Lesezeichen;
        e.Title = Bounded(b[i].Title, kTitel);
        e.Reference = b[i].Reference;
        e.Date = b[i].Date;
        e.Number = static_cast<int>(i);
        entries_.push_back(std::move(e));
    }
}

std::vector<size_t> TManager::Sortiert(int column) const {
    std::vector<size_t> order(entries_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return ManagerVergleich(entries_[a], entries_[b], column) < 0;
    });
    return order;
}

void TManager::Umbenennen(size_t entry, std::string_view title) {
    if (entry >= entries_.size()) return;
    TManagerEintrag& e = entries_[entry];
    if (e.Art == ManagerArt::Geloescht) return;
    changed_ = true;
    e.Title = Bounded(title, kTitel);
    if (e.Art == ManagerArt::Lesezeichen)
        bookmarks_.Umbenennen(static_cast<size_t>(e.Number), e.Title);
    else
        ini_.Write(file_, Section(e.Art), Key("t", e.Number), e.Title);
}

void TManager::Loeschen(size_t entry) {
    if (entry >= entries_.size()) return;
    TManagerEintrag& e = entries_[entry];
    if (e.Art == ManagerArt::Geloescht) return;
    changed_ = true;
    if (e.Art == ManagerArt::Lesezeichen) {
        bookmarks_.Loeschen(static_cast<size_t>(e.Number));
        // Bookmark numbers are list positions: once number 2 is gone, entries 3 and 4 become 2 and
        // 3, so that later calls reach the right bookmark.
        for (auto& other : entries_)
            if (other.Art == ManagerArt::Lesezeichen && other.Number > e.Number) --other.Number;
    } else {
        const std::string_view section = Section(e.Art);
        const std::string data = e.Art == ManagerArt::Anmerkung ? Key("a", e.Number) : Key("", e.Number);
        // Overwriting with "#" keeps the number occupied, so Fuellen still gets to the higher
        // ones. Note 4 covers f4, t4, d4 and a4; marker set 4 has its data under plain "4".
        for (const std::string& key : {Key("f", e.Number), Key("t", e.Number), Key("d", e.Number), data})
            ini_.Write(file_, section, key, "#");
    }
    e.Art = ManagerArt::Geloescht;
    e.Title.clear();
    e.Date = 0;
}

}  // namespace browser
