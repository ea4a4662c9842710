// Qt hosting of windows: the host widget, the message pump on the Qt event
// loop, and the standard controls as Qt widgets.
#include "platform/win/host.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "platform/gfx/fonts.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/winimpl.h"

namespace platform::win {

using namespace detail;

namespace {

// Takes the detour through UTF-8 because QString has no CP1252 decoder of its own that this code
// relies on; every text that goes from the window layer to a widget passes through here.
QString ToQ(std::string_view cp1252) {
    return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252));
}

// The reverse of ToQ. The result holds one byte per character, which is why the key handlers can
// loop over it and send one WM_CHAR per byte.
std::string FromQ(const QString& s) { return platform::rtl::Utf8ToCp1252(s.toStdString()); }

QColor ToQColor(COLORREF c) {
    return QColor(platform::gfx::GetRValue(c), platform::gfx::GetGValue(c), platform::gfx::GetBValue(c));
}

Qt::CursorShape QtShape(CursorShape s) {
    switch (s) {
    case CursorShape::IBeam: return Qt::IBeamCursor;
    case CursorShape::Wait: return Qt::WaitCursor;
    case CursorShape::Cross: return Qt::CrossCursor;
    case CursorShape::SizeAll: return Qt::SizeAllCursor;
    case CursorShape::Hand: return Qt::PointingHandCursor;
    case CursorShape::None: return Qt::BlankCursor;
    default: return Qt::ArrowCursor;
    }
}

// The flags fit in the low word, so the same value serves as the whole wParam of a button or move
// message and as the low word of a wheel message.
WPARAM MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    WPARAM k = 0;
    if (b & Qt::LeftButton) k |= MK_LBUTTON;
    if (b & Qt::RightButton) k |= MK_RBUTTON;
    if (b & Qt::MiddleButton) k |= MK_MBUTTON;
    if (m & Qt::ShiftModifier) k |= MK_SHIFT;
    if (m & Qt::ControlModifier) k |= MK_CONTROL;
    return k;
}

// The masks keep negative coordinates intact, which occur while the mouse is captured or on a
// screen left of the main one: x = -5 becomes 0xFFFB, and a reader that sign-extends the low word
// gets -5 back.
LPARAM PointParam(int x, int y) {
    return MAKELPARAM(static_cast<unsigned>(x) & 0xFFFF, static_cast<unsigned>(y) & 0xFFFF);
}

// The Liberation face the controls use, so that pages with fields look the
// same on every machine.
QFont ControlFont() {
    // A function-local static, so the font file is registered with Qt once. addApplicationFont
    // returns -1 on failure; the controls then use the application's default family, still at the
    // size set below.
    static int loaded = [] {
        return QFontDatabase::addApplicationFont(QString::fromStdString(
            platform::gfx::FontFile(platform::gfx::FontFamily::Sans, false, false)));
    }();
    QFont f;
    if (loaded >= 0) {
        const QStringList fam = QFontDatabase::applicationFontFamilies(loaded);
        if (!fam.isEmpty()) f = QFont(fam.first());
    }
    // The size is in pixels, not points, so it doesn't change with the screen's resolution.
    // VisibleHeight measures this same font.
    f.setPixelSize(13);
    return f;
}

// ---------------------------------------------------------------- pump

class Pump : public QObject {
public:
    // The timer is single-shot because each Run computes anew when the next window timer is due
    // and arms it again.
    Pump() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Run(); });
    }
    // Many calls collapse into one queued Run: exchange returns the old flag, so only the caller
    // that turns it from false to true posts the event. The queued connection runs Run later, in
    // the pump's thread and not inside the caller.
    void Wake() {
        if (scheduled_.exchange(true)) return;
        QMetaObject::invokeMethod(this, [this] { Run(); }, Qt::QueuedConnection);
    }
    void Run() {
        // Cleared before the messages are pumped, so that a Wake during PumpMessages queues
        // another Run. Clearing it afterwards could swallow that wake and leave a message waiting.
        scheduled_ = false;
        PumpMessages();
        int code = 0;
        // The request is cleared before the loop is told to exit, so that a later Run doesn't end
        // a newly started event loop with the old code.
        if (QuitRequested(&code)) {
            ClearQuit();
            QCoreApplication::exit(code);
        }
        // A negative value means that no timer is pending. Otherwise the delay is kept between 1
        // and 1 << 30 ms: a timer already due (0) waits 1 ms and so lets the event loop run in
        // between, and a very distant one fits in an int. Waking too early is harmless, since Run
        // only computes the delay again.
        const int64_t next = NextTimerDue();
        if (next < 0) {
            timer_.stop();
        } else {
            timer_.start(static_cast<int>(std::clamp<int64_t>(next, 1, 1 << 30)));
        }
    }

private:
    QTimer timer_;
    std::atomic<bool> scheduled_{false};
};

// Doubles as the mark that the pump and the factories are installed; see InstallQtMessagePump.
Pump* g_pump = nullptr;

// ---------------------------------------------------------------- controls

class QtControl;

class ComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Called when the list closes without a choice. QtControl sets it to pass the cancel on to the
    // control model.
    std::function<void()> onCancel;
    // Reset each time the list opens and set by the activated handler in QtControl; hidePopup
    // reads it to tell a choice from a cancel.
    bool chosen = false;
    void showPopup() override {
        chosen = false;
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        QPointer<ComboBox> self(this);
        // The test waits for the next turn of the event loop because Qt closes the list before it
        // emits activated. Tested at once, chosen would still be false and each choice would count
        // as a cancel.
        QTimer::singleShot(0, this, [self] {
            if (self && !self->chosen && self->onCancel) self->onCancel();
        });
    }
};

// Handlers keep the HWND and look the control up here each time they need it, since any message
// they send may destroy the window. Null means that the window is gone or has no control.
ControlImpl* Live(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w ? w->control.get() : nullptr;
}

// Passes keys and the wheel through the control's window procedure first.
class KeyFilter : public QObject {
public:
    // The filter is a child of the widget it serves and goes away with it. It keeps the handle,
    // not a pointer to the control, because the control may go first.
    KeyFilter(HWND hwnd, QObject* parent) : QObject(parent), hwnd_(hwnd) {}

protected:
    // Returning true swallows the event, false lets the Qt widget handle it. PassThrough answers
    // whether the widget may still act, hence the negations below.
    bool eventFilter(QObject* obj, QEvent* ev) override {
        switch (ev->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(ev);
            const unsigned vk = VirtualKeyFromQt(ke->key(), ke->modifiers());
            if (vk == 0) return false;
            const bool down = ev->type() == QEvent::KeyPress;
            NoteKeyState(static_cast<int>(vk), down);
            ControlImpl* c = Live(hwnd_);
            if (!c) return true;
            // The lParam of a key release: repeat count 1 in the low word, with bit 30 (key was
            // down) and bit 31 (key is going up) set.
            if (!down) return !c->PassThrough(WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
            // Bit 30 tells the window procedure that the key was already down, which marks an
            // auto-repeat; the low word is the repeat count of 1.
            if (!c->PassThrough(WM_KEYDOWN, vk, ke->isAutoRepeat() ? (1 | (1 << 30)) : 1)) return true;
            // Qt delivers a key and its text in one event, so WM_CHAR is offered here right after
            // WM_KEYDOWN. One refused character swallows the whole event, and the widget then
            // inserts nothing. The control is looked up again for each character because the
            // previous message may have destroyed it.
            for (unsigned char ch : FromQ(ke->text())) {
                c = Live(hwnd_);
                if (!c || !c->PassThrough(WM_CHAR, ch, 1)) return true;
            }
            // The last message may also have destroyed the control; its widget is then hidden and
            // due for deletion and must not get the key.
            return !Live(hwnd_);
        }
        // The delta goes on as Qt reports it, not gathered into whole notches as
        // HostWidget::wheelEvent does. The position is in screen coordinates, as WM_MOUSEWHEEL
        // requires.
        case QEvent::Wheel: {
            auto* we = static_cast<QWheelEvent*>(ev);
            ControlImpl* c = Live(hwnd_);
            if (!c) return true;
            const QPoint g = we->globalPosition().toPoint();
            const int delta = we->angleDelta().y();
            return !c->PassThrough(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<unsigned>(MouseKeys(we->buttons(), we->modifiers())),
                                                            static_cast<unsigned>(delta)),
                                   PointParam(g.x(), g.y()));
        }
        // Only reports that the focus moved; the widget must still see the event to show its
        // cursor.
        case QEvent::FocusIn: NoteFocusFromHost(hwnd_); return false;
        case QEvent::Paint:
            // Runs before the widget paints, so that a palette changed in OnBeforePaint already
            // applies to this paint.
            if (ControlImpl* c = Live(hwnd_)) c->OnBeforePaint();
            return false;
        default: return QObject::eventFilter(obj, ev);
        }
    }

private:
    HWND hwnd_;
};

