// Loading and playing wave files with the real reader and the real audio library (null output).
#include "sound_probe.h"
#include "support/held_mixing.h"
#include "support/waiting.h"
#include "test_files.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pellmar_test::BufferValue;
using pellmar_test::Probe;
using pellmar_test::SourceValue;

// The class adds nothing of its own: fDir, where the tests write their files, comes from
// OnTheNullOutput.
class PellmarLoad : public testing::Test, protected pellmar_test::OnTheNullOutput {};

TEST_F(PellmarLoad, ACanonicalFileFillsTheBufferAndPlaysToItsEnd) {
    const wave::Bytes samples = pellmar_test::ToneSamples(0.2);
    Probe sound(fDir.Write("tone.wav", wave::Builder(2, 16, 44100).Data(samples).Build()));
    sound.Load();
    EXPECT_EQ(SourceValue(sound.Source(), AL_BUFFER), static_cast<ALint>(sound.Buffer()));
    // AL_SIZE counts bytes, so 16-bit stereo must reach the buffer with no byte added or dropped.
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_SIZE), static_cast<ALint>(samples.size()));
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_CHANNELS), 2);
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_BITS), 16);
    EXPECT_EQ(BufferValue(sound.Buffer(), AL_FREQUENCY), 44100);
    // A looping source would never stop by itself, and the wait for the end below relies on it
    // stopping.
    EXPECT_EQ(SourceValue(sound.Source(), AL_LOOPING), AL_FALSE);
    EXPECT_EQ(sound.Loop(), 0);
    EXPECT_FALSE(sound.IsPlaying()) << "nothing plays before Play";

    {
        // Held so that this short sound cannot end between Play and the check; the block lets go
        // before the wait, which needs the sound to run out.
        const support::THeldMixing held;
        sound.Play();
        EXPECT_TRUE(sound.IsPlaying());
    }
    EXPECT_TRUE(support::WaitUntil([&] { return !sound.IsPlaying(); })) << "the sound never ended";

    const support::THeldMixing held;
    sound.Play();
    EXPECT_TRUE(sound.IsPlaying()) << "a sound that ended plays again";
    // Both names are taken before Release, since the checks after it ask the library whether they
    // still exist.
    const ALuint buffer = sound.Buffer();
    const ALuint source = sound.Source();
    EXPECT_NO_THROW(sound.Release()) << "a playing source is stopped and deleted before its buffer";
    EXPECT_EQ(openal::alIsSource(source), AL_FALSE);
    EXPECT_EQ(openal::alIsBuffer(buffer), AL_FALSE);
}

TEST_F(PellmarLoad, PlayWhilePlayingStartsAgainFromTheBeginning) {
    Probe sound(fDir.Write("long.wav", pellmar_test::ToneFile(3.0)));
    sound.Load();
    sound.Play();
    ALint reached = 0;
    ASSERT_TRUE(support::WaitUntil([&] {
        reached = SourceValue(sound.Source(), AL_SAMPLE_OFFSET);
        // The offset counts sample frames: at 44.1 kHz, 4410 are a tenth of a second, well short
        // of the three seconds written.
        return reached > 4410;
    }));
    const support::THeldMixing held;
    // Read again under the hold, as the sound has moved on since the wait; a Play that did nothing
    // would leave the offset equal, and the strict comparison would fail.
    reached = SourceValue(sound.Source(), AL_SAMPLE_OFFSET);
    sound.Play();
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_LT(SourceValue(sound.Source(), AL_SAMPLE_OFFSET), reached);
    sound.Release();
}

} // namespace
