#pragma once
// The macro recorder ("Aufzeichnung"): up to 200 page positions (link and
// title), replayed step by step, reordered in its dialog and kept in macro
// files "*.gma" ("GAMAK", the count, then a link line and a title line per
// entry, lines ended by CR LF).
#include <string>
#include <string_view>
#include <vector>

namespace browser {

inline constexpr size_t kMaxMakro = 200;
inline constexpr size_t kMakroText = 127;

struct TMakroEintrag {
    std::string Link;
    std::string Title;
    friend bool operator==(const TMakroEintrag&, const TMakroEintrag&) = default;
};

// What a step asks to be done: show the link, or show the message (with
// its caption), or nothing.
struct TMakroSchritt {
    std::string Link;
    std::string Message;
    std::string Caption;
};

class TMakro {
public:
    // 300.
    void Leeren();
    // 301: records a position; the limit message when 200 are recorded.
    TMakroSchritt Aufzeichnen(std::string_view link, std::string_view title);
    // `Makro_Abspielen`: the entry's link (it becomes the current position).
    TMakroSchritt Abspielen(int index);
    // 305 to 308.
    TMakroSchritt Letzter() { return Abspielen(static_cast<int>(entries_.size()) - 1); }
    TMakroSchritt Naechster() { return Abspielen(position_ + 1); }
    TMakroSchritt Voriger() { return Abspielen(position_ - 1); }
    TMakroSchritt Erster() { return Abspielen(0); }

    // The dialog's buttons on the selected line (-1 = none); the message
    // ("" when done) and the line selected afterwards.
    std::string Hoch(int& selected);
    std::string Runter(int& selected);
    std::string Loeschen(int& selected);

    // The file text, and reading one (false with the message).
    std::string DateiText() const;
    bool DateiLesen(std::string_view text, std::string& message);

    const std::vector<TMakroEintrag>& Eintraege() const { return entries_; }
    int Position() const { return position_; }

    // The macro file name buffer (at most 259 characters).
    std::string Dateiname = "makro1.gma";

private:
    std::vector<TMakroEintrag> entries_;
    int position_ = 0;
};

TMakro& Makro();

}  // namespace browser
