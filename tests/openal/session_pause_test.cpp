// The device session's pause while its owner plays nothing: paused on the second quiet watch tick,
// resumed by each use that makes sound, still watched for a loss, reset with a device opened anew,
// and never paused by a library without the extension; then the same over the real library.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"
#include "openal/session.h"
#include "support/messages.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr char Extension[] = "ALC_SOFT_pause_device";
constexpr char Pause[] = "alcDevicePauseSOFT(dev1)";
constexpr char Resume[] = "alcDeviceResumeSOFT(dev1)";
constexpr char Connected[] = "alcGetIntegerv(dev1, 0x313)";

// The session's timers need an application object; their ticks are driven by hand here.
void App() {
    static int argc = 1;
    static char name[] = "session_pause_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

class IdleDevice : public testing::Test {
protected:
    IdleDevice() {
        App();
        fDouble.Reset();
        fDouble.SetExtensions(Extension);
        fSession.SetOnLost([this] { ++fLost; });
        fSession.SetOnBack([this] { ++fBack; });
        fSession.SetOnPlaying([this] { return fPlaying; });
        fSession.Open(fake::FullLibrary, {});
    }
    ~IdleDevice() override { fSession.Close(); }

    // Two quiet watch ticks: the device is paused at the second.
    void Idle() {
        fPlaying = false;
        fSession.Watch();
        fSession.Watch();
    }

    fake::TDouble fDouble{fake::FullLibrary};
    openal::TDeviceSession fSession;
    bool fPlaying = false;
    int fLost = 0;
    int fBack = 0;
};

TEST_F(IdleDevice, IsPausedAtTheSecondQuietTickAndResumedByTheNextUse) {
    ASSERT_TRUE(fSession.CanPause());
    fPlaying = true;
    fDouble.ClearLog();
    fSession.Watch();
    fSession.Watch();
    EXPECT_EQ(fDouble.Log(), (Lines{Connected, Connected})) << "playing: only the checks";

    fPlaying = false;
    fSession.Watch();
    EXPECT_EQ(fDouble.PausedDevices(), 0) << "the first quiet tick only marks it";
    // A use between the quiet ticks: the quiet is counted afresh from the next tick.
    EXPECT_TRUE(fSession.Wake());
    fSession.Watch();
    EXPECT_EQ(fDouble.PausedDevices(), 0);
    fDouble.ClearLog();
    fSession.Watch();
    EXPECT_EQ(fDouble.Log(), (Lines{Connected, Pause}));
    EXPECT_TRUE(fSession.Paused());

    // Paused, a tick still checks the device, and asks nothing else.
    fPlaying = true;
    fDouble.ClearLog();
    fSession.Watch();
    EXPECT_EQ(fDouble.Log(), Lines{Connected});
    EXPECT_TRUE(fSession.Check()) << "a check is no use that makes sound";
    EXPECT_TRUE(fSession.Paused());

    fDouble.ClearLog();
    EXPECT_TRUE(fSession.Wake());
    EXPECT_EQ(fDouble.Log(), (Lines{Resume, Connected}));
    EXPECT_EQ((std::make_pair(fSession.Paused(), fDouble.PausedDevices())),
              std::make_pair(false, 0));
    fDouble.ClearLog();
    EXPECT_TRUE(fSession.Wake());
    EXPECT_EQ(fDouble.Log(), Lines{Connected}) << "a running device is not resumed again";
}

// Lost while paused: the watch finds it as it would a running one, says so once, and the device
// opened in its place runs, is taken as running, and is paused again once idle.
TEST_F(IdleDevice, ALossWhilePausedIsFoundAndTheDeviceOpenedInItsPlaceRuns) {
    Idle();
    ASSERT_TRUE(fSession.Paused());
    fDouble.Disconnect();
    EXPECT_EQ(support::MessageOf([this] { fSession.Watch(); }),
              openal::TDeviceSession::LostMessage);
    EXPECT_EQ((std::make_tuple(fLost, fSession.IsOpen(), fSession.Paused())),
              std::make_tuple(1, false, false));
    EXPECT_EQ(support::MessageOf([this] { EXPECT_FALSE(fSession.Wake()); }), "(nothing raised)")
        << "a press during the outage";

    fDouble.ClearLog();
    fSession.Retry();
    EXPECT_EQ(fBack, 1);
    EXPECT_EQ(fDouble.PausedDevices(), 0);
    EXPECT_FALSE(fSession.Paused());
    EXPECT_TRUE(fSession.Wake());
    for (const std::string& call : fDouble.Log()) {
        EXPECT_EQ(call.rfind("alcDeviceResumeSOFT", 0), std::string::npos) << call;
    }
    Idle();
    EXPECT_EQ(fDouble.PausedDevices(), 1);
    EXPECT_EQ(fDouble.Log().back(), "alcDevicePauseSOFT(dev2)");
}

// A resume that the library cannot carry out leaves its device marked lost: the use finds it so,
// says it once, and the retries open another.
TEST_F(IdleDevice, AResumeThatFailsIsALoss) {
    Idle();
    fDouble.Fail("alcDeviceResumeSOFT(", ALC_INVALID_DEVICE);
    EXPECT_EQ(support::MessageOf([this] { fSession.Wake(); }), openal::TDeviceSession::LostMessage);
    EXPECT_EQ((std::make_tuple(fLost, fSession.Retrying(), fDouble.LiveDevices())),
              std::make_tuple(1, true, 0));
    fSession.Retry();
    EXPECT_TRUE(fSession.Wake());
}

// Where the device cannot be paused, the session goes on as it always did: its ticks check the
// device, its uses check it, and nothing else is called.
TEST_F(IdleDevice, WithoutTheExtensionNothingIsPaused) {
    struct Case {
        const char* name;
        const char* offered;
        const char* failing; // a look-up that answers nil
    };
    for (const Case& c :
         {Case{"not offered", "", ""},
          Case{"pause not found", Extension, "alcGetProcAddress(dev1, alcDevicePause"},
          Case{"resume not found", Extension, "alcGetProcAddress(dev1, alcDeviceResume"}}) {
        SCOPED_TRACE(c.name);
        fSession.Close();
        fDouble.Reset();
        fDouble.SetExtensions(c.offered);
        if (*c.failing != '\0') {
            fDouble.Fail(c.failing, 0);
        }
        fSession.Open(fake::FullLibrary, {});
        EXPECT_FALSE(fSession.CanPause());
        fDouble.ClearLog();
        Idle();
        Idle();
        EXPECT_TRUE(fSession.Wake());
        EXPECT_EQ(fDouble.Log(), Lines(5, Connected));
        EXPECT_FALSE(fSession.Paused());
    }
}

// The real library (1.19, its null output) offers the pause: paused and resumed, its device stays
// connected.
TEST(IdleDeviceOverTheLibrary, PausesAndResumesTheRealDevice) {
    App();
    openal::TDeviceSession session;
    session.SetOnPlaying([] { return false; });
    session.Open(openal::LibraryFileName, {});
    ASSERT_TRUE(session.CanPause());
    session.Watch();
    session.Watch();
    EXPECT_TRUE(session.Paused());
    EXPECT_TRUE(session.Check());
    EXPECT_TRUE(session.Wake());
    EXPECT_FALSE(session.Paused());
    session.Close();
}

// The library's wave-file output would overwrite its file's header with what it writes after a
// resume: it is never paused, and its recording stays whole.
TEST(IdleDeviceOverTheLibrary, LeavesTheWaveFileOutputRunning) {
    App();
    const support::TempDir dir;
    const std::string recording = (dir.Path() / "out.wav").string();
    const std::string settings = dir.Write("alsoft.conf", {});
    std::ofstream(settings) << "[wave]\nfile = " << recording << "\n";
    const std::string drivers = std::getenv("ALSOFT_DRIVERS") ? std::getenv("ALSOFT_DRIVERS") : "";
    const std::string conf = std::getenv("ALSOFT_CONF") ? std::getenv("ALSOFT_CONF") : "";
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", settings.c_str(), 1);
    {
        openal::TDeviceSession session;
        session.SetOnPlaying([] { return false; });
        session.Open(openal::LibraryFileName, {});
        EXPECT_FALSE(session.CanPause());
        session.Watch();
        session.Watch();
        EXPECT_FALSE(session.Paused());
        // What is written after the ticks lands after the header, not on it.
        EXPECT_TRUE(session.Wake());
        const auto written = std::filesystem::file_size(recording);
        EXPECT_TRUE(support::WaitUntil(
            [&] { return std::filesystem::file_size(recording) > written + 8192; }));
        session.Close();
    }
    setenv("ALSOFT_DRIVERS", drivers.c_str(), 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    std::ifstream file(recording, std::ios::binary);
    std::string head(4, '\0');
    file.read(head.data(), 4);
    EXPECT_EQ(head, "RIFF");
}

} // namespace
