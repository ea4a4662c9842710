#pragma once
// The main window of the data pool program: five pages (hazard catalogue,
// documents, addresses, symbols, search result), the search line above
// them, menu bar, tool bar, status bar, four pop-up menus, the action list
// every command runs through, two timers and the splash component.
//
//   haupt.cpp        the form: controls, creation, show, activation, close
//   hauptactions.cpp actions, menus, bars, page switch, view commands
//   hauptlayout.cpp  ArrangeLayout and the column set-up
//   hauptgk.cpp      the hazard-catalogue page and the order-number objects
//   hauptun.cpp      the documents, addresses and symbols pages
//   hauptreload.cpp  reload, tree state, change notice
//   hauptlmt.cpp     hand-over to the planning program Lumetra3
//   hauptref.cpp     the reference CDs
//   hauptbaumkopie.cpp the tree-copy tools of test builds
//
// The window is the data module's host: it shows the loading progress (on
// the splash until the data module is made, then on its status bar) and
// sets the current database from its trees.
//
// Threads: everything belongs to the user-interface thread.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/dmdb.h"
#include "app/core/transfer.h"
#include "app/ui/amemo.h"
#include "app/ui/hauptlayout.h"
#include "app/ui/hauptoz.h"
#include "app/ui/infodialog.h"
#include "platform/memtable/memtable.h"
#include "platform/widgets/actions.h"
#include "platform/widgets/boundlink.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbtreelist.h"
#include "platform/widgets/pagecontrol.h"
#include "platform/widgets/timer.h"
#include "platform/win/publishedwindow.h"
#include "platform/win/window.h"

namespace app {

class TfrmHaupt;
struct TSearchHit;

// Program-wide values of the main window.
extern TfrmHaupt* frmHaupt;
extern TdmDB* dmDB;
extern std::time_t LastChangeTime;
extern std::string OwnComputerName;
extern bool ReloadNeeded;
extern bool AskForPos;
// Width of a vertical scroll bar, read once at window creation.
extern int ScrollBarWidth;

// The page indices, fixed.
enum THauptPage { pgTeSu = 0, pgUnter = 1, pgAdress = 2, pgSymbole = 3, pgSearch = 4 };

class TfrmHaupt : public QMainWindow, public IDataModuleHost {
    Q_OBJECT
public:
    explicit TfrmHaupt(QWidget* parent = nullptr);
    ~TfrmHaupt() override;

    // ---- life cycle
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void FormResize();
    void FormDestroy();
    void FormHelp();
    // Binds the trees and grids to the data module's sources (after it was made).
    void AttachDataModule(TdmDB& dm);
    // The data module's progress goes to the status bar from now on.
    void SwitchProgressToStatusBar() { progressOnMainWindow_ = true; }
    // Publishes the window for the other programs and writes its handle to
    // the registry; Unpublish writes 0 (both once).
    void PublishHandle();
    void UnpublishHandle();
    platform::win::HWND MessageWindow() const { return messageWindow_; }
    // Whether FormClose ran (the window was closed by the user or a command).
    bool Closed() const { return closed_; }

    // ---- IDataModuleHost
    void SetProgressMax(int max) override;
    void SetProgressPosition(int position) override;
    bool ProgressOnMainWindow() const override { return progressOnMainWindow_; }
    void SetGaugeCaption(const std::string& caption) override;
    void UpdateStatus() override;
    void SetFormCanClose(bool canClose) override;
    void RepaintMainWindow() override;
    void SetCurrentDBGK() override;
    void SetCurrentDBUN() override;
    void ClearSelection(TDetailGrid grid) override;
    void SelectCurrentRow(TDetailGrid grid) override;
    void SetLinks(TLinkForm form, const std::string& mailCaption, const std::string& mailTarget,
                  const std::string& webCaption, const std::string& webTarget) override;
    void Quit() override;
    void SetCurrentDBAT();
    void SetCurrentDBSY();

    // ---- layout and columns (hauptlayout.cpp)
    void ArrangeLayout(bool full);
    // A data panel changed its size: the full layout without the trees' shares.
    void ArrangePanels();
    THauptLayoutInput LayoutInput(bool full) const;
    void ApplyLayout(const THauptLayoutFigures& f, bool full);
    void AllColumns();
    void StandardColumns();
    void dfsTeSuSplitterMoved();
    void dfsUnterSplitterMoved();
    void dfsAddrSplitterMoved();

