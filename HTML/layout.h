#pragma once
// The one-pass layout and painting of a page: the pass walks the page text,
// measures words with the cached widths, breaks lines at the wrap position,
// buffers the text runs of the current line and draws a line when it is
// complete and lies in the drawn band. The same pass records the selection
// lines, the hot areas and the positions of pictures and form fields.
#include <array>
#include <cstdint>
#include <string_view>

#include "HTML/state.h"

namespace html {

// ---------------------------------------------------------------- entries

// One layout and painting pass over szHtmlBuff into the device, with the
// geometry of the record (window or printed page). A scroll to a search hit
// or anchor writes the new yPos back into the record. Result 1 when the
// whole text was consumed.
int HTML_Display(platform::gfx::Canvas& device, HtmlFensterKoords& record);

// Resets the page state: frees the page's pictures, saves and destroys its
// form fields (through the form hooks), frees font cache entries 10 to 19,
// empties the picture entries, forgets a FONT to restore, sets firstload.
void HTML_Init();
// The release part of a reset (also run when the window is destroyed):
// decoded pictures freed, form fields saved and destroyed.
void HTML_Free();

// ---------------------------------------------------------------- form hooks

// The form-field unit plugs itself in here; every hook may be null.
struct FormHooks {
    void (*Befehl_Input)() = nullptr;     // INPUT tag, at the current position of the pass
    void (*Befehl_FormInit)() = nullptr;  // FORMINIT tag
    // Part of every reset: save the values of the fields and destroy them.
    void (*HTML_Free)() = nullptr;
    // Part of HTML_Init after HTML_Free: forget the window handles of all
    // field entries and empty the remembered group name.
    void (*ClearFields)() = nullptr;
    // After the pass scrolled to a hit or anchor (yPos changed): move every
    // field to (x, y - yPos) and invalidate those near the window.
    void (*MoveFields)() = nullptr;
    // At every line end, with the line's alignment shift: the fields created
    // on that line move with its text.
    void (*ShiftLineFields)(int32_t s) = nullptr;
};
extern FormHooks form_hooks;

// ---------------------------------------------------------------- text runs

// One buffered text run of the current line.
struct s_ob {
    int32_t x = 0, y = 0;       // document coordinates
    const char* text = nullptr; // into the page text, or own[] for a list marker
    int32_t len = 0;
    COLORREF textcolor = 0;
    LOGFONT lf{};
    int32_t invers = 0;
    int32_t pre = 0;            // preformatted (converted before drawing)
    const char* line_text = nullptr;  // selection start of a line beginning with this run
    std::array<char, 12> own{}; // copy of a list marker
};
inline constexpr int kOutputRuns = 20;
extern std::array<s_ob, kOutputRuns> output_buffer;
extern int32_t ob_z;

// Adds a run at (x, offy) when the current line lies in the drawn band;
// the buffer is flushed when it holds 20 runs. A marker (text not in the
// page) is copied; line_text is then the selection start of its line.
void AddRun(int32_t x, const char* text, int32_t len, bool marker = false, const char* line_text = nullptr);
// True when a line at document y offy (with the current line height)
// lies in the drawn band.
bool LineInBand();

// A text run from p (html_text).
void html_text();
// Flushes the buffered runs of the current line (OutputBufferLeeren).
void OutputBufferLeeren();

// Line breaks; each flushes the buffer first.
void cr1();     // end of paragraph, cells, DD: a new line only from state 0
void cr1_br();  // BR: always a new line
void cr15();    // one and a half lines
void cr2();     // two lines
// A new line: offx = min_x, offy += line height + print_mode.
void NewLine();

// Form fields are taller than the line they stand on. On the screen a line
// that holds fields is followed by the next line only below its lowest
// field, with kFieldGap pixels to spare (fields on the next line reach up
// to 4 pixels above their line). NoteFieldBottom records a field's bottom
// (document y, exclusive); every line advance calls ReserveFieldSpace.
inline constexpr int32_t kFieldGap = 4;
// A line is as tall as its tallest text run: a run in a larger font than
// the one current at the line's end (FONT SIZE on part of a line) makes the
// next line start lower by the difference. TallRunExtra returns that
// difference for the line that ends and starts the next line afresh.
int32_t TallRunExtra();
extern int32_t line_field_bottom;
// Printing: last_offy as it stood when the current line began.
extern int32_t line_start_last_offy;
void NoteFieldBottom(int32_t bottom);
void ReserveFieldSpace();

// Converts preformatted text (DOS code page on the CDs) for display into
// oem_buff; at most 99000 characters are read and the result never exceeds
// the buffer. Returns the converted text.
inline constexpr size_t kOemBuffSize = 100000;
inline constexpr size_t kOemReadMax = 99000;
std::string_view convert_oem(const char* text, size_t len);
// The conversion table of a DOS code-page character: writes one or two
// characters to out and returns how many.
int OemToAnsi(unsigned char c, char* out);

// ---------------------------------------------------------------- text-style tags

void Befehl_Br();
void Befehl_P();
void Befehl_EndP();
void Befehl_I();
void Befehl_EndI();
void Befehl_B();
void Befehl_EndB();
void Befehl_U();
void Befehl_EndU();
void Befehl_H();
void Befehl_EndH();
void Befehl_Pre();
void Befehl_EndPre();
void Befehl_Center();
void Befehl_EndCenter();
void Befehl_Fund();       // @: start of a search hit
void Befehl_EndFund();    // /@
void Befehl_Sym();
void Befehl_EndSym();
void Befehl_Cour();
void Befehl_EndCour();
void Befehl_Sup();
void Befehl_EndSup();
void Befehl_Sub();
void Befehl_EndSub();
void Befehl_Col();
void Befehl_EndCol();
void Befehl_Farb();       // @FARB?: start of a colour marker
void Befehl_EndFarb();
void Befehl_Font();
void Befehl_EndFont();
void Befehl_Anfx();
// INPUT and FORMINIT: passed to the form hooks.
void Tag_Input();
void Tag_FormInit();

// Saved font of FONT (one level); lfHeight 0 = nothing to restore.
extern LOGFONT lfFontMerk;
extern COLORREF textcolorFontMerk;

// Resets the state of the style tags at the start of a pass.
void ResetStyleState();

}  // namespace html
