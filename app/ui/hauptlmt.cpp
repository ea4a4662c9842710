// The hand-over of a measure to the planning program Lumetra3: the record
// on the clipboard, the notification, the contact check, Lumetra3's
// questions and warnings.
#include <QCoreApplication>

#include "app/core/globlib.h"
#include "app/ui/haupt.h"
#include "app/ui/lumetra.h"
#include "platform/win/clipboard.h"
#include "platform/win/prompt.h"
#include "platform/win/publishedwindow.h"

namespace app {

using platform::widgets::FromQ;
using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;
using platform::win::MessageDlg;
using platform::win::TMsgDlgType;

namespace {

// Lets the program handle what has arrived meanwhile: requests of other
// programs, posted window messages and Qt's own events.
void ProcessPendingMessages() {
    platform::win::ServeRemoteMessages(0);
    platform::win::PumpMessages();
    QCoreApplication::processEvents();
}

std::string Caption(const QLabel* label) { return FromQ(label->text()); }

// The long text of an entry of the table by its identifier.
std::string LongText(platform::memtable::TMemTable* table, std::string_view id) {
    // Without an open table the long text is empty rather than an error, so the record can still
    // be filled from the labels.
    if (!table || !table->Active()) return {};
    const platform::db::TVariant text = table->Lookup("ID", {std::string(id)}, "TEXTMEMO");
    // A null result is turned into an empty text, since the record holds plain strings.
    return platform::db::VarIsNull(text) ? std::string() : platform::db::VarToStr(text);
}

// The long texts of the node and its ancestors by level code.
template <class Assign>
void LongTextsByLevel(const TDBTreeList& tree, const TTreeListNode* node, platform::memtable::TMemTable* table,
                      Assign assign) {
    // Goes from the node upwards, so the deepest level is assigned first. The node without a
    // parent is not read, and the count of 64 bounds the climb.
    int steps = 0;
    for (const TTreeListNode* n = node; n && n->Parent() && steps < 64; n = n->Parent(), ++steps)
        assign(NodeLevel(tree, n), LongText(table, n->Key()));
}

// The texts of the selected rows of a grid, in the order of its selection
// list, joined by CR LF.
std::string SelectedTexts(platform::widgets::TDBGrid& grid,
                          const std::function<std::string(platform::db::TDataSet&)>& text) {
    platform::db::TDataSet* ds = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
    if (!ds || !ds->Active()) return {};
    std::string joined;
    bool first = true;
    for (platform::db::TBookmark b : grid.SelectedList()) {
        // Moves the data set itself to each selected row, because the text function reads the
        // current row. A bookmark that is no longer found is skipped and leaves no blank line.
        if (!ds->GotoBookmark(b)) continue;
        // The separator depends on the flag and not on the joined text, so a first row with an
        // empty text still keeps its line.
        if (!first) joined += "\r\n";
        joined += text(*ds);
        first = false;
    }
    return joined;
}

}  // namespace

void RegisterLumetraFormats() {
    // Registering a name again gives the same format number on Windows, so CopyExchangeToClipboard
    // can ask for it anew instead of keeping it.
    platform::win::RegisterClipboardFormat(TeSuClipboardFormat);
    platform::win::RegisterClipboardFormat(UnterClipboardFormat);
}

void TfrmHaupt::acSendToLMTExecute() { SendToLumetra(true); }
void TfrmHaupt::acSendToLMT2Execute() { SendToLumetra(false); }

void TfrmHaupt::SendToLumetra(bool withTop) {
    // Read before anything else, as NotifyLumetra decides by LumetraHandle whether there is a
    // program to notify.
    ReadLumetraHandle();
    switch (dxPage->ActivePageIndex()) {
    case pgTeSu: {
        const TTreeListNode* node = dxDBTeSuGK->FocusedNode();
        // Depth 4 is the level 'L' of the catalogue codes "DGTEL"; any other entry is passed over
        // without a message.
        if (node && node->Level() == 4) {
            // The order matters: the record is filled, then put on the clipboard, and only then is
            // the other program told to fetch it.
            FillTeSuExchange(withTop);
            CopyExchangeToClipboard("TeSu");
            NotifyLumetra("TeSu");
        }
        break;
    }
    case pgUnter: {
        const TTreeListNode* node = dxDBUnterUN->FocusedNode();
        // One deeper than in the catalogue, because this tree has the levels A, B, R, E and L
        // where the catalogue has G, T, E and L.
        if (node && node->Level() == 5) {
            FillUnterExchange(withTop);
            CopyExchangeToClipboard("Unter");
            NotifyLumetra("Unter");
        }
        break;
    }
    default: break;
    }
    ProcessPendingMessages();
}

void TfrmHaupt::FillTeSuExchange(bool withTop) {
    TKV_TeSuExchange& r = *TeSuExchange;
    // Without the top level its short text is sent empty. The short texts come from the path
    // labels, so these must already show the focused entry.
    r.Gewerk = withTop ? Caption(lblTeSuGewerk) : std::string();
    r.Taetig = Caption(lblTeSuTaetig);
    r.Gefahr = Caption(lblTeSuGefahr);
    r.Loesung = Caption(lblTeSuLoesung);
    r.Bestimm = SelectedTexts(*dxDBTeSuBE, [](platform::db::TDataSet& ds) { return ds.FieldByName("BES").AsString(); });
    r.RgwOrd = SelectedTexts(*dxDBTeSuRG, [](platform::db::TDataSet& ds) {
        return ds.FieldByName("RGW").AsString() + " " + ds.FieldByName("ORD").AsString();
    });
    // The record object is reused for each hand-over. Levels that are not on the path are not
    // assigned below, so their texts from the last time must go first.
    r.LTGewerk.clear();
    r.LTTaetig.clear();
    r.LTGefahr.clear();
    r.LTLoesung.clear();
    LongTextsByLevel(*dxDBTeSuGK, dxDBTeSuGK->FocusedNode(), dmDB ? &dmDB->kbmGK : nullptr,
                     [&r](char level, std::string text) {
                         switch (level) {
                         case 'G': r.LTGewerk = std::move(text); break;
                         case 'T': r.LTTaetig = std::move(text); break;
                         case 'E': r.LTGefahr = std::move(text); break;
                         case 'L': r.LTLoesung = std::move(text); break;
                         // The level 'D' ends here, as the record takes no long text for it.
                         default: break;
                         }
                     });
}

void TfrmHaupt::FillUnterExchange(bool withTop) {
    TKV_UnterExchange& r = *UnterExchange;
    r.Anlage = withTop ? Caption(lblUnterAnlage) : std::string();
    r.Bauteil = Caption(lblUnterBauteil);
    r.Arbeit = Caption(lblUnterArbeit);
    r.Gefahr = Caption(lblUnterGefahr);
    r.Loesung = Caption(lblUnterLoesung);
    // Emptied for the same reason as in FillTeSuExchange: only the levels on the path are assigned
    // afterwards.
    r.LTAnlage.clear();
    r.LTBauteil.clear();
    r.LTArbeit.clear();
    r.LTGefahr.clear();
    r.LTLoesung.clear();
    LongTextsByLevel(*dxDBUnterUN, dxDBUnterUN->FocusedNode(), dmDB ? &dmDB->kbmUN : nullptr,
                     [&r](char level, std::string text) {
                         switch (level) {
                         case 'A': r.LTAnlage = std::move(text); break;
                         case 'B': r.LTBauteil = std::move(text); break;
                         case 'R': r.LTArbeit = std::move(text); break;
                         case 'E': r.LTGefahr = std::move(text); break;
                         case 'L': r.LTLoesung = std::move(text); break;
                         default: break;
                         }
                     });
}

void TfrmHaupt::CopyExchangeToClipboard(std::string_view kind) {
    const bool tesu = kind == "TeSu";
    bool ok = false;
    // The window given here becomes the clipboard's owner when it is emptied; on Windows, setting
    // data fails after an emptying without an owner window.
    if (platform::win::OpenClipboard(messageWindow_)) {
        try {
            // Built before the clipboard is emptied, so that an exception while writing the record
            // leaves the former content in place.
            std::string stream = tesu ? WriteExchangeStream(*TeSuExchange) : WriteExchangeStream(*UnterExchange);
            const platform::win::UINT format =
                platform::win::RegisterClipboardFormat(tesu ? TeSuClipboardFormat : UnterClipboardFormat);
            // Both steps must succeed. If the emptying fails, no data is set and the user gets the
            // message below.
            ok = platform::win::EmptyClipboard() && platform::win::SetClipboardData(format, std::move(stream));
        } catch (const std::exception&) {
            ok = false;
        }
        // Closed in every case once it was opened.
        ok = platform::win::CloseClipboard() && ok;
    }
    if (!ok) MessageDlg(ClipboardFailedText, TMsgDlgType::mtInformation, platform::win::mbOK);
}

void TfrmHaupt::NotifyLumetra(std::string_view kind) {
    // Any kind other than "TeSu" counts as the documents page, as in CopyExchangeToClipboard.
    const platform::win::UINT msg = kind == "TeSu" ? WM_LMT_TESU : WM_LMT_UNTER;
    // A program that ended since its handle was read is treated as not running.
    if (LumetraHandle == 0 ||
        !platform::win::PostRemoteMessage(static_cast<platform::win::TRemoteHandle>(LumetraHandle), msg, 0, 0))
        MessageDlg(LumetraNotRunningText, TMsgDlgType::mtInformation, platform::win::mbOK);
}

void TfrmHaupt::WMLMTPing() {
    // Answers a ping with the same message. If no handle is found nothing is sent, and the user
    // sees no message about it.
    if (const int32_t handle = ReadLumetraHandle())
        platform::win::PostRemoteMessage(static_cast<platform::win::TRemoteHandle>(handle), WM_LMT_PING, 0, 0);
    ProcessPendingMessages();
}

void TfrmHaupt::WMCopyData(const platform::win::COPYDATASTRUCT* block) {
    const int32_t handle = ReadLumetraHandle();
    // While asking is on, each request brings up the question and its answer replaces ReplyCode.
    // Once it is off, the last ReplyCode answers later requests without a question.
    if (AskForPos) {
        const TQuestionAnswer answer = AskLumetraQuestion(QuestionText(block));
        ReplyCode = static_cast<int>(answer.ReplyCode);
        // The answer just given is still sent below; only the requests after it go without a
        // question.
        if (answer.StopAsking) {
            AskForPos = false;
            bsLMT3AskForPos->setText(platform::widgets::ToQ("ohne R\xFC""ckfrage"));
        }
    }
    // No answer goes to a program that is not there; a program that ends
    // while it handles the answer ends the wait.
    if (handle != 0 && ReplyCode != 0) {
        bool ok = false;
        // The reply code is itself the number of the message sent. The call reports through ok
        // whether the answer arrived, so a lost one can be shown to the user.
        platform::win::SendRemoteMessage(static_cast<platform::win::TRemoteHandle>(handle),
                                         static_cast<platform::win::UINT>(ReplyCode), 0, 0, &ok);
        if (!ok) MessageDlg(ReplyLostText, TMsgDlgType::mtWarning, platform::win::mbOK);
    }
    ProcessPendingMessages();
}

void TfrmHaupt::WMLMTNoGewerk() {
    // The handle is read again before the message box, which holds this method until the user
    // closes it.
    ReadLumetraHandle();
    MessageDlg(NoGewerkText, TMsgDlgType::mtWarning, platform::win::mbOK);
}

void TfrmHaupt::WMLMTNoAnlage() {
    ReadLumetraHandle();
    MessageDlg(NoAnlageText, TMsgDlgType::mtWarning, platform::win::mbOK);
}

void TfrmHaupt::WMLMTProfile() {
    ReadLumetraHandle();
    MessageDlg(ProfileText, TMsgDlgType::mtWarning, platform::win::mbOK);
}

void TfrmHaupt::bsLMT3AskForPosClick() {
    AskForPos = true;
    bsLMT3AskForPos->clear();
    // Drops the remembered answer, so that 0, which means no reply, stands until the next question
    // is answered.
    ReplyCode = 0;
}

// Returns true for a message handled here and false for any other, so that the caller can pass
// that one on.
bool TfrmHaupt::LumetraMessage(platform::win::UINT msg, platform::win::LPARAM lp) {
    switch (msg) {
    case WM_LMT_PING: WMLMTPing(); return true;
    // Only this message carries a pointer in lp. On Windows the block is valid just while the
    // message is being handled, so its contents must be read or copied before returning.
    case platform::win::WM_COPYDATA: WMCopyData(reinterpret_cast<const platform::win::COPYDATASTRUCT*>(lp)); return true;
    case WM_LMT_NOGEWERK: WMLMTNoGewerk(); return true;
    case WM_LMT_NOANLAGE: WMLMTNoAnlage(); return true;
    case WM_LMT_PROFILE: WMLMTProfile(); return true;
    default: return false;
    }
}

}  // namespace app
