#pragma once
// The HTML view of vexo8 over Qt WebEngine. It shows a page text through a
// temporary copy (rewritten so that its pictures and links work from there),
// serves pages and pictures by a scheme of its own that reaches only the
// CD's data, update and temporary folders, and intercepts every navigation:
// links come back to the link dispatcher, "formdata://" runs form functions,
// internet links open outside. A script injected into a world of its own
// mirrors every form's fields over a web channel, which gives the bodies of
// POST forms and the synchronous form reads.
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <QPrinter>
#include <QWebEngineView>
#include <memory>
#include <string>
#include <vector>

#include "BROWSER/formspeicher.h"
#include "platform/os/paths.h"
#include "viewer/pagesetup.h"

class QWebEngineProfile;
class QWebChannel;

namespace viewer {

// Registers the schemes "v8cd", "x-v8" and "formdata"; before the QApplication.
void RegisterViewerSchemes();

// Serves files of the CD's data and update folders and of the private
// temporary folder; anything else is refused.
class TCdSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // The native path a "v8cd:" path stands for, or empty when refused.
    static platform::os::NativePath Allowed(const std::string& systemPath);
};

// Refuses every request (schemes that only navigations use).
class TRefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// The fields of the shown page's forms as the injected script reports them.
class TFormMirror : public QObject {
    Q_OBJECT
public:
    struct Field {
        std::string Name, Type, Value;   // CP1252
        bool Checked = false;
    };
    struct Form {
        std::string Name;
        std::string Action;   // the resolved action URL
        std::vector<Field> Fields;
    };
    Q_INVOKABLE void update(const QString& name, int index, const QString& action, const QString& fieldsJson);
    void Clear() { forms_.clear(); }
    const Form* Find(std::string_view name) const;
    const Form* ForAction(std::string_view url) const;
    const std::vector<Form>& Forms() const { return forms_; }
    // The form data as a POST body: name=value pairs, CP1252 percent-encoded.
    static std::string Body(const Form& form);

private:
    std::vector<Form> forms_;
};

class CMyView;

class CViewerPage : public QWebEnginePage {
    Q_OBJECT
public:
    CViewerPage(QWebEngineProfile* profile, CMyView* view);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    CMyView* view_;
};

class CMyView : public QWebEngineView {
    Q_OBJECT
public:
    explicit CMyView(QWidget* parent);
    ~CMyView() override;

    // `ZeigeHtml`: shows a page text through a new temporary page.
    void ZeigeHtml(std::string_view page, std::string_view anchor, std::string_view query, int scroll);
    // A page from its own file (pages marked "<V8_DONTCOPY>").
    void ZeigeDatei(const platform::os::NativePath& file, std::string_view anchor);
    void Navigiere(std::string_view url);
    void TextGroesse(int index);
    void DruckeHtml();
    void SeiteEinrichten();
    void HtmlKopieren();
    void FensterVerschieben(int x, int y, int width, int height);
    void Seite_Scrollen(int x, int y);
    int ScrollPosition_Holen() const;
    void Formularfeld_Setzen(std::string_view form, int index, std::string_view value);
    void Formular_Einlesen();
    void SetPendingTarget(std::string_view frame) { pendingTarget_ = std::string(frame); }
    // The form preview's picture file (native path): pages name it by
    // "~tmpbmp~"; it is deleted with the view or when the next one is made.
    void SetPreviewPicture(const std::string& nativePath);
    const std::string& PreviewPicture() const { return previewPicture_; }
    // Where the per-user page-setup values live (null: printing leaves them
    // alone). The store must outlive the view or be taken away first; taking
    // it away writes changed values back.
    void SetPageSetupSpeicher(IPageSetupSpeicher* store);
    // The end of the program: page-setup values written back, temporary
    // pages and the preview picture deleted (as the destructor does).
    void Beenden();

    // Called by the page.
    bool OnBeforeNavigate(const QUrl& url, bool isMainFrame);
    void OnNavigateComplete(bool ok);

    // State the timer and the tests read.
    int pendingScroll = 0;
    int printAfterLoad = 0;
    bool debugMenu = false;
    const std::string& TempPage() const { return tempPage_; }
    const std::string& PreviousTempPage() const { return previousTemp_; }
    // True while a print job of the view is being made.
    bool Printing() const { return printer_ != nullptr; }
    TFormMirror& Mirror() { return mirror_; }
    TPageSetupSicherung& PageSetup() { return pageSetup_; }
    // The form store: check states and field values (Formular_Einlesen).
    // (the browser core's store, which the workflow units fill and read).
    std::vector<uint8_t>& checkStates = browser::FormSpeicher().Checks;
    std::vector<std::string>& fieldValues = browser::FormSpeicher().Werte;
    size_t& fieldWidth = browser::FormSpeicher().Breite;
    int& changeState = browser::FormSpeicher().Aenderung;
    // Windows opened for "_new" targets.
    std::vector<QPointer<QWebEngineView>> popups;

    static QWebEngineProfile* Profile();

private:
    void ShowContextMenu(const QPoint& at);
    void DeleteTempPages();

    CViewerPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    TFormMirror mirror_;
    std::string tempPage_;        // native paths
    std::string previousTemp_;
    std::string previewPicture_;
    std::string tempUrl_;
    std::string pendingTarget_;
    bool passThrough_ = false;
    int zoomIndex_ = 2;
    std::unique_ptr<QPrinter> printer_;
    IPageSetupSpeicher* pageSetupStore_ = nullptr;
    TPageSetupSicherung pageSetup_;
};

// The view of the program (null before the frame made it).
CMyView* TheView();
void SetTheView(CMyView* view);

}  // namespace viewer
