/*
 * Turns the input tags of a page into child controls and keeps their values when the page is laid
 * out again. Layout reaches the code through form_hooks, so InstallFormHooks has to run first.
 * Befehl_Input creates a control and records it in input; the index there, added to kInputIdBase,
 * is the control id by which FormCommand finds the entry again. FormsFree saves texts and check
 * marks in input_merk under the field number before it destroys the controls, and the next
 * Befehl_Input fills the new ones from there. Positions are stored in page coordinates, so that
 * scrolling and line alignment can move the controls.
 */
#include "HTML/forms.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "HTML/fonts.h"
#include "HTML/layout.h"
#include "HTML/state.h"
#include "HTML/tags.h"

namespace html {

namespace win = platform::win;

namespace {
// Fields created on the line that is being laid out (first pass after a
// reset); they take the line's alignment shift when the line ends.
std::vector<int> line_fields;
}  // namespace

std::array<s_input, kInputEntries> input{};
// Entries 0 to anz_input - 1 of input are in use; the loops below rely on there being no used
// entry beyond them.
int32_t anz_input = 0;
std::array<std::array<char, kInputMerkLen>, kInputMerkRows> input_merk{};
std::array<int32_t, kButtons> buttons{};
std::array<std::array<char, kDateLen>, kDateRows> datebuff{};
int32_t fAenderungen = 0;
int32_t ga_flag = 0;
int32_t input_form_nr = -1;
// 1 while a field has seen Shift go down and not yet up; makes Tab run backwards.
int32_t tab_dir = 0;
std::array<char, kLastNameMax + 1> lastname{};

namespace {

// The control procedures that the field procedures replaced, by entry.
std::array<win::WNDPROC, kInputEntries> oldProcs{};

// Copies text into a fixed row, cut to the row's size - 1.
template <size_t N>
void CopyCut(std::array<char, N>& row, std::string_view text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(row.data(), text.data(), n);
    row[n] = '\0';
}

// The length is bounded by N, so a row without a terminator is not read past its end. The view
// points into the row and changes with it.
template <size_t N>
std::string_view RowText(const std::array<char, N>& row) {
    return std::string_view(row.data(), strnlen(row.data(), N));
}

// Case-insensitive comparison of the first n letters of value with word.
bool StartsWithWord(const char* value, const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = static_cast<unsigned char>(value[i]);
        const unsigned char b = static_cast<unsigned char>(word[i]);
        if (a == 0) return false;
        // Only value is folded to lower case, so word has to be passed in lower case. The test is
        // for a prefix: "Radio1" matches "radio".
        const unsigned char la = (a >= 'A' && a <= 'Z') ? static_cast<unsigned char>(a + 32) : a;
        if (la != b) return false;
    }
    return true;
}

// Skips blanks and one plus sign, then reads digits up to the first other character: " +12a" gives
// 12. Text without digits, or a number too large for 32 bits, leaves v at 0, which is itself a
// valid row number.
int32_t ParseNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    int32_t v = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (first < last && *first == '+') ++first;
    std::from_chars(first, last, v);
    return v;
}

// Gives -1 for null and for a window that is not in the used part of the table; callers test for
// that before indexing.
int EntryOf(HWND hwnd) {
    if (hwnd == nullptr) return -1;
    for (int i = 0; i < anz_input; ++i)
        if (input[static_cast<size_t>(i)].hwnd == hwnd) return i;
    return -1;
}

bool InMerk(int32_t nr) { return nr >= 0 && nr < kInputMerkRows; }
bool InDates(int32_t nr) { return nr >= 0 && nr < kDateRows; }
// Unlike the two checks above, this one does not reject a bad number but maps it to button 0, so
// the result can index buttons directly.
int32_t ButtonIndex(int32_t nr) { return (nr >= 0 && nr < kButtons) ? nr : 0; }

// Where the window has a Control object it is used directly; otherwise the same is done by window
// calls. The three helpers below follow the same pattern.
std::string ControlText(HWND hwnd) {
    if (win::Control* c = win::Control::From(hwnd)) return c->Text();
    return win::GetWindowText(hwnd);
}

void SetControlText(HWND hwnd, std::string_view text) {
    if (win::Control* c = win::Control::From(hwnd))
        c->SetText(text);
    else
        win::SetWindowText(hwnd, text);
}

