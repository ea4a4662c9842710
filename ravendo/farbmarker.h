#pragma once
// Colour markers of the text pages: text offsets of places in the page text
// (tags and marker tags do not count), the marker tags put into a page
// before it is shown, and setting or removing a marker on the selection,
// kept per page in [Farbmarker] of ravendo.ini.
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/lesezeichen.h"
#include "BROWSER/profil.h"

namespace ravendo {

// `farbmark_getoff`: the text offset of the place (a byte position).
int farbmark_getoff(std::string_view text, size_t place);
// `farbmark_getp`: the byte position of a text offset (the end of the text
// at most), moved behind a ">" that follows within 20 characters before a
// "<", so that a mark never splits a tag.
size_t farbmark_getp(std::string_view text, int offset);
// `farbmark_einfuegen`: the tags "<@farbN>" and "</@farbN>" of each marker.
void farbmark_einfuegen(std::string& text, const std::vector<browser::TFarbmarke>& marks);

// Steps 3 and 4 of setting a marker on a..b (a <= b): every marker that
// shares text with it goes (replaced by the last entry), then the new one
// is appended unless the colour is 3 or the page has 10 markers.
void FarbmarkeSetzen(std::vector<browser::TFarbmarke>& marks, int a, int b, int colour);
// The stored form: "%d," with the count, then "%d,%d,%d," per marker.
std::string FarbmarkenWert(const std::vector<browser::TFarbmarke>& marks);
// Writes the page's set (slot) of the settings file: with markers its
// reference and list, without both keys "#".
void FarbmarkenSchreiben(browser::IProfil& ini, std::string_view file, int slot, std::string_view reference,
                         const std::vector<browser::TFarbmarke>& marks);

// The note marker put at the very start of a page that has a note.
inline constexpr std::string_view kNotizMarke = "<A HREF=\"*\"><IMG SRC=\"*\"></A>";

}  // namespace ravendo