    // ---- page switch and view commands (hauptactions.cpp)
    void dxPageChange();
    void acBeendenExecute();
    void acStandardExecute();
    void acSizeWindowExecute();
    void acFrontWindowExecute();
    void acAlleFelderExecute();
    void acTreeExpandExecute();
    void acTreeCollapseExecute();
    void acAstExpandExecute();
    void acAstCollapseExecute();
    void acInfoExecute();
    void acEinstellExecute();
    // ---- the other commands (hauptcommands.cpp)
    void acEntAssExecute();
    void acLAdresseExecute();
    void acUnfallExecute();
    void acMBauOrdExecute();
    void acBVOrgaExecute();
    void acEHilfeExecute();
    void acBrandExecute();
    void acEHilfeAPExecute();
    void acBrandAPExecute();
    void acVersionCheckExecute();
    void acDiagnoseExecute();
    void acBestAssiExecute();
    void acEncryptExecute();
    void acNetViewerExecute();
    // The online version check (forced from the menu, not at start).
    void VersionCheck(bool force);
    // A setup program fetched by the version check is never started: the
    // user gets the private folder it lies in.
    void ShowFetchedSetup();
    bool PriorNoticeFormExists() const override;
    void ClearPriorNoticeAddress() override;
    // The links of an assistant's address panel.
    void ForwardLinks(TLinkForm form, const std::string& mailCaption, const std::string& mailTarget,
                      const std::string& webCaption, const std::string& webTarget);
    // The action of a name, or null.
    platform::widgets::TAction* Action(std::string_view name) const;
    // The tree of the active page (null on the search page).
    platform::widgets::TDBTreeList* ActiveTree() const;

    // ---- hazard-catalogue page (hauptgk.cpp)
    void dxDBTeSuGKChangeNode();
    void dxDBTeSuGKChangeNodeEx();
    void dxDBTeSuGKMouseUp(Qt::MouseButton button, int x, int y);
    void dxDBTeSuBESelectedCountChange(platform::widgets::TDBGrid& grid);
    void dxDBTeSuBEDblClick();
    void dxDBTeSuBEColumnClick(platform::widgets::TDBGrid& grid);
    void ClearGKLabels();
    void SortGKByOZ();

    // ---- documents, addresses and symbols pages (hauptun.cpp)
    void dxDBUnterUNChangeNode();
    void dxDBUnterUNChangeNodeEx();
    void ClearUNLabels();
    void SortUNByOZ();
    void dxDBAddrATChangeNode();
    void dxDBAddrADColumnClick(int column);
    void SortATTree();
    void acAdressCopyExecute();
    void ShowAddress();
    void dxDBSymbSTChangeNode();
    void dxDBSymbSTChangeNodeEx();
    void acSymbolCopyExecute();

    // ---- full-text search (suche.cpp)
    void SetUpSearch();
    void FitSearchColumns(const std::vector<TSearchHit>& hits);
    void Search(int scope);
    void bedSucheButtonClick();
    void bedSucheClick();
    void dxDBSuchErgDblClick();
    void btnAbbruchClick();

    // ---- editing of the user's own entries (hauptedit.cpp)
    void EditGKNode(int mode);
    void EditUNNode(int mode);
    void acdxEditEditExecute();
    void acdxEditCopyExecute();
    void acdxEditPasteExecute();
    void acdxEditDeleteExecute();
    void dxDBUnterUNMouseUp(Qt::MouseButton button, int x, int y);
    // ---- the tree-copy tools of test builds (hauptbaumkopie.cpp)
    void btnCopyTreeClick();
    void btnPasteTreeClick();
    // Runs after each entry of a pasted branch is written, before the commit
    // (tests make a paste fail here); gets the count of entries written.
    std::function<void(int written)> OnPasteTreeEntry;

    // ---- reload, tree state, change notice (hauptreload.cpp)
    void acDBRefreshExecute();
    void TreeState(int tree, std::string_view operation);
    void WriteChangeNotice();
    void CheckChangeNotice();
    void timInfoBlinkTimer();
    // SYSDATAPATH + the program file's name with ".STS" (native path).
    static std::string ChangeNoticeFile();

    // ---- hand-over to Lumetra3 (hauptlmt.cpp)
    void acSendToLMTExecute();
    void acSendToLMT2Execute();
    void SendToLumetra(bool withTop);
    void FillTeSuExchange(bool withTop);
    void FillUnterExchange(bool withTop);
    void CopyExchangeToClipboard(std::string_view kind);
    void NotifyLumetra(std::string_view kind);
    void WMLMTPing();
    void WMCopyData(const platform::win::COPYDATASTRUCT* block);
    void WMLMTNoGewerk();
    void WMLMTNoAnlage();
    void WMLMTProfile();
    void bsLMT3AskForPosClick();
    // Handles a message of Lumetra3 to the published window; false for others.
    bool LumetraMessage(platform::win::UINT msg, platform::win::LPARAM lp);

