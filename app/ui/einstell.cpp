/*
 * Lets the user edit a shared settings object. The constructor builds the controls and ends in
 * FormCreate, which loads the stored values into them and disables controls by the write flags.
 * Edits stay in the controls until btnOKClick copies them into settings_ and saves; Cancel, Esc
 * and the close box end in done(mrCancel) and store nothing. While open, the dialog holds the
 * application's hint handler, which feeds the help panel. FormClose clears that handler, but only
 * while the instance pointer still names this dialog.
 */
#include "app/ui/einstell.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "app/core/einstellungen.h"
#include "app/ui/htmlhelp.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace app {

using platform::widgets::FromQ;
using platform::widgets::ToQ;

namespace {

// Set by the constructor, cleared by the destructor. A second dialog built while one is open takes
// the pointer over; the older one then leaves the hint handler alone, because FormClose compares
// the pointer first.
TfrmEinstell* instance = nullptr;

constexpr const char* NoHintText =
    "Bewegen Sie den Mauscursor auf ein Eingabefeld oder ein Objekt um den dazugeh\xF6rigen Hilfetext anzuzeigen";
// Shown by ShowHint only when neither file can be written; with one of them writable the panel
// keeps the ordinary text.
constexpr const char* LockedText =
    "Beide Einstellungsdateien sind vermutlich vomAdministrator gesperrt worden, so da\xDF Sie "
    "keine\xC4nderungen an den Einstellungen vornehmen k\xF6nnen!";
constexpr const char* TbgWarning =
    "Die CD \"Kompendium Arbeitsschutz\" der TBG\r\nAusgabe 10/2001 vom Jedermann-Divuru\r\nist nicht installiert!"
    "\r\n\r\n"
    "Sie erhalten diese CD bei Ihrer zust\xE4ndigen TBG\r\n"
    "oder direkt beim Verlag Jedermann-Divuru.\r\n"
    "Bitte wenden Sie sich an eine dieser Stellen.";

QComboBox* PickList(QWidget* parent, const char* name, std::initializer_list<const char*> values) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Only the list's values can be chosen; the text may show another
    // value read from the file.
    box->setEditable(true);
    // lineEdit() is null until the box is editable, so setEditable has to come first.
    box->lineEdit()->setReadOnly(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const char* v : values) box->addItem(ToQ(v));
    return box;
}

// The decimal number of a text; the default when it is none.
int NumberOf(const std::string& text, int fallback) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // The whole text must be a positive number: "05" gives 5, while "", "0", "-3", "30 s" and a
    // number too large for int all give the fallback.
    return r.ec == std::errc() && r.ptr == end && value > 0 ? value : fallback;
}

// File names are appended to these paths without a separator, as the decision assistant does with
// SYSDATAPATH, so a chosen folder has to end in a backslash. "C:\Daten" becomes "C:\Daten\"; a
// path that already ends in one is unchanged.
std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

}  // namespace

// Read-only stops typing, so the text changes only through setText, which the browse handlers call
// after a folder was chosen. The icon is a child of the line edit, so disabling the field also
// stops a click on it.
TButtonEdit::TButtonEdit(QWidget* parent, const char* name) : QLineEdit(parent) {
    setObjectName(name);
    setReadOnly(true);
    button_ = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    button_->setObjectName(QString(name) + "Button");
}

TfrmEinstell* TfrmEinstell::Instance() { return instance; }

