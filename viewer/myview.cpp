/*
 * Shows page texts in a web view and decides what becomes of the navigations that start there. A
 * text is rewritten for the view, stored in a temporary file and loaded by URL; the scheme handler
 * maps that URL back to a file in one of the permitted folders. Before a load the engine asks
 * OnBeforeNavigate, which lets it go on, or refuses it and may queue a command instead. Meanwhile
 * the injected script keeps the form mirror up to date, so that POST bodies and form reads come
 * from memory without waiting for the page. Schemes are registered first; the first view then
 * creates the shared profile.
 */
#include "viewer/myview.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/htmlumschreiben.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/tempdir.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/dialog.h"
#include "platform/win/menu.h"
#include "viewer/mainwnd.h"
#include "viewer/navigation.h"
#include "viewer/seitendruck.h"

namespace viewer {

namespace {

using platform::rtl::Cp1252ToUtf8;
using platform::rtl::Utf8ToCp1252;

// The Qt side works in Unicode, the browser core in CP1252; Q and C convert at the border, so that
// core strings reach Qt through UTF-8 and not as raw bytes.
QString Q(std::string_view cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }
std::string C(const QString& s) { return Utf8ToCp1252(s.toStdString()); }

// A plain pointer without ownership: SetTheView neither deletes the old view nor notices when the
// current one is destroyed.
CMyView* g_view = nullptr;

// The script that mirrors the forms of a page to the viewer. It runs in a
// world of its own: the page's scripts do not see the channel.
const char* const kMirrorScript = R"JS(
(function () {
  function fields(f) {
    var a = [];
    for (var i = 0; i < f.elements.length; i++) {
      var e = f.elements[i];
      a.push({n: e.name || '', t: (e.type || e.tagName || '').toLowerCase(),
              v: e.value == null ? '' : String(e.value), c: !!e.checked});
    }
    return JSON.stringify(a);
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var mirror = channel.objects.v8forms;
    function send(f) {
      var all = document.forms;
      for (var i = 0; i < all.length; i++)
        if (all[i] === f) mirror.update(f.getAttribute('name') || '', i, f.action || '', fields(f));
    }
    for (var i = 0; i < document.forms.length; i++) send(document.forms[i]);
    document.addEventListener('input', function (ev) { if (ev.target.form) send(ev.target.form); }, true);
    document.addEventListener('change', function (ev) { if (ev.target.form) send(ev.target.form); }, true);
    document.addEventListener('submit', function (ev) { send(ev.target); }, true);
  });
})();
)JS";

// The type follows from the end of the path alone. Text types name windows-1252 so that the engine
// does not have to guess the encoding of the pages.
QByteArray MimeType(std::string_view path) {
    struct TMime {
        std::string_view Ext;
        const char* Type;
    };
    static constexpr TMime kTypes[] = {
        {".htm", "text/html;charset=windows-1252"}, {".html", "text/html;charset=windows-1252"},
        {".gif", "image/gif"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},
        {".bmp", "image/bmp"}, {".css", "text/css;charset=windows-1252"},
        {".js", "application/javascript;charset=windows-1252"}, {".txt", "text/plain;charset=windows-1252"},
    };
    // The order of the table does not matter: "x.html" does not end in ".htm", so no path fits two
    // entries.
    for (const auto& t : kTypes)
        if (browser::IEndsWith(path, t.Ext)) return t.Type;
    return "application/octet-stream";
}

std::string TempFolderSystem() {
    return browser::CanonicalFolder(platform::os::GetTempDirectoryName());
}

