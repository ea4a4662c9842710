// Hot areas of the masks: buttons from the button sheet, invisible areas,
// text links, check boxes, draggable sprites with drop targets, tooltips
// and input fields; the hit test, highlighting and running of links.
#include <algorithm>
#include <climits>

#include "VEXO6/engine.h"
#include "VEXO6/scripttext.h"

namespace vexo6 {

namespace pw = platform::win;

namespace {

// The name ends at the first '|' or ',' and is at most kLinkMax characters long: "page2|info"
// gives "page2". A text that starts with a separator gives an empty link.
std::string LinkText(std::string_view link) {
    std::string text(link.substr(0, std::min<size_t>(link.size(), kLinkMax)));
    const size_t cut = text.find_first_of("|,");
    if (cut != std::string::npos) text.resize(cut);
    return text;
}

// Both ends count as inside, so an area at x = 5 with xs = 10 is hit from 5 to 15. The 64-bit
// parameters let callers pass x + xs without overflow.
bool Within(int64_t v, int64_t a, int64_t b) { return v >= a && v <= b; }

// A sum of two script numbers, held within 32 bits.
int Sum(int64_t a, int64_t b) { return static_cast<int>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

// The edit control's own procedure, stored by Befehl_Inpu and shared by the input fields;
// NewEditProc passes on to it what it does not handle itself.
pw::WNDPROC lpfnOldEditProc = nullptr;
bool inputShift = false;

// Window procedure put over the edit controls. Tab moves the focus among the engine's children
// with WS_TABSTOP, and Return, Escape and some function keys go to the engine's parent window, so
// they keep working while a field has the focus.
pw::LRESULT NewEditProc(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_KEYDOWN) {
        if (wp == pw::VK_SHIFT) inputShift = true;
        if (wp == pw::VK_TAB) {
            const pw::HWND engine = pw::GetParent(hwnd);
            std::vector<pw::HWND> stops;
            for (pw::HWND child : pw::GetChildren(engine))
                if (pw::GetWindowLongPtr(child, pw::GWL_STYLE) & pw::WS_TABSTOP) stops.push_back(child);
            const auto it = std::find(stops.begin(), stops.end(), hwnd);
            if (it != stops.end() && stops.size() > 1) {
                size_t k = static_cast<size_t>(it - stops.begin());
                // The ring wraps both ways. With three stops, Shift+Tab on the first gives (0 + 3
                // - 1) % 3 = 2, the last; adding the size first keeps the unsigned value from
                // going below zero.
                k = inputShift ? (k + stops.size() - 1) % stops.size() : (k + 1) % stops.size();
                pw::SetFocus(stops[k]);
                if (pw::Control* c = pw::Control::From(stops[k])) c->SelectAll();
            }
            return 0;
        }
        if (wp == pw::VK_RETURN || wp == pw::VK_ESCAPE || wp == pw::VK_F2 || wp == pw::VK_F3 || wp == pw::VK_F11) {
            pw::SendMessage(pw::GetParent(pw::GetParent(hwnd)), pw::WM_KEYDOWN, wp, lp);
            return 0;
        }
    }
    if (msg == pw::WM_KEYUP && wp == pw::VK_SHIFT) inputShift = false;
    // The Tab key press also yields a WM_CHAR; it is swallowed so that the edit control does not
    // treat it as input.
    if (msg == pw::WM_CHAR && wp == '\t') return 0;
    return pw::CallWindowProc(lpfnOldEditProc, hwnd, msg, wp, lp);
}

}  // namespace

// ---------------------------------------------------------------- settings

void Engine::ReadEngineSettings() {
    const int width = host_->MaskWidth();
    // The section depends on the mask width: 640 reads "Tasten", a width of 800 reads "Tasten800".
    const std::string tasten = width == 640 ? "Tasten" : "Tasten" + std::to_string(width);
    const std::string optionen = width == 640 ? "Optionen" : "Optionen" + std::to_string(width);
    for (int i = 0; i < kHotAreas; ++i) {
        std::string entry = host_->EngineSetting(tasten, std::to_string(i), "").substr(0, 39);
        // An entry is seven numbers: x and y of the normal picture, width, height, x and y of the
        // highlighted picture, key code. "10,20,30,40,50,60,13" gives a 30 by 40 button with
        // pictures at 10,20 and 50,60 and key 13. Fields left out stay 0, and key code 0 never
        // matches in CheckHotKey.
        int v[7] = {0, 0, 0, 0, 0, 0, 0};
        size_t pos = 0;
        for (int k = 0; k < 7 && pos <= entry.size(); ++k) {
            const size_t comma = entry.find(',', pos);
            v[k] = static_cast<int>(ParseDecimal(entry.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos)));
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        t_taste& t = taste_[static_cast<size_t>(i)];
        t.data = PicturePlace{kButtonSheet, v[0], v[1]};
        t.xs = v[2];
        t.ys = v[3];
        t.data2 = PicturePlace{kButtonSheet, v[4], v[5]};
        t.keycode = v[6];
    }
    const std::string picPfad = host_->EngineSetting(optionen, "PicPfad", "").substr(0, 39);
    const std::string medienPfad = host_->EngineSetting("Optionen", "MedienPfad", picPfad).substr(0, 39);
    no_qdpic999_flag_ = static_cast<int>(ParseDecimal(host_->EngineSetting("Optionen", "NO_QDPIC999", "0")));
    auto folder = [](std::string f) {
        if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
        return f;
    };
    // The test on picPfad decides for both folders: with a backslash in it they are used as
    // written, otherwise both are put behind the CD folder.
    const bool absolute = picPfad.find('\\') != std::string::npos;
    picPfad_ = folder(absolute ? picPfad : host_->CdFolder() + picPfad);
    medienPfad_ = folder(absolute ? medienPfad : host_->CdFolder() + medienPfad);
    updatePicPfad_ = host_->UpdateFolder().empty() ? std::string() : folder(host_->UpdateFolder() + picPfad);
}

// ---------------------------------------------------------------- reset

void Engine::ResetHotAreas() {
    // Status 0 marks an entry as free, which is what CheckHot skips and Befehl_Ahref looks for.
    // Places, sizes and key codes are left as they are, since the button sizes come from the
    // settings.
    for (auto& t : taste_) {
        t.status = 0;
        t.zBlink = 0;
        t.fBox = 0;
    }
}

void Engine::DestroyInputs() {
    for (auto& field : inputs_) {
        // A field's window may already be gone, so the handle is tested before it is destroyed,
        // and it is cleared in either case.
        if (field && pw::IsWindow(field)) pw::DestroyWindow(field);
        field = nullptr;
    }
}

// ---------------------------------------------------------------- defining commands

void Engine::Befehl_Tast(int n, int x, int y, const std::string& link, const std::string* tooltip, bool fromScreen) {
    if (slots_[kButtonSheet].isNull()) return;
    if ((farbtiefe_ == 8 && !maske_.farbanpassung_done) || screen_.isNull()) PrepareScreen();
    t_taste& t = taste_[static_cast<size_t>(n)];
    // With fromScreen the screen area under the button is first copied to the sheet as its normal
    // picture, so taking the highlight away brings that background back. This has to come before
    // the button is drawn, and the screen must exist by then.
    if (fromScreen && t.data.Valid()) CopyRect(kScreenSlot, x, y, t.data.slot, t.data.x, t.data.y, t.xs, t.ys, false);
    t.x = x;
    t.y = y;
    t.folgemaske = LinkText(link);
    Taste_Anzeigen(n, true);
    t.status = 1;
    // The mouse may already rest on the new area. Checking again at the real cursor position
    // highlights it without waiting for a move.
    MauspfeilCheck(-1, -1);
    if (tooltip) Tooltip_Add(n, x, y, t.xs, t.ys, *tooltip);
    // From now on normal pictures are drawn opaque in Taste_Anzeigen: a copied piece of background
    // has to cover the highlight completely, including any pixels that would count as transparent.
    if (fromScreen) f_tasten_nichttransparent_ = 1;
}

void Engine::Befehl_Map(int n, int x, int y, int w, int h, const std::string& link, const std::string* tooltip) {
    t_taste& t = taste_[static_cast<size_t>(n)];
    t.x = x;
    t.y = y;
    t.xs = w;
    t.ys = h;
    // Drops the pictures an earlier button may have left in this entry.
    t.data = PicturePlace{};
    t.data2 = PicturePlace{};
    t.folgemaske = LinkText(link);
    t.status = 1;
    // An area defined in box mode is tied to the box: CheckHot then accepts hits on it only inside
    // the box's visible rectangle.
    t.fBox = box_.boxMode ? 1 : 0;
    MauspfeilCheck(-1, -1);
    if (tooltip) Tooltip_Add(n, x, y, w, h, *tooltip);
}

void Engine::Befehl_Map2(int n, int x, int y, int w, int h, int slot, int sx, int sy, const std::string& link,
                         const std::string* tooltip) {
    t_taste& t = taste_[static_cast<size_t>(n)];
    t.x = x;
    t.y = y;
    t.xs = w;
    t.ys = h;
    t.data2 = PicturePlace{slot, sx, sy};
    // The normal picture is the same rectangle in slot 0, so ending the highlight copies that
    // piece back to where it belongs.
    t.data = PicturePlace{0, x, y};
    t.folgemaske = LinkText(link);
    t.status = 1;
    MauspfeilCheck(-1, -1);
    if (tooltip) Tooltip_Add(n, x, y, w, h, *tooltip);
}

// Status 3 is an unticked box and 4 a ticked one. The link field holds the expected answer instead
// of a link, "1" if the box should be ticked, and Auswertung compares the two. The second picture
// stands for unticked, the first for ticked.
void Engine::Befehl_Checkbox(int n, int x, int y, int answer) {
    if (slots_[kButtonSheet].isNull()) return;
    t_taste& t = taste_[static_cast<size_t>(n)];
    t.x = x;
    t.y = y;
    t.folgemaske = answer != 0 ? "1" : "0";
    t.status = 3;
    Taste_Anzeigen(n, false);
    MauspfeilCheck(-1, -1);
}

// Starts a text link at the current text position, in the highest free entry. The status stays 0
// while the text is being written, so the link cannot be hit until TextLinkLineBreak has given it
// a size.
void Engine::Befehl_Ahref(const std::string& linkIn) {
    const std::string link = LinkText(linkIn);
    int entry = -1;
    for (int k = kHotAreas - 1; k >= 0; --k) {
        if (taste_[static_cast<size_t>(k)].status == 0) {
            entry = k;
            break;
        }
    }
    if (entry < 0) return;   // every entry is in use: no link
    t_taste& t = taste_[static_cast<size_t>(entry)];
    t.x = maske_.x;
    t.y = maske_.y;
    t.fBox = box_.boxMode ? 1 : 0;
    t.data = PicturePlace{};
    t.data2 = PicturePlace{};
    t.folgemaske = link;
    href_nr_ = entry;
    text_flag_ = 1;
}

void Engine::Befehl_EndAhref() {
    if (!text_flag_ || href_nr_ < 0) return;
    TextLinkLineBreak();
    MauspfeilCheck(-1, -1);
    text_flag_ = 0;
}

// Closes the link's rectangle at the current text position and makes it live. A link begun at
// 100,50 with the position now at 180,50 and a font height of 16 becomes 80 wide and 16 high.
void Engine::TextLinkLineBreak() {
    if (href_nr_ < 0) return;
    t_taste& t = taste_[static_cast<size_t>(href_nr_)];
    t.xs = Sum(maske_.x, -int64_t(t.x));
    t.ys = Sum(int64_t(font_.ys) + maske_.y, -int64_t(t.y));
    t.status = 1;
}

// ---------------------------------------------------------------- tooltips

void Engine::Tooltip_Add(int id, int x, int y, int w, int h, std::string_view textIn) {
    std::string text(textIn);
    // A '~' in the script text stands for a comma.
    std::replace(text.begin(), text.end(), '~', ',');
    if (static_cast<int>(text.size()) > kTooltipRing - 1) text.resize(kTooltipRing - 1);
    // Text and closing zero must lie in one piece, so a text that no longer fits starts again at
    // the front and overwrites the oldest ones. In a ring of 100 at position 95, a text of 10
    // needs 11 places and goes to 0. The cut above makes sure it fits there.
    if (ringPos_ + static_cast<int>(text.size()) + 1 > kTooltipRing) ringPos_ = 0;
    std::copy(text.begin(), text.end(), hilfetexte_.begin() + ringPos_);
    hilfetexte_[static_cast<size_t>(ringPos_) + text.size()] = '\0';
    ringPos_ += static_cast<int>(text.size()) + 1;
    tooltips_.push_back(Tooltip{id, platform::gfx::RECT{x, y, Sum(x, w), Sum(y, h)}, text});
}

void Engine::Tooltip_Del(int id) {
    // The popup goes first if it belongs to the tool being removed, while tipTool_ still points to
    // a valid entry.
    if (tipTool_ >= 0 && tooltips_[static_cast<size_t>(tipTool_)].id == id) {
        if (tipShown_) host_->HideTooltip();
        tipShown_ = tipDone_ = false;
        tipTool_ = -1;
    }
    int kept = 0;
    for (int i = 0; i < static_cast<int>(tooltips_.size()); ++i) {
        if (tooltips_[static_cast<size_t>(i)].id == id) continue;
        // The remaining tools move up, so the index of the current one must follow: if entry 0 is
        // removed, a tipTool_ of 2 becomes 1.
        if (i == tipTool_) tipTool_ = kept;
        tooltips_[static_cast<size_t>(kept++)] = std::move(tooltips_[static_cast<size_t>(i)]);
    }
    tooltips_.resize(static_cast<size_t>(kept));
}

void Engine::Tooltip_Create() {
    if (tipShown_) host_->HideTooltip();
    tooltips_.clear();
    tipTool_ = -1;
    tipShown_ = tipDone_ = false;
}

// Finds the tool under the mouse and notes when it was entered; Tooltip_Timer does the showing.
// Moves within the same tool do not restart the waiting time. Where tools overlap, the one added
// first wins.
void Engine::Tooltip_OnMouseMove(int x, int y, bool press) {
    tipMouse_ = pw::POINT{x, y};
    int tool = -1;
    for (size_t i = 0; i < tooltips_.size() && tool < 0; ++i) {
        const platform::gfx::RECT& r = tooltips_[i].rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) tool = static_cast<int>(i);
    }
    if (press) {
        // A press takes the popup away; it comes back only after the mouse
        // has left the tool.
        if (tipShown_) host_->HideTooltip();
        tipShown_ = false;
        tipDone_ = tool >= 0;
        tipTool_ = tool;
        return;
    }
    if (tool == tipTool_ && (tipShown_ || tipDone_ || tool < 0)) return;
    if (tool != tipTool_) {
        if (tipShown_) host_->HideTooltip();
        tipShown_ = tipDone_ = false;
        tipTool_ = tool;
        tipSince_ = pw::CurrentTicks();
    }
}

