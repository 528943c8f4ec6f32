// The sound window's device between plays, over the test double that offers the pause: paused once
// the watch has found the source stopped twice, woken by a press before the source starts, never
// paused while a streamed file plays (a source run dry included), and still watched while paused.
#include "pellmar/ObjectSound.h"
#include "pellmar/sound_stream.h"
#include "sound_probe.h"
#include "support/idle_window.h"
#include "test_files.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

namespace {

using support::At;
using support::Lines;

constexpr ALuint Source = 100; // the double's first source name

class IdleSoundWindow : public support::TIdleWindowTest<TForm3> {
protected:
    IdleSoundWindow() : TIdleWindowTest("pellmar") {
        fDir.Write(TForm3::WaveFileName, pellmar_test::ToneFile(1.0));
    }
    // The window goes while its file and working directory are still there.
    ~IdleSoundWindow() override { fForm.reset(); }

    support::TempDir fDir;
    support::WorkingDirectory fHere{fDir.Path()};
};

TEST_F(IdleSoundWindow, PausedOnlyOnceTheSoundHasStoppedAndWokenByThePress) {
    fForm = toolkit::NewForm<TForm3>();
    Watch(2);
    EXPECT_EQ(fDouble.PausedDevices(), 1) << "never played";

    fDouble.ClearLog();
    fForm->Button1->click();
    const Lines log = fDouble.Actions();
    EXPECT_LT(At(log, "alcDeviceResumeSOFT(dev1)"), At(log, "alSourcePlay("));
    Watch(3);
    EXPECT_EQ(fDouble.PausedDevices(), 0) << "the source plays";

    // Played to its end: paused at the second tick that finds it so, not the first.
    fDouble.SetSourceState(Source, AL_STOPPED);
    Watch(1);
    EXPECT_EQ(fDouble.PausedDevices(), 0);
    Watch(1);
    EXPECT_EQ(fDouble.PausedDevices(), 1);
    EXPECT_EQ(fReports, Lines{});
}

// A streamed file whose source ran dry still plays: its refills go on and start it again, and the
// device is not paused under it.
TEST_F(IdleSoundWindow, AStreamedFileRunDryIsNoPause) {
    const pellmar_test::StreamEveryFile streamed;
    // Longer than the queue holds, so that its refills go on past the first.
    fDir.Write(TForm3::WaveFileName, pellmar_test::ToneFile(3.0));
    fForm = toolkit::NewForm<TForm3>();
    auto& sound = dynamic_cast<TPellmarFromFile&>(*fForm->Sound());
    ASSERT_NE(sound.Stream(), nullptr);
    fForm->Button1->click();
    fDouble.SetSourceState(Source, AL_STOPPED);
    Watch(3);
    EXPECT_EQ(fDouble.PausedDevices(), 0);
    fDouble.ClearLog();
    auto* stream = const_cast<pellmar::TSoundStream*>(sound.Stream());
    toolkit::Guard([&] { stream->Update(nullptr); }); // as the stream's timer delivers a step
    EXPECT_EQ(fDouble.Actions().back(), "alSourcePlay(100)");
    EXPECT_EQ(fReports, Lines{});
}

// The output lost while the device is paused: the watch finds it, says so once, and once the
// output is back the next press plays on the device opened in its place, which runs.
TEST_F(IdleSoundWindow, ALossWhilePausedIsSaidOnceAndThePressPlaysOnceTheOutputIsBack) {
    fForm = toolkit::NewForm<TForm3>();
    Watch(2);
    ASSERT_EQ(fDouble.PausedDevices(), 1);
    fDouble.Disconnect();
    fDouble.SetNoDevice(true);
    Watch(3);
    EXPECT_EQ(fReports, Lines{openal::TDeviceSession::LostMessage});
    EXPECT_FALSE(fForm->Button1->isEnabled());

    fDouble.SetNoDevice(false);
    toolkit::Guard([this] { fForm->Device().Retry(); });
    ASSERT_TRUE(fForm->Button1->isEnabled());
    fDouble.ClearLog();
    fForm->Button1->click();
    const Lines log = fDouble.Actions();
    EXPECT_EQ(log.back().rfind("alSourcePlay(", 0), 0u);
    EXPECT_EQ(At(log, "alcDeviceResumeSOFT("), log.size());
    EXPECT_EQ(fDouble.PausedDevices(), 0);
    EXPECT_EQ(fReports.size(), 1u);
}

// The output lost while the sound is paused: once it is back, the sound is paused again where it
// was, in one buffer and streamed, and Play goes on from there.
TEST_F(IdleSoundWindow, ALossDuringAPauseBringsTheSoundBackPausedWhereItWas) {
    constexpr ALint Played = 30000; // frames, across the queue's first buffers
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "one buffer");
        const std::size_t limit = TPellmarFromFile::OneBufferLimit;
        TPellmarFromFile::OneBufferLimit = streamed ? 0 : limit;
        fDouble.Reset();
        fDouble.SetExtensions("ALC_SOFT_pause_device");
        fReports.clear();
        const wave::Bytes file = pellmar_test::ToneFile(3.0);
        fDir.Write(TForm3::WaveFileName, file);
        fForm = toolkit::NewForm<TForm3>();
        fForm->Play();
        fDouble.PlayFrames(Source, Played);
        fForm->Pause();
        EXPECT_EQ(fForm->Status(), toolkit::TPlaybackStatus::Paused);
        const std::int64_t at = fForm->PositionMicroseconds();
        EXPECT_EQ(at, std::int64_t{Played} * 1'000'000 / 44100);

