#include "viewer/suchdialoge.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "BROWSER/suche.h"
#include "BROWSER/text.h"
#include "platform/rtl/cp1252.h"
#include "viewer/mainwnd.h"

namespace viewer {

namespace {

QString Q(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }
std::string S(const QString& text) { return platform::rtl::Utf8ToCp1252(text.toStdString()); }

QPointer<CSuchErgebnisDialog> g_result;

// An item of the result list: its row index as stored value, sorted with
// the list's own comparison.
class TErgebnisItem : public QTreeWidgetItem {
public:
    explicit TErgebnisItem(int row) : row_(row) {
        for (int c = 0; c < 3; ++c) setText(c, Q(browser::ListViewText(row, c)));
        setData(0, Qt::UserRole, row);
    }
    bool operator<(const QTreeWidgetItem& other) const override {
        const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
        return browser::ListViewCompareProc(row_, static_cast<const TErgebnisItem&>(other).row_, col) < 0;
    }

private:
    int row_;
};

void CenterOver(QWidget* dialog, QWidget* owner) {
    if (!owner) return;
    const QPoint c = owner->mapToGlobal(owner->rect().center());
    dialog->move(c.x() - dialog->width() / 2, c.y() - dialog->height() / 2);
}

}  // namespace

CSuchenDialog::CSuchenDialog(QWidget* owner, const std::string& iniName) : QDialog(owner) {
    setWindowTitle("Suchen");
    const bool du = browser::IEquals(iniName, "jiv_veltrino.ini");
    auto* layout = new QVBoxLayout(this);
    auto text = [&](int id, const char* normal, const char* duForm) {
        auto* l = new QLabel(Q(du ? duForm : normal), this);
        l->setObjectName(QString::number(id));
        layout->addWidget(l);
        return l;
    };
    QLabel* first = text(200, "&Geben Sie einen Begriff oder einen Teil des zu suchenden Begriffs ein:",
                         "&Gebe einen Begriff oder einen Teil des zu suchenden Begriffs ein:");
    edit_ = new QLineEdit(this);
    edit_->setObjectName("104");
    edit_->setMaxLength(static_cast<int>(browser::kMaxAnfrage));
    first->setBuddy(edit_);
    layout->addWidget(edit_);
    text(201, "Sie k\xF6nnen mehrere Begriffe mit ODER bzw. UND verkn\xFCpfen.",
         "Du kannst mehrere Begriffe mit ODER bzw. UND verkn\xFCpfen.");
    text(202, "Mit Doppelklick k\xF6nnen Sie einen Begriff aus der Liste ausw\xE4hlen.",
         "Mit Doppelklick kannst du einen Begriff aus der Liste ausw\xE4hlen.");
    list_ = new QTreeWidget(this);
    list_->setObjectName("101");
    list_->setColumnCount(3);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setColumnWidth(0, 195);   // the tab stops at 130 and 180 dialog units
    list_->setColumnWidth(1, 75);
    layout->addWidget(list_);
    whole_ = new QCheckBox(Q("&Nur ganze W\xF6rter suchen"), this);
    whole_->setObjectName("10");
    whole_->setChecked(browser::Suche().GanzeWorte == 1);
    layout->addWidget(whole_);
    auto* start = new QPushButton(Q("&Suche starten"), this);
    start->setObjectName("1");
    start->setDefault(true);
    auto* cancel = new QPushButton("Abbrechen", this);
    cancel->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    edit_->setText(Q(browser::Suche().LetzteAnfrage));
    edit_->setFocus();
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) { counter_.Eingabe(S(t)); });
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (counter_.Tick()) StichworteFuellen();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item) edit_->setText(item->text(0));
    });
    connect(whole_, &QCheckBox::toggled, this, [](bool on) { browser::Suche().GanzeWorte = on ? 1 : 2; });
    connect(start, &QPushButton::clicked, this, &CSuchenDialog::SucheStarten);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [this] { timer_.stop(); });
    timer_.start(100);
    resize(420, 360);
    CenterOver(this, owner);
}

void CSuchenDialog::StichworteFuellen() {
    list_->clear();
    for (const std::string& line : browser::suche_stichw(counter_.Prefix())) {
        auto* item = new QTreeWidgetItem(list_);
        const QStringList parts = Q(line).split('\t');
        for (int c = 0; c < parts.size() && c < 3; ++c) item->setText(c, parts[c]);
    }
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
}

void CSuchenDialog::SucheStarten() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int r = browser::SucheStarten(S(edit_->text()));
    QApplication::restoreOverrideCursor();
    if (r != 0) return;
    accept();
}

CSuchErgebnisDialog::CSuchErgebnisDialog(QWidget* owner) : QDialog(owner) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    label_ = new QLabel(this);
    label_->setObjectName("133");
    label_->setText("Suchbegriff: fertig");
    list_ = new QTreeWidget(this);
    list_->setObjectName("1000");
    list_->setColumnCount(3);
    list_->setHeaderLabels({"Text", "Abschnitt", "Nr."});
    list_->setColumnWidth(0, 120);
    list_->setColumnWidth(1, 148);
    list_->setColumnWidth(2, 30);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    const int rows = static_cast<int>(browser::Suche().Ergebnis.size());
    for (int r = 0; r < rows; ++r) list_->addTopLevelItem(new TErgebnisItem(r));
    list_->header()->setSectionsClickable(true);
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { list_->sortItems(column, Qt::AscendingOrder); });
    close_ = new QPushButton(Q("&Schlie\xDF" "en"), this);
    close_->setObjectName("1");
    again_ = new QPushButton("&Neue Suche...", this);
    again_->setObjectName("10");
    label_->setText(Q(browser::ErgebnisLabel()));
    setWindowTitle(Q(browser::ErgebnisTitel()));
    connect(list_, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (!item) return;
        const int row = item->data(0, Qt::UserRole).toInt();
        browser::Suche().AktuellerTreffer = row;
        browser::springe_zu(row);
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    connect(again_, &QPushButton::clicked, this, [this] {
        QWidget* o = parentWidget();
        close();
        SuchenDialogZeigen(o);
    });
    resize(340, 320);
    CenterOver(this, owner);
    list_->setFocus();
}

void CSuchErgebnisDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    const int w = width(), h = height();
    label_->setGeometry(5, 2, w - 10, 16);
    close_->setGeometry(49, h - 26, 75, 23);
    again_->setGeometry(174, h - 26, 87, 23);
    list_->setGeometry(5, 20, w - 10, h - 50);
}

void SuchenDialogZeigen(QWidget* owner) {
    CSuchenDialog dialog(owner, MainWnd().Settings.IniName);
    if (dialog.exec() != QDialog::Accepted) return;
    // A result dialog of an earlier search would list the old rows.
    delete g_result.data();
    SuchenErgDialogZeigen(owner);
    browser::Suche().AktuellerTreffer = 0;
    browser::springe_zu(0);
}

void SuchenErgDialogZeigen(QWidget* owner) {
    if (g_result) return;
    g_result = new CSuchErgebnisDialog(owner);
    g_result->show();
}

CSuchErgebnisDialog* OffenerErgebnisDialog() { return g_result; }

}  // namespace viewer