// The mouse left the window: as a move onto no tool.
void Engine::Tooltip_OnMouseLeave() {
    if (tipShown_) host_->HideTooltip();
    tipShown_ = tipDone_ = false;
    tipTool_ = -1;
}

void Engine::Tooltip_Timer() {
    if (tipTool_ < 0 || tipDone_) return;
    const uint64_t now = pw::CurrentTicks();
    if (!tipShown_) {
        // tipSince_ has two uses: until the popup shows it is the time the tool was entered,
        // afterwards the time the popup appeared.
        if (now - tipSince_ < kTooltipInitialMs) return;
        pw::POINT at = tipMouse_;
        pw::ClientToScreen(hwnd_, &at);
        host_->ShowTooltip(tooltips_[static_cast<size_t>(tipTool_)].text, at.x, Sum(at.y, kTooltipBelowCursor));
        tipShown_ = true;
        tipSince_ = now;
    } else if (now - tipSince_ >= kTooltipAutoPopMs) {
        host_->HideTooltip();
        tipShown_ = false;
        // Marks the tool as finished, so the popup does not come straight back while the mouse
        // stays on it.
        tipDone_ = true;
    }
}

// ---------------------------------------------------------------- hit test and highlight

int Engine::CheckHot(int x, int y) {
    for (int k = kHotAreas - 1; k >= 0; --k) {
        const t_taste& t = taste_[static_cast<size_t>(k)];
        if (t.status == 0) continue;
        if (!Within(x, t.x, int64_t(t.x) + t.xs) || !Within(y, t.y, int64_t(t.y) + t.ys)) continue;
        if (t.status == 2) {
            sprite_offx_ = Sum(x, -int64_t(t.x));
            sprite_offy_ = Sum(y, -int64_t(t.y));
            return -k;
        }
        if (t.fBox == 1 && !(Within(x, box_.x, int64_t(box_.x) + box_.width) && Within(y, box_.y, int64_t(box_.y) + box_.height))) continue;
        maske_.nextText = t.folgemaske;
        return k;
    }
    return -1;
}