// Joins the control model in ControlImpl to one Qt widget. The On... methods carry the model's
// state (text, items, check, selection) to the widget; the widget's signals go back through the
// User... methods. So that the two directions don't feed each other, model changes are written
// with signals blocked wherever the connected signal would fire for them too. The signal handlers
// capture the HWND and go through Live, as the control may be gone when they run.
class QtControl : public ControlImpl {
public:
    QtControl(HWND hwnd, ControlKind kind, uint32_t style, QWidget* parent) : ControlImpl(hwnd, kind, style) {
        switch (kind) {
        case ControlKind::Edit: {
            if (style & ES_MULTILINE) {
                // A multi-line field: its text has CR LF line ends, as the system's.
                auto* m = new QPlainTextEdit(parent);
                if (!(style & WS_BORDER)) m->setFrameStyle(QFrame::NoFrame);
                // textChanged also fires when the text is set by code, which is why OnText blocks
                // signals for this widget. "a\nb" in the widget reaches the model as "a\r\nb".
                QObject::connect(m, &QPlainTextEdit::textChanged, m, [hwnd, m] {
                    if (ControlImpl* c = Live(hwnd)) c->UserType(FromQ(m->toPlainText().replace('\n', "\r\n")));
                });
                widget_ = m;
                break;
            }
            auto* e = new QLineEdit(parent);
            e->setFrame((style & WS_BORDER) != 0);
            // textEdited fires for typing only, not for setText, so OnText can set the text
            // without a blocker here.
            QObject::connect(e, &QLineEdit::textEdited, e, [hwnd](const QString& t) {
                if (ControlImpl* c = Live(hwnd)) c->UserType(FromQ(t));
            });
            widget_ = e;
            // Kept as the starting point for OnBeforePaint, which goes back to it when the parent
            // gives no colours.
            ownPalette_ = e->palette();
            break;
        }
        case ControlKind::PushButton: {
            auto* b = new QPushButton(parent);
            QObject::connect(b, &QPushButton::clicked, b, [hwnd] {
                if (ControlImpl* c = Live(hwnd)) c->UserClick();
            });
            widget_ = b;
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            QAbstractButton* b;
            if (kind == ControlKind::CheckBox) {
                b = new QCheckBox(parent);
            } else {
                auto* r = new QRadioButton(parent);
                // Qt would otherwise uncheck all other radio buttons of the same parent by itself,
                // behind the model's back.
                r->setAutoExclusive(false);
                b = r;
            }
            // The model decides the check state: the widget is put back
            // before the click is handled.
            QObject::connect(b, &QAbstractButton::clicked, b, [hwnd, b] {
                ControlImpl* c = Live(hwnd);
                if (!c) return;
                const QSignalBlocker block(b);
                b->setChecked(c->Checked());
                // Comes last because the click may lead to the control's destruction; neither c
                // nor b is touched after it.
                c->UserClick();
            });
            widget_ = b;
            break;
        }
        case ControlKind::ComboBox: {
            auto* cb = new ComboBox(parent);
            // The low two bits of the style hold the combo box type: 1 simple, 2 drop-down, 3
            // drop-down list. The first two have a text field to type in.
            const uint32_t type = style & 0x3;
            cb->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
            // Without this, Enter in the text field would add the typed text to the widget's list,
            // which would then no longer match items_.
            cb->setInsertPolicy(QComboBox::NoInsert);
            cb->onCancel = [hwnd] {
                if (ControlImpl* c = Live(hwnd)) c->UserCancelChoice();
            };
            // activated fires only for the user's choice, not for setCurrentIndex. chosen is set
            // first, so that the delayed test in hidePopup doesn't report a cancel as well.
            QObject::connect(cb, qOverload<int>(&QComboBox::activated), cb, [hwnd, cb](int i) {
                cb->chosen = true;
                if (ControlImpl* c = Live(hwnd)) c->UserChoose(i);
            });
            if (cb->lineEdit()) {
                QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, cb, [hwnd](const QString& t) {
                    if (ControlImpl* c = Live(hwnd)) c->UserType(FromQ(t));
                });
                // In an editable combo box the inner line edit receives the typed keys, so the
                // filter on the combo box alone would miss them.
                cb->lineEdit()->installEventFilter(new KeyFilter(hwnd, cb));
            }
            widget_ = cb;
            break;
        }
        // Other kinds get an empty widget, so that the common setup below has a widget to work on.
        default: widget_ = new QWidget(parent); break;
        }
        widget_->setFont(ControlFont());
        widget_->installEventFilter(new KeyFilter(hwnd, widget_));
        widget_->setFocusPolicy(Qt::StrongFocus);
        // Takes over what the window record already holds, since changes made before the widget
        // existed couldn't reach it through the On... methods.
        if (WindowRec* w = Find(hwnd)) {
            widget_->setGeometry(w->x, w->y, w->w, VisibleHeight(w->h));
            widget_->setVisible(w->visible);
            widget_->setEnabled(w->enabled);
        }
    }

    // OnDestroy may have run already; it clears widget_, so a second call does nothing.
    ~QtControl() override { OnDestroy(); }

    bool EditsOwnText() const override { return false; }

    // Writes text_ to the widget. The fields are compared first because the change often comes
    // from the user's own typing: setting the same text again would move the cursor and drop the
    // undo history.
    void OnText() override {
        if (!widget_) return;
        const QString t = ToQ(text_);
        if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
            if (e->text() != t) e->setText(t);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(widget_)) {
            QString plain = t;
            plain.replace("\r\n", "\n");
            if (m->toPlainText() != plain) {
                // setPlainText emits textChanged, which would send the text straight back to the
                // model as if the user had typed it.
                const QSignalBlocker block(m);
                m->setPlainText(plain);
            }
        } else if (auto* cb = qobject_cast<QComboBox*>(widget_)) {
            const QSignalBlocker block(cb);
            if (cb->isEditable()) {
                cb->setEditText(t);
            } else {
                // A list without a text field shows the selected item, so here the index decides
                // and not text_.
                cb->setCurrentIndex(cur_);
            }
        } else if (auto* b = qobject_cast<QAbstractButton*>(widget_)) {
            b->setText(t);
        }
    }
    void OnCheck() override {
        if (auto* b = qobject_cast<QAbstractButton*>(widget_.data())) {
            const QSignalBlocker block(b);
            // A push button isn't checkable by default, and Qt ignores setChecked on such a
            // button.
            b->setCheckable(true);
            b->setChecked(checked_);
        }
    }
    void OnGeometry(int x, int y, int w, int h) override {
        if (widget_) widget_->setGeometry(x, y, w, VisibleHeight(h));
    }
    // A drop-down combo box is created with the height of its open list;
    // closed it shows only its selection field (the list is a popup).
    int VisibleHeight(int h) const {
        if (kind_ != ControlKind::ComboBox) return h;
        const uint32_t type = style_ & 0x3;
        if (type != CBS_DROPDOWN && type != CBS_DROPDOWNLIST) return h;
        // The field is the selection height plus the frame, or the control font's height plus 2
        // plus the frame if no selection height is set. A box created 200 high for its open list
        // thus shrinks to the field, while one asked to be smaller than the field keeps its own
        // height. CBS_SIMPLE, whose list is always open, keeps the full height.
        const int field = selection_height_ > 0 ? selection_height_ + kComboFieldFrame
                                                : QFontMetrics(ControlFont()).height() + 2 + kComboFieldFrame;
        return std::min(h, field);
    }
    void OnFocus() override {
        // The widget's FocusIn event then passes through KeyFilter, which reports the new focus to
        // the window layer.
        if (widget_) widget_->setFocus(Qt::OtherFocusReason);
    }
    void OnSelectAll() override {
        if (auto* e = qobject_cast<QLineEdit*>(widget_.data())) e->selectAll();
        if (auto* m = qobject_cast<QPlainTextEdit*>(widget_.data())) m->selectAll();
        if (auto* cb = qobject_cast<QComboBox*>(widget_.data())) {
            if (cb->lineEdit()) cb->lineEdit()->selectAll();
        }
    }
    void OnItems() override {
        auto* cb = qobject_cast<QComboBox*>(widget_.data());
        if (!cb) return;
        // clear and addItem change the current index; the first item added to an empty box even
        // becomes the selected one. The signals stay blocked until text or selection is restored
        // from the model below.
        const QSignalBlocker block(cb);
        const QString text = cb->currentText();
        cb->clear();
        for (const std::string& s : items_) cb->addItem(ToQ(s));
        if (cb->isEditable()) {
            cb->setEditText(ToQ(text_));
        } else {
            cb->setCurrentIndex(cur_);
        }
        (void)text;
    }
    void OnFont() override {
        if (widget_) widget_->setFont(font_ ? platform::gfx::QtFont(font_) : ControlFont());
    }
    // The colours the parent gives the field, asked for as it paints; the
    // widget's own palette when the parent leaves them.
    void OnBeforePaint() override {
        auto* e = qobject_cast<QLineEdit*>(widget_.data());
        if (!e) return;
        // Copied to a local because asking for the colours runs code of the parent, which may
        // destroy this control. If the handle no longer leads to this object, the method returns
        // without touching a member.
        const HWND self = hwnd_;
        const EditColours colours = AskColours();
        if (Live(self) != this) return;
        // Starts from the original palette each time, so that colours given for an earlier paint
        // don't stay when the parent stops giving them.
        QPalette pal = ownPalette_;
        if (colours.fromParent) {
            pal.setColor(QPalette::Text, ToQColor(colours.text));
            pal.setColor(QPalette::Base, ToQColor(colours.background));
        }
        // setPalette asks for a repaint, and this method runs on each paint; without the
        // comparison the field would repaint without end.
        if (pal != e->palette()) e->setPalette(pal);
    }
    void OnVisible(bool v) override {
        if (widget_) widget_->setVisible(v);
    }
    void OnEnabled(bool e) override {
        if (widget_) widget_->setEnabled(e);
    }
    void OnDestroy() override {
        if (widget_) {
            widget_->hide();
            // Deleted later and not at once, because the control may be destroyed from within one
            // of this widget's own signals or events.
            widget_->deleteLater();
            widget_ = nullptr;
        }
    }

    QWidget* Widget() const { return widget_; }

