#pragma once
// The clipboard with the model of the Windows user interface: a window
// opens it, empties it (and so owns it), puts data in one or more formats,
// and closes it; what was put is published when it is closed. Formats are
// the standard text format CF_TEXT (CP1252 bytes) and formats registered by
// name (numbers from 0xC000 on, the same number for the same name without
// regard to case).
//
// On the desktop the data goes to the system clipboard through Qt: CF_TEXT
// as "text/plain" (converted from CP1252 at this boundary), a registered
// format as the type "application/x-qt-windows-mime;value=\"<name>\"" and,
// for names other programs know by another type ("Rich Text Format": 
// "text/rtf"), under that type as well. Without a Qt application (headless
// windows, tests) the clipboard lives in the process.
//
// Threads: the user-interface thread only.
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/window.h"

namespace platform::win {

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT kFirstRegisteredFormat = 0xC000;

// The number of a named format (0 for an empty name).
UINT RegisterClipboardFormat(std::string_view name);
// The name of a registered format, empty for others.
std::string GetClipboardFormatName(UINT format);
// The system clipboard type(s) a format is published under, first the
// one it is read back from.
std::vector<std::string> ClipboardMimeTypes(UINT format);

// FALSE while another window has it open.
BOOL OpenClipboard(HWND owner);
// Drops every format; FALSE unless opened by this caller.
BOOL EmptyClipboard();
// Puts data in one format (replacing that format); FALSE unless open or
// for an unknown format. CF_TEXT ends at its first NUL byte.
BOOL SetClipboardData(UINT format, std::string data);
// Publishes what was put since EmptyClipboard; FALSE unless open.
BOOL CloseClipboard();

// The data of one format on the clipboard (the system's when there is a Qt
// application), or nothing when that format is not there.
std::optional<std::string> GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

}  // namespace platform::win
