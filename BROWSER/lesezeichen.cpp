/*
 * Moves bookmarks, page notes and colour markers between the edition settings and memory. Notes
 * and marker sets share one slot scheme: key "f" plus the slot number holds the page reference,
 * and for marker sets the bare number holds the marker list. InitAnmerk and InitFarbmark build the
 * slot lists; for each page shown, CheckAnmerkung and CheckFarbmark then look up its slot and
 * leave it in Gezeigt.
 */
#include "BROWSER/lesezeichen.h"

#include <algorithm>
#include <cstdint>

#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"

namespace browser {

namespace {

std::string Num(int n) { return std::to_string(n); }

// Default for a missing key. It ends the list, while a key with an empty value still counts as a
// slot.
constexpr std::string_view kEnde = "@";

TSeitenListe ListeLesen(IProfil& ini, std::string_view file, std::string_view section) {
    TSeitenListe list;
    for (int n = 0; n < kMaxAnmerkungen; ++n) {
        const std::string f = ini.Read(file, section, "f" + Num(n), kEnde, kAnmerkReferenz);
        if (f == kEnde) break;
        if (!f.empty() && f[0] == '#') {
            // A deleted slot stays in the list as an empty place, so that the index remains equal
            // to the key number. With f0 "a", f1 "#", f2 "b" and no f3 there are three slots and
            // FreierSlot is 1.
            list.Slots.emplace_back();
            if (list.FreierSlot < 0) list.FreierSlot = n;
        } else {
            list.Slots.emplace_back(f);
        }
    }
    // Without a deleted slot the next unused number is free; when all 150 are taken, FreierSlot
    // stays -1.
    if (list.FreierSlot < 0 && list.Slots.size() < static_cast<size_t>(kMaxAnmerkungen))
        list.FreierSlot = static_cast<int>(list.Slots.size());
    return list;
}

// A number of the marker list; false when none stands there.
bool Zahl(std::string_view text, size_t& at, int& value) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at) return false;
    int64_t v = 0;
    if (!ReadCount(text.substr(at, end - at), v)) return false;
    value = static_cast<int>(std::min<int64_t>(v, INT32_MAX));
    // Behind the last number this lies one past the end of the text; the next call then finds no
    // digit and returns false before it cuts a piece out. For "12,5" the position goes from 0 to 3
    // to 5.
    at = end + 1;   // the separator
    return true;
}

}  // namespace

void TLesezeichenListe::Lesen(IProfil& ini, std::string_view file) {
    entries_.clear();
    int count = myatoi(ini.Read(file, "Lesezeichen", "Anzahl", "0", 20));
    // Keeps a negative or oversized stored count from driving the loop outside 0 to 20.
    count = std::clamp(count, 0, kMaxLesezeichen);
    for (int n = 0; n < count; ++n) {
        TLesezeichen b;
        // Three more than the title limit, for the "..." that Definieren appends to a long title.
        b.Title = ini.Read(file, "Lesezeichen", Num(n), "", kLesezeichenTitel + 3);
        b.Reference = ini.Read(file, "Lzfn", Num(n), "", kLesezeichenReferenz);
        b.Date = myatoi(ini.Read(file, "Lesezeichen", "d" + Num(n), "0", 20));
        entries_.push_back(std::move(b));
    }
}

void TLesezeichenListe::Schreiben(IProfil& ini, std::string_view file) const {
    // Lesen goes by this count, so keys with higher numbers left from a longer list are not read
    // back.
    ini.Write(file, "Lesezeichen", "Anzahl", Num(static_cast<int>(entries_.size())));
    for (size_t n = 0; n < entries_.size(); ++n) {
        const int i = static_cast<int>(n);
        ini.Write(file, "Lesezeichen", Num(i), entries_[n].Title);
        ini.Write(file, "Lzfn", Num(i), entries_[n].Reference);
        ini.Write(file, "Lesezeichen", "d" + Num(i), Num(entries_[n].Date));
    }
}

