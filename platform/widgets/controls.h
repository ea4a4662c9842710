#pragma once
// The small controls of the forms: link labels, spin edits and splitters.
#include <QLabel>
#include <QSpinBox>
#include <QSplitter>
#include <functional>
#include <string>
#include <string_view>

namespace platform::widgets {

// A label with a target: a click while enabled opens the target ("mailto:",
// "http://", ...) with the desktop's handler (through the shell seam).
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr, std::string_view name = {});
    std::string Caption() const;
    void SetCaption(std::string_view caption);
    const std::string& URL() const { return url_; }
    void SetURL(std::string_view url) { url_ = url; }
    // What a click does: true when the target was opened.
    bool Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string url_;
};

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr, std::string_view name = {});
    int Value() const { return value(); }
    void SetValue(int v) { setValue(v); }
    void SetMinValue(int v) { setMinimum(v); }
    void SetMaxValue(int v) { setMaximum(v); }
    std::function<void(TSpinEdit&)> OnChange;
};

// Two panes and a bar between them; MinSize is the least width a pane keeps.
class TSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit TSplitter(QWidget* parent = nullptr, std::string_view name = {});
    int MinSize = 50;
    void AddPane(QWidget* pane);
    // Width of the first pane; moving the bar by code runs OnMoved too.
    int Position() const;
    void SetPosition(int width);
    std::function<void(TSplitter&)> OnMoved;
};

}  // namespace platform::widgets
