/*
 * Prepares what the print code needs, without a printer or window of its own. The chapter list
 * read by ReadList serves both the page count and the joining of a chapter. For form pictures,
 * FormWerte makes the field table, FeldPositionLesen adds positions from the page's markup, and
 * FormularAusfuellen scales them to the picture and draws through a callback, as
 * AdressblockAusfuellen does for recipients. DibAusBild turns picture data into top-down pixels.
 */
#include "viewer/druckdaten.h"

#include <algorithm>

#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "platform/os/file.h"
#include "viewer/edition.h"
#include "viewer/navigation.h"

namespace viewer {

namespace {

bool ReadList(std::string& text) {
    const browser::TFolders& f = browser::Folders();
    if (!f.UpdateFolder.empty()) {
        const std::string base = f.UpdateFolder + (f.ContentFolder.empty() ? "" : f.ContentFolder + "\\");
        for (const char* name : {"ord", "ord.js"}) {
            if (!platform::os::DiskFileExists(base + name)) continue;
            browser::TUnpackFile file;
            file.file = platform::os::File::Open(base + name, platform::os::Access::Read, platform::os::Share::Shared);
            text = browser::unpack_read_all(file, 200000);
            return true;
        }
    }
    for (const char* name : {"ord", "ord.js"}) {
        browser::TUnpackFile file = browser::unpack_fopen(name);
        if (!file) continue;
        text = browser::unpack_read_all(file, 200000);
        return true;
    }
    return false;
}

}  // namespace

int LeseOrdJs(std::string_view documentName, bool* inList) {
    if (inList) *inList = false;
    std::string text;
    // Without a list the document counts as a single page and inList stays false.
    if (!ReadList(text)) return 1;
    const auto entries = browser::LeseOrdListe(text);
    const std::string name = browser::Bounded(documentName, 119);
    if (inList)
        *inList = std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return browser::IEquals(e, name); });
    // A list that exists but has no entries also counts as one page.
    return std::max<int>(1, static_cast<int>(entries.size()));
}

int DruckSeitenZahl() {
    const browser::TSeitenStatus& s = browser::Seite();
    // A generated page gives 1, which makes Drucken skip the range dialog.
    return s.Erzeugt ? 1 : LeseOrdJs(s.DocumentName);
}

bool KapitelDrucken(int first, int last, std::string& joined) {
    constexpr size_t kJoined = 1000000;
    std::string text;
    if (!ReadList(text)) return false;
    const auto entries = browser::LeseOrdListe(text);
    joined.clear();
    // k counts from 1 and the loop ends at the list's end, so a last beyond it is harmless; a
    // first below 1 joins nothing and still returns true.
    for (int k = first; k <= last && k >= 1 && static_cast<size_t>(k) <= entries.size(); ++k) {
        // LeseDatei leaves the page in the shared Seite().Buffer, so the page on show is replaced
        // there. A page that fails to load is left out.
        if (browser::LeseDatei(entries[static_cast<size_t>(k - 1)], "&d") != 0) continue;
        std::string page = browser::Seite().Buffer;
        // The marker becomes a real page break except on the last page, which needs none behind
        // it. 23 is the marker's length.
        if (k != last) {
            const size_t at = page.find("<!--page-break-after-->");
            if (at != std::string::npos)
                page.replace(at, 23, "<p style=\"page-break-after:always\">&nbsp;</p>");
        }
        // The loop goes on after a page that is too long, so a shorter later page can still be
        // added.
        if (joined.size() + page.size() < kJoined) joined += page;
    }
    return true;
}

std::vector<TFormFeld> FormWerte(std::string_view data) {
    std::vector<TFormFeld> felder;
    size_t i = 0;
    while (i < data.size() && felder.size() < kMaxFormFelder) {
        size_t amp = data.find('&', i);
        if (amp == std::string_view::npos) amp = data.size();
        const std::string_view pair = data.substr(i, amp - i);
        const size_t eq = pair.find('=');
        // Empty pairs are dropped: "a=1&&b" gives a with "1" and b with an empty value. Only the
        // first equals sign separates, so "a=b=c" has the value "b=c".
        if (!pair.empty())
            felder.push_back({url_decode(pair.substr(0, eq)),
                              eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1)), 0, 0});
        i = amp + 1;
    }
    return felder;
}