// Looks for a live area with this key, lowest index first, and leaves its link in maske_.nextText.
// Check boxes and sprites have another status and do not answer to keys.
int Engine::CheckHotKey(int key) {
    for (int k = 0; k < kHotAreas; ++k) {
        const t_taste& t = taste_[static_cast<size_t>(k)];
        if (t.status == 1 && t.keycode == key && key != 0) {
            maske_.nextText = t.folgemaske;
            return k;
        }
    }
    return -1;
}

void Engine::Taste_Anzeigen(int index, bool normal) {
    if (index < 0 || index >= kHotAreas) return;
    const t_taste& t = taste_[static_cast<size_t>(index)];
    const PicturePlace& place = normal ? t.data : t.data2;
    if (!place.Valid()) return;
    const bool opaque = normal && f_tasten_nichttransparent_;
    CopyRect(place.slot, place.x, place.y, kScreenSlot, t.x, t.y, t.xs, t.ys, !opaque);
}

// Sets the cursor shape and moves the highlight to the area under the mouse. The pair -1,-1 means
// the real cursor position, which the defining commands use.
void Engine::MauspfeilCheck(int x, int y) {
    if (x == -1 && y == -1) {
        pw::POINT pt;
        pw::GetCursorPos(&pt);
        pw::ScreenToClient(hwnd_, &pt);
        x = pt.x;
        y = pt.y;
    }
    // CheckHot writes the link of the area it finds. Merely passing over an area must not change
    // the pending link, so it is put back.
    const std::string keep = maske_.nextText;
    const int hit = CheckHot(x, y);
    maske_.nextText = keep;
    if (hit == -1) {
        if (highlighted_ >= 0) Taste_Anzeigen(highlighted_, true);
        highlighted_ = -1;
        pw::SetCursor(pw::LoadCursor(nullptr, pw::IDC_ARROW));
        return;
    }
    if (hit >= 0 && hit != highlighted_ && taste_[static_cast<size_t>(hit)].status != 2) {
        if (highlighted_ >= 0) Taste_Anzeigen(highlighted_, true);
        highlighted_ = -1;
        const int status = taste_[static_cast<size_t>(hit)].status;
        // Check boxes get no highlight, because their two pictures already show ticked and
        // unticked.
        if (status != 3 && status != 4) {
            Taste_Anzeigen(hit, false);
            highlighted_ = hit;
        }
    }
    pw::SetCursor(pw::LoadCursor(nullptr, pw::IDC_HAND));
}

