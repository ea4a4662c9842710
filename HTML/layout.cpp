/*
 * Lays out the text of a page in one walk and draws it line by line. HTML_Display copies the
 * window record into shared state, PassStart resets the position and style, and Walk sends each
 * piece at p to html_command or html_text. Text is collected as runs in output_buffer, because the
 * shift of a centred or right-aligned line is known only at its end; OutputBufferLeeren then draws
 * the runs. Line ends must therefore flush before they move offx and offy. A search hit that needs
 * scrolling makes HTML_Display repeat the whole pass with a new yPos.
 */
#include "HTML/layout.h"

#include <algorithm>
#include <cstring>

#include "HTML/fonts.h"
#include "HTML/links.h"
#include "HTML/lists.h"
#include "HTML/pictures.h"
#include "HTML/tables.h"
#include "HTML/tags.h"

namespace html {

using platform::gfx::Brush;
using platform::gfx::Pen;

// The hooks are empty until the form unit fills them in, so each call tests its pointer first and
// a page can be laid out without form fields.
FormHooks form_hooks{};
// Lowest field bottom noted for the current line; 0 means that no room has to be kept.
int32_t line_field_bottom = 0;
// Value of last_offy when the current line began; OutputBufferLeeren renews it at each flush.
int32_t line_start_last_offy = 0;

namespace {
// Height of the tallest text run of the current line (0: none yet).
int32_t line_ys = 0;
}  // namespace
// Runs of the line not yet drawn; ob_z is the number in use. Apart from marker runs, they point
// into the page text, which must stay in place until the flush.
std::array<s_ob, kOutputRuns> output_buffer{};
int32_t ob_z = 0;

namespace {

// Holds the result of convert_oem until its next call.
std::array<char, kOemBuffSize> oem_buff{};

// Background state of the last drawn run (search-hit colouring).
int32_t last_invers = 0;

// Set when a word that did not fit was moved down from the start of a line:
// that move left an empty line, which the second attempt takes back.
bool fl1_from_line_start = false;

constexpr COLORREF kHitBackground = 0x717000;

void FillWhite() {
    if (hdc == nullptr || !OnScreen()) return;
    const Pen oldPen = hdc->SelectPen(Pen::Null());
    const Brush oldBrush = hdc->SelectBrush(Brush::Solid(0xFFFFFF));
    hdc->Rectangle(0, 0, cxHtml + 1, cyHtml + 1);
    hdc->SelectPen(oldPen);
    hdc->SelectBrush(oldBrush);
}

// Steps 2 and 3 of a pass: back to the start of the page text.
void PassStart(const HtmlFensterKoords& record) {
    // Must agree with last_invers = 0 below: OutputBufferLeeren changes the background mode only
    // when a run differs from last_invers.
    if (hdc != nullptr) hdc->SetBkMode(platform::gfx::TRANSPARENT);
    p = szHtmlBuff != nullptr ? szHtmlBuff : "";
    offx = min_x = record.RandLinks;
    offy = record.RandOben;
    titel_flag = 0;
    titel_buff.fill('\0');
    gif_nr = 0;
    hot_z = 0;
    pre = 0;
    center = 0;
    markier_tab_z = 0;
    pre_xMax = 0;
    yFundstelle = 0;
    fLeerzeichen = 0;
    fl1 = 0;
    fl1_from_line_start = false;
    invers = 0;
    verweis = 0;
    textcolor = 0;
    last_invers = 0;
    // The page starts as if a paragraph gap had just been made, so cr1 and cr15 at the very top
    // add no space and cr2 adds only half a line.
    cr_flag = 2;
    line_field_bottom = 0;
    line_ys = 0;
    print_cut = INT32_MAX;
    line_start_last_offy = 0;
    ResetTables();
    ResetLinks();
    line_pictures.clear();
    ResetStyleState();

    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = TabHeight(0);
    lf.lfWeight = platform::gfx::FW_NORMAL;
    platform::gfx::SetFaceName(lf, szDefaultFont);
    // Cleared so that a font left over from the earlier pass does not compare equal to the first
    // run's font in OutputBufferLeeren.
    std::memset(&lfLastFont, 0, sizeof lfLastFont);
    ReleasePassFont();
    calcfont();
    ob_z = 0;
    ul_offset = ul_offset_merk * (print_mode != 0 ? print_mode : 1);
}

// Step 4 of a pass: the walk over the page text.
void Walk() {
    while (*p != '\0') {
        const char c = *p;
        if (pre) {
            if (c == '\n') {
                OutputBufferLeeren();
                NewLine();
                ++p;
                continue;
            }
            if (c == '\r' || c == '\t') {
                ++p;
                continue;
            }
        } else {
            if (f->ys == 0) calcfont();
            // A line end in the source draws nothing here; html_text has already added the width
            // of a blank for it where none stood before it.
            if (c == '\n' || c == '\r') {
                ++p;
                continue;
            }
            if (c == '\t') {
                offx += 4 * BlankWidth();
                ++p;
                continue;
            }
        }
        // A doubled "<" stands for a literal one and goes to html_text, which skips the first of
        // the two.
        if (c == '<' && p[1] != '<')
            html_command();
        else
            html_text();
    }
}

bool IsRunStop(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == '<'; }

// End of a line inside a text run: the link area of the line is closed,
// the line flushed, and the next area starts on the new line.
void RunLineEnd() {
    // The area is closed before the flush and NewLine, while offx and offy still give the end of
    // the old line.
    if (verweis) {
        t_hot& h = hot[static_cast<size_t>(hot_z)];
        h.x2 = offx - xPos;
        h.y2 = offy + f->ys - yPos;
    }
    OutputBufferLeeren();
    // With the table full, hot_z stays where it is and the last entry is used again for the new
    // line.
    if (verweis && hot_z < kHotMax) {
        hot[static_cast<size_t>(hot_z + 1)].ref = hot[static_cast<size_t>(hot_z)].ref;
        ++hot_z;
    }
    NewLine();
    if (verweis) {
        t_hot& h = hot[static_cast<size_t>(hot_z)];
        h.x1 = offx - xPos;
        h.y1 = offy - yPos;
    }
}

// Adds to the title collected so far, since a title may arrive in several runs. What exceeds
// kTitelMax characters is dropped.
void AppendTitle(const char* text, size_t len) {
    if (titel_flag != 1) return;
    size_t n = std::strlen(titel_buff.data());
    for (size_t i = 0; i < len && n < static_cast<size_t>(kTitelMax); ++i) titel_buff[n++] = text[i];
    titel_buff[n] = '\0';
}

}  // namespace

// True while some part of the line lies in the visible band, judged by the current font's height.
// With offy - yPos = -5, f->ys = 16 and RandOben = 0 the bottom is at 11, so the line still
// counts. In print the line must also start above print_cut.
bool LineInBand() {
    return offy - yPos + f->ys > RandOben && offy - yPos < cyHtml && (OnScreen() || offy < print_cut);
}

// Stores a run with a copy of the current font, colour and hit state, because tags later on the
// line may change them before it is drawn. Lines outside the band store nothing.
void AddRun(int32_t x, const char* text, int32_t len, bool marker, const char* line_text) {
    if (!LineInBand() || len <= 0) return;
    if (ob_z >= kOutputRuns) {
        OutputBufferLeeren();
        if (ob_z >= kOutputRuns) ob_z = 0;  // the line left the band meanwhile: nothing to draw
    }
    s_ob& r = output_buffer[static_cast<size_t>(ob_z)];
    r.x = x;
    r.y = offy;
    r.len = len;
    r.textcolor = textcolor;
    r.lf = lf;
    r.invers = invers;
    r.pre = pre;
    // Marker text is copied into the run itself and cut to fit. Since text then points into this
    // same entry, an entry must not be copied to another slot.
    if (marker) {
        const size_t n = std::min(static_cast<size_t>(len), r.own.size() - 1);
        std::memcpy(r.own.data(), text, n);
        r.own[n] = '\0';
        r.len = static_cast<int32_t>(n);
        r.text = r.own.data();
        r.line_text = line_text;
    } else {
        r.text = text;
        r.line_text = text;
    }
    ++ob_z;
    if (ob_z >= kOutputRuns) OutputBufferLeeren();
}

// Draws and empties the collected line. The shift comes from the free space right of offx: with
// xUmbruch = 600 and offx = 400 it is 100 centred and 200 right-aligned, so offx must still be the
// line's end.
void OutputBufferLeeren() {
    int32_t s = 0;
    if (center & 1)
        s = (xUmbruch - offx) / 2;
    else if (center & 2)
        s = xUmbruch - offx;
    // A word wider than the line makes the free space negative; the line then starts at its normal
    // place.
    if (s < 0) s = 0;
    // Form fields move with their line wherever it lies, so that they stand
    // beside their text when the line is scrolled into view.
    if (form_hooks.ShiftLineFields) form_hooks.ShiftLineFields(s);
    // Pictures and the areas on the line move with it too, also on a line
    // of pictures alone.
    const bool pictures = !line_pictures.empty();
    ShiftLinePictures(s);
    if (ob_z <= 0 || !LineInBand()) {
        ShiftLineLinks(pictures ? s : 0);
        line_start_last_offy = last_offy;
        return;
    }
    ShiftLineLinks(s);
    if (offy - yPos > 0 && offy - yPos < cyHtml) AddMarkierLine(offy - yPos, output_buffer[0].line_text);
    // The bottom follows the tallest run, as the font current at the flush may be a smaller one.
    last_offy = offy + std::max(f->ys, line_ys);
    for (int i = 0; i < ob_z; ++i) {
        const s_ob& r = output_buffer[static_cast<size_t>(i)];
        if (r.lf != lfLastFont) {
            lfLastFont = r.lf;
            makefont(r.lf);
        }
        if (hdc == nullptr) continue;
        if (OnScreen()) {
            hdc->SetTextColor(r.textcolor);
            if (r.invers != last_invers) {
                if (r.invers) {
                    hdc->SetBkMode(platform::gfx::OPAQUE);
                    hdc->SetBkColor(kHitBackground);
                } else {
                    hdc->SetBkMode(platform::gfx::TRANSPARENT);
                }
                last_invers = r.invers;
            }
        }
        // The view may point into oem_buff, so the run is drawn before the next one is converted.
        const std::string_view text = r.pre ? convert_oem(r.text, static_cast<size_t>(r.len))
                                            : std::string_view(r.text, static_cast<size_t>(r.len));
        hdc->TextOut(r.x + s - xPos, r.y - yPos, text);
    }
    ob_z = 0;
    line_start_last_offy = last_offy;
}

void NoteFieldBottom(int32_t bottom) {
    if (OnScreen()) line_field_bottom = std::max(line_field_bottom, bottom);
}

// Pushes offy below the fields of the finished line. Call it after offy has been advanced; the
// value is then cleared, so a second call changes nothing.
void ReserveFieldSpace() {
    if (line_field_bottom == 0) return;
    offy = std::max(offy, line_field_bottom + kFieldGap);
    line_field_bottom = 0;
}

// Gives the height still missing when the line held a taller font than the current one, for
// example 14 for a run of 30 and a current font of 16. It also resets line_ys, so it must be
// called once per line end.
int32_t TallRunExtra() {
    const int32_t extra = line_ys > f->ys ? line_ys - f->ys : 0;
    line_ys = 0;
    return extra;
}

void NewLine() {
    offx = min_x;
    offy += f->ys + print_mode + TallRunExtra();
    ReserveFieldSpace();
}

// Ends the line only if text was put on it since the last break (cr_flag 0), so repeated calls
// leave no empty lines.
void cr1() {
    OutputBufferLeeren();
    if (cr_flag == 0) NewLine();
    ReserveFieldSpace();  // also after a line that holds only fields
    offx = min_x;
    cr_flag = 1;
}

// Advances whatever cr_flag says, so several in a row do leave empty lines.
void cr1_br() {
    OutputBufferLeeren();
    NewLine();
    cr_flag = 1;
}

// Fills up to a gap of one and a half lines, counting what earlier breaks gave. With f->ys = 16 it
// adds 24 after text, 8 after cr1 and nothing after a larger gap.
void cr15() {
    OutputBufferLeeren();
    // Fetched even when it is not added, so that the old line's height does not carry over to the
    // next.
    const int32_t extra = TallRunExtra();
    if (cr_flag == 0)
        offy += 3 * f->ys / 2 + extra;
    else if (cr_flag == 1)
        offy += f->ys / 2;
    ReserveFieldSpace();
    offx = min_x;
    if (cr_flag < 2) cr_flag = 2;
}

// Fills up to two lines in the same way: with f->ys = 16 it adds 32 after text, 16 after cr1, 8
// after cr15 and nothing after another cr2.
void cr2() {
    OutputBufferLeeren();
    const int32_t extra = TallRunExtra();
    if (cr_flag == 0)
        offy += 2 * f->ys + extra;
    else if (cr_flag == 1)
        offy += f->ys;
    else if (cr_flag == 2)
        offy += f->ys / 2;
    ReserveFieldSpace();
    offx = min_x;
    cr_flag = 3;
}

// Takes one run from p, up to a tag, a tab, a line end or the right limit, and moves p behind it.
// On overflow the run is cut at the last blank or hyphen; without one the word is tried again on a
// fresh line. Titles and preformatted text get a limit of 9999 instead of xUmbruch.
void html_text() {
    if (f->ys == 0) calcfont();
    const int32_t L = (titel_flag != 0 || pre) ? 9999 : xUmbruch;
    const char* const origin = p;  // for a retry on a fresh line
    const int32_t start_x = offx;
    const char* start = p;
    offx += CharWidth(static_cast<unsigned char>(*start));
    if (*start == '<') ++start;  // "<<": the run begins with the second "<"

    const char* q = start;
    const char* brk = nullptr;
    int32_t brk_x = 0;
    bool overflow = false;
    for (;;) {
        ++q;
        const char c = *q;
        if ((c == '\n' || c == '\r') && q[-1] != ' ') offx += BlankWidth();
        if (IsRunStop(c)) break;
        // A hyphen directly before a comma is no place to break, so the comma is not parted from
        // it.
        if (c == ' ' || (c == '-' && q[1] != ',')) {
            brk = q;
            brk_x = offx;
        }
        offx += CharWidth(static_cast<unsigned char>(c));
        if (offx >= L) {
            overflow = true;
            ++q;  // the character that reached the limit belongs to the run
            break;
        }
    }
    const char* end = q;    // end of the run (exclusive)
    const char* next = q;   // where the text continues
    bool newLine = false;

    if (!overflow) {
        fLeerzeichen = (*q == '<' && q[-1] != ' ') ? 1 : 0;
        if (pre && *q != '<') {
            newLine = true;
            pre_xMax = std::max(pre_xMax, offx);
            // Steps over the pair, because Walk would otherwise end another line at the "\n".
            if (q[0] == '\r' && q[1] == '\n') next = q + 2;
        }
    } else {
        fLeerzeichen = 0;
        newLine = true;
        if (brk != nullptr) {
            if (*brk == '-') {
                end = brk + 1;
                next = brk + 1;
                if (*next == ' ') ++next;
            } else {
                end = brk;
                next = brk + 1;
            }
            // Back to the break, because the alignment shift and the end of the link area are
            // worked out from offx.
            offx = brk_x;
        } else if (!fl1 && titel_flag == 0) {
            // First attempt: the word moves to a fresh line.
            fl1 = 1;
            fl1_from_line_start = start_x == min_x;
            // Walk calls html_text again for the same word; fl1 sends that second attempt to the
            // branch below, so the word cannot be moved down endlessly.
            p = origin;
            RunLineEnd();
            return;
        } else {
            // The word is wider than a whole line: it is output on a line of
            // its own, up to its end, overflowing to the right.
            while (!IsRunStop(*q) && *q != ' ') {
                const bool hyphen = *q == '-' && q[1] != ',';
                offx += CharWidth(static_cast<unsigned char>(*q));
                ++q;
                if (hyphen) break;
            }
            end = next = q;
            if (*next == ' ') ++next;
            if (fl1 && fl1_from_line_start) offy -= f->ys - print_mode;
        }
    }
    fl1 = 0;
    fl1_from_line_start = false;
    p = next;

    const int32_t len = static_cast<int32_t>(end - start);
    if (titel_flag != 0) {
        AppendTitle(start, static_cast<size_t>(len));
        // Title text takes no room on the page, so the width measured above is undone.
        offx = start_x;
        return;
    }
    cr_flag = 0;
    // Noted even for lines outside the band, so that line heights do not depend on the scroll
    // position.
    if (len > 0) line_ys = std::max(line_ys, f->ys);
    AddRun(start_x, start, len);
    if (newLine) RunLineEnd();
}

// Writes one character, or two for 0xF2 and 0xF3, and returns the count, so out needs room for
// two. Bytes without a case pass unchanged.
int OemToAnsi(unsigned char c, char* out) {
    unsigned char one = c;
    switch (c) {
        case 0x81: one = 0xFC; break;
        case 0x84: one = 0xE4; break;
        case 0x8E: one = 0xC4; break;
        case 0x94: one = 0xF6; break;
        case 0x99: one = 0xD6; break;
        case 0x9A: one = 0xDC; break;
        case 0xE1: one = 0xDF; break;
        case 0x96:
        case 0x97: one = 0x96; break;
        case 0xB3: one = '|'; break;
        case 0xC4: one = '-'; break;
        case 0xB4:
        case 0xBF:
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xD9:
        case 0xDA: one = '+'; break;
        case 0xF2:
            out[0] = '>';
            out[1] = '=';
            return 2;
        case 0xF3:
            out[0] = '<';
            out[1] = '=';
            return 2;
        case 0xF8: one = 0xB0; break;
        case 0xF9: one = 0x95; break;
        default: break;
    }
    out[0] = static_cast<char>(one);
    return 1;
}

std::string_view convert_oem(const char* text, size_t len) {
    if (len > kOemReadMax) len = kOemReadMax;
    const size_t cap = oem_buff.size() - 1;
    size_t o = 0;
    for (size_t i = 0; i < len && text[i] != '\0'; ++i) {
        char two[2];
        const int n = OemToAnsi(static_cast<unsigned char>(text[i]), two);
        // Stops before a character that does not fit whole, so a two-character replacement is
        // never split and the terminator keeps its place.
        if (o + static_cast<size_t>(n) > cap) break;
        for (int k = 0; k < n; ++k) oem_buff[o++] = two[k];
    }
    oem_buff[o] = '\0';
    return std::string_view(oem_buff.data(), o);
}

void HTML_Free() {
    FreePictures(false);
    if (form_hooks.HTML_Free) form_hooks.HTML_Free();
}

void HTML_Init() {
    HTML_Free();
    // A height of 0 is what makes Walk and html_text call calcfont; entries 0 to 9 keep theirs.
    for (int i = 10; i < kFontCacheEntries; ++i) fonts[static_cast<size_t>(i)].ys = 0;
    FreePictures(true);
    lfFontMerk.lfHeight = 0;
    if (form_hooks.ClearFields) form_hooks.ClearFields();
    firstload = 1;
}

// Runs a full pass on the device, and a further one if a search hit has to be scrolled into view;
// record.yPos then returns the new position.
int HTML_Display(platform::gfx::Canvas& device, HtmlFensterKoords& record) {
    hdc = &device;
    cxHtml = record.cxHtml;
    cyHtml = record.cyHtml;
    xPos = record.xPos;
    yPos = record.yPos;
    xUmbruch = record.xUmbruch;
    RandOben = record.RandOben - (OnScreen() ? 10 : 0);
    FillWhite();

    for (;;) {
        PassStart(record);
        Walk();
        OutputBufferLeeren();
        ReleasePassFont();
        if (offy - yPos > 0 && offy - yPos < cyHtml) AddMarkierLine(offy - yPos, p);
        // Value 2 scrolls to any hit, value 1 only to one low in the window or below it: with
        // cyHtml = 500, beyond 475.
        const bool scroll = fundstelle_gefunden &&
                            (bFundstelleAnzeigen1 == 2 || (bFundstelleAnzeigen1 == 1 && yFundstelle > cyHtml - 25));
        if (!scroll) break;
        // 3 matches neither value tested above, so the repeated pass does not scroll again.
        bFundstelleAnzeigen1 = 3;
        yPos = yFundstelle - 10;
        // Written before MoveFields, which places the fields by the position in the window record.
        record.yPos = yPos;
        FillWhite();
        firstload = 0;
        if (form_hooks.MoveFields) form_hooks.MoveFields();
    }
    // Done after the loop, so the pictures are drawn once, at the final scroll position.
    if (gif_nr > 0) DisplayGifs(xPos, yPos, cxHtml, cyHtml);
    firstload = 0;
    hdc = nullptr;
    return 1;
}

}  // namespace html