private:
    // A QPointer, since the Qt parent owns the widget and may delete it first; it then reads as
    // null, which the methods test for.
    QPointer<QWidget> widget_;
    QPalette ownPalette_;
};

QWidget* WidgetOf(HWND hwnd);

void InstallFactories() {
    // The constructor of HostWidget registers itself as the child's surface and the Qt parent owns
    // it, so the pointer isn't kept. Without a host widget for the parent, no widget is made.
    SetChildSurfaceFactory([](HWND child, HWND parent) {
        QWidget* pw = WidgetOf(parent);
        if (!pw) return;
        auto* hw = new HostWidget(child, pw);
        (void)hw;
    });
    SetControlFactory([](HWND hwnd, ControlKind kind, uint32_t style) -> Control* {
        QWidget* pw = WidgetOf(GetParent(hwnd));
        if (!pw) return nullptr;
        return new QtControl(hwnd, kind, style, pw);
    });
}

}  // namespace

// ---------------------------------------------------------------- HostWidget::Impl

class HostWidget::Impl : public WindowSurface {
public:
    // The scroll bars are children of the host widget and are deleted with it. They stay hidden
    // until Layout shows them, and take no focus, so that using one doesn't take the keyboard from
    // the window.
    explicit Impl(HostWidget* w) : w_(w) {
        vbar_ = new QScrollBar(Qt::Vertical, w);
        hbar_ = new QScrollBar(Qt::Horizontal, w);
        vbar_->hide();
        hbar_->hide();
        vbar_->setFocusPolicy(Qt::NoFocus);
        hbar_->setFocusPolicy(Qt::NoFocus);
        Connect(vbar_, SB_VERT);
        Connect(hbar_, SB_HORZ);
    }