bool ControlChecked(HWND hwnd) {
    if (win::Control* c = win::Control::From(hwnd)) return c->Checked();
    return win::SendMessage(hwnd, win::BM_GETCHECK, 0, 0) == static_cast<LRESULT>(win::BST_CHECKED);
}

void SetControlChecked(HWND hwnd, bool checked) {
    if (win::Control* c = win::Control::From(hwnd))
        c->SetChecked(checked);
    else
        win::SendMessage(hwnd, win::BM_SETCHECK, checked ? win::BST_CHECKED : win::BST_UNCHECKED, 0);
}

// Focus to the next field (or the previous one with Shift held), whole text
// selected there.
void TabToNextField(HWND from) {
    const int here = EntryOf(from);
    if (here < 0 || anz_input <= 0) return;
    const bool back = tab_dir != 0 || (win::GetKeyState(static_cast<int>(win::VK_SHIFT)) & 0x8000) != 0;
    int i = here;
    // The loop ends after anz_input steps even if no field can take the focus. The index wraps at
    // both ends: with 3 fields, going back from 0 gives (0 + 3 - 1) % 3 = 2.
    for (int tries = 0; tries < anz_input; ++tries) {
        i = back ? (i + anz_input - 1) % anz_input : (i + 1) % anz_input;
        HWND target = input[static_cast<size_t>(i)].hwnd;
        if (target == nullptr || !win::IsWindow(target)) continue;
        win::SetFocus(target);
        if (win::Control* c = win::Control::From(target))
            c->SelectAll();
        else
            win::SendMessage(target, win::EM_SETSEL, 0, -1);
        return;
    }
}

// Keys that the fields leave to the host's main window.
bool IsHostKey(WPARAM vk, bool arrowsLeftRight) {
    // Left and right are passed on for buttons only, because a text field needs them to move its
    // caret.
    switch (vk) {
    case win::VK_RETURN:
    case win::VK_ESCAPE:
    case win::VK_PRIOR:
    case win::VK_NEXT:
    case win::VK_F1:
    case win::VK_F2:
    case win::VK_F3:
    case win::VK_F5:
    case win::VK_F6:
    case win::VK_F7:
    case win::VK_F8:
    case win::VK_F9:
    case win::VK_F11:
    case win::VK_UP:
    case win::VK_DOWN:
        return true;
    case win::VK_LEFT:
    case win::VK_RIGHT:
        return arrowsLeftRight;
    default:
        return false;
    }
}

LRESULT FieldProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool button) {
    const int entry = EntryOf(hwnd);
    // The replaced procedure is looked up by entry for each message. A window without an entry, or
    // with none stored, falls through to DefWindowProc at the end.
    win::WNDPROC old = entry >= 0 ? oldProcs[static_cast<size_t>(entry)] : nullptr;
    switch (msg) {
    case win::WM_KEYDOWN:
        // Shift is only noted here and still goes on to the control, which needs it for selecting
        // text.
        if (wp == win::VK_SHIFT) {
            tab_dir = 1;
            break;
        }
        if (wp == win::VK_TAB) {
            TabToNextField(hwnd);
            return 0;
        }
        if (IsHostKey(wp, button)) {
            // The key is consumed after the host has handled it; passing it on as well would make
            // the field react a second time.
            win::SendMessage(hwndParent, win::WM_KEYDOWN, wp, lp);
            return 0;
        }
        break;
    case win::WM_KEYUP:
        if (wp == win::VK_SHIFT) tab_dir = 0;
        break;
    case win::WM_CHAR:
        // Tab has already moved the focus on key down; its character is dropped so that it does
        // not reach the control as input.
        if (wp == '\t') return 0;
        break;
    case win::WM_MOUSEWHEEL:
        // The wheel goes to the html window, so that turning it over a focused field acts on the
        // page.
        return win::SendMessage(hwndHtml, win::WM_MOUSEWHEEL, wp, lp);
    default:
        break;
    }
    if (old != nullptr) return win::CallWindowProc(old, hwnd, msg, wp, lp);
    return win::DefWindowProc(hwnd, msg, wp, lp);
}

// Text fields.
LRESULT NewEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return FieldProc(hwnd, msg, wp, lp, false); }
// Buttons, check boxes and radio buttons.
LRESULT NewEditProc2(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return FieldProc(hwnd, msg, wp, lp, true); }

