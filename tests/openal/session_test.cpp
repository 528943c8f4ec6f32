// A window's audio device: each way it cannot be opened, its one report and what is left open; a
// clean open and its close; a lost device found, said once and opened again, each step of the
// reopening failing in turn. The windows' own tests keep one row of the first table each, for the
// entry points that they ask for.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"
#include "openal/session.h"
#include "support/messages.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct Case {
    const char* name;
    std::string library;
    bool noDevice;
    std::vector<std::string_view> needed;
    std::string message; // "" for an open that succeeds
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class Session : public testing::TestWithParam<Case> {
protected:
    Session() { fDouble.Reset(); }
    ~Session() override { fSession.Close(); }

    openal::TDeviceSession fSession;
    // The double that the row loads (the full one where the row's library does not load).
    fake::TDouble fDouble{GetParam().library == fake::PartialLibrary ? fake::PartialLibrary
                                                                     : fake::FullLibrary};
};

TEST_P(Session, OpensOrSaysWhyItCannotAndLeavesNothingOpen) {
    const Case& c = GetParam();
    fDouble.SetNoDevice(c.noDevice);
    EXPECT_EQ(support::MessageOf([&] { fSession.Open(c.library, c.needed); }),
              c.message.empty() ? "(nothing raised)" : c.message);
    const int devices = fDouble.LiveDevices();
    const int contexts = fDouble.LiveContexts();
    fDouble.ClearLog();
    fSession.Close();
    if (c.message.empty()) {
        EXPECT_EQ((std::make_pair(devices, contexts)), std::make_pair(1, 1));
        EXPECT_EQ(fDouble.Log(), (Lines{"alcGetCurrentContext()", "alcGetContextsDevice(ctx1)",
                                        "alcMakeContextCurrent(nil)", "alcDestroyContext(ctx1)",
                                        "alcCloseDevice(dev1)"}));
        EXPECT_EQ(fDouble.LiveDevices(), 0);
        fDouble.ClearLog();
        fSession.Close();
        EXPECT_EQ(fDouble.Log(), Lines{}) << "closed once";
    } else {
        EXPECT_EQ(fDouble.Log(), Lines{}) << "nothing to close after a failed open";
        EXPECT_EQ(contexts, 0);
    }
}

const std::string Partial = fake::PartialLibrary;

INSTANTIATE_TEST_SUITE_P(
    Open, Session,
    testing::Values(Case{"Opens", fake::FullLibrary, false, {"alGenBuffers", "alSourcePause"}, ""},
                    Case{"MissingLibrary",
                         "/nonexistent/libopenal.so.1",
                         false,
                         {"alGenBuffers"},
                         "The audio library /nonexistent/libopenal.so.1 could not be loaded"},
                    // Only what is needed counts, each name once, in the order asked for.
                    Case{"LibraryLackingWhatIsNeeded",
                         Partial,
                         false,
                         {"alSourceUnqueueBuffers", "alGenBuffers", "alSourcePause",
                          "alSourceUnqueueBuffers"},
                         "The audio library " + Partial +
                             " lacks the functions: alSourceUnqueueBuffers, alSourcePause"},
                    Case{"LibraryLackingOnlyWhatIsNotNeeded", Partial, false, {"alGenBuffers"}, ""},
                    Case{"NoDevice",
                         fake::FullLibrary,
                         true,
                         {"alGenBuffers"},
                         "No audio output device could be opened"}),
    [](const auto& info) { return std::string(info.param.name); });

// The session's timers need an application object; their ticks are driven by hand here.
class LostDevice : public testing::Test {
protected:
    LostDevice() {
        static int argc = 1;
        static char name[] = "session_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        fDouble.Reset();
        fSession.SetOnLost([this] { ++fLost; });
        fSession.SetOnBack([this] { ++fBack; });
        fSession.Open(fake::FullLibrary, {});
    }
    ~LostDevice() override { fSession.Close(); }

    // Loses the device and lets the session find it; gives the message it raised.
    std::string Lose() {
        fDouble.Disconnect();
        return support::MessageOf([this] { fSession.Check(); });
    }

