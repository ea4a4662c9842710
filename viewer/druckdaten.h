#pragma once
// The data side of printing: the chapter's page count, joining a chapter
// into one page, the field table of a posted form with the field positions
// of the form page, the drawing of the fields onto a form picture, the
// picture names, and turning a loaded PCX picture into pixels.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// `LeseOrdJs`: the page count of the chapter's list ("ord", else "ord.js",
// in the current directory), at least 1; inList tells whether the document
// is listed.
int LeseOrdJs(std::string_view documentName, bool* inList = nullptr);
// The pages of the chapter that the print command offers for the page on
// show: LeseOrdJs for pages of the chapter, 1 for generated pages.
int DruckSeitenZahl();
// `KapitelDrucken`: pages first..last of the list joined (at most 1000000
// bytes; a page that does not fit is left out), or nothing.
bool KapitelDrucken(int first, int last, std::string& joined);

struct TFormFeld {
    std::string Name;
    std::string Value;
    int x = 0;
    int y = 0;
};
inline constexpr size_t kMaxFormFelder = 500;
// `form_wert`: "name=value&..." (URL-encoded) into the field table.
std::vector<TFormFeld> FormWerte(std::string_view data);
// `FeldPositionLesen`: entry k takes its x from the k-th " TX=" of the page
// and its y from the first " TY=" behind it.
void FeldPositionLesen(std::string_view page, std::vector<TFormFeld>& felder);

// Draws one text run at device coordinates (the top of the cell).
using TTextOut = std::function<void(int x, int y, std::string_view text)>;
// `FormularAusfuellen`: the field values on a picture of width W and height
// H placed at (L, T), in the grid of 1956 x 2860 units.
void FormularAusfuellen(const std::vector<TFormFeld>& felder, int W, int H, int L, int T, const TTextOut& out);
// Recipient pages: in the edition that reads address lists, the pages
// "unf.htm" and "berkr.htm" are printed once per chosen recipient.
bool EmpfaengerSeiten(std::string_view iniName, std::string_view documentName);
// The pages of one copy of a form picture: the recipient r (0..4) of each
// page, -1 for the one page without recipients. With recipient pages: r for
// each r whose mark (field entry 150 + 5r of the form store) is not empty,
// recipient 0 twice when entry 149 is not empty; no page when none is chosen.
std::vector<int> Druck300Seiten(bool empfaengerSeiten, const std::vector<std::string>& feldwerte);
// The address block of recipient r: entries 151 + 5r to 154 + 5r at grid x
// 234 and y 520 + 50 x line, the fourth line 50 lower when the next
// recipient's mark (entry 155 + 5r) is empty; scaled like the fields.
void AdressblockAusfuellen(const std::vector<std::string>& feldwerte, int r, int W, int H, int L, int T,
                           const TTextOut& out);
// The font height of the fields for a picture size.
inline int FeldSchrifthoehe(int width, int height) { return std::max(width, height) * 102 / 6752; }

// The form picture of a page ("unf_i.htm" gives "unf.pcx") and of its preview.
std::string Druck300Bild(std::string_view documentName);
std::string VorschauBild(std::string_view documentName);

// `DibAusBild`: the loaded picture (result 8 or 3 of the PCX loader, its
// bits in bottom-up rows and its 1064-byte description) as top-down
// 0xAARRGGBB pixels; empty when the sizes do not fit the bits.
std::vector<uint32_t> DibAusBild(int kind, const uint8_t* bits, size_t bitsSize, const uint8_t* info,
                                 int& width, int& height);

}  // namespace viewer
