/*
 * Keeps a control's hint and help number as dynamic properties on the control itself, and the
 * application hint with its handler in file-level variables. While a handler is installed, an
 * event filter on the application catches the mouse entering a widget and passes that widget's
 * hint to SetApplicationHint, which stores it and then calls the handler. SetOnHint creates and
 * removes that filter.
 */
#include "platform/widgets/hints.h"

#include <QApplication>
#include <QEvent>

#include "platform/widgets/qtext.h"

namespace platform::widgets {

namespace {

constexpr const char* HintProperty = "suiteHint";
constexpr const char* HelpProperty = "suiteHelpContext";

std::string applicationHint;
THintHandler onHint;

// Watches the mouse entering controls while a hint handler is installed.
class THintWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter && watched->isWidgetType())
            SetApplicationHint(Hint(static_cast<QWidget*>(watched)));
        return false;
    }
};

THintWatcher* watcher = nullptr;

}  // namespace

void SetHint(QWidget* control, std::string_view hint) {
    // The whole hint is kept as raw CP1252 bytes so that Hint returns it unchanged; only the short
    // part goes through ToQ.
    control->setProperty(HintProperty, QByteArray(hint.data(), static_cast<qsizetype>(hint.size())));
    control->setToolTip(ToQ(GetShortHint(hint)));
}

std::string Hint(const QWidget* control) {
    const QByteArray bytes = control->property(HintProperty).toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string GetShortHint(std::string_view hint) {
    const size_t bar = hint.find('|');
    return std::string(bar == std::string_view::npos ? hint : hint.substr(0, bar));
}

std::string GetLongHint(std::string_view hint) {
    const size_t bar = hint.find('|');
    // The first bar alone splits: "Open|File|Edit" has bar 4 and gives "File|Edit".
    return std::string(bar == std::string_view::npos ? hint : hint.substr(bar + 1));
}

void SetHelpContext(QWidget* control, int context) { control->setProperty(HelpProperty, context); }

int HelpContext(const QWidget* control) { return control ? control->property(HelpProperty).toInt() : 0; }

const std::string& ApplicationHint() { return applicationHint; }

void SetApplicationHint(std::string_view hint) {
    applicationHint.assign(hint);
    if (onHint) {
        // The handler may remove itself.
        const THintHandler handler = onHint;
        handler();
    }
}

void SetOnHint(THintHandler handler) {
    onHint = std::move(handler);
    // Without an application object there is nothing to filter: the handler is stored and the
    // watcher waits for a later call.
    if (onHint && !watcher && qApp) {
        watcher = new THintWatcher;
        qApp->installEventFilter(watcher);
    } else if (!onHint && watcher) {
        if (qApp) qApp->removeEventFilter(watcher);
        delete watcher;
        watcher = nullptr;
    }
}

bool HasOnHint() { return static_cast<bool>(onHint); }

}  // namespace platform::widgets