// Works byte by byte on CP1252, so each escaped character gives exactly one %XX. The text "\xE4 b"
// becomes "%E4+b" with plusForBlank and "%E4%20b" without. Query and form text turn "/" into
// "%2F"; file paths set keepSlash so that their folders stay separate segments.
std::string PercentEncodeCp1252(std::string_view text, bool plusForBlank, bool keepSlash = false) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '*' || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else if (c == ' ' && plusForBlank) {
            out += '+';
        } else {
            out += '%';
            // The high half of the byte comes first: 0xE4 gives hex[14] and hex[4], which is "E4".
            // The unsigned loop variable keeps bytes above 127 from becoming negative indexes.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

CMyView* TheView() { return g_view; }
void SetTheView(CMyView* view) { g_view = view; }

void RegisterViewerSchemes() {
    QWebEngineUrlScheme cd(QByteArray(kCdScheme.data(), static_cast<int>(kCdScheme.size())));
    // A standard scheme with one host, so that pages resolve relative
    // references against it; every file of the CD is of that one origin.
    cd.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    cd.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(cd);
    for (const char* name : {"x-v8", "formdata"}) {
        QWebEngineUrlScheme s(name);
        // Path syntax means that these URLs have no host part; what follows the colon is plain
        // text for the navigation code.
        s.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        s.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(s);
    }
}

// Tries the data folder, then the update folder, then the temporary folder, and returns the first
// existing file that ResolvePath finds under one of them. A path outside all three and a file that
// does not exist give the same empty result.
platform::os::NativePath TCdSchemeHandler::Allowed(const std::string& systemPath) {
    const browser::TFolders& f = browser::Folders();
    const std::string temp = TempFolderSystem();
    for (const std::string* base : {&f.DataFolder, &f.UpdateFolder, &temp}) {
        // A folder that is not set is left out, so that an empty base is not handed to
        // ResolvePath.
        if (base->empty()) continue;
        auto native = platform::os::ResolvePath(systemPath, *base);
        if (native && platform::os::DiskFileExists(*native)) return std::move(*native);
    }
    return {};
}

void TCdSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const std::string path = C(url.path(QUrl::FullyDecoded));
    // The host is checked before the path is looked at; a foreign host yields the same empty path
    // as a refused file and ends in the same denial.
    const platform::os::NativePath native =
        url.host() == QLatin1String(kCdHost) ? Allowed(path) : platform::os::NativePath();
    if (native.Empty()) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QFile file(QString::fromStdString(native.Bytes()));
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the reply after this method has returned, so the buffer must outlive it. As
    // a child of the job it is deleted together with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    job->reply(MimeType(native.Bytes()), buffer);
}

void TRefusingSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

// Called by the injected script with a complete snapshot of one form, once after loading and again
// at each input, change or submit event. The index is the form's position in document.forms, so a
// later report replaces the earlier one.
void TFormMirror::update(const QString& name, int index, const QString& action, const QString& fieldsJson) {
    // The index comes from the page side and sets the size of the vector; the limit keeps a bad
    // value from allocating a huge one.
    if (index < 0 || index > 1000) return;
    // Reports may leave gaps: index 3 on an empty mirror makes four forms, of which 0 to 2 stay
    // blank until their own report arrives.
    if (static_cast<size_t>(index) >= forms_.size()) forms_.resize(static_cast<size_t>(index) + 1);
    Form& f = forms_[static_cast<size_t>(index)];
    f.Name = C(name);
    f.Action = action.toStdString();
    f.Fields.clear();
    // Text that is not valid JSON parses to an empty array, which leaves the form without fields.
    for (const auto& v : QJsonDocument::fromJson(fieldsJson.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        f.Fields.push_back({C(o["n"].toString()), C(o["t"].toString()), C(o["v"].toString()), o["c"].toBool()});
    }
}

// The result points into forms_ and holds only until the next update or Clear; callers use it at
// once and copy what they need. Of several forms with the same name the first one wins.
const TFormMirror::Form* TFormMirror::Find(std::string_view name) const {
    for (const auto& f : forms_)
        if (browser::IEquals(f.Name, name)) return &f;
    return nullptr;
}

// Finds the form by its target, since a navigation request brings the URL but not the form it came
// from.
const TFormMirror::Form* TFormMirror::ForAction(std::string_view url) const {
    for (const auto& f : forms_)
        if (browser::IEquals(f.Action, url)) return &f;
    return nullptr;
}

// Builds the body the way a browser does for an ordinary form. A text field "a b" with the value
// "\xE4" and a checked box "c" with the value "1" give "a+b=%E4&c=1".
std::string TFormMirror::Body(const Form& form) {
    std::string body;
    for (const auto& field : form.Fields) {
        if (field.Name.empty()) continue;
        // An unchecked box or radio button is left out altogether, not sent with an empty value.
        if ((field.Type == "checkbox" || field.Type == "radio") && !field.Checked) continue;
        if (field.Type == "submit" || field.Type == "button" || field.Type == "reset" || field.Type == "fieldset")
            continue;
        if (!body.empty()) body += '&';
        body += PercentEncodeCp1252(field.Name, true) + "=" + PercentEncodeCp1252(field.Value, true);
    }
    return body;
}

CViewerPage::CViewerPage(QWebEngineProfile* profile, CMyView* view) : QWebEnginePage(profile, view), view_(view) {}

bool CViewerPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!view_) return true;
    return view_->OnBeforeNavigate(url, isMainFrame);
}

