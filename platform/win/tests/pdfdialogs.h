#pragma once
// A print dialog for the tests and benchmarks that answers "print to a PDF
// file" (the file dialogs are cancelled).
#include <QPrinter>
#include <string>

#include "platform/win/dialog.h"

namespace platform::win::testing {

class PdfDialogs : public platform::win::ICommonDialogs {
public:
    explicit PdfDialogs(std::string file) : file_(std::move(file)) {}
    bool OpenFileName(platform::win::OPENFILENAME&) override { return false; }
    bool SaveFileName(platform::win::OPENFILENAME&) override { return false; }
    bool PrintSetup(platform::win::PRINTDLG& r) override {
        r.printer->setOutputFormat(QPrinter::PdfFormat);
        r.printer->setOutputFileName(QString::fromStdString(file_));
        return true;
    }

private:
    std::string file_;
};

}  // namespace platform::win::testing
