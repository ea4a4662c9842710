/*
 * Fits a saved window rectangle to one screen, chosen by the largest common area.
 */
#include "app/ui/windowbounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace app {

QRect ClampWindowRect(const QRect& window, const std::vector<QRect>& screens) {
    if (screens.empty()) return window;
    const QRect* target = &screens.front();
    long long best = 0;
    for (const QRect& s : screens) {
        const QRect common = s.intersected(window);
        const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
        // On equal areas the earlier screen stays chosen.
        if (area > best) {
            best = area;
            target = &s;
        }
    }
    const int width = std::clamp(window.width(), 1, target->width());
    const int height = std::clamp(window.height(), 1, target->height());
    // On a screen from 0 with width 1920, a window 400 wide at 1800 moves to 1520. The width was
    // limited first, so the upper bound cannot fall below the lower one.
    const int left = std::clamp(window.left(), target->left(), target->left() + target->width() - width);
    const int top = std::clamp(window.top(), target->top(), target->top() + target->height() - height);
    return QRect(left, top, width, height);
}

QRect ClampWindowRect(const QRect& window) {
    std::vector<QRect> areas;
    // The primary screen goes first because a window that overlaps none lands on the first.
    if (QScreen* primary = QGuiApplication::primaryScreen()) areas.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) areas.push_back(s->availableGeometry());
    return ClampWindowRect(window, areas);
}

}  // namespace app