// The engine loads the requested address into the page returned here. The new view deletes itself
// when closed; the entry in popups is a QPointer, which then becomes null.
QWebEnginePage* CViewerPage::createWindow(WebWindowType) {
    // A page that opens a window of its own ("_new" targets): a view of the
    // same kind, whose links come back to this viewer.
    auto* popup = new CMyView(nullptr);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->resize(800, 600);
    popup->show();
    if (view_) view_->popups.push_back(popup);
    return popup->page();
}

QWebEngineProfile* CMyView::Profile() {
    // Built once, at the first call, and shared by all views, so handlers and the script are
    // installed a single time. It belongs to the application object, which therefore has to exist
    // by then.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(qApp);   // off the record: nothing stored on disk
        p->installUrlSchemeHandler(QByteArray(kCdScheme.data(), static_cast<int>(kCdScheme.size())),
                                   new TCdSchemeHandler(p));
        p->installUrlSchemeHandler("x-v8", new TRefusingSchemeHandler(p));
        p->installUrlSchemeHandler("formdata", new TRefusingSchemeHandler(p));
        QWebEngineSettings* s = p->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
        s->setDefaultTextEncoding("windows-1252");
        QWebEngineScript mirror;
        QFile channelJs(":/qtwebchannel/qwebchannel.js");
        QByteArray source;
        // The library text must stand before the mirror script, which uses QWebChannel as soon as
        // it runs.
        if (channelJs.open(QIODevice::ReadOnly)) source = channelJs.readAll();
        source += kMirrorScript;
        mirror.setName("v8forms");
        mirror.setSourceCode(QString::fromUtf8(source));
        // At this point the document is parsed, so the script's first pass over document.forms
        // finds the forms.
        mirror.setInjectionPoint(QWebEngineScript::DocumentReady);
        // Must be the same world as in the setWebChannel call of the constructor; in another one
        // the script has no transport to connect to.
        mirror.setWorldId(QWebEngineScript::ApplicationWorld);
        // Forms inside frames are not mirrored; form indexes therefore refer to the main document.
        mirror.setRunsOnSubFrames(false);
        p->scripts()->insert(mirror);
        return p;
    }();
    return profile;
}

CMyView::CMyView(QWidget* parent) : QWebEngineView(parent) {
    // A new view starts with an empty form store.
    browser::FormSpeicher().Leeren();
    changeState = 0;
    page_ = new CViewerPage(Profile(), this);
    setPage(page_);
    channel_ = new QWebChannel(this);
    // The script looks the object up as channel.objects.v8forms, so the name has to agree on both
    // sides. The mirror is a member of the view and is not owned by the channel.
    channel_->registerObject("v8forms", &mirror_);
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CMyView::ShowContextMenu);
    connect(page_, &QWebEnginePage::loadFinished, this, &CMyView::OnNavigateComplete);
}

CMyView::~CMyView() { Beenden(); }

// May run twice, once at the program's end and again from the destructor: the second time the
// store is null and the file names are empty, so nothing is left to do.
void CMyView::Beenden() {
    SetPageSetupSpeicher(nullptr);
    DeleteTempPages();
}

