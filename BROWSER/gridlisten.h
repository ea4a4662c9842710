#pragma once
// The staff lists of the hazard analysis: up to 40 lists of rows of
// zero-terminated text fields at fixed offsets. List 0 is the instruction
// list, odd numbers are health-check lists, other even numbers exposure
// lists; each kind has its caption and columns.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

inline constexpr int kGridListen = 40;

struct TGridSpalte {
    std::string_view Titel;
    int Laenge;   // field length in bytes
    int Breite;   // column width in pixels
};

// The caption and the columns of list n.
std::string_view GridTitel(int list);
const std::vector<TGridSpalte>& GridSpalten(int list);
// The row size of list n: the sum of its field lengths.
int GridZeilengroesse(int list);

struct TGridListe {
    std::string Daten;   // rows times row size bytes
    int Zeilen = 0;
    int Zeilengroesse = 0;

    // Field col of row r as text (up to its first zero byte); "" outside.
    std::string Feld(int row, int col, int list) const;
};

using TGridListen = std::array<TGridListe, kGridListen>;
TGridListen& GridListen();
void GridListenLeeren();

// A list from rows of field texts (each cut to its field length - 1).
TGridListe GridAusZeilen(int list, const std::vector<std::vector<std::string>>& rows);
// The rows of a list as field texts.
std::vector<std::vector<std::string>> GridZeilen(int list, const TGridListe& data);

}  // namespace browser
