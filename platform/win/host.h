#pragma once
// A Qt widget that shows a window of this layer and turns Qt events into
// its messages:
//   paint          -> WM_ERASEBKGND (when asked for) and WM_PAINT; BeginPaint
//                     gives a canvas on the widget's backing image
//   resize         -> WM_SIZE with the client size (scroll bars excluded)
//   mouse          -> WM_LBUTTONDOWN/UP/DBLCLK, WM_RBUTTON..., WM_MBUTTON...,
//                     WM_MOUSEMOVE in client coordinates with MK_ flags,
//                     WM_SETCURSOR before moves, WM_MOUSELEAVE on leaving
//   wheel          -> WM_MOUSEWHEEL, delta in 120-unit notches
//   keys           -> WM_KEYDOWN/WM_KEYUP with Windows virtual-key codes,
//                     WM_CHAR with the CP1252 byte
//   focus          -> WM_SETFOCUS / WM_KILLFOCUS
//   scroll bars    -> WM_VSCROLL / WM_HSCROLL (the bars are the window's own)
// Timers and posted messages are served from the Qt event loop once a
// HostWidget exists (or after InstallQtMessagePump).
//
// Child windows created under a hosted window get a HostWidget of their own;
// standard controls ("edit", "button", "combobox") get Qt controls.
#include <QWidget>

#include "platform/win/window.h"

class QImage;
class QScrollBar;

namespace platform::win {

// Serves posted messages and timers from the Qt event loop of the calling
// thread (idempotent). Needs a QGuiApplication.
void InstallQtMessagePump();

// Maps a Qt key to a Windows virtual-key code (0 when none); keys of the
// German layout (umlauts, sharp s, +, #) give the codes of that layout.
unsigned VirtualKeyFromQt(int qtKey);
// The same, with keypad keys (Qt::KeypadModifier) as VK_NUMPAD0.., VK_ADD, ...
unsigned VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

// The widget that shows a window (its HostWidget), null for headless windows.
QWidget* HostedWidget(HWND hwnd);

class HostWidget : public QWidget {
    Q_OBJECT

public:
    // Hosts an existing window (a window without a parent, or one whose
    // parent is not hosted). The widget takes the window's size.
    explicit HostWidget(HWND hwnd, QWidget* parent = nullptr);
    // Creates the window (class registered before) and hosts it.
    static HostWidget* Create(const char* className, const char* title, uint32_t style,
                              int width, int height, QWidget* parent = nullptr,
                              void* param = nullptr, HINSTANCE module = nullptr);
    ~HostWidget() override;

    HWND Handle() const { return hwnd_; }
    // The backing image the window paints into (client area).
    const QImage& BackingImage() const;
    // Paints pending invalid regions into the backing image now.
    void PaintNow();

    class Impl;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class Impl;
    HWND hwnd_ = nullptr;
    Impl* impl_ = nullptr;
};

}  // namespace platform::win
