// The standard controls: "edit", "button" and "combobox" windows with their
// messages and notifications, kept as state that hosted controls mirror.
#include <algorithm>
#include <cstring>

#include "platform/win/winimpl.h"

namespace platform::win {

using namespace detail;

namespace {

ControlImpl* ImplOf(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w ? w->control.get() : nullptr;
}

// Every message first goes to the control object. A window of these classes that has none attached
// gets the default handling instead.
LRESULT ControlWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (ControlImpl* c = ImplOf(hwnd)) return c->HandleMessage(msg, wp, lp);
    return DefWindowProc(hwnd, msg, wp, lp);
}

// The cast matters where char is signed: 0xE4 would be negative there, fail the first test and
// count as a control character. DEL is the one code above the blank that is refused.
bool IsPrintable(char ch) { return static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F; }

}  // namespace

Control* Control::From(HWND hwnd) { return ImplOf(hwnd); }

namespace detail {

void RegisterBuiltinClasses(State& s) {
    for (const char* name : {"Edit", "Button", "ComboBox"}) {
        ClassRec rec;
        rec.wc.lpfnWndProc = ControlWndProc;
        rec.wc.hasBackground = false;
        rec.name = name;
        rec.builtin = true;
        // The map key is lower case, as are the names KindFor compares, while rec.name keeps the
        // spelling given here.
        s.classes.emplace(Lower(name), std::move(rec));
    }
}

// Expects the class name already in lower case. For buttons only the type bits of the style
// decide, so WS_TABSTOP or WS_GROUP in the same word do not disturb the switch. An unknown button
// type counts as a push button, an unknown class as None.
ControlKind KindFor(const std::string& lowerClass, uint32_t style) {
    if (lowerClass == "edit") return ControlKind::Edit;
    if (lowerClass == "combobox") return ControlKind::ComboBox;
    if (lowerClass == "button") {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return ControlKind::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
        default: return ControlKind::PushButton;
        }
    }
    return ControlKind::None;
}

std::unique_ptr<ControlImpl> MakeHeadlessControl(HWND hwnd, ControlKind kind, uint32_t style) {
    return std::make_unique<ControlImpl>(hwnd, kind, style);
}

// Text set by the program: unlike TextFromUser this calls no Notify, so a parent that sets the
// text from its own EN_CHANGE handler is not called again from here.
void ControlImpl::SetText(std::string_view text) {
    text_ = std::string(text);
    OnText();
}

void ControlImpl::SetChecked(bool checked) {
    checked_ = checked;
    OnCheck();
}

void ControlImpl::Move(int x, int y, int width, int height) { MoveWindow(hwnd_, x, y, width, height, 1); }

void ControlImpl::Focus() { SetFocus(hwnd_); }

void ControlImpl::AddItem(std::string_view text) {
    items_.emplace_back(text);
    OnItems();
}

void ControlImpl::ResetItems() {
    items_.clear();
    cur_ = -1;
    OnItems();
}

// An index outside the list means no selection. With three items, 3 and -1 both leave cur_ at -1,
// which is also what CB_SETCURSEL then returns. A valid index also copies the item into the
// control's text.
void ControlImpl::SetCurrentIndex(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        cur_ = -1;
        return;
    }
    cur_ = index;
    text_ = items_[static_cast<size_t>(index)];
    OnText();
}

void ControlImpl::Destroy() { DestroyWindow(hwnd_); }

// Asks the parent how an edit field is to be coloured. The 1x1 canvas stands in for the device
// context of WM_CTLCOLOREDIT and starts with the default colours, so a parent that sets no text
// colour leaves the default in place. The text colour is read back from the canvas, the background
// from the returned brush. A result of 0 means the parent gave no brush, and the defaults stay.
EditColours ControlImpl::AskColours() {
    EditColours colours;
    WindowRec* w = Find(hwnd_);
    if (kind_ != ControlKind::Edit || !w || !w->parent) return colours;
    platform::gfx::RecordingCanvas scratch(1, 1);
    scratch.SetTextColor(colours.text);
    scratch.SetBkColor(colours.background);
    // The inner cast to Canvas* comes first because the parent gets only an integer and must be
    // able to turn it back into a Canvas pointer; the address of the derived object need not be
    // the same.
    const LRESULT brush = SendMessage(w->parent, WM_CTLCOLOREDIT,
                                      reinterpret_cast<WPARAM>(static_cast<platform::gfx::Canvas*>(&scratch)),
                                      reinterpret_cast<LPARAM>(hwnd_));
    if (brush == 0) return colours;
    colours.fromParent = true;
    colours.text = scratch.GetTextColor();
    const auto* b = reinterpret_cast<const platform::gfx::Brush*>(brush);
    // A hollow brush leaves the field's own background.
    if (b->style == platform::gfx::BS_SOLID) colours.background = b->color;
    return colours;
}

