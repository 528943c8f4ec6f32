// The sound window's device between plays, over the test double that offers the pause: paused once
// the watch has found the source stopped twice, woken by a press before the source starts, never
// paused while a streamed file plays (a source run dry included), and still watched while paused.
#include "fake_openal/fake_control.h"
#include "pellmar/ObjectSound.h"
#include "pellmar/sound_stream.h"
#include "sound_probe.h"
#include "test_files.h"
#include "toolkit/exception.h"
#include "toolkit_qt/test_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr ALuint Source = 100; // the double's first source name

// Where the first call starting with prefix stands in the log; the log's size when none does.
std::size_t At(const Lines& log, const std::string& prefix) {
    return std::find_if(log.begin(), log.end(),
                        [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }) -
           log.begin();
}

class IdleSoundWindow : public testing::Test {
protected:
    IdleSoundWindow() : fHere(fDir.Path()) {
        testapp::App("pellmar");
        fPreviousSink =
            toolkit::SetReportSink([this](const std::string&, const std::string& message) {
                fReports.push_back(message);
            });
        fDir.Write(TForm3::WaveFileName, pellmar_test::ToneFile(1.0));
        fDouble.Reset();
        fDouble.SetExtensions("ALC_SOFT_pause_device");
        TForm3::AudioLibraryName = fake::FullLibrary;
    }
    ~IdleSoundWindow() override {
        fForm.reset();
        toolkit::SetReportSink(fPreviousSink);
        TForm3::AudioLibraryName = openal::LibraryFileName;
    }

    // Watch ticks, as the timer delivers them.
    void Watch(int aTicks) {
        for (int i = 0; i < aTicks; ++i) {
            toolkit::Guard([this] { fForm->Device().Watch(); });
        }
    }

    support::TempDir fDir;
    support::WorkingDirectory fHere;
    fake::TDouble fDouble{fake::FullLibrary};
    Lines fReports;
    toolkit::ReportSink fPreviousSink;
    toolkit::FormPtr<TForm3> fForm;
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

} // namespace