void CMyView::SetPageSetupSpeicher(IPageSetupSpeicher* store) {
    // The values go back into the old store before the pointer changes, so the old store must
    // still be alive during this call.
    if (pageSetupStore_ != nullptr) pageSetup_.Zurueck(*pageSetupStore_);
    pageSetupStore_ = store;
}


void CMyView::SetPreviewPicture(const std::string& nativePath) {
    // Setting the same path again must not delete the file that is about to be shown. An empty
    // path removes the current picture.
    if (!previewPicture_.empty() && previewPicture_ != nativePath) platform::os::DeleteDiskFile(previewPicture_);
    previewPicture_ = nativePath;
}

void CMyView::DeleteTempPages() {
    for (std::string* name : {&tempPage_, &previousTemp_, &previewPicture_}) {
        if (!name->empty()) platform::os::DeleteDiskFile(*name);
        name->clear();
    }
}

// Keeps two generations of temporary pages, so the file of the page still on show survives until
// its successor has replaced it. With pages A, B and C, showing C deletes A, keeps B as
// previousTemp_ and makes C the tempPage_.
void CMyView::ZeigeHtml(std::string_view page, std::string_view anchor, std::string_view query, int scroll) {
    if (!previousTemp_.empty()) platform::os::DeleteDiskFile(previousTemp_);
    previousTemp_ = tempPage_;
    tempPage_.clear();
    std::string path;
    platform::os::File f = platform::os::CreateTempFile("zmt", ".tmp.htm", &path);
    browser::TRewriteFolders folders;
    const browser::TFolders& bf = browser::Folders();
    folders.DataFolder = bf.DataFolder;
    folders.UpdateFolder = bf.UpdateFolder;
    folders.ContentFolder = bf.ContentFolder;
    folders.FileExists = [](const std::string& p) { return platform::os::DiskFileExists(p); };
    if (!previewPicture_.empty())
        folders.PreviewPicture =
            std::string(kCdScheme) + "://" + kCdHost + PercentEncodeCp1252(previewPicture_, false, /*keepSlash=*/true);
    const std::string text = browser::HtmlUmschreiben(page, folders);
    // A short write counts as a failure, for instance on a full disk. The partial file is removed
    // and the method returns before any navigation, so the page on show stays.
    if (!f || f.Write(text.data(), text.size()) != static_cast<int64_t>(text.size())) {
        if (f) {
            f.Close();
            platform::os::DeleteDiskFile(path);
        }
        browser::Host().Meldung("Tempor\xE4re Datei konnte nicht angelegt werden.", "Fehler");
        return;
    }
    f.Close();
    tempPage_ = platform::os::NativePathOf(path).Bytes();
    std::string url = std::string(kCdScheme) + "://" + kCdHost + PercentEncodeCp1252(tempPage_, false, /*keepSlash=*/true);
    // Kept without query and anchor, and set before setUrl, because OnBeforeNavigate hands it to
    // BeforeNavigate as the address of the view's own page.
    tempUrl_ = url;
    // The query has to come before the anchor; after a "#" it would count as part of the anchor.
    if (!query.empty()) url += "?" + PercentEncodeCp1252(query, false);
    if (!anchor.empty()) url += "#" + PercentEncodeCp1252(anchor, false);
    // The text is already escaped with CP1252 bytes such as %E4; fromEncoded takes these escapes
    // as they are.
    const QUrl target = QUrl::fromEncoded(QByteArray::fromStdString(url));
    if (pendingTarget_ == "_new") {
        pendingTarget_.clear();
        auto* popup = new CMyView(nullptr);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->resize(800, 600);
        popup->show();
        popups.push_back(popup);
        // The popup has no tempUrl_ of its own by which its first navigation could be recognised,
        // so that one is let through by the flag.
        popup->passThrough_ = true;
        popup->setUrl(target);
    } else {
        pendingTarget_.clear();
        setUrl(target);
    }
    // A negative value means that the page is still loading; OnNavigateComplete turns the sign. A
    // scroll of 300 is stored as -300 and becomes 300 when the load has finished.
    pendingScroll = -scroll;
}

