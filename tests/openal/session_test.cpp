// Opening and closing a window's audio: each way it cannot be opened, its one report and what is
// left open; a clean open and its close. The windows' own tests keep one row of this each, for
// the entry points that they ask for.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"
#include "openal/session.h"
#include "support/messages.h"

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
    ~Session() override { openal::CloseAudio(); }

    // The double that the row loads (the full one where the row's library does not load).
    fake::TDouble fDouble{GetParam().library == fake::PartialLibrary ? fake::PartialLibrary
                                                                     : fake::FullLibrary};
};

TEST_P(Session, OpensOrSaysWhyItCannotAndLeavesNothingOpen) {
    const Case& c = GetParam();
    fDouble.SetNoDevice(c.noDevice);
    EXPECT_EQ(support::MessageOf([&] { openal::OpenAudio(c.library, c.needed); }),
              c.message.empty() ? "(nothing raised)" : c.message);
    const int devices = fDouble.LiveDevices();
    const int contexts = fDouble.LiveContexts();
    fDouble.ClearLog();
    openal::CloseAudio();
    if (c.message.empty()) {
        EXPECT_EQ((std::make_pair(devices, contexts)), std::make_pair(1, 1));
        EXPECT_EQ(fDouble.Log(), (Lines{"alcGetCurrentContext()", "alcGetContextsDevice(ctx1)",
                                        "alcMakeContextCurrent(nil)", "alcDestroyContext(ctx1)",
                                        "alcCloseDevice(dev1)"}));
        EXPECT_EQ(fDouble.LiveDevices(), 0);
        fDouble.ClearLog();
        openal::CloseAudio();
        EXPECT_EQ(fDouble.Log(), Lines{}) << "closed once";
    } else {
        EXPECT_EQ(fDouble.Log(), Lines{}) << "nothing to close after a failed open";
        EXPECT_EQ(contexts, 0);
    }
}

const std::string Partial = fake::PartialLibrary;

INSTANTIATE_TEST_SUITE_P(
    OpenAudio, Session,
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

} // namespace
