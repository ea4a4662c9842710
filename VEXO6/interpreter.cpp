// The mask-script language: lexical rules, commands, expressions, labels and
// the cooperative threads.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "VEXO6/buffers.h"
#include "VEXO6/engine.h"
#include "VEXO6/scripttext.h"
#include "platform/os/clock.h"

namespace vexo6 {

namespace {

// Last has to alias the final enumerator, because EveryCommandOnce counts up to it. A command
// added behind Bar without moving Last would escape the compile-time check.
enum class Cmd {
    Wait, Back, Veff, Load, Time, Ende, Blit, Wind, Tran, Bild, Sync, Text, Scha, Mark,
    Xabs, Yabs, Offx, Offy, Setx, Font, Tast, EndTast, Map, If, For, Next, Goto, Label, Merk,
    Loop, Italic, EndItalic, Underline, EndUnderline, Bold, Medium, EndBold, SendMci, Mask,
    Varn, VarnLo, Vari, Varn2, Out, Tbli, Exec, SpriteKill, SpriteDrop, Sprite, Inpu, Thread,
    Play, WaitMci, Ahref, EndA, Quit, Repeat, Checkbox, Gosub, Return, Include, Map2, Tast2,
    Stretch, AllowNewSize, Zufall, Clear, History, ReadVars, Bar, Last = Bar
};

// The yields flag becomes the return value of RunCommand. True ends the thread's turn in the
// current step, false lets the same thread go on with its next element.
struct CommandInfo {
    std::string_view name;
    Cmd cmd;
    bool yields;
};

// In the order the names are tested.
inline constexpr CommandInfo kCommands[] = {
    {"WAIT", Cmd::Wait, true},         {"BACK", Cmd::Back, true},
    {"VEFF", Cmd::Veff, true},         {"LOAD", Cmd::Load, true},
    {"TIME", Cmd::Time, false},        {"ENDE", Cmd::Ende, true},
    {"BLIT", Cmd::Blit, false},        {"WIND", Cmd::Wind, true},
    {"TRAN", Cmd::Tran, false},        {"BILD", Cmd::Bild, true},
    {"SYNC", Cmd::Sync, true},         {"TEXT", Cmd::Text, false},
    {"SCHA", Cmd::Scha, false},        {"MARK", Cmd::Mark, false},
    {"XABS", Cmd::Xabs, false},        {"YABS", Cmd::Yabs, false},
    {"OFFX", Cmd::Offx, false},        {"OFFY", Cmd::Offy, false},
    {"SETX", Cmd::Setx, false},        {"FONT", Cmd::Font, false},
    {"TAST", Cmd::Tast, false},        {"/TAST", Cmd::EndTast, false},
    {"MAP", Cmd::Map, false},          {"IF", Cmd::If, false},
    {"FOR", Cmd::For, false},          {"NEXT", Cmd::Next, false},
    {"GOTO", Cmd::Goto, false},        {"", Cmd::Label, false},
    {"MERK", Cmd::Merk, false},        {"LOOP", Cmd::Loop, false},
    {"I", Cmd::Italic, false},         {"/I", Cmd::EndItalic, false},
    {"U", Cmd::Underline, false},      {"/U", Cmd::EndUnderline, false},
    {"B", Cmd::Bold, false},           {"B1", Cmd::Medium, false},
    {"/B", Cmd::EndBold, false},       {"SENDMCI", Cmd::SendMci, true},
    {"MASK", Cmd::Mask, true},         {"VARN", Cmd::Varn, false},
    {"VARNLO", Cmd::VarnLo, false},    {"VARI", Cmd::Vari, false},
    {"VARN2", Cmd::Varn2, false},      {"OUT", Cmd::Out, false},
    {"TBLI", Cmd::Tbli, false},        {"EXEC", Cmd::Exec, true},
    {"SPRITEKILL", Cmd::SpriteKill, false}, {"SPRITEDROP", Cmd::SpriteDrop, false},
    {"SPRITE", Cmd::Sprite, false},    {"INPU", Cmd::Inpu, true},
    {"THREAD", Cmd::Thread, false},    {"PLAY", Cmd::Play, true},
    {"WAITMCI", Cmd::WaitMci, true},   {"AHREF", Cmd::Ahref, false},
    {"/A", Cmd::EndA, false},          {"QUIT", Cmd::Quit, false},
    {"REPEAT", Cmd::Repeat, false},    {"CHECKBOX", Cmd::Checkbox, false},
    {"GOSUB", Cmd::Gosub, false},      {"RETURN", Cmd::Return, false},
    {"INCLUDE", Cmd::Include, false},  {"MAP2", Cmd::Map2, false},
    {"TAST2", Cmd::Tast2, false},      {"STRETCH", Cmd::Stretch, false},
    {"ALLOWNEWSIZE", Cmd::AllowNewSize, false}, {"ZUFALL", Cmd::Zufall, false},
    {"CLEAR", Cmd::Clear, false},      {"HISTORY", Cmd::History, false},
    {"READVARS", Cmd::ReadVars, false}, {"!", Cmd::Bar, false},
};

// Walks the enum from 0 to Last and counts the table rows for each value. A command with no row,
// or with two, stops the build instead of becoming unreachable or ambiguous at run time.
constexpr bool EveryCommandOnce() {
    for (int k = 0; k <= static_cast<int>(Cmd::Last); ++k) {
        int n = 0;
        for (const auto& e : kCommands) n += static_cast<int>(e.cmd) == k;
        if (n != 1) return false;
    }
    return true;
}
static_assert(EveryCommandOnce());

// Compares whole names without regard to case, so VARN does not catch VARN2. An empty name finds
// the Label row, which is how "|:start|" becomes a label definition. The result points into the
// constant table and stays valid.
const CommandInfo* FindCommand(std::string_view name) {
    for (const auto& e : kCommands)
        if (IEquals(e.name, name)) return &e;
    return nullptr;
}

// Keeps the low 32 bits of a wide result, so 4294967297 becomes 1 and 2147483648 becomes
// -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Script arithmetic wraps around at 32 bits. The work is done on unsigned values because signed
// overflow is undefined in C++. An operator that is not listed returns the left operand unchanged.
int32_t Apply(int32_t a, char op, int32_t b) {
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case '+': return static_cast<int32_t>(ua + ub);
    case '-': return static_cast<int32_t>(ua - ub);
    case '*': return static_cast<int32_t>(ua * ub);
    case '/':
        // A script can divide by zero without stopping the program; the result is defined as 0.
        if (b == 0) return 0;
        // The true quotient 2147483648 does not fit in 32 bits and the division would be
        // undefined, so the wrapped value, which equals a, is returned.
        if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;
        return a / b;
    }
    return a;
}

// Decimal digits at s[i]; none: false.
bool ParseDigits(std::string_view s, size_t& i, int32_t& value) {
    // On return i stands behind the last digit, so a caller can go on reading from there. Without
    // digits i stays put and value is 0. Long numbers wrap: "4294967297" gives 1.
    const size_t start = i;
    uint32_t v = 0;
    while (i < s.size() && IsDigit(s[i])) v = v * 10u + static_cast<uint32_t>(s[i++] - '0');
    value = static_cast<int32_t>(v);
    return i > start;
}

}  // namespace

