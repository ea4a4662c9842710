#pragma once
// The main window's layout arithmetic: the sizes and positions ArrangeLayout
// gives the controls, from the sizes they have. Divisions round toward
// zero; the tree shares round half to even.
namespace app {

struct THauptLayoutInput {
    bool Full = true;
    int ScrollBar = 17;
    // page 0
    int TeSuDataWidth = 0, TeSuDataHeight = 0, TeSuMemoTop = 130;
    // page 1
    int UnterDataWidth = 0, UnterDataHeight = 0, UnterMemoTop = 156;
    // page 2
    int AddrDataWidth = 0, AddrDataHeight = 0, AddrGridTop = 34;
    // page 4
    int SearchTabWidth = 0, SearchTabHeight = 0, Border = 5;
    int OKWidth = 75, AbbruchWidth = 75;
    // tab widths and tree shares (percent) of pages 0 to 2
    int TabWidth[3] = {0, 0, 0};
    int Percent[3] = {40, 40, 40};
    // search line
    int SearchLineWidth = 0, SucheLeft = 0;
    // the trees (0 catalogue, 1 documents, 2 addresses)
    int TreeWidth[3] = {0, 0, 0};
    // title labels and order-number edits of pages 0 and 1
    int TeSuTitleWidth = 0, UnterTitleWidth = 0, OZEditWidth = 88;
    int GewerkLeft = 50, AnlageLeft = 50;
};

struct THauptLayoutFigures {
    // only with Full (else -1)
    int TeSuMemoHeight = -1, TeSuBETop = -1, TeSuBEHeight = -1, TeSuRGTop = -1, TeSuRGHeight = -1;
    int UnterMemoHeight = -1;
    int AddrGridHeight = -1, AddressTop = -1, AddressHeight = -1;
    int SuchErgHeight = -1, OKTop = -1;
    int TreePanelWidth[3] = {-1, -1, -1};
    // always
    int SucheWidth = 0;
    int TeSuWidth = 0, UnterMemoWidth = 0, AddrWidth = 0, SuchErgWidth = 0;
    int OKLeft = 0, AbbruchLeft = 0;
    int TreeTextColumn[3] = {0, 0, 0};
    int BESColumn = 0, BGVNEUColumn = 0, RGWColumn = 0, ORDColumn = 0;
    int CompanyColumn = 0, CityColumn = 0;
    int OZTeSuLeft = 0, OZUnterLeft = 0;
    int TeSuValueWidth = 0, UnterValueWidth = 0;
};

THauptLayoutFigures ComputeHauptLayout(const THauptLayoutInput& in);

// Round half to even, as the figures of the forms do.
int RoundHalfEven(double value);
// The tree share after a splitter move: tree panel width / (tab width / 100), rounded.
int TreePercentOf(int treePanelWidth, int tabWidth);

}  // namespace app
