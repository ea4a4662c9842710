#pragma once
// The PDF page window: one page of the outside reference CD's PDF file in
// a PDF view. The caller sets the file and the page and shows the window
// without waiting; at most one window exists, from the first request until
// the user closes it, and a request while it is open shows the new page in
// it and brings it to the front.
#include <QPdfDocument>
#include <QPdfView>
#include <QWidget>

#include <string>

namespace app {

class TfrmAARead : public QWidget {
    Q_OBJECT
public:
    // Centred on the main window.
    explicit TfrmAARead(QWidget* mainWindow);
    ~TfrmAARead() override;

    // Set before showing: the PDF file (a system path) and the page (1 = the first).
    std::string FileName;
    int PageNumber = 1;

    void FormCreate();
    // Loads the file into the view and goes to the page.
    void FormShow();
    void FormHelp();
    // The page the view shows (1 = the first), 0 without a document.
    int CurrentPage() const;

    QPdfView* Pdf;
    QPdfDocument* Document;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The open PDF page window, or null.
extern TfrmAARead* frmAARead;

// The window of a request: the open one, else a new one; it loads the file,
// goes to the page and is shown and raised without blocking the caller.
TfrmAARead* ShowPdfPage(QWidget* mainWindow, const std::string& file, int page);

}  // namespace app
