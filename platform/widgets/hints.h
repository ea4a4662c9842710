#pragma once
// Hints and help context numbers of controls, and the application's hint.
//
// A hint is "short|long": the short part is the control's tool tip, the
// long part what a hint handler shows elsewhere (a help panel, the status
// bar). A hint without '|' is both. When the mouse enters a control the
// application hint becomes that control's hint (empty for a control
// without one) and the hint handler, when one is installed, is called.
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

namespace platform::widgets {

void SetHint(QWidget* control, std::string_view hint);
std::string Hint(const QWidget* control);
std::string GetShortHint(std::string_view hint);
std::string GetLongHint(std::string_view hint);

// 0: none.
void SetHelpContext(QWidget* control, int context);
int HelpContext(const QWidget* control);

// The application hint and its handler (null: none). Installing a handler
// makes the application watch the mouse entering controls.
const std::string& ApplicationHint();
void SetApplicationHint(std::string_view hint);
using THintHandler = std::function<void()>;
void SetOnHint(THintHandler handler);
bool HasOnHint();

}  // namespace platform::widgets