template <size_t N>
void SetName(std::array<char, N>& name, std::string_view text) {
    CopyCut(name, text);
}

}  // namespace

// The field number is kept as text in name and parsed on each use. A push button stores no name,
// so its number is 0.
int32_t FieldNumber(const s_input& entry) { return ParseNumber(RowText(entry.name)); }

void ClearInputMerk() {
    for (auto& row : input_merk) row.fill('\0');
}

void ClearButtonsAndDates() {
    buttons.fill(0);
    for (auto& row : datebuff) row.fill('\0');
}

// Text cell plus 4 pixels above and below: with ys 15 this is 15 + 1 + 8 = 24.
int32_t DateFieldHeight() { return f->ys + 1 + 2 * 4; }

// Runs for an input tag on each layout pass. Size and style are worked out every time, because
// offx has to advance by the same width whether or not a control is made; the control itself is
// created only on a first pass into a free entry.
void Befehl_Input() {
    const char* attributes = m != nullptr ? m : "";
    int32_t height = f->ys + 4;
    int32_t size = 25;
    // At most 1000 characters wide, never negative.
    if (const char* v = suche("SIZE", attributes)) size = std::clamp(AtoI(v), 0, 1000);
    int32_t width = size * input_charwidth;
    int32_t typ = kInputText;
    const char* className = "edit";
    uint32_t style = win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP | win::WS_BORDER;
    int32_t yOffset = 0;

    std::string type;
    const char* typeValue = suche("TYPE", attributes);
    const bool hasType = typeValue != nullptr;
    if (hasType) type = typeValue;
    if (hasType) {
        const char* t = type.c_str();
        const bool radio = StartsWithWord(t, "radio", 5);
        const bool checkbox = StartsWithWord(t, "checkbox", 8);
        const bool submit = StartsWithWord(t, "submit", 6);
        const bool time = StartsWithWord(t, "time", 4);
        // A TYPE outside these four, such as "text", leaves the edit field set up above, without
        // the horizontal scrolling that a missing TYPE gets.
        if (radio || checkbox || submit || time) {
            className = "button";
            width = 20;
            typ = kInputSubmit;
            style = win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP;
            if (checkbox) {
                typ = kInputCheckBox;
                style |= win::BS_CHECKBOX;
            } else if (radio) {
                typ = kInputRadio;
                style |= win::BS_AUTORADIOBUTTON;
            } else if (!time) {
                width = 90;
                style |= win::BS_PUSHBUTTON;
            } else {
                typ = kInputDate;
                className = "combobox";
                style = win::WS_CHILD | win::WS_VISIBLE | win::WS_TABSTOP | win::CBS_DROPDOWN;
                // t[4] can be read because "time" has matched four characters, so it is at worst
                // the terminator: "time2" gives 96, plain "time" 122.
                width = t[4] == '2' ? 96 : 122;
                height = 90;  // with the open list; closed: DateFieldHeight()
                // The field stays at the current x: 7 pixels further left
                // it would cover the end of the text before it, or a cell's
                // left rule where it starts a cell.
                yOffset = 4;
            }
        }
    } else {
        // A field without TYPE scrolls its text horizontally.
        style |= win::ES_AUTOHSCROLL;
        yOffset = fWin32s ? 4 : 1;
        if (fWin32s) height += 5;
    }

    const int index = anz_input;
    // With the table full no control is made, but the room for it on the line is still taken
    // below.
    const bool create = firstload != 0 && index < kInputEntries && input[static_cast<size_t>(index)].hwnd == nullptr;
    if (create) {
        s_input& entry = input[static_cast<size_t>(index)];
        entry = s_input{};
        entry.typ = typ;

        std::string nr;
        if (const char* v = suche("NR", attributes)) nr = v;
        std::string name;
        if (const char* v = suche("NAME", attributes)) name = v;
        // Cut before the comparison, since lastname holds no more than this; otherwise two equal
        // long names would never compare equal.
        if (name.size() > kLastNameMax) name.resize(kLastNameMax);
        const bool newGroup = name != RowText(lastname);
        CopyCut(lastname, name);
        // A change of name starts a new control group. Automatic radio buttons clear each other
        // within a group, so the buttons of one choice need the same NAME and must follow one
        // another without a differently named field between them.
        if (newGroup) style |= win::WS_GROUP;
        if (const char* v = suche("TX", attributes)) entry.tx = std::clamp(AtoI(v), -1000000, 1000000);
        if (const char* v = suche("TY", attributes)) entry.ty = std::clamp(AtoI(v), -1000000, 1000000);
        if (entry.ty == 0) {
            if (const char* v = suche("TY=", attributes)) entry.ty = std::clamp(AtoI(v), -1000000, 1000000);
        }

        std::string caption;
        // The caption of a push button is its NAME, and FormCommand later decides by its first
        // letter what a click means.
        if (typ == kInputSubmit) caption = name;
        if (typ == kInputText || typ == kInputCheckBox || typ == kInputRadio || typ == kInputDate)
            SetName(entry.name, nr);
        const int32_t number = ParseNumber(nr);
        if (typ == kInputCheckBox && ga_flag) {
            // In check-table mode the state comes from the check table; a
            // number outside it counts as 0, a box without nr has no name.
            if (nr.empty()) {
                entry.name.fill('\0');
            } else {
                // Room enough for a 32-bit number: a sign and ten digits take 11 characters. No
                // terminator is written, hence the length passed on below.
                char text[12];
                auto [end, ec] = std::to_chars(text, text + sizeof text, ButtonIndex(number));
                (void)ec;
                SetName(entry.name, std::string_view(text, static_cast<size_t>(end - text)));
            }
        }

        // x and y are page coordinates and are stored as such; the scroll position is subtracted
        // only for the window itself.
        const int32_t x = offx;
        const int32_t y = offy - yOffset;
        HWND control = win::CreateWindow(className, caption.c_str(), style, x - xPos, y - yPos, width, height,
                                         hwndHtml, win::ControlId(kInputIdBase + index), hInst1, nullptr);
        entry.hwnd = control;
        entry.x = x;
        entry.y = y;

        if (control != nullptr) {
            switch (typ) {
            case kInputText:
                // Brings back the text that FormsFree or ReadTextFields saved under this number.
                if (InMerk(number)) SetControlText(control, RowText(input_merk[static_cast<size_t>(number)]));
                break;
            case kInputCheckBox:
                // Check boxes have two sources: the buttons table in check-table mode, otherwise
                // the mark in input_merk, where a non-empty row means checked.
                if (ga_flag)
                    SetControlChecked(control, !nr.empty() && buttons[static_cast<size_t>(ButtonIndex(number))] != 0);
                else if (InMerk(number))
                    SetControlChecked(control, input_merk[static_cast<size_t>(number)][0] != '\0');
                break;
            case kInputRadio:
                if (!ga_flag && InMerk(number))
                    SetControlChecked(control, input_merk[static_cast<size_t>(number)][0] != '\0');
                break;
            case kInputDate:
                // The closed field is centred on the line: 4 pixels above and
                // below the text cell of the line.
                win::SendMessage(control, win::CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                                 DateFieldHeight() - win::kComboFieldFrame);
                for (const auto& d : dates) {
                    const std::string_view text = RowText(d);
                    if (win::Control* c = win::Control::From(control))
                        c->AddItem(text);
                    else
                        win::SendMessage(control, win::CB_ADDSTRING, 0,
                                         reinterpret_cast<LPARAM>(std::string(text).c_str()));
                }
                // An empty row means that no date was kept for this number; the control is then
                // left as created.
                if (InDates(number) && datebuff[static_cast<size_t>(number)][0] != '\0')
                    SetControlText(control, RowText(datebuff[static_cast<size_t>(number)]));
                break;
            default:
                break;
            }
            // Date fields keep their own procedure, so the key and wheel rules of FieldProc do not
            // apply to them.
            if (typ == kInputText)
                oldProcs[static_cast<size_t>(index)] = win::SubclassWindow(control, NewEditProc);
            else if (typ != kInputDate)
                oldProcs[static_cast<size_t>(index)] = win::SubclassWindow(control, NewEditProc2);
            else
                oldProcs[static_cast<size_t>(index)] = nullptr;
            if (index == 0) win::SetFocus(control);
        }
        // Remembered until the line ends, because its alignment shift is not known while the line
        // is still being filled.
        line_fields.push_back(index);
        // Counted last: until here FormCommand rejects the index, so a notification raised while
        // the control is being filled does not set fAenderungen.
        ++anz_input;
    }
    // A date field reports its closed height, not the 90 pixels it was created with. With offy 100
    // and ys 15 the bottom is 100 - 4 + 24 = 120.
    NoteFieldBottom(offy - yOffset + (typ == kInputDate ? DateFieldHeight() : height));
    offx += width;
}

