#pragma once
// The mask-script engine: a mask is a small script (".qd6") that draws
// pictures, text, buttons and animations into the engine window "vexo6win".
// Its threads are cooperative: Interpreter runs a little of each one on every
// engine step (Vexo6_Update, about every 20 ms).
//
// All state lives in one Engine, owned by the engine window. Everything is
// composed in off-screen buffers of the window's creation size (32-bit
// QImages; at depth 16 a pixel holds a 15-bit colour word, at depth 8 a
// colour index of the engine palette)
// and only the changed rectangles go to the window.
//
// Threads: everything runs on the one user-interface thread. A command that
// runs a link may see a new mask loaded inside the call (messages 107 and
// 106 arrive while it runs); positions are offsets into the script text, so
// nothing it holds dangles.
//
// Text is CP1252 bytes.
#include <QImage>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VEXO6/media.h"
#include "VEXO6/pcx.h"
#include "VEXO6/rand.h"
#include "platform/os/paths.h"
#include "platform/gfx/canvas.h"
#include "platform/win/window.h"

namespace vexo6 {

using platform::win::HWND;
using platform::win::LPARAM;
using platform::win::LRESULT;
using platform::win::UINT;
using platform::win::WPARAM;

// ---------------------------------------------------------------- limits

inline constexpr int kTextCapacity = 30000;   // script text buffer (with its zero byte)
inline constexpr int kMaskFileMax = 16000;    // bytes a mask or an included file contributes
inline constexpr int kCommandMax = 150;       // characters of one command that are parsed
inline constexpr int kMaxArgs = 12;
inline constexpr int kThreads = 10;
inline constexpr int kLabels = 120;
inline constexpr int kLabelNameMax = 15;
inline constexpr int kLabelSearchMax = 18;
inline constexpr int kVars = 300;
inline constexpr int kLocals = 10;
inline constexpr int kGosubDepth = 10;
inline constexpr int kHotAreas = 100;
inline constexpr int kSprites = 10;
inline constexpr int kSpriteEntry = 40;       // sprite n owns hot area 40 + n
inline constexpr int kInputs = 10;
inline constexpr int kPictureSlots = 8;       // slots 0..7; 8 names the screen
inline constexpr int kScreenSlot = 8;
inline constexpr int kButtonSheet = 3;
inline constexpr int kDirtyMax = 50;
inline constexpr int kTooltipRing = 400;
// The tooltip window shows a tool's text when the mouse has rested on the
// tool for kTooltipInitialMs, kTooltipBelowCursor pixels below the mouse
// position, and takes it away after kTooltipAutoPopMs (the system's usual
// delays: the double-click time and ten times it).
inline constexpr uint64_t kTooltipInitialMs = 500;
inline constexpr uint64_t kTooltipAutoPopMs = 5000;
inline constexpr int kTooltipBelowCursor = 20;
inline constexpr int kLinkMax = 256;
// The position of a thread stopped by message 107: an empty text.
inline constexpr int kEmptyText = -1;
// Elements (text pieces, commands, line ends) all threads together may run
// in one engine step; a thread that never yields carries on at the next step.
inline constexpr int kStepBudget = 4000;
// A font height (either sign) is held to this many times the stage height:
// a taller glyph cannot be shown anyway.
inline constexpr int kFontHeightStages = 1;
// The text box buffer is at most as wide as the stage and holds at most
// this many pixels (BOXLEN rows beyond it are not kept).
inline constexpr int kBoxBufferPixels = 8 << 20;

// Engine protocol codes (WM_USER with the code in wParam).
inline constexpr WPARAM kCmdLoad = 106;
inline constexpr WPARAM kCmdStop = 107;
inline constexpr WPARAM kCmdLink = 888;

// The record of code 106.
struct s_load {
    const char* mask_buff = nullptr;   // zero-terminated script text
    int fClearScreen = 0;
};

// ---------------------------------------------------------------- the outside

// What the engine needs of the program around it. The engine window's
// parent receives the links (WM_USER 888), QUIT (WM_CLOSE), right clicks and
// the keys of input fields as messages; the rest goes through this seam,
// which vexo8 and ravendo fill (tests fill it with recorders).
class EngineHost {
public:
    virtual ~EngineHost() = default;
    // A message box of the engine window ("Fehler" for script errors).
    virtual void MessageBox(const std::string& text, const std::string& caption);
    // A command neither the interpreter nor the text box knows.
    virtual void Sonderbefehl(const std::string& name, const std::vector<std::string>& args);
    // Width and height of the inner main window's client area as of its last
    // resize (script terms XS, YS) and the split bar position (XVIEWER).
    virtual int ClientWidth() { return 0; }
    virtual int ClientHeight() { return 0; }
    virtual int XViewer() { return 0; }
    // The mask width the main window chose (640, 800, 1024, ...).
    virtual int MaskWidth() { return 640; }
    // Folders, each empty or ending with a backslash.
    virtual std::string CdFolder() { return {}; }
    virtual std::string UpdateFolder() { return {}; }
    virtual std::string ProgramFolder() { return {}; }
    // File name of the edition settings file (default "v8_cd.ini").
    virtual std::string EditionIniName() { return "v8_cd.ini"; }
    // An entry of the engine settings file "vexo8.ini" beside the program.
    virtual std::string EngineSetting(const std::string& section, const std::string& key,
                                      const std::string& def);
    // HISTORY with a text, and without one.
    virtual void HistorySetText(const std::string&) {}
    virtual void HistoryBack() {}
    // READVARS: loads VA first .. first+count-1 into vars (already in range)
    // and remembers the range for saving; SaveVars saves the remembered range.
    virtual void ReadVars(int first, int count, int32_t* vars) { (void)first; (void)count; (void)vars; }
    virtual void SaveVars(const int32_t* vars) { (void)vars; }
    // Starts a program with an argument list (never through a shell); the
    // engine has checked that the program lies in the CD's or the program's
    // folder. Returns false when it could not start.
    virtual bool StartProgram(const platform::os::NativePath& program, const std::vector<std::string>& args);
    // Display: bits per pixel and whether device-independent sections exist.
    virtual int DisplayBitsPerPixel() { return 32; }
    virtual bool HasDibSections() { return true; }
    // The media device (sound and video); null: media are ignored.
    virtual MediaDevice* Media() { return nullptr; }
    // The tooltip popup: shows text with its top left corner at the screen
    // point (x, y), replacing a shown one; HideTooltip takes it away. The
    // default shows a Qt tooltip when the program has a widget application.
    virtual void ShowTooltip(const std::string& text, int screenX, int screenY);
    virtual void HideTooltip();
    // The reference browser's build of the engine: a smaller command set
    // (VARN2, STRETCH, ALLOWNEWSIZE, ZUFALL, CLEAR, HISTORY, READVARS, "!"
    // and the text box's commands go to Sonderbefehl), every resize jumps
    // thread 0 to "newsize" while VA 99 is 1, INCLUDE takes a name every
    // time, and links are cut at 40 characters.
    virtual bool ReferenceBrowser() { return false; }
    // The depth of the engine on a display of 16 bits or more with sections:
    // 32 (pixels 0x00RRGGBB), or 16 in the reference browser's build
    // (15-bit colour words, see Pack555).
    virtual int TrueColourDepth() { return ReferenceBrowser() ? 16 : 32; }
    // A picture another reader decodes into the picture record: -1 when the
    // PCX reader is to read it, else 0 or that reader's error code.
    virtual int DecodePicture(const platform::os::NativePath& path, int maxWidth, int maxRows, PcxPicture* out);
};

// Commands the reference browser's build does not know.
bool ReferenceBrowserLacks(std::string_view name);

// ---------------------------------------------------------------- state records

struct t_maske {
    int x = 0, y = 0;
    int startx = 0;
    std::array<int, kThreads> p{};       // offsets into the text; kEmptyText = ended by 107
    int zeile = 1;
    int next = -1;                       // link of the last hit area (offset), -1 none
    std::string nextText;                // the link when it is not in the script text
    int farbanpassung_done = 0;
    std::array<int, 10> fBackBenutzt{};
};

struct t_font {
    int delay = 0;
    int textcol = 0;
    int schatten = 0;
    int marker = 0;
    int ys = 0;
};

struct t_label {
    std::string name;                    // empty = free
    int pos = 0;
    double counter = 0;
};

// A place in a picture slot: slot number and top-left pixel; slot -1 = none.
struct PicturePlace {
    int slot = -1;
    int x = 0, y = 0;
    bool Valid() const { return slot >= 0; }
};

struct t_taste {
    PicturePlace data;
    PicturePlace data2;
    int xs = 0, ys = 0;
    int status = 0;
    int zBlink = 0;
    int keycode = 0;
    int x = 0, y = 0;
    std::string folgemaske;              // the link text (cut at "," and "|")
    int fBox = 0;
};

struct sprite {
    PicturePlace data;
    int x = 0, y = 0, xs = 0, ys = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int fBewegt = 0;
    int map_x1 = 0, map_x2 = 0, map_y1 = 0, map_y2 = 0;
    std::string ziel;
    bool hasZiel = false;
};

struct DirtyRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    friend bool operator==(const DirtyRect&, const DirtyRect&) = default;
};