// One step of the blinking per call. Values above 2 are a countdown, then 2 and 1 alternate: from
// 5, three calls only count down to 2, the fourth draws the highlighted picture and the fifth the
// normal one.
void Engine::TastenBlinken() {
    for (int k = 0; k < kHotAreas; ++k) {
        t_taste& t = taste_[static_cast<size_t>(k)];
        if (t.status == 0 || t.zBlink <= 0) continue;
        if (t.zBlink == 1) {
            Taste_Anzeigen(k, true);
            t.zBlink = 2;
        } else if (t.zBlink == 2) {
            Taste_Anzeigen(k, false);
            t.zBlink = 1;
        } else {
            --t.zBlink;
        }
    }
}

// Scores the check boxes: 1 when all are right, 2 when right and wrong are mixed, 3 when none is
// right or there are no boxes. With two boxes expecting "1" and "0" and both ticked, one is right
// and one wrong, giving 2.
int Engine::Auswertung() const {
    int right = 0, wrong = 0;
    for (const t_taste& t : taste_) {
        if (t.status != 3 && t.status != 4) continue;
        const bool ticked = t.status == 4;
        const bool tickedIsRight = t.folgemaske == "1";
        (ticked == tickedIsRight ? right : wrong) += 1;
    }
    if (right > 0 && wrong == 0) return 1;
    if (right > 0 && wrong > 0) return 2;
    return 3;
}