// Sends synchronously: the parent's handler has finished when this returns. The control id goes in
// the low word and the code in the high word, so id 5 with EN_CHANGE (0x0300) arrives as
// 0x03000005.
void ControlImpl::Notify(unsigned code) {
    const HWND self = hwnd_;
    WindowRec* w = Find(self);
    if (!w || !w->parent) return;
    SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(w->id), code), reinterpret_cast<LPARAM>(self));
}

void ControlImpl::TextFromUser(std::string text) {
    // A notification may destroy the control: only the handle is used
    // after one.
    const HWND self = hwnd_;
    // Stored before the notifications, so a parent that reads the text in its handler gets the new
    // one.
    text_ = std::move(text);
    if (kind_ == ControlKind::Edit) {
        Notify(EN_UPDATE);
        if (Find(self)) Notify(EN_CHANGE);
    } else if (kind_ == ControlKind::ComboBox) {
        // Typed text is no longer a choice from the list. Cleared before the notifications, so
        // CB_GETCURSEL already answers -1 inside them.
        cur_ = -1;
        Notify(CBN_EDITUPDATE);
        if (Find(self)) Notify(CBN_EDITCHANGE);
    }
}

void ControlImpl::UserType(std::string_view text) {
    if (kind_ != ControlKind::Edit && kind_ != ControlKind::ComboBox) return;
    // Headless the model is the control; hosted, the widget shows the text
    // already and only the model and the parent learn of it.
    TextFromUser(std::string(text));
}

// The check state changes first, then the focus, then BN_CLICKED goes out, so the parent's handler
// reads the new state. Check boxes and radio buttons without an AUTO style keep their state; the
// parent changes it with BM_SETCHECK.
void ControlImpl::UserClick() {
    const HWND self = hwnd_;
    WindowRec* w = Find(self);
    if (!w || !w->enabled) return;
    const uint32_t type = style_ & BS_TYPEMASK;
    if (kind_ == ControlKind::CheckBox && (type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE)) {
        SetChecked(!checked_);
    } else if (kind_ == ControlKind::RadioButton && type == BS_AUTORADIOBUTTON) {
        // Check this one and clear the others of its group: the siblings
        // from the nearest WS_GROUP control at or before it up to the next.
        if (WindowRec* p = Find(w->parent)) {
            const auto& sib = p->children;
            auto me = std::find(sib.begin(), sib.end(), self);
            auto first = me;
            // The clicked button itself is tested first. With siblings A (WS_GROUP), B, C, D
            // (WS_GROUP) and a click on C, the walk goes back to A and stops; the loop below then
            // clears A and B and ends at D. With no WS_GROUP before the button, the group begins
            // at the first sibling.
            while (first != sib.begin()) {
                WindowRec* r = Find(*first);
                if (r && (r->style & WS_GROUP)) break;
                --first;
            }
            for (auto it = first; it != sib.end(); ++it) {
                WindowRec* r = Find(*it);
                if (!r) continue;
                // The group's first control normally carries WS_GROUP itself, so the end test must
                // leave it out.
                if (it != first && (r->style & WS_GROUP)) break;
                if (*it != self && r->control && r->control->Kind() == ControlKind::RadioButton) {
                    r->control->SetChecked(false);
                }
            }
        }
        SetChecked(true);
    }
    if (kind_ != ControlKind::Edit && kind_ != ControlKind::ComboBox && GetFocus() != self) SetFocus(self);
    // The focus change can run handlers that destroy the control, hence the new look-up.
    if (Find(self)) Notify(BN_CLICKED);
}

// Selection and text are in place before the first notification. Each later one is sent only while
// the window still exists.
void ControlImpl::UserChoose(int index) {
    if (kind_ != ControlKind::ComboBox || index < 0 || index >= static_cast<int>(items_.size())) return;
    const HWND self = hwnd_;
    cur_ = index;
    text_ = items_[static_cast<size_t>(index)];
    OnText();
    Notify(CBN_SELCHANGE);
    if (Find(self)) Notify(CBN_SELENDOK);
    if (Find(self)) Notify(CBN_CLOSEUP);
}

void ControlImpl::UserCancelChoice() {
    if (kind_ != ControlKind::ComboBox) return;
    const HWND self = hwnd_;
    Notify(CBN_SELENDCANCEL);
    if (Find(self)) Notify(CBN_CLOSEUP);
}

// Tells whether a key message got as far as HandleMessage, the only place that sets reached_ to
// true. A window procedure that keeps the key for itself leaves it false. The object is looked up
// again by handle after sending, since a handler may have destroyed it; the answer is then false.
bool ControlImpl::PassThrough(UINT msg, WPARAM wp, LPARAM lp) {
    const HWND self = hwnd_;
    reached_ = false;
    SendMessage(self, msg, wp, lp);
    if (ControlImpl* c = ImplOf(self)) {
        const bool r = c->reached_;
        c->reached_ = false;
        return r;
    }
    return false;
}

