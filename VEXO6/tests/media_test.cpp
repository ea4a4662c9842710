// PLAY, WAITMCI, SENDMCI and AVIPOS on a recording device; EXEC inside the
// CD's and the program's folders only.
#include <gtest/gtest.h>

#include "harness.h"

namespace vexo6::testing {
namespace {

// Ties a FakeMedia to a Harness so that a test can read from media.log which device commands the
// engine sent. The setup function keeps this object's address, so a MediaHarness has to stay where
// it was built and must not be copied.
struct MediaHarness {
    FakeMedia media;
    // Declared after media because members are built in order and destroyed in reverse: the fake
    // exists before the engine gets its pointer, and outlives the engine.
    Harness h;
    explicit MediaHarness(std::map<std::string, std::string> files = {{"ton.wav", "x"}, {"film.avi", "x"}, {"TON.WAV", "x"}})
        : h(Options{640, 480, [this](TestHost& host) { host.media = &media; }, std::move(files)}) {}
};

TEST(Media, WaveExtensionsAreCaseSensitive) {
    // Both names exist on the CD, so ton.Wav is turned down for its spelling and not for a missing
    // file.
    MediaHarness m({{"ton.Wav", "x"}, {"ton.wav", "x"}});
    m.h.Run("|PLAY:ton.Wav,0,0|\r\n|PLAY:musik.mp3,0,0|", 2);
    EXPECT_TRUE(m.media.log.empty());
    m.h.Run("|PLAY:ton.wav,0,0|");
    ASSERT_EQ(m.media.log.size(), 2u);
    EXPECT_EQ(m.media.log[1], "play wav");
    EXPECT_TRUE(m.h.E().WaveOpen());
}

TEST(Media, ASecondWaveStopsTheFirstAndTheEndClosesIt) {
    MediaHarness m;
    m.h.Run("|PLAY:ton.wav,0,0|\r\n|PLAY:TON.WAV,0,0|\r\n|WAITMCI|\r\n|VARN:1,1|", 3);
    // The first wave logs its open and play at 0 and 1, so a close at index 2 comes before the
    // second wave is opened.
    EXPECT_EQ(m.media.log[2], "close wav");
    EXPECT_GT(m.h.E().ThreadDelay(0), 1000);   // WAITMCI waits while it plays
    m.media.Finish(MediaKind::Wave);
    pw::PumpMessages();
    EXPECT_FALSE(m.h.E().WaveOpen());
    EXPECT_EQ(m.media.log.back(), "close wav");
    m.h.Step();
    EXPECT_EQ(m.h.E().Var(1), 1);
}

// A RIFF wave file: an optional chunk before the format, the format's bytes
// per second and a data chunk of dataBytes silent bytes.
std::string Wave(uint32_t bytesPerSecond, uint32_t dataBytes, bool listChunk = false, bool withData = true) {
    // The form name counts in the RIFF size, so it starts the body that is measured at the end.
    std::string body = "WAVE";
    auto u32 = [](std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF); };
    auto u16 = [](std::string& s, uint16_t v) { s += char(v & 0xFF); s += char(v >> 8); };
    if (listChunk) {
        body += "LIST";
        // The size says 5 while 6 bytes follow: a reader that skips just 5 lands on the pad byte
        // and misses the format chunk.
        u32(body, 5);
        body += std::string("INFOx") + '\0';   // odd size: one pad byte
    }
    body += "fmt ";
    u32(body, 16);
    u16(body, 1);
    u16(body, 1);
    u32(body, bytesPerSecond);
    u32(body, bytesPerSecond);
    u16(body, 1);
    u16(body, 8);
    if (withData) {
        body += "data";
        u32(body, dataBytes);
        body += std::string(dataBytes, char(128));
    }
    std::string file = "RIFF";
    u32(file, uint32_t(body.size()));
    return file + body;
}

TEST(Media, WaveLengthFromTheHeader) {
    ScratchFolder folder;
    // The length is the data bytes times 1000 over the bytes per second: 4000 * 1000 / 8000 = 500.
    // The cut at 30 bytes falls inside the bytes per second field, which takes bytes 28 to 31.
    const struct { const char* what; std::string file; int64_t ms; } cases[] = {
        {"one second", Wave(8000, 8000), 1000},
        {"a chunk before the format", Wave(8000, 4000, true), 500},
        {"cd quality", Wave(176400, 176400 * 3), 3000},
        {"no data chunk", Wave(8000, 0, false, false), -1},
        {"no bytes per second", Wave(0, 100), -1},
        {"not a wave", "x", -1},
        {"cut header", Wave(8000, 8000).substr(0, 30), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WaveLengthMs(folder.Write("t.wav", c.file)), c.ms);
    }
    EXPECT_EQ(WaveLengthMs(folder.Folder() + "fehlt.wav"), -1);
}

// A device without sound output may say "playing" for ever and send no end
// notice: the wave ends at its playing time, and WAITMCI goes on then.
TEST(Media, AWaveEndsAtItsLengthWithoutAnEndNotice) {
    MediaHarness m({{"ton.wav", Wave(8000, 8000)}});
    m.h.E().SetVar(1, 0);
    m.h.Run("|PLAY:ton.wav,0,0|\r\n|WAITMCI|\r\n|VARN:1,1|", 3);
    EXPECT_TRUE(m.h.E().WaveOpen());
    EXPECT_GT(m.h.E().ThreadDelay(0), 1000);
    // The wave lasts 1 s, so the slack must be more than 0.26 s here and less than 0.66 s after
    // the next steps.
    m.h.Step(60);   // 1.26 s: not yet the playing time and its slack
    EXPECT_TRUE(m.h.E().WaveOpen());
    EXPECT_EQ(m.h.E().Var(1), 0);
    m.h.Step(20);   // 1.66 s
    EXPECT_FALSE(m.h.E().WaveOpen());
    EXPECT_EQ(m.media.log.back(), "close wav");
    EXPECT_EQ(m.h.E().Var(1), 1);
}

// A wave that cannot play (no sound output) is closed at once and is not
// waited for.
TEST(Media, AWaveThatCannotPlayIsClosedAndNotWaitedFor) {
    MediaHarness m({{"ton.wav", Wave(8000, 8000)}});
    m.media.playOk = false;
    m.h.E().SetVar(1, 0);
    m.h.Run("|PLAY:ton.wav,0,0|\r\n|WAITMCI|\r\n|VARN:1,1|", 4);
    EXPECT_FALSE(m.h.E().WaveOpen());
    EXPECT_EQ(m.media.log, (std::vector<std::string>{"open wav " + m.h.cd.Folder() + "ton.wav", "play wav", "close wav"}));
    EXPECT_EQ(m.h.E().Var(1), 1);
}

TEST(Media, VideoWithPlayWaitsUntilItsEndWakesThreadZero) {
    MediaHarness m;
    m.h.E().SetVar(1, 0);
    m.h.Run("|PLAY:film.avi,10,20,PLAY|\r\n|VARN:1,AVIPOS|");
    EXPECT_EQ(m.media.log[1], "put avi 10 20");
    EXPECT_EQ(m.media.log[2], "play avi");
    EXPECT_EQ(m.h.E().ThreadDelay(0), 72000);
    // Set before the end is reported, because AVIPOS is read when the VARN line runs after the
    // wake-up.
    m.media.position = 1234;
    m.media.Finish(MediaKind::Video);
    pw::PumpMessages();
    m.h.Step();
    EXPECT_EQ(m.h.E().Var(1), 1234);
}

TEST(Media, OnlyThreadZeroIsWoken) {
    MediaHarness m;
    m.h.Run("|THREAD:zwei|\r\n|THREAD:zwei|\r\n|WAIT:10000|\r\n|ENDE|\r\n|:zwei|\r\n|PLAY:film.avi,0,0,PLAY|\r\n|ENDE|");
    EXPECT_EQ(m.h.E().ThreadDelay(2), 72000);
    m.media.Finish(MediaKind::Video);
    pw::PumpMessages();
    // Thread 0 was in WAIT:10000 and not in PLAY, yet the video's end clears its delay; thread 2,
    // which did play the video, keeps its own.
    EXPECT_EQ(m.h.E().ThreadDelay(0), 0);
    EXPECT_EQ(m.h.E().ThreadDelay(2), 72000);
}

TEST(Media, VideoWithoutPlayWaitsFiveSteps) {
    MediaHarness m;
    m.h.Run("|PLAY:film.avi,0,0|");
    EXPECT_EQ(m.h.E().ThreadDelay(0), 5);
    EXPECT_EQ(m.media.log.size(), 2u);
}

TEST(Media, WaitMciWithNothingOpenContinues) {
    MediaHarness m;
    m.h.E().SetVar(1, 0);
    // With no video open AVIPOS counts as 0, so the sum is 0 + 5 = 5.
    m.h.Run("|WAITMCI|\r\n|VARN:1,AVIPOS+5|", 2);
    EXPECT_EQ(m.h.E().Var(1), 5);
}

TEST(Media, SendMciRunsOnlyTheEngineStrings) {
    MediaHarness m;
    m.h.Run("|PLAY:film.avi,0,0|", 1);
    m.media.log.clear();
    m.h.Load("|SENDMCI:put avi window client at 5 6 0 0|\r\n|SENDMCI:play avi notify|\r\n"
             "|SENDMCI:open c:\\windows\\x.exe type avivideo alias avi|\r\n|SENDMCI:close all|", false);
    m.h.Step(5);
    // the new mask closed the video first; the unknown string did nothing
    EXPECT_EQ(m.media.log, (std::vector<std::string>{"close avi", "put avi 5 6", "play avi", "close wav", "close avi"}));
}

TEST(Media, ANewMaskClosesWaveAndVideo) {
    MediaHarness m;
    m.h.Run("|PLAY:ton.wav,0,0|\r\n|PLAY:film.avi,0,0|", 2);
    m.h.Load("|SYNC|");
    EXPECT_FALSE(m.h.E().WaveOpen());
    EXPECT_FALSE(m.h.E().VideoOpen());
}

TEST(Exec, ProgramsStartWithArgumentListsInsideTheirFolders) {
    ScratchFolder program;
    program.Write("hilfe.exe", "x");
    // hilfe.exe lies in this separate program folder and setup.exe on the CD, so the two starts
    // cover both places.
    Harness h({640, 480, [&](TestHost& host) { host.program = program.Folder(); },
               {{"tools/setup.exe", "x"}}});
    h.Run("|EXEC:tools\\setup.exe /s \"C:\\Mein Ordner\"|\r\n|EXEC:hilfe.exe|\r\n|EXEC:..\\..\\bin\\sh -c ls|\r\n"
          "|EXEC:/bin/sh -c ls|\r\n|EXEC:fehlt.exe|",
          5);
    // The other three commands start nothing: one climbs out with "..", one is an absolute path
    // and one names a missing file. They report no error either, as the last check shows.
    ASSERT_EQ(h.host.started.size(), 2u);
    EXPECT_NE(h.host.started[0].find("tools/setup.exe|/s|C:\\Mein Ordner"), std::string::npos);
    EXPECT_NE(h.host.started[1].find("hilfe.exe"), std::string::npos);
    EXPECT_TRUE(h.host.errors.empty());
}

}  // namespace
}  // namespace vexo6::testing