    void Connect(QScrollBar* bar, int which) {
        // actionTriggered fires for user actions only, not when SyncBar sets a value. Qt emits it
        // after moving the slider position but before taking it over as the value, which gives the
        // window the last word.
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar, which](int action) {
            const HWND h = w_->hwnd_;
            if (!h) return;
            const UINT msg = which == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
            unsigned code;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
            case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
            case QAbstractSlider::SliderMove: {
                WindowRec* r = Find(h);
                if (!r) return;
                // The full position is stored before the message goes out, because the message has
                // only 16 bits for it: position 70000 arrives there as 4464.
                r->bars[which].tracking = true;
                r->bars[which].trackPos = bar->sliderPosition();
                SendMessage(h, msg, MAKEWPARAM(SB_THUMBTRACK, static_cast<unsigned>(bar->sliderPosition())), 0);
                return;
            }
            default: return;
            }
            SendMessage(h, msg, MAKEWPARAM(code, 0), 0);
            // Looked up again because the handler may have destroyed the window. If pos is 10 and
            // Qt proposes 11 for a line down, a window that doesn't scroll leaves pos at 10 and
            // the thumb goes back there.
            if (WindowRec* r = Find(h)) {
                // The window decides the position; Qt applies this one after us.
                bar->setSliderPosition(r->bars[which].pos);
            }
        });
        // End of a drag. tracking stays set while SB_THUMBPOSITION is handled and is cleared
        // before SB_ENDSCROLL. The final ScrollBarsChanged puts the thumb at the position the
        // window chose, which SyncBar doesn't do while the slider is held down.
        QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, which] {
            const HWND h = w_->hwnd_;
            WindowRec* r = Find(h);
            if (!r) return;
            const UINT msg = which == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
            const int track = r->bars[which].trackPos;
            SendMessage(h, msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<unsigned>(track)), 0);
            if ((r = Find(h)) != nullptr) r->bars[which].tracking = false;
            SendMessage(h, msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
            ScrollBarsChanged();
        });
    }

    // Keeps the backing image at the size of the client area, at least 1 by 1, since an image
    // can't be empty and still be drawn on. A new size drops the old picture, so the whole window
    // is marked for repainting. Pointers and references to the old canvas are invalid afterwards.
    void EnsureBacking() {
        WindowRec* r = Find(w_->hwnd_);
        const SIZE c = r ? ClientSize(*r) : SIZE{w_->width(), w_->height()};
        const int cw = std::max<int>(c.cx, 1), ch = std::max<int>(c.cy, 1);
        if (!backing_ || backing_->Width() != cw || backing_->Height() != ch) {
            backing_ = std::make_unique<platform::gfx::ImageCanvas>(cw, ch);
            if (r) InvalidateRect(w_->hwnd_, nullptr, 1);
        }
    }

    // Places the bars along the right and bottom edges. With a 300 by 200 widget, bars 17 wide and
    // both visible, the vertical one covers 283,0 to 300,183 and the horizontal one 0,183 to
    // 283,200; the free corner is filled by paintEvent.
    void Layout() {
        WindowRec* r = Find(w_->hwnd_);
        if (!r) return;
        const int sb = GetSystemMetrics(SM_CXVSCROLL);
        const bool v = r->bars[SB_VERT].visible, h = r->bars[SB_HORZ].visible;
        const int W = w_->width(), H = w_->height();
        vbar_->setVisible(v);
        hbar_->setVisible(h);
        if (v) vbar_->setGeometry(W - sb, 0, sb, H - (h ? sb : 0));
        if (h) hbar_->setGeometry(0, H - sb, W - (v ? sb : 0), sb);
    }

    void SyncBar(QScrollBar* bar, const ScrollState& s) {
        const QSignalBlocker block(bar);
        const int page = static_cast<int>(std::min<UINT>(s.page, 0x7FFFFFFF));
        // The window's range counts the last visible line, Qt's the last scroll position. Range 0
        // to 99 with page 10 gives a Qt maximum of 99 - 9 = 90; page 0 leaves it at 99. A page
        // larger than the range leaves only min.
        bar->setRange(s.min, std::max(s.min, s.max - std::max(page - 1, 0)));
        bar->setPageStep(std::max(page, 1));
        bar->setSingleStep(1);
        // While the user drags, the thumb follows the mouse and isn't pulled to the window's
        // position.
        if (!bar->isSliderDown()) bar->setValue(s.pos);
        bar->setEnabled(s.enabled);
    }

    // WindowSurface
    void Invalidate(const RECT& r) override { w_->update(QRect(r.left, r.top, r.Width(), r.Height())); }
    // The canvas stays owned by backing_; the pointer holds only until the size changes.
    platform::gfx::Canvas* DrawingCanvas() override {
        EnsureBacking();
        return backing_.get();
    }
    void DoneDrawing() override { w_->update(); }
    // inGeometry_ is set during the change so that resizeEvent and moveEvent don't report it back
    // to the layer it came from. A top-level widget takes only the size; where it stands is left
    // to the Qt side.
    void Geometry(int x, int y, int width, int height) override {
        inGeometry_ = true;
        if (w_->isWindow()) {
            w_->resize(width, height);
        } else {
            w_->setGeometry(x, y, width, height);
        }
        inGeometry_ = false;
        Layout();
    }
    void Visible(bool visible) override {
        // Showing or hiding a top-level widget is left to the Qt code that holds it.
        if (!w_->isWindow()) w_->setVisible(visible);
    }
    void ScrollBarsChanged() override {
        WindowRec* r = Find(w_->hwnd_);
        if (!r) return;
        SyncBar(vbar_, r->bars[SB_VERT]);
        SyncBar(hbar_, r->bars[SB_HORZ]);
        Layout();
    }
    POINT ScreenOrigin() override {
        const QPoint p = w_->mapToGlobal(QPoint(0, 0));
        return POINT{p.x(), p.y()};
    }
    void Focus() override { w_->setFocus(Qt::OtherFocusReason); }
    void CursorChanged(HCURSOR cursor) override { w_->setCursor(QtShape(CursorShapeOf(cursor))); }
    // Called when the window lets go of its surface. Clearing hwnd_ turns the event handlers into
    // no-ops. A widget made for a child window is deleted, later because one of its own events may
    // still be running; one owned by the Qt side stays and paints white.
    void Detach() override {
        w_->hwnd_ = nullptr;
        if (ownedByLayer_) {
            w_->hide();
            w_->deleteLater();
        } else {
            w_->update();
        }
    }

    HostWidget* w_;
    QScrollBar* vbar_;
    QScrollBar* hbar_;
    std::unique_ptr<platform::gfx::ImageCanvas> backing_;
    // True for widgets made for child windows, which Detach has to delete.
    bool ownedByLayer_ = false;
    bool inGeometry_ = false;
    // The part of the wheel movement that doesn't yet make a whole notch, kept between events for
    // each direction.
    int wheelAcc_ = 0;
    int hwheelAcc_ = 0;
};

