/*
 * Runs the keyword search from input to first hit. While the modal dialog is open, typing feeds a
 * counter that a timer polls, and the keyword list is refilled when the counter says so. A
 * successful search closes the dialog, replaces the result window and jumps to the first hit.
 * Query, whole-word setting and current hit live in browser::Suche(), so they outlast the dialog.
 */
#include "ravendo/suchfenster.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include "BROWSER/suche.h"
#include "platform/rtl/cp1252.h"

namespace ravendo {

namespace {

QString Q(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }
std::string S(const QString& text) { return platform::rtl::Utf8ToCp1252(text.toStdString()); }

// Becomes null by itself when the dialog is deleted, for instance together with its owner, so the
// functions below can test it instead of keeping a dangling pointer.
QPointer<TSuchErgebnisDialog> g_ergebnis;

}  // namespace

TSuchenDialog::TSuchenDialog(QWidget* owner) : QDialog(owner) {
    setObjectName("SuchenDialog");
    setWindowTitle("Suchen");
    auto* grid = new QGridLayout(this);
    auto* erklaerung = new QLabel(Q("&Geben Sie einen Begriff oder einen Teil des zu suchenden Begriffs ein:"), this);
    erklaerung->setObjectName("200");
    edit_ = new QLineEdit(this);
    edit_->setObjectName("104");
    edit_->setMaxLength(static_cast<int>(browser::kMaxAnfrage));
    erklaerung->setBuddy(edit_);
    auto* verknuepfen = new QLabel(Q("Sie k\xF6nnen mehrere Begriffe mit ODER bzw. UND verkn\xFCpfen."), this);
    verknuepfen->setObjectName("201");
    auto* doppelklick = new QLabel(Q("Mit Doppelklick k\xF6nnen Sie einen Begriff aus der Liste ausw\xE4hlen."), this);
    doppelklick->setObjectName("202");
    stichworte_ = new QTreeWidget(this);
    stichworte_->setObjectName("101");
    stichworte_->setHeaderHidden(true);
    stichworte_->setRootIsDecorated(false);
    stichworte_->setColumnCount(3);
    stichworte_->setColumnWidth(0, 195);
    stichworte_->setColumnWidth(1, 75);
    auto* ganze = new QCheckBox(Q("&Nur ganze W\xF6rter suchen"), this);
    ganze->setObjectName("10");
    ganze->setChecked(browser::Suche().GanzeWorte == 1);
    auto* starten = new QPushButton(Q("&Suche starten"), this);
    starten->setObjectName("1");
    starten->setDefault(true);
    auto* abbrechen = new QPushButton("Abbrechen", this);
    abbrechen->setObjectName("2");
    grid->addWidget(erklaerung, 0, 0, 1, 2);
    grid->addWidget(edit_, 1, 0, 1, 2);
    grid->addWidget(verknuepfen, 2, 0, 1, 2);
    grid->addWidget(doppelklick, 3, 0, 1, 2);
    grid->addWidget(stichworte_, 4, 0, 1, 2);
    grid->addWidget(ganze, 5, 0, 1, 2);
    grid->addWidget(starten, 6, 0);
    grid->addWidget(abbrechen, 6, 1);

    // setText does not emit textEdited, so the restored query does not reach the counter; only
    // typing does.
    edit_->setText(Q(browser::Suche().LetzteAnfrage));
    edit_->setFocus();
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) { zaehler_.Eingabe(S(t)); });
    // Typing only notes the prefix; the list is filled from the timer, so a fast typist does not
    // start a lookup with each key.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (zaehler_.Tick()) StichworteFuellen();
    });
    connect(stichworte_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item) edit_->setText(item->text(0));
    });
    // Written at once, 1 for on and 2 for off, so "Abbrechen" does not take the change back. The
    // connection is made after setChecked, so building the dialog leaves the value alone.
    connect(ganze, &QCheckBox::toggled, this, [](bool on) { browser::Suche().GanzeWorte = on ? 1 : 2; });
    connect(starten, &QPushButton::clicked, this, &TSuchenDialog::Starten);
    connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
    // Stops the polling on accept and on reject alike.
    connect(this, &QDialog::finished, &timer_, &QTimer::stop);
    timer_.start(100);
    resize(420, 360);
    browser::CenterWindow(this, owner);
}

void TSuchenDialog::StichworteFuellen() {
    stichworte_->clear();
    // Each line holds its columns separated by tabs, so "a\tb\tc" fills the three columns. The
    // tree owns the new items, and clear() deletes them.
    for (const std::string& line : browser::suche_stichw(zaehler_.Prefix()))
        new QTreeWidgetItem(stichworte_, Q(line).split('\t'));
    if (QTreeWidgetItem* first = stichworte_->topLevelItem(0)) stichworte_->setCurrentItem(first);
}

void TSuchenDialog::Starten() {
    // Each override cursor needs its own restore, which is why it is taken back before the result
    // is looked at.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int result = browser::SucheStarten(S(edit_->text()));
    QApplication::restoreOverrideCursor();
    // Only 0 closes the dialog; with another result it stays open and the query can be changed.
    if (result == 0) accept();
}

TSuchErgebnisDialog::TSuchErgebnisDialog(QWidget* owner)
    : browser::CErgebnisDialog(owner, [](QWidget* o) { SuchenDialogZeigen(o); }) {}

void SuchenDialogZeigen(QWidget* owner) {
    TSuchenDialog dialog(owner);
    if (dialog.exec() != QDialog::Accepted) return;
    // The rows of an earlier search are gone.
    SuchErgebnisSchliessen();
    SuchErgebnisZeigen(owner);
    // Set before the jump, so the current hit and the page being opened agree on index 0.
    browser::Suche().AktuellerTreffer = 0;
    browser::springe_zu(0);
}

void SuchErgebnisZeigen(QWidget* owner) {
    if (g_ergebnis && g_ergebnis->isVisible()) return;
    // A dialog closed a moment ago waits for its deletion: it is gone.
    delete g_ergebnis.data();
    g_ergebnis = new TSuchErgebnisDialog(owner);
    g_ergebnis->show();
}

// A dialog that is hidden but not yet deleted counts as closed and gives null.
TSuchErgebnisDialog* OffenesSuchErgebnis() { return g_ergebnis && g_ergebnis->isVisible() ? g_ergebnis.data() : nullptr; }

// Deleting null does nothing, so this may be called without an open dialog.
void SuchErgebnisSchliessen() { delete g_ergebnis.data(); }

}  // namespace ravendo
