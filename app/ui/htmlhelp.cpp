/*
 * Binds one help viewer for the whole program and sends every help request through it. The
 * binding, a function-local static, holds the use counter, the viewer, the factory and the file
 * path, so the setters have to run before the first InitHelp to affect it. Requests pass through
 * Call, which yields 0 without a viewer, and ShowHelp uses that 0 to move on to its next choice.
 * The Qt viewer turns a command into an identifier, looks up its page in the collection and shows
 * it in one reused window.
 */
#include "app/ui/htmlhelp.h"

#include <QApplication>
#include <QFileInfo>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace app {

using platform::widgets::FromQ;
using platform::widgets::ToQ;

namespace {

// InitHelp shows this whenever no viewer could be bound, whatever the cause.
constexpr const char* MissingViewerText =
    "Das Windows HTML-Hilfesystem ist auf Ihrem PC nicht installiert!!!\r\n"
    "Die Hilfefunktionen im Progamm k\xF6nnen leider nicht benutzt werden.\r\n"
    "Aktualisieren Sie Ihren Microsoft Internet Explorer, oder installieren Sie das HTMLHelp Package von Microsoft.";

// The viewer is null before the first InitHelp, after the last FinalizeHelp and when binding
// failed. The factory and the path outlive a release, so the next InitHelp binds with them again.
struct TBinding {
    int uses = 0;
    std::unique_ptr<IHelpViewer> viewer;
    THelpViewerFactory factory;
    std::string helpFile;
};

TBinding& Binding() {
    static TBinding binding;
    return binding;
}

intptr_t Call(THelpCommand command, int context) {
    IHelpViewer* viewer = Binding().viewer.get();
    return viewer ? viewer->Display(command, context) : 0;
}

// Qt paths use '/' on every platform: "C:\Hilfe\a.qhc" becomes "C:/Hilfe/a.qhc".
QString NativeOf(const std::string& systemPath) {
    QString p = ToQ(systemPath);
    p.replace('\\', '/');
    return p;
}

// The pages come from the collection.
class THelpBrowser : public QTextBrowser {
public:
    explicit THelpBrowser(QHelpEngineCore& engine) : engine_(engine) {}
    // Pages and whatever they embed arrive here. Addresses with the qthelp scheme exist only
    // inside the collection, so the engine must supply their bytes.
    QVariant loadResource(int type, const QUrl& url) override {
        if (url.scheme() == "qthelp") return engine_.fileData(url);
        return QTextBrowser::loadResource(type, url);
    }

private:
    QHelpEngineCore& engine_;
};

}  // namespace

void SetHelpViewerFactory(THelpViewerFactory factory) { Binding().factory = std::move(factory); }

void SetApplicationHelpFile(std::string_view path) { Binding().helpFile.assign(path); }

const std::string& ApplicationHelpFile() { return Binding().helpFile; }

void InitHelp() {
    TBinding& b = Binding();
    // The count rises even when binding fails, so nested calls neither retry nor warn again. Init,
    // Init, Finalize, Finalize counts 1, 2, 1, 0 and releases at the end.
    if (b.uses++ > 0) return;
    if (b.factory) {
        // A null from the factory is final: the Qt viewer is not tried in its place.
        b.viewer = b.factory(b.helpFile);
    } else {
        auto qt = std::make_unique<TQtHelpViewer>(b.helpFile);
        // An invalid viewer is dropped here, so a non-null pointer is enough for HelpAvailable.
        if (qt->Valid()) b.viewer = std::move(qt);
    }
    if (!b.viewer)
        platform::win::MessageDlg(MissingViewerText, platform::win::TMsgDlgType::mtWarning, platform::win::mbOK);
}

void FinalizeHelp() {
    TBinding& b = Binding();
    // A surplus call is ignored; a negative count would put later pairs out of step.
    if (b.uses == 0) return;
    if (--b.uses == 0) b.viewer.reset();
}

bool HelpAvailable() { return Binding().viewer != nullptr; }

intptr_t HelpContents() { return Call(THelpCommand::HH_DISPLAY_TOPIC, 0); }

intptr_t HelpIndex() { return Call(THelpCommand::HH_DISPLAY_INDEX, 0); }