// Runs the link in maske_.nextText, which CheckHot, CheckHotKey or SpriteDrop must have set
// before. A leading ':' jumps to a label in the current script, the two $box names scroll the box,
// and the rest goes to SendLink. In the reference browser the $box names have no special meaning.
void Engine::Hyperlink() {
    if (delay_[0] > 0) delay_[0] = 1;
    const bool reference = host_->ReferenceBrowser();
    const std::string link = LinkText(reference ? std::string_view(maske_.nextText).substr(0, 40)
                                                : std::string_view(maske_.nextText));
    if (reference) {
        if (!link.empty() && link[0] == ':')
            JumpTo(maske_.p[0], link);
        else
            SendLink(link);
        return;
    }
    if (IEquals(link, "$box_up")) {
        BoxUp();
    } else if (IEquals(link, "$box_down")) {
        BoxDown();
    } else if (!link.empty() && link[0] == ':') {
        JumpTo(maske_.p[0], link);
    } else {
        SendLink(link);
    }
}

// ---------------------------------------------------------------- mouse and keys

void Engine::OnLButtonDown(int x, int y) {
    Tooltip_OnMouseMove(x, y, true);
    fLButtonDown_ = true;
    mausX_ = x;
    mausY_ = y;
    const int hit = CheckHot(x, y);
    if (hit == -1) return;
    if (hit <= -kSpriteEntry) {
        // With the mouse captured, moves and the release still arrive when the pointer leaves the
        // window during a drag.
        pw::SetCapture(hwnd_);
        fDrag_ = -hit;
        return;
    }
    t_taste& t = taste_[static_cast<size_t>(hit)];
    if (t.status == 3 || t.status == 4) {
        // Swaps the two check box states: 7 - 3 = 4 and 7 - 4 = 3.
        t.status = 7 - t.status;
        Taste_Anzeigen(hit, t.status == 4);
        return;
    }
    Hyperlink();
}