namespace {

QWidget* WidgetOf(HWND hwnd) {
    WindowSurface* s = GetWindowSurface(hwnd);
    // The cast gives null both for a window without a surface and for one with another kind of
    // surface.
    auto* impl = dynamic_cast<HostWidget::Impl*>(s);
    return impl ? impl->w_ : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- public

QWidget* HostedWidget(HWND hwnd) { return WidgetOf(hwnd); }

// May be called any number of times; only the first call does anything. Each HostWidget calls it,
// so no separate setup is needed.
void InstallQtMessagePump() {
    if (g_pump) return;
    g_pump = new Pump;
    if (QCoreApplication::instance()) g_pump->setParent(QCoreApplication::instance());
    SetWakeHandler([] {
        if (g_pump) g_pump->Wake();
    });
    InstallFactories();
    // A first run for messages and timers that were there before the wake handler was set.
    g_pump->Wake();
}

// Returns 0 for keys without a code here; callers then send no key message. The ranges work
// because Qt and the system both number letters, digits and function keys in sequence.
unsigned VirtualKeyFromQt(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<unsigned>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<unsigned>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<unsigned>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; the system knows only Tab with Shift held.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Meta: return VK_LWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    // The punctuation and letter keys of the German layout.
    case Qt::Key_Plus:
    case Qt::Key_Asterisk: return 0xBB;
    // Qt names the symbol, the system the physical key, so the plain and the shifted symbol of one
    // key share a code: comma and semicolon both give 0xBC.
    case Qt::Key_Comma:
    case Qt::Key_Semicolon: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Colon: return 0xBE;
    case Qt::Key_NumberSign:
    case Qt::Key_Apostrophe: return 0xBF;
    case Qt::Key_Odiaeresis: return 0xC0;
    case Qt::Key_ssharp:
    case Qt::Key_Question: return 0xDB;
    case Qt::Key_AsciiCircum:
    case Qt::Key_degree: return 0xDC;
    case Qt::Key_Adiaeresis: return 0xDE;
    case Qt::Key_Udiaeresis: return 0xBA;
    case Qt::Key_Less:
    case Qt::Key_Greater:
    case Qt::Key_Bar: return 0xE2;
    default: return 0;
    }
}

// Tells the number pad from the main keys: 5 on the pad gives VK_NUMPAD5, in the top row '5'. Pad
// keys not listed here, such as Enter, get the same code as their main counterpart.
unsigned VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + static_cast<unsigned>(key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return VK_MULTIPLY;
        case Qt::Key_Plus: return VK_ADD;
        case Qt::Key_Minus: return VK_SUBTRACT;
        // The layout decides whether the pad's decimal key types a point or a comma.
        case Qt::Key_Period:
        case Qt::Key_Comma: return VK_DECIMAL;
        case Qt::Key_Slash: return VK_DIVIDE;
        default: break;
        }
    }
    return VirtualKeyFromQt(key);
}

