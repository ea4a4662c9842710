/*
 * Shows the number of the sheet being printed in a small modeless window. DruckFortschritt creates
 * the window on the first positive number, reuses it for later ones and deletes it on 0. State is
 * kept in two guarded pointers.
 */
#include "ravendo/druckfortschritt.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/rtl/format.h"
#include "platform/win/host.h"
#include "ravendo/zustand.h"

namespace ravendo {

namespace {

// QPointer becomes null when its object is destroyed, so a window deleted along with its parent is
// simply created again at the next call.
QPointer<QDialog> g_fenster;
QPointer<QLabel> g_seite;

}  // namespace

std::string DruckSeitenText(int blatt) { return platform::rtl::FormatText("Seite %d", blatt); }

void DruckFortschritt(int blatt) {
    if (blatt <= 0) {
        // Deleting the dialog also deletes its labels, which clears both pointers; with no window
        // open, this does nothing.
        delete g_fenster.data();
        return;
    }
    // Without a QApplication no widget may be created, so nothing is shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (!g_fenster) {
        QWidget* owner = w::HostedWidget(R().hwndMain);
        QWidget* top = owner ? owner->window() : nullptr;
        auto* fenster = new QDialog(top);
        fenster->setObjectName("DruckeDialog");
        fenster->setWindowTitle("Drucken");
        fenster->setModal(false);
        auto* layout = new QVBoxLayout(fenster);
        auto* seite = new QLabel(fenster);
        seite->setObjectName("101");
        auto* abbrechen = new QLabel(fenster);   // "Abbrechen mit ESC" stays empty
        abbrechen->setObjectName("123");
        layout->addWidget(seite);
        layout->addWidget(abbrechen);
        fenster->resize(220, 80);
        if (top) {
            const QPoint mitte = top->mapToGlobal(top->rect().center());
            fenster->move(mitte - QPoint(fenster->width() / 2, fenster->height() / 2));
        }
        fenster->show();
        g_fenster = fenster;
        g_seite = seite;
    }
    // The printout pumps no messages: the text is drawn at once.
    g_seite->setText(QString::fromStdString(DruckSeitenText(blatt)));
    g_seite->repaint();
}

QWidget* DruckFortschrittFenster() { return g_fenster; }

}  // namespace ravendo
