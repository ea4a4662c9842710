/*
 * Builds a status bar whose labels and container boxes are children of the bar, so Qt deletes them
 * with it and the returned pointers do not own them; a label's OnClick runs when the left button
 * is released.
 */
#include "platform/widgets/statusbar.h"

#include <QHBoxLayout>
#include <QMouseEvent>

#include "platform/widgets/qtext.h"

namespace platform::widgets {

TStatusItem::TStatusItem(QWidget* parent, std::string_view name) : QLabel(parent) { setObjectName(ToQ(name)); }

std::string TStatusItem::Caption() const { return FromQ(text()); }

void TStatusItem::SetCaption(std::string_view caption) { setText(ToQ(caption)); }

void TStatusItem::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && OnClick) OnClick(*this);
}

TStatusBar::TStatusBar(QWidget* parent, std::string_view name) : QStatusBar(parent) {
    setObjectName(ToQ(name));
    setSizeGripEnabled(false);
}

TStatusItem* TStatusBar::AddItem(std::string_view name, int width, std::string_view caption, bool rightAligned) {
    auto* item = new TStatusItem(this, name);
    item->SetCaption(caption);
    if (width > 0) item->setFixedWidth(width);
    if (rightAligned) {
        item->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        addPermanentWidget(item, 1);
    } else {
        addWidget(item);
    }
    return item;
}

QWidget* TStatusBar::AddContainer(std::string_view name, QWidget* control, int width) {
    auto* box = new QWidget(this);
    box->setObjectName(ToQ(name));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the control a child of the box, so it is hidden, shown and deleted with the
    // box.
    layout->addWidget(control);
    if (width > 0) box->setFixedWidth(width);
    addWidget(box);
    box->hide();
    return box;
}

// Null when no item has the name; a container's name is not found here because its box is a plain
// QWidget.
TStatusItem* TStatusBar::Item(std::string_view name) const { return findChild<TStatusItem*>(ToQ(name)); }

}  // namespace platform::widgets
