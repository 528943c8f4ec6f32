// The test double's own answers where a wrong one would mislead the tests that rely on it.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The alBufferi parameter that sets a buffer's samples per block; the double accepts it only while
// AL_SOFT_block_alignment is offered.
constexpr ALenum UnpackBlockAlignment = 0x200C;

class TestDouble : public testing::Test {
protected:
    // fDouble is initialised before this body runs, so the test already holds its reference when
    // the code under test loads the same file. Both then share one state, and Reset drops what an
    // earlier test left in it.
    TestDouble() {
        if (!openal::LoadOpenALLibrary(fake::FullLibrary)) {
            throw std::runtime_error("the test double did not load");
        }
        fDouble.Reset();
    }

    fake::TDouble fDouble{fake::FullLibrary};
};

TEST_F(TestDouble, RefusesAnUploadInBlocksThatItsFormatCannotHave) {
    fDouble.SetExtensions("AL_EXT_IMA4 AL_SOFT_MSADPCM AL_SOFT_block_alignment");
    const std::vector<unsigned char> bytes(64);
    struct Case {
        const char* name;
        ALenum format;
        ALint samplesPerBlock;
        ALsizei size;
        ALenum error;
    };
    // Each size is two whole blocks of the valid case, 2 * 8 = 16 and 2 * 7 = 14 bytes, so a
    // refusal comes from the sample count.
    for (const Case& c : {
             // IMA ADPCM blocks hold 1 + 8k samples, MS ADPCM blocks an even count of 2 or more.
             Case{"IMA ADPCM, 9 samples: blocks of 8 bytes", 0x1300, 9, 16, AL_NO_ERROR},
             Case{"IMA ADPCM, 10 samples", 0x1300, 10, 16, AL_INVALID_VALUE},
             Case{"MS ADPCM, 2 samples: blocks of 7 bytes", 0x1302, 2, 14, AL_NO_ERROR},
             Case{"MS ADPCM, 1 sample", 0x1302, 1, 14, AL_INVALID_VALUE},
             Case{"MS ADPCM, 3 samples", 0x1302, 3, 14, AL_INVALID_VALUE},
         }) {
        SCOPED_TRACE(c.name);
        ALuint buffer = 0;
        openal::alGenBuffers(1, &buffer);
        // The alignment goes in before the upload, which reads it to work out the block size. Even
        // an impossible count is accepted here, because the format is not known until
        // alBufferData.
        openal::alBufferi(buffer, UnpackBlockAlignment, c.samplesPerBlock);
        ASSERT_EQ(openal::alGetError(), AL_NO_ERROR);
        openal::alBufferData(buffer, c.format, bytes.data(), c.size, 22050);
        EXPECT_EQ(openal::alGetError(), c.error);
        // A refused upload must leave the new buffer empty.
        EXPECT_EQ(fDouble.Buffer(buffer).bytes.size(), c.error == AL_NO_ERROR ? c.size : 0u);
    }
}

TEST_F(TestDouble, DeletingBufferNameZeroDoesNothingWhateverTheSourcesHold) {
    ALuint source = 0;
    ALuint buffer = 0;
    openal::alGenSources(1, &source);
    openal::alGenBuffers(1, &buffer);
    const ALuint none = 0;
    openal::alDeleteBuffers(1, &none);
    EXPECT_EQ(openal::alGetError(), AL_NO_ERROR);

    // A buffer that a source holds is refused.
    openal::alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    openal::alDeleteBuffers(1, &buffer);
    EXPECT_EQ(openal::alGetError(), AL_INVALID_OPERATION);
    // The refused deletion must also have erased nothing.
    EXPECT_EQ(fDouble.LiveBuffers(), 1);
}

} // namespace