// The list includes the empty name of the label command and "!", followed by the names that
// Befehl_Box may handle.
std::vector<std::string> ScriptCommandNames() {
    std::vector<std::string> names;
    for (const auto& e : kCommands) names.emplace_back(e.name);
    for (std::string_view box : BoxCommandNames()) names.emplace_back(box);
    return names;
}

// ---------------------------------------------------------------- errors

void Engine::ErrMsg(const char* format, ...) {
    // vsnprintf cuts the message at 1023 characters. The line number is appended afterwards to a
    // std::string, so a long message cannot push it out. Script text has to be passed through %s,
    // because format is read as a printf pattern.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string text = buffer;
    char line[32];
    std::snprintf(line, sizeof line, " [Zeile: %d]", maske_.zeile);
    text += line;
    host_->MessageBox(text, "Fehler");
}

// Accepts 0 up to limit - 1 and reports everything else itself, so callers simply skip the action
// on false. Joined with &&, two checks show at most one message, as the second is not reached
// after a failure.
bool Engine::ArgIndex(int value, int limit, const char* what) {
    if (value >= 0 && value < limit) return true;
    ErrMsg("Ung\xFCltige Nummer %d f\xFCr %s", value, what);
    return false;
}

// ---------------------------------------------------------------- reset

void Engine::Interpreter_Init() {
    // Puts the interpreter back to the start of the script text with one thread. No line here
    // assigns var_ or lo_, so the reset does not by itself zero the script's variables.
    DestroyInputs();
    highlighted_ = -1;
    CloseMedia();
    // Every slot is parked on kEmptyText first, then thread 0 is set to the first character.
    // Swapping the two lines would park thread 0 as well.
    maske_.p.fill(kEmptyText);
    maske_.p[0] = 0;
    anz_threads_ = 1;
    maske_.zeile = 1;
    maske_.startx = maske_.x = maske_.y = 0;
    maske_.next = -1;
    maske_.nextText.clear();
    typingActive_ = false;
    typingCarry_ = 0;
    for (auto& l : label_) l = t_label{};
    ResetHotAreas();
    maske_.farbanpassung_done = 0;
    // The button sheet keeps its flag because its picture is requested just once, on the first
    // reset below. The other slots are marked unused again.
    for (int s = 0; s < 10; ++s)
        if (s != kButtonSheet) maske_.fBackBenutzt[static_cast<size_t>(s)] = 0;
    delay_.fill(0);
    effekt_.running = false;
    spriteLayer_ = false;
    for (auto& s : sprites_) {
        s.fBewegt = 0;
        s.ziel.clear();
        s.hasZiel = false;
    }
    // The flag is set once and not cleared here, so later resets skip this load.
    if (!sheetEverLoaded_) {
        sheetEverLoaded_ = true;
        Befehl_Back(kButtonSheet, "qdpic999.pcx");
    }
    // Only the font description is reset here. SetFontChanged builds the font object from it when
    // a font command runs.
    std::memset(&logfont_, 0, sizeof logfont_);
    logfont_.lfWeight = platform::gfx::FW_NORMAL;
    font_.marker = 0;
    fRepeat_ = 0;
    Tooltip_Create();
    hilfetexte_.assign(kTooltipRing, '\0');
    ringPos_ = 0;
    BoxFree();
    f_tasten_nichttransparent_ = 0;
    inputFont_ = platform::gfx::Font();
    text_flag_ = 0;
    href_nr_ = -1;
    random_.Seed(platform::os::GetTickCount());
    includeNames_[0].clear();
    includeNames_[1].clear();
    gosub_.clear();
}

// There is no separate running flag: a thread has ended when its position reads a zero character.
// ENDE relies on this by moving the position to TextEnd().
bool Engine::ThreadRunning(int t) const { return At(maske_.p[static_cast<size_t>(t)]) != '\0'; }

// ---------------------------------------------------------------- the step

void Engine::Interpreter() {
    // Performs one step for all threads in turn. Commands and expressions find the running thread
    // through thread_, so it has to be set before RunElement is called.
    thread_ = 0;
    // While an effect runs it takes the whole step: no thread advances and no delay counts down.
    if (effekt_.running) {
        effekt_continue();
        return;
    }
    if (stepCounter_ % 32 == 0) TastenBlinken();
    // anz_threads_ is read afresh on each pass. A thread that THREAD puts into a slot behind the
    // current one therefore starts in this same step, while one placed in an earlier slot waits
    // for the next.
    for (int i = 0; i < anz_threads_; ++i) {
        thread_ = i;
        const size_t t = static_cast<size_t>(i);
        // Delays are counted in steps. A delay of 3 skips three steps, and the thread goes on in
        // the fourth.
        if (delay_[t] != 0) {
            --delay_[t];
            continue;
        }
        // Limits the elements one thread may run in a step. A script that jumps in circles without
        // a yielding command would otherwise never leave the inner loop. When the budget is used
        // up, the thread continues from its saved position in the next step.
        int budget = kStepBudget;
        while (budget > 0) {
            // RunElement works on a copy, and the slot keeps the old position until the element is
            // done. During a THREAD command the current slot thus still counts as running and is
            // not handed to the new thread.
            int p = maske_.p[t];
            if (At(p) == '\0') break;
            --budget;
            const bool yield = RunElement(p);
            maske_.p[t] = p;
            if (yield) break;
        }
    }
    // LOn in an expression reads the locals of thread_, so evaluation outside a step refers to
    // thread 0.
    thread_ = 0;
}