void CMyView::ZeigeDatei(const platform::os::NativePath& file, std::string_view anchor) {
    std::string url = std::string(kCdScheme) + "://" + kCdHost + file.Bytes();
    if (!anchor.empty()) url += "#" + std::string(anchor);
    // The address is not that of the temporary page, so the flag carries this one navigation past
    // the dispatcher. It must be set before setUrl.
    passThrough_ = true;
    setUrl(QUrl(QString::fromStdString(url)));
}

void CMyView::Navigiere(std::string_view url) {
    if (browser::IStartsWith(url, "javascript:")) {
        // 11 is the length of "javascript:". The code runs in the page's own world, since it may
        // call functions that the page defines; the viewer's helper scripts run in the application
        // world.
        page_->runJavaScript(Q(url.substr(11)), QWebEngineScript::MainWorld);
        return;
    }
    setUrl(QUrl(Q(url)));
}

void CMyView::TextGroesse(int index) {
    static constexpr double kZoom[] = {0.7, 0.85, 1.0, 1.2, 1.45};
    // Index 2 is the normal size, zoom 1.0. A value outside 0 to 4 changes neither the zoom nor
    // zoomIndex_.
    if (index < 0 || index > 4) return;
    zoomIndex_ = index;
    setZoomFactor(kZoom[index]);
}

// printer_ is both the printer of the job and the sign that one is running. It is a member because
// printing goes on after this method has returned; it is released in the callback or when the
// dialog is cancelled. The page-setup values set here are put back at the next navigation or when
// the store is taken away.
void CMyView::DruckeHtml() {
    if (printer_) return;   // a print job of the view is still running
    if (pageSetupStore_ != nullptr) {
        pageSetup_.FuerDruckSetzen(*pageSetupStore_);
        settings()->setAttribute(QWebEngineSettings::PrintElementBackgrounds,
                                 pageSetupStore_->Lesen().PrintBackground == "yes");
    }
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    platform::win::PRINTDLG pd;
    pd.hwndOwner = MainWnd().Wnd;
    pd.printer = printer_.get();
    if (!platform::win::PrintDlg(&pd)) {
        printer_.reset();
        return;
    }
    printer_->setDocName(Q(browser::Seite().WindowTitle));
    SeiteDrucken(page_, printer_.get(), [this](bool ok) {
        // Released before the message, so that Printing() is already false while the message is
        // shown.
        printer_.reset();
        if (!ok) browser::Host().Meldung("Die Seite konnte nicht gedruckt werden.", "Fehler");
    });
}

void CMyView::SeiteEinrichten() {
    QPrinter printer;
    QPageSetupDialog dialog(&printer, this);
    dialog.exec();
}

void CMyView::HtmlKopieren() { triggerPageAction(QWebEnginePage::Copy); }

void CMyView::FensterVerschieben(int x, int y, int width, int height) { setGeometry(x, y, width, height); }

void CMyView::Seite_Scrollen(int x, int y) {
    page_->runJavaScript(QString("window.scrollTo(%1,%2);").arg(x).arg(y), QWebEngineScript::ApplicationWorld);
}

int CMyView::ScrollPosition_Holen() const { return static_cast<int>(page_->scrollPosition().y()); }

// Checkboxes and radio buttons are set when the value begins with "1"; text, textarea and hidden
// fields take the value as it is. Other field types, a missing form and a missing index are passed
// over without an error.
void CMyView::Formularfeld_Setzen(std::string_view form, int index, std::string_view value) {
    // Form name and value are made into script literals by way of JSON: a"b becomes ["a\"b"], and
    // without the brackets "a\"b". Quotes and line breaks in a value thus cannot end the literal
    // early.
    const QString js = QString(
                           "(function(f,i,v){var fm=document.forms[f];if(!fm)return;var e=fm.elements[i];if(!e)return;"
                           "if(e.type=='checkbox'||e.type=='radio')e.checked=v.charAt(0)=='1';"
                           "else if(e.type=='text'||e.tagName=='TEXTAREA'||e.type=='hidden')e.value=v;})(%1,%2,%3);")
                           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{Q(form)}).toJson(QJsonDocument::Compact)).mid(1).chopped(1))
                           .arg(index)
                           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{Q(value)}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    page_->runJavaScript(js, QWebEngineScript::ApplicationWorld);
}

