/*
 * Keeps the frame's commands in one constant table, found by id or by key, builds menus from a
 * line-based text, and paces a timer. Both lookups run from the top and stop at the first match,
 * so the order of the rows decides wherever an id or a key occurs twice. The menu reader holds its
 * open submenus on a stack and hangs each one into its parent when it closes.
 */
#include "viewer/befehle.h"

#include "BROWSER/text.h"
#include "platform/win/window.h"

namespace viewer {

namespace w = platform::win;
using A = TBefehlsArt;

namespace {

// Every id that reaches the frame. Ids of a range (146-149, 230-234, 300-308,
// 1500-1599) are listed one by one where they have a text or key.
constexpr TBefehl kBefehle[] = {
    {102, "&Speichern unter...", 0, false, false, false, A::Seite, ""},
    {103, "&Definieren", 0, false, false, false, A::Seite, ""},
    {104, "&L\xF6" "schen...", 0, false, false, false, A::Seite, ""},
    {106, "", 0, false, false, false, A::Keine, ""},
    {107, "&Bisherige Themen", 0, false, false, false, A::Seite, ""},
    {108, "&Grafik ein/aus", 0, false, false, false, A::Seite, ""},
    {112, "&Anmerkung", 0, false, false, false, A::Seite, ""},
    {114, "Anmerkungs- und Markierungsmanager", 0, false, false, false, A::Seite, ""},
    {115, "&Index...\tF1", 0, false, false, false, A::DatenLink, "help\\inhalt.htm"},
    {117, "", 0, false, false, false, A::Seite, ""},
    {137, "&Suchen\tF7", w::VK_F7, false, false, false, A::Seite, ""},
    {146, "&640x480", 0, false, false, false, A::Keine, ""},
    {147, "&800x600", 0, false, false, false, A::Keine, ""},
    {148, "Automatisch &einstellen", 0, false, false, false, A::Keine, ""},
    {149, "&1024x768", 0, false, false, false, A::Keine, ""},
    {180, "Startseite", 0, false, false, false, A::Link, "inhalt.qd6"},
    {181, "&Zur\xFC" "ck\tESC", w::VK_ESCAPE, false, false, false, A::Link, "goback"},
    {181, "", w::VK_LEFT, false, false, true, A::Link, "goback"},
    {182, "&Inhalt\tF3", w::VK_F3, false, false, false, A::Inhalt, ""},
    {183, "Hilfe", w::VK_F1, false, false, false, A::DatenLink, "help\\inhalt.htm"},
    {184, "&N\xE4" "chste Fundstelle\tF9", w::VK_F9, false, false, false, A::Seite, ""},
    {185, "&Vorherige Fundstelle\tF8", w::VK_F8, false, false, false, A::Seite, ""},
    {57680, "", w::VK_F6, false, false, false, A::Keine, ""},
    {57681, "", w::VK_F6, true, false, false, A::Keine, ""},
    {186, "Su&chergebnis...", w::VK_F6, false, false, false, A::Seite, ""},
    {187, "Vorw\xE4" "rts\t->", w::VK_RIGHT, false, false, false, A::Vorwaerts, ""},
    {188, "R\xFC" "ckw\xE4" "rts\t<-", w::VK_LEFT, false, false, false, A::Rueckwaerts, ""},
    {190, "Inhalt ein/aus", 0, false, false, false, A::Inhalt, ""},
    {191, "Gesamtinhalt", 0, false, false, false, A::DatenLink, "listen\\ges_list.htm"},
    {192, "Sitemap", 0, false, false, false, A::Link, "inhalt.qd6"},
    {210, "Durchf\xFC" "hrungsanweisungen einbeziehen", 0, false, false, false, A::Seite, ""},
    {220, "&Inhaltsverzeichnis (akt. Text)\tF5", w::VK_F5, false, false, false, A::Seite, ""},
    {230, "", 0, false, false, false, A::Seite, ""},
    {231, "", 0, false, false, false, A::Seite, ""},
    {232, "", 0, false, false, false, A::Seite, ""},
    {233, "", 0, false, false, false, A::Seite, ""},
    {234, "", 0, false, false, false, A::Seite, ""},
    {235, "Symbolprogramm starten", 0, false, false, false, A::Seite, ""},
    {237, "", 0, false, false, false, A::Seite, ""},
    {238, "", 0, false, false, false, A::Seite, ""},
    {239, "", 0, false, false, false, A::Seite, ""},
    {240, "&Drucken", 0, false, false, false, A::Drucken, ""},
    {301, "", w::VK_F11, false, false, false, A::Seite, ""},
    {306, "", w::VK_F12, false, false, false, A::Seite, ""},
    {308, "", w::VK_F12, true, false, false, A::Seite, ""},
    {309, "", 0, false, false, false, A::Seite, ""},
    {310, "", 0, false, false, false, A::Seite, ""},
    {311, "", 0, false, false, false, A::Seite, ""},
    {312, "Startseite", 0, false, false, false, A::Link, "m1.qd6"},
    {32771, "", w::VK_F3, false, true, false, A::Seite, ""},
    {32773, "", w::VK_F1, false, true, false, A::Seite, ""},
    {57607, "Drucken", 0, false, false, false, A::Drucken, ""},
    {57634, "&Kopieren\tStrg+C", 0, false, false, false, A::Keine, ""},
    {57635, "A&usschneiden\tStrg+X", 0, false, false, false, A::Keine, ""},
    {57637, "E&inf\xFC" "gen\tStrg+V", 0, false, false, false, A::Keine, ""},
    {57664, "Inf&o...", 0, false, false, false, A::Keine, ""},
    {57665, "&Beenden", 0, false, false, false, A::Rahmen, ""},
    {59392, "&Symbolleiste", 0, false, false, false, A::Rahmen, ""},
    {59393, "S&tatusleiste", 0, false, false, false, A::Rahmen, ""},
};

}  // namespace

std::span<const TBefehl> Befehlstabelle() { return kBefehle; }

// Id 181 has two rows with different keys; the first is returned, which is the one that carries
// the menu text. The pointer leads into the constant table, so it stays valid and nobody has to
// free it. An unknown id gives null.
const TBefehl* FindeBefehl(int id) {
    for (const auto& b : kBefehle)
        if (b.Id == id) return &b;
    return nullptr;
}

// The modifiers must match exactly, so a key pressed with an extra one is not found under its
// plain row. Plain F6 stands in the rows 57680 and 186; the upper one, 57680, wins, and moving the
// rows would change what the key does.
const TBefehl* BefehlZuTaste(unsigned vk, bool shift, bool ctrl, bool alt) {
    // Rows without a key hold 0 there. Without this test a key code of 0 and no modifiers would
    // match the first of them, id 102.
    if (vk == 0) return nullptr;
    for (const auto& b : kBefehle)
        if (b.Key == vk && b.Shift == shift && b.Ctrl == ctrl && b.Alt == alt) return &b;
    return nullptr;
}

// Reads one entry per line: POPUP opens a submenu, a closing brace ends it, and MENUITEM adds an
// item to the innermost open one, or to the root. Other lines are ignored. Empty text gives a root
// without items.
TMenuEintrag LeseTextMenu(std::string_view text) {
    TMenuEintrag root;
    root.Popup = true;
    std::vector<TMenuEintrag> open;   // the open submenus, innermost last (at most four)
    // Looked up afresh at each use, because pushing to or popping from the vector can leave an
    // earlier reference dangling.
    auto innermost = [&]() -> TMenuEintrag& { return open.empty() ? root : open.back(); };
    size_t i = 0;
    while (i < text.size()) {
        // A line is taken up to 79 characters. The rest of a longer one is not skipped but read as
        // the next line: 120 characters come out as 79 and 41.
        std::string line;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n' && line.size() < 79) line += text[i++];
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
        // A backslash followed by t, written as two characters in the text, becomes a real tab,
        // which sets the key name apart from the label.
        std::string tabbed;
        for (size_t k = 0; k < line.size(); ++k) {
            if (line[k] == '\\' && k + 1 < line.size() && line[k + 1] == 't') {
                tabbed += '\t';
                ++k;
            } else {
                tabbed += line[k];
            }
        }
        line = std::move(tabbed);
        if (browser::IStartsWith(line, "POPUP")) {
            // With four submenus open, a further POPUP line is passed over, and the items after it
            // land in the fourth.
            if (open.size() >= 4) continue;
            TMenuEintrag sub;
            sub.Popup = true;
            // The text starts after "POPUP" and one separating character and is cut to 39
            // characters; a line with nothing behind that gets an empty text.
            sub.Text = browser::Bounded(line.size() > 6 ? std::string_view(line).substr(6) : "", 39);
            open.push_back(std::move(sub));
        } else if (!line.empty() && line[0] == '}') {
            if (open.empty()) continue;
            // The submenu is taken off the stack before innermost() is called, so that the call
            // names its parent and not the submenu itself. A brace with nothing open was passed
            // over above.
            TMenuEintrag sub = std::move(open.back());
            open.pop_back();
            innermost().Items.push_back(std::move(sub));
        } else if (browser::IStartsWith(line, "MENUITEM SEPARATOR")) {
            // This case has to be tested before the plain MENUITEM, which starts with the same
            // word; there a separator would be dropped for want of a comma.
            TMenuEintrag sep;
            sep.Separator = true;
            innermost().Items.push_back(sep);
        } else if (browser::IStartsWith(line, "MENUITEM")) {
            // The id follows the last comma, so a label may contain commas: "MENUITEM Laden,
            // speichern,102" gives the id 102 and the text "Laden, speichern". A line without a
            // comma has no id and is dropped.
            const size_t comma = line.rfind(',');
            if (comma == std::string::npos) continue;
            TMenuEintrag item;
            item.Id = browser::myatoi(std::string_view(line).substr(comma + 1));
            // The label starts at position 9, behind "MENUITEM" and one character. For
            // "MENUITEM,5" the comma is at 8; the test yields an empty text there and keeps the
            // length from going below zero.
            item.Text = comma > 9 ? line.substr(9, comma - 9) : std::string();
            innermost().Items.push_back(std::move(item));
        }
    }
    // Submenus left open at the end are closed into their parents.
    while (!open.empty()) {
        // Closing runs from the innermost outwards, so each submenu has its own children before it
        // moves into its parent.
        TMenuEintrag sub = std::move(open.back());
        open.pop_back();
        innermost().Items.push_back(std::move(sub));
    }
    return root;
}

// Lets a tick through when more than 20 units have passed since last_. The unsigned difference
// stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 it is 32.
bool TTickPacer::Tick(uint32_t now) {
    if (static_cast<uint32_t>(now - last_) <= 20) return false;
    // Advancing by 20 instead of jumping to now keeps the average rate when calls come late: with
    // last_ 100 and now 121 it becomes 120, and the next tick is due from 141.
    last_ += 20;
    // After a long gap the missed ticks are dropped rather than made up in a burst: with last_ 100
    // and now 200, 80 units remain after the step, so last_ becomes 200.
    if (static_cast<uint32_t>(now - last_) > 60) last_ = now;
    return true;
}

}  // namespace viewer
