#pragma once
// The status bar of a form: items left to right, each a text of a fixed
// width (or right-aligned at the end), optionally clickable, and containers
// that hold a control (a progress bar).
#include <QLabel>
#include <QStatusBar>
#include <functional>
#include <string>
#include <string_view>

namespace platform::widgets {

class TStatusItem : public QLabel {
    Q_OBJECT
public:
    TStatusItem(QWidget* parent, std::string_view name);
    std::string Caption() const;
    void SetCaption(std::string_view caption);
    std::function<void(TStatusItem&)> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr, std::string_view name = {});
    // Width 0: as wide as the caption. rightAligned: at the bar's end.
    TStatusItem* AddItem(std::string_view name, int width, std::string_view caption = {}, bool rightAligned = false);
    // A container holding the control; hidden until shown.
    QWidget* AddContainer(std::string_view name, QWidget* control, int width);
    TStatusItem* Item(std::string_view name) const;
};

}  // namespace platform::widgets
