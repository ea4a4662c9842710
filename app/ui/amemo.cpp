/*
 * Displays read-only text; the key and mouse handlers let the base class act first and then call
 * DropCaret to undo the selection and caret it may have left.
 */
#include "app/ui/amemo.h"

#include <QMouseEvent>

#include "platform/widgets/qtext.h"

namespace app {

using platform::widgets::FromQ;
using platform::widgets::ToQ;

TAMemo::TAMemo(QWidget* parent, std::string_view name) : QPlainTextEdit(parent) {
    setObjectName(ToQ(name));
    setReadOnly(true);
    viewport()->setCursor(Qt::ArrowCursor);
    setCursorWidth(0);
}

std::string TAMemo::Text() const { return FromQ(toPlainText()); }

void TAMemo::SetText(std::string_view text) {
    // Lines end with CR LF in the system's texts.
    QString t = ToQ(text);
    t.replace("\r\n", "\n");
    setPlainText(t);
}

void TAMemo::DropCaret() {
    if (!hasFocus()) return;
    QTextCursor c = textCursor();
    // setPosition moves the anchor along with the cursor, which empties the selection: with
    // positions 3 to 8 selected, both end at 8.
    c.setPosition(c.selectionEnd());
    setTextCursor(c);
    setCursorWidth(0);
}

void TAMemo::keyPressEvent(QKeyEvent* event) {
    QPlainTextEdit::keyPressEvent(event);
    DropCaret();
}

void TAMemo::mousePressEvent(QMouseEvent* event) {
    QPlainTextEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
        event->button() == Qt::MiddleButton)
        DropCaret();
}

}  // namespace app
