/*
 * Holds a recorded list of links with titles that can be replayed, reordered and turned into text
 * and back. Aufzeichnen and Abspielen answer with a step that carries a link or a message with its
 * caption; the editing methods return a message, empty on success. Abspielen moves the playing
 * position, and Loeschen keeps it inside the list.
 */
#include "BROWSER/makro.h"

#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"

namespace browser {

namespace {

TMakroSchritt Meldung(std::string message, std::string caption) { return {{}, std::move(message), std::move(caption)}; }

constexpr std::string_view kKeineAuswahl = "Es ist kein Eintrag ausgew\xE4hlt";

}  // namespace

void TMakro::Leeren() {
    entries_.clear();
    position_ = 0;
}

TMakroSchritt TMakro::Aufzeichnen(std::string_view link, std::string_view title) {
    if (entries_.size() >= kMaxMakro)
        return Meldung("Max. 200 Positionen k\xF6nnnen aufgezeichnet werden.", "Fehler");
    entries_.push_back({Bounded(link, kMakroText), Bounded(title, kMakroText)});
    // Neither link nor message: the entry was recorded and there is nothing to show.
    return {};
}

TMakroSchritt TMakro::Abspielen(int index) {
    if (entries_.empty()) return Meldung("Es ist noch keine Position aufgezeichnet worden.", "Fehler");
    if (index < 0) return Meldung("Anfang der Aufzeichnung erreicht", "Hinweis");
    if (static_cast<size_t>(index) >= entries_.size()) return Meldung("Ende der Aufzeichnung erreicht", "Hinweis");
    // Reached only for a valid index. Stepping past either end leaves the position where it was,
    // so playing can continue from there.
    position_ = index;
    return {entries_[static_cast<size_t>(index)].Link, {}, {}};
}

std::string TMakro::Hoch(int& selected) {
    // A negative index stands for no selection, as Loeschen leaves it when the list becomes empty.
    if (selected < 0 || static_cast<size_t>(selected) >= entries_.size()) return std::string(kKeineAuswahl);
    if (selected == 0) return "Der Anfang der Liste die bereits erreicht";
    std::swap(entries_[static_cast<size_t>(selected)], entries_[static_cast<size_t>(selected) - 1]);
    return {};
}

std::string TMakro::Runter(int& selected) {
    if (selected < 0 || static_cast<size_t>(selected) >= entries_.size()) return std::string(kKeineAuswahl);
    if (static_cast<size_t>(selected) + 1 == entries_.size()) return "Das Ende der Liste die bereits erreicht";
    std::swap(entries_[static_cast<size_t>(selected)], entries_[static_cast<size_t>(selected) + 1]);
    // The selection follows the entry that was moved down.
    ++selected;
    return {};
}

std::string TMakro::Loeschen(int& selected) {
    if (entries_.empty()) return "Die Liste ist bereits leer";
    if (selected < 0 || static_cast<size_t>(selected) >= entries_.size()) return std::string(kKeineAuswahl);
    entries_.erase(entries_.begin() + selected);
    // Keeps the position on an existing entry: with three entries and position 2, a deletion
    // leaves two entries and position 1. An empty list has position 0.
    if (position_ >= static_cast<int>(entries_.size())) position_ = entries_.empty() ? 0 : static_cast<int>(entries_.size()) - 1;
    // After the last entry is deleted, the selection moves to the new last one; deleting the only
    // entry gives -1.
    if (static_cast<size_t>(selected) >= entries_.size()) selected = static_cast<int>(entries_.size()) - 1;
    return {};
}

std::string TMakro::DateiText() const {
    // Two header lines, the mark and the count, come before two lines per entry, so a list with
    // one entry makes four lines. DateiLesen relies on this layout.
    std::string text = "GAMAK\r\n" + std::to_string(entries_.size()) + "\r\n";
    for (const TMakroEintrag& e : entries_) text += e.Link + "\r\n" + e.Title + "\r\n";
    return text;
}

bool TMakro::DateiLesen(std::string_view text, std::string& message) {
    const std::vector<std::string> lines = TextZeilen(text, 79);
    if (lines.empty() || !IStartsWith(lines[0], "GAMAK")) {
        message = "Die Datei hat ein unbekanntes Format.";
        return false;
    }
    // The entries' lines are read with their own limit.
    std::vector<std::string> rest = TextZeilen(text, kMakroText);
    int64_t count = 0;
    if (rest.size() < 2 || !ReadCount(rest[1], count) || count < 0) {
        message = "Die Datei hat ein unbekanntes Format.";
        return false;
    }
    std::vector<TMakroEintrag> read;
    // The stored count is only an upper bound; reading also ends at kMaxMakro entries or when the
    // lines run out.
    for (size_t i = 0; static_cast<int64_t>(i) < count && read.size() < kMaxMakro; ++i) {
        const size_t at = 2 + 2 * i;
        if (at >= rest.size()) break;
        read.push_back({rest[at], at + 1 < rest.size() ? rest[at + 1] : std::string()});
    }
    // The list is replaced only here, so a refused file leaves the current recording untouched.
    entries_ = std::move(read);
    position_ = 0;
    return true;
}

TMakro& Makro() {
    static TMakro m;
    return m;
}

}  // namespace browser
