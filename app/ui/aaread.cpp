/*
 * Shows a requested page of a PDF file in one window that later requests reuse. ShowPdfPage stores
 * the file and page in the window, shows it and then calls FormShow, which loads the document and
 * jumps to the page. The constructor and destructor keep frmAARead pointing at the open window, so
 * a request after closing builds a new one.
 */
#include "app/ui/aaread.h"

#include <QFile>
#include <QKeyEvent>
#include <QPdfPageNavigator>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/htmlhelp.h"
#include "platform/os/paths.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace app {

TfrmAARead* frmAARead = nullptr;

namespace {

constexpr int AAReadHelpContext = 17000;

QString NativeFileName(const std::string& systemPath) {
    // A path that cannot be resolved is still converted plainly, so the load gets a name either
    // way.
    const std::optional<platform::os::NativePath> native = platform::os::ResolvePath(systemPath);
    const std::string bytes = native ? native->Bytes() : platform::os::NativePathOf(systemPath).Bytes();
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

TfrmAARead::TfrmAARead(QWidget* mainWindow) : QWidget(nullptr, Qt::Window) {
    setObjectName("frmAARead");
    // Closing deletes the window, and the destructor then clears frmAARead; a pointer left behind
    // would be used by the next request.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(783, 540);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Document = new QPdfDocument(this);
    Pdf = new QPdfView(this);
    Pdf->setObjectName("Pdf");
    Pdf->setDocument(Document);
    Pdf->setPageMode(QPdfView::PageMode::MultiPage);
    Pdf->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    layout->addWidget(Pdf);
    if (mainWindow) {
        const QRect main = mainWindow->frameGeometry();
        move(main.center() - QPoint(width() / 2, height() / 2));
    }
    FormCreate();
    frmAARead = this;
}

TfrmAARead::~TfrmAARead() {
    if (frmAARead == this) frmAARead = nullptr;
}

void TfrmAARead::FormCreate() {
    setWindowTitle(platform::widgets::ToQ(platform::win::ApplicationTitle() + " - Adobe Acrobat Viewer"));
}

void TfrmAARead::FormShow() {
    Document->close();
    Document->load(NativeFileName(FileName));
    const int pages = Document->pageCount();
    // A load that fails leaves no pages, so there is nothing to jump to.
    if (pages <= 0) return;
    // A page beyond the file shows its last page.
    const int index = std::clamp(PageNumber - 1, 0, pages - 1);
    // The navigator counts from 0: PageNumber 12 of a 10-page file gives clamp(11, 0, 9) = 9, the
    // tenth page, and PageNumber 0 gives 0, the first.
    Pdf->pageNavigator()->jump(index, QPointF(), Pdf->zoomFactor());
}

int TfrmAARead::CurrentPage() const {
    return Document->pageCount() > 0 ? Pdf->pageNavigator()->currentPage() + 1 : 0;
}

void TfrmAARead::FormHelp() { ShowHelp(this, AAReadHelpContext); }

void TfrmAARead::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        FormHelp();
        return;
    }
    QWidget::keyPressEvent(event);
}

TfrmAARead* ShowPdfPage(QWidget* mainWindow, const std::string& file, int page) {
    TfrmAARead* window = frmAARead ? frmAARead : new TfrmAARead(mainWindow);
    window->FileName = file;
    window->PageNumber = page;
    // Loaded once the window is shown, so that the view has its size.
    window->show();
    window->FormShow();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace app
