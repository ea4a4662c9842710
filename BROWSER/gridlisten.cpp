/*
 * Maps a list number to one of three fixed column tables and keeps the rows of such a list as one
 * flat byte string. The field lengths of the table decide both where the writer puts a field and
 * where the reader looks for it, so a list must be read with a number of the kind it was written
 * with. The lists themselves sit in one static array that is reset in place.
 */
#include "BROWSER/gridlisten.h"

namespace browser {

namespace {

const std::vector<TGridSpalte> kUnterweisung = {
    {"Nr", 40, 35}, {"Name", 40, 60}, {"Anlass der Unterweisung", 40, 90}, {"Unterweisung am", 40, 90}};
// The literal is split after \xE4 because a hex escape would otherwise take in the following "c"
// as a further digit.
const std::vector<TGridSpalte> kVorsorge = {{"Name", 40, 65},
                                            {"Pers.-Nr.", 20, 40},
                                            {"Erstuntersuch.", 36, 50},
                                            {"n\xE4" "chste Unters.", 36, 60},
                                            {"Grund der Unters.", 36, 60}};
const std::vector<TGridSpalte> kBelastet = {
    {"Name", 40, 95}, {"Einsatzort", 40, 60}, {"Zeitraum", 40, 60}, {"Belastung", 40, 60}};

}  // namespace

std::string_view GridTitel(int list) {
    if (list == 0) return "Liste zu unterweisender Mitarbeiter";
    if (list % 2 == 1) return "Vorsorgeuntersuchungen";
    return "Belastete Mitarbeiter";
}

const std::vector<TGridSpalte>& GridSpalten(int list) {
    if (list == 0) return kUnterweisung;
    if (list % 2 == 1) return kVorsorge;
    return kBelastet;
}

int GridZeilengroesse(int list) {
    int size = 0;
    // Lists 0, 2, 4 and so on give 4 * 40 = 160 bytes, odd lists 40 + 20 + 3 * 36 = 168.
    for (const auto& c : GridSpalten(list)) size += c.Laenge;
    return size;
}

std::string TGridListe::Feld(int row, int col, int list) const {
    const auto& cols = GridSpalten(list);
    if (row < 0 || row >= Zeilen || col < 0 || col >= static_cast<int>(cols.size())) return {};
    size_t inRow = 0;
    for (int c = 0; c < col; ++c) inRow += static_cast<size_t>(cols[static_cast<size_t>(c)].Laenge);
    const size_t length = static_cast<size_t>(cols[static_cast<size_t>(col)].Laenge);
    // A row of another size than the kind's is read in its own bounds.
    if (inRow + length > static_cast<size_t>(Zeilengroesse)) return {};
    // Row 2, column 2 of list 1 starts at 2 * 168 + 40 + 20 = 396.
    const size_t offset = static_cast<size_t>(row) * static_cast<size_t>(Zeilengroesse) + inRow;
    if (offset >= Daten.size()) return {};
    // When the data ends inside the field, substr gives just the bytes that are left.
    const std::string_view field = std::string_view(Daten).substr(offset, length);
    return std::string(field.substr(0, field.find('\0')));
}

TGridListen& GridListen() {
    static TGridListen lists;
    return lists;
}

void GridListenLeeren() {
    for (auto& l : GridListen()) l = TGridListe{};
}

TGridListe GridAusZeilen(int list, const std::vector<std::vector<std::string>>& rows) {
    TGridListe l;
    l.Zeilengroesse = GridZeilengroesse(list);
    l.Zeilen = static_cast<int>(rows.size());
    const auto& cols = GridSpalten(list);
    for (const auto& row : rows) {
        for (size_t c = 0; c < cols.size(); ++c) {
            std::string v = c < row.size() ? row[c] : std::string();
            v = v.substr(0, v.find('\0'));
            // Cuts or pads to one byte less than the field, so the zero added below always fits: a
            // 20 byte field keeps 19 characters.
            v.resize(static_cast<size_t>(cols[c].Laenge - 1), '\0');
            l.Daten += v;
            l.Daten += '\0';
        }
    }
    return l;
}

std::vector<std::vector<std::string>> GridZeilen(int list, const TGridListe& data) {
    std::vector<std::vector<std::string>> rows;
    const size_t cols = GridSpalten(list).size();
    for (int r = 0; r < data.Zeilen; ++r) {
        std::vector<std::string> row;
        for (size_t c = 0; c < cols; ++c) row.push_back(data.Feld(r, static_cast<int>(c), list));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace browser