intptr_t HelpSearch() { return Call(THelpCommand::HH_DISPLAY_SEARCH, 0); }

intptr_t HelpContext(int number) { return Call(THelpCommand::HH_HELP_CONTEXT, number); }

// With number 0, no number on the focused control and 1200 on the window, topic 1200 is tried, and
// the contents follow if it has no page.
void ShowHelp(QWidget* window, int number) {
    if (!HelpAvailable()) return;
    if (number == 0) {
        const int focused = platform::widgets::HelpContext(QApplication::focusWidget());
        if (focused > 0) number = focused;
    }
    intptr_t shown = 0;
    if (number > 0) shown = HelpContext(number);
    if (!shown && window && platform::widgets::HelpContext(window) > 0)
        shown = HelpContext(platform::widgets::HelpContext(window));
    if (!shown) HelpContents();
}

void InstallHelpKey(QWidget* window) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    key->setContext(Qt::WindowShortcut);
    // The window is both parent of the shortcut and context of the connection, so the captured
    // pointer is not used after the window is gone.
    QObject::connect(key, &QShortcut::activated, window, [window] { ShowHelp(window, 0); });
}

// ---------------------------------------------------------------- the Qt viewer

struct TQtHelpViewer::Impl {
    // Declared before the window and so destroyed after it, because the browser inside the window
    // keeps a reference to this engine.
    std::unique_ptr<QHelpEngineCore> engine;
    bool valid = false;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout; null until the first page is shown.
    THelpBrowser* browser = nullptr;
};

TQtHelpViewer::TQtHelpViewer(const std::string& collectionFile) : impl_(std::make_unique<Impl>()) {
    const QString file = NativeOf(collectionFile);
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    impl_->engine = std::make_unique<QHelpEngineCore>(file);
    impl_->engine->setReadOnly(true);
    // A collection that opens but has no registered documentation counts as invalid.
    impl_->valid = impl_->engine->setupData() && !impl_->engine->registeredDocumentations().isEmpty();
}

// Defined here because deleting Impl needs its complete type.
TQtHelpViewer::~TQtHelpViewer() = default;

bool TQtHelpViewer::Valid() const { return impl_->valid; }

std::string TQtHelpViewer::TopicUrl(const std::string& identifier) const {
    if (!impl_->valid) return {};
    const QList<QHelpLink> links = impl_->engine->documentsForIdentifier(QString::fromStdString(identifier));
    return links.isEmpty() ? std::string() : FromQ(links.first().url.toString());
}

// Index and search both open the "index" page, and context matters only for HH_HELP_CONTEXT, where
// 1200 becomes the identifier "1200". An unknown topic returns before the window is touched, so a
// page already open stays.
intptr_t TQtHelpViewer::Display(THelpCommand command, int context) {
    std::string id;
    switch (command) {
        case THelpCommand::HH_DISPLAY_TOPIC: id = "contents"; break;
        case THelpCommand::HH_DISPLAY_INDEX:
        case THelpCommand::HH_DISPLAY_SEARCH: id = "index"; break;
        case THelpCommand::HH_HELP_CONTEXT:
            if (context <= 0) return 0;
            id = std::to_string(context);
            break;
    }
    const std::string url = TopicUrl(id);
    if (url.empty()) return 0;
    if (!impl_->window) {
        impl_->window = std::make_unique<QWidget>();
        impl_->window->setObjectName("HelpWindow");
        impl_->window->setWindowTitle("Vendaro2 - Hilfe");
        impl_->window->resize(640, 520);
        auto* layout = new QVBoxLayout(impl_->window.get());
        impl_->browser = new THelpBrowser(*impl_->engine);
        impl_->browser->setOpenLinks(true);
        layout->addWidget(impl_->browser);
    }
    impl_->browser->setSource(QUrl(ToQ(url)));
    impl_->window->show();
    impl_->window->raise();
    return reinterpret_cast<intptr_t>(impl_->window.get());
}

QWidget* TQtHelpViewer::Window() const { return impl_->window.get(); }

std::string TQtHelpViewer::ShownTitle() const {
    return impl_->browser ? FromQ(impl_->browser->documentTitle()) : std::string();
}

}  // namespace app
