/*
 * Keeps notes as numbered slots in one section of a settings file and moves them between there and
 * the dialog. Oeffnen builds the combo lines and decides which slot is edited; Zeigen, Speichern
 * and Waehlen then work on that slot, so it has to run first. Page reference, title and date of a
 * new note are held in memory until Speichern writes them.
 */
#include "BROWSER/anmerkung.h"

#include "BROWSER/lesezeichen.h"
#include "BROWSER/text.h"
#include "platform/rtl/format.h"

namespace browser {

namespace {

constexpr char kBruch = '\xB7';
constexpr std::string_view kSection = "Anmerkungen";

std::string Key(char c, int n) { return std::string(1, c) + std::to_string(n); }

}  // namespace

std::string AnmerkungKodieren(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += kBruch;
            out += kBruch;
        } else {
            out += c;
        }
    }
    return out;
}

std::string AnmerkungDekodieren(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        // Pairs are taken from the left, so of three such characters in a row the first two become
        // a line break and the third stays.
        if (stored[i] == kBruch && i + 1 < stored.size() && stored[i + 1] == kBruch) {
            out += "\r\n";
            ++i;
        } else {
            out += stored[i];
        }
    }
    return out;
}

// The number is split arithmetically and padded to two places each: 50324 gives 5, 3 and 24, so
// "050324".
std::string AnmerkDatum(int ddmmyy) {
    return platform::rtl::FormatText("%.2d%.2d%.2d", ddmmyy / 10000 % 100, ddmmyy / 100 % 100, ddmmyy % 100);
}

std::string TAnmerkDialog::Oeffnen(int shownSlot, std::string_view pageReference, std::string_view pageTitle,
                                   int today) {
    topics_.clear();
    slots_.clear();
    isNew_ = true;
    changed_ = false;
    pageReference_ = Bounded(pageReference, kAnmerkReferenz);
    pageTitle_ = Bounded(pageTitle, kAnmerkTitel);
    date_ = AnmerkDatum(today);
    int freeSlot = -1;
    int n = 0;
    for (; n < kMaxAnmerkungen; ++n) {
        const std::string f = ini_.Read(file_, kSection, Key('f', n), "@", kAnmerkReferenz);
        // Slots are read in order up to the first missing key, and n is then the next unused
        // number. Of several freed slots the last one found is remembered.
        if (f == "@") break;
        if (f == "#") {
            freeSlot = n;
            continue;
        }
        topics_.push_back(ini_.Read(file_, kSection, Key('t', n), "(?)", kAnmerkTitel));
        slots_.push_back(n);
    }
    std::string message;
    if (shownSlot < 0 || shownSlot >= kMaxAnmerkungen) {
        topics_.push_back(pageTitle_);
        slots_.push_back(-1);
        selected_ = static_cast<int>(topics_.size()) - 1;
        // A freed slot is used before a new number. With slot 0 used, 1 freed and 2 used, n ends
        // at 3 but the note goes to slot 1.
        slot_ = freeSlot >= 0 ? freeSlot : n;
        if (slot_ >= kMaxAnmerkungen) message = "Weitere Anmerkungen k\xF6nnen nicht mehr gespeichert werden!";
        slots_.back() = slot_;
    } else {
        date_ = ini_.Read(file_, kSection, Key('d', shownSlot), date_, 6);
        slot_ = shownSlot;
        selected_ = -1;
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i] == shownSlot) selected_ = static_cast<int>(i);
        isNew_ = false;
    }
    return message;
}

std::string TAnmerkDialog::Zeigen(std::string& page) {
    if (slot_ < 0 || slot_ >= kMaxAnmerkungen) {
        page = pageReference_;
        return {};
    }
    const std::string f = ini_.Read(file_, kSection, Key('f', slot_), "", kAnmerkReferenz);
    page = f.size() < 2 ? pageReference_ : f;
    return AnmerkungDekodieren(ini_.Read(file_, kSection, Key('a', slot_), "", kAnmerkText));
}

void TAnmerkDialog::Speichern(std::string_view text, bool closing) {
    // No slot is left for a new note: nothing can be stored.
    if (slot_ < 0 || slot_ >= kMaxAnmerkungen) return;
    // An empty text frees the slot only on closing; when another line is chosen it is stored as an
    // empty note.
    if (!text.empty() || !closing) {
        if (isNew_) {
            ini_.Write(file_, kSection, Key('f', slot_), pageReference_);
            ini_.Write(file_, kSection, Key('t', slot_), pageTitle_);
            ini_.Write(file_, kSection, Key('d', slot_), date_);
        }
        ini_.Write(file_, kSection, Key('a', slot_), Bounded(AnmerkungKodieren(text), kAnmerkText));
    } else {
        // The mark keeps the list going: without the key Oeffnen would stop here and miss the
        // slots behind it.
        ini_.Write(file_, kSection, Key('f', slot_), "#");
        ini_.Write(file_, kSection, Key('t', slot_), "#");
        ini_.Write(file_, kSection, Key('a', slot_), "");
    }
    changed_ = true;
}

std::string TAnmerkDialog::Waehlen(int line, std::string_view editedText) {
    if (line < 0 || static_cast<size_t>(line) >= slots_.size()) return {};
    // Stored first, because the lines below move slot_ and isNew_ on to the other note.
    Speichern(editedText, false);
    // The new note now has its slot; it is no longer new.
    selected_ = line;
    slot_ = slots_[static_cast<size_t>(line)];
    isNew_ = false;
    std::string page;
    Zeigen(page);
    const std::string f = ini_.Read(file_, kSection, Key('f', slot_), "", kAnmerkReferenz);
    return f.size() < 2 ? std::string() : f;
}

}  // namespace browser
