/*
 * Carries out script commands by name. The dispatcher at the end compares the name with the known
 * commands and hands the arguments to a small helper or straight to the host. The three
 * function-local objects at the top live as long as the program and are the state shared with
 * other code.
 */
#include "BROWSER/sonderbefehle.h"

#include "BROWSER/browserhost.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"

namespace browser {

THtmlArea& HtmlArea() {
    static THtmlArea a;
    return a;
}

TBisherigeThemen& BisherigeThemen() {
    static TBisherigeThemen t;
    return t;
}

TTitelTexte& TitelTexte() {
    static TTitelTexte t;
    return t;
}

namespace {

// Scripts may leave out arguments; a missing one reads as an empty string.
std::string Arg(const std::vector<std::string>& args, size_t i) { return i < args.size() ? args[i] : std::string(); }

void Title(const std::vector<std::string>& args) {
    std::string text = Arg(args, 0);
    for (char& c : text)
        if (c == '@') c = ',';
    // The title is set before the topic is recorded, because the entry asks the host for the page
    // title.
    Host().SetzeTitel(text);
    BisherigeThemen().Add(Host().SeitenTitel(), Host().GetCurFilename());
}

void Html(const std::vector<std::string>& args) {
    THtmlArea area{Host().mtoi(Arg(args, 0)), Host().mtoi(Arg(args, 1)), Host().mtoi(Arg(args, 2)),
                   Host().mtoi(Arg(args, 3))};
    // A new layout is requested only when the area really changes, and the new area is stored
    // before it.
    if (!(area == HtmlArea())) {
        HtmlArea() = area;
        Host().NewSize(1);
    }
    if (args.size() > 4 && !args[4].empty()) {
        // The folder and the flag must be set before the link is followed.
        DataFolderCurrent();
        Dispatch().FromHtmlCommand = true;
        Cmd_Hyperlink(args[4]);
    }
}

// The name is relative, so the data folder has to be made current first; otherwise repeated
// commands would start from the folder set last.
void Subfolder(std::string_view name, std::string_view content) {
    DataFolderCurrent();
    SetCurrentDir(name);
    Folders().ContentFolder = std::string(content);
}

void Inhalt(const std::vector<std::string>& args) {
    const int flag = myatoi(Arg(args, 0));
    const bool closed = Host().SplitPosition() == 0;
    // The host is called only when the wanted state differs from the present one; a split position
    // of 0 counts as closed.
    if ((flag == 1 && closed) || (flag == 0 && !closed)) Host().ZeigeInhaltFenster();
}

void Preview2() {
    Host().SetPendingTarget("_new");
    TUnpackFile f;
    f.file = OpenContentFile("unf_vors.htm");
    if (!f) return;
    Host().ZeigeHtml(unpack_read_all(f, 32000));
}

void KapitelDat(const std::vector<std::string>& args) {
    const std::string& text = Host().mtoi(Arg(args, 0)) != 0 ? TitelTexte().Heading : TitelTexte().BookTitle;
    std::string_view rest = text;
    // Passes on at most four lines. A run of line ends counts as one break, so "A\r\n\r\nB" gives
    // the two lines "A" and "B".
    for (int line = 0; line < 4 && !rest.empty(); ++line) {
        size_t end = 0;
        while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r') ++end;
        Host().Interpreter_Zeile(rest.substr(0, end));
        rest.remove_prefix(end);
        while (!rest.empty() && (rest[0] == '\n' || rest[0] == '\r')) rest.remove_prefix(1);
    }
    // A title status of 2 is left as it is.
    if (Host().TitelStatus() != 2) Host().SetTitelStatus(1);
}

}  // namespace

void sonderbefehle(std::string_view name, const std::vector<std::string>& args) {
    if (IEquals(name, "TITLE")) return Title(args);
    if (IEquals(name, "HTML")) return Html(args);
    if (IEquals(name, "CD_INHALT")) return Subfolder("inh_baus", "");
    if (IEquals(name, "CD_MASK1024")) return Subfolder("mask1024", "mask1024");
    if (IEquals(name, "INHALT")) return Inhalt(args);
    if (IEquals(name, "PREVIEW2")) return Preview2();
    if (IEquals(name, "PREVIEW")) return Host().Navigiere("javascript:submitform('preview')");
    if (IEquals(name, "KAPITELDAT")) return KapitelDat(args);
    if (IStartsWith(name, "JIV_")) {
        // The whole name goes along with the first argument: "JIV_X" with "5" is sent as
        // "JIV_X,5".
        Host().Funktion("Trainer_Befehl", std::string(name) + "," + Arg(args, 0));
        return;
    }
    if (IStartsWith(name, "PFAD")) {
        Host().Funktion("Analyse_Befehl", std::to_string(Host().mtoi(Arg(args, 0))));
        return;
    }
    if (IStartsWith(name, "AMS_PFAD")) Host().Funktion("LeseOrdJsSeiten", "");
}

}  // namespace browser
