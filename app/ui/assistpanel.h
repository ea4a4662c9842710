#pragma once
// What the two address assistants share: the address panel below their
// grid (name, second name, street, place, telephone, fax, mail and
// homepage links), the address block they hand to Word, and typing in a
// grid to search its focused column.
#include <QLabel>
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
// Column widths in sevenths of the grid's width, less a share of the
// vertical scroll bar: (W div 7) x n - S div 7 - 2.
void SetColumnSevenths(platform::widgets::TDBGrid* grid, std::initializer_list<int> sevenths);

}  // namespace app
