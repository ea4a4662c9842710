// Sound and video of the masks (PLAY, WAITMCI, SENDMCI, AVIPOS) and the
// start of outside programs (EXEC).
#include "VEXO6/media.h"

#include <array>
#include <charconv>
#include <fstream>

#include "VEXO6/engine.h"
#include "VEXO6/scripttext.h"
#include "platform/os/clock.h"

namespace vexo6 {

namespace {

// Only the blank separates words; a tab stays part of a word. Leading, trailing and repeated
// blanks give no empty words, so "play  avi notify" still yields three.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t a = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > a) words.emplace_back(text.substr(a, i - a));
    }
    return words;
}

// The whole word must be the number: "12a" stops before the end and fails, as does a value too
// large for int. A leading minus is accepted, a leading plus is not.
bool ParseInt(const std::string& s, int* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// True means that the command is known, not that the device carried it out: with a null device the
// known commands still return true and leave the answer empty.
bool MciSendString(MediaDevice* device, std::string_view command, std::string* answer) {
    const std::vector<std::string> w = Words(command);
    // Cleared before matching, so a refused command or a null device cannot leave the text of an
    // earlier status call in the caller's string.
    if (answer) answer->clear();
    auto is = [&](std::initializer_list<std::string_view> words) {
        if (w.size() != words.size()) return false;
        size_t k = 0;
        for (std::string_view word : words) {
            // An empty pattern word is a wildcard that matches whatever stands there; the put
            // command uses it for its two coordinates.
            if (!word.empty() && !IEquals(w[k], word)) return false;
            ++k;
        }
        return true;
    };
    if (is({"close", "wav"})) { if (device) device->CloseWave(); return true; }
    if (is({"close", "avi"})) { if (device) device->CloseVideo(); return true; }
    if (is({"close", "all"})) { if (device) { device->CloseWave(); device->CloseVideo(); } return true; }
    if (is({"status", "wav", "mode"})) { if (device && answer) *answer = device->Mode(MediaKind::Wave); return true; }
    if (is({"status", "avi", "mode"})) { if (device && answer) *answer = device->Mode(MediaKind::Video); return true; }
    if (is({"status", "avi", "position"})) {
        if (device && answer) *answer = std::to_string(device->VideoPosition());
        return true;
    }
    if (is({"play", "avi", "notify"})) { if (device) device->PlayVideo(); return true; }
    if (is({"play", "wav", "notify"})) { if (device) device->PlayWave(); return true; }
    if (is({"realize", "avi", "normal"})) return true;
    int x = 0, y = 0;
    // The pattern check must come first: only its count of nine words makes w[5] and w[6] valid.
    // "put avi window client at -20 40 0 0" places the video at x = -20, y = 40.
    if (is({"put", "avi", "window", "client", "at", "", "", "0", "0"}) && ParseInt(w[5], &x) && ParseInt(w[6], &y)) {
        if (device) device->PlaceVideo(x, y);
        return true;
    }
    return false;
}

// Walks the chunks in file order until the data chunk and never reads the samples. With 44100 data
// bytes at 22050 bytes per second the result is 2000.
int64_t WaveLengthMs(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    auto u32 = [](const unsigned char* b) {
        // Joins the bytes lowest first, as RIFF stores them, whatever the byte order of the
        // machine.
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    };
    std::array<unsigned char, 12> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), 12)) return -1;
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(head.data()) + 8, 4) != "WAVE")
        return -1;
    uint32_t bytesPerSecond = 0;
    // The limit of 64 chunks bounds the walk through a damaged file.
    for (int chunk = 0; chunk < 64; ++chunk) {
        std::array<unsigned char, 8> ch{};
        if (!in.read(reinterpret_cast<char*>(ch.data()), 8)) return -1;
        const std::string_view id(reinterpret_cast<const char*>(ch.data()), 4);
        const uint32_t size = u32(ch.data() + 4);
        if (id == "fmt ") {
            std::array<unsigned char, 12> fmt{};
            if (size < 12 || !in.read(reinterpret_cast<char*>(fmt.data()), 12)) return -1;
            bytesPerSecond = u32(fmt.data() + 8);
            // RIFF pads chunks to an even length. Twelve bytes are already read, so a format chunk
            // of 16 skips 4 more and one of 17 skips 5 plus the pad byte.
            in.seekg(static_cast<std::streamoff>(size - 12 + (size & 1u)), std::ios::cur);
        } else if (id == "data") {
            // The rate is still 0 when no format chunk came before the data; returning here also
            // avoids a division by zero.
            if (bytesPerSecond == 0) return -1;
            // The product needs 64 bits: size * 1000 leaves the 32-bit range from about 4.3
            // million bytes on.
            return static_cast<int64_t>(uint64_t(size) * 1000u / bytesPerSecond);
        } else {
            in.seekg(static_cast<std::streamoff>(size + (size & 1u)), std::ios::cur);
        }
        if (!in) return -1;
    }
    return -1;
}

