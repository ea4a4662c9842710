/*
 * Keeps one shared record that the window procedure fills and Vexo6_Update works off. A load
 * message splits the script into pending lines and a stop drops them; no script line runs inside
 * the window procedure, so a mask takes effect only at the next update. Each line is then split
 * into a name and arguments and passed to browser::sonderbefehle. The window class has to be
 * registered before a window of it is created.
 */
#include "enginestandin.h"

#include "BROWSER/sonderbefehle.h"
#include "BROWSER/text.h"

namespace viewer {

namespace w = platform::win;

TEngineRecord& EngineRecord() {
    // Created at the first call and kept until the program ends, so messages and steps add up
    // across tests unless a caller resets them.
    static TEngineRecord r;
    return r;
}

namespace {

w::LRESULT EngineProc(w::HWND hwnd, w::UINT msg, w::WPARAM wp, w::LPARAM lp) {
    TEngineRecord& r = EngineRecord();
    switch (msg) {
        case w::WM_USER:
            if (wp == kEngineStop) {
                r.Messages.push_back("stop");
                r.Pending.clear();
            } else if (wp == kEngineLoad) {
                const auto* load = reinterpret_cast<const s_load*>(lp);
                r.Messages.push_back("load");
                // The text is copied, so the sender's buffer is needed only during the message. A
                // null record or null text counts as an empty mask.
                r.Mask = load && load->mask_buff ? load->mask_buff : "";
                r.Pending.clear();
                size_t i = 0;
                while (i < r.Mask.size()) {
                    size_t e = r.Mask.find_first_of("\r\n", i);
                    if (e == std::string::npos) e = r.Mask.size();
                    // Splitting at either character makes "\r\n" yield an empty piece between the
                    // two, which is skipped here along with blank lines.
                    if (e > i) r.Pending.push_back(r.Mask.substr(i, e - i));
                    i = e + 1;
                }
            }
            return 0;
        case w::WM_KEYDOWN:
            r.Messages.push_back("key " + std::to_string(wp));
            return 0;
        case w::WM_SIZE:
            r.Messages.push_back("size " + std::to_string(w::LOWORD(static_cast<uintptr_t>(lp))) + "x" +
                                 std::to_string(w::HIWORD(static_cast<uintptr_t>(lp))));
            return 0;
        case w::WM_ERASEBKGND:
            return w::DefWindowProc(hwnd, msg, wp, lp);
        default:
            return w::DefWindowProc(hwnd, msg, wp, lp);
    }
}

// "NAME a,b,c": the command name and its comma-separated arguments.
void RunLine(const std::string& line) {
    const size_t blank = line.find(' ');
    // Without a blank, find gives npos and the whole line becomes the name.
    const std::string name = line.substr(0, blank);
    std::vector<std::string> args;
    if (blank != std::string::npos) {
        std::string rest = line.substr(blank + 1);
        size_t i = 0;
        // The "<=" keeps an empty last argument: "a," gives "a" and "", and a name followed by
        // just a blank gives one empty argument.
        while (i <= rest.size()) {
            size_t c = rest.find(',', i);
            if (c == std::string::npos) c = rest.size();
            args.push_back(rest.substr(i, c - i));
            i = c + 1;
        }
    }
    // Lines that start with a semicolon or a blank are skipped.
    if (!name.empty() && name[0] != ';') browser::sonderbefehle(name, args);
}

}  // namespace

void RegisterEngineWindow(w::HINSTANCE module) {
    if (w::IsClassRegistered("vexo6win")) return;
    w::WNDCLASS wc;
    wc.style = w::CS_HREDRAW | w::CS_VREDRAW;
    wc.lpfnWndProc = EngineProc;
    wc.hInstance = module;
    wc.background = w::RGB(0, 0, 0);
    wc.lpszClassName = "vexo6win";
    w::RegisterClass(wc);
}

void Vexo6_Update() {
    TEngineRecord& r = EngineRecord();
    ++r.Steps;
    // The lines run one after another; a line that loads another mask
    // replaces what is pending.
    while (!r.Pending.empty()) {
        const std::string line = r.Pending.front();
        // The line is copied and removed before it runs. It may load another mask and refill
        // Pending; removing it afterwards would take away the first line of the new mask.
        r.Pending.erase(r.Pending.begin());
        RunLine(line);
    }
}

}  // namespace viewer
