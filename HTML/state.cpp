/*
 * Defines the storage and start values of the variables shared by the page, the layout pass and
 * the tables. The text pointers start at empty strings instead of null, so code can read through
 * them before a page is set.
 */
#include "HTML/state.h"

namespace html {

HtmlFensterKoords Fenster{};

const char* szHtmlBuff = "";
const char* sprungziel = "";
int32_t bFundstelleAnzeigen1 = 0;
int32_t print_mode = 0;
int32_t iFontGroesse = 0;
COLORREF link_color = kDefaultLinkColor;
intptr_t hPal = 0;

std::array<char, kTitelBuffSize> titel_buff{};
int32_t titel_flag = 0;

std::array<t_hot, kHotEntries> hot{};
int32_t hot_z = 0;

std::array<t_markier, kMarkierMax> markier_tab{};
int32_t markier_tab_z = 0;

// Stores the pointer and not the characters, so an entry is usable only while the page text stays
// in place. Lines beyond the table's end are dropped silently.
void AddMarkierLine(int32_t y, const char* text) {
    if (markier_tab_z < 0) markier_tab_z = 0;
    if (markier_tab_z >= kMarkierMax) return;
    markier_tab[static_cast<size_t>(markier_tab_z)] = t_markier{y, text};
    ++markier_tab_z;
}

platform::gfx::Canvas* hdc = nullptr;
const char* p = "";

int32_t offx = 0, offy = 0;
int32_t min_x = 0;
int32_t xUmbruch = 0;
int32_t cxHtml = 0, cyHtml = 0;
int32_t xPos = 0, yPos = 0;
int32_t RandOben = 0;

LOGFONT lf{};
COLORREF textcolor = 0;
int32_t invers = 0;
int32_t center = 0;
int32_t pre = 0;
int32_t verweis = 0;
int32_t cr_flag = 2;
int32_t fLeerzeichen = 0;
int32_t fl1 = 0;

int32_t pre_xMax = 0;
int32_t last_offy = 0;
int32_t print_cut = INT32_MAX;
int32_t yFundstelle = 0;
int32_t firstload = 1;

int32_t ul_offset = 38;
int32_t ul_offset_merk = 38;
int32_t tabellen_faktor = 50;

}  // namespace html
