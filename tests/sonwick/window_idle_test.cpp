// The streaming window's device while the tone is stopped, over the test double that offers the
// pause: paused once the watch has found it quiet twice, woken by Play before the source starts,
// and still watched for a loss while paused.
#include "sonwick/SoundStreaming.h"
#include "support/idle_window.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

namespace {

using support::At;
using support::Lines;

class IdleStreamingWindow : public support::TIdleWindowTest<TForm4> {
protected:
    IdleStreamingWindow() : TIdleWindowTest("sonwick") { fForm = toolkit::NewForm<TForm4>(); }
};

TEST_F(IdleStreamingWindow, StoppedThePausedDeviceIsWokenByPlayBeforeTheSourceStarts) {
    Watch(2);
    EXPECT_EQ(fDouble.PausedDevices(), 1) << "never played";

    fDouble.ClearLog();
    fForm->Button1->click();
    Lines log = fDouble.Actions();
    EXPECT_LT(At(log, "alcDeviceResumeSOFT(dev1)"), At(log, "alSourcePlay("));
    EXPECT_EQ(fDouble.PausedDevices(), 0);
    ASSERT_EQ(fForm->Button1->text(), "Stop");
    Watch(3);
    EXPECT_EQ(fDouble.PausedDevices(), 0) << "streaming";

    fDouble.ClearLog();
    fForm->Button1->click();
    Watch(1);
    EXPECT_EQ(fDouble.PausedDevices(), 0) << "one quiet tick only marks it";
    Watch(1);
    log = fDouble.Actions();
    EXPECT_EQ(fDouble.PausedDevices(), 1);
    EXPECT_LT(At(log, "alSourceStop("), At(log, "alcDevicePauseSOFT(dev1)"));
    EXPECT_EQ(fReports, Lines{});
}

// The output lost while the device is paused: the watch finds it, says so once, and once the
// output is back Play streams on the device opened in its place, which runs without a resume.
TEST_F(IdleStreamingWindow, ALossWhilePausedIsSaidOnceAndPlayStreamsOnceTheOutputIsBack) {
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
    EXPECT_LT(At(log, "alSourcePlay("), log.size());
    EXPECT_EQ(At(log, "alcDeviceResumeSOFT("), log.size());
    EXPECT_TRUE(fForm->SonwickObject()->IsPlaying());
    EXPECT_EQ(fReports.size(), 1u);

    fForm->Button1->click();
    Watch(2);
    EXPECT_EQ(fDouble.PausedDevices(), 1) << "paused again once stopped";
}

} // namespace
