/*
 * Prints a web page by having the web engine write a PDF. For a PDF printer with a file name that
 * PDF is the result; otherwise it is a temporary file that goes to CUPS and is then deleted. The
 * work is asynchronous: SeiteDrucken returns early, and the signal handler finishes the job and
 * reports through done.
 */
#include "viewer/seitendruck.h"

#include <cups/cups.h>

#include <QPrinter>
#include <QWebEnginePage>
#include <string>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/tempdir.h"

namespace viewer {

namespace {

// Hands a PDF file to the print system as one job with its copies.
bool DruckauftragSenden(const QPrinter& printer, const std::string& pdf) {
    const std::string name = printer.printerName().toStdString();
    const std::string title = printer.docName().toStdString();
    if (name.empty()) return false;
    cups_option_t* options = nullptr;
    int count = 0;
    const std::string copies = std::to_string(std::max(1, printer.copyCount()));
    // cupsAddOption returns the new number of options and may move the array, hence the pointer to
    // it.
    count = cupsAddOption("copies", copies.c_str(), count, &options);
    const int job = cupsPrintFile(name.c_str(), pdf.c_str(), title.empty() ? "vexo8" : title.c_str(), count, options);
    cupsFreeOptions(count, options);
    // CUPS job numbers are positive; 0 means the job was not accepted.
    return job > 0;
}

}  // namespace

void SeiteDrucken(QWebEnginePage* page, QPrinter* printer, std::function<void(bool)> done) {
    const QPageLayout layout = printer->pageLayout();
    const QPageRanges ranges = printer->pageRanges();
    const bool toFile = printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
    std::string job, jobNative;   // the temporary PDF of a printer's job
    QString target = printer->outputFileName();
    if (!toFile) {
        platform::os::File f = platform::os::CreateTempFile("zmd", ".pdf", &job);
        if (!f) {
            done(false);
            return;
        }
        // Only the reserved name is needed from here on; the web engine writes the file itself.
        f.Close();
        jobNative = platform::os::NativePathOf(job).Bytes();
        target = QString::fromStdString(jobNative);
    }
    // Connected before printing starts so that the signal cannot be missed. The strings are
    // captured by value because this function has returned by the time the handler runs. The
    // single-shot connection keeps a later print of the same page from running this handler again
    // with an old printer.
    QObject::connect(
        page, &QWebEnginePage::pdfPrintingFinished, page,
        [printer, job, jobNative, done](const QString&, bool ok) {
            if (ok && !job.empty()) ok = DruckauftragSenden(*printer, jobNative);
            if (!job.empty()) platform::os::DeleteDiskFile(job);
            done(ok);
        },
        Qt::SingleShotConnection);
    page->printToPdf(target, layout, ranges);
}

}  // namespace viewer