    // ---- reference CDs (hauptref.cpp)
    void acArveloCDExecute();
    // The page of a regulation code (no family) or of the number of a rule
    // set of that family, started in the browser of the CD's edition.
    void OpenArveloCD(const std::string& code, const std::optional<std::string>& ruleSetFamily = std::nullopt);
    void OpenKompendiumPDF(const std::string& family, const std::string& number);

    // ---- the controls
    QWidget* pnlSearchLine;
    QLabel* lblSearch;
    QLineEdit* bedSuche;
    QPushButton* btnEncrypt;
    QPushButton* btnCopyTree;
    QPushButton* btnPasteTree;

    platform::widgets::TPageControl* dxPage;
    platform::widgets::TTabSheet *dxtbsTeSu, *dxtbsUnter, *dxtbsAdress, *dxtbsSymbole, *dxtbsSearch;

    // page 0
    QWidget *pnlTeSuTree, *pnlTeSuData;
    platform::widgets::TDBTreeList* dxDBTeSuGK;
    platform::widgets::TSplitter* dfsTeSuSplitter;
    QLabel* lblTeSuDBName;
    QLineEdit* edtOZTeSu;
    QLabel *lblTeSuGewerkCap, *lblTeSuTaetigCap, *lblTeSuGefahrCap, *lblTeSuLoesungCap;
    QLabel *lblTeSuGewerk, *lblTeSuTaetig, *lblTeSuGefahr, *lblTeSuLoesung;
    QFrame* pnlTeSuMemoBG;
    TAMemo *dxTeSuGKMemoDB, *dxTeSuGKMemoGEW, *dxTeSuGKMemoTAT, *dxTeSuGKMemoGEF, *dxTeSuGKMemoLOS;
    platform::widgets::TDBGrid *dxDBTeSuBE, *dxDBTeSuRG;

    // page 1
    QWidget *pnlUnterTree, *pnlUnterData;
    platform::widgets::TDBTreeList* dxDBUnterUN;
    platform::widgets::TSplitter* dfsUnterSplitter;
    QLabel* lblUnterDBName;
    QLineEdit* edtOZUnter;
    QLabel *lblUnterAnlageCap, *lblUnterBauteilCap, *lblUnterArbeitCap, *lblUnterGefahrCap, *lblUnterLoesungCap;
    QLabel *lblUnterAnlage, *lblUnterBauteil, *lblUnterArbeit, *lblUnterGefahr, *lblUnterLoesung;
    QFrame* pnlUnterMemoBG;
    TAMemo *dxUnterUNMemoDB, *dxUnterUNMemoANL, *dxUnterUNMemoBAU, *dxUnterUNMemoARB, *dxUnterUNMemoGEF,
        *dxUnterUNMemoLOS;

    // page 2
    QWidget *pnlAddrTree, *pnlAddrData;
    platform::widgets::TDBTreeList* dxDBAddrAT;
    platform::widgets::TSplitter* dfsAddrSplitter;
    QLabel* lblAddrDBName;
    platform::widgets::TDBGrid* dxDBAddrAD;
    QWidget *pnlAddress, *pnlAddrHead, *pnlAddrBody;
    QLabel *lblAddrCompany, *lblAddrName2, *lblAddrStreet, *lblAddrPlace, *lblAddrTelBusiness, *lblAddrFax,
        *lblAddrTelPrivat, *lblAddrTelMobil;
    platform::widgets::TLinkLabel *URLMail1, *URLHomePage;

    // page 3
    QWidget *pnlSymbTree, *pnlSymbData;
    platform::widgets::TDBTreeList* dxDBSymbST;
    platform::widgets::TSplitter* dfsSymbSplitter;
    QLabel* lblSymbDBName;
    TClickImage* dviSymbol;
    int dviSymbolScale = 100;
    QWidget *pnlSymbDetail, *pnlSymbHead, *pnlSymbBody;
    QLabel *lblSymbText, *lblSymbPfad, *lblSymbName;

    // page 4
    platform::widgets::TDBGrid* dxDBSuchErg;
    QPushButton *btnOK, *btnAbbruch;

    // bars
    QToolBar* tbButtons;
    QMenu *bpopGK, *bpopUN, *bpopAT, *bpopSY;
    QLabel* bsInfo;
    QWidget* bccStatus;
    QProgressBar* piStatus;
    TClickImage* bsLMT3AskForPos;
    QLabel* bsCompName;
    QLabel* lblSize;
    QPlainTextEdit* memClipBrd;

