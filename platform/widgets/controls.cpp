/*
 * Connects Qt's label, spin box and splitter to plain strings and std::function handlers; Qt's
 * signals run the handlers, which may be left unset.
 */
#include "platform/widgets/controls.h"

#include <QMouseEvent>

#include "platform/widgets/qtext.h"
#include "platform/win/shell.h"

namespace platform::widgets {

TLinkLabel::TLinkLabel(QWidget* parent, std::string_view name) : QLabel(parent) {
    setObjectName(ToQ(name));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("color: blue; text-decoration: underline;");
}

std::string TLinkLabel::Caption() const { return FromQ(text()); }

void TLinkLabel::SetCaption(std::string_view caption) { setText(ToQ(caption)); }

bool TLinkLabel::Click() {
    if (!isEnabled() || url_.empty()) return false;
    return platform::win::CurrentShell().OpenDocument(url_);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release outside the label opens nothing, so a press can be dragged away to cancel it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

TSpinEdit::TSpinEdit(QWidget* parent, std::string_view name) : QSpinBox(parent) {
    setObjectName(ToQ(name));
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (OnChange) OnChange(*this);
    });
}

TSplitter::TSplitter(QWidget* parent, std::string_view name) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(ToQ(name));
    setChildrenCollapsible(false);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (OnMoved) OnMoved(*this);
    });
}

void TSplitter::AddPane(QWidget* pane) {
    pane->setMinimumWidth(MinSize);
    addWidget(pane);
}

int TSplitter::Position() const { return count() > 0 ? sizes().value(0) : 0; }

void TSplitter::SetPosition(int width) {
    QList<int> s = sizes();
    // Needs two panes; with fewer there is no bar to move.
    if (s.size() < 2) return;
    const int total = s[0] + s[1];
    // With a total of 400 and MinSize 50, a width of 380 becomes 350 and leaves 50. With a total
    // of 80 the first pane still gets 50, the second 30.
    s[0] = std::clamp(width, MinSize, std::max(MinSize, total - MinSize));
    s[1] = total - s[0];
    setSizes(s);
    // setSizes does not emit splitterMoved, so the handler is called here.
    if (OnMoved) OnMoved(*this);
}

}  // namespace platform::widgets
