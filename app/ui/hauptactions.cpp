// The main window's actions, menus and bars, the page switch and the view
// commands.
#include <QApplication>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/core/einstellungen.h"
#include "app/ui/einstell.h"
#include "app/ui/haupt.h"
#include "app/ui/htmlhelp.h"

namespace app {

using platform::widgets::TAction;
using platform::widgets::TBarItem;
using platform::widgets::TDBTreeList;
using platform::widgets::ToQ;

// Wires one command: the member handler is wrapped in a lambda that calls it on this window, and
// the action is filed under its name for Action(). Without a handler OnExecute stays unset, and
// the caller can set it on the returned pointer, as the help and "New" entries do.
TAction* TfrmHaupt::AddAction(const char* name, std::string_view caption, void (TfrmHaupt::*handler)()) {
    auto* a = new TAction(this, name, caption);
    if (handler) a->OnExecute = [this, handler](TAction&) { (this->*handler)(); };
    addAction(a);
    // emplace keeps the first entry of a name. A second AddAction with the same name would still
    // create an action, but Action() would go on returning the earlier one.
    actions_.emplace(name, a);
    return a;
}

// The map's transparent comparison lets the string_view be looked up without building a
// std::string. The match is exact and case-sensitive, and most callers here use the result without
// a null test, so a renamed action must be renamed at each lookup too.
TAction* TfrmHaupt::Action(std::string_view name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

// Has to run before BuildBars, which fetches the actions by name, and after the three buttons
// connected at the end have been created.
void TfrmHaupt::BuildActions() {
    AddAction("acBeenden", "&Beenden", &TfrmHaupt::acBeendenExecute);
    AddAction("acDrucken", "&Drucken");
    // The literal is split after \xDC because a hex escape takes in every hex digit that follows:
    // written in one piece, the "be" of the next letters would become part of the character code.
    // The same holds for the other split captions; where the next letter is no hex digit, as in
    // "Einf\xFCgen", no split is needed.
    AddAction("acSendToLMT", "\xDC""bergabe an Lumetra inkl. Gewerk", &TfrmHaupt::acSendToLMTExecute);
    AddAction("acSendToLMT2", "\xDC""bergabe an Lumetra ohne Gewerk", &TfrmHaupt::acSendToLMT2Execute);
    AddAction("acArveloCD", "Zugriff Arvelo CD", &TfrmHaupt::acArveloCDExecute);
    AddAction("acDBRefresh", "Aktualisieren der DB", &TfrmHaupt::acDBRefreshExecute)
        ->SetHint("Aktualisieren der DB|Neu einlesen der aktualisierten Datenbank");
    AddAction("acAdressCopy", "Adresse in Zwischenablage kopieren", &TfrmHaupt::acAdressCopyExecute);
    AddAction("acSymbolCopy", "Symbol in Zwischenablage kopieren", &TfrmHaupt::acSymbolCopyExecute);
    AddAction("acdxEditEdit", "&Editieren", &TfrmHaupt::acdxEditEditExecute)->SetShortCut("Ctrl+E");
    AddAction("acdxEditCopy", "&Kopieren", &TfrmHaupt::acdxEditCopyExecute)->SetShortCut("Ctrl+C");
    AddAction("acdxEditPaste", "&Einf\xFCgen", &TfrmHaupt::acdxEditPasteExecute)->SetShortCut("Ctrl+V");
    AddAction("acdxEditDelete", "&L\xF6schen", &TfrmHaupt::acdxEditDeleteExecute)->SetShortCut("Del");
    AddAction("acMBauOrd", "Musterbaustellenordnung", &TfrmHaupt::acMBauOrdExecute);
    AddAction("acBVOrga", "Musterbaustellenordnung - Organigramm", &TfrmHaupt::acBVOrgaExecute);
    AddAction("acEntAss", "Entscheidunghilfe Vorank\xFCndigung, Koordinator, TeSu-Plan", &TfrmHaupt::acEntAssExecute);
    AddAction("acLAdresse", "Vorank\xFCndigung, zust\xE4ndige Adresse f\xFCr Landkreis", &TfrmHaupt::acLAdresseExecute);
    AddAction("acUnfall", "Unfallanzeige bei der BG, UK", &TfrmHaupt::acUnfallExecute);
    AddAction("acEHilfe", "Verhalten bei Unfall /Erste Hilfe", &TfrmHaupt::acEHilfeExecute);
    AddAction("acBrand", "Verhalten bei Brand / Feuer", &TfrmHaupt::acBrandExecute);
    AddAction("acEHilfeAP", "Erste Hilfe / Notfallplan Formular", &TfrmHaupt::acEHilfeAPExecute);
    AddAction("acBrandAP", "Brandalarm-Plan Formular", &TfrmHaupt::acBrandAPExecute);
    AddAction("acTreeExpand", "Baum komplett aufklappen", &TfrmHaupt::acTreeExpandExecute);
    AddAction("acTreeCollapse", "Baum komplett zuklappen", &TfrmHaupt::acTreeCollapseExecute);
    // The handler reads isChecked(), which stays false on an action that is not checkable, so this
    // flag is what makes the command a switch. The same goes for acSizeWindow and acAlleFelder.
    AddAction("acFrontWindow", "Fenster immer im Vordergrund", &TfrmHaupt::acFrontWindowExecute)->setCheckable(true);
    TAction* size = AddAction("acSizeWindow", "Fenster verkleinern/vergr\xF6\xDF""ern", &TfrmHaupt::acSizeWindowExecute);
    size->setCheckable(true);
    // Image 19 belongs to the unchecked state; acSizeWindowExecute changes to 20 when checked and
    // back to 19.
    size->SetImageIndex(19);
    AddAction("acStandard", "Standardgr\xF6\xDF""e einstellen", &TfrmHaupt::acStandardExecute);
    AddAction("acAlleFelder", "Alle Felder anzeigen", &TfrmHaupt::acAlleFelderExecute)->setCheckable(true);
    AddAction("acEinstell", "Einstellungen", &TfrmHaupt::acEinstellExecute);
    // The help functions are free functions, so they cannot go through AddAction's member pointer
    // and are set directly.
    AddAction("acHelpContents", "I&nhalt")->OnExecute = [](TAction&) { HelpContents(); };
    AddAction("acHelpIndex", "Suche \xFC""ber &Index")->OnExecute = [](TAction&) { HelpIndex(); };
    AddAction("acHelpSearch", "Suche \xFC""ber &Schl\xFCsselwort")->OnExecute = [](TAction&) { HelpSearch(); };
    AddAction("acBestAssi", "Bestell-Assistent", &TfrmHaupt::acBestAssiExecute);
    AddAction("acVersionCheck", "&Versions-Check starten", &TfrmHaupt::acVersionCheckExecute);
    AddAction("acDiagnose", "&Diagnose", &TfrmHaupt::acDiagnoseExecute);
    AddAction("acNetViewer", "&Netviewer starten", &TfrmHaupt::acNetViewerExecute)
        ->SetHint("Starten der Online-Hotline Verbindung");
    AddAction("acInfo", "&Info", &TfrmHaupt::acInfoExecute);
    AddAction("acEncrypt", "Verschl\xFCsseln", &TfrmHaupt::acEncryptExecute)
        ->SetHint("Verschl\xFCsselt die Datenbanken und legt diese im Datenpfad unter \"CRYPT\" ab");
    // EditGKNode takes a mode, so lambdas supply it. The modes count down the levels of the tree:
    // 0 for the database to 4 for the solution here, but 0 to 5 in the document tree, which has
    // one level more. The same word therefore has different numbers: "Gefährdung" is 3 here and 4
    // for EditUNNode.
    AddAction("acGKDBNew", "Neue DB erfassen")->OnExecute = [this](TAction&) { EditGKNode(0); };
    AddAction("acGKGewNew", "Neues Gewerk erfassen")->OnExecute = [this](TAction&) { EditGKNode(1); };
    AddAction("acGKTatNew", "Neue T\xE4tigkeit erfassen")->OnExecute = [this](TAction&) { EditGKNode(2); };
    AddAction("acGKGefNew", "Neue Gef\xE4hrdung erfassen")->OnExecute = [this](TAction&) { EditGKNode(3); };
    AddAction("acGKLosNew", "Neue L\xF6sung erfassen")->OnExecute = [this](TAction&) { EditGKNode(4); };
    AddAction("acUNDBNew", "Neue DB erfassen")->OnExecute = [this](TAction&) { EditUNNode(0); };
    AddAction("acUNAnlNew", "Neue Anlage erfassen")->OnExecute = [this](TAction&) { EditUNNode(1); };
    AddAction("acUNBauNew", "Neues Bauteil erfassen")->OnExecute = [this](TAction&) { EditUNNode(2); };
    AddAction("acUNArbNew", "Neue Arbeit erfassen")->OnExecute = [this](TAction&) { EditUNNode(3); };
    AddAction("acUNGefNew", "Neue Gef\xE4hrdung erfassen")->OnExecute = [this](TAction&) { EditUNNode(4); };
    AddAction("acUNLosNew", "Neue L\xF6sung erfassen")->OnExecute = [this](TAction&) { EditUNNode(5); };
    // Gives acAstExpand, acATAstExpand and acSYAstExpand, and the same three for Collapse. All of
    // them can share one handler per direction because it works on the tree of the active page.
    for (const char* prefix : {"ac", "acAT", "acSY"}) {
        // The name is a temporary string that lives only until the end of this statement. The map
        // key is a copy, so later lookups do not depend on it.
        AddAction((std::string(prefix) == "ac" ? "acAstExpand" : std::string(prefix) + "AstExpand").c_str(),
                  "Ast komplett aufklappen", &TfrmHaupt::acAstExpandExecute);
        AddAction((std::string(prefix) == "ac" ? "acAstCollapse" : std::string(prefix) + "AstCollapse").c_str(),
                  "Ast komplett zuklappen", &TfrmHaupt::acAstCollapseExecute);
    }
    AddAction("acUNRecEdit", "Datensatz editieren");
    AddAction("acUNRecDel", "Datensatz l\xF6schen");
    AddAction("acUNAstExpand", "Ast komplett aufklappen");
    AddAction("acUNAstCollapse", "Ast komplett zuklappen");
    AddAction("acUNAstCopy", "Ast kopieren");
    // The action is looked up at the click, and the button runs the same path as the command
    // itself.
    QObject::connect(btnEncrypt, &QPushButton::clicked, this, [this] { Action("acEncrypt")->Execute(); });
    QObject::connect(btnCopyTree, &QPushButton::clicked, this, [this] { btnCopyTreeClick(); });
    QObject::connect(btnPasteTree, &QPushButton::clicked, this, [this] { btnPasteTreeClick(); });
}

// Needs the finished action list. Menus, tool bar and pop-ups are given the same TAction objects,
// so a command is enabled or disabled at the action and not bar by bar. In the lists nullptr
// stands between groups; a misspelt name also yields null and would look just like such a break.
void TfrmHaupt::BuildBars() {
    auto A = [this](const char* name) { return Action(name); };
    QMenuBar* bar = menuBar();
    bar->setObjectName("Main Menu");
    platform::widgets::AddMenu(*bar, "&Datei", {A("acBeenden")});
    // The second list names the items by position, the separator's place included, and stops after
    // the fifth; the later items get no name. dxPageChange finds the two hand-over items by these
    // names, so an action inserted before them needs its place in both lists.
    platform::widgets::AddMenu(*bar, "&Bearbeiten",
                               {A("acSendToLMT"), A("acSendToLMT2"), nullptr, A("acArveloCD"), A("acDBRefresh"),
                                A("acAdressCopy"), A("acSymbolCopy"), nullptr, A("acdxEditEdit"), A("acdxEditCopy"),
                                A("acdxEditPaste"), A("acdxEditDelete")},
                               {"mnuSendToLMT", "mnuSendToLMT2", "", "mnuArveloCD", "mnuDBRefresh"});
    platform::widgets::AddMenu(*bar, "Assistenten",
                               {A("acMBauOrd"), A("acBVOrga"), nullptr, A("acEntAss"), A("acLAdresse"), nullptr,
                                A("acUnfall"), nullptr, A("acEHilfe"), A("acBrand"), A("acEHilfeAP"), A("acBrandAP")});
    platform::widgets::AddMenu(*bar, "Ansicht",
                               {A("acTreeExpand"), A("acTreeCollapse"), nullptr, A("acFrontWindow"),
                                A("acSizeWindow"), A("acStandard"), nullptr, A("acAlleFelder")});
    platform::widgets::AddMenu(*bar, "Optionen", {A("acEinstell")});
    platform::widgets::AddMenu(*bar, "&Hilfe",
                               {A("acHelpContents"), A("acHelpIndex"), A("acHelpSearch"), nullptr, A("acBestAssi"),
                                nullptr, A("acVersionCheck"), A("acDiagnose"), A("acNetViewer"), A("acInfo")});
    tbButtons = addToolBar("Buttons");
    tbButtons->setObjectName("Buttons");
    tbButtons->setMovable(false);
    tbButtons->setToolButtonStyle(Qt::ToolButtonTextOnly);
    platform::widgets::FillToolBar(*tbButtons,
                                   {A("acSendToLMT"), A("acSendToLMT2"), nullptr, A("acArveloCD"), A("acDrucken"),
                                    A("acDBRefresh"), A("acAdressCopy"), A("acSymbolCopy"), nullptr, A("acBeenden"),
                                    nullptr, A("acTreeExpand"), A("acTreeCollapse"), A("acFrontWindow"),
                                    A("acSizeWindow"), A("acStandard")});
    bpopGK = new QMenu(this);
    bpopGK->setObjectName("bpopGK");
    platform::widgets::FillMenu(*bpopGK, {A("acGKDBNew"), A("acGKGewNew"), A("acGKTatNew"), A("acGKGefNew"),
                                          A("acGKLosNew"), nullptr, A("acdxEditEdit"), A("acdxEditCopy"),
                                          A("acdxEditPaste"), A("acdxEditDelete"), nullptr, A("acAstExpand"),
                                          A("acAstCollapse")});
    bpopUN = new QMenu(this);
    bpopUN->setObjectName("bpopUN");
    platform::widgets::FillMenu(*bpopUN, {A("acUNDBNew"), A("acUNAnlNew"), A("acUNBauNew"), A("acUNArbNew"),
                                          A("acUNGefNew"), A("acUNLosNew"), nullptr, A("acdxEditEdit"),
                                          A("acdxEditCopy"), A("acdxEditPaste"), A("acdxEditDelete"), nullptr,
                                          A("acAstExpand"), A("acAstCollapse")});
    bpopAT = new QMenu(this);
    bpopAT->setObjectName("bpopAT");
    platform::widgets::FillMenu(*bpopAT, {A("acATAstCollapse"), A("acATAstExpand")});
    bpopSY = new QMenu(this);
    bpopSY->setObjectName("bpopSY");
    platform::widgets::FillMenu(*bpopSY, {A("acATAstCollapse"), A("acATAstExpand")});
}

// ---------------------------------------------------------------- page switch

namespace {

// Changes the text of one bar item, found by its item name and not by the name of its action. Does
// nothing when the bar has no such item.
void SetItemTexts(QWidget& bar, const char* name, std::string_view text) {
    if (TBarItem* item = platform::widgets::FindItem(bar, name)) {
        item->SetCaption(text);
        item->SetHint(text);
    }
}

}  // namespace

// Sets the common state first and lets each page then change what differs, so no page has to undo
// the one before. Going from the search page to the addresses, for example, brings back the search
// line and the tree commands before acAdressCopy is enabled.
void TfrmHaupt::dxPageChange() {
    lblSearch->setVisible(true);
    bedSuche->setVisible(true);
    Action("acAdressCopy")->setEnabled(false);
    Action("acSymbolCopy")->setEnabled(false);
    Action("acTreeExpand")->setEnabled(true);
    Action("acTreeCollapse")->setEnabled(true);
    // There is no counterpart that enables the three again. The first two pages rerun their
    // node-change handler instead, since there the hand-over depends on the focused entry.
    auto disableThree = [this] {
        for (const char* n : {"acSendToLMT", "acSendToLMT2", "acArveloCD"}) Action(n)->setEnabled(false);
    };
    switch (dxPage->ActivePageIndex()) {
    case pgTeSu:
        dxDBTeSuGKChangeNodeEx();
        // The two hand-over commands serve both the catalogue and the documents, so their menu
        // texts follow the page. On the other pages the last texts remain, with the commands
        // disabled.
        SetItemTexts(*menuBar(), "mnuSendToLMT", "\xDC""bergabe an Lumetra inkl. Gewerk");
        SetItemTexts(*menuBar(), "mnuSendToLMT2", "\xDC""bergabe an Lumetra ohne Gewerk");
        break;
    case pgUnter:
        dxDBUnterUNChangeNodeEx();
        SetItemTexts(*menuBar(), "mnuSendToLMT", "\xDC""bergabe an Lumetra inkl. Anlage");
        SetItemTexts(*menuBar(), "mnuSendToLMT2", "\xDC""bergabe an Lumetra ohne Anlage");
        break;
    case pgAdress:
        Action("acAdressCopy")->setEnabled(true);
        disableThree();
        // Must come before the title is set, which reads CurrentDBName for the database just made
        // current.
        SetCurrentDBAT();
        lblAddrDBName->setText(ToQ(" " + CurrentDBName.str()));
        break;
    case pgSymbole:
        Action("acSymbolCopy")->setEnabled(true);
        disableThree();
        SetCurrentDBSY();
        lblSymbDBName->setText(ToQ(" " + CurrentDBName.str()));
        break;
    case pgSearch:
        disableThree();
        // This page has no tree: ActiveTree() returns null here.
        Action("acTreeExpand")->setEnabled(false);
        Action("acTreeCollapse")->setEnabled(false);
        lblSearch->setVisible(false);
        bedSuche->setVisible(false);
        // The search line was just hidden and can no longer hold the focus, so the keyboard goes
        // to the result grid.
        dxDBSuchErg->setFocus();
        break;
    default: break;
    }
}

// The default branch covers the search page and also an index outside the enum, so each caller has
// to test for null.
TDBTreeList* TfrmHaupt::ActiveTree() const {
    switch (dxPage->ActivePageIndex()) {
    case pgTeSu: return dxDBTeSuGK;
    case pgUnter: return dxDBUnterUN;
    case pgAdress: return dxDBAddrAT;
    case pgSymbole: return dxDBSymbST;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------- view commands

void TfrmHaupt::acBeendenExecute() { close(); }

// Size and tree shares are set before the layout is computed. Without a usable database (DBError
// not 0) the layout is skipped, but the 40 percent shares are kept for the next one. While
// acSizeWindow is checked, its fixed minimum and maximum bound this resize, so the window stays
// small.
void TfrmHaupt::acStandardExecute() {
    resize(770, 570);
    for (int& p : TreePercent) p = 40;
    if (DBError == 0) ArrangeLayout(true);
}

// Checked, the window is locked by equal minimum and maximum: 150 high at its present width.
// Unchecked, the limits open again. A window of 900 x 700 becomes a fixed 900 x 150 and then
// returns to 900 x 700.
void TfrmHaupt::acSizeWindowExecute() {
    TAction* a = Action("acSizeWindow");
    if (a->isChecked()) {
        // Must be read before the limits change, since the maximum shrinks the window at once and
        // height() would then give 150.
        SavedHeight = height();
        setMinimumHeight(150);
        setMaximumHeight(150);
        setMinimumWidth(width());
        setMaximumWidth(width());
        a->SetImageIndex(20);
    } else {
        setMinimumHeight(570);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumWidth(770);
        setMaximumWidth(QWIDGETSIZE_MAX);
        // Works only after the maximum is lifted, otherwise the height would be held at 150. With
        // no saved height (0) the window keeps the height that the new minimum gives it.
        if (SavedHeight > 0) resize(width(), SavedHeight);
        a->SetImageIndex(19);
    }
}

void TfrmHaupt::acFrontWindowExecute() {
    // Taken before the flag changes, because isVisible() is false afterwards. A window that was
    // not yet shown thus stays hidden.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, Action("acFrontWindow")->isChecked());
    // Changing the flag hides the window; the search line stays above the pages.
    if (wasVisible) show();
}

void TfrmHaupt::acAlleFelderExecute() {
    if (Action("acAlleFelder")->isChecked()) AllColumns();
    else StandardColumns();
}

void TfrmHaupt::acTreeExpandExecute() {
    if (TDBTreeList* t = ActiveTree()) t->FullExpand();
}

void TfrmHaupt::acTreeCollapseExecute() {
    const int page = dxPage->ActivePageIndex();
    TDBTreeList* t = ActiveTree();
    if (!t) return;
    // These two pages show labels for the path of the focused entry. IsUpdating is raised during
    // the collapse, its former value is put back so that an enclosing update is not ended early,
    // and the labels are then cleared explicitly.
    if (page == pgTeSu || page == pgUnter) {
        const bool was = IsUpdating;
        IsUpdating = true;
        t->FullCollapse();
        IsUpdating = was;
        if (page == pgTeSu) ClearGKLabels();
        else ClearUNLabels();
    } else {
        // Here the flag is put down before the collapse and stays down, so code that tests
        // IsUpdating treats the collapse as an ordinary change.
        IsUpdating = false;
        t->FullCollapse();
    }
}

void TfrmHaupt::acAstExpandExecute() {
    TDBTreeList* t = ActiveTree();
    // The focused node is null when no entry has the focus, for instance in an empty tree; the
    // command then does nothing.
    if (t && t->FocusedNode()) t->Expand(t->FocusedNode(), true);
}

void TfrmHaupt::acAstCollapseExecute() {
    TDBTreeList* t = ActiveTree();
    if (t && t->FocusedNode()) t->Collapse(t->FocusedNode(), true);
}

// WaitTime 0 applies to this call alone. Afterwards it is set to 3000 whatever it held before, so
// that is the value the next user of InfoDialog finds.
void TfrmHaupt::acInfoExecute() {
    InfoDialog.WaitTime = 0;
    InfoDialog.Execute();
    InfoDialog.WaitTime = 3000;
}

void TfrmHaupt::acEinstellExecute() {
    TfrmEinstell dialog(KV_Einstellungen(), this);
    // The dialog works on the shared settings object, so the refresh rate is read from there after
    // exec() returns. Only OK sets the timer again; the rate is multiplied by 1000, so 60 gives an
    // interval of 60000.
    if (dialog.exec() == mrOk)
        timDBRefresh.SetInterval(static_cast<unsigned>(KV_Einstellungen().DBREFRATE) * 1000u);
}

}  // namespace app
