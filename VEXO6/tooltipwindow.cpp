// The tooltip popup of the engine window on screen: a small frameless
// window in the system's tooltip look at the place the engine gives.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QToolTip>

#include "VEXO6/engine.h"
#include "platform/rtl/cp1252.h"

namespace vexo6 {

namespace {

// The one popup of the program (there is one engine window); made on first
// use, only when the program has a widget application.
QLabel* Popup(bool create) {
    static QPointer<QLabel> popup;
    if (!popup && create && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        popup = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        popup->setObjectName("vexo6tooltip");
        popup->setAttribute(Qt::WA_ShowWithoutActivating);
        popup->setPalette(QToolTip::palette());
        popup->setFont(QToolTip::font());
        popup->setMargin(2);
        popup->setFrameStyle(QFrame::Box | QFrame::Plain);
        popup->setTextFormat(Qt::PlainText);
    }
    return popup.data();
}

}  // namespace

void EngineHost::ShowTooltip(const std::string& text, int screenX, int screenY) {
    QLabel* popup = Popup(true);
    if (popup == nullptr) return;
    popup->setText(QString::fromStdString(platform::rtl::Cp1252ToUtf8(text)));
    popup->adjustSize();
    popup->move(screenX, screenY);
    popup->show();
    popup->raise();
}

void EngineHost::HideTooltip() {
    if (QLabel* popup = Popup(false)) popup->hide();
}

}  // namespace vexo6
