// ArrangeLayout and the column set-up of the main window; the arithmetic is
// ComputeHauptLayout, the window only reads the sizes and applies the figures.
#include "app/ui/hauptlayout.h"

#include <cmath>

#include "app/ui/haupt.h"

namespace app {

// std::nearbyint follows the current rounding mode, which is half to even by default: 2.5 gives 2
// and 3.5 gives 4.
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

int TreePercentOf(int treePanelWidth, int tabWidth) {
    // Without a width there is nothing to divide by; 40 is also the share that THauptLayoutInput
    // starts with.
    if (tabWidth <= 0) return 40;
    return RoundHalfEven(treePanelWidth / (tabWidth / 100.0));
}

// Works on numbers alone and touches no control. The figures can become negative in a small
// window; ApplyLayout raises sizes to 0 before it uses them.
THauptLayoutFigures ComputeHauptLayout(const THauptLayoutInput& in) {
    THauptLayoutFigures f;
    const int s = in.ScrollBar;
    if (in.Full) {
        // Three equal heights with two gaps of 10. A data height of 600 and a memo top of 130 give
        // (600 - 130 - 20) / 3 = 150, so the grids start at 290 and 450 and the last one ends at
        // 600.
        f.TeSuMemoHeight = (in.TeSuDataHeight - in.TeSuMemoTop - 20) / 3;
        f.TeSuBETop = in.TeSuMemoTop + f.TeSuMemoHeight + 10;
        f.TeSuBEHeight = f.TeSuMemoHeight;
        f.TeSuRGTop = f.TeSuBETop + f.TeSuBEHeight + 10;
        f.TeSuRGHeight = f.TeSuBEHeight;
        f.UnterMemoHeight = in.UnterDataHeight - in.UnterMemoTop;
        // Two equal halves with one gap of 10: a height of 444 and a top of 34 give 200 each, with
        // the address panel at 244.
        f.AddrGridHeight = (in.AddrDataHeight - in.AddrGridTop - 10) / 2;
        f.AddressTop = in.AddrGridTop + f.AddrGridHeight + 10;
        f.AddressHeight = f.AddrGridHeight;
        // The 50 leaves room for the button row below the results. A tab height of 600 with a
        // border of 5 gives a height of 540 and buttons at 8 + 540 + 15 = 563.
        f.SuchErgHeight = in.SearchTabHeight - 2 * in.Border - 50;
        f.OKTop = 8 + f.SuchErgHeight + 15;
        for (int i = 0; i < 3; ++i) f.TreePanelWidth[i] = RoundHalfEven(in.TabWidth[i] * in.Percent[i] / 100.0);
    }
    f.SucheWidth = (in.SearchLineWidth - in.SucheLeft) / 2;
    f.TeSuWidth = in.TeSuDataWidth;
    f.UnterMemoWidth = in.UnterDataWidth;
    f.AddrWidth = in.AddrDataWidth;
    f.SuchErgWidth = in.SearchTabWidth - 2 * in.Border;
    // The buttons are lined up from the right edge. A tab width of 800 gives a result width of
    // 790, so with buttons of 75 the OK button starts at 715 and the other at 630, ending 10
    // before it.
    f.OKLeft = f.SuchErgWidth - in.OKWidth;
    f.AbbruchLeft = f.SuchErgWidth - in.OKWidth - in.AbbruchWidth - 10;
    for (int i = 0; i < 3; ++i) f.TreeTextColumn[i] = in.TreeWidth[i] - s;
    const int be = f.TeSuWidth;
    // The division comes before the multiplication, so the remainder is dropped early: 403 / 4 * 3
    // is 300, not 302. With a scroll bar of 17 the columns get 292 and 92, together 384, which
    // fits into the 386 beside the scroll bar.
    f.BESColumn = be / 4 * 3 - s / 2;
    f.BGVNEUColumn = be / 4 - s / 2;
    f.RGWColumn = be / 2 - s / 2;
    f.ORDColumn = f.RGWColumn;
    const int ad = f.AddrWidth;
    f.CompanyColumn = ad / 4 * 3 - s / 2;
    f.CityColumn = ad / 4 - s / 2;
    // The order-number edit sits at the right end of its title label, 10 short of the edge.
    f.OZTeSuLeft = in.TeSuTitleWidth - in.OZEditWidth - 10;
    f.OZUnterLeft = in.UnterTitleWidth - in.OZEditWidth - 10;
    f.TeSuValueWidth = in.TeSuDataWidth - in.GewerkLeft;
    f.UnterValueWidth = in.UnterDataWidth - in.AnlageLeft;
    return f;
}

// ---------------------------------------------------------------- the window

THauptLayoutInput TfrmHaupt::LayoutInput(bool full) const {
    THauptLayoutInput in;
    in.Full = full;
    in.ScrollBar = ScrollBarWidth;
    in.TeSuDataWidth = pnlTeSuData->width();
    in.TeSuDataHeight = pnlTeSuData->height();
    // The tops of the memo panels and of the address grid are read from the controls, but
    // ApplyLayout never moves these vertically, so repeated layouts start from the same tops.
    in.TeSuMemoTop = pnlTeSuMemoBG->y();
    in.UnterDataWidth = pnlUnterData->width();
    in.UnterDataHeight = pnlUnterData->height();
    in.UnterMemoTop = pnlUnterMemoBG->y();
    in.AddrDataWidth = pnlAddrData->width();
    in.AddrDataHeight = pnlAddrData->height();
    in.AddrGridTop = dxDBAddrAD->y();
    in.SearchTabWidth = dxtbsSearch->width();
    in.SearchTabHeight = dxtbsSearch->height();
    in.Border = 5;
    in.OKWidth = btnOK->width();
    in.AbbruchWidth = btnAbbruch->width();
    const QWidget* tabs[3] = {dxtbsTeSu, dxtbsUnter, dxtbsAdress};
    const QWidget* trees[3] = {dxDBTeSuGK, dxDBUnterUN, dxDBAddrAT};
    for (int i = 0; i < 3; ++i) {
        in.TabWidth[i] = tabs[i]->width();
        in.Percent[i] = TreePercent[i];
        in.TreeWidth[i] = trees[i]->width();
    }
    in.SearchLineWidth = pnlSearchLine->width();
    in.SucheLeft = bedSuche->x();
    in.TeSuTitleWidth = lblTeSuDBName->width();
    in.UnterTitleWidth = lblUnterDBName->width();
    // The width of this one edit is used for the position of both order-number edits.
    in.OZEditWidth = edtOZTeSu->width();
    in.GewerkLeft = lblTeSuGewerk->x();
    in.AnlageLeft = lblUnterAnlage->x();
    return in;
}

void TfrmHaupt::ArrangeLayout(bool full) {
    if (IsUpdating) return;
    // The sizes are all read before the first control is changed, so the figures belong to one
    // state of the window.
    ApplyLayout(ComputeHauptLayout(LayoutInput(full)), full);
}

void TfrmHaupt::ApplyLayout(const THauptLayoutFigures& f, bool full) {
    const int s = ScrollBarWidth;
    // Heights and vertical positions only; the widths are passed through here and set further down
    // for both kinds of layout.
    if (full) {
        pnlTeSuMemoBG->resize(pnlTeSuMemoBG->width(), std::max(0, f.TeSuMemoHeight));
        dxDBTeSuBE->setGeometry(dxDBTeSuBE->x(), f.TeSuBETop, dxDBTeSuBE->width(), std::max(0, f.TeSuBEHeight));
        dxDBTeSuRG->setGeometry(dxDBTeSuRG->x(), f.TeSuRGTop, dxDBTeSuRG->width(), std::max(0, f.TeSuRGHeight));
        pnlUnterMemoBG->resize(pnlUnterMemoBG->width(), std::max(0, f.UnterMemoHeight));
        dxDBAddrAD->resize(dxDBAddrAD->width(), std::max(0, f.AddrGridHeight));
        pnlAddress->setGeometry(pnlAddress->x(), f.AddressTop, pnlAddress->width(), std::max(0, f.AddressHeight));
        dxDBSuchErg->resize(dxDBSuchErg->width(), std::max(0, f.SuchErgHeight));
        btnOK->move(btnOK->x(), f.OKTop);
        btnAbbruch->move(btnAbbruch->x(), f.OKTop);
    }
    // With panelLayout_ set, or after a splitter move, the splitters keep the sizes they have.
    if (full && !panelLayout_) {
        platform::widgets::TSplitter* splitters[3] = {dfsTeSuSplitter, dfsUnterSplitter, dfsAddrSplitter};
        for (int i = 0; i < 3; ++i) {
            // Blocked so that setting the sizes sends no signal from the splitter and cannot start
            // another layout from inside this one.
            const QSignalBlocker block(splitters[i]);
            const int total = splitters[i]->width() - splitters[i]->handleWidth();
            // The handle's width belongs to neither panel: a splitter of 1000 with a handle of 5
            // and a tree of 400 leaves 595 for the data. The upper bound is kept at 0 or more
            // because std::clamp needs bounds in order.
            const int tree = std::clamp(f.TreePanelWidth[i], 0, std::max(0, total));
            splitters[i]->setSizes({tree, std::max(0, total - tree)});
        }
        // The symbols page keeps the addresses page's share.
        const QSignalBlocker block(dfsSymbSplitter);
        const int total = dfsSymbSplitter->width() - dfsSymbSplitter->handleWidth();
        const int tree = std::clamp(f.TreePanelWidth[2], 0, std::max(0, total));
        dfsSymbSplitter->setSizes({tree, std::max(0, total - tree)});
    }
    bedSuche->resize(std::max(0, f.SucheWidth), bedSuche->height());
    // The panel may start right of the edge, so its left offset is taken off to end at the data
    // panel's width.
    pnlTeSuMemoBG->resize(std::max(0, f.TeSuWidth - pnlTeSuMemoBG->x()), pnlTeSuMemoBG->height());
    dxDBTeSuBE->resize(std::max(0, f.TeSuWidth), dxDBTeSuBE->height());
    dxDBTeSuRG->resize(std::max(0, f.TeSuWidth), dxDBTeSuRG->height());
    pnlUnterMemoBG->resize(std::max(0, f.UnterMemoWidth), pnlUnterMemoBG->height());
    dxDBAddrAD->resize(std::max(0, f.AddrWidth), dxDBAddrAD->height());
    pnlAddress->resize(std::max(0, f.AddrWidth), pnlAddress->height());
    dxDBSuchErg->resize(std::max(0, f.SuchErgWidth), dxDBSuchErg->height());
    btnOK->move(f.OKLeft, btnOK->y());
    btnAbbruch->move(f.AbbruchLeft, btnAbbruch->y());
    platform::widgets::TDBTreeList* trees[3] = {dxDBTeSuGK, dxDBUnterUN, dxDBAddrAT};
    for (int i = 0; i < 3; ++i) {
        const int text = trees[i]->ColumnByField("TEXTDAT");
        // A tree without the column TEXTDAT, for instance before its columns exist, is passed
        // over.
        if (text >= 0) trees[i]->SetColumnWidth(text, std::max(0, f.TreeTextColumn[i]));
    }
    // Sets the width only when the grid has the field; visibility is left alone, unlike in Show.
    auto width = [](platform::widgets::TDBGrid* grid, const char* field, int w) {
        const int c = grid->ColumnByField(field);
        if (c >= 0) grid->setColumnWidth(c, std::max(0, w));
    };
    width(dxDBTeSuBE, "BES", f.BESColumn);
    width(dxDBTeSuBE, "BGVNEU", f.BGVNEUColumn);
    width(dxDBTeSuRG, "RGW", f.RGWColumn);
    width(dxDBTeSuRG, "ORD", f.ORDColumn);
    width(dxDBAddrAD, "COMPANY_NAME", f.CompanyColumn);
    width(dxDBAddrAD, "CITY", f.CityColumn);
    (void)s;
    edtOZTeSu->move(f.OZTeSuLeft, edtOZTeSu->y());
    edtOZUnter->move(f.OZUnterLeft, edtOZUnter->y());
    for (QLabel* l : {lblTeSuGewerk, lblTeSuTaetig, lblTeSuGefahr, lblTeSuLoesung})
        l->resize(std::max(0, f.TeSuValueWidth), l->height());
    for (QLabel* l : {lblUnterAnlage, lblUnterBauteil, lblUnterArbeit, lblUnterGefahr, lblUnterLoesung})
        l->resize(std::max(0, f.UnterValueWidth), l->height());
}

// ---------------------------------------------------------------- columns

namespace {

// The one list of trees and grids that AllColumns and StandardColumns share; a control added here
// is covered by both.
void ForEachControl(TfrmHaupt& w, const std::function<void(platform::widgets::TDBTreeList&)>& tree,
                    const std::function<void(platform::widgets::TDBGrid&)>& grid) {
    for (platform::widgets::TDBTreeList* t : {w.dxDBTeSuGK, w.dxDBUnterUN, w.dxDBAddrAT, w.dxDBSymbST}) tree(*t);
    for (platform::widgets::TDBGrid* g : {w.dxDBTeSuBE, w.dxDBTeSuRG, w.dxDBAddrAD, w.dxDBSuchErg}) grid(*g);
}

// A field the grid does not have is ignored, so callers need not check the columns first.
void Show(platform::widgets::TDBGrid& grid, const char* field, int width) {
    const int c = grid.ColumnByField(field);
    if (c < 0) return;
    grid.SetColumnVisible(c, true);
    grid.setColumnWidth(c, std::max(0, width));
}

}  // namespace

void TfrmHaupt::AllColumns() {
    ForEachControl(
        *this,
        [](platform::widgets::TDBTreeList& t) {
            for (int c = 0; c < t.ColumnCount(); ++c) {
                t.SetColumnVisible(c, true);
                // Fitted after the column is made visible, as in the grids below.
                t.resizeColumnToContents(c);
            }
        },
        [](platform::widgets::TDBGrid& g) {
            for (int c = 0; c < g.ColumnCount(); ++c) {
                g.SetColumnVisible(c, true);
                g.FitColumn(c);
            }
        });
}

void TfrmHaupt::StandardColumns() {
    ForEachControl(
        *this,
        [](platform::widgets::TDBTreeList& t) {
            // Everything is hidden first, so that columns shown by AllColumns do not remain beside
            // the standard one.
            for (int c = 0; c < t.ColumnCount(); ++c) t.SetColumnVisible(c, false);
            const int text = t.ColumnByField("TEXTDAT");
            if (text >= 0) {
                t.SetColumnVisible(text, true);
                t.SetColumnWidth(text, std::max(0, t.width() - ScrollBarWidth));
            }
        },
        [](platform::widgets::TDBGrid& g) {
            // The grids have no visible column after this step; the calls of Show below bring back
            // the standard ones, so they must come later.
            for (int c = 0; c < g.ColumnCount(); ++c) g.SetColumnVisible(c, false);
        });
    const int s = ScrollBarWidth;
    // Taken from the grid's present width rather than from the layout figures, with the same split
    // of three quarters to one quarter.
    int w = dxDBTeSuBE->width();
    Show(*dxDBTeSuBE, "BES", w / 4 * 3 - s / 2);
    Show(*dxDBTeSuBE, "BGVNEU", w / 4 - s / 2);
    w = dxDBTeSuRG->width();
    // Here the scroll bar is taken off before halving: a width of 417 with a bar of 17 gives 200
    // for each column.
    Show(*dxDBTeSuRG, "RGW", (w - s) / 2);
    Show(*dxDBTeSuRG, "ORD", (w - s) / 2);
    w = dxDBAddrAD->width();
    Show(*dxDBAddrAD, "COMPANY_NAME", w / 4 * 3 - s / 2);
    Show(*dxDBAddrAD, "CITY", w / 4 - s / 2);
    w = dxDBSuchErg->width();
    // Three equal parts beside the scroll bar: a width of 617 with a bar of 17 gives 200 each.
    for (const char* f : {"EBENE", "SUCHTEXT", "INFOTEXT"}) Show(*dxDBSuchErg, f, (w - s) / 3);
}

// ---------------------------------------------------------------- splitters

void TfrmHaupt::dfsTeSuSplitterMoved() {
    // The share is kept as a whole percent, so 333 of 1000 becomes 33, and the next full layout
    // sets the tree to 330.
    TreePercent[0] = TreePercentOf(pnlTeSuTree->width(), dxtbsTeSu->width());
    // The partial layout adapts widths only and leaves the splitter where the user put it. After a
    // database error just the share is noted.
    if (DBError == 0) ArrangeLayout(false);
}

void TfrmHaupt::dfsUnterSplitterMoved() {
    TreePercent[1] = TreePercentOf(pnlUnterTree->width(), dxtbsUnter->width());
    if (DBError == 0) ArrangeLayout(false);
}

void TfrmHaupt::dfsAddrSplitterMoved() {
    // This share also sets the symbols page's splitter at the next full layout.
    TreePercent[2] = TreePercentOf(pnlAddrTree->width(), dxtbsAdress->width());
    if (DBError == 0) ArrangeLayout(false);
}

}  // namespace app
