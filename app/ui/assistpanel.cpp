/*
 * Holds the building blocks of the address assistants: a panel, a searchable grid, the marking of
 * the sort column and button helpers. TAddressPanel::Fill copies the current row both into the
 * labels and into private strings, so Block can compose the address later without the dataset.
 * AddressGrid installs the type search as an event filter. ShowSortColumn moves the focus to the
 * sort column, which is then the column the search looks in.
 */
#include "app/ui/assistpanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QKeyEvent>
#include <QStyle>

#include "platform/db/dataset.h"
#include "platform/rtl/cp1252.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"

namespace app {

using platform::widgets::FromQ;
using platform::widgets::ToQ;

std::string AddressBlock(const std::string& name, const std::string& name2, const std::string& street,
                         const std::string& country, const std::string& zip, const std::string& city) {
    std::string block = name + "\r";
    if (!name2.empty()) block += name2 + "\r";
    // The double CR makes the empty line: "Firma", no second name, "Weg 1", "D", "12345" and "Ort"
    // give "Firma\rWeg 1\r\rD 12345 Ort".
    block += street + "\r\r" + country + " " + zip + " " + city;
    return block;
}

namespace {

std::string Field(platform::db::TDataSet* ds, const char* name) {
    // No dataset, a closed one, an empty one and an unknown column below all read as empty text;
    // Clear relies on this when it passes null to Fill.
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    const platform::db::TField* f = ds->FindField(name);
    return f ? f->AsString() : std::string();
}

QLabel* Label(QWidget* parent, const char* name, const char* text = "") {
    auto* l = new QLabel(ToQ(text), parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

TAddressPanel::TAddressPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("pnlAddress");
    auto* grid = new QGridLayout(this);
    lblCompany = Label(this, "lblCompany");
    lblCompany->setWordWrap(true);
    QFont bold = lblCompany->font();
    bold.setBold(true);
    lblCompany->setFont(bold);
    grid->addWidget(lblCompany, 0, 0, 1, 4);
    grid->addWidget(Label(this, "lblName2Cap", "Name2"), 1, 0);
    grid->addWidget(Label(this, "lblStreetCap", "Strasse"), 2, 0);
    grid->addWidget(Label(this, "lblPlaceCap", "PLZ / Ort"), 3, 0);
    // The literal is split because the f after \xE4 would be read as another hex digit.
    grid->addWidget(Label(this, "lblBusinessCap", "Gesch\xE4""ftlich"), 4, 0);
    grid->addWidget(Label(this, "lblFaxCap", "Fax"), 4, 2);
    lblName2 = Label(this, "lblName2");
    lblStreet = Label(this, "lblStreet");
    lblPlace = Label(this, "lblPlace");
    lblTelBusiness = Label(this, "lblTelBusiness");
    lblFax = Label(this, "lblFax");
    grid->addWidget(lblName2, 1, 1, 1, 3);
    grid->addWidget(lblStreet, 2, 1, 1, 3);
    grid->addWidget(lblPlace, 3, 1, 1, 3);
    grid->addWidget(lblTelBusiness, 4, 1);
    grid->addWidget(lblFax, 4, 3);
    URLMail1 = new platform::widgets::TLinkLabel(this, "URLMail1");
    URLHomePage = new platform::widgets::TLinkLabel(this, "URLHomePage");
    grid->addWidget(URLMail1, 5, 0, 1, 2);
    grid->addWidget(URLHomePage, 5, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

void TAddressPanel::Fill(platform::db::TDataSet* ds) {
    name_ = Field(ds, "COMPANY_NAME");
    name2_ = Field(ds, "COMPANY_NAME2");
    street_ = Field(ds, "STREET");
    country_ = Field(ds, "COUNTRY");
    zip_ = Field(ds, "ZIP");
    city_ = Field(ds, "CITY");
    lblCompany->setText(ToQ(name_));
    lblName2->setText(ToQ(name2_));
    lblStreet->setText(ToQ(street_));
    lblPlace->setText(ToQ(country_ + " " + zip_ + " " + city_));
    lblTelBusiness->setText(ToQ(Field(ds, "TEL_BUSINESS")));
    lblFax->setText(ToQ(Field(ds, "FAX")));
}

void TAddressPanel::Clear() {
    Fill(nullptr);
    // Fill joins the empty parts with blanks, which would leave two blanks in this label.
    lblPlace->clear();
}

void TAddressPanel::SetLinks(const std::string& mailCaption, const std::string& mailTarget,
                             const std::string& webCaption, const std::string& webTarget) {
    URLMail1->SetCaption(mailCaption);
    URLMail1->SetURL(mailTarget);
    URLHomePage->SetCaption(webCaption);
    URLHomePage->SetURL(webTarget);
}

std::string TAddressPanel::Block() const { return AddressBlock(name_, name2_, street_, country_, zip_, city_); }

namespace {

// Collects the typed characters and moves the grid's focus to the first row that begins with them.
// The grid is its parent, so it is deleted together with the grid it points to.
class TTypeSearch : public QObject {
public:
    explicit TTypeSearch(platform::widgets::TDBGrid* grid) : QObject(grid), grid_(grid) { clock_.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != grid_ || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without a printable character, such as Enter, and combinations with Ctrl or Alt go
        // on to the grid.
        if (text.isEmpty() || !text[0].isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        // restart returns the time since the previous key and starts anew, so the pause is
        // measured between two keys: "M" and "A" 300 ms apart search for "MA", 1200 ms apart for
        // "A" alone.
        if (clock_.restart() > 1000) typed_.clear();
        typed_ += platform::rtl::UpperCaseCp1252(FromQ(text));
        const QModelIndex current = grid_->currentIndex();
        const int column = current.isValid() ? current.column() : 0;
        // The scan begins at the top for each key, since a longer prefix may match a different
        // row; without a match the focus stays.
        for (int row = 0; row < grid_->RowCount(); ++row)
            if (platform::rtl::UpperCaseCp1252(grid_->Text(row, column)).starts_with(typed_)) {
                grid_->SetFocusedRow(row);
                // Naming the column as well keeps the next key searching in the same one.
                grid_->setCurrentIndex(grid_->model()->index(row, column));
                break;
            }
        // Consumed even without a match, which keeps the key from the grid's built-in keyboard
        // search.
        return true;
    }

private:
    platform::widgets::TDBGrid* grid_;
    std::string typed_;
    QElapsedTimer clock_;
};

}  // namespace

void InstallTypeSearch(platform::widgets::TDBGrid* grid) { grid->installEventFilter(new TTypeSearch(grid)); }

platform::widgets::TDBGrid* AddressGrid(QWidget* parent, const char* name, int helpContext) {
    auto* grid = new platform::widgets::TDBGrid(parent, name);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->SortOnColumnClick = false;
    grid->setWordWrap(false);
    platform::widgets::SetHint(grid, "Entsprechende Spalten\xFC""berschrift anklicken und Suchtext eingeben");
    platform::widgets::SetHelpContext(grid, helpContext);
    InstallTypeSearch(grid);
    return grid;
}

void ShowSortColumn(platform::widgets::TDBGrid* grid, int column, std::initializer_list<int> sortColumns) {
    for (int c : sortColumns) grid->SetColumnColor(c, c == column ? SortMark : platform::widgets::clNone);
    grid->FullRefresh();
    const QModelIndex current = grid->currentIndex();
    // Without a current row the focus goes to row 0.
    grid->setCurrentIndex(grid->model()->index(current.isValid() ? current.row() : 0, column));
}

QPushButton* AddButton(QWidget* owner, QBoxLayout* row, const char* name, const char* caption) {
    auto* b = new QPushButton(ToQ(caption), owner);
    b->setObjectName(name);
    // In a dialog a push button is auto-default, and Enter could press it.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

void SetColumnSevenths(platform::widgets::TDBGrid* grid, std::initializer_list<int> sevenths) {
    const int w = grid->width();
    const int s = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int column = 0;
    // Integer division comes first: width 700, scroll bar 16 and n = 2 give 100 * 2 - 2 - 2 = 196.
    // The floor of 20 keeps columns visible in a very narrow grid.
    for (int n : sevenths) grid->setColumnWidth(column++, std::max((w / 7) * n - s / 7 - 2, 20));
}

}  // namespace app
