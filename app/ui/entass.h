#pragma once
// The construction-site decision assistant: four yes/no questions under the
// construction-site ordinance, on two pages, and on the third the verdicts
// on prior notice, coordinator, TeSu plan and the document for later work,
// which can go into the Word template ENTASS1.RTF.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <array>
#include <string>

namespace app {

// An answer of one question.
enum class TAnswer { None, Ja, Nein };
using TEntAssAnswers = std::array<TAnswer, 4>;

// The four result lines and their detail lines (prior notice, coordinator,
// TeSu plan, document). Without all four answers every line is the request
// to answer them and the detail lines are hidden.
struct TEntAssResult {
    bool Complete = false;
    std::array<std::string, 4> Lines;
    std::array<std::string, 4> Details;
};
TEntAssResult EntAssResults(const TEntAssAnswers& answers);

// The form fields of the template (numbers from 1) and their texts: 2 to 5
// the answers ("Ja" only for a "JA" answer), 6 to 13 the result lines with
// their detail lines as shown.
std::array<std::pair<int, std::string>, 12> EntAssFormFields(const TEntAssAnswers& answers,
                                                              const std::array<std::string, 4>& lines,
                                                              const std::array<std::string, 4>& details);

inline constexpr const char* EntAssTemplate = "ENTASS1.RTF";

class TfrmEntAss : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEntAss(QWidget* parent = nullptr);
    ~TfrmEntAss() override;

    void FormCreate();
    // Text n into the memo; n from 1 to 7 also greys its label.
    void ShowInfo(int n);
    void Answer(int question, TAnswer answer);
    void btnWeiterClick();
    void btnZurueckClick();
    void pcEntAssChange();
    void btnUeberClick();
    void btnHelpClick();
    TEntAssAnswers Answers() const { return answers_; }
    int PageIndex() const { return pcEntAss->currentIndex(); }

    QStackedWidget* pcEntAss;
    QWidget *tsbVorank, *tbsKoord, *tbsErgebnis;
    QWidget* pnlInfo;
    QPlainTextEdit* memInfo;
    QLabel *lblBDef, *lblADauer, *lblMAGeber, *lblGArbeiten;
    QPushButton *cbtBDefJa, *cbtBDefNein, *cbtADauerJa, *cbtADauerNein, *cbtMAGeberJa, *cbtMAGeberNein,
        *cbtGArbeitenJa, *cbtGArbeitenNein;
    QLabel *lblInfo1, *lblInfo2, *lblInfo3;
    QPushButton *cbtKoord1Info, *cbtKoord2Info, *cbtKoord3Info;
    QLabel *lblVorankErg, *lblKoordErg, *lblTeSuErg, *lblUnterErg;
    QLabel *lblVorankErgZ, *lblKoordErgZ, *lblTeSuErgZ, *lblUnterErgZ;
    QPushButton *btnHelp, *btnUeber, *btnZurueck, *btnWeiter, *btnAbbrechen;

private:
    void SetPage(int index);
    void ShowResults();
    void PaintAnswer(int question);
    QPushButton* JaButton(int question) const;
    QPushButton* NeinButton(int question) const;

    TEntAssAnswers answers_{};
    bool finishMark_ = false;
};

// The open instance, null when there is none.
extern TfrmEntAss* frmEntAss;

}  // namespace app