// The kind is chosen by an extension found anywhere in the name, written wholly in small or wholly
// in capital letters. Sound wins over video; position and options matter only for video.
void Engine::Befehl_Play(std::string_view file, int x, int y, std::string_view options) {
    MediaDevice* device = host_->Media();
    const bool wave = file.find(".wav") != std::string_view::npos || file.find(".WAV") != std::string_view::npos;
    const bool video = file.find(".avi") != std::string_view::npos || file.find(".AVI") != std::string_view::npos ||
                       file.find(".mpg") != std::string_view::npos || file.find(".MPG") != std::string_view::npos;
    if (!wave && !video) return;
    platform::os::NativePath native;
    const bool found = !medienPfad_.empty() && ResolveIn(medienPfad_, std::string(file), &native);
    if (wave) {
        // The running sound is closed even when the new file is not found, so a failed PLAY still
        // ends the old one.
        if (waveOpen_) {
            MciSendString(device, "close wav");
            waveOpen_ = false;
        }
        if (device == nullptr || !found || !device->OpenWave(native.Bytes())) return;
        // Closing here keeps waveOpen_ false, so WAITMCI does not wait for a sound that never
        // started.
        if (!device->PlayWave()) {
            device->CloseWave();
            return;
        }
        waveOpen_ = true;
        const int64_t length = WaveLengthMs(native.Bytes());
        // Zero means that no end time is known, and CheckWaveEnd then does nothing. A sound of
        // 2000 ms is due 2500 ms from now.
        waveEndsAt_ = length >= 0 ? platform::os::GetTickCount64() + uint64_t(length) + kWaveEndSlackMs : 0;
        return;
    }
    const bool play = options.find("PLAY") != std::string_view::npos;
    if (!VideoLaden(found ? &native : nullptr, x, y, play)) return;
    delay_[static_cast<size_t>(thread_)] = play ? 72000 : 5;
}

// Any open video is closed first, also when file is null, so a false result leaves no video marked
// as open.
bool Engine::VideoLaden(const platform::os::NativePath* file, int x, int y, bool play) {
    MediaDevice* device = host_->Media();
    if (videoOpen_) {
        MciSendString(device, "close avi");
        videoOpen_ = false;
    }
    if (device == nullptr || file == nullptr || !device->OpenVideo(file->Bytes(), hwnd_)) return false;
    videoOpen_ = true;
    // The video is placed before it is started, so it does not first appear at another position.
    MciSendString(device, "put avi window client at " + std::to_string(x) + " " + std::to_string(y) + " 0 0");
    if (play) MciSendString(device, "play avi notify");
    return true;
}

// An open sound takes precedence over an open video; with neither open the script goes on at once.
void Engine::Befehl_WaitMCI() {
    std::string answer;
    if (waveOpen_)
        MciSendString(host_->Media(), "status wav mode", &answer);
    else if (videoOpen_)
        MciSendString(host_->Media(), "status avi mode", &answer);
    else
        return;
    answer = answer.substr(0, 30);
    if (IFind(answer, "play") == 0 || IFind(answer, "wied") == 0) delay_[static_cast<size_t>(thread_)] = 180000;
}

void Engine::Befehl_SendMci(std::string_view command) { MciSendString(host_->Media(), command); }

// Only the part behind the last colon counts: "0:01:25" gives 25, while "1234" without a colon is
// taken whole.
int Engine::VideoPosition() {
    if (!videoOpen_) return 0;
    std::string answer;
    MciSendString(host_->Media(), "status avi position", &answer);
    answer = answer.substr(0, 30);
    const size_t colon = answer.rfind(':');
    return static_cast<int>(ParseDecimal(colon == std::string::npos ? answer : answer.substr(colon + 1)));
}

// A finished sound is closed here, but a video stays open until the next one is loaded or
// CloseMedia runs. A second report for the same sound finds waveOpen_ false and only clears the
// delay.
void Engine::MediaEnded(int device) {
    if (device == static_cast<int>(MediaKind::Wave) && waveOpen_) {
        MciSendString(host_->Media(), "close wav");
        waveOpen_ = false;
        waveEndsAt_ = 0;
    }
    delay_[0] = 0;
}

// Has to be called repeatedly, since it sets no timer of its own. It takes the same path as a
// notice from the device.
void Engine::CheckWaveEnd() {
    if (waveOpen_ && waveEndsAt_ != 0 && platform::os::GetTickCount64() >= waveEndsAt_)
        MediaEnded(static_cast<int>(MediaKind::Wave));
}

void Engine::CloseMedia() {
    if (videoOpen_) MciSendString(host_->Media(), "close avi");
    if (waveOpen_) MciSendString(host_->Media(), "close wav");
    videoOpen_ = waveOpen_ = false;
    waveEndsAt_ = 0;
}

// The first word names the program and the rest become its arguments. The CD folder is searched
// before the program's own folder; if neither has the file, nothing is started.
void Engine::Befehl_Exec(std::string_view line) {
    std::vector<std::string> words = SplitCommandLine(line);
    if (words.empty()) return;
    const std::string program = words.front();
    words.erase(words.begin());
    platform::os::NativePath native;
    const std::string cd = host_->CdFolder(), own = host_->ProgramFolder();
    if (!(!cd.empty() && ResolveIn(cd, program, &native)) && !(!own.empty() && ResolveIn(own, program, &native))) return;
    host_->StartProgram(native, words);
}

}  // namespace vexo6