void FeldPositionLesen(std::string_view page, std::vector<TFormFeld>& felder) {
    size_t at = 0;
    // Fields and positions are matched by order alone, so the posted data must list the fields in
    // the order of the page. Fields left over keep 0/0.
    for (size_t k = 0; k < felder.size() && k < kMaxFormFelder; ++k) {
        const size_t tx = browser::IFind(page, " TX=", at);
        if (tx == std::string_view::npos) break;
        felder[k].x = browser::myatoi(page.substr(tx + 4));
        const size_t ty = browser::IFind(page, " TY=", tx + 4);
        if (ty != std::string_view::npos) felder[k].y = browser::myatoi(page.substr(ty + 4));
        at = tx + 4;
    }
}

void FormularAusfuellen(const std::vector<TFormFeld>& felder, int W, int H, int L, int T, const TTextOut& out) {
    for (const auto& f : felder) {
        // 0/0 means that no position was found; such a field is not drawn.
        if (f.x == 0 && f.y == 0) continue;
        std::string text = f.Value;
        if (browser::IStartsWith(f.Name, "cb_")) {
            // A check box prints as a cross when it is on.
            if (browser::IEquals(f.Value, "1"))
                text.assign(1, 'x');
            else
                text.clear();
        }
        if (text.empty()) continue;
        int x = f.x;
        int spacing = 0;
        // x also carries the letter spacing: 20300 means x 300 with spacing 149, 10300 means x 300
        // with spacing 100. The larger limit is tested first because such values exceed 10000 too.
        if (x > 20000) {
            x -= 20000;
            spacing = 149;
        } else if (x > 10000) {
            x -= 10000;
            spacing = 100;
        }
        // Grid units to pixels: x 978 on a picture 3912 wide gives 1956. The product is formed in
        // 64 bits, since W times x can pass the int range at printer resolutions.
        const int px = L + static_cast<int>(static_cast<int64_t>(W) * x / 1956);
        const int py = T + static_cast<int>(static_cast<int64_t>(H) * f.y / 2860);
        if (spacing == 0) {
            out(px, py, text);
            continue;
        }
        // Each letter's offset is computed from the field's start, so rounding does not add up.
        // With W 4725 and spacing 149 the third letter stands 298 pixels to the right.
        for (size_t j = 0; j < text.size(); ++j)
            out(px + static_cast<int>(static_cast<int64_t>(j) * spacing * W / 4725), py, std::string_view(text).substr(j, 1));
    }
}

namespace {

// Field entry i of the form store (empty beyond the table).
const std::string& Eintrag(const std::vector<std::string>& feldwerte, size_t i) {
    // Static, because a reference to it is returned.
    static const std::string leer;
    return i < feldwerte.size() ? feldwerte[i] : leer;
}

}  // namespace

bool EmpfaengerSeiten(std::string_view iniName, std::string_view documentName) {
    if (!EditionSchalter(iniName).AdressenLesen) return false;
    const size_t slash = documentName.find_last_of("\\/");
    const std::string_view page = slash == std::string_view::npos ? documentName : documentName.substr(slash + 1);
    return browser::IEquals(page, "unf.htm") || browser::IEquals(page, "berkr.htm");
}

std::vector<int> Druck300Seiten(bool empfaengerSeiten, const std::vector<std::string>& feldwerte) {
    if (!empfaengerSeiten) return {-1};
    std::vector<int> seiten;
    for (int r = 0; r < 5; ++r) {
        // The marks are entries 150, 155, 160, 165 and 170. With 149, 150 and 160 filled the
        // result is 0, 0, 2; entry 149 has no effect unless 150 is filled too.
        if (Eintrag(feldwerte, static_cast<size_t>(150 + 5 * r)).empty()) continue;
        seiten.push_back(r);
        if (r == 0 && !Eintrag(feldwerte, 149).empty()) seiten.push_back(0);
    }
    return seiten;
}

