#pragma once
// Sound and video of the masks. At most one sound (alias "wav") and one
// video (alias "avi", shown inside the engine window) are open at a time.
// The engine speaks to a MediaDevice only through the few command strings
// it uses itself (MciSendString); a string outside that set is refused.
// The end of a played medium is reported through the end handler, which
// the engine turns into its MM_MCINOTIFY message.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win/window.h"

namespace vexo6 {

enum class MediaKind { Wave = 1, Video = 2 };

inline constexpr platform::win::UINT MM_MCINOTIFY = 0x03B9;
inline constexpr platform::win::WPARAM MCI_NOTIFY_SUCCESSFUL = 0x0001;

class MediaDevice {
public:
    virtual ~MediaDevice() = default;
    // Opens a sound file; false when it cannot be opened.
    virtual bool OpenWave(const std::string& nativePath) = 0;
    virtual bool PlayWave() = 0;
    virtual void CloseWave() = 0;
    // Opens a video shown in a child area of window at its own size.
    virtual bool OpenVideo(const std::string& nativePath, platform::win::HWND window) = 0;
    virtual void PlaceVideo(int x, int y) = 0;
    virtual bool PlayVideo() = 0;
    virtual void CloseVideo() = 0;
    // "playing", "stopped", "paused", "not ready" (the words of the device).
    virtual std::string Mode(MediaKind kind) = 0;
    virtual int64_t VideoPosition() = 0;   // in frames or milliseconds, as the device counts
    // Called when a played medium reached its end.
    virtual void SetEndHandler(std::function<void(MediaKind)> handler) = 0;
};

// Runs one of the engine's command strings on the device:
//   "close wav", "close avi", "close all",
//   "status wav mode", "status avi mode", "status avi position",
//   "put avi window client at <x> <y> 0 0", "play avi notify", "play wav notify",
//   "realize avi normal".
// Words compare without regard to case and may be separated by several
// blanks. Returns false for any other string (nothing is done); answer
// receives the status text.
bool MciSendString(MediaDevice* device, std::string_view command, std::string* answer = nullptr);

// The playing time of a wave file in milliseconds from its RIFF header (the
// data chunk's size over the format's bytes per second); -1 when the file
// is no readable wave file.
int64_t WaveLengthMs(const std::string& nativePath);

// A played wave counts as ended this long after its playing time even when
// the device sends no end notice (a device without sound output may never).
inline constexpr uint64_t kWaveEndSlackMs = 500;

}  // namespace vexo6