struct s_eff {
    int fromSlot = 0;                   // picture slot of the source (8 = screen)
    int sx = 0, sy = 0;                  // top-left of the source rectangle
    int x = 0, y = 0, xs = 0, ys = 0;
    int z = 0;
    int speed = 1;
    int number = 0;
    uint64_t effekt_start = 0;
    bool running = false;
};

struct t_box {
    int x = 0, y = 0, width = 0, height = 0;
    int colour = 0;
    int scroll = 0;
    int length = 0;
    QImage buffer;                       // width x BOXLEN
    bool boxMode = false;
    int target = 0;
    bool targetPending = false;
    int boxmove = -1;
    int boxlen = 1400;
    int soft = 0;
};

struct Tooltip {
    int id = 0;
    platform::gfx::RECT rect;
    std::string text;
};

// ---------------------------------------------------------------- the engine

class Engine {
public:
    Engine(HWND hwnd, int width, int height, EngineHost* host);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Window creation steps after construction (settings, depth, reset).
    void Create();
    // One engine step.
    void Update();
    // The engine protocol (106, 107; other codes go to the parent).
    LRESULT HandleCmd(WPARAM code, LPARAM data);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    // WM_DESTROY: frees the text box and saves the script variables.
    void Destroying();

    // ---- interpreter
    void Interpreter_Init();
    void Interpreter();
    int mtoi(std::string_view text);
    int mtoi1(std::string_view text, size_t* used = nullptr);
    int suche_label(std::string_view name);
    // Draws a text run at the text cursor, up to its first line end, and
    // moves the cursor to the left margin one line down (as a line feed of
    // the script does). The viewers write their chapter titles with it.
    void TextZeile(std::string_view run);
    // The same with the run made a text link (as AHREF ... /A of a script):
    // the analysis workflow shows its chapter and page texts so.
    void TextLinkZeile(std::string_view run, const std::string& link);
    // Reads the engine settings again (button places and hot keys, picture
    // and media folders, the update folder's picture folder): after the
    // viewer has switched its update folder.
    void EinstellungenLesen() { ReadEngineSettings(); }
    void ErrMsg(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- graphics
    void Init_OffscreenBuffer(int which);
    void add_dirty_region(int x1, int y1, int x2, int y2);
    void combine_dirty_regions();
    void DrawDirtyRegions(platform::gfx::Canvas* dc);
    void CopyDirtyRegionsToOSB2();
    void PrepareScreen();   // WIND's preparation (palette merge, screen buffer)
    void Befehl_Blit(int src, int dst, int sx, int sy, int dx, int dy, int w, int h, bool trans);
    void Befehl_Wind(int slot, int sx, int sy, int dx, int dy, int w, int h, int effect, int speed);
    void Befehl_Stretch(int src, int dst, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh);
    void start_effekt(int slot, int sx, int sy, int x, int y, int w, int h, int number, int speed);
    void effekt_continue();
    // Copies (clipped to both buffers) and marks the target dirty when it is the screen.
    void CopyRect(int srcSlot, int sx, int sy, int dstSlot, int dx, int dy, int w, int h, bool trans);
    uint32_t ColourPixel(int colourNumber) const;
    // The colour a colour number shows as (through the palette at depth 8).
    platform::gfx::COLORREF ColourRef(int colourNumber) const;

    // ---- pictures
    void Befehl_Back(int slot, std::string_view name);
    void Befehl_Clear(int slot);
    void MergePalette();
    QImage* Slot(int slot);             // the buffer (8 = screen); null when none
    QImage* SlotAlloc(int slot);        // allocates a slot that has no memory

    // ---- hot areas, sprites, input fields
    int CheckHot(int x, int y);
    int CheckHotKey(int key);
    void MauspfeilCheck(int x, int y);
    void Taste_Anzeigen(int index, bool normal);
    void TastenBlinken();
    void Hyperlink();
    int Auswertung() const;
    void DrawSprites();
    void MoveSprite(int n, int x, int y);
    void SpriteDrop(int n);
    void Sprite_Position(int n, int pos, int range);
    // The tooltip window: Tooltip_Create (re)creates it without tools and
    // hidden; Tooltip_OnMouseMove is a mouse move or button press (press =
    // true) relayed from the engine window; Tooltip_Timer shows and hides
    // the popup when its delays have passed.
    void Tooltip_Create();
    void Tooltip_Add(int id, int x, int y, int w, int h, std::string_view text);
    void Tooltip_Del(int id);
    void Tooltip_OnMouseMove(int x, int y, bool press);
    void Tooltip_OnMouseLeave();
    void Tooltip_Timer();

    // ---- text box
    bool Befehl_Box(std::string_view name, const std::vector<std::string>& args);
    void BoxUp();
    void BoxDown();
    void BoxFree();

    // ---- media
    void Befehl_Play(std::string_view file, int x, int y, std::string_view options);
    void Befehl_WaitMCI();
    void Befehl_SendMci(std::string_view command);
    // Opens a video file (closing an open one) in the engine window with its
    // top left corner at (x, y) and, with play, starts it; the end wakes
    // thread 0. False when there is no device or the file does not open.
    bool VideoLaden(const platform::os::NativePath* file, int x, int y, bool play);
    int VideoPosition();
    void MediaEnded(int device);
    void CloseMedia();
    // Ends a played wave whose playing time has passed (every engine step).
    void CheckWaveEnd();

    // ---- probes for the window, tests and the viewer
    HWND Window() const { return hwnd_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Depth() const { return farbtiefe_; }
    const std::string& Text() const { return text_; }
    int32_t Var(int n) const { return n >= 0 && n < kVars ? var_[n] : 0; }
    void SetVar(int n, int32_t v) { if (n >= 0 && n < kVars) var_[n] = v; }
    int32_t Local(int n, int t) const { return lo_[t][n]; }
    const t_maske& Maske() const { return maske_; }
    const t_font& FontState() const { return font_; }
    int Threads() const { return anz_threads_; }
    int ThreadDelay(int t) const { return delay_[t]; }
    bool ThreadRunning(int t) const;
    uint32_t StepCounter() const { return stepCounter_; }
    const QImage& Screen() const { return screen_; }
    const QImage& SpriteBuffer() const { return spriteBuffer_; }
    bool SpriteLayer() const { return spriteLayer_; }
    const QImage* PictureSlot(int n) const { return n >= 0 && n < kPictureSlots && !slots_[n].isNull() ? &slots_[n] : nullptr; }
    // The colour of a pixel of the shown picture as 0x00RRGGBB (depth 8: through the palette).
    uint32_t ShownPixel(int x, int y) const;
    uint32_t ScreenPixel(int x, int y) const;
    const std::vector<DirtyRect>& Dirty() const { return dirty_; }
    std::vector<DirtyRect>& DirtyForTest() { return dirty_; }
    const t_taste& Taste(int n) const { return taste_[n]; }
    const sprite& Sprite(int n) const { return sprites_[n]; }
    const t_box& Box() const { return box_; }
    const s_eff& Effekt() const { return effekt_; }
    const std::vector<Tooltip>& Tooltips() const { return tooltips_; }
    const std::string& TooltipRing() const { return hilfetexte_; }
    bool TooltipShown() const { return tipShown_; }
    HWND InputField(int n) const { return n >= 0 && n < kInputs ? inputs_[n] : nullptr; }
    const platform::gfx::Font& InputFont() const { return inputFont_; }
    const std::array<platform::gfx::RGBQUAD, 256>& TextColourTable() const { return text_colortable_; }
    const std::array<platform::gfx::RGBQUAD, 256>& SystemColourTable() const { return systemColours_; }
    // The colours of a slot's description (what its 8-bit indices stand for).
    const std::array<platform::gfx::RGBQUAD, 256>& SlotColours(int n) const {
        return slotColours_[static_cast<size_t>(std::clamp(n, 0, kPictureSlots - 1))];
    }
    ScriptRandom& Random() { return random_; }
    int Highlighted() const { return highlighted_; }
    int Repeat() const { return fRepeat_; }
    int ResizeState() const { return resizeState_; }
    bool VideoOpen() const { return videoOpen_; }
    bool WaveOpen() const { return waveOpen_; }
    // The 8-bit paths: depth 8 with (palette display) or without an emulated palette.
    const std::string& PicturePath() const { return picPfad_; }
    const std::string& MediaPath() const { return medienPfad_; }

private:
    friend class Interp;

    // interpreter (interpreter.cpp)
    bool RunElement(int& p);
    bool Interpreter_Befehl(int& p);
    bool Interpreter_Text(int& p);
    bool RunCommand(const std::string& name, std::vector<std::string>& args, int& p);
    void DrawRun(std::string_view run);
    void LineBreak();
    int TextEnd() const { return static_cast<int>(text_.size()); }
    char At(int p) const { return p >= 0 && p < TextEnd() ? text_[static_cast<size_t>(p)] : '\0'; }
    void JumpTo(int& p, std::string_view label);
    void DefineLabel(std::string_view name, int pos);
    int FindLabelEntry(std::string_view name) const;
    void Include(std::string_view name);
    std::string MaskRelativePath(std::string_view name) const;
    bool ArgIndex(int value, int limit, const char* command);
    int Number(const std::vector<std::string>& args, size_t i);
    void RunLinkFromThread(const std::string& link, int& p);
    void SendLink(const std::string& link);
    void SetFontChanged();
    void Befehl_Font(const std::string& face, const std::vector<std::string>& args);
    void Befehl_Exec(std::string_view line);
    void Befehl_Inpu(int n, int len);
    int InputValue(int n, char op, double factor, bool withOp);

    // graphics (graphics.cpp)
    void blit_stretch(const QImage& src, int sx, int sy, int sw, int sh, QImage& dst, int dx, int dy, int dw, int dh);
    bool effect_step();
    void EffectCopy(int rx, int ry, int w, int h);
    void TextToBuffer(QImage& target, int x, int y, std::string_view run, bool shadow, int clipBottom,
                      int* cx, int* cy);
    void CopyToWindow(platform::gfx::Canvas* dc, const DirtyRect& r);

    // pictures (pictures.cpp)
    int LadePcxBild(const platform::os::NativePath& path, int slot, int* width, int* height,
                    std::array<platform::gfx::RGBQUAD, 256>* colours);
    void RemapSlot(int slot);
    int NearestSystemIndex(platform::gfx::RGBQUAD c) const;
    void ErzeugeWindowsPalette(const std::array<platform::gfx::RGBQUAD, 256>& colours);

    // hot areas (hotareas.cpp)
    void Befehl_Tast(int n, int x, int y, const std::string& link, const std::string* tooltip, bool fromScreen);
    void Befehl_Map(int n, int x, int y, int w, int h, const std::string& link, const std::string* tooltip);
    void Befehl_Map2(int n, int x, int y, int w, int h, int slot, int sx, int sy, const std::string& link,
                     const std::string* tooltip);
    void Befehl_Checkbox(int n, int x, int y, int answer);
    void Befehl_Ahref(const std::string& link);
    void Befehl_EndAhref();
    void Befehl_Sprite(const std::vector<int>& a);
    void Befehl_SpriteDrop(int n, int x1, int y1, int x2, int y2, const std::string& link);
    void Befehl_SpriteKill(int n);
    void Sprite_AddDirtyRegion(int n);
    void ResetHotAreas();
    void DestroyInputs();
    void OnLButtonDown(int x, int y);
    void OnLButtonUp();
    void OnMouseMove(int x, int y, bool leftDown);
    void OnKeyDown(unsigned vk);
    LRESULT OnCtlColorEdit(platform::gfx::Canvas* dc);
    LRESULT OnPaletteMessage(UINT msg, HWND cause);
    void ReadEngineSettings();
    void TextLinkLineBreak();

    // text box (textbox.cpp)
    void BoxShow();
    void BoxScrollTo(int newScroll);
    void BoxText(std::string_view run);

    // window
    HWND hwnd_ = nullptr;
    int width_ = 0, height_ = 0;
    EngineHost* host_ = nullptr;
    std::unique_ptr<EngineHost> ownHost_;

    // script
    std::string text_;
    t_maske maske_;
    t_font font_;
    platform::gfx::LOGFONT logfont_{};
    platform::gfx::Font fontObj_;
    bool antialias_ = false;
    int anz_threads_ = 1;
    int thread_ = 0;
    std::array<int, kThreads> delay_{};
    std::array<t_label, kLabels> label_{};
    std::array<int32_t, kVars> var_{};
    std::array<std::array<int32_t, kLocals>, kThreads> lo_{};
    std::vector<int> gosub_;
    std::array<std::string, 2> includeNames_;
    bool typingActive_ = false;
    int typingCarry_ = 0;
    ScriptRandom random_;
    int budget_ = 0;
    int loadCount_ = 0;                  // grows with every 106, so a command sees a new mask

    // graphics
    int farbtiefe_ = 32;
    bool fUsePalette_ = false;
    bool dibSections_ = true;
    QImage screen_;
    QImage spriteBuffer_;
    bool spriteLayer_ = false;
    std::array<QImage, kPictureSlots> slots_;
    std::vector<DirtyRect> dirty_;
    s_eff effekt_;
    uint32_t stepCounter_ = 0;
    bool stepRunning_ = false;
    platform::gfx::Canvas* hdc_ = nullptr;

    // pictures and palette
    std::array<std::array<platform::gfx::RGBQUAD, 256>, kPictureSlots> slotColours_{};
    std::array<int, kPictureSlots> slotKind_{};
    std::array<platform::gfx::RGBQUAD, 256> text_colortable_{};
    std::array<platform::gfx::RGBQUAD, 256> vgl_colortable_{};
    std::array<platform::gfx::RGBQUAD, 256> systemColours_{};
    bool havePalette_ = false;
    bool sheetEverLoaded_ = false;
    std::string picPfad_, medienPfad_, updatePicPfad_;
    int no_qdpic999_flag_ = 0;

    // hot areas, sprites, inputs
    std::array<t_taste, kHotAreas> taste_{};
    std::array<sprite, kSprites> sprites_{};
    int highlighted_ = -1;
    int href_nr_ = -1;
    int text_flag_ = 0;
    int sprite_offx_ = 0, sprite_offy_ = 0;
    int fDrag_ = 0;
    bool fLButtonDown_ = false;
    int fRepeat_ = 0;
    int mausX_ = 0, mausY_ = 0;
    int resizeState_ = 0;
    std::string hilfetexte_;             // the tooltip ring (kTooltipRing characters)
    int ringPos_ = 0;
    std::vector<Tooltip> tooltips_;
    int tipTool_ = -1;                   // index into tooltips_ of the tool under the mouse, -1 none
    uint64_t tipSince_ = 0;              // when the mouse entered it, or when the popup was shown
    bool tipShown_ = false;
    bool tipDone_ = false;               // shown and taken away: not again before the mouse leaves
    platform::win::POINT tipMouse_;
    int f_tasten_nichttransparent_ = 0;
    std::array<HWND, kInputs> inputs_{};
    platform::gfx::COLORREF inputTextColor_ = 0, inputMarkColor_ = 0;
    platform::gfx::Font inputFont_;      // made once per mask by the first input field
    std::map<platform::gfx::COLORREF, platform::gfx::Brush> editBrushes_;   // WM_CTLCOLOREDIT, per colour
    bool paletteRealized_ = false;       // the palette's colours are in the (emulated) system palette

    // text box
    t_box box_;

    // media
    bool waveOpen_ = false;
    uint64_t waveEndsAt_ = 0;            // tick by which the open wave has ended, 0 unknown
    bool videoOpen_ = false;
};

// The names of every script command the engine knows itself (the
// interpreter's and the text box's), in the order they are tried.
std::vector<std::string> ScriptCommandNames();
std::vector<std::string_view> BoxCommandNames();

// ---------------------------------------------------------------- the window class

// Registers "vexo6win"; returns the class atom, 0 on failure (also when it
// is registered already).
platform::win::ATOM Register_V6Window(platform::win::HINSTANCE instance);
platform::win::LRESULT V6WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// One engine step of the engine window (the main window's timer calls it).
void Vexo6_Update();
// The engine of the engine window, null when there is none.
Engine* CurrentEngine();
// Pixels of the text cell bitmap that text runs are drawn into (for tests:
// it never grows beyond what the largest engine buffer can show).
size_t TextCellPixels();

}  // namespace vexo6