void Befehl_FormInit() {
    if (!firstload) return;
    const char* v = suche("NR", m != nullptr ? m : "");
    if (v == nullptr) return;
    const int32_t nr = AtoI(v);
    // Saved values live as long as the form number stays the same, so laying out the same form
    // again restores them. Another number drops them, or the new form would show entries of the
    // old one.
    if (nr != input_form_nr) {
        for (int i = 0; i < 100; ++i) {
            input[static_cast<size_t>(i)].tx = 0;
            input[static_cast<size_t>(i)].ty = 0;
            input_merk[static_cast<size_t>(i)].fill('\0');
        }
    }
    input_form_nr = nr;
}

// Saves what the user entered, then destroys the controls. The order within the loop matters:
// contents can be read only while the window exists.
void FormsFree() {
    // The focus is moved away first, so that it does not rest on a control about to be destroyed.
    if (anz_input > 0 && hwndParent != nullptr) win::SetFocus(hwndParent);
    for (int i = 0; i < anz_input; ++i) {
        s_input& entry = input[static_cast<size_t>(i)];
        if (entry.hwnd == nullptr) continue;
        const int32_t number = FieldNumber(entry);
        if (win::IsWindow(entry.hwnd)) {
            if (entry.typ == kInputText && InMerk(number)) {
                // Text longer than the row is cut, so the restored field may be shorter than what
                // was typed.
                CopyCut(input_merk[static_cast<size_t>(number)], ControlText(entry.hwnd));
            } else if (!ga_flag && (entry.typ == kInputCheckBox || entry.typ == kInputRadio) && InMerk(number)) {
                // In check-table mode nothing is saved here; FormCommand has already entered each
                // click on a check box in buttons.
                CopyCut(input_merk[static_cast<size_t>(number)], ControlChecked(entry.hwnd) ? "x" : "");
            }
            win::DestroyWindow(entry.hwnd);
        }
        entry.hwnd = nullptr;
        // Cleared only after DestroyWindow, so that messages sent during destruction still reach
        // the control's own procedure.
        oldProcs[static_cast<size_t>(i)] = nullptr;
    }
    // Numbering starts again at 0, so the next page reuses the same entries and control ids.
    anz_input = 0;
    line_fields.clear();
}

