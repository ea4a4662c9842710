// Script pictures: the picture slots, BACK/LOAD/CLEAR, the PCX reader,
// depth conversion and the palette merge of 256-colour engines.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "VEXO6/buffers.h"
#include "VEXO6/engine.h"
#include "VEXO6/pcx.h"
#include "VEXO6/scripttext.h"

namespace vexo6 {

using platform::gfx::RGBQUAD;

namespace {

// The reserved byte is left out, so entries that differ only there count as equal.
bool SameColour(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

// MergePalette treats such entries as unused and does not give them a place.
bool Black(const RGBQUAD& c) { return c.rgbRed == 0 && c.rgbGreen == 0 && c.rgbBlue == 0; }

}  // namespace

// ---------------------------------------------------------------- PCX

int DecodePcx(const uint8_t* data, size_t length, int maxWidth, int maxRows, PcxPicture* out) {
    // The header takes 128 bytes; this check comes first because the fields below are read without
    // further length checks.
    if (length < 128 || data[0] != 10) return 1;
    if (data[1] != 5) return 2;
    if (data[2] != 1) return 3;
    const int bits = data[3], planes = data[65];
    if (bits * planes != 8 && bits * planes != 24) return 4;
    // The product above would also let 4 bits in 2 planes or 1 bit in 8 planes pass; only whole
    // bytes in one or three planes can be unpacked below.
    if (!(bits == 8 && (planes == 1 || planes == 3))) return 4;
    // Header words are stored low byte first. The picture's corners are inclusive, hence the + 1
    // below: columns 0 to 639 make a width of 640.
    auto word = [&](size_t at) { return static_cast<int>(data[at] | (data[at + 1] << 8)); };
    const int width = word(8) - word(4) + 1;
    const int rows = word(10) - word(6) + 1;
    if (width <= 0 || rows <= 0) return 4;
    const int bytesPerLine = word(66);
    // Each plane line holds bytesPerLine bytes (even-sized in well-made files);
    // the padding behind the picture's width is skipped.
    const int planeLine = bytesPerLine >= width ? bytesPerLine : width;
    out->width = std::min(width, maxWidth);
    out->rows = 0;
    out->planes = planes;
    out->fullWidth = width;
    out->fullRows = rows;
    // The buffer is sized for the clipped picture and filled with zeros, so rows the file does not
    // deliver stay 0.
    out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(std::min(rows, maxRows)) * planes, 0);
    size_t pos = 128;
    const size_t dataEnd = length;
    // One buffer takes the lines of all planes of a row, because a run may cross from one plane
    // into the next. A width of 5 with 6 bytes per line and 3 planes needs 18 bytes.
    std::vector<uint8_t> line(static_cast<size_t>(planeLine) * planes);
    for (int r = 0; r < rows && r < maxRows; ++r) {
        size_t produced = 0;
        while (produced < line.size() && pos < dataEnd) {
            const uint8_t b = data[pos++];
            // A byte with both top bits set is a run: its low six bits are the count and the next
            // byte is the value. C5 20 (hex) gives five bytes of 20. A single value of 192 or more
            // therefore has to be written as a run of one, such as C1 FF.
            if (b >= 192) {
                const size_t count = b & 63u;
                if (pos >= dataEnd) break;
                const uint8_t v = data[pos++];
                // A run is cut at the end of the row; its rest is not carried into the next one.
                for (size_t k = 0; k < count && produced < line.size(); ++k) line[produced++] = v;
            } else {
                line[produced++] = b;
            }
        }
        // A row that is not complete is dropped, so rows counts only whole ones.
        if (produced < line.size()) break;   // the file ended inside the line
        // Copies the kept columns of each plane and leaves the padding behind. With 3 planes and a
        // kept width of 640, plane 1 of row 2 starts at (2 * 3 + 1) * 640 = 4480.
        for (int p = 0; p < planes; ++p)
            std::memcpy(&out->pixels[(static_cast<size_t>(r) * planes + p) * out->width],
                        &line[static_cast<size_t>(p) * planeLine], static_cast<size_t>(out->width));
        out->rows = r + 1;
    }
    out->colours.fill(RGBQUAD{0, 0, 0, 0});
    // The palette is the last 768 bytes of the file in the order red, green, blue, while RGBQUAD
    // starts with blue. For a shorter file the colours stay black.
    if (planes == 1 && length >= 128 + 768) {
        const uint8_t* pal = data + length - 768;
        for (int i = 0; i < 256; ++i)
            out->colours[static_cast<size_t>(i)] = RGBQUAD{pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0};
    }
    return 0;
}

// Returns 8 for an indexed picture, 3 for a true-colour one and a negative number after a failure
// it has already shown in a message box.
int Engine::LadePcxBild(const platform::os::NativePath& native, int slot, int* width, int* height,
                        std::array<RGBQUAD, 256>* colours) {
    std::string file;
    int code = 0;
    PcxPicture picture;
    // The host's decoder is asked first. Any result from 0 up is final, error codes included; only
    // a negative one passes the file on to the PCX reader.
    const int other = host_->DecodePicture(native, width_, height_, &picture);
    if (other >= 0) {
        code = other;
    } else if (!ReadNativeFile(native, 64u << 20, &file)) {
        code = 1;
    } else {
        code = DecodePcx(reinterpret_cast<const uint8_t*>(file.data()), file.size(), width_, height_, &picture);
    }
    if (code != 0) {
        host_->MessageBox("LadePcxBild-Fehler " + std::to_string(code), "Fehler");
        return -code;
    }
    QImage* target = SlotAlloc(slot);
    if (target == nullptr) {
        host_->MessageBox("LadePcxBild-Fehler 2", "Fehler");
        return -2;
    }
    *width = picture.fullWidth;
    *height = height_;
    *colours = picture.colours;
    // The clipped width, which is also the length of a line in pixels; the caller's width gets the
    // header's full value instead.
    const int w = picture.width;
    if (picture.planes == 1) {
        // Each palette entry is converted once, not for every pixel. At depth 32, red 255, green
        // 128, blue 0 becomes 0xFF8000; at depth 8 the index itself is kept.
        std::array<uint32_t, 256> colortrans{};
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& c = picture.colours[static_cast<size_t>(i)];
            colortrans[static_cast<size_t>(i)] = farbtiefe_ == 32   ? (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue
                                                 : farbtiefe_ == 16 ? Pack555(c.rgbRed, c.rgbGreen, c.rgbBlue)
                                                                    : static_cast<uint32_t>(i);
        }
        for (int r = 0; r < picture.rows; ++r) {
            uint32_t* out = Row(*target, r);
            const uint8_t* in = &picture.pixels[static_cast<size_t>(r) * w];
            for (int x = 0; x < w; ++x) out[x] = colortrans[in[x]];
        }
        return 8;
    }
    if (farbtiefe_ == 8) {
        FillBuffer(*target, 27u);   // true-colour pictures are not shown on 256-colour engines
        return 3;
    }
    // The three planes of a row lie one after another, w bytes each, so a row starts at r * 3 * w.
    for (int r = 0; r < picture.rows; ++r) {
        uint32_t* out = Row(*target, r);
        const uint8_t* red = &picture.pixels[static_cast<size_t>(r) * 3 * w];
        const uint8_t* green = red + w;
        const uint8_t* blue = green + w;
        if (farbtiefe_ == 16)
            for (int x = 0; x < w; ++x) out[x] = Pack555(red[x], green[x], blue[x]);
        else
            for (int x = 0; x < w; ++x) out[x] = (uint32_t(red[x]) << 16) | (uint32_t(green[x]) << 8) | blue[x];
    }
    // Only true-colour pictures at depth 32 get past this line. 8192 bytes are 2048 pixels; in a
    // slot 1024 pixels wide that is the two lowest rows.
    if (farbtiefe_ == 16) return 3;
    // the first 8192 bytes of the bottom-up slot: its lowest rows
    for (int i = 0; i < 8192 / 4 && i < width_ * height_; ++i) Row(*target, height_ - 1 - i / width_)[i % width_] = 0;
    return 3;
}

// ---------------------------------------------------------------- BACK, LOAD, CLEAR

void Engine::Befehl_Back(int slot, std::string_view name) {
    // kScreenSlot itself is a valid target, though slots from kPictureSlots up keep no colours or
    // kind of their own.
    if (slot < 0 || slot > kScreenSlot) {
        ErrMsg("Ung\xFCltige Backmem-Nummer f\xFCr BACK-Befehl");
        return;
    }
    // Tried before the file is looked for, so a lack of memory gets its own message.
    if (SlotAlloc(slot) == nullptr) {
        ErrMsg("Zuwenig Speicher frei");
        return;
    }
    std::string file(name);
    if (host_->ReferenceBrowser()) {
        // The reference browser builds the name first; a "/" then cuts it at
        // depth 16, and at other depths the name's part behind it is taken.
        if (file.find('.') == std::string::npos) file = "qdpic" + file + ".lbm";
        // With "5/7" the built name is "qdpic5/7.lbm". Depth 16 keeps "qdpic5"; other depths take
        // "7" from the script's name, without prefix or ending.
        const size_t slash = file.find('/');
        if (slash != std::string::npos)
            file = farbtiefe_ == 16 ? file.substr(0, slash) : std::string(name.substr(name.find('/') + 1));
    } else {
        // Here the cut comes before the name is built, so the chosen half gets prefix and ending:
        // "5/7" becomes "qdpic5.lbm" at depth 32 and "qdpic7.lbm" at the others.
        const size_t slash = file.find('/');
        if (slash != std::string::npos) file = farbtiefe_ == 32 ? file.substr(0, slash) : file.substr(slash + 1);
        if (file.find('.') == std::string::npos) file = "qdpic" + file + ".lbm";
    }
    // The order is the priority, as the first hit wins: a picture in the update folder hides one
    // of the same name in the normal folder.
    std::vector<std::pair<std::string, std::string>> tries;   // folder, relative name
    if (!host_->UpdateFolder().empty()) tries.emplace_back(updatePicPfad_, file);
    tries.emplace_back(picPfad_, file);
    if (IEquals(host_->EditionIniName(), "ny_cd.ini")) {
        if (!host_->UpdateFolder().empty()) tries.emplace_back(host_->UpdateFolder(), "pics1024\\" + file);
        tries.emplace_back(host_->CdFolder(), "pics1024\\" + file);
    }
    platform::os::NativePath native;
    // A miss resets native, so an empty path after the loop means that no folder had the file.
    for (const auto& [folder, rel] : tries) {
        if (ResolveIn(folder, rel, &native)) break;
        native = {};
    }
    int w = 0, h = 0;
    std::array<RGBQUAD, 256> colours{};
    // The comma expression shows the message and then yields -1, so a missing file takes the same
    // error path as an unreadable one.
    const int kind = native.Empty() ? (host_->MessageBox("LadePcxBild-Fehler 1", "Fehler"), -1)
                                    : LadePcxBild(native, slot, &w, &h, &colours);
    if (kind <= 0) {
        ErrMsg("%s kann nicht geladen werden (BACK/LOAD-Befehl)", file.c_str());
        return;
    }
    // MergePalette later reads both entries to collect the colours of the slots in use.
    if (slot < kPictureSlots) {
        slotColours_[static_cast<size_t>(slot)] = colours;
        slotKind_[static_cast<size_t>(slot)] = kind;
    }
    // The button sheet's colours are also kept apart because MergePalette gives them the first
    // places.
    if (slot == kButtonSheet) text_colortable_ = colours;
    // Before the merge the pixels keep the picture's own indexes and MergePalette converts them. A
    // picture loaded afterwards must be fitted to the existing palette at once.
    if (farbtiefe_ == 8 && maske_.farbanpassung_done && kind == 8) RemapSlot(slot);
    maske_.fBackBenutzt[static_cast<size_t>(slot)] = 1;
}

// Fills the slot with white, which at 256 colours has to be looked up in the system table first.
void Engine::Befehl_Clear(int slot) {
    PrepareScreen();
    QImage* image = SlotAlloc(slot);
    if (image == nullptr) return;
    if (farbtiefe_ != 8) {
        FillBuffer(*image, farbtiefe_ == 32 ? 0xFFFFFFFFu : 0xFFFFu);
        return;
    }
    // Searches from the top, so the highest pure white entry wins; without one, index 255 is used.
    int white = 255;
    for (int i = 255; i >= 0; --i) {
        const RGBQUAD& c = systemColours_[static_cast<size_t>(i)];
        if (c.rgbRed == 255 && c.rgbGreen == 255 && c.rgbBlue == 255) {
            white = i;
            break;
        }
    }
    FillBuffer(*image, static_cast<uint32_t>(white));
}

// ---------------------------------------------------------------- palette

int Engine::NearestSystemIndex(RGBQUAD c) const {
    // The distance is the sum of the three channel differences, at most 765, so the start value
    // 999 is always replaced. Among equally near entries the lowest index wins; (250, 0, 0) is 5
    // away from (255, 0, 0).
    int best = 999, index = 0;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& s = systemColours_[static_cast<size_t>(i)];
        const int d = std::abs(s.rgbRed - c.rgbRed) + std::abs(s.rgbGreen - c.rgbGreen) + std::abs(s.rgbBlue - c.rgbBlue);
        if (d == 0) return i;
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

void Engine::ErzeugeWindowsPalette(const std::array<RGBQUAD, 256>& colours) {
    // The emulated palette display realises the logical palette unchanged,
    // so the system table mirrors the colours in both cases.
    for (size_t i = 0; i < 256; ++i) systemColours_[i] = RGBQUAD{colours[i].rgbBlue, colours[i].rgbGreen, colours[i].rgbRed, 0};
    // The system table is filled in either case, but a palette counts as present only when
    // fUsePalette_ is set. It still has to be realized after this call.
    havePalette_ = fUsePalette_;
    paletteRealized_ = false;
}

// Rewrites the slot's pixels from its own colour indexes to those of the system table. Slots
// without a colour record and empty slots are left alone.
void Engine::RemapSlot(int slot) {
    if (slot < 0 || slot >= kPictureSlots || slots_[static_cast<size_t>(slot)].isNull()) return;
    // The nearest colour is searched once for each of the 256 indexes, which spares a search for
    // every pixel.
    std::array<uint32_t, 256> map{};
    for (size_t i = 0; i < 256; ++i) map[i] = static_cast<uint32_t>(NearestSystemIndex(slotColours_[static_cast<size_t>(slot)][i]));
    QImage& image = slots_[static_cast<size_t>(slot)];
    for (int y = 0; y < image.height(); ++y) {
        uint32_t* row = Row(image, y);
        for (int x = 0; x < image.width(); ++x) row[x] = map[row[x] & 0xFFu];
    }
    // The pixels now are system indexes, so the slot's colours must follow. A further remap then
    // finds exact matches and leaves the look unchanged.
    slotColours_[static_cast<size_t>(slot)] = systemColours_;
}

// Builds one palette for all indexed pictures in use, installs it if it changed, and converts the
// slots to it.
void Engine::MergePalette() {
    maske_.farbanpassung_done = 1;
    std::array<RGBQUAD, 256> merged{};
    // Entry 0 stays black, which leaves 255 places for other colours.
    size_t n = 1;
    auto take = [&](const std::array<RGBQUAD, 256>& colours) {
        for (const RGBQUAD& c : colours) {
            // Once the table is full, further colours are dropped, and RemapSlot shows them by
            // their nearest entry.
            if (n >= 256) return;
            if (!Black(c)) merged[n++] = c;
        }
    };
    // The order decides who gets a place: the button sheet comes first, then the slots by rising
    // number.
    if (!no_qdpic999_flag_) take(text_colortable_);
    for (int s = 0; s < kPictureSlots; ++s)
        if (s != kButtonSheet && maske_.fBackBenutzt[static_cast<size_t>(s)] && slotKind_[static_cast<size_t>(s)] == 8)
            take(slotColours_[static_cast<size_t>(s)]);
    bool differs = false;
    for (size_t i = 0; i < 256; ++i) differs = differs || !SameColour(merged[i], vgl_colortable_[i]);
    if (differs) {
        // The screen is blanked with index 0 and drawn before the exchange; otherwise the old
        // pixels would appear in the new palette's colours.
        if (!screen_.isNull() && fUsePalette_) {
            FillBuffer(screen_, 0u);
            add_dirty_region(0, 0, width_ - 1, height_ - 1);
            DrawDirtyRegions(hdc_);
        }
        ErzeugeWindowsPalette(merged);
    }
    vgl_colortable_ = merged;
    // Must follow ErzeugeWindowsPalette, because RemapSlot searches the system table. It also runs
    // when the palette is unchanged, as newly loaded slots still hold their own indexes.
    for (int s = 0; s < kPictureSlots; ++s)
        if (maske_.fBackBenutzt[static_cast<size_t>(s)] && slotKind_[static_cast<size_t>(s)] == 8) RemapSlot(s);
}

}  // namespace vexo6