// Copies the mirrored fields of the form "form_pre" into the form store. changeState is set to 1
// when a value differs from the stored one and is not reset here. Without such a form the store
// stays as it is.
void CMyView::Formular_Einlesen() {
    const TFormMirror::Form* form = mirror_.Find("form_pre");
    if (!form) return;
    for (const auto& field : form->Fields) {
        if (field.Type == "checkbox" || field.Type == "radio") {
            // For boxes the value attribute is the index into checkStates: a checked box with the
            // value "3" sets checkStates[3] to 1, an unchecked one sets it to 0.
            const int p = browser::myatoi(field.Value);
            if (p < 0 || p >= static_cast<int>(checkStates.size())) continue;
            const uint8_t v = field.Checked ? 1 : 0;
            if (checkStates[static_cast<size_t>(p)] != v) changeState = 1;
            checkStates[static_cast<size_t>(p)] = v;
        } else if (field.Type == "text" || field.Type == "textarea") {
            std::string_view name = field.Name;
            // For text fields the name holds the index, with or without a leading "i": both "i12"
            // and "12" mean fieldValues[12].
            if (!name.empty() && name[0] == 'i') name.remove_prefix(1);
            int64_t n = -1;
            if (!browser::ReadCount(name, n) || n < 0 || n >= static_cast<int64_t>(fieldValues.size())) continue;
            // Cut to the field width before the comparison, so that text beyond the width does not
            // count as a change.
            const std::string v = browser::Bounded(field.Value, fieldWidth - 1);
            if (fieldValues[static_cast<size_t>(n)] != v) changeState = 1;
            fieldValues[static_cast<size_t>(n)] = v;
        }
    }
}

// Returns true when the engine itself shall load the address. For links that the viewer handles it
// returns false, so the present page stays, and the work is queued.
bool CMyView::OnBeforeNavigate(const QUrl& url, bool isMainFrame) {
    if (pageSetupStore_ != nullptr) pageSetup_.Zurueck(*pageSetupStore_);
    // The forms of the page on show are forgotten only when another page
    // really replaces it: a link the dispatcher takes over leaves them for
    // the reading of the form before the next page.
    if (passThrough_) {
        // The flag holds for one request; the next navigation is judged in the normal way again.
        passThrough_ = false;
        if (isMainFrame) mirror_.Clear();
        return true;
    }
    std::string text = url.toEncoded(QUrl::FullyEncoded).toStdString();
    // A path of the CD's own schemes comes escaped as UTF-8 (a query as the
    // page's CP1252): the path is escaped as CP1252 too, so that its names
    // compare with the system's folders.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String(kCdScheme.data()) || scheme == QLatin1String("x-v8") || scheme == QLatin1String("file")) {
        const std::string escaped = url.path(QUrl::FullyEncoded).toStdString();
        // The search starts behind the scheme and its colon, so the path cannot match inside the
        // scheme name. A path "/K%C3%A4se.htm" is replaced by "/K%E4se.htm"; query and anchor keep
        // their bytes.
        const size_t at = text.find(escaped, scheme.size() + 1);
        if (!escaped.empty() && at != std::string::npos)
            text.replace(at, escaped.size(), PercentEncodeCp1252(C(url.path(QUrl::FullyDecoded)), false, /*keepSlash=*/true));
    }
    TNavigationContext c;
    c.TempPage = tempUrl_;
    c.TempFolder = TempFolderSystem();
    c.DataFolder = browser::Folders().DataFolder;
    c.ContentFolder = browser::Folders().ContentFolder;
    const TNavigation n = BeforeNavigate(text, c);
    switch (n.Kind) {
        case TNavigationKind::LetThrough:
            if (isMainFrame) mirror_.Clear();
            return true;
        case TNavigationKind::Ignore:
            return false;
        case TNavigationKind::OpenOutside:
            // Run from the event loop after this call has returned: the engine is still in the
            // middle of its navigation request here, and the command may start another one. The
            // text is copied because n is gone by then. The other queued commands below follow the
            // same pattern.
            QTimer::singleShot(0, [u = n.Text] { browser::Host().OeffneUrl(u); });
            return false;
        case TNavigationKind::FormData: {
            const TFormMirror::Form* form = mirror_.ForAction(text);
            // The body is built now and not in the queued call, because the mirror may have been
            // cleared or updated by then. When no form has this action, the body is empty.
            const std::string posted = form ? TFormMirror::Body(*form) : std::string();
            QTimer::singleShot(0, [d = n.Text, posted] { FormDataBefehl(d, posted); });
            return false;
        }
        case TNavigationKind::Dispatch:
            QTimer::singleShot(0, [link = n.Text] { browser::Cmd_Hyperlink(link); });
            return false;
    }
    return false;
}

