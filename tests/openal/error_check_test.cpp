// The audio error check: on the real library for its texts, on the test double for nil texts.
#include "fake_openal/fake_control.h"
#include "openal/error_check.h"
#include "openal/openal.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives a fixed text when nothing is raised, so a missing exception shows up as a plain mismatch
// of messages. Exceptions of other types pass through to the test.
std::string MessageOf(std::string_view format) {
    try {
        openal::CheckError(format);
    } catch (const toolkit::Exception& error) {
        return error.Message();
    }
    return "(nothing raised)";
}

TEST(ErrorCheck, RealLibraryErrorNamesTheCallWithTheLibrarysTextAndIsReadOnce) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(openal::LibraryFileName));
    openal::OpenDefaultContext(0, {});
    ASSERT_NE(openal::alcGetCurrentContext(), nullptr);

    // Drops whatever error the opening may have left, so that the one read below belongs to
    // alGenBuffers.
    openal::ClearError();
    ALuint buffer = 0;
    // A negative count is an invalid value in OpenAL, which gives a predictable error without
    // touching the buffer.
    openal::alGenBuffers(-1, &buffer);
    EXPECT_EQ(MessageOf("alGenBuffers error: %s"), "alGenBuffers error: Invalid Value");
    // The read cleared the state for the next check.
    EXPECT_NO_THROW(openal::CheckError("alGenBuffers error: %s"));

    openal::CloseCurrentContext();
}

// The log proves that ClearError reads the error state exactly once, and the check after it finds
// nothing left to raise.
TEST(ErrorCheck, ClearErrorDropsAPendingError) {
    const fake::TDouble library(fake::FullLibrary);
    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::FullLibrary));
    library.Reset();
    // The text is the start of the call's line as the log writes it; the parenthesis keeps longer
    // names with the same beginning from matching.
    library.Fail("alGenBuffers(", AL_INVALID_OPERATION);
    ALuint buffer = 0;
    openal::alGenBuffers(1, &buffer);

    openal::ClearError();
    EXPECT_EQ(library.Log(), (std::vector<std::string>{"alGenBuffers(1)", "alGetError()"}));
    EXPECT_NO_THROW(openal::CheckError("alGenBuffers error: %s"));
}

// The library's text is used where it has one, otherwise the code in hex: AL_INVALID_NAME gives
// "Invalid Name" with texts on and 0xA001 with them off, while 0x1234 has no text even with them
// on.
TEST(ErrorCheck, CodeWithoutTextIsGivenInHex) {
    const fake::TDouble library(fake::FullLibrary);
    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::FullLibrary));
    const struct {
        bool texts;
        ALenum code;
        const char* message;
    } cases[] = {
        {true, AL_INVALID_NAME, "alSourcePlay error: Invalid Name"},
        {false, AL_INVALID_NAME, "alSourcePlay error: 0xA001"},
        {false, AL_OUT_OF_MEMORY, "alSourcePlay error: 0xA005"},
        {true, 0x1234, "alSourcePlay error: 0x1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        library.Reset();
        library.SetErrorTexts(c.texts);
        library.Fail("alSourcePlay(", c.code);
        openal::alSourcePlay(100);
        EXPECT_EQ(MessageOf("alSourcePlay error: %s"), c.message);
    }
}

} // namespace