HostWidget::HostWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
    InstallQtMessagePump();
    impl_ = new Impl(this);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent covers the whole widget, so Qt needn't clear the background first, which would
    // only flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    WindowRec* r = Find(hwnd);
    // An unknown handle leaves a widget without a window, which ignores input and paints white.
    if (!r) {
        hwnd_ = nullptr;
        return;
    }
    // Only a child window inside another widget belongs to the window layer. A widget from Create
    // has no parent window and stays with the Qt side, even if it has a Qt parent.
    impl_->ownedByLayer_ = parent != nullptr && r->parent != nullptr;
    SetWindowSurface(hwnd, impl_);
    // The geometry comes from the record itself, so it must not be reported back as a change.
    impl_->inGeometry_ = true;
    if (isWindow()) {
        resize(r->w, r->h);
    } else {
        setGeometry(r->x, r->y, r->w, r->h);
        setVisible(r->visible);
    }
    impl_->inGeometry_ = false;
    impl_->ScrollBarsChanged();
    InvalidateRect(hwnd, nullptr, 1);
}

HostWidget* HostWidget::Create(const char* className, const char* title, uint32_t style, int width, int height,
                               QWidget* parent, void* param, HINSTANCE module) {
    InstallQtMessagePump();
    HostWidget* made = nullptr;
    // The widget is made in the callback, while the window is still being created, so that the
    // surface is in place before CreateWindowImpl returns. WS_CHILD is removed because the window
    // has no parent window; parent is only the Qt one.
    const HWND h = CreateWindowImpl(0, className, title, style & ~WS_CHILD, 0, 0, width, height, nullptr, nullptr,
                                    module, param, [&](HWND hwnd) { made = new HostWidget(hwnd, parent); });
    if (!h) {
        // Creation can fail after the callback has made the widget; made is still null if it
        // failed earlier.
        delete made;
        return nullptr;
    }
    return made;
}

HostWidget::~HostWidget() {
    const HWND h = hwnd_;
    if (h && Find(h)) {
        impl_->ownedByLayer_ = false;  // being deleted already
        // The surface is taken away before the window is destroyed, so that messages sent during
        // the destruction don't reach a half-deleted widget. impl_ is deleted last.
        SetWindowSurface(h, nullptr);
        DestroyWindow(h);
    }
    hwnd_ = nullptr;
    delete impl_;
}

// The reference holds until the backing image is replaced at the next change of size.
const QImage& HostWidget::BackingImage() const {
    impl_->EnsureBacking();
    return static_cast<platform::gfx::ImageCanvas*>(impl_->backing_.get())->Image();
}

// Brings the backing image up to date without waiting for Qt to paint; BackingImage alone doesn't
// send WM_PAINT.
void HostWidget::PaintNow() {
    if (!hwnd_) return;
    impl_->EnsureBacking();
    if (WindowRec* r = Find(hwnd_); r && r->invalid) SendMessage(hwnd_, WM_PAINT, 0, 0);
}

bool HostWidget::event(QEvent* e) {
    // QWidget::event would use Tab and Shift+Tab to move the focus; caught here, they reach the
    // window as ordinary keys.
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QWidget::event(e);
}

void HostWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!hwnd_) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    impl_->EnsureBacking();
    // The window draws into the backing image first, and the image is then copied to the screen.
    // If nothing is invalid, the stored picture is enough.
    if (WindowRec* r = Find(hwnd_); r && r->invalid) {
        SendMessage(hwnd_, WM_PAINT, 0, 0);
        // The WM_PAINT handler may have destroyed the window, in which case Detach has cleared
        // hwnd_.
        if (!hwnd_) return;
    }
    p.drawImage(0, 0, impl_->backing_->Image());
    WindowRec* r = Find(hwnd_);
    if (r && r->bars[SB_VERT].visible && r->bars[SB_HORZ].visible) {
        const int sb = GetSystemMetrics(SM_CXVSCROLL);
        p.fillRect(QRect(width() - sb, height() - sb, sb, sb), palette().window());
    }
}

void HostWidget::resizeEvent(QResizeEvent*) {
    if (!hwnd_) return;
    impl_->Layout();
    if (impl_->inGeometry_) return;
    WindowRec* r = Find(hwnd_);
    if (!r) return;
    // A top-level widget's place on the screen isn't the window's position, so the recorded one is
    // passed on unchanged.
    const int x = isWindow() ? r->x : this->x();
    const int y = isWindow() ? r->y : this->y();
    NoteHostGeometry(hwnd_, x, y, width(), height());
    // The report may lead to the window's destruction, hence the second test.
    if (hwnd_) impl_->EnsureBacking();
}

void HostWidget::moveEvent(QMoveEvent*) {
    if (!hwnd_ || impl_->inGeometry_ || isWindow()) return;
    WindowRec* r = Find(hwnd_);
    if (r) NoteHostGeometry(hwnd_, x(), y(), r->w, r->h);
}

namespace {

// A window that has captured the mouse gets the message in place of the one under the cursor. The
// event's local position fits only self, so for another target it is worked out again from the
// screen position.
void SendMouse(HWND self, UINT msg, QMouseEvent* e) {
    const QPoint g = e->globalPosition().toPoint();
    const QPoint l = e->position().toPoint();
    NoteCursorPos(POINT{g.x(), g.y()}, self);
    HWND target = GetCapture() ? GetCapture() : self;
    POINT p{l.x(), l.y()};
    if (target != self) {
        p = POINT{g.x(), g.y()};
        ScreenToClient(target, &p);
    }
    SendMessage(target, msg, MouseKeys(e->buttons(), e->modifiers()), PointParam(p.x, p.y));
}

UINT DownMessage(Qt::MouseButton b) {
    switch (b) {
    case Qt::RightButton: return WM_RBUTTONDOWN;
    case Qt::MiddleButton: return WM_MBUTTONDOWN;
    default: return WM_LBUTTONDOWN;
    }
}

UINT UpMessage(Qt::MouseButton b) {
    switch (b) {
    case Qt::RightButton: return WM_RBUTTONUP;
    case Qt::MiddleButton: return WM_MBUTTONUP;
    default: return WM_LBUTTONUP;
    }
}

}  // namespace

