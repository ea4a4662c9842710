#pragma once
// The engine's sound and video device on QtMultimedia: sounds ("wav") play
// through a QSoundEffect, videos ("avi", "mpg") through a QMediaPlayer shown
// in a QVideoWidget on the engine window's widget. The end of a played
// medium (QSoundEffect stopping, QMediaPlayer reaching EndOfMedia) calls the
// end handler, which the engine turns into its end-of-media message.
//
// Threads: the user-interface thread only.
#include <QObject>
#include <QPointer>
#include <memory>

#include "VEXO6/media.h"

class QMediaPlayer;
class QSoundEffect;
class QVideoWidget;
class QAudioOutput;
class QWidget;

namespace vexo6 {

class QtMediaDevice : public QObject, public MediaDevice {
public:
    // videoParent: the widget that shows the engine window (null: videos get
    // a widget of their own).
    explicit QtMediaDevice(QWidget* videoParent = nullptr);
    ~QtMediaDevice() override;

    bool OpenWave(const std::string& nativePath) override;
    bool PlayWave() override;
    void CloseWave() override;
    bool OpenVideo(const std::string& nativePath, platform::win::HWND window) override;
    void PlaceVideo(int x, int y) override;
    bool PlayVideo() override;
    void CloseVideo() override;
    std::string Mode(MediaKind kind) override;
    int64_t VideoPosition() override;   // milliseconds
    void SetEndHandler(std::function<void(MediaKind)> handler) override { end_ = std::move(handler); }
    // True while the open wave is still being read into the sample cache.
    bool WaveLoading() const;

private:
    void Ended(MediaKind kind);

    QPointer<QWidget> videoParent_;
    std::unique_ptr<QSoundEffect> wave_;
    bool wavePlaying_ = false;
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> audio_;
    std::unique_ptr<QVideoWidget> video_;
    std::function<void(MediaKind)> end_;
};

}  // namespace vexo6