// Consumes one element at p: a line break, a comment in braces, a command or a run of text. The
// return value is true when the thread should give up the rest of its step.
bool Engine::RunElement(int& p) {
    switch (At(p)) {
    case '\n':
        LineBreak();
        ++p;
        return false;
    // Skipping the carriage return makes a CR LF pair count as a single line break.
    case '\r':
        ++p;
        return false;
    case '{': {
        // Comments do not nest: the first closing brace ends them. Their line breaks are counted
        // so that error messages keep the right line, but the pen does not move. An unclosed
        // comment runs to the end of the text and so ends the thread.
        int q = p + 1;
        while (At(q) != '\0' && At(q) != '}') {
            if (At(q) == '\n') ++maske_.zeile;
            ++q;
        }
        p = At(q) == '}' ? q + 1 : TextEnd();
        return false;
    }
    case '|':
        return Interpreter_Befehl(p);
    default:
        return Interpreter_Text(p);
    }
}

// An open text link is handled twice, once while the pen is still on the old line and again after
// it has moved. The order matters because both calls run with the current maske_.x and maske_.y.
void Engine::LineBreak() {
    if (text_flag_) TextLinkLineBreak();
    maske_.x = maske_.startx;
    maske_.y = WrapAdd(maske_.y, font_.ys);
    ++maske_.zeile;
    if (text_flag_) {
        // the next piece of the open link starts at the new line
        Befehl_Ahref(taste_[static_cast<size_t>(href_nr_)].folgemaske);
    }
}

// Draws the run up to the next line break, brace or bar, either at once or spread over several
// steps. RunElement sends the other kinds of element elsewhere, so the run holds at least one
// character.
bool Engine::Interpreter_Text(int& p) {
    int end = p;
    while (true) {
        // A bar ends the run only behind the first character. That lets a run starting with a bar
        // still make progress.
        const char c = At(end);
        if (c == '\0' || c == '\n' || c == '\r' || c == '{' || (c == '|' && end > p)) break;
        ++end;
    }
    const int len = end - p;
    if (font_.delay <= 0) {
        DrawRun(std::string_view(text_).substr(static_cast<size_t>(p), static_cast<size_t>(len)));
        p = end;
        return false;
    }
    // Each step is worth 20 units, and font_.delay is the price of one character. With a delay of
    // 50 the first step draws 20 / 50 + 1 = 1 character. After that the carry goes 20, 40, 60, so
    // the third step draws one more and keeps 10. With a delay of 5 the first step draws 5
    // characters and later ones 4.
    int n;
    if (!typingActive_) {
        n = 20 / font_.delay + 1;
        typingActive_ = true;
        typingCarry_ = 0;
    } else {
        typingCarry_ += 20;
        n = typingCarry_ / font_.delay;
        typingCarry_ %= font_.delay;
    }
    // The run is finished within this step. Clearing typingActive_ makes the function return
    // false, so the thread goes straight on to the next element, and the next run starts with a
    // fresh carry.
    if (n >= len) {
        n = len;
        typingActive_ = false;
        typingCarry_ = 0;
    }
    if (n > 0) DrawRun(std::string_view(text_).substr(static_cast<size_t>(p), static_cast<size_t>(n)));
    p += n;
    // Still true while characters remain, even if n was 0 in this step, so the thread waits for
    // the next step and resumes at p.
    return typingActive_;
}

// ---------------------------------------------------------------- commands

