/*
 * Builds the modal search dialog and carries a search from the typed text to the first hit. Typing
 * feeds a counter that a 100 ms timer polls, and the counter decides when the keyword list is
 * refilled; the start button hands the whole query to the browser core. A result of 0 closes the
 * dialog as accepted, after which SuchenDialogZeigen replaces an open result dialog and jumps to
 * hit 0. The widgets hold Unicode and the core works in CP1252, so text passes through Q on the
 * way in and S on the way out.
 */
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

// A QPointer turns null when its dialog is destroyed, so the functions below can test it without
// tracking who deleted the dialog.
QPointer<CSuchErgebnisDialog> g_result;

}  // namespace

CSuchenDialog::CSuchenDialog(QWidget* owner, const std::string& iniName) : QDialog(owner) {
    setWindowTitle("Suchen");
    // This ini name selects the informal "du" wording; other names get the formal "Sie".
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
    // The "&" in the label text only works as a shortcut into the edit field once the label has a
    // buddy.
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
    // textEdited fires for typing but not for setText, so neither the restored last query nor a
    // double-clicked keyword reaches the counter.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) { counter_.Eingabe(S(t)); });
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (counter_.Tick()) StichworteFuellen();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item) edit_->setText(item->text(0));
    });
    // GanzeWorte is 1 for whole words and 2 otherwise. It is written at each toggle, so the choice
    // stays even when the dialog is cancelled.
    connect(whole_, &QCheckBox::toggled, this, [](bool on) { browser::Suche().GanzeWorte = on ? 1 : 2; });
    connect(start, &QPushButton::clicked, this, &CSuchenDialog::SucheStarten);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [this] { timer_.stop(); });
    timer_.start(100);
    resize(420, 360);
    browser::CenterWindow(this, owner);
}

void CSuchenDialog::StichworteFuellen() {
    list_->clear();
    for (const std::string& line : browser::suche_stichw(counter_.Prefix())) {
        auto* item = new QTreeWidgetItem(list_);
        const QStringList parts = Q(line).split('\t');
        // A line holds tab-separated columns. One with fewer than three leaves the rest blank, and
        // a fourth part would be dropped.
        for (int c = 0; c < parts.size() && c < 3; ++c) item->setText(c, parts[c]);
    }
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
}

void CSuchenDialog::SucheStarten() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int r = browser::SucheStarten(S(edit_->text()));
    QApplication::restoreOverrideCursor();
    // A nonzero result keeps the dialog open with its text, so the user can change the query and
    // start again.
    if (r != 0) return;
    accept();
}

CSuchErgebnisDialog::CSuchErgebnisDialog(QWidget* owner)
    : browser::CErgebnisDialog(owner, [](QWidget* o) { SuchenDialogZeigen(o); }) {}

void SuchenDialogZeigen(QWidget* owner) {
    CSuchenDialog dialog(owner, MainWnd().Settings.IniName);
    if (dialog.exec() != QDialog::Accepted) return;
    // A result dialog of an earlier search would list the old rows.
    delete g_result.data();
    // The delete above has set g_result to null; otherwise this call would return early and keep
    // the old rows on screen.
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