// The result of the load is not looked at: a failed load also releases the waiting scroll position
// and the print request. printAfterLoad goes from 1, waiting for the page, to 2, page loaded.
void CMyView::OnNavigateComplete(bool) {
    if (pendingScroll < 0) pendingScroll = -pendingScroll;
    if (printAfterLoad == 1) printAfterLoad = 2;
}

void CMyView::ShowContextMenu(const QPoint& at) {
    namespace w = platform::win;
    const w::HMENU menu = w::CreatePopupMenu();
    // The literal is split because "c" is a hex digit and would otherwise be read as part of the
    // escape \xFC.
    w::AppendMenu(menu, w::MF_STRING, 2261, "&Zur\xFC" "ck");
    w::AppendMenu(menu, w::MF_STRING, 2266, "&Titelseite");
    w::AppendMenu(menu, w::MF_SEPARATOR, 0, "");
    w::AppendMenu(menu, w::MF_STRING, 31, "&Alles markieren");
    w::AppendMenu(menu, w::MF_STRING, 15, "&Kopieren");
    if (debugMenu) {
        w::AppendMenu(menu, w::MF_SEPARATOR, 0, "");
        w::AppendMenu(menu, w::MF_STRING, 2139, "&Quelltext anzeigen...");
    }
    w::AppendMenu(menu, w::MF_SEPARATOR, 0, "");
    w::AppendMenu(menu, w::MF_STRING, 27, "&Drucken...");
    if (debugMenu) {
        w::AppendMenu(menu, w::MF_SEPARATOR, 0, "");
        w::AppendMenu(menu, w::MF_STRING, 2262, "&Verkn\xFC" "pfung kopieren");
        w::AppendMenu(menu, w::MF_STRING, 28, "&Eigenschaften...");
    }
    const QPoint screen = mapToGlobal(at);
    // With TPM_RETURNCMD the chosen id comes back as the result and no command message is sent.
    // Closing the menu without a choice gives 0, which falls to the default case.
    const int id = w::TrackPopupMenu(menu, w::TPM_RETURNCMD | w::TPM_RIGHTBUTTON, screen.x(), screen.y(), 0,
                                     MainWnd().Wnd, nullptr);
    w::DestroyMenu(menu);
    // The viewer's own items; the others are the browser's built-in functions.
    switch (id) {
        case 2261: browser::Cmd_Hyperlink("goback"); break;
        case 2266: browser::Cmd_Hyperlink("m1.qd6"); break;
        case 27: DruckeHtml(); break;
        case 31: triggerPageAction(QWebEnginePage::SelectAll); break;
        case 15: triggerPageAction(QWebEnginePage::Copy); break;
        case 2139: triggerPageAction(QWebEnginePage::ViewSource); break;
        case 2262: triggerPageAction(QWebEnginePage::CopyLinkToClipboard); break;
        default: break;   // 28: the browser has no properties box
    }
}

}  // namespace viewer
