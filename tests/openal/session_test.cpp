// A window's audio device: each way it cannot be opened, its one report and what is left open; a
// clean open and its close; a lost device found, said once and opened again, each step of the
// reopening failing in turn. The windows' own tests keep one row of the first table each, for the
// entry points that they ask for.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"
#include "openal/session.h"
#include "openal/stream_moves.h"
#include "support/messages.h"
#include "support/temp_dir.h"
#include "toolkit/exception.h"
#include "toolkit/report.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The session's timers need an application object; their ticks are driven by hand here.
void App() {
    static int argc = 1;
    static char name[] = "session_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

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
    Session() {
        App();
        fDouble.Reset();
    }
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
    // Only a missing device is waited for: a library that is not there or lacks what is needed
    // stays so.
    EXPECT_EQ(fSession.Retrying(), c.noDevice);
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

class LostDevice : public testing::Test {
protected:
    LostDevice() {
        App();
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
                                    "alcMakeContextCurrent(ctx2)",
                                    "alcIsExtensionPresent(dev2, ALC_SOFT_pause_device)"}));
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

// No device at start is a lost one: said once, retried every second, each retry loading the
// library afresh (its look-ups come before the device is asked for) until a device opens; then
// the owner makes its objects, and later losses retry without a reload.
TEST_F(LostDevice, NoDeviceAtStartIsRetriedWithAFreshLoadUntilOneOpens) {
    fSession.Close();
    fDouble.Reset();
    fDouble.SetNoDevice(true);
    EXPECT_EQ(support::MessageOf([this] { fSession.Open(fake::FullLibrary, {}); }),
              openal::TDeviceSession::NoDeviceMessage);
    EXPECT_TRUE(fSession.Retrying());
    EXPECT_FALSE(fSession.Check()) << "nothing to check, nothing said";
    for (int i = 0; i < 3; ++i) {
        fDouble.ClearLog();
        EXPECT_EQ(support::MessageOf([this] { fSession.Retry(); }), "(nothing raised)");
        const Lines log = fDouble.Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "alGetProcAddress(alEnable)") << "the table refilled first";
        EXPECT_EQ(log.back(), "alcOpenDevice(nil)");
        EXPECT_EQ(std::count(log.begin(), log.end(), "alcOpenDevice(nil)"), 1);
    }
    EXPECT_EQ(fSession.Reloads(), 3);
    EXPECT_EQ((std::make_tuple(fBack, fLost, fDouble.LiveDevices())), std::make_tuple(0, 0, 0));
    fDouble.SetNoDevice(false);
    fSession.Retry();
    EXPECT_EQ((std::make_tuple(fBack, fSession.Retrying(), fSession.IsOpen())),
              std::make_tuple(1, false, true));
    EXPECT_TRUE(fSession.Check());
    // A device opened on this load of the library: a later loss retries on it, with no reload.
    EXPECT_EQ(fSession.Reloads(), 4);
    Lose();
    fSession.Retry();
    EXPECT_EQ(fSession.Reloads(), 4);
    EXPECT_EQ(fBack, 2);
}

// The owner's objects cannot be made at the first retries that open a device: the first failure
// is raised (one report), later ones are not, the device stays open and is not opened twice, and
// the retries go on until the objects are made.
TEST_F(LostDevice, RetriesGoOnUntilTheOwnersObjectsAreMade) {
    int failures = 2;
    fSession.SetOnBack([&] {
        ++fBack;
        if (failures-- > 0) {
            throw toolkit::Exception("cannot make the objects");
        }
    });
    Lose();
    EXPECT_EQ(support::MessageOf([this] { fSession.Retry(); }), "cannot make the objects");
    EXPECT_TRUE(fSession.Retrying());
    EXPECT_FALSE(fSession.Check()) << "the objects are not there yet";
    fDouble.ClearLog();
    EXPECT_EQ(support::MessageOf([this] { fSession.Retry(); }), "(nothing raised)");
    EXPECT_EQ(fDouble.Log(), Lines{"alcGetIntegerv(dev2, 0x313)"}) << "the open device kept";
    EXPECT_TRUE(fSession.Retrying());
    EXPECT_EQ(support::MessageOf([this] { fSession.Retry(); }), "(nothing raised)");
    EXPECT_EQ((std::make_tuple(fBack, fSession.Retrying(), fSession.Check())),
              std::make_tuple(3, false, true));
    EXPECT_EQ((std::make_pair(fDouble.LiveDevices(), fDouble.LiveContexts())),
              std::make_pair(1, 1));
    // The device lost again before the objects were made: closed, and a new one opened.
    failures = 1;
    Lose();
    support::MessageOf([this] { fSession.Retry(); });
    fDouble.Disconnect();
    fSession.Retry();
    EXPECT_FALSE(fSession.Retrying());
    EXPECT_EQ((std::make_pair(fDouble.LiveDevices(), fDouble.LiveContexts())),
              std::make_pair(1, 1));
    EXPECT_EQ(fLost, 2) << "the second loss, found by the retry, is the same outage";
}

