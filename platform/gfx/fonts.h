#pragma once
// Fonts by file: every face name maps, through a fixed table, to one of the
// Liberation families, and metrics are read from the TrueType file itself
// (no fontconfig, no display), so layout is the same on every machine and
// every device.
//
//   Arial, Helvetica, MS Sans Serif, Verdana, Tahoma, ... -> Liberation Sans
//   Times New Roman, Times, Georgia, MS Serif, ...        -> Liberation Serif
//   Courier New, Courier, Lucida Console, Fixedsys, ...   -> Liberation Mono
//   Arial Narrow                                          -> Liberation Sans Narrow
//   Symbol: bytes mapped through the Symbol encoding to Greek and math
//           characters, drawn with Liberation Serif
//   any other face                                        -> Liberation Sans
#include <string>
#include <string_view>

#include "platform/gfx/canvas.h"

namespace platform::gfx {

// Dingbats: the check-box characters of the Wingdings face, drawn from
// DejaVu Sans (its folder beside the Liberation folder).
enum class FontFamily { Sans, Serif, Mono, SansNarrow, Dingbats };

struct FaceMapping {
    FontFamily family = FontFamily::Sans;
    bool symbol = false;  // code points follow the Symbol encoding
    // Wingdings: 0xFD a ticked box (U+2612), 0x6F an empty box (U+25A1);
    // its other characters are not drawn.
    bool wingdings = false;
};

// Case-insensitive look-up in the fixed table; unknown faces give Sans.
FaceMapping MapFace(std::string_view face);

// The directory the Liberation files are loaded from
// (/usr/share/fonts/truetype/liberation by default). Changing it drops
// nothing already loaded; it is meant for start-up.
void SetFontDirectory(std::string dir);
const std::string& FontDirectory();

// Full path of the file for a family and style.
std::string FontFile(FontFamily family, bool bold, bool italic);

// Metrics of a key (the same as Font::Create(lf).Metrics()).
const FontMetrics& GetFontMetrics(const LOGFONT& lf);

// Unicode code point drawn for a byte in a font of this mapping (CP1252, or
// the Symbol encoding); 0 when the byte has no character (codes 0..31, the
// unassigned CP1252 bytes).
char32_t CodePointFor(const FaceMapping& mapping, unsigned char byte);

// True when the font files could be read; otherwise metrics are synthetic
// (half the cell height per character) and text is not drawn.
bool FontFilesAvailable();

}  // namespace platform::gfx
