#pragma once
// Window bounds from the settings files are outside input: a window must
// come up on a screen, whatever the file said.
#include <QRect>
#include <vector>

namespace app {

// The window on the screen it overlaps most (the first screen when it
// overlaps none): as large as it was, but no larger than that screen's
// area, and moved to lie wholly inside it. A window already inside a
// screen keeps its bounds. Without screens the bounds stay as they are.
QRect ClampWindowRect(const QRect& window, const std::vector<QRect>& screens);
// The same over the available areas of the desktop's screens, the primary
// one first.
QRect ClampWindowRect(const QRect& window);

}  // namespace app