int TLesezeichenListe::Definieren(std::string_view title, std::string_view reference, int date,
                                  std::string& message) {
    if (entries_.size() >= static_cast<size_t>(kMaxLesezeichen)) {
        message = "Max. 20 Lesezeichen m\xF6glich!";
        return 0;
    }
    TLesezeichen b;
    b.Title = Bounded(title, kLesezeichenTitel);
    if (title.size() >= kLesezeichenTitel) b.Title += "...";
    b.Reference = Bounded(reference, kLesezeichenReferenz);
    b.Date = date;
    entries_.push_back(std::move(b));
    // The size after adding is the number counted from 1, as LesezeichenBefehl expects; Loeschen
    // and Umbenennen count from 0.
    return static_cast<int>(entries_.size());
}

void TLesezeichenListe::Loeschen(size_t index) {
    // The bookmarks behind the removed one move down by one number, so menu texts and commands
    // made earlier no longer match them.
    if (index < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TLesezeichenListe::Umbenennen(size_t index, std::string_view title) {
    if (index < entries_.size()) entries_[index].Title = Bounded(title, kLesezeichenTitel + 3);
}

std::string LesezeichenMenuText(int number, std::string_view title) {
    return "&" + Num(number) + " " + Bounded(title, 40);
}

int TSeitenListe::Finden(std::string_view reference) const {
    for (size_t n = 0; n < Slots.size(); ++n)
        if (Slots[n] && IEquals(*Slots[n], reference)) return static_cast<int>(n);
    return -1;
}

TSeitenListe InitAnmerk(IProfil& ini, std::string_view file) { return ListeLesen(ini, file, "Anmerkungen"); }
TSeitenListe InitFarbmark(IProfil& ini, std::string_view file) { return ListeLesen(ini, file, "Farbmarker"); }

void CheckAnmerkung(TSeitenListe& notes, std::string_view reference, std::string& page) {
    // Set before the size test, so the note is known as shown even when the icon does not fit into
    // the page.
    notes.Gezeigt = notes.Finden(reference);
    if (notes.Gezeigt < 0) return;
    if (page.size() + kAnmerkIcon.size() > kPageBufferSize) return;
    size_t at = 0;
    size_t body = page.find("<body");
    const size_t upper = page.find("<BODY");
    // Picks whichever spelling comes first. If neither occurs, body stays npos and the icon goes
    // to the start of the page.
    if (body == std::string::npos || (upper != std::string::npos && upper < body)) body = upper;
    if (body != std::string::npos) {
        const size_t gt = page.find('>', body);
        // If the body tag is never closed, the icon goes to the end of the page.
        at = gt == std::string::npos ? page.size() : gt + 1;
    }
    page.insert(at, kAnmerkIcon);
}

std::vector<TFarbmarke> FarbmarkenLesen(std::string_view value) {
    std::vector<TFarbmarke> marks;
    size_t at = 0;
    int count = 0;
    if (!Zahl(value, at, count)) return marks;
    count = std::min(count, kMaxFarbmarker);
    for (int i = 0; i < count; ++i) {
        TFarbmarke m;
        // Only complete triples are kept: "2,5,9,1,12,20" announces two markers but yields just
        // (5, 9, 1), because the second has no colour.
        if (!Zahl(value, at, m.From) || !Zahl(value, at, m.To) || !Zahl(value, at, m.Colour)) break;
        marks.push_back(m);
    }
    return marks;
}

std::string FarbmarkenText(const std::vector<TFarbmarke>& marks) {
    // The count written is the capped one, so it matches the triples that follow. One marker (5,
    // 9, 1) gives "1,5,9,1".
    const size_t n = std::min(marks.size(), static_cast<size_t>(kMaxFarbmarker));
    std::string s = Num(static_cast<int>(n));
    for (size_t i = 0; i < n; ++i)
        s += "," + Num(marks[i].From) + "," + Num(marks[i].To) + "," + Num(marks[i].Colour);
    return s;
}

std::vector<TFarbmarke> CheckFarbmark(TSeitenListe& sets, IProfil& ini, std::string_view file,
                                      std::string_view reference) {
    sets.Gezeigt = sets.Finden(reference);
    if (sets.Gezeigt < 0) return {};
    // An absent marker list reads as empty text, which FarbmarkenLesen turns into no markers.
    return FarbmarkenLesen(ini.Read(file, "Farbmarker", Num(sets.Gezeigt), "", kFarbmarkWert));
}

TMarkierungen& Markierungen() {
    static TMarkierungen m;
    return m;
}

}  // namespace browser