void Engine::OnLButtonUp() {
    fLButtonDown_ = false;
    if (fRepeat_) fRepeat_ = 1;
    if (fDrag_) {
        const int n = fDrag_ - kSpriteEntry;
        // Cleared before the drop runs, because the drop may start a link; a further button-up
        // message then finds no drag to finish.
        fDrag_ = 0;
        if (n >= 0 && n < kSprites) SpriteDrop(n);
        pw::ReleaseCapture();
    }
}

void Engine::OnMouseMove(int x, int y, bool leftDown) {
    Tooltip_OnMouseMove(x, y, false);
    if (!leftDown) fLButtonDown_ = false;
    // While a drag runs MauspfeilCheck is left out: its hit test would set the grab offset anew
    // from the current mouse position.
    if (fDrag_) {
        const int n = fDrag_ - kSpriteEntry;
        if (n >= 0 && n < kSprites) MoveSprite(n, x, y);
        return;
    }
    MauspfeilCheck(x, y);
}

void Engine::OnKeyDown(unsigned vk) {
    // Digits on the number pad count as the ordinary digit keys, so one key code in the settings
    // covers both.
    if (vk >= pw::VK_NUMPAD0 && vk <= pw::VK_NUMPAD0 + 9) vk = '0' + (vk - pw::VK_NUMPAD0);
    const int hit = CheckHotKey(static_cast<int>(vk));
    if (hit < 0) return;
    Taste_Anzeigen(hit, false);
    Hyperlink();
}

// The colours of the script's input fields: the text colour, and the marker
// colour as background (white when there is none). The brush handed back is
// one kept per colour for the engine's life.
LRESULT Engine::OnCtlColorEdit(platform::gfx::Canvas* dc) {
    // Static because its address is handed back and used after this call has ended.
    static const platform::gfx::Brush white = platform::gfx::Brush::Solid(platform::gfx::RGB(255, 255, 255));
    const platform::gfx::COLORREF back = inputMarkColor_ != 0 ? inputMarkColor_ : white.color;
    if (dc) {
        dc->SetTextColor(inputTextColor_);
        dc->SetBkColor(back);
    }
    if (inputMarkColor_ == 0) return reinterpret_cast<LRESULT>(&white);
    auto it = editBrushes_.try_emplace(inputMarkColor_, platform::gfx::Brush::Solid(inputMarkColor_)).first;
    return reinterpret_cast<LRESULT>(&it->second);
}

