#pragma once
// The folder selection component. The browse window itself lies behind a
// seam (IFolderBrowser): the desktop's folder dialog in the program, a
// scripted one in tests.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum TkvPathDialogFlag : uint32_t {
    dfForComputer = 0x1000,
    dfForPrinter = 0x2000,
    dfOnlyDomains = 0x0002,
    dfReturnAncest = 0x0008,
    dfOnlyDirs = 0x0001,
};
// The flags' values summed.
using TkvPathDialogFlags = uint32_t;

enum class TkvPathDialogRoot {
    drNone, drBitBucket, drControls, drDesktop, drDesktopDir, drDrives, drFonts, drNetHood, drNetwork,
    drPersonal, drPrinters, drPrograms, drRecent, drSendto, drStartMenu, drStartup, drTemplates
};
// The special-folder number of a root.
int SpecialFolderNumber(TkvPathDialogRoot root);

struct TFolderBrowseRequest {
    std::string Title;
    TkvPathDialogFlags Flags = 0;
    int RootFolder = 0;    // special-folder number at the top of the tree
    std::string Selected;  // folder selected when the window opens
};

struct TFolderBrowseResult {
    bool Chosen = false;
    std::string DisplayName;
    std::string Path;  // empty for an item without a file-system path
};

class IFolderBrowser {
public:
    virtual ~IFolderBrowser() = default;
    virtual TFolderBrowseResult Browse(const TFolderBrowseRequest& request) = 0;
};

// The browser in use: the desktop's folder dialog unless another is set.
IFolderBrowser& CurrentFolderBrowser();
IFolderBrowser* SetFolderBrowser(IFolderBrowser* browser);

// For tests: answers from a queue (nothing queued: cancelled) and records
// every request.
class TScriptedFolderBrowser : public IFolderBrowser {
public:
    TScriptedFolderBrowser() : previous_(SetFolderBrowser(this)) {}
    ~TScriptedFolderBrowser() override { SetFolderBrowser(previous_); }
    void Choose(std::string path, std::string displayName = {}) {
        answers_.push_back({true, displayName.empty() ? path : std::move(displayName), std::move(path)});
    }
    void ChooseWithoutPath(std::string displayName) { answers_.push_back({true, std::move(displayName), {}}); }
    void Cancel() { answers_.push_back({}); }
    TFolderBrowseResult Browse(const TFolderBrowseRequest& request) override;
    const std::vector<TFolderBrowseRequest>& Requests() const { return requests_; }

private:
    std::deque<TFolderBrowseResult> answers_;
    std::vector<TFolderBrowseRequest> requests_;
    IFolderBrowser* previous_;
};

class TkvPathDialog {
public:
    TkvPathDialogFlags Flags = dfOnlyDirs;
    std::string Title;
    TkvPathDialogRoot Root = TkvPathDialogRoot::drNone;

    const std::string& SelectedItem() const { return selectedItem_; }
    // Stored without a trailing '\'; an empty value stores the current
    // folder.
    void SetSelectedItem(std::string_view item);
    // True when the user chose a folder: SelectedItem is then its path, or
    // its display name when it has no path. Cancel leaves it unchanged.
    bool Execute();

private:
    std::string selectedItem_;
};

}  // namespace app