// Forgets the handles without destroying windows or saving values, so controls still open have to
// go through FormsFree first. Clearing lastname makes the next named field begin a new group.
void FormsClear() {
    for (auto& entry : input) entry.hwnd = nullptr;
    oldProcs.fill(nullptr);
    lastname.fill('\0');
}

// Works in two rounds: first the fields are moved to their page position less the scroll offset,
// without redrawing, then those near the visible part are invalidated.
void MoveFields() {
    for (int i = 0; i < anz_input; ++i) {
        const s_input& entry = input[static_cast<size_t>(i)];
        if (entry.hwnd == nullptr) continue;
        win::SetWindowPos(entry.hwnd, nullptr, entry.x - Fenster.xPos, entry.y - Fenster.yPos, 0, 0,
                          win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOREDRAW);
    }
    for (int i = 0; i < anz_input; ++i) {
        const s_input& entry = input[static_cast<size_t>(i)];
        if (entry.hwnd == nullptr) continue;
        const int32_t top = entry.y - Fenster.yPos;
        // Fields slightly outside the window are included, since part of them may show. With
        // cyHtml 400 a top of 429 is still redrawn, 430 is not.
        if (top >= -29 && top < Fenster.cyHtml + 30) win::InvalidateRect(entry.hwnd, nullptr, 1);
    }
}

void ShiftLineFields(int32_t s) {
    if (s != 0) {
        for (const int i : line_fields) {
            s_input& entry = input[static_cast<size_t>(i)];
            // The stored position is changed too, or the next MoveFields would undo the shift.
            entry.x += s;
            if (entry.hwnd != nullptr)
                win::SetWindowPos(entry.hwnd, nullptr, entry.x - xPos, entry.y - yPos, 0, 0,
                                  win::SWP_NOSIZE | win::SWP_NOZORDER);
        }
    }
    // Has to happen for a shift of 0 as well; otherwise these fields would also move with the next
    // line.
    line_fields.clear();
}