bool Engine::Interpreter_Befehl(int& p) {
    // Splits "|VARN: 3, 7|" into the name VARN and the arguments "3" and "7". The name ends at a
    // colon, a space or the closing bar. For "|:start|" the name is empty and "start" is the first
    // argument.
    const int start = p + 1;
    std::string buff;
    // The copy is capped at kCommandMax characters, so the search for a missing closing bar stays
    // short and does not swallow the rest of the script.
    for (int i = start; i < TextEnd() && static_cast<int>(buff.size()) < kCommandMax; ++i) {
        if (text_[static_cast<size_t>(i)] == '\0') break;
        buff.push_back(text_[static_cast<size_t>(i)]);
    }
    size_t i = 0;
    while (i < buff.size() && buff[i] != ':' && buff[i] != ' ' && buff[i] != '|') ++i;
    std::string name = buff.substr(0, i);
    std::vector<std::string> args;
    if (i < buff.size() && (buff[i] == ':' || buff[i] == ' ')) {
        ++i;
        while (true) {
            while (i < buff.size() && buff[i] == ' ') ++i;
            // Leading spaces are dropped and trailing ones are kept. Two commas in a row give an
            // empty argument, and a colon directly before the closing bar gives one empty argument
            // rather than none. Arguments beyond kMaxArgs are read past but not stored.
            const size_t a = i;
            while (i < buff.size() && buff[i] != ',' && buff[i] != '|') ++i;
            if (static_cast<int>(args.size()) < kMaxArgs) args.push_back(buff.substr(a, i - a));
            if (i < buff.size() && buff[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
    }
    if (i < buff.size() && buff[i] == '|') {
        // p has to stand behind the command before RunCommand is called: jumps overwrite it, GOSUB
        // saves it as the return address, and labels record it.
        p = start + static_cast<int>(i) + 1;
        // One line break directly behind the command is skipped without calling LineBreak.
        // Commands on lines of their own therefore leave no blank lines in the output, though the
        // line counter still moves.
        if (At(p) == '\r') ++p;
        if (At(p) == '\n') {
            ++p;
            ++maske_.zeile;
        }
    } else {
        // Without a closing bar the command still runs with what was read, and the script
        // continues where the scan stopped.
        p = start + static_cast<int>(i);
        ErrMsg("Befehls-Ende erwartet");
    }
    return RunCommand(name, args, p);
}

// A missing argument is reported and read as 0, and the command then goes on with that 0. Commands
// with optional numbers test args.size() themselves instead of calling this.
int Engine::Number(const std::vector<std::string>& args, size_t i) {
    if (i >= args.size()) {
        ErrMsg("Zahl erwartet");
        return 0;
    }
    return mtoi(args[i]);
}

// SendMessage returns only after the parent has handled the message, so the pointer into link
// stays valid for the receiver. A posted message could be read after the string is gone.
void Engine::SendLink(const std::string& link) {
    platform::win::SendMessage(platform::win::GetParent(hwnd_), platform::win::WM_USER, kCmdLink,
                               reinterpret_cast<LPARAM>(link.c_str()));
}

void Engine::RunLinkFromThread(const std::string& link, int& p) {
    // The link has been handled by the time this returns. Setting p afterwards is necessary
    // because Interpreter writes p back into the thread's slot and would otherwise restore a
    // position from the old text.
    SendLink(link);
    p = 0;   // the start of the script text: the new mask if the link loaded one
}

// With an unknown label p becomes TextEnd(), so the jump ends the thread after the error message.
void Engine::JumpTo(int& p, std::string_view label) { p = suche_label(label); }

// Has to follow a change to logfont_ before the change affects drawing. It also renews the line
// height that LineBreak uses: a font with tmHeight 16 moves the pen down 15 pixels.
void Engine::SetFontChanged() {
    fontObj_ = platform::gfx::Font::Create(logfont_);
    font_.ys = fontObj_.Metrics().tm.tmHeight - 1;
}

void Engine::Befehl_Font(const std::string& face, const std::vector<std::string>& args) {
    size_t k = 0;
    while (k < face.size() && face[k] == ' ') ++k;
    // Only the first character decides whether this is a preset number, and the whole argument is
    // then evaluated. "12" enters this branch but yields 12, so face and weight stay as they were.
    if (k < face.size() && face[k] >= '0' && face[k] <= '3') {
        static constexpr struct { const char* face; int weight; } kPresets[] = {
            {"Arial", 400}, {"Arial", 500}, {"Arial", 700}, {"Futura", 400}};
        const int v = mtoi(face);
        if (v >= 0 && v <= 3) {
            platform::gfx::SetFaceName(logfont_, kPresets[v].face);
            logfont_.lfWeight = kPresets[v].weight;
        }
    } else {
        platform::gfx::SetFaceName(logfont_, face);
    }
    const int height = Number(args, 1);
    // The lower limit of 1 keeps the range for std::clamp in order even when height_ is 0.
    // Negative heights are allowed, since Windows reads them as character height instead of cell
    // height.
    const int tallest = std::max(1, height_ * kFontHeightStages);
    logfont_.lfHeight = std::clamp(height, -tallest, tallest);
    // The test uses the height before clamping. This function sets the flag but does not clear it,
    // so a smaller font chosen later still gets the quality value 4.
    if (height > 12) antialias_ = true;
    logfont_.lfQuality = antialias_ ? 4 : 0;
    SetFontChanged();
}

// p already stands behind the command, and jump commands replace it. Names absent from the table
// go to Befehl_Box and then to the host. With the reference browser the box commands are skipped,
// and the names it lacks are treated as unknown too. Unknown commands do not yield.
bool Engine::RunCommand(const std::string& name, std::vector<std::string>& args, int& p) {
    const bool reference = host_->ReferenceBrowser();
    const CommandInfo* info = reference && ReferenceBrowserLacks(name) ? nullptr : FindCommand(name);
    if (info == nullptr) {
        if (reference || !Befehl_Box(name, args)) host_->Sonderbefehl(name, args);
        return false;
    }
    // Three ways to read an argument: arg gives an empty string when it is missing, num reports
    // the gap and gives 0, and optional gives a null pointer, so an omitted argument can be told
    // from an empty one.
    auto arg = [&](size_t i) -> const std::string& {
        static const std::string empty;
        return i < args.size() ? args[i] : empty;
    };
    auto num = [&](size_t i) { return Number(args, i); };
    auto optional = [&](size_t i) -> const std::string* { return i < args.size() ? &args[i] : nullptr; };
    const size_t t = static_cast<size_t>(thread_);
    switch (info->cmd) {
    case Cmd::Wait: {
        // Converts units of 10 into steps of 20: WAIT:100 gives 1000 / 20 = 50 steps, WAIT:1 gives
        // 0. The product is formed in 64 bits so that large values do not overflow. WAIT yields
        // even with a delay of 0.
        const int v = Wrap(static_cast<int64_t>(num(0)) * 10 / 20);
        delay_[t] = std::max(v, 0);
        break;
    }
    case Cmd::Back:
        // Restarts the 32-step rhythm in which Interpreter calls TastenBlinken.
        stepCounter_ = 0;
        Befehl_Back(0, arg(0));
        break;
    case Cmd::Veff:
    case Cmd::Bild: {
        const int effect = num(0);
        const int speed = args.size() > 1 ? mtoi(args[1]) : 1;
        // VEFF and BILD cover the whole area and differ only in the first parameter, 0 or 1. The
        // speed is 1 when omitted, without an error message.
        Befehl_Wind(info->cmd == Cmd::Veff ? 0 : 1, 0, 0, 0, 0, width_, height_, effect, speed);
        break;
    }
    case Cmd::Load: {
        const int slot = num(1);
        Befehl_Back(slot, arg(0));
        break;
    }
    case Cmd::Time: font_.delay = num(0); break;
    case Cmd::Ende: p = TextEnd(); break;
    case Cmd::Blit:
    case Cmd::Tran: {
        int v[8];
        // C++ does not fix the order in which function arguments are evaluated. Reading the
        // numbers in a loop makes messages about missing values appear in script order.
        for (size_t k = 0; k < 8; ++k) v[k] = num(k);
        Befehl_Blit(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], info->cmd == Cmd::Tran);
        break;
    }
    case Cmd::Wind: {
        int v[8];
        for (size_t k = 0; k < 8; ++k) v[k] = num(k);
        const int speed = args.size() > 8 ? mtoi(args[8]) : 1;
        Befehl_Wind(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], speed);
        break;
    }
    // Has no effect of its own, but its table row yields, so a loop containing SYNC advances once
    // per step.
    case Cmd::Sync: break;
    case Cmd::Text: font_.textcol = num(0); break;
    case Cmd::Scha: font_.schatten = num(0); break;
    case Cmd::Mark: font_.marker = num(0); break;
    case Cmd::Xabs: maske_.x = num(0); break;
    case Cmd::Yabs: maske_.y = num(0); break;
    case Cmd::Offx: maske_.x = Apply(maske_.x, '+', num(0)); break;
    case Cmd::Offy: maske_.y = Apply(maske_.y, '+', num(0)); break;
    // Sets the left margin as well as the pen, so later line breaks return to this x.
    case Cmd::Setx: maske_.startx = maske_.x = num(0); break;
    case Cmd::Font: Befehl_Font(arg(0), args); break;
    case Cmd::Tast:
    case Cmd::Tast2: {
        const int n = num(0), x = num(1), y = num(2);
        if (ArgIndex(n, kHotAreas, info->cmd == Cmd::Tast ? "TAST" : "TAST2"))
            Befehl_Tast(n, x, y, arg(3), optional(4), info->cmd == Cmd::Tast2);
        break;
    }
    case Cmd::EndTast: {
        const int n = num(0);
        if (ArgIndex(n, kHotAreas, "/TAST")) {
            taste_[static_cast<size_t>(n)].status = 0;
            Tooltip_Del(n);
        }
        break;
    }
    case Cmd::Map: {
        int v[5];
        for (size_t k = 0; k < 5; ++k) v[k] = num(k);
        if (ArgIndex(v[0], kHotAreas, "MAP")) Befehl_Map(v[0], v[1], v[2], v[3], v[4], arg(5), optional(6));
        break;
    }
    case Cmd::Map2: {
        int v[8];
        for (size_t k = 0; k < 8; ++k) v[k] = num(k);
        // The limit is kScreenSlot + 1 because kScreenSlot is itself a valid slot.
        if (ArgIndex(v[0], kHotAreas, "MAP2") && ArgIndex(v[5], kScreenSlot + 1, "MAP2"))
            Befehl_Map2(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], arg(8), optional(9));
        break;
    }
    case Cmd::If: {
        // Condition and target share the first argument, as in "VA1 > 3 and VA2 = 0 then :weiter".
        // A comma would end that argument, so anything behind one is ignored here.
        const std::string& cond = arg(0);
        const size_t thenPos = IFind(cond, "then");
        const std::string_view part = std::string_view(cond).substr(0, std::min(thenPos, cond.size()));
        bool holds = true;
        bool missing = false;
        size_t from = 0;
        while (true) {
            size_t andPos = std::string_view::npos;
            // The word "and" separates comparisons only when a space precedes it. Otherwise the
            // search goes on one character further, so the same letters inside a word do not split
            // the condition.
            for (size_t k = IFind(part, "and", from); k != std::string_view::npos; k = IFind(part, "and", k + 1)) {
                if (k > 0 && part[k - 1] == ' ') {
                    andPos = k;
                    break;
                }
            }
            const std::string_view comp = part.substr(from, andPos == std::string_view::npos ? part.size() - from : andPos - from);
            const size_t op = comp.find_first_of("<>=");
            if (op == std::string_view::npos) {
                missing = true;
                break;
            }
            const int left = mtoi(comp.substr(0, op));
            const int right = mtoi(comp.substr(op + 1));
            const bool ok = comp[op] == '<' ? left < right : comp[op] == '>' ? left > right : left == right;
            // Later comparisons are evaluated even after one has failed, so errors in them are
            // still reported.
            holds = holds && ok;
            if (andPos == std::string_view::npos) break;
            from = andPos + 3;
        }
        if (missing) {
            ErrMsg("If-Befehl: Bedingung fehlt");
            break;
        }
        if (thenPos == std::string::npos) {
            ErrMsg("If-Befehl: Then fehlt");
            break;
        }
        if (!holds) break;
        // The target is one of four things: a box command, a label starting with a colon, or
        // otherwise a link. A link leaves p at the start of the text, while a condition that does
        // not hold leaves p behind the IF.
        std::string target = Trim(std::string_view(cond).substr(thenPos + 4));
        if (IEquals(target, "$box_up")) {
            BoxUp();
        } else if (IEquals(target, "$box_down")) {
            BoxDown();
        } else if (!target.empty() && target[0] == ':') {
            JumpTo(p, target);
        } else {
            RunLinkFromThread(target, p);
        }
        break;
    }
    case Cmd::For:
    // Accepted so that they do not reach the handler for unknown commands, but they do nothing.
    case Cmd::Next: break;
    case Cmd::Goto: JumpTo(p, arg(0)); break;
    case Cmd::Label:
    // The stored position is behind the label command. A jump by LOOP therefore does not run the
    // definition again, which would set the counter back to 0.
    case Cmd::Merk: DefineLabel(arg(0), p); break;
    case Cmd::Loop: {
        // Looks in the table of executed labels, not in the text, so the label has to have been
        // run before LOOP can use it.
        const int entry = FindLabelEntry(arg(0));
        const int n = num(1);
        if (entry < 0) {
            ErrMsg("Label nicht gefunden (LOOP)");
            break;
        }
        t_label& l = label_[static_cast<size_t>(entry)];
        // With n = 2 the counter values 0 and 1 jump back and 2 falls through, so the body runs
        // three times in all. The counter is raised in either case and starts again at 0 only when
        // the label is defined anew.
        if (l.counter < n) p = l.pos;
        l.counter += 1;
        break;
    }
    case Cmd::Italic: logfont_.lfItalic = 1; SetFontChanged(); break;
    case Cmd::EndItalic: logfont_.lfItalic = 0; SetFontChanged(); break;
    case Cmd::Underline: logfont_.lfUnderline = 1; SetFontChanged(); break;
    case Cmd::EndUnderline: logfont_.lfUnderline = 0; SetFontChanged(); break;
    case Cmd::Bold: logfont_.lfWeight = 700; SetFontChanged(); break;
    case Cmd::Medium: logfont_.lfWeight = 500; SetFontChanged(); break;
    case Cmd::EndBold: logfont_.lfWeight = 400; SetFontChanged(); break;
    case Cmd::SendMci: Befehl_SendMci(arg(0)); break;
    case Cmd::Mask: RunLinkFromThread(arg(0), p); break;
    case Cmd::Varn: {
        // Both values are read before the index is checked, so a faulty second argument is
        // reported even if the index is wrong as well.
        const int n = num(0), v = num(1);
        if (ArgIndex(n, kVars, "VARN")) var_[static_cast<size_t>(n)] = v;
        break;
    }
    case Cmd::VarnLo: {
        const int n = num(0), v = num(1);
        // Locals belong to the running thread: the same number in another thread is a different
        // variable.
        if (ArgIndex(n, kLocals, "VARNLO")) lo_[t][static_cast<size_t>(n)] = v;
        break;
    }
    case Cmd::Vari: {
        const int n = num(0), d = num(1);
        if (ArgIndex(n, kVars, "VARI")) var_[static_cast<size_t>(n)] = Apply(var_[static_cast<size_t>(n)], '+', d);
        break;
    }
    case Cmd::Varn2: {
        const int n = num(0), m = num(1);
        if (ArgIndex(n, kVars, "VARN2") && ArgIndex(m, kVars, "VARN2"))
            var_[static_cast<size_t>(n)] = var_[static_cast<size_t>(m)];
        break;
    }
    case Cmd::Out: DrawRun(std::to_string(num(0))); break;
    case Cmd::Tbli: {
        const int n = num(0), v = num(1);
        // The huge limit serves to reject negative numbers. Larger ones wrap around the table, so
        // kHotAreas + 1 means area 1.
        if (ArgIndex(n, std::numeric_limits<int>::max(), "TBLI"))
            taste_[static_cast<size_t>(n % kHotAreas)].zBlink = Apply(v, '+', 2);
        break;
    }
    case Cmd::Exec: Befehl_Exec(arg(0)); break;
    case Cmd::SpriteKill: {
        const int n = num(0);
        if (ArgIndex(n, kSprites, "SPRITEKILL")) Befehl_SpriteKill(n);
        break;
    }
    case Cmd::SpriteDrop: {
        int v[5];
        for (size_t k = 0; k < 5; ++k) v[k] = num(k);
        if (ArgIndex(v[0], kSprites, "SPRITEDROP")) Befehl_SpriteDrop(v[0], v[1], v[2], v[3], v[4], arg(5));
        break;
    }
    case Cmd::Sprite: {
        std::vector<int> v(12);
        for (size_t k = 0; k < 12; ++k) v[k] = num(k);
        if (ArgIndex(v[0], kSprites, "SPRITE") && ArgIndex(v[1], kScreenSlot + 1, "SPRITE")) Befehl_Sprite(v);
        break;
    }
    case Cmd::Inpu: {
        const int n = num(0), len = num(1);
        if (ArgIndex(n, kInputs, "INPU")) Befehl_Inpu(n, len);
        break;
    }
    case Cmd::Thread: {
        // An unknown label gives TextEnd(), so after the error message the new thread has nothing
        // to run.
        const int pos = suche_label(arg(0));
        int slot = -1;
        // The slot of a finished thread is reused before the count grows. kThreads thus limits
        // threads running at once, not threads started over time.
        for (int k = 0; k < anz_threads_; ++k) {
            if (!ThreadRunning(k)) {
                slot = k;
                break;
            }
        }
        if (slot < 0) {
            if (anz_threads_ >= kThreads) {
                ErrMsg("Zu viele Threads");
                break;
            }
            slot = anz_threads_++;
        }
        maske_.p[static_cast<size_t>(slot)] = pos;
        break;
    }
    case Cmd::Play: {
        const int x = num(1), y = num(2);
        Befehl_Play(arg(0), x, y, arg(3));
        break;
    }
    case Cmd::WaitMci: Befehl_WaitMCI(); break;
    case Cmd::Ahref: Befehl_Ahref(arg(0)); break;
    case Cmd::EndA: Befehl_EndAhref(); break;
    case Cmd::Quit:
        // The message is posted rather than sent, so the current step finishes before the parent
        // handles the close request.
        platform::win::PostMessage(platform::win::GetParent(hwnd_), platform::win::WM_CLOSE, 0, 0);
        break;
    case Cmd::Repeat: fRepeat_ = 1; break;
    case Cmd::Checkbox: {
        int v[4];
        for (size_t k = 0; k < 4; ++k) v[k] = num(k);
        if (ArgIndex(v[0], kHotAreas, "CHECKBOX")) Befehl_Checkbox(v[0], v[1], v[2], v[3]);
        break;
    }
    case Cmd::Gosub:
        // The depth is checked before pushing, so a script that keeps calling itself gets a
        // message instead of a growing stack. The call is then skipped and the script goes on
        // behind it.
        if (static_cast<int>(gosub_.size()) >= kGosubDepth) {
            ErrMsg("GOSUB: zu viele Ebenen");
            break;
        }
        gosub_.push_back(p);
        JumpTo(p, arg(0));
        break;
    case Cmd::Return:
        // A RETURN without an open GOSUB is ignored, and the script continues behind it.
        if (!gosub_.empty()) {
            p = gosub_.back();
            gosub_.pop_back();
        }
        break;
    case Cmd::Include: Include(arg(0)); break;
    case Cmd::Stretch: {
        int v[10];
        for (size_t k = 0; k < 10; ++k) v[k] = num(k);
        Befehl_Stretch(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        break;
    }
    case Cmd::AllowNewSize: resizeState_ = num(0) == 1 ? 1 : 0; break;
    case Cmd::Zufall: {
        const int n = num(0), max = num(1);
        // The number is drawn before the index is checked, so the sequence advances even when the
        // index is refused.
        const int r = random_.Next();
        // Scales r to the wanted range: with max 6 and r 16384 the result is 98304 / 32767 = 3.
        // The 64-bit product keeps a large max from overflowing.
        if (ArgIndex(n, kVars, "ZUFALL")) var_[static_cast<size_t>(n)] = Wrap(static_cast<int64_t>(max) * r / 32767);
        break;
    }
    case Cmd::Clear: {
        const int slot = num(0);
        if (ArgIndex(slot, kScreenSlot + 1, "CLEAR")) Befehl_Clear(slot);
        break;
    }
    case Cmd::History:
        if (!args.empty() && !args[0].empty())
            host_->HistorySetText(args[0]);
        else
            host_->HistoryBack();
        break;
    case Cmd::ReadVars: {
        const int first = num(0), count = num(1);
        // Comparing count with kVars - first avoids the sum first + count, which could overflow.
        // The preceding tests have already limited first, so the difference is not negative. A
        // count of 0 is allowed even at first == kVars.
        if (first < 0 || count < 0 || first > kVars || count > kVars - first) {
            ErrMsg("Ung\xFCltige Nummer %d f\xFCr %s", first, "READVARS");
            break;
        }
        host_->ReadVars(first, count, var_.data() + first);
        break;
    }
    case Cmd::Bar: DrawRun("|"); break;
    }
    return info->yields;
}

// ---------------------------------------------------------------- labels

int Engine::FindLabelEntry(std::string_view name) const {
    // Names are cut to kLabelNameMax here and in DefineLabel alike, so longer names that agree up
    // to that length share one entry. An empty name marks a free entry and therefore never
    // matches.
    const std::string_view key = name.substr(0, std::min<size_t>(name.size(), kLabelNameMax));
    if (key.empty()) return -1;
    for (int k = 0; k < kLabels; ++k)
        if (!label_[static_cast<size_t>(k)].name.empty() && IEquals(label_[static_cast<size_t>(k)].name, key)) return k;
    return -1;
}

// Defining a known label again reuses its entry and replaces the whole record, so its loop counter
// returns to 0. With a full table the label is reported and dropped.
void Engine::DefineLabel(std::string_view name, int pos) {
    const std::string key(name.substr(0, std::min<size_t>(name.size(), kLabelNameMax)));
    if (key.empty()) return;
    int entry = FindLabelEntry(key);
    if (entry < 0) {
        for (int k = 0; k < kLabels && entry < 0; ++k)
            if (label_[static_cast<size_t>(k)].name.empty()) entry = k;
    }
    if (entry < 0) {
        ErrMsg("Zu viele Label definiert");
        return;
    }
    label_[static_cast<size_t>(entry)] = t_label{key, pos, 0};
}

// Searches the script text instead of the label table, so jumps can go forward to labels that have
// not run yet. The first match in the text wins. An unknown or empty name is reported and gives
// TextEnd().
int Engine::suche_label(std::string_view name) {
    if (!name.empty() && name[0] == ':') name.remove_prefix(1);
    const std::string_view key = name.substr(0, std::min<size_t>(name.size(), kLabelSearchMax));
    const std::string_view text = text_;
    if (!key.empty()) {
        // Starting at 5 keeps text[i - 5] within the text for the "|MERK" test below.
        for (size_t i = 5; i + 1 + key.size() <= text.size(); ++i) {
            if (text[i] != ':' || !IEquals(text.substr(i + 1, key.size()), key)) continue;
            // A name that fits has to be followed by a bar, so "ab" does not match the label
            // "abc". For a name longer than kLabelSearchMax only its beginning is compared, and
            // what follows is not tested.
            if (key.size() < kLabelSearchMax || name.size() <= kLabelSearchMax) {
                if (i + 1 + key.size() >= text.size() || text[i + 1 + key.size()] != '|') continue;
            }
            // The position returned is the opening bar, so the label command itself runs after the
            // jump. This enters the label in the table and sets its loop counter to 0.
            if (text[i - 1] == '|') return static_cast<int>(i - 1);
            if (IEquals(text.substr(i - 5, 5), "|MERK")) return static_cast<int>(i - 5);
        }
    }
    ErrMsg("Label %s nicht gefunden", std::string(name).c_str());
    return TextEnd();
}

// ---------------------------------------------------------------- expressions

int Engine::mtoi(std::string_view text) {
    if (IEquals(Trim(text), "AUSW")) return Auswertung();
    size_t used = 0;
    int32_t value = mtoi1(text, &used);
    size_t i = used;
    while (true) {
        while (i < text.size() && text[i] == ' ') ++i;
        // strchr also finds the terminating zero of its string, so a zero character in the text
        // has to be excluded separately.
        if (i >= text.size() || std::strchr("*+-/", text[i]) == nullptr || text[i] == '\0') break;
        const char op = text[i++];
        size_t u = 0;
        const int32_t right = mtoi1(text.substr(i), &u);
        i += u;
        value = Apply(value, op, right);
    }
    return value;
}

// Reads a single operand and reports through used how many characters it took, leading spaces
// included, so mtoi can look for an operator behind it.
int Engine::mtoi1(std::string_view text, size_t* used) {
    size_t i = 0;
    auto done = [&](int32_t v) {
        if (used) *used = i;
        return v;
    };
    while (i < text.size() && text[i] == ' ') ++i;
    // A minus belongs to the number only if a digit follows directly. In "5-3" mtoi takes it as
    // the operator, and in "5--3" the second one is the sign, which gives 8.
    if (i < text.size() && (IsDigit(text[i]) || (text[i] == '-' && i + 1 < text.size() && IsDigit(text[i + 1])))) {
        const bool negative = text[i] == '-';
        if (negative) ++i;
        int32_t v = 0;
        ParseDigits(text, i, v);
        return done(negative ? Apply(0, '-', v) : v);
    }
    if (i < text.size() && IsLetter(text[i])) {
        const size_t start = i;
        while (i < text.size() && IsLetter(text[i])) ++i;
        while (i < text.size() && (IsLetter(text[i]) || IsDigit(text[i]))) ++i;
        const std::string id = UpperAscii(text.substr(start, i - start));
        // Labels are tried before the built-in names, so a label called CURX hides the pen
        // position. Used as a value, a label gives its loop counter.
        const int entry = FindLabelEntry(id);
        if (entry >= 0) return done(static_cast<int32_t>(label_[static_cast<size_t>(entry)].counter));
        // a keyword followed by a number
        auto indexed = [&](std::string_view prefix, int& n) {
            // The rest of the word has to be all digits: VA12 gives 12, while VAX is not treated
            // as a variable.
            if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) return false;
            size_t k = prefix.size();
            int32_t v = 0;
            if (!ParseDigits(id, k, v) || k != id.size()) return false;
            n = v;
            return true;
        };
        int n = 0;
        if (indexed("VA", n)) return done(ArgIndex(n, kVars, "VA") ? var_[static_cast<size_t>(n)] : 0);
        if (indexed("LO", n))
            return done(ArgIndex(n, kLocals, "LO") ? lo_[static_cast<size_t>(thread_)][static_cast<size_t>(n)] : 0);
        if (indexed("IN", n)) {
            if (!ArgIndex(n, kInputs, "IN")) return done(0);
            size_t k = i;
            while (k < text.size() && text[k] == ' ') ++k;
            if (k < text.size() && (text[k] == '*' || text[k] == '/')) {
                size_t u = 0;
                const int32_t f = mtoi1(text.substr(k + 1), &u);
                return done(InputValue(n, text[k], f, true));
            }
            return done(InputValue(n, 0, 0, false));
        }
        if (indexed("SPRX", n)) return done(ArgIndex(n, kSprites, "SPRX") ? sprites_[static_cast<size_t>(n)].x : 0);
        if (indexed("SPRY", n)) return done(ArgIndex(n, kSprites, "SPRY") ? sprites_[static_cast<size_t>(n)].y : 0);
        if (indexed("TAST", n))
            return done(ArgIndex(n, kHotAreas, "TAST") ? taste_[static_cast<size_t>(n)].status - 3 : 0);
        if (id == "AVIPOS") return done(VideoPosition());
        if (id == "XVIEWER") return done(host_->XViewer());
        if (id == "XS") return done(host_->ClientWidth());
        if (id == "YS") return done(host_->ClientHeight());
        if (id == "CURX") return done(maske_.x);
        if (id == "CURY") return done(maske_.y);
        if (id == "MAUSX") return done(mausX_);
        if (id == "MAUSY") return done(mausY_);
        // Asks for the cursor position at this moment, whereas MAUSX and MAUSY return stored
        // values. A last letter other than X gives the y coordinate.
        if (id.size() == 6 && id.compare(0, 5, "CMAUS") == 0) {
            platform::win::POINT pt;
            platform::win::GetCursorPos(&pt);
            platform::win::ScreenToClient(hwnd_, &pt);
            return done(id[5] == 'X' ? pt.x : pt.y);
        }
    }
    ErrMsg("Zahl erwartet");
    return done(0);
}

