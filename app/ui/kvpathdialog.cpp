/*
 * Lets the user pick a folder through a replaceable browser. TkvPathDialog packs its settings into
 * a request, the browser in use answers it, and a chosen folder becomes the selected item, which
 * is also the starting folder of the next Execute. The browser is one pointer shared by the whole
 * program, and null stands for the Qt dialog.
 */
#include "app/ui/kvpathdialog.h"

#include <QFileDialog>

#include "platform/os/sysinfo.h"
#include "platform/widgets/qtext.h"

namespace app {

using platform::widgets::FromQ;
using platform::widgets::ToQ;

// The numbers do not follow the order of the enum: drPrograms stands at position 11 but gives 2.
// drNone and drDesktop share 0.
int SpecialFolderNumber(TkvPathDialogRoot root) {
    switch (root) {
        case TkvPathDialogRoot::drNone: return 0;
        case TkvPathDialogRoot::drBitBucket: return 10;
        case TkvPathDialogRoot::drControls: return 3;
        case TkvPathDialogRoot::drDesktop: return 0;
        case TkvPathDialogRoot::drDesktopDir: return 16;
        case TkvPathDialogRoot::drDrives: return 17;
        case TkvPathDialogRoot::drFonts: return 20;
        case TkvPathDialogRoot::drNetHood: return 19;
        case TkvPathDialogRoot::drNetwork: return 18;
        case TkvPathDialogRoot::drPersonal: return 5;
        case TkvPathDialogRoot::drPrinters: return 4;
        case TkvPathDialogRoot::drPrograms: return 2;
        case TkvPathDialogRoot::drRecent: return 8;
        case TkvPathDialogRoot::drSendto: return 9;
        case TkvPathDialogRoot::drStartMenu: return 11;
        case TkvPathDialogRoot::drStartup: return 7;
        case TkvPathDialogRoot::drTemplates: return 21;
    }
    return 0;
}

namespace {

// The desktop's folder dialog: folders of the file system only.
class TQtFolderBrowser : public IFolderBrowser {
public:
    TFolderBrowseResult Browse(const TFolderBrowseRequest& request) override {
        QString start = ToQ(request.Selected);
        start.replace('\\', '/');
        const QString chosen = QFileDialog::getExistingDirectory(nullptr, ToQ(request.Title), start,
                                                                 QFileDialog::ShowDirsOnly);
        // The dialog returns an empty string when the user cancels.
        if (chosen.isEmpty()) return {};
        TFolderBrowseResult r;
        r.Chosen = true;
        r.Path = FromQ(chosen);
        const qsizetype slash = chosen.lastIndexOf('/');
        // "C:/Daten/Kunden" gives "Kunden". In "C:/" nothing follows the slash, so the whole path
        // serves as the name.
        r.DisplayName = FromQ(slash >= 0 && slash + 1 < chosen.size() ? chosen.mid(slash + 1) : chosen);
        return r;
    }
};

// Not owned: whoever sets a browser must keep it alive until it is replaced.
IFolderBrowser* current = nullptr;

}  // namespace

IFolderBrowser& CurrentFolderBrowser() {
    static TQtFolderBrowser qt;
    return current ? *current : qt;
}

// Returns the previous browser so the caller can put it back. Scripted browsers do so in their
// destructor and must therefore be destroyed in reverse order of creation.
IFolderBrowser* SetFolderBrowser(IFolderBrowser* browser) {
    IFolderBrowser* before = current;
    current = browser;
    return before;
}

TFolderBrowseResult TScriptedFolderBrowser::Browse(const TFolderBrowseRequest& request) {
    // Recorded before the queue is checked, so requests that end as cancelled are listed too.
    requests_.push_back(request);
    if (answers_.empty()) return {};
    TFolderBrowseResult r = answers_.front();
    answers_.pop_front();
    return r;
}

void TkvPathDialog::SetSelectedItem(std::string_view item) {
    // Must come first, because back() on an empty view is undefined.
    if (item.empty()) {
        selectedItem_ = platform::os::GetCurrentDirectoryName();
        return;
    }
    // Removes one backslash at most: "D:\Kunden\" is stored as "D:\Kunden".
    if (item.back() == '\\') item.remove_suffix(1);
    selectedItem_.assign(item);
}

bool TkvPathDialog::Execute() {
    TFolderBrowseRequest request;
    request.Title = Title;
    request.Flags = Flags;
    request.RootFolder = SpecialFolderNumber(Root);
    request.Selected = selectedItem_;
    const TFolderBrowseResult r = CurrentFolderBrowser().Browse(request);
    if (!r.Chosen) return false;
    // Stored as the browser gave it, without the trimming of SetSelectedItem.
    selectedItem_ = r.Path.empty() ? r.DisplayName : r.Path;
    return true;
}

}  // namespace app