// Hands the layout its entry points into the form code; to be called before the first page is laid
// out.
void InstallFormHooks() {
    form_hooks.ShiftLineFields = ShiftLineFields;
    form_hooks.Befehl_Input = Befehl_Input;
    form_hooks.Befehl_FormInit = Befehl_FormInit;
    form_hooks.HTML_Free = FormsFree;
    form_hooks.ClearFields = FormsClear;
    form_hooks.MoveFields = MoveFields;
}

// Copies the texts while the controls stay open. The result is the number of fields of every kind
// in the table, not the number of texts copied.
int32_t ReadTextFields() {
    for (int i = 0; i < anz_input; ++i) {
        const s_input& entry = input[static_cast<size_t>(i)];
        const int32_t number = FieldNumber(entry);
        if (entry.typ == kInputText && entry.hwnd != nullptr && InMerk(number))
            CopyCut(input_merk[static_cast<size_t>(number)], ControlText(entry.hwnd));
    }
    return anz_input;
}

// The reverse of ReadTextFields: rows changed in input_merk become visible in the open controls.
void WriteTextFields() {
    for (int i = 0; i < anz_input; ++i) {
        const s_input& entry = input[static_cast<size_t>(i)];
        const int32_t number = FieldNumber(entry);
        if (entry.typ == kInputText && entry.hwnd != nullptr && InMerk(number))
            SetControlText(entry.hwnd, RowText(input_merk[static_cast<size_t>(number)]));
    }
}

// With keep false the flag is reset first and the result is 0; only a call with keep true reports
// changes made so far.
int32_t TakeChanges(bool keep) {
    if (!keep) fAenderungen = 0;
    return fAenderungen;
}

// The low word of wParam is the control id, the high word the notification code: id kInputIdBase +
// 2 belongs to entry 2. False means that the command is not from a field of the page; true is
// returned even where the code needed no action.
bool FormCommand(WPARAM wParam, LPARAM /*lParam*/) {
    const int id = win::LOWORD(wParam);
    const unsigned code = win::HIWORD(wParam);
    // Only controls of the fields that exist on the page.
    const int index = id - kInputIdBase;
    if (index < 0 || index >= anz_input) return false;
    s_input& entry = input[static_cast<size_t>(index)];
    if (entry.hwnd == nullptr) return false;
    const int32_t number = FieldNumber(entry);
    switch (entry.typ) {
    case kInputCheckBox:
        if (code == win::BN_CLICKED) {
            // The style BS_CHECKBOX does not toggle by itself, so the new state is the opposite of
            // the shown one and is set here. The table and the control have to be changed
            // together.
            const bool checked = !ControlChecked(entry.hwnd);
            buttons[static_cast<size_t>(ButtonIndex(number))] = checked ? 1 : 0;
            SetControlChecked(entry.hwnd, checked);
            fAenderungen = 1;
        }
        break;
    case kInputSubmit:
        if (code == win::BN_CLICKED) {
            const std::string caption = ControlText(entry.hwnd);
            HWND parent = win::GetParent(hwndHtml);
            // A caption beginning with a capital L sends the reset notice, and any other, even an
            // empty one, the submit notice. The latter passes the address of the input table
            // itself, not a copy.
            if (!caption.empty() && caption[0] == 'L')
                win::SendMessage(parent, win::WM_USER, kNotifyReset, 0);
            else
                win::SendMessage(parent, win::WM_USER, kNotifySubmit, reinterpret_cast<LPARAM>(input.data()));
        }
        break;
    case kInputDate:
        if (code == win::CBN_EDITCHANGE || code == win::CBN_SELENDCANCEL || code == win::CBN_SELENDOK) {
            // The text is kept at each change, which is why FormsFree has nothing to save for date
            // fields.
            if (InDates(number)) CopyCut(datebuff[static_cast<size_t>(number)], ControlText(entry.hwnd));
            fAenderungen = 1;
        }
        break;
    case kInputText:
        if (code == win::EN_CHANGE) fAenderungen = 1;
        break;
    // Radio buttons end here: they switch themselves, and a click on them does not set
    // fAenderungen.
    default:
        break;
    }
    return true;
}

}  // namespace html