void AdressblockAusfuellen(const std::vector<std::string>& feldwerte, int r, int W, int H, int L, int T,
                           const TTextOut& out) {
    if (r < 0 || r > 4) return;
    const size_t first = static_cast<size_t>(151 + 5 * r);
    // For r = 1 the lines are entries 156 to 159 and the next mark is 160.
    const bool nextChosen = !Eintrag(feldwerte, static_cast<size_t>(155 + 5 * r)).empty();
    for (int line = 0; line < 4; ++line) {
        const std::string& text = Eintrag(feldwerte, first + static_cast<size_t>(line));
        int y = 520 + 50 * line;
        // The lines stand at 520, 570, 620 and 670; the fourth moves to 720 when the next mark is
        // empty.
        if (line == 3 && !nextChosen) y += 50;
        if (text.empty()) continue;
        out(L + static_cast<int>(static_cast<int64_t>(W) * 234 / 1956), T + static_cast<int>(static_cast<int64_t>(H) * y / 2860),
            text);
    }
}

namespace {

std::string WithPcx(std::string_view documentName) {
    std::string n(documentName);
    // Cuts four characters whatever they are, which presumes an extension like ".htm"; shorter
    // names are kept whole.
    if (n.size() >= 4) n.resize(n.size() - 4);
    return n + ".pcx";
}

}  // namespace

std::string Druck300Bild(std::string_view documentName) {
    const std::string n = WithPcx(documentName);
    if (browser::IEquals(n, "unf_i.pcx")) return "unf.pcx";
    if (browser::IEquals(n, "berkr_i.pcx")) return "berkr.pcx";
    return n;
}

std::string VorschauBild(std::string_view documentName) {
    const std::string n = WithPcx(documentName);
    if (browser::IEquals(n, "unf.pcx")) return "unf_vors.pcx";
    if (browser::IEquals(n, "berkr.pcx")) return "berkr_vo.pcx";
    return n;
}

std::vector<uint32_t> DibAusBild(int kind, const uint8_t* bits, size_t bitsSize, const uint8_t* info, int& width,
                                 int& height) {
    std::vector<uint32_t> pixels;
    if (!bits || !info) return pixels;
    auto i32 = [&](int at) {
        // Little-endian; the top byte is shifted as unsigned so that it can reach the sign bit.
        return static_cast<int32_t>(info[at] | (info[at + 1] << 8) | (info[at + 2] << 16) |
                                    (static_cast<uint32_t>(info[at + 3]) << 24));
    };
    width = i32(4);
    // The sign of the height is dropped; the rows are read as bottom-up either way.
    height = std::abs(i32(8));
    if (width <= 0 || height <= 0 || width > 20000 || height > 20000) return pixels;
    const size_t bytesPerPixel = kind == 3 ? 3 : 1;
    // Rows are padded to a multiple of 4 bytes: width bytes for 8-bit, 3 x
    // width bytes for 24-bit pictures.
    const size_t row = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
    // A picture 5 pixels wide has rows of 8 bytes at 8 bits and 16 at 24 bits. This test keeps the
    // loops below within bits.
    if (row * static_cast<size_t>(height) > bitsSize) return pixels;
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The colour table follows the 40-byte header, four bytes per entry in the order blue, green,
    // red. An index of 255 needs info to hold 1064 bytes.
    const uint8_t* colours = info + 40;
    for (int y = 0; y < height; ++y) {
        // Target row 0 takes the last stored row, which turns the picture upright.
        const uint8_t* src = bits + row * static_cast<size_t>(height - 1 - y);
        uint32_t* dst = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            uint8_t b, g, r;
            if (kind == 3) {
                b = src[3 * x];
                g = src[3 * x + 1];
                r = src[3 * x + 2];
            } else {
                const uint8_t* c = colours + 4 * src[x];
                b = c[0];
                g = c[1];
                r = c[2];
            }
            dst[x] = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        }
    }
    return pixels;
}

}  // namespace viewer