// Realising the palette on a palette display: the engine's colours go into
// the system palette; when that changed entries the whole window repaints.
// Another window's palette takes the system palette over, so after its
// change ours goes in again.
LRESULT Engine::OnPaletteMessage(UINT msg, HWND cause) {
    if (msg == pw::WM_PALETTECHANGED) {
        // A change caused by this window or its parent is ignored; answering it would set off the
        // next change.
        if (cause == hwnd_ || cause == pw::GetParent(hwnd_)) return 0;
        paletteRealized_ = false;
    }
    if (!havePalette_ || paletteRealized_) return 0;
    paletteRealized_ = true;
    pw::InvalidateRect(hwnd_, nullptr, 0);
    return 1;
}

// ---------------------------------------------------------------- sprites

void Engine::Befehl_Sprite(const std::vector<int>& a) {
    const int n = a[0];
    if (screen_.isNull()) PrepareScreen();
    if (spriteBuffer_.isNull()) Init_OffscreenBuffer(2);
    // The first sprite switches the sprite layer on, with the buffer starting as a copy of the
    // current screen.
    if (!spriteLayer_) {
        spriteBuffer_ = screen_.copy();
        spriteLayer_ = true;
    }
    sprite& s = sprites_[static_cast<size_t>(n)];
    s.data = PicturePlace{a[1], a[2], a[3]};
    s.x = a[4];
    s.y = a[5];
    s.xs = a[6];
    s.ys = a[7];
    s.fBewegt = 1;
    Sprite_AddDirtyRegion(n);
    s.x1 = a[8];
    s.y1 = a[9];
    s.x2 = a[10];
    s.y2 = a[11];
    t_taste& t = taste_[static_cast<size_t>(kSpriteEntry + n)];
    // The matching hot area entry makes the sprite draggable. Its position is kept equal to the
    // sprite's, here and in MoveSprite and Sprite_Position; otherwise the hit test would look in
    // the wrong place.
    t.status = 2;
    t.x = s.x;
    t.y = s.y;
    t.xs = s.xs;
    t.ys = s.ys;
    t.folgemaske.clear();
    t.data = PicturePlace{};
    t.data2 = PicturePlace{};
    MauspfeilCheck(-1, -1);
}

void Engine::Befehl_SpriteDrop(int n, int x1, int y1, int x2, int y2, const std::string& link) {
    sprite& s = sprites_[static_cast<size_t>(n)];
    s.map_x1 = x1;
    s.map_y1 = y1;
    s.map_x2 = x2;
    s.map_y2 = y2;
    s.ziel = LinkText(link);
    s.hasZiel = true;
}

void Engine::Befehl_SpriteKill(int n) {
    t_taste& t = taste_[static_cast<size_t>(kSpriteEntry + n)];
    if (t.status == 0) return;
    // Ends a running drag first, while the sprite still exists. SendMessage returns only after the
    // message has been handled.
    pw::SendMessage(hwnd_, pw::WM_LBUTTONUP, 0, 0);
    Sprite_AddDirtyRegion(n);
    t.status = 0;
    sprites_[static_cast<size_t>(n)].fBewegt = 0;
}

void Engine::Sprite_AddDirtyRegion(int n) {
    const sprite& s = sprites_[static_cast<size_t>(n)];
    // The region takes its last pixel, not its size, hence the - 1: x = 10 with a width of 20
    // covers 10 to 29.
    add_dirty_region(s.x, s.y, Sum(s.x, int64_t(s.xs) - 1), Sum(s.y, int64_t(s.ys) - 1));
}

void Engine::DrawSprites() {
    if (!spriteLayer_ || spriteBuffer_.isNull()) return;
    for (const sprite& s : sprites_)
        if (s.fBewegt && s.data.Valid()) CopyRect(s.data.slot, s.data.x, s.data.y, -2, s.x, s.y, s.xs, s.ys, true);
}

