#pragma once
// What the assistants share: the address panel below the address
// assistants' grid (name, second name, street, place, telephone, fax, mail
// and homepage links), the address block they hand to Word, their grid
// with typing to search its focused column and the mark of the sort
// column, and the push buttons of the assistants' button rows.
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <string>

#include "platform/widgets/controls.h"
#include "platform/widgets/dbgrid.h"

namespace platform::db {
class TDataSet;
}

namespace app {

// The address block: name; second name on a line of its own when given;
// street; an empty line; country, postcode and town, joined by blanks;
// lines separated by CR alone.
std::string AddressBlock(const std::string& name, const std::string& name2, const std::string& street,
                         const std::string& country, const std::string& zip, const std::string& city);

class TAddressPanel : public QWidget {
    Q_OBJECT
public:
    explicit TAddressPanel(QWidget* parent);
    // The address of the current row of the dataset (empty when it has none).
    void Fill(platform::db::TDataSet* ds);
    void Clear();
    void SetLinks(const std::string& mailCaption, const std::string& mailTarget, const std::string& webCaption,
                  const std::string& webTarget);
    std::string Block() const;

    QLabel *lblCompany, *lblName2, *lblStreet, *lblPlace, *lblTelBusiness, *lblFax;
    platform::widgets::TLinkLabel *URLMail1, *URLHomePage;

private:
    std::string name_, name2_, street_, country_, zip_, city_;
};

// Typing in the grid finds the first row whose text in the focused column
// begins with what was typed (without regard to case); a pause of a second
// starts a new search.
void InstallTypeSearch(platform::widgets::TDBGrid* grid);
// The read-only grid of an address assistant: sorted by the data set's
// index, not by the grid; typing searches; with its hint and help context.
platform::widgets::TDBGrid* AddressGrid(QWidget* parent, const char* name, int helpContext);
// The colour of the column the list is sorted by.
inline constexpr platform::widgets::TColor SortMark = 0xBFFFFF;
// Paints the sort column (the others of the list in the window colour),
// shows the rows again and focuses that column in the current row.
void ShowSortColumn(platform::widgets::TDBGrid* grid, int column, std::initializer_list<int> sortColumns);
// A push button at the end of the row (no default button of its own).
QPushButton* AddButton(QWidget* owner, QBoxLayout* row, const char* name, const char* caption);
// Column widths in sevenths of the grid's width, less a share of the
// vertical scroll bar: (W div 7) x n - S div 7 - 2.
void SetColumnSevenths(platform::widgets::TDBGrid* grid, std::initializer_list<int> sevenths);

}  // namespace app
