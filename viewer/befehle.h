#pragma once
// The frame's command table (menu items, tool-bar buttons, accelerators),
// the text menu file, and the pacing of the 20 ms engine tick.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// Who carries a command out.
enum class TBefehlsArt {
    Keine,          // no action
    Link,           // a link through the dispatcher (Text = the link)
    DatenLink,      // data folder current, subfolder cleared, then the link
    Inhalt,         // open the contents
    Drucken,        // print (range dialog)
    Vorwaerts,      // 187
    Rueckwaerts,    // 188
    Seite,          // a function of another unit (search, bookmarks, ...)
    Rahmen,         // the framework (tool bar, status bar, exit)
};

struct TBefehl {
    int Id;
    std::string_view Text;     // menu item or tool-tip text
    unsigned Key;              // virtual key (0 = none)
    bool Shift;
    bool Ctrl;
    bool Alt;
    TBefehlsArt Art;
    std::string_view Link;     // for Link / DatenLink
};

std::span<const TBefehl> Befehlstabelle();
const TBefehl* FindeBefehl(int id);
// The command of a key of the accelerator table (the first entry wins).
const TBefehl* BefehlZuTaste(unsigned vk, bool shift, bool ctrl, bool alt);

// The text menu file: POPUP name ... }, MENUITEM text,id, MENUITEM SEPARATOR.
struct TMenuEintrag {
    std::string Text;
    int Id = 0;
    bool Separator = false;
    bool Popup = false;
    std::vector<TMenuEintrag> Items;
};
TMenuEintrag LeseTextMenu(std::string_view fileText);

// The engine tick: the timer asks every 20 ms; one engine step is due when
// more than 20 ms have passed since the nominal time of the last one, which
// then advances by 20 ms; a lag of more than 60 ms is given up.
class TTickPacer {
public:
    explicit TTickPacer(uint32_t now = 0) : last_(now) {}
    // True when an engine step is due at this tick.
    bool Tick(uint32_t now);
    uint32_t Last() const { return last_; }

private:
    uint32_t last_;
};

}  // namespace viewer
