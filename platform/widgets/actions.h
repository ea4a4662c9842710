#pragma once
// Actions and the bars built from them. Every command of a form is an
// action (caption, hint, shortcut, enabled, visible, checked, image index,
// execute handler); menus, tool bars and pop-up menus hold items that show
// an action and run it. An item follows its action's enabled, visible and
// checked state; its caption is the action's unless the item is given its
// own. Texts are CP1252; captions mark the access key with '&'.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::widgets {

class TAction : public QAction {
    Q_OBJECT
public:
    TAction(QObject* owner, std::string_view name, std::string_view caption = {});
    std::string Caption() const;
    void SetCaption(std::string_view caption);
    // "short|long": the short part is the tool tip, the long one the status tip.
    void SetHint(std::string_view hint);
    // "Ctrl+E", "Del", ...
    void SetShortCut(std::string_view keys);
    int ImageIndex = -1;
    void SetImageIndex(int index);
    std::function<void(TAction&)> OnExecute;
    // Runs the handler when the action is enabled; false otherwise.
    bool Execute();
};

// An item of a bar or menu showing an action.
class TBarItem : public QAction {
    Q_OBJECT
public:
    TBarItem(QObject* owner, TAction& action, std::string_view name = {});
    TAction& Action() const { return action_; }
    std::string Caption() const;
    // The item's own caption and hint; the action keeps its own.
    void SetCaption(std::string_view caption);
    void SetHint(std::string_view hint);

private:
    void Follow();
    TAction& action_;
};

// Items for the actions in order; a null action is a group separator.
// Each item is named after the entry of names with the same position when
// given.
void FillMenu(QMenu& menu, std::initializer_list<TAction*> actions, std::initializer_list<const char*> names = {});
QMenu* AddMenu(QMenuBar& bar, std::string_view caption, std::initializer_list<TAction*> actions,
               std::initializer_list<const char*> names = {});
void FillToolBar(QToolBar& bar, std::initializer_list<TAction*> actions);
// The item of a bar or menu named so (also in sub-menus), or null.
TBarItem* FindItem(QWidget& bar, std::string_view name);

}  // namespace platform::widgets
