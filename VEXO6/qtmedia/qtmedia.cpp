/*
 * Plays the engine's sounds through QSoundEffect and its videos through QMediaPlayer with a widget
 * and an audio output. Opening a medium closes the previous one of its kind, and playing needs a
 * successful open before it. Qt's signals report the end of a medium, and Ended passes it to the
 * handler. For sounds, wavePlaying_ links the play request, the signals and the reported mode, so
 * that a sound still loading already counts as playing.
 */
#include "VEXO6/qtmedia/qtmedia.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>
#include <QVideoWidget>

namespace vexo6 {

namespace {
QString FromNative(const std::string& path) { return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())); }
}  // namespace

QtMediaDevice::QtMediaDevice(QWidget* videoParent) : videoParent_(videoParent) {}

// The handler is dropped first, so closing the media cannot call back into its owner.
QtMediaDevice::~QtMediaDevice() {
    end_ = nullptr;
    CloseVideo();
    CloseWave();
}

void QtMediaDevice::Ended(MediaKind kind) {
    // Calling an empty std::function would throw, so without a handler the end goes unreported.
    if (end_) end_(kind);
}

bool QtMediaDevice::OpenWave(const std::string& nativePath) {
    CloseWave();
    const QString path = FromNative(nativePath);
    if (!QFileInfo(path).isFile()) return false;
    wave_ = std::make_unique<QSoundEffect>();
    wave_->setSource(QUrl::fromLocalFile(path));
    // An end is reported only after a play. The flag is cleared before the report, so one play
    // gives one end.
    QObject::connect(wave_.get(), &QSoundEffect::playingChanged, this, [this] {
        if (!wave_) return;
        if (wave_->isPlaying()) {
            wavePlaying_ = true;
        } else if (wavePlaying_) {
            wavePlaying_ = false;
            Ended(MediaKind::Wave);
        }
    });
    // A sound that fails to load after play was asked for never plays: it
    // has ended.
    QObject::connect(wave_.get(), &QSoundEffect::statusChanged, this, [this] {
        // An error before any play is not reported as an end; PlayWave returns false for it
        // instead.
        if (!wave_ || wave_->status() != QSoundEffect::Error || !wavePlaying_) return;
        wavePlaying_ = false;
        Ended(MediaKind::Wave);
    });
    return true;
}

bool QtMediaDevice::PlayWave() {
    if (!wave_ || wave_->status() == QSoundEffect::Error) return false;
    // Without a sound output nothing can play.
    if (QMediaDevices::audioOutputs().isEmpty()) return false;
    wavePlaying_ = true;   // also while the sound still loads
    wave_->play();
    return true;
}

bool QtMediaDevice::WaveLoading() const { return wave_ && wave_->status() == QSoundEffect::Loading; }

void QtMediaDevice::CloseWave() {
    if (!wave_) return;
    // The flag is cleared and the signals are cut before stop, so closing a running sound does not
    // count as its end.
    wavePlaying_ = false;
    wave_->disconnect(this);
    wave_->stop();
    wave_.reset();
}

// The window handle is not used; the picture goes into a child of videoParent_.
bool QtMediaDevice::OpenVideo(const std::string& nativePath, platform::win::HWND) {
    CloseVideo();
    const QString path = FromNative(nativePath);
    if (!QFileInfo(path).isFile()) return false;
    player_ = std::make_unique<QMediaPlayer>();
    audio_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(audio_.get());
    video_ = std::make_unique<QVideoWidget>(videoParent_.data());
    player_->setVideoOutput(video_.get());
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) Ended(MediaKind::Video);
    });
    player_->setSource(QUrl::fromLocalFile(path));
    return player_->error() == QMediaPlayer::NoError;
}

void QtMediaDevice::PlaceVideo(int x, int y) {
    if (!video_) return;
    video_->move(x, y);
    video_->adjustSize();
}

bool QtMediaDevice::PlayVideo() {
    if (!player_) return false;
    // Without its parent the widget would open as a window of its own, so it then stays hidden
    // while the player runs.
    if (videoParent_) video_->show();
    player_->play();
    return true;
}

void QtMediaDevice::CloseVideo() {
    if (player_) {
        // Disconnected before stop, so a video that is closed early reports no end.
        player_->disconnect(this);
        player_->stop();
    }
    video_.reset();
    player_.reset();
    audio_.reset();
}

std::string QtMediaDevice::Mode(MediaKind kind) {
    if (kind == MediaKind::Wave) {
        if (!wave_) return "not ready";
        // The flag covers the loading time, when isPlaying is still false; without it WAITMCI
        // would not wait for a sound just started.
        return wave_->isPlaying() || wavePlaying_ ? "playing" : "stopped";
    }
    if (!player_) return "not ready";
    switch (player_->playbackState()) {
    case QMediaPlayer::PlayingState: return "playing";
    case QMediaPlayer::PausedState: return "paused";
    default: return "stopped";
    }
}

// QMediaPlayer counts in milliseconds; without an open video the position is 0.
int64_t QtMediaDevice::VideoPosition() { return player_ ? player_->position() : 0; }

}  // namespace vexo6