    platform::widgets::TTimer timDBRefresh, timInfoBlink;
    platform::memtable::TMemTable kbmSuchErg;
    platform::db::TDataSource dsSuchErg;
    TInfoDialog InfoDialog;
    // The version-check component's result text ("@<day>" when a check ran).
    std::string VersionCheckResult;
    // The contact addresses of the splash component.
    std::string OrderMail, SupportMail, InfoMail;

    // ---- state
    int TreePercent[3] = {40, 40, 40};
    int SearchStartPage = 0;
    int SavedHeight = 0;
    std::unique_ptr<TKV_TeSuOrdnungsZiffer> TeSuOZ;
    std::unique_ptr<TKV_UnterOrdnungsZiffer> UnterOZ;
    std::unique_ptr<TKV_TeSuExchange> TeSuExchange;
    std::unique_ptr<TKV_UnterExchange> UnterExchange;
    int ReplyCode = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildSearchLine();
    void BuildTeSuPage();
    void BuildUnterPage();
    void BuildAddrPage();
    void BuildSymbPage();
    void BuildSearchPage();
    void BuildActions();
    void BuildBars();
    void BuildStatusBar();
    void BindTreeHandlers();
    platform::widgets::TAction* AddAction(const char* name, std::string_view caption,
                                          void (TfrmHaupt::*handler)() = nullptr);
    platform::widgets::TDBGrid* GridOf(TDetailGrid grid) const;
    // The label a level code of the page lights, or null.
    QLabel* TeSuLabelOf(char level) const;
    QLabel* UnterLabelOf(char level) const;
    void SetCurrentDB(platform::widgets::TDBTreeList& tree, void (TdmDB::*suffix)());
    // The second stage of a node change in the catalogue or document tree:
    // the focused entry's database in the title, its level's label and memo
    // in the level colour, and the hand-over commands for a measure.
    struct TLevelPage {
        platform::widgets::TDBTreeList* Tree;
        QLabel* Title;
        QFrame* MemoPanel;
        std::vector<std::pair<char, TAMemo*>> Memos;
        std::vector<QLabel*> Labels;
        QLabel* (TfrmHaupt::*LabelOf)(char) const;
        void (TfrmHaupt::*SetCurrent)();
        platform::memtable::TMemTable* Table;
    };
    void ShowFocusedLevel(const TLevelPage& page);
    // A tree page as the editing commands see it: the path labels and memos by level.
    struct TEditPage {
        platform::widgets::TDBTreeList* Tree;
        int TreeIndex;
        std::string_view Levels;
        std::vector<QLabel*> Labels;
        std::vector<TAMemo*> Memos;
    };
    TEditPage EditPageOf(bool catalogue);
    void EditNode(bool catalogue, int mode);

    std::map<std::string, platform::widgets::TAction*, std::less<>> actions_;
    bool progressOnMainWindow_ = false;
    bool panelLayout_ = false;
    bool shown_ = false;
    bool closed_ = false;
    bool published_ = false;
    platform::win::HWND messageWindow_ = nullptr;
};

// A symbol's picture: the file DBDATAPATH + PICPATH when it is a regular
// file inside the data folder and a picture of some width and height, else
// the "not found" picture. Path is the file asked for (native).
struct TSymbolPicture {
    bool Found = false;
    std::string File;
    std::string Path;
    int Width = 0, Height = 0;
};
TSymbolPicture ResolveSymbolPicture(const std::string& dataPath, const std::string& picPath,
                                    const std::string& notFoundFile);
// The picture control's scaling in percent for a picture of that size.
int SymbolScale(int controlWidth, int scrollBar, int width, int height);
// The lines of the current address that go to the clipboard.
std::vector<std::string> AddressLines(platform::db::TDataSet* ds);

// Registers the clipboard formats "TKV_TeSu" and "TKV_Unter".
void RegisterLumetraFormats();

// A text cell of a tree node by field name ("" when the tree lacks the column).
std::string NodeText(const platform::widgets::TDBTreeList& tree, const platform::widgets::TTreeListNode* node,
                     std::string_view field);
// The level code of a node: its TT field ('\0' when empty).
char NodeLevel(const platform::widgets::TDBTreeList& tree, const platform::widgets::TTreeListNode* node);
// Sets the background of a widget (TColor).
void SetBackground(QWidget& widget, platform::widgets::TColor color);
platform::widgets::TColor BackgroundOf(const QWidget& widget);

}  // namespace app
