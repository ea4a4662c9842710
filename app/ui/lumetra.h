#pragma once
// The messages between the data pool and the planning program Lumetra3, and
// the question Lumetra3 puts to the user with WM_COPYDATA.
//
// A question arrives as a copy-data block from another program: its text is
// read up to the first zero byte, never beyond the block's own length, and
// at most 255 characters (CP1252).
#include <string>

#include "platform/win/publishedwindow.h"
#include "platform/win/window.h"

namespace app {

inline constexpr platform::win::UINT WM_LMT_TESU = platform::win::WM_USER + 300;      // 1324: catalogue record on the clipboard
inline constexpr platform::win::UINT WM_LMT_UNTER = platform::win::WM_USER + 301;     // 1325: document record on the clipboard
inline constexpr platform::win::UINT WM_LMT_PING = platform::win::WM_USER + 302;      // 1326: contact check, both ways
inline constexpr platform::win::UINT WM_LMT_OK = platform::win::WM_USER + 303;        // 1327: store in the proposed row
inline constexpr platform::win::UINT WM_LMT_NEIN = platform::win::WM_USER + 304;      // 1328: store in the marked row
inline constexpr platform::win::UINT WM_LMT_ABBRECHEN = platform::win::WM_USER + 305; // 1329: do not store
inline constexpr platform::win::UINT WM_LMT_NOGEWERK = platform::win::WM_USER + 306;  // 1330
inline constexpr platform::win::UINT WM_LMT_NOANLAGE = platform::win::WM_USER + 307;  // 1331
inline constexpr platform::win::UINT WM_LMT_PROFILE = platform::win::WM_USER + 308;   // 1332

inline constexpr size_t MaxQuestionLength = 255;

// The clipboard formats of the two records.
inline constexpr const char* TeSuClipboardFormat = "TKV_TeSu";
inline constexpr const char* UnterClipboardFormat = "TKV_Unter";

// The texts the hand-over shows.
extern const char* const LumetraNotRunningText;
extern const char* const ClipboardFailedText;
extern const char* const ReplyLostText;
extern const char* const NoGewerkText;
extern const char* const NoAnlageText;
extern const char* const ProfileText;

// The question of a copy-data block (empty for a block without data).
std::string QuestionText(const platform::win::COPYDATASTRUCT* block);
// The question with the explanation of the five buttons below it.
std::string QuestionMessage(const std::string& question);

// The user's answer to a question.
struct TQuestionAnswer {
    platform::win::UINT ReplyCode = 0;  // 1327, 1328 or 1329
    bool StopAsking = false;            // "&Alle Nein" or "A&lle Ja"
};
// Shows the question box (information, buttons "&Nein", "OK", "Abbrechen",
// "&Alle Nein", "A&lle Ja") and maps the button to the answer; closing the
// box counts as "Abbrechen".
TQuestionAnswer AskLumetraQuestion(const std::string& question);

}  // namespace app