// A library that refuses the query (it sets an error and leaves the value as it was) cannot say
// that the device was lost: the device is taken as there.
TEST_F(LostDevice, ARefusedConnectedQueryIsNoLoss) {
    fDouble.Fail("alcGetIntegerv(", ALC_INVALID_ENUM, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(support::MessageOf([this] { EXPECT_TRUE(fSession.Check()); }),
                  "(nothing raised)");
    }
    EXPECT_EQ((std::make_tuple(fLost, fSession.IsOpen(), fSession.Retrying())),
              std::make_tuple(0, true, false));
}

// The report of the loss waits for the event loop; when the output is back before it is shown,
// it is not shown.
TEST_F(LostDevice, ALossReportStillWaitingIsWithdrawnOnceTheOutputIsBack) {
    std::vector<std::string> shown;
    toolkit::SetReportPresenter(
        [&](const std::string&, const std::string& message) { shown.push_back(message); });
    fDouble.Disconnect();
    toolkit::Guard([this] { fSession.Check(); });
    toolkit::Guard([] { throw toolkit::Exception("another failure"); });
    fSession.Retry();
    QCoreApplication::processEvents();
    toolkit::SetReportPresenter({});
    EXPECT_EQ(shown, Lines{"another failure"});
}

// What the process holds: open files, threads and mapped files (the libraries loaded; the heap's
// anonymous regions come and go with the allocator).
std::tuple<int, int, int> Held() {
    const auto count = [](const char* folder) {
        const auto entries = std::filesystem::directory_iterator(folder);
        return static_cast<int>(std::distance(begin(entries), end(entries)));
    };
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        if (const auto slash = line.find('/'); slash != std::string::npos) {
            files.insert(line.substr(slash));
        }
    }
    return {count("/proc/self/fd"), count("/proc/self/task"), static_cast<int>(files.size())};
}

// Sets a variable for the scope, and puts back what it was.
class TSetVariable {
public:
    TSetVariable(const char* aName, const char* aValue) : fName(aName) {
        if (const char* old = std::getenv(aName)) {
            fOld = old;
        }
        setenv(aName, aValue, 1);
    }
    ~TSetVariable() {
        if (fOld) {
            setenv(fName, fOld->c_str(), 1);
        } else {
            unsetenv(fName);
        }
    }

private:
    const char* fName;
    std::optional<std::string> fOld;
};

// The real library, started while its sound server does not answer: each retry loads it afresh
// (it reads its settings and tries its output system again at each load), and many of them leave
// no file, thread or mapping behind. Once an output is there, the next retry opens it.
TEST(SessionOverTheLibrary, RetriesWithNoOutputLeaveNothingBehindAndFindItOnceItComes) {
    App();
    TSetVariable drivers("ALSOFT_DRIVERS", "pulse");
    const TSetVariable server("PULSE_SERVER", "unix:/nonexistent/sound-server");
    openal::TDeviceSession session;
    int back = 0;
    session.SetOnBack([&back] { ++back; });
    EXPECT_EQ(support::MessageOf([&] { session.Open(openal::LibraryFileName, {}); }),
              openal::TDeviceSession::NoDeviceMessage);
    // The first loads of the output system's own libraries may stay.
    for (int i = 0; i < 3; ++i) {
        session.Retry();
    }
    const auto before = Held();
    for (int i = 0; i < 40; ++i) {
        session.Retry();
    }
    EXPECT_EQ(Held(), before) << "open files, threads, mapped files";
    EXPECT_EQ((std::make_tuple(back, session.IsOpen(), session.Reloads())),
              std::make_tuple(0, false, 43));

    setenv("ALSOFT_DRIVERS", "null", 1);
    session.Retry();
    EXPECT_EQ((std::make_tuple(back, session.IsOpen(), session.Retrying())),
              std::make_tuple(1, true, false));
    session.Close();
}

// A person's settings file that names an output that does not answer, put right while the session
// retries: the retry that loads the library anew gives the settings anew, the file read again as a
// fresh start reads it, and opens the output that it names now. Gives the number of problems.
int RetryAfterThePersonsFileChanged() {
    App();
    const support::TempDir folder;
    const std::string file = (folder.Path() / "mine.conf").string();
    std::ofstream(file) << "drivers = pulse\n";
    unsetenv("ALSOFT_DRIVERS");
    setenv("PULSE_SERVER", "unix:/nonexistent/sound-server", 1);
    setenv("HOME", "/nonexistent", 1);
    setenv("ALSOFT_CONF", file.c_str(), 1);
    openal::GiveStreamSettings();
    openal::TDeviceSession session;
    int problems = support::MessageOf([&] { session.Open(openal::LibraryFileName, {}); }) !=
                   openal::TDeviceSession::NoDeviceMessage;
    std::ofstream(file) << "drivers = null\n";
    session.Retry();
    problems += !session.IsOpen();
    session.Close();
    return problems;
}

// Runs in a process of its own, whose environment it changes.
TEST(SessionOverTheLibraryDeathTest, ARetryReadsThePersonsSettingsFileAnew) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RetryAfterThePersonsFileChanged()), testing::ExitedWithCode(0), "");
}

} // namespace