// The settings are held by reference, so they must outlive the dialog.
TfrmEinstell::TfrmEinstell(TKV_Einstellungen& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    instance = this;
    setObjectName("frmEinstell");
    setWindowTitle(ToQ(" Einstellungen"));
    platform::widgets::SetHelpContext(this, 16000);

    // Created without a parent; it gets its owner when the main layout takes it in with addLayout
    // below.
    auto* grid = new QGridLayout;
    auto addRow = [&](int row, const char* caption, QWidget* control) {
        auto* label = new QLabel(ToQ(caption), this);
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
    };
    dxDBDataPath = new TButtonEdit(this, "dxDBDataPath");
    dxSysDataPath = new TButtonEdit(this, "dxSysDataPath");
    dxARVInfo = PickList(this, "dxARVInfo", {"<Keine>", "2001/2002", "2002/2003", "2003/2004"});
    dxTBGInfo = PickList(this, "dxTBGInfo", {"<Keine>", "09/1999", "10/2001", "10/2002"});
    // A stored rate of 5 is shown as "5", not as the list's "05"; both are read back as 5.
    dxDBRefreshRate = PickList(this, "dxDBRefreshRate", {"60", "45", "30", "15", "10", "05"});
    dxBestCheck = new QCheckBox(ToQ("Bestimmungen autom. markieren"), this);
    dxBestCheck->setObjectName("dxBestCheck");
    dxRegelWCheck = new QCheckBox(ToQ("Regelwerke autom. markieren"), this);
    dxRegelWCheck->setObjectName("dxRegelWCheck");
    addRow(0, "Datenbank-Pfad", dxDBDataPath);
    addRow(1, "System-Daten Pfad", dxSysDataPath);
    addRow(2, "Ausgabe der Arvelo CD", dxARVInfo);
    addRow(3, "Ausgabe der Info-CD der TBG", dxTBGInfo);
    addRow(4, "DB-Refresh Rate / s", dxDBRefreshRate);
    grid->addWidget(dxBestCheck, 5, 1);
    grid->addWidget(dxRegelWCheck, 6, 1);

    using platform::widgets::SetHelpContext;
    using platform::widgets::SetHint;
    // A hint holds a short and a long text parted by a bar; ShowHint puts the long one into the
    // help panel.
    SetHint(dxDBDataPath,
            "Pfad in dem die Datenbanken gespeichert werden|Beachten Sie, da\xDF wenn Sie den Datenpfad \xE4ndern, Sie "
            "auch sicherstellen m\xFCssen, da\xDF die Datenbanken auch im angegeben Verzeichnis liegen. D.h. Sie "
            "m\xFCssen erst die DB kopieren, dann den Datenpfad \xE4ndern.");
    SetHint(dxSysDataPath,
            "Pfad in dem die Systemdaten gespeichert werden|Beachten Sie, da\xDF wenn Sie diesen Pfad \xE4ndern, Sie "
            "auch sicherstellen m\xFCssen, da\xDF die Dateien auch im angegeben Verzeichnis liegen. D.h. Sie m\xFCssen "
            "erst die Dateien kopieren, dann den Systemdatenpfad \xE4ndern.");
    SetHint(dxARVInfo,
            "Welche Ausgabe der Arvelo CD haben Sie?|Hier w\xE4hlen Sie die Ausgabe der Arvelo CD, mit der Sie "
            "normalerweise arbeiten.");
    SetHint(dxTBGInfo,
            "Welche Ausgabe der Info-CD der TBG haben Sie?|Hier w\xE4hlen Sie die Ausgabe der Info-CD der TBG, mit der "
            "Sie normalerweise arbeiten.");
    SetHint(dxDBRefreshRate,
            "Auswahl der DB-Refresh-Rate|Hiermit w\xE4hlen Sie aus, in welchen Zeitabst\xE4nden das Programm pr\xFC"
            "ft, ob evtl. neuere Daten von anderen Usern vorliegen, welche dann mit der Refresh-Taste eingelesen "
            "werden k\xF6nnen.");
    // The literal is split after \xDC because a hex escape takes in every hex digit that follows,
    // and the b and e of the next word are such digits.
    SetHint(dxBestCheck,
            "Markiert autom. immer alle Bestimmungen|Hiermit legen Sie fest, da\xDF vor der \xDC"
            "bergabe von Daten an Lumetra immer alle Bestimmungen zur ausgew\xE4hlten Gef\xE4hrdung markiert und "
            "\xFC" "bergeben werden.");
    SetHint(dxRegelWCheck,
            "Markiert autom. immer alle Regelwerke|Hiermit legen Sie fest, da\xDF vor der \xDC"
            "bergabe von Daten an Lumetra immer alle Regelwerke zur ausgew\xE4hlten L\xF6sung markiert und "
            "\xFC" "bergeben werden.");
    SetHelpContext(dxDBDataPath, 16100);
    SetHelpContext(dxSysDataPath, 16200);
    SetHelpContext(dxARVInfo, 16300);
    SetHelpContext(dxTBGInfo, 16400);
    SetHelpContext(dxDBRefreshRate, 16500);
    SetHelpContext(dxBestCheck, 16600);
    SetHelpContext(dxRegelWCheck, 16700);

    pnlHelp = new QWidget(this);
    pnlHelp->setObjectName("pnlHelp");
    // A plain QWidget does not paint its palette's Window colour by itself; without this the cream
    // would not show.
    pnlHelp->setAutoFillBackground(true);
    QPalette cream = pnlHelp->palette();
    cream.setColor(QPalette::Window, platform::widgets::ToQColor(platform::widgets::clCream));
    pnlHelp->setPalette(cream);
    auto* helpRow = new QHBoxLayout(pnlHelp);
    auto* icon = new QLabel(pnlHelp);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    helpRow->addWidget(icon, 0, Qt::AlignTop);
    lblHelp = new QLabel(pnlHelp);
    lblHelp->setObjectName("lblHelp");
    lblHelp->setWordWrap(true);
    lblHelp->setMinimumHeight(60);
    helpRow->addWidget(lblHelp, 1);

    btnOK = new QPushButton(ToQ("&OK"), this);
    btnOK->setObjectName("btnOK");
    btnAbbruch = new QPushButton(ToQ("&Abbrechen"), this);
    btnAbbruch->setObjectName("btnAbbruch");
    btnHelp = new QPushButton(ToQ("&Hilfe"), this);
    btnHelp->setObjectName("btnHelp");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAbbruch);
    buttons->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(pnlHelp);
    layout->addLayout(buttons);
    resize(460, 360);

    connect(dxDBDataPath->Button(), &QAction::triggered, this, [this] { dxDBDataPathButtonClick(); });
    connect(dxSysDataPath->Button(), &QAction::triggered, this, [this] { dxSysDataPathButtonClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnAbbruch, &QPushButton::clicked, this, [this] { btnAbbruchClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    InstallHelpKey(this);
    // Runs last: it fills the controls and calls ShowHint, which writes to lblHelp, so they must
    // all exist.
    FormCreate();
}

TfrmEinstell::~TfrmEinstell() {
    // Has to run before the pointer is cleared, since FormClose does nothing once instance is no
    // longer this dialog. The hint handler would otherwise keep calling into a destroyed object.
    FormClose();
    if (instance == this) instance = nullptr;
}

void TfrmEinstell::FormCreate() {
    settings_.CheckSettingsWritable("SET");
    settings_.CheckSettingsWritable("INI");
    settings_.LoadSettings("SET");
    dxDBDataPath->setText(ToQ(settings_.DBDATAPATH));
    dxSysDataPath->setText(ToQ(settings_.SYSDATAPATH));
    kvDBPathDialog.SetSelectedItem(settings_.DBDATAPATH);
    kvSysPathDialog.SetSelectedItem(settings_.SYSDATAPATH);
    dxARVInfo->setEditText(ToQ(settings_.ARVINFO));
    dxTBGInfo->setEditText(ToQ(settings_.TBGINFO));
    dxDBRefreshRate->setEditText(QString::number(settings_.DBREFRATE));
    dxBestCheck->setChecked(settings_.BESTCHECK);
    dxRegelWCheck->setChecked(settings_.REGELWCHECK);

    dxDBDataPath->setEnabled(SetWritable);
    dxSysDataPath->setEnabled(SetWritable);
    dxARVInfo->setEnabled(IniWritable);
    dxTBGInfo->setEnabled(IniWritable);
    dxDBRefreshRate->setEnabled(IniWritable);
    // One writable file is enough for OK; with neither, only leaving without saving remains.
    btnOK->setEnabled(SetWritable || IniWritable);

    // The handler captures this, so it must be removed before the dialog is gone; FormClose does
    // that.
    platform::widgets::SetOnHint([this] { ShowHint(); });
    ShowHint();
}

void TfrmEinstell::ShowHint() {
    const std::string hint = platform::widgets::GetLongHint(platform::widgets::ApplicationHint());
    if (!hint.empty()) lblHelp->setText(ToQ(hint));
    else if (SetWritable || IniWritable) lblHelp->setText(ToQ(NoHintText));
    else lblHelp->setText(ToQ(LockedText));
}

void TfrmEinstell::dxDBDataPathButtonClick() {
    // Browsing starts from the path now in the field, which may differ from the loaded one after
    // an earlier choice.
    kvDBPathDialog.SetSelectedItem(FromQ(dxDBDataPath->text()));
    if (kvDBPathDialog.Execute()) dxDBDataPath->setText(ToQ(WithBackslash(kvDBPathDialog.SelectedItem())));
}

void TfrmEinstell::dxSysDataPathButtonClick() {
    kvSysPathDialog.SetSelectedItem(FromQ(dxSysDataPath->text()));
    if (kvSysPathDialog.Execute()) dxSysDataPath->setText(ToQ(WithBackslash(kvSysPathDialog.SelectedItem())));
}

void TfrmEinstell::btnOKClick() {
    // A disabled path or edition field still holds the text FormCreate loaded, so copying it back
    // leaves that setting as it was.
    settings_.DBDATAPATH = FromQ(dxDBDataPath->text());
    settings_.SYSDATAPATH = FromQ(dxSysDataPath->text());
    settings_.ARVINFO = FromQ(dxARVInfo->currentText());
    settings_.TBGINFO = FromQ(dxTBGInfo->currentText());
    // A typed rate beyond a day would overflow the timer's milliseconds.
    settings_.DBREFRATE = std::min(NumberOf(FromQ(dxDBRefreshRate->currentText()), settings_.DBREFRATE), MaxRefreshRate);
    settings_.BESTCHECK = dxBestCheck->isChecked();
    settings_.REGELWCHECK = dxRegelWCheck->isChecked();
    // Asked again right before saving, since a file may have been locked or released while the
    // dialog stood open.
    settings_.CheckSettingsWritable("SET");
    settings_.CheckSettingsWritable("INI");
    settings_.SaveSettings("ALL");
    // The values are already saved here, so the box only informs: the chosen edition is kept and
    // the dialog still closes with mrOk.
    if (settings_.TBGINFO == "09/1999")
        platform::win::MessageDlg(TbgWarning, platform::win::TMsgDlgType::mtWarning, platform::win::mbOK);
    done(mrOk);
}

void TfrmEinstell::btnAbbruchClick() { done(mrCancel); }

void TfrmEinstell::btnHelpClick() { ShowHelp(this, 0); }

// Reached from done, closeEvent and the destructor, so it can run several times for one closing; a
// repeat just sets the handler to null again.
void TfrmEinstell::FormClose() {
    if (instance == this) platform::widgets::SetOnHint(nullptr);
}

// For a visible dialog QDialog's handler calls reject(), which leads to done(mrCancel), so the
// result is already set when FormClose runs here.
void TfrmEinstell::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    FormClose();
}

void TfrmEinstell::done(int result) {
    QDialog::done(result);
    FormClose();
}

}  // namespace app
