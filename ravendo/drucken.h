#pragma once
// Printing of ravendo: text pages through the html window's page bands
// (779, 780) with a header on each sheet, the documents of the topic's page
// order "ord" one after another on shared sheets; form pictures (PCX) scaled
// to the sheet in three stripes with the field values written onto them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HTML/forms.h"
#include "platform/gfx/canvas.h"
#include "platform/win/window.h"

namespace ravendo {

// The printed geometry of a printable area of X by Y pixels.
struct TDruckGeometrie {
    int print_mode1 = 1;
    int cxHtml1 = 0, cyHtml1 = 0;
    int yRand = 0;
    int RandLinks = 0;
    int xUmbruch = 0;
};
TDruckGeometrie DruckGeometrie(int X, int Y);

// `SeitenNummerHolen` on the text of "ord": 0 when the document is listed
// (akt its line), else 1; max the number of lines.
int SeitenNummerHolen(std::string_view ord, std::string_view dokument, int& akt, int& max);
// The document of line n of "ord" (line end cut); empty for a mask script
// or a missing line.
std::string OrdEintrag(std::string_view ord, int n);

// `ersetze_inputfelder` on a page text with the value tables and the field
// table: text fields and date fields become their values, check boxes and
// radio buttons a check-box character, links no links. The text stays
// within limit bytes.
void ersetze_inputfelder(std::string& page, const char (*merk)[html::kInputMerkLen], int merkRows,
                         const char (*dates)[html::kDateLen], int dateRows, const html::s_input* table,
                         int tableCount, size_t limit);

// One stripe of a form picture: rows of the bottom-up bits and where they go.
struct TStreifen {
    int ersteZeile = 0;   // first row in memory (bottom-up)
    int zeilen = 0;
    int y = 0;
    int breite = 0, hoehe = 0;
    friend bool operator==(const TStreifen&, const TStreifen&) = default;
};
// The printed size and the three stripes of a picture of pw x ph on X x Y.
std::vector<TStreifen> Druck300Streifen(int pw, int ph, int X, int Y, int* W = nullptr, int* H = nullptr);

// Where a field's value goes on the form picture (`FormularAusfuellen`).
struct TFeldDruck {
    int x = 0, y = 0;
    int extra = 0;   // device units between characters
    std::string text;
};
std::vector<TFeldDruck> FeldPositionen(const html::s_input* table, int count, int W, int H, int L, int T);

// The next document of a page-order printout from entry nr on (at most
// to): nr when it loads, else the following entry, and once more the one
// after it; 0 when none of the three loads (the printout stops, so that the
// document before is not printed again).
int NaechstesDokument(int nr, int to, const std::function<bool(int)>& laden);

// The header text of a sheet.
std::string KopfText(int blatt, std::string_view titel);

// 1 when Shift and Ctrl were both down as the last text printout started:
// its sheets were drawn into the html window instead of on paper.
extern int DEBUG_DRUCK;

void Drucken();
void Druck300(platform::win::HWND owner, std::string_view bild);

}  // namespace ravendo
