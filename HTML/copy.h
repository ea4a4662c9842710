#pragma once
// Copying the page (command 778): the selected lines, or the whole page
// when nothing is selected, go to the clipboard as plain text and as Rich
// Text Format at once. Both forms are made from the page text, not from the
// screen.
#include <optional>
#include <string>
#include <string_view>

#include "HTML/window.h"

namespace html {

// The name of the clipboard format of the RTF form.
inline constexpr std::string_view kRtfFormatName = "Rich Text Format";

// A copy is bounded as the display is: it embeds the first 50 pictures of
// the page (the display shows no more) and its RTF holds at most
// kRtfCopyLimit bytes; a page beyond that bound is not copied ("Zuwenig
// Speicher frei"), and a picture that would pass it is not decoded first.
inline constexpr int kRtfPictures = 50;
inline constexpr size_t kRtfCopyLimit = size_t{64} << 20;

// Command 778 for the html window hwnd. Without memory for the RTF the
// warning box "Zuwenig Speicher frei" (caption "Fehler:") is shown and the
// clipboard is left as it was.
void Kopieren(HWND hwnd);

// Appends the plain text of source (which starts in preformatted text when
// pre) to target: tags dropped, preformatted text converted from the DOS
// code page.
void html_tags_raus(std::string& target, std::string_view source, bool pre = false);

// The RTF form of source (which starts in preformatted text when pre), or
// nothing when there is no memory for it or it would pass the bound above
// (when a picture did not fit into memory, the box "Fehler bei der
// Speicherreservierung" has then been shown).
std::optional<std::string> html2rtf(std::string_view source, bool pre);

// Appends the one or two characters of a DOS code-page character to
// target.
void convert_oem2(char c, std::string& target);

// Whether text from start on lies in preformatted text: the last "<PRE" or
// "</PRE" (any case) between page and start was "<PRE".
bool StartsInPre(std::string_view page, size_t start);

// The metafile of a picture file (PCX when the name ends in "pcx", any
// case, else GIF) with the picture drawn at full size; an empty metafile
// of size 0 x 0 when it cannot be read.
struct PictureMetafile {
    std::string data;
    int32_t width = 0;
    int32_t height = 0;
};
PictureMetafile MetafileOfPicture(std::string_view file);
// The bytes the metafile of a picture file will at least take, from its
// header alone (0 when it cannot be read).
size_t MetafileSizeOfPicture(std::string_view file);

}  // namespace html