// Reads at most nine characters of the field and accepts a comma as the decimal sign. A slot
// without a window counts as empty text.
int Engine::InputValue(int n, char op, double factor, bool withOp) {
    const HWND field = inputs_[static_cast<size_t>(n)];
    std::string text = field ? platform::win::GetWindowText(field).substr(0, 9) : std::string();
    for (char& c : text)
        if (c == ',') c = '.';
    const double value = ParseDecimal(text);
    // Without an operator the fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
    // Clamping to two thousand million keeps the conversion within 32 bits.
    if (!withOp) return Wrap(static_cast<int64_t>(std::trunc(std::clamp(value, -2.0e9, 2.0e9))));
    // The factor is applied before rounding, so "1,25" times 100 gives 125. Halves round upwards:
    // 2.5 becomes 3 and -2.5 becomes -2. Division by zero gives 0, as in Apply.
    double r = op == '*' ? value * factor : factor != 0 ? value / factor : 0;
    r = std::floor(std::clamp(r, -2.0e9, 2.0e9) + 0.5);
    return static_cast<int32_t>(r);
}

// ---------------------------------------------------------------- INCLUDE

std::string Engine::MaskRelativePath(std::string_view name) const {
    // Width 640 uses the folder "mask", and other widths append their number, such as "mask800".
    const int width = host_->MaskWidth();
    std::string path = width == 640 ? std::string("mask\\") : "mask" + std::to_string(width) + "\\";
    path += name;
    const size_t dot = name.rfind('.');
    // A dot counts as an extension only with two or three characters behind it and no path
    // separator among them. "a.qd6" stays as it is, while "start", "v1.2" and "..\ab" get ".qd6"
    // appended.
    const bool hasExtension = dot != std::string_view::npos && (name.size() - dot - 1 == 2 || name.size() - dot - 1 == 3) &&
                              name.find_first_of("\\/", dot) == std::string_view::npos;
    if (!hasExtension) path += ".qd6";
    return path;
}