        fDouble.Disconnect();
        Watch(1);
        EXPECT_EQ(fReports, Lines{openal::TDeviceSession::LostMessage});
        EXPECT_EQ(fForm->Status(), toolkit::TPlaybackStatus::Stopped) << "nothing to control";
        fDouble.ClearLog();
        toolkit::Guard([this] { fForm->Device().Retry(); });
        ASSERT_TRUE(fForm->CanPlay());
        EXPECT_EQ(fForm->Status(), toolkit::TPlaybackStatus::Paused);
        EXPECT_EQ(fForm->PositionMicroseconds(), at);

        fDouble.ClearLog();
        fForm->Play();
        const Lines log = fDouble.Actions();
        ASSERT_FALSE(log.empty());
        const std::string play = log.back();
        ASSERT_EQ(play.rfind("alSourcePlay(", 0), 0u) << play;
        const ALuint source = static_cast<ALuint>(std::stoul(play.substr(13)));
        if (streamed) {
            // The queue starts with the frame where the pause held the sound.
            const std::vector<ALuint> queue = fDouble.Queue(source);
            ASSERT_FALSE(queue.empty());
            const std::vector<unsigned char> head = fDouble.Buffer(queue.front()).bytes;
            const auto data =
                std::search(file.begin(), file.end(), std::begin("data"), std::begin("data") + 4);
            // The samples start after the data chunk's id and size; a frame is 4 bytes.
            const std::size_t from =
                static_cast<std::size_t>(data - file.begin()) + 8 + std::size_t{Played} * 4;
            ASSERT_GE(file.size(), from + head.size());
            EXPECT_TRUE(
                std::equal(head.begin(), head.end(), file.begin() + static_cast<long>(from)));
        } else {
            EXPECT_LT(At(log, "alSourcei(" + std::to_string(source) + ", 0x1025, " +
                                  std::to_string(Played) + ")"),
                      log.size() - 1)
                << "the offset set before the start";
        }
        EXPECT_EQ(fForm->Status(), toolkit::TPlaybackStatus::Playing);
        EXPECT_EQ(fReports.size(), 1u);
        fForm.reset();
        TPellmarFromFile::OneBufferLimit = limit;
    }
}

} // namespace
