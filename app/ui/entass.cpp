/*
 * Asks four yes/no questions on two pages and shows four verdicts on a third, which can be handed
 * to Word. Each click on an answer goes through Answer, which stores it in answers_ and repaints
 * the pair of buttons. Pages change through SetPage, so that pcEntAssChange can adjust the buttons
 * and set finishMark_, which turns the next click on btnWeiter into the end of the dialog. The
 * rules sit in two free functions that need no dialog: EntAssResults turns answers into verdicts,
 * and EntAssFormFields numbers the texts for the Word form.
 */
#include "app/ui/entass.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <sys/stat.h>

#include "app/core/einstellungen.h"
#include "app/core/wordtemplate.h"
#include "app/ui/assistanttexts.h"
#include "app/ui/assistpanel.h"
#include "app/ui/htmlhelp.h"
#include "platform/os/paths.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace app {

// Points to the dialog built last; the destructor clears it only if it still names the dialog
// being destroyed.
TfrmEntAss* frmEntAss = nullptr;

using platform::widgets::FromQ;
using platform::widgets::ToQ;
using platform::widgets::TColor;

namespace {

// Each answer button has a resting colour and a brighter one for the chosen state; PaintAnswer
// picks between them.
constexpr TColor JaColor = platform::widgets::clGreen, JaChosen = platform::widgets::clLime;
// A TColor keeps red in the lowest byte: 0x000080 is a dark red, and 0x0080FF has red FF, green 80
// and blue 00, an orange.
constexpr TColor NeinColor = 0x000080 /* clMaroon */, NeinChosen = 0x0080FF;
constexpr TColor InfoColor = platform::widgets::clBlue;
// Fills all four result lines as long as even one question is open.
constexpr const char* AnswerAll = "- Bitte zuerst ALLE Fragen beantworten! -";
constexpr const char* InfoCaption = "Info:";

// There is no detail text for a "no" verdict; EntAssResults puts InfoCaption in its place.
struct TVerdict {
    const char* Yes;
    const char* YesDetail;
    const char* No;
};
// The order is fixed by index: notice, coordinator, plan, document. The array required in
// EntAssResults and the label arrays in ShowResults and btnUeberClick follow it, so an entry moved
// here must be moved there too. Literals are split after an escape such as \xFC when the next
// character is a hex digit, which the escape would otherwise swallow.
constexpr TVerdict Verdicts[4] = {
    {"\x95 Es ist eine Vorank\xFCndigung zu erstellen!",
     "Die Vorank\xFCndigung ist bis sp\xE4testens zwei Wochen vor der Baustelleneinrichtung der zust\xE4ndigen "
     "Beh\xF6rde zu \xFC""bermitteln.",
     "\x95 Es ist keine Vorank\xFCndigung zu erstellen!"},
    {"\x95 Es ist ein geeigneter Koordinator zu bestellen!",
     "Es sind ein oder mehrere geeignete Koordinatoren gem\xE4\xDF Baustellenverordnung zu bestellen.",
     "\x95 Ein Koordinator mu\xDF nicht bestellt werden!"},
    {"\x95 Es ist ein TeSu-Plan anzufertigen!",
     "Der TeSuPlan muss bei der Planung der Ausf\xFChrung des BV erstellt werden. Er ist der Entw. des BV in der "
     "weiteren Planung und Ausf\xFChrung laufend anzupassen. Mit Einrichtung der Baustelle sollte der TeSuPlan vor "
     "Ort w\xE4hrend der Arbeitszeit einsehbar sein.",
     "\x95 Es wird kein TeSuPlan ben\xF6tigt!"},
    {"\x95 Es ist eine Unterlage zu erstellen!",
     "Die Unterlage f\xFCr sp\xE4tere Arbeiten mu\xDF nach \xA7""3, Abs.2, Nr. 3 erstellt werden. Nach Beendigung "
     "des Bauvorhabens wird sie dem Bauherrn \xFC""bergeben.",
     "\x95 Es ist keine Unterlage zu erstellen!"},
};

// Uses a style sheet because native button styles may ignore a palette's background colour. Each
// call replaces the whole sheet, so repainting leaves nothing of the former colour.
void Paint(QPushButton& button, TColor color) {
    const QColor c = platform::widgets::ToQColor(color);
    button.setStyleSheet(QString("QPushButton { background-color: %1; color: white; font-weight: bold; border: 1px "
                                 "solid #404040; }")
                             .arg(c.name()));
}

QPushButton* ColourButton(QWidget* parent, const char* name, const char* caption, TColor color) {
    auto* b = new QPushButton(ToQ(caption), parent);
    b->setObjectName(name);
    b->setFixedSize(40, 40);
    Paint(*b, color);
    return b;
}

QLabel* WrapLabel(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(ToQ(text), parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

// False for a path that cannot be resolved, for a missing file and for a directory; stat is
// reached only with a resolved path.
bool IsFile(const std::string& path) {
    const std::optional<platform::os::NativePath> native = platform::os::ResolvePath(path);
    struct stat st;
    return native && ::stat(native->Bytes().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TEntAssResult EntAssResults(const TEntAssAnswers& a) {
    TEntAssResult r;
    // One open question is enough to stop: each line then carries the same request, and the
    // function returns before Complete is set, by which ShowResults decides whether to show the
    // details.
    for (TAnswer x : a)
        if (x == TAnswer::None) {
            r.Lines.fill(AnswerAll);
            return r;
        }
    r.Complete = true;
    // Takes the question number as printed on the page, so ja(1) reads a[0].
    auto ja = [&](int q) { return a[static_cast<size_t>(q - 1)] == TAnswer::Ja; };
    // Ja, Nein, Ja, Nein gives no, yes, no, yes: question 3 alone requires the coordinator and the
    // document, while the plan also needs question 4 or both 1 and 2. Ja, Ja, Nein, Nein requires
    // only the notice.
    const bool required[4] = {ja(1) && ja(2), ja(3), ja(3) && (ja(4) || (ja(1) && ja(2))), ja(3)};
    for (size_t i = 0; i < 4; ++i) {
        r.Lines[i] = required[i] ? Verdicts[i].Yes : Verdicts[i].No;
        r.Details[i] = required[i] ? Verdicts[i].YesDetail : InfoCaption;
    }
    return r;
}

std::array<std::pair<int, std::string>, 12> EntAssFormFields(const TEntAssAnswers& answers,
                                                              const std::array<std::string, 4>& lines,
                                                              const std::array<std::string, 4>& details) {
    std::array<std::pair<int, std::string>, 12> f;
    // The answers take array places 0 to 3 and field numbers 2 to 5. Anything but Ja is written as
    // "Nein".
    for (size_t q = 0; q < 4; ++q)
        f[q] = {static_cast<int>(q) + 2, answers[q] == TAnswer::Ja ? "Ja" : "Nein"};
    // Line and detail alternate after the answers: i = 0 fills f[4] and f[5] with fields 6 and 7,
    // i = 3 fills f[10] and f[11] with fields 12 and 13. The twelve fields thus run from 2 to 13
    // without a gap.
    for (size_t i = 0; i < 4; ++i) {
        f[4 + 2 * i] = {static_cast<int>(6 + 2 * i), lines[i]};
        f[5 + 2 * i] = {static_cast<int>(7 + 2 * i), details[i]};
    }
    return f;
}

TfrmEntAss::TfrmEntAss(QWidget* parent) : QDialog(parent) {
    frmEntAss = this;
    setObjectName("frmEntAss");
    setWindowTitle(ToQ(" Entscheidungshilfe Vorank\xFCndigung, Koordinator, TeSu-Plan"));
    resize(560, 500);
    auto* root = new QVBoxLayout(this);
    pcEntAss = new QStackedWidget(this);
    pcEntAss->setObjectName("pcEntAss");
    root->addWidget(pcEntAss, 1);

    // ---- page 1: questions 1 to 3
    tsbVorank = new QWidget(pcEntAss);
    tsbVorank->setObjectName("tsbVorank");
    auto* p1 = new QVBoxLayout(tsbVorank);
    // Builds one question row. The label and both buttons come in as references to the member
    // pointers, which are set here. The number is the question's place from 1 to 4, on which
    // Answer, ShowInfo and the button lookups rely.
    auto question = [this](QWidget* page, QVBoxLayout* lay, const char* labelName, const char* text,
                           const char* jaName, const char* neinName, QLabel*& label, QPushButton*& ja,
                           QPushButton*& nein, int number) {
        auto* row = new QHBoxLayout;
        label = WrapLabel(page, labelName, text);
        ja = ColourButton(page, jaName, "JA", JaColor);
        nein = ColourButton(page, neinName, "NEIN", NeinColor);
        row->addWidget(label, 1);
        row->addWidget(ja);
        row->addWidget(nein);
        lay->addLayout(row);
        auto* group = new QButtonGroup(page);
        ja->setCheckable(true);
        nein->setCheckable(true);
        group->addButton(ja);
        group->addButton(nein);
        group->setExclusive(true);
        // The number is captured by value, because the parameter is gone by the time a click
        // arrives.
        connect(ja, &QPushButton::clicked, this, [this, number] { Answer(number, TAnswer::Ja); });
        connect(nein, &QPushButton::clicked, this, [this, number] { Answer(number, TAnswer::Nein); });
    };
    question(tsbVorank, p1, "lblBDef",
             "1. Handelt es sich bei der zu bearbeitenden Baustelle um eine Baustelle, die der Definiton der "
             "Baustellenverordnung entspricht?",
             "cbtBDefJa", "cbtBDefNein", lblBDef, cbtBDefJa, cbtBDefNein, 1);
    question(tsbVorank, p1, "lblADauer",
             "2. Betr\xE4gt die voraussichtliche Dauer der Arbeiten mehr als 30 Arbeitstage und sind mehr als 20 "
             "Besch\xE4""ftigte gleichzeitig t\xE4tig oder betr\xE4gt der voraussichtliche Umfang der Arbeiten mehr "
             "als 500 PersonenTage?",
             "cbtADauerJa", "cbtADauerNein", lblADauer, cbtADauerJa, cbtADauerNein, 2);
    question(tsbVorank, p1, "lblMAGeber", "3. Werden auf der Baustelle Besch\xE4""ftigte mehrerer Arbeitgeber t\xE4tig?",
             "cbtMAGeberJa", "cbtMAGeberNein", lblMAGeber, cbtMAGeberJa, cbtMAGeberNein, 3);
    p1->addStretch(1);
    pcEntAss->addWidget(tsbVorank);

    // ---- page 2: question 4 and the information lines
    tbsKoord = new QWidget(pcEntAss);
    tbsKoord->setObjectName("tbsKoord");
    auto* p2 = new QVBoxLayout(tbsKoord);
    question(tbsKoord, p2, "lblGArbeiten",
             "4. Werden auf der Baustelle besonders gef\xE4hrliche Arbeiten nach Anhang II ausgef\xFChrt?",
             "cbtGArbeitenJa", "cbtGArbeitenNein", lblGArbeiten, cbtGArbeitenJa, cbtGArbeitenNein, 4);
    // Builds a line that explains the coordinator's duties or the document. The numbers 5 to 7
    // continue those of the questions, so ShowInfo handles both kinds alike.
    auto infoLine = [this, p2](const char* labelName, const char* text, const char* buttonName, QLabel*& label,
                               QPushButton*& button, int n) {
        auto* row = new QHBoxLayout;
        label = WrapLabel(tbsKoord, labelName, text);
        button = ColourButton(tbsKoord, buttonName, "Info", InfoColor);
        row->addWidget(label, 1);
        row->addWidget(button);
        p2->addLayout(row);
        // Hidden explicitly, so the line stays hidden when its page is shown; Answer reveals it
        // once question 4 is answered with Ja.
        label->setVisible(false);
        button->setVisible(false);
        connect(button, &QPushButton::clicked, this, [this, n] { ShowInfo(n); });
    };
    infoLine("lblInfo1",
             "Der Bauherr oder der von ihm nach \xA7 4 beauftragte Dritte kann die Aufgaben des Koordinators selbst "
             "wahrnehmen.",
             "cbtKoord1Info", lblInfo1, cbtKoord1Info, 5);
    infoLine("lblInfo2",
             "Geeignete Koordinatoren verf\xFCgen \xFC""ber baufachliche Kenntnisse, Sicherheitskenntnisse und "
             "Kentnisse des Gesundheitsschutzes sowie \xFC""ber entspr. Erfahrungen auf Baustellen.",
             "cbtKoord2Info", lblInfo2, cbtKoord2Info, 6);
    infoLine("lblInfo3",
             "Die Unterlage hat die erforderlichen, bei m\xF6glichen sp\xE4teren Arbeiten an der baulichen Anlage zu "
             "ber\xFC""cksichtigenden Angaben zu Sicherheit und Gesundheitsschutz zu enthalten.",
             "cbtKoord3Info", lblInfo3, cbtKoord3Info, 7);
    p2->addStretch(1);
    pcEntAss->addWidget(tbsKoord);

    // ---- page 3: results
    tbsErgebnis = new QWidget(pcEntAss);
    tbsErgebnis->setObjectName("tbsErgebnis");
    auto* p3 = new QVBoxLayout(tbsErgebnis);
    auto result = [this, p3](const char* name, const char* detailName, QLabel*& line, QLabel*& detail) {
        line = WrapLabel(tbsErgebnis, name, "");
        QFont f = line->font();
        f.setBold(true);
        f.setPointSize(f.pointSize() + 3);
        line->setFont(f);
        detail = WrapLabel(tbsErgebnis, detailName, InfoCaption);
        p3->addWidget(line);
        p3->addWidget(detail);
    };
    result("lblVorankErg", "lblVorankErgZ", lblVorankErg, lblVorankErgZ);
    result("lblKoordErg", "lblKoordErgZ", lblKoordErg, lblKoordErgZ);
    result("lblTeSuErg", "lblTeSuErgZ", lblTeSuErg, lblTeSuErgZ);
    result("lblUnterErg", "lblUnterErgZ", lblUnterErg, lblUnterErgZ);
    p3->addStretch(1);
    pcEntAss->addWidget(tbsErgebnis);

    // ---- information panel
    pnlInfo = new QWidget(this);
    pnlInfo->setObjectName("pnlInfo");
    // Needed for the cream colour: a plain QWidget does not fill its background from the palette
    // by itself.
    pnlInfo->setAutoFillBackground(true);
    QPalette pal = pnlInfo->palette();
    pal.setColor(QPalette::Window, platform::widgets::ToQColor(platform::widgets::clCream));
    pnlInfo->setPalette(pal);
    auto* info = new QHBoxLayout(pnlInfo);
    auto* icon = new QLabel(pnlInfo);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    memInfo = new QPlainTextEdit(pnlInfo);
    memInfo->setObjectName("memInfo");
    memInfo->setReadOnly(true);
    memInfo->setTabChangesFocus(true);
    memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    info->addWidget(icon);
    info->addWidget(memInfo, 1);
    root->addWidget(pnlInfo, 1);

    // ---- buttons
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const char* caption) {
        return AddButton(this, buttons, name, caption);
    };
    btnHelp = button("btnHelp", "&Hilfe");
    buttons->addStretch(1);
    btnUeber = button("btnUeber", "\xDC""bergabe an MS-&Word");
    btnZurueck = button("btnZurueck", "&Zur\xFC""ck");
    btnWeiter = button("btnWeiter", "&Weiter");
    btnAbbrechen = button("btnAbbrechen", "&Abbrechen");
    root->addLayout(buttons);
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(btnUeber, &QPushButton::clicked, this, [this] { btnUeberClick(); });
    connect(btnZurueck, &QPushButton::clicked, this, [this] { btnZurueckClick(); });
    connect(btnWeiter, &QPushButton::clicked, this, [this] { btnWeiterClick(); });
    connect(btnAbbrechen, &QPushButton::clicked, this, [this] { reject(); });
    InstallHelpKey(this);
    // Has to come last, since SetPage reaches the navigation buttons and the information panel,
    // which are created just above.
    FormCreate();
}

TfrmEntAss::~TfrmEntAss() {
    if (frmEntAss == this) frmEntAss = nullptr;
}

void TfrmEntAss::FormCreate() {
    memInfo->setPlainText(ToQ(DecisionInfoText(0)));
    SetPage(0);
}

// Shows the text for a question (1 to 4) or an information line (5 to 7) and greys its label as a
// mark that it was opened. Nothing here sets the colour back, so the mark stays for the life of
// the dialog.
void TfrmEntAss::ShowInfo(int n) {
    memInfo->setPlainText(ToQ(DecisionInfoText(n)));
    QLabel* labels[] = {lblBDef, lblADauer, lblMAGeber, lblGArbeiten, lblInfo1, lblInfo2, lblInfo3};
    // Keeps the index within the seven labels; with any other number only the text changes.
    if (n >= 1 && n <= 7) {
        QPalette pal = labels[n - 1]->palette();
        pal.setColor(QPalette::WindowText, platform::widgets::ToQColor(platform::widgets::clGray));
        labels[n - 1]->setPalette(pal);
    }
}

// The number must be 1 to 4 and is not checked here; Answer rejects others before PaintAnswer gets
// this far.
QPushButton* TfrmEntAss::JaButton(int q) const {
    QPushButton* b[] = {cbtBDefJa, cbtADauerJa, cbtMAGeberJa, cbtGArbeitenJa};
    return b[q - 1];
}

QPushButton* TfrmEntAss::NeinButton(int q) const {
    QPushButton* b[] = {cbtBDefNein, cbtADauerNein, cbtMAGeberNein, cbtGArbeitenNein};
    return b[q - 1];
}

void TfrmEntAss::PaintAnswer(int q) {
    const TAnswer a = answers_[static_cast<size_t>(q - 1)];
    Paint(*JaButton(q), a == TAnswer::Ja ? JaChosen : JaColor);
    Paint(*NeinButton(q), a == TAnswer::Nein ? NeinChosen : NeinColor);
    // The checked button of an exclusive group cannot be switched off directly. In a change from
    // Ja to Nein made by a call, the first line is ignored and checking the other button releases
    // it. setChecked does not emit clicked, so Answer is not entered again.
    JaButton(q)->setChecked(a == TAnswer::Ja);
    NeinButton(q)->setChecked(a == TAnswer::Nein);
}

// An answer can be changed but never taken back, as None is rejected along with question numbers
// outside 1 to 4.
void TfrmEntAss::Answer(int question, TAnswer answer) {
    if (question < 1 || question > 4 || answer == TAnswer::None) return;
    ShowInfo(question);
    answers_[static_cast<size_t>(question - 1)] = answer;
    PaintAnswer(question);
    if (question == 4) {
        // Works in both directions: changing question 4 from Ja to Nein hides the three lines and
        // their buttons again.
        const bool show = answer == TAnswer::Ja;
        for (QWidget* w : std::initializer_list<QWidget*>{lblInfo1, lblInfo2, lblInfo3, cbtKoord1Info,
                                                          cbtKoord2Info, cbtKoord3Info})
            w->setVisible(show);
    }
}

// The stack's own change signal is not connected, so a page set directly on pcEntAss would leave
// captions, panel and finishMark_ as they were for the former page.
void TfrmEntAss::SetPage(int index) {
    pcEntAss->setCurrentIndex(index);
    pcEntAssChange();
}

void TfrmEntAss::pcEntAssChange() {
    const int page = pcEntAss->currentIndex();
    // Each page starts with the general text again, whatever was opened on the one before.
    memInfo->setPlainText(ToQ(DecisionInfoText(0)));
    btnZurueck->setEnabled(page > 0);
    // One caption for each page, so a fourth page would need a fourth entry here as well as new
    // limits in btnWeiterClick.
    static const char* const captions[] = {"&Weiter", "&Ergebnis", "&Beenden"};
    btnWeiter->setText(ToQ(captions[page]));
    const bool last = page == 2;
    btnUeber->setVisible(last);
    pnlInfo->setVisible(!last);
    // From here on btnWeiter, now reading "&Beenden", closes the dialog instead of moving on.
    if (last) finishMark_ = true;
}

void TfrmEntAss::btnZurueckClick() {
    // Without this, the next click on btnWeiter after going back would close the dialog rather
    // than show the results again.
    finishMark_ = false;
    if (pcEntAss->currentIndex() > 0) SetPage(pcEntAss->currentIndex() - 1);
}

void TfrmEntAss::btnWeiterClick() {
    // Tested before the page moves, because SetPage sets the mark on arrival. The click on page
    // index 1 finds it false, moves to 2 and shows the results; only the following click accepts.
    if (finishMark_) {
        accept();
        return;
    }
    if (pcEntAss->currentIndex() < 2) SetPage(pcEntAss->currentIndex() + 1);
    // Results are worked out on each arrival, so answers changed after going back are taken into
    // account.
    if (pcEntAss->currentIndex() == 2) ShowResults();
}

void TfrmEntAss::ShowResults() {
    memInfo->setPlainText(ToQ(InfoCaption));
    const TEntAssResult r = EntAssResults(answers_);
    QLabel* lines[] = {lblVorankErg, lblKoordErg, lblTeSuErg, lblUnterErg};
    QLabel* details[] = {lblVorankErgZ, lblKoordErgZ, lblTeSuErgZ, lblUnterErgZ};
    for (size_t i = 0; i < 4; ++i) {
        lines[i]->setText(ToQ(r.Lines[i]));
        // The details appear only once all four questions are answered.
        details[i]->setVisible(r.Complete);
        if (r.Complete) details[i]->setText(ToQ(r.Details[i]));
    }
}

void TfrmEntAss::btnUeberClick() {
    // Joined without a separator, so SYSDATAPATH has to end in a backslash; the settings dialog
    // adds one when a folder is picked.
    const std::string path = KV_Einstellungen().SYSDATAPATH + EntAssTemplate;
    if (!IsFile(path)) {
        platform::win::MessageDlg("Datei: " + path + " nicht gefunden!", platform::win::TMsgDlgType::mtError,
                                  platform::win::mbOK);
        return;
    }
    // The texts are read back from the labels, so Word receives the wording that is on the page;
    // only the Ja and Nein fields come from answers_.
    std::array<std::string, 4> lines, details;
    QLabel* l[] = {lblVorankErg, lblKoordErg, lblTeSuErg, lblUnterErg};
    QLabel* d[] = {lblVorankErgZ, lblKoordErgZ, lblTeSuErgZ, lblUnterErgZ};
    for (size_t i = 0; i < 4; ++i) {
        lines[i] = FromQ(l[i]->text());
        details[i] = FromQ(d[i]->text());
    }
    const auto fields = EntAssFormFields(answers_, lines, details);
    ShowWaitForWord();
    // Covers both making the filled copy and starting the word processor, so a failure in either
    // gives the same message and leaves the dialog open.
    try {
        // Dereferenced without a test, relying on IsFile having resolved the same path above.
        const std::string native = platform::os::ResolvePath(path)->Bytes();
        StartWordProcessor(CreateFilledCopy(native, {fields.begin(), fields.end()}));
    } catch (const std::exception&) {
        platform::win::MessageDlg("Microsoft Word konnte nicht gestartet werden!", platform::win::TMsgDlgType::mtError,
                                  platform::win::mbOK);
    }
}

void TfrmEntAss::btnHelpClick() { ShowHelp(this, 13000); }

}  // namespace app
