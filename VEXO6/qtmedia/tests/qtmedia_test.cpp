// The QtMultimedia device without sound hardware or a display: what opens,
// the mode words and the engine's command strings on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "VEXO6/qtmedia/qtmedia.h"

namespace vexo6 {
namespace {

void EnsureApp() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qtmedia_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

TEST(QtMedia, MissingFilesDoNotOpen) {
    EnsureApp();
    QtMediaDevice device;
    EXPECT_FALSE(device.OpenWave("/nonexistent/ton.wav"));
    EXPECT_FALSE(device.OpenVideo("/nonexistent/film.avi", nullptr));
    EXPECT_EQ(device.Mode(MediaKind::Wave), "not ready");
    EXPECT_EQ(device.Mode(MediaKind::Video), "not ready");
    EXPECT_EQ(device.VideoPosition(), 0);
    EXPECT_FALSE(device.PlayWave());
    EXPECT_FALSE(device.PlayVideo());
}

TEST(QtMedia, AWaveFileOpensAndClosesWithTheEngineStrings) {
    EnsureApp();
    const auto path = std::filesystem::temp_directory_path() / ("vexo6_qtmedia_test_" + std::to_string(getpid()) + ".wav");
    {
        // 0.01 s of silence, 8 kHz mono 8-bit
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        u32(36 + 80);
        out << "WAVEfmt ";
        u32(16); u16(1); u16(1); u32(8000); u32(8000); u16(1); u16(8);
        out << "data";
        u32(80);
        for (int i = 0; i < 80; ++i) out.put(static_cast<char>(128));
    }
    QtMediaDevice device;
    ASSERT_TRUE(device.OpenWave(path.string()));
    // Qt's sample cache must not be torn down at the end of the process while
    // its loader still reads this wave (the two wait for each other).
    QElapsedTimer loading;
    loading.start();
    while (device.WaveLoading() && loading.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (QMediaDevices::audioOutputs().isEmpty()) {
        // no sound output: playing fails and the wave is not reported as playing
        EXPECT_FALSE(device.PlayWave());
        EXPECT_EQ(device.Mode(MediaKind::Wave), "stopped");
    }
    std::string answer;
    EXPECT_TRUE(MciSendString(&device, "status wav mode", &answer));
    EXPECT_TRUE(answer == "stopped" || answer == "playing");
    EXPECT_TRUE(MciSendString(&device, "close wav"));
    EXPECT_EQ(device.Mode(MediaKind::Wave), "not ready");
    EXPECT_FALSE(MciSendString(&device, "open c:\\x.wav alias wav"));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vexo6
