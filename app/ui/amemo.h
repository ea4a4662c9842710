#pragma once
// The display memo: a read-only text that never shows a caret. Over it the
// mouse cursor is the arrow; a key or a mouse button pressed while it has
// the focus moves the selection start to its end, empties the selection and
// hides the caret.
#include <QPlainTextEdit>
#include <string>
#include <string_view>

namespace app {

class TAMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TAMemo(QWidget* parent = nullptr, std::string_view name = {});
    std::string Text() const;
    void SetText(std::string_view text);
    void Clear() { clear(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void DropCaret();
};

}  // namespace app
