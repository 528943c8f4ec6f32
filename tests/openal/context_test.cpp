// The default device and context: the exact calls on the test double, a round trip on the real
// library.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Loads the test double as the library behind the openal entry points, so that the tests can
// compare the exact lines it logs for each call, with nil written for a null pointer.
class DefaultContext : public testing::Test {
protected:
    DefaultContext() {
        if (!openal::LoadOpenALLibrary(fake::FullLibrary)) {
            throw std::runtime_error("the test double did not load");
        }
        // Loading looks up every entry point through the double, which logs those look-ups; the
        // reset drops them, so a test's first Take holds only its own calls.
        fDouble.Reset();
    }

    // The calls since the last look, which is then forgotten.
    Lines Take() const {
        // Copied before the log is cleared, so each expectation covers just the calls since the
        // previous Take.
        Lines lines = fDouble.Log();
        fDouble.ClearLog();
        return lines;
    }

    fake::TDouble fDouble{fake::FullLibrary};
};

// The double numbers its devices and contexts from 1, so these lines fit only the first open after
// a reset.
const Lines OpenCalls = {"alcOpenDevice(nil)", "alcCreateContext(dev1, nil)",
                         "alcMakeContextCurrent(ctx1)"};

TEST_F(DefaultContext, OpenMakesOneContextOnTheDefaultDeviceCurrentWhateverItIsGiven) {
    ALbyte byte = 1;
    const openal::PALbyte attributes[] = {&byte, nullptr};
    openal::OpenDefaultContext(0, {});
    EXPECT_EQ(Take(), OpenCalls);

    // The reset restarts the numbering and forgets the first pair: the second open is dev1 and
    // ctx1 again, and the live counts below are 1, not 2.
    fDouble.Reset();
    openal::OpenDefaultContext(-7, attributes);
    EXPECT_EQ(Take(), OpenCalls);
    EXPECT_EQ(fDouble.LiveDevices(), 1);
    EXPECT_EQ(fDouble.LiveContexts(), 1);
}

// The order matters: the device can be asked only of a context that still exists, a context must
// not be current when destroyed, and OpenAL refuses to close a device that still has contexts.
TEST_F(DefaultContext, CloseTearsDownTheCurrentContextAndItsDevice) {
    openal::OpenDefaultContext(0, {});
    Take();
    openal::CloseCurrentContext();
    EXPECT_EQ(Take(), (Lines{"alcGetCurrentContext()", "alcGetContextsDevice(ctx1)",
                             "alcMakeContextCurrent(nil)", "alcDestroyContext(ctx1)",
                             "alcCloseDevice(dev1)"}));
    EXPECT_EQ(fDouble.LiveContexts(), 0);
    EXPECT_EQ(fDouble.LiveDevices(), 0);
}

TEST_F(DefaultContext, CloseWithNoCurrentContextMakesTheSameCallsWithNil) {
    EXPECT_NO_THROW(openal::CloseCurrentContext());
    // No error state is read: no alcGetError line.
    EXPECT_EQ(Take(), (Lines{"alcGetCurrentContext()", "alcGetContextsDevice(nil)",
                             "alcMakeContextCurrent(nil)", "alcDestroyContext(nil)",
                             "alcCloseDevice(nil)"}));
}

// Close finds its pair through the current context alone. The second open made ctx2 current, so
// dev1 and ctx1 stay live and one of each remains.
TEST_F(DefaultContext, OpenTwiceLeavesTheFirstPairOpenAndCloseReachesOnlyTheSecond) {
    openal::OpenDefaultContext(0, {});
    openal::OpenDefaultContext(0, {});
    Take();
    openal::CloseCurrentContext();
    EXPECT_EQ(Take(), (Lines{"alcGetCurrentContext()", "alcGetContextsDevice(ctx2)",
                             "alcMakeContextCurrent(nil)", "alcDestroyContext(ctx2)",
                             "alcCloseDevice(dev2)"}));
    EXPECT_EQ(fDouble.LiveContexts(), 1);
    EXPECT_EQ(fDouble.LiveDevices(), 1);
}

// The nil device goes through the remaining calls unchecked, so a caller learns of the failure
// only by asking for the current context.
TEST_F(DefaultContext, NoDevicePassesNilOnAndReportsNothing) {
    fDouble.SetNoDevice(true);
    EXPECT_NO_THROW(openal::OpenDefaultContext(0, {}));
    EXPECT_EQ(Take(), (Lines{"alcOpenDevice(nil)", "alcCreateContext(nil, nil)",
                             "alcMakeContextCurrent(nil)"}));
    EXPECT_EQ(openal::alcGetCurrentContext(), nullptr);
    EXPECT_EQ(fDouble.LiveContexts(), 0);
}

TEST(DefaultContextRealLibrary, OpenAndCloseOnTheNullBackend) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(openal::LibraryFileName));
    openal::OpenDefaultContext(0, {});
    ALCcontext* context = openal::alcGetCurrentContext();
    ASSERT_NE(context, nullptr);
    ALCdevice* device = openal::alcGetContextsDevice(context);
    ASSERT_NE(device, nullptr);
    // The test's environment selects the backend that plays into nothing.
    EXPECT_STREQ(openal::alcGetString(device, ALC_ALL_DEVICES_SPECIFIER), "No Output");

    openal::CloseCurrentContext();
    EXPECT_EQ(openal::alcGetCurrentContext(), nullptr);
}

} // namespace