    fake::TDouble fDouble{fake::FullLibrary};
    openal::TDeviceSession fSession;
    int fLost = 0;
    int fBack = 0;
};

TEST_F(LostDevice, IsSaidOnceClosedAndRetriedUntilTheOutputIsBack) {
    fDouble.ClearLog();
    EXPECT_TRUE(fSession.Check());
    EXPECT_EQ(fDouble.Log(), Lines{"alcGetIntegerv(dev1, 0x313)"}) << "one query per check";

    fDouble.SetNoDevice(true);
    fDouble.ClearLog();
    EXPECT_EQ(Lose(), openal::TDeviceSession::LostMessage);
    EXPECT_EQ(fDouble.Log(), (Lines{"alcGetIntegerv(dev1, 0x313)", "alcGetCurrentContext()",
                                    "alcGetContextsDevice(ctx1)", "alcMakeContextCurrent(nil)",
                                    "alcDestroyContext(ctx1)", "alcCloseDevice(dev1)"}));
    EXPECT_EQ(fLost, 1);
    EXPECT_TRUE(fSession.Retrying());
    // Found once: later checks say nothing and make no call until the device is back.
    fDouble.ClearLog();
    EXPECT_EQ(support::MessageOf([this] { EXPECT_FALSE(fSession.Check()); }), "(nothing raised)");
    EXPECT_EQ(fDouble.Log(), Lines{});

    fSession.Retry();
    EXPECT_EQ((Lines{fDouble.Log().back()}), Lines{"alcOpenDevice(nil)"}) << "still away";
    EXPECT_EQ((std::make_pair(fBack, fSession.IsOpen())), std::make_pair(0, false));
    fDouble.SetNoDevice(false);
    fDouble.ClearLog();
    fSession.Retry();
    EXPECT_EQ(fDouble.Log(), (Lines{"alcOpenDevice(nil)", "alcCreateContext(dev2, nil)",
                                    "alcMakeContextCurrent(ctx2)"}));
    EXPECT_EQ(fBack, 1);
    EXPECT_FALSE(fSession.Retrying());
    EXPECT_TRUE(fSession.Check());
    EXPECT_EQ(fLost, 1);
}

// Each step of opening the device again fails in turn: what it made is undone, the session goes
// on retrying, and the next retry opens it.
TEST_F(LostDevice, EachFailedStepOfTheReopeningIsUndoneAndRetried) {
    for (const char* step : {"alcOpenDevice(", "alcCreateContext(", "alcMakeContextCurrent(ctx"}) {
        SCOPED_TRACE(step);
        Lose();
        fDouble.Fail(step, 0);
        fSession.Retry();
        EXPECT_FALSE(fSession.IsOpen());
        EXPECT_TRUE(fSession.Retrying());
        EXPECT_EQ((std::make_pair(fDouble.LiveDevices(), fDouble.LiveContexts())),
                  std::make_pair(0, 0));
        fSession.Retry();
        EXPECT_TRUE(fSession.IsOpen());
        EXPECT_EQ((std::make_pair(fDouble.LiveDevices(), fDouble.LiveContexts())),
                  std::make_pair(1, 1));
    }
    EXPECT_EQ((std::make_pair(fLost, fBack)), std::make_pair(3, 3));
}

// The objects made on a lost device go with it, however many times it is lost.
TEST_F(LostDevice, TenLossesLeaveOneDeviceAndContextAndNothingElse) {
    for (int i = 0; i < 10; ++i) {
        ALuint names[2] = {};
        openal::alGenBuffers(2, names);
        openal::alGenSources(1, names);
        EXPECT_EQ(Lose(), openal::TDeviceSession::LostMessage);
        fSession.Retry();
    }
    EXPECT_EQ((std::make_pair(fLost, fBack)), std::make_pair(10, 10));
    EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources(), 0);
    EXPECT_EQ((std::make_pair(fDouble.LiveDevices(), fDouble.LiveContexts())),
              std::make_pair(1, 1));
}

} // namespace
