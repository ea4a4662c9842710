/*
 * Tracks the active page in active_ apart from Qt's current index, so that a sheet with a hidden
 * tab can be active. A sheet registers itself on construction and keeps the index it got. Calls
 * that move tabs on behalf of code set byCode_ around the Qt call, and the currentChanged handler
 * returns at once while it is set. ClickTab leaves it clear, so its switch reaches OnChange as a
 * user's would.
 */
#include "platform/widgets/pagecontrol.h"

#include <QStackedWidget>
#include <QTabBar>

#include "platform/widgets/qtext.h"

namespace platform::widgets {

TTabSheet::TTabSheet(TPageControl& control, std::string_view name, std::string_view caption)
    : QWidget(&control), control_(control) {
    setObjectName(ToQ(name));
    index_ = control.AddSheet(this, ToQ(caption));
}

std::string TTabSheet::Caption() const { return FromQ(control_.tabText(index_)); }

void TTabSheet::SetCaption(std::string_view caption) { control_.setTabText(index_, ToQ(caption)); }

bool TTabSheet::TabVisible() const { return control_.isTabVisible(index_); }

void TTabSheet::SetTabVisible(bool visible) {
    control_.byCode_ = true;
    control_.setTabVisible(index_, visible);
    // Hiding the active sheet's tab keeps it the active page.
    if (!visible && control_.active_ == this) control_.setCurrentIndex(index_);
    control_.byCode_ = false;
}

TPageControl::TPageControl(QWidget* parent, std::string_view name) : QTabWidget(parent) {
    setObjectName(ToQ(name));
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (byCode_) return;
        TTabSheet* page = index >= 0 && index < PageCount() ? Pages(index) : nullptr;
        if (page == active_) return;
        active_ = page;
        if (OnChange) OnChange(*this);
    });
}

int TPageControl::AddSheet(TTabSheet* sheet, const QString& caption) {
    // Qt makes the first added tab current and signals it before the sheet is in pages_; the flag
    // keeps that signal out.
    byCode_ = true;
    const int index = addTab(sheet, caption);
    byCode_ = false;
    pages_.push_back(sheet);
    if (!active_) active_ = sheet;
    return index;
}

TTabSheet* TPageControl::ActivePage() const { return active_; }

int TPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

void TPageControl::SetActivePage(TTabSheet* page) {
    active_ = page;
    byCode_ = true;
    if (page) {
        // A sheet whose tab is hidden is shown all the same.
        if (!page->TabVisible()) {
            // Only a direct child is the control's own page stack; a sheet may hold others deeper
            // down.
            if (auto* stack = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly))
                stack->setCurrentWidget(page);
        } else {
            setCurrentIndex(page->PageIndex());
        }
    }
    byCode_ = false;
}

void TPageControl::SetActivePageIndex(int index) {
    // With three pages, 3 or -1 gives null, which clears active_ but leaves the page on show.
    SetActivePage(index >= 0 && index < PageCount() ? Pages(index) : nullptr);
}

void TPageControl::ClickTab(int index) {
    if (index < 0 || index >= PageCount() || !isTabVisible(index)) return;
    setCurrentIndex(index);
}

}  // namespace platform::widgets