// Plays one key press: WM_KEYDOWN, WM_CHAR if the key has a character, the edit itself, WM_KEYUP.
// A key kept by a handler at either of the first two steps changes no text. The result is that of
// the last of those two steps that was sent.
bool ControlImpl::UserKey(unsigned vk, char ch) {
    const HWND self = hwnd_;
    NoteKeyState(static_cast<int>(vk), true);
    bool reached = PassThrough(WM_KEYDOWN, vk, 1);
    ControlImpl* c = ImplOf(self);
    if (c && reached && ch != 0) {
        reached = c->PassThrough(WM_CHAR, static_cast<unsigned char>(ch), 1);
        c = ImplOf(self);
        if (c && reached && c->EditsOwnText() && (c->kind_ == ControlKind::Edit || c->kind_ == ControlKind::ComboBox)) {
            // Editing happens at the end of the text: backspace turns "abc" into "ab". On an empty
            // text nothing changes and no notification is sent.
            if (ch == '\b') {
                if (!c->text_.empty()) {
                    std::string t = c->text_;
                    t.pop_back();
                    c->TextFromUser(std::move(t));
                }
            } else if (IsPrintable(ch)) {
                c->TextFromUser(c->text_ + ch);
            }
        }
    }
    // Looked up once more, because the notifications of TextFromUser may have destroyed the
    // control.
    if ((c = ImplOf(self)) != nullptr) c->PassThrough(WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    NoteKeyState(static_cast<int>(vk), false);
    return reached;
}

LRESULT ControlImpl::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SETTEXT:
        SetText(lp ? reinterpret_cast<const char*>(lp) : "");
        return 1;
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<char*>(lp);
        if (buf == nullptr || wp == 0) return 0;
        // wp is the buffer size with room for the closing zero. "Hello" with wp 4 copies 3
        // characters, "Hel", and returns 3. The test for wp 0 above keeps wp - 1 from wrapping
        // round to a huge value.
        const size_t n = std::min<size_t>(text_.size(), wp - 1);
        std::memcpy(buf, text_.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(text_.size());
    case BM_GETCHECK: return checked_ ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        if (kind_ == ControlKind::CheckBox || kind_ == ControlKind::RadioButton) SetChecked(wp != BST_UNCHECKED);
        return 0;
    case BM_CLICK: UserClick(); return 0;
    case CB_ADDSTRING:
        if (kind_ != ControlKind::ComboBox) return CB_ERR;
        AddItem(lp ? reinterpret_cast<const char*>(lp) : "");
        // The index of the new item: items are appended unsorted, so the fourth one returns 3.
        return static_cast<LRESULT>(items_.size()) - 1;
    case CB_GETCOUNT: return kind_ == ControlKind::ComboBox ? static_cast<LRESULT>(items_.size()) : CB_ERR;
    case CB_GETCURSEL: return cur_;
    case CB_SETCURSEL:
        // WPARAM is unsigned, so a caller's -1 arrives as a huge value; the signed cast brings it
        // back to -1, which clears the selection.
        SetCurrentIndex(static_cast<int>(static_cast<intptr_t>(wp)));
        return cur_;
    case CB_RESETCONTENT: ResetItems(); return 0;
    case CB_SETITEMHEIGHT:
        // Only item -1, the selection field, can be given a height, from 1 to 1000.
        if (kind_ != ControlKind::ComboBox || static_cast<intptr_t>(wp) != -1 || lp <= 0 || lp > 1000) return CB_ERR;
        selection_height_ = static_cast<int>(lp);
        // The rectangle is unchanged; the call is there to let the new height take effect.
        if (WindowRec* w = Find(hwnd_)) OnGeometry(w->x, w->y, w->w, w->h);
        return 0;
    case CB_GETITEMHEIGHT:
        if (kind_ != ControlKind::ComboBox) return CB_ERR;
        return selection_height_;
    case EM_SETSEL: OnSelectAll(); return 0;
    // Start in the low word, end in the high word: "Hello" gives 0x00050000.
    case EM_GETSEL: return MAKELRESULT(0, static_cast<unsigned>(text_.size()));
    case EM_LIMITTEXT: return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_MOUSEWHEEL:
        // The mark PassThrough looks for.
        reached_ = true;
        return 0;
    case WM_SETFONT: {
        const auto* font = reinterpret_cast<const platform::gfx::Font*>(wp);
        // The control keeps a Font object of its own, not the caller's pointer; a null font brings
        // back the default one.
        font_ = font ? *font : platform::gfx::Font();
        OnFont();
        return 0;
    }
    case WM_GETFONT: return font_ ? reinterpret_cast<LRESULT>(&font_) : 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return 0;
    default: return DefWindowProc(hwnd_, msg, wp, lp);
    }
}

}  // namespace detail

}  // namespace platform::win
