/*
 * Connects commands to the menu and tool bar items that show them. An item copies its action's
 * texts once when it is built and then follows its state through the changed signal; in the other
 * direction, triggering the item calls the action's Execute. Both are Qt actions with a parent, so
 * items are deleted with the menu or bar they were built for. An item keeps a plain reference to
 * its action, which therefore has to outlive it.
 */
#include "platform/widgets/actions.h"

#include <QKeySequence>

#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"

namespace platform::widgets {

TAction::TAction(QObject* owner, std::string_view name, std::string_view caption) : QAction(owner) {
    setObjectName(ToQ(name));
    SetCaption(caption);
    connect(this, &QAction::triggered, this, [this] {
        // The handler is looked up when the signal arrives, so it may be set or replaced after
        // construction, or left empty.
        if (OnExecute) OnExecute(*this);
    });
}

std::string TAction::Caption() const { return FromQ(text()); }

void TAction::SetCaption(std::string_view caption) { setText(ToQ(caption)); }

void TAction::SetHint(std::string_view hint) {
    setToolTip(ToQ(GetShortHint(hint)));
    setStatusTip(ToQ(GetLongHint(hint)));
}

void TAction::SetShortCut(std::string_view keys) { setShortcut(QKeySequence(ToQ(keys))); }

void TAction::SetImageIndex(int index) {
    ImageIndex = index;
    // Qt knows nothing of this index, so the signal is raised by hand to let listeners learn of
    // it.
    emit changed();
}

bool TAction::Execute() {
    if (!isEnabled()) return false;
    if (isCheckable()) toggle();
    else trigger();
    return true;
}

// ---------------------------------------------------------------- items

TBarItem::TBarItem(QObject* owner, TAction& action, std::string_view name) : QAction(owner), action_(action) {
    setObjectName(ToQ(name));
    // Texts and shortcut are copied here only and Follow leaves them alone. A caption the item is
    // given later therefore survives changes of the action, while a later change of the action's
    // caption does not reach the item.
    setText(action.text());
    setToolTip(action.toolTip());
    setStatusTip(action.statusTip());
    setShortcut(action.shortcut());
    // The item shows the action's keys; the action itself answers them, so
    // that a key is not claimed twice in the window.
    setShortcutContext(Qt::WidgetShortcut);
    setCheckable(action.isCheckable());
    Follow();
    connect(&action, &QAction::changed, this, [this] { Follow(); });
    connect(this, &QAction::triggered, &action, [this] { action_.Execute(); });
}

void TBarItem::Follow() {
    setEnabled(action_.isEnabled());
    setVisible(action_.isVisible());
    setCheckable(action_.isCheckable());
    // Setting the check mark raises toggled but not triggered, so following the action does not
    // run it again.
    setChecked(action_.isChecked());
}

std::string TBarItem::Caption() const { return FromQ(text()); }

void TBarItem::SetCaption(std::string_view caption) { setText(ToQ(caption)); }

void TBarItem::SetHint(std::string_view hint) {
    setToolTip(ToQ(GetShortHint(hint)));
    setStatusTip(ToQ(GetLongHint(hint)));
}

void FillMenu(QMenu& menu, std::initializer_list<TAction*> actions, std::initializer_list<const char*> names) {
    auto name = names.begin();
    for (TAction* a : actions) {
        // A name is used up before the separator test, so a separator needs an entry too: for
        // actions {a, null, b} the third name belongs to b. Once the list runs out, or where an
        // entry is null, the item is unnamed.
        const char* itemName = name != names.end() ? *name++ : "";
        if (!a) {
            menu.addSeparator();
            continue;
        }
        menu.addAction(new TBarItem(&menu, *a, itemName ? itemName : ""));
    }
}

QMenu* AddMenu(QMenuBar& bar, std::string_view caption, std::initializer_list<TAction*> actions,
               std::initializer_list<const char*> names) {
    QMenu* menu = bar.addMenu(ToQ(caption));
    FillMenu(*menu, actions, names);
    return menu;
}

void FillToolBar(QToolBar& bar, std::initializer_list<TAction*> actions) {
    for (TAction* a : actions) {
        if (!a) bar.addSeparator();
        else bar.addAction(new TBarItem(&bar, *a));
    }
}

TBarItem* FindItem(QWidget& bar, std::string_view name) {
    // The search goes down through nested children, which is how items of a bar's menus are found
    // from the bar itself.
    return bar.findChild<TBarItem*>(ToQ(name));
}

}  // namespace platform::widgets