void HostWidget::mousePressEvent(QMouseEvent* e) {
    if (!hwnd_) return;
    // The focus goes first, as the window may be destroyed while handling it; hwnd_ is therefore
    // tested again before the click is sent.
    if (focusPolicy() != Qt::NoFocus && !hasFocus()) setFocus(Qt::MouseFocusReason);
    if (hwnd_) SendMouse(hwnd_, DownMessage(e->button()), e);
}

void HostWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (hwnd_) SendMouse(hwnd_, UpMessage(e->button()), e);
}

void HostWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!hwnd_) return;
    WindowRec* r = Find(hwnd_);
    // Qt sends a double click in place of the second press. A class without CS_DBLCLKS expects an
    // ordinary button-down there, so it gets one.
    const bool dbl = r && (r->cls->wc.style & CS_DBLCLKS);
    UINT msg = DownMessage(e->button());
    if (dbl) msg += 2;  // the ..DBLCLK message follows ..BUTTONUP
    SendMouse(hwnd_, msg, e);
}

void HostWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!hwnd_) return;
    if (!GetCapture()) {
        // Asks the window to set its cursor before each move, with 1 (HTCLIENT) as the hit-test
        // code. Not done during a capture, so that the cursor stays as it is while dragging.
        SendMessage(hwnd_, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_), MAKELPARAM(1, WM_MOUSEMOVE));
        if (!hwnd_) return;
    }
    SendMouse(hwnd_, WM_MOUSEMOVE, e);
}

void HostWidget::leaveEvent(QEvent*) {
    if (hwnd_ && !GetCapture()) SendMessage(hwnd_, WM_MOUSELEAVE, 0, 0);
}

void HostWidget::wheelEvent(QWheelEvent* e) {
    if (!hwnd_) return;
    const QPoint g = e->globalPosition().toPoint();
    NoteCursorPos(POINT{g.x(), g.y()}, hwnd_);
    const WPARAM keys = MouseKeys(e->buttons(), e->modifiers());
    // Whole notches of 120 units, as the system delivers them.
    auto send = [&](int& acc, int delta, UINT msg) {
        // Three steps of 50 add up to 150: the third sends one notch of 120 and leaves 30.
        // Division rounds toward zero, so -150 likewise sends -120 and leaves -30. The remainder
        // is stored before the message goes out, because the handler may destroy the window.
        acc += delta;
        const int notches = acc / WHEEL_DELTA;
        if (notches == 0) return;
        acc -= notches * WHEEL_DELTA;
        SendMessage(hwnd_, msg, MAKEWPARAM(static_cast<unsigned>(keys), static_cast<unsigned>(notches * WHEEL_DELTA)),
                    PointParam(g.x(), g.y()));
    };
    send(impl_->wheelAcc_, e->angleDelta().y(), WM_MOUSEWHEEL);
    if (hwnd_) send(impl_->hwheelAcc_, e->angleDelta().x(), WM_MOUSEHWHEEL);
    // Accepted even if no whole notch was reached, so that Qt doesn't pass the event on to the
    // parent widget.
    e->accept();
}

void HostWidget::keyPressEvent(QKeyEvent* e) {
    if (!hwnd_) return;
    const unsigned vk = VirtualKeyFromQt(e->key(), e->modifiers());
    // A local copy, because the WM_KEYDOWN handler may destroy the window and clear hwnd_; the
    // loop below checks the handle with IsWindow before each character.
    const HWND self = hwnd_;
    if (vk != 0) {
        NoteKeyState(static_cast<int>(vk), true);
        const bool alt = (e->modifiers() & Qt::AltModifier) && vk != VK_MENU;
        SendMessage(self, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, e->isAutoRepeat() ? (1 | (1 << 30)) : 1);
    }
    // Characters are sent even if the key has no virtual key code, so symbols outside the table
    // can still be typed.
    for (unsigned char ch : FromQ(e->text())) {
        if (!IsWindow(self)) break;
        SendMessage(self, WM_CHAR, ch, 1);
    }
}

void HostWidget::keyReleaseEvent(QKeyEvent* e) {
    if (!hwnd_) return;
    const unsigned vk = VirtualKeyFromQt(e->key(), e->modifiers());
    if (vk == 0) return;
    NoteKeyState(static_cast<int>(vk), false);
    const bool alt = (e->modifiers() & Qt::AltModifier) && vk != VK_MENU;
    SendMessage(hwnd_, alt ? WM_SYSKEYUP : WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

void HostWidget::focusInEvent(QFocusEvent*) {
    // Tells the window layer of a focus change that began in Qt, such as a click.
    if (hwnd_) NoteFocusFromHost(hwnd_);
}

void HostWidget::focusOutEvent(QFocusEvent*) {}

}  // namespace platform::win