void Engine::MoveSprite(int n, int mx, int my) {
    sprite& s = sprites_[static_cast<size_t>(n)];
    // The grab offset keeps the sprite under the same point of the mouse: mouse 120 less offset 5
    // gives 115, held to 100 if the range is 0 to 100. If x2 is smaller than x1, the sprite stays
    // at x1.
    const int nx = std::min(std::max(Sum(mx, -int64_t(sprite_offx_)), s.x1), std::max(s.x1, s.x2));
    const int ny = std::min(std::max(Sum(my, -int64_t(sprite_offy_)), s.y1), std::max(s.y1, s.y2));
    // The old place is marked before the move and the new one after it, so that both are redrawn.
    Sprite_AddDirtyRegion(n);
    s.x = nx;
    s.y = ny;
    t_taste& t = taste_[static_cast<size_t>(kSpriteEntry + n)];
    t.x = nx;
    t.y = ny;
    Sprite_AddDirtyRegion(n);
    if (n == box_.boxmove) {
        // This sprite is the box's scroll handle. With y from 100 to 300 and the sprite at 150,
        // permille is 250; a box length of 1000 and height of 200 then give the target 250 * 800 /
        // 1000 = 200.
        const int permille = s.y2 == s.y1 ? 0 : static_cast<int>(std::clamp<int64_t>((int64_t(s.y) - s.y1) * 1000 / (int64_t(s.y2) - s.y1), INT32_MIN, INT32_MAX));
        box_.target = static_cast<int>(std::clamp<int64_t>(int64_t(permille) * (int64_t(box_.length) - box_.height) / 1000, INT32_MIN, INT32_MAX));
        box_.targetPending = true;
        BoxDown();
    }
}

void Engine::SpriteDrop(int n) {
    const sprite& s = sprites_[static_cast<size_t>(n)];
    // The sprite's top left corner decides, not the mouse. Outside the target, or without one, the
    // sprite stays where it was let go.
    if (s.hasZiel && Within(s.x, s.map_x1, s.map_x2) && Within(s.y, s.map_y1, s.map_y2)) {
        maske_.nextText = s.ziel;
        Hyperlink();
        return;
    }
    sprite_offx_ = sprite_offy_ = 0;
}

// Places the sprite in proportion between y1 and y2: with 100 and 300, pos 1 of range 4 gives 150.
// A range of 0 gives y1.
void Engine::Sprite_Position(int n, int pos, int range) {
    if (n < 0 || n >= kSprites) return;
    sprite& s = sprites_[static_cast<size_t>(n)];
    Sprite_AddDirtyRegion(n);
    s.y = range == 0 ? s.y1 : Sum(s.y1, std::clamp<int64_t>((int64_t(s.y2) - s.y1) * pos / range, INT32_MIN, INT32_MAX));
    s.fBewegt = 1;
    taste_[static_cast<size_t>(kSpriteEntry + n)].y = s.y;
    Sprite_AddDirtyRegion(n);
}

// ---------------------------------------------------------------- input fields

void Engine::Befehl_Inpu(int n, int len) {
    HWND& field = inputs_[static_cast<size_t>(n)];
    if (field && pw::IsWindow(field)) pw::DestroyWindow(field);
    // Allows 16 pixels per character, so a len of 10 is 160 wide; the limits keep the product from
    // overflowing.
    const int width = std::clamp(len, 0, 4096) * 16;
    field = pw::CreateWindowEx(0, "edit", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP, maske_.x, maske_.y, width,
                               font_.ys + 1, hwnd_, pw::ControlId(200 + n), nullptr, nullptr);
    if (field) {
        const pw::WNDPROC old = pw::SubclassWindow(field, NewEditProc);
        // If NewEditProc were stored as its own predecessor, it would call itself without end.
        if (old != NewEditProc) lpfnOldEditProc = old;
    }
    if (fontObj_) {
        // The font is created once and shared by the fields, which receive its address, so it must
        // outlive them.
        if (!inputFont_) inputFont_ = platform::gfx::Font::Create(logfont_);
        if (field) pw::SendMessage(field, pw::WM_SETFONT, reinterpret_cast<WPARAM>(&inputFont_), 1);
    }
    // One pair of colours serves all fields through OnCtlColorEdit, so the latest definition
    // applies to the earlier ones too when they repaint.
    inputTextColor_ = ColourRef(font_.textcol);
    inputMarkColor_ = font_.marker != 0 ? ColourRef(font_.marker) : 0;
    maske_.x = Sum(maske_.x, width);
    delay_[static_cast<size_t>(thread_)] = 2;
    if (inputs_[0]) pw::SetFocus(inputs_[0]);
}

}  // namespace vexo6