void Engine::Include(std::string_view name) {
    const bool reference = host_->ReferenceBrowser();
    // Repeating one of the last two names does nothing, so a script that passes the same INCLUDE
    // again does not append the file twice. A name is remembered before the file is read, so a
    // missing file is not reported again while it is among the two.
    if (!reference && (IEquals(name, includeNames_[0]) || IEquals(name, includeNames_[1]))) return;
    includeNames_[0] = includeNames_[1];
    includeNames_[1] = std::string(name);
    std::string rel = MaskRelativePath(name);
    if (reference) {
        // ".qd6" only when the whole path holds no dot.
        const int width = host_->MaskWidth();
        rel = (width == 640 ? std::string("mask\\") : "mask" + std::to_string(width) + "\\") + std::string(name);
        if (rel.find('.') == std::string::npos) rel += ".qd6";
    }
    std::string content;
    bool found = false;
    std::vector<std::string> folders;
    // The update folder comes first, so a file there takes precedence over the one in the CD
    // folder.
    if (!host_->UpdateFolder().empty()) folders.push_back(host_->UpdateFolder());
    folders.push_back(host_->CdFolder());
    for (const std::string& folder : folders) {
        if (ReadFileIn(folder, rel, kMaskFileMax, &content)) {
            found = true;
            break;
        }
    }
    if (!found) {
        ErrMsg("Include: Datei %s nicht gefunden", rel.c_str());
        return;
    }
    // A zero character means the end of the script to the threads, so anything behind one in the
    // file is left out.
    const size_t zero = content.find('\0');
    if (zero != std::string::npos) content.resize(zero);
    // The inner std::min keeps the unsigned subtraction from going below zero. The file goes to
    // the end of the text, not to the place of the INCLUDE, so existing positions before the old
    // end stay valid. What does not fit is cut off.
    const size_t room = static_cast<size_t>(kTextCapacity - 1) - std::min(text_.size(), static_cast<size_t>(kTextCapacity - 1));
    text_.append(content, 0, std::min(room, content.size()));
    // The message is only a warning, since the appended text stays in place.
    if (!reference && text_.size() > static_cast<size_t>(kMaskFileMax)) ErrMsg("Include: Mask-Datei %s zu lang", rel.c_str());
}

bool ReferenceBrowserLacks(std::string_view name) {
    static constexpr std::string_view kLacks[] = {"VARN2",   "STRETCH", "ALLOWNEWSIZE", "ZUFALL",
                                                  "CLEAR",   "HISTORY", "READVARS",     "!"};
    for (const std::string_view n : kLacks)
        if (IEquals(name, n)) return true;
    return false;
}

}  // namespace vexo6
