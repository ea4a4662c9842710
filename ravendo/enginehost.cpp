/*
 * Connects the script engine to the program's window, settings, folders, pictures and media. Most
 * calls are answered from the shared state in R(). EngineHost holds the one host object, which
 * owns the media device that both engine masks and the sound and film links of text pages use.
 */
#include "ravendo/enginehost.h"

#include <QApplication>
#include <QThread>
#include <algorithm>

#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "HTML/mem.h"
#include "platform/os/clock.h"
#include "platform/win/host.h"
#include "platform/os/wholefile.h"
#include "ravendo/lbm.h"
#include "platform/win/prompt.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"
#ifdef RAVENDO_QTMEDIA
#include "VEXO6/qtmedia/qtmedia.h"
#endif

namespace ravendo {

TRavendoEngineHost& EngineHost() {
    static TRavendoEngineHost h;
    return h;
}

void TRavendoEngineHost::MessageBox(const std::string& text, const std::string& caption) {
    w::MessageBox(R().hwndV6W, text.c_str(), caption.c_str(), w::MB_OK | w::MB_ICONERROR | w::MB_SETFOREGROUND);
}

void TRavendoEngineHost::Sonderbefehl(const std::string& name, const std::vector<std::string>& args) {
    sonderbefehle(name, args);
}

int TRavendoEngineHost::ClientWidth() { return R().xClient; }
int TRavendoEngineHost::ClientHeight() { return R().yClient; }
int TRavendoEngineHost::MaskWidth() { return R().engine.Breite; }
std::string TRavendoEngineHost::CdFolder() { return browser::Folders().DataFolder; }
std::string TRavendoEngineHost::ProgramFolder() { return browser::Folders().ProgramFolder; }

std::string TRavendoEngineHost::EngineSetting(const std::string& section, const std::string& key,
                                              const std::string& def) {
    if (!R().ini) return def;
    return R().ini->Read(kV6IniName, section, key, def, 255);
}

// Copies the top left part that fits the limits and turns the rows round: with 200 rows, output
// row 0 comes from stored row 199. The full size is reported as well, even if the picture was
// cropped. Size and colours come from the loader's last decode, so no other decode may come
// between.
void LbmAlsBild(const uint8_t* bits, int maxWidth, int maxRows, vexo6::PcxPicture* out) {
    const int breite = LbmBreite(), hoehe = LbmHoehe();
    out->planes = 1;
    out->fullWidth = breite;
    out->fullRows = hoehe;
    out->width = std::clamp(breite, 0, std::max(maxWidth, 0));
    out->rows = std::clamp(hoehe, 0, std::max(maxRows, 0));
    out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->rows), 0);
    for (int r = 0; r < out->rows; ++r) {
        const uint8_t* row = bits + static_cast<size_t>(hoehe - 1 - r) * static_cast<size_t>(breite);
        std::copy(row, row + out->width, out->pixels.begin() + static_cast<std::ptrdiff_t>(r) * out->width);
    }
    const uint8_t* c = LbmColorTable();
    for (size_t i = 0; i < 256; ++i)
        out->colours[i] = platform::gfx::RGBQUAD{c[4 * i], c[4 * i + 1], c[4 * i + 2], 0};
}

int TRavendoEngineHost::DecodePicture(const platform::os::NativePath& path, int maxWidth, int maxRows,
                                      vexo6::PcxPicture* out) {
    // Names not ending in ".lbm" return -1; for the rest, the result is the loader's own code,
    // with 0 for success.
    if (!browser::IEndsWith(path.Bytes(), ".lbm")) return -1;
    auto data = platform::os::ReadWholeFile(path, kLbmMaxFileBytes);
    if (!data) return kLbmErrOpen;
    uint8_t* bits = nullptr;
    const int code = DecodeIFF(reinterpret_cast<const uint8_t*>(data->data()), data->size(), &bits);
    if (code == 0 && bits) LbmAlsBild(bits, maxWidth, maxRows, out);
    // The block belongs to the caller and is released even when decoding reports an error.
    if (bits) html::free1(bits);
    return code;
}

vexo6::MediaDevice* TRavendoEngineHost::Media() {
#ifdef RAVENDO_QTMEDIA
    // A failed condition is not remembered: a call made before the application exists returns
    // null, and a later one can still create the device.
    if (!media_ && qobject_cast<QApplication*>(QCoreApplication::instance()))
        media_ = std::make_unique<vexo6::QtMediaDevice>(w::HostedWidget(R().hwndV6W));
#endif
    return media_.get();
}

bool FilmAbspielen(const platform::os::NativePath& file) {
    vexo6::Engine* engine = vexo6::CurrentEngine();
    if (engine == nullptr || EngineHost().Media() == nullptr) return false;
    return engine->VideoLaden(&file, 0, 0, /*play=*/true);
}

bool WelleAbspielen(const platform::os::NativePath& file) {
    vexo6::MediaDevice* m = EngineHost().Media();
    if (!m || !m->OpenWave(file.Bytes())) return false;
    if (m->PlayWave()) {
        // An unknown length counts as 0, which leaves just the slack. The deadline ends the wait
        // even if the device keeps reporting "playing".
        const int64_t length = std::max<int64_t>(vexo6::WaveLengthMs(file.Bytes()), 0);
        const uint64_t end = platform::os::GetTickCount64() + static_cast<uint64_t>(length) + vexo6::kWaveEndSlackMs;
        while (m->Mode(vexo6::MediaKind::Wave) == "playing" && platform::os::GetTickCount64() < end) {
            // Events keep being processed during playback, but user input is held back so that
            // clicks cannot act until the sound is over.
            if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
            QThread::msleep(5);
        }
    }
    // Once the file has opened, the result is true and the wave is closed, even if playback did
    // not start.
    m->CloseWave();
    return true;
}

}  // namespace ravendo
