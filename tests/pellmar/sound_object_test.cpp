// The sound object on the test double: the exact calls of each operation, and what each failure
// leaves behind.
#include "fake_openal/fake_control.h"
#include "sound_probe.h"
#include "support/messages.h"
#include "test_files.h"
#include "toolkit/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using support::TempDir;

using pellmar_test::Probe;

class PellmarSound : public testing::Test {
protected:
    PellmarSound() {
        if (!openal::LoadOpenALLibrary(fake::FullLibrary)) {
            throw std::runtime_error("the test double did not load");
        }
        fDouble.Reset();
        openal::OpenDefaultContext(0, {});
        fTune = fDir.Write("tune.wav", fSamplesFile);
        fDouble.ClearLog();
    }

    // The calls since the last look, which is then forgotten.
    Lines Take() const {
        Lines lines = fDouble.Log();
        fDouble.ClearLog();
        return lines;
    }

    // A sound made and loaded from a good file, with the log cleared after it.
    std::unique_ptr<Probe> Loaded() {
        auto sound = std::make_unique<Probe>(fTune);
        sound->Load();
        fDouble.ClearLog();
        return sound;
    }

    bool Attached(ALuint source) const { return !fDouble.Queue(source).empty(); }

    fake::TDouble fDouble{fake::FullLibrary};
    support::TempDir fDir;
    const wave::Bytes fSamples = wave::Ramp(64);
    const wave::Bytes fSamplesFile = wave::Builder(2, 16, 44100).Data(fSamples).Build();
    std::string fTune;
};

TEST_F(PellmarSound, CreateGeneratesABufferThenASourceUnderOneCheck) {
    Probe sound(fTune);
    EXPECT_EQ(Take(), (Lines{"alGetError()", "alGenBuffers(1)", "alGetError()", "alGenSources(1)",
                             "alGetError()"}));
    EXPECT_EQ(sound.Buffer(), 1u);
    EXPECT_EQ(sound.Source(), 100u);
    EXPECT_TRUE(fDouble.Buffer(1).bytes.empty());
    EXPECT_FALSE(Attached(100)) << "creating does not load";
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.Loop(), 0);
    sound.Release();
}

TEST_F(PellmarSound, LoadUploadsTheSamplesThenAttachesTheBuffer) {
    Probe sound(fTune);
    sound.Loop() = 7;
    fDouble.ClearLog();
    sound.Load();
    // No read clears the state before the upload: construction's checks left it clear.
    EXPECT_EQ(Take(), (Lines{"alBufferData(1, 0x1103, 64, 44100)", "alGetError()",
                             "alSourcei(100, 0x1009, 1)"}));
    const fake::BufferData buffer = fDouble.Buffer(1);
    EXPECT_EQ(buffer.format, AL_FORMAT_STEREO16);
    EXPECT_EQ(buffer.frequency, 44100);
    EXPECT_EQ(buffer.bytes, fSamples);
    EXPECT_EQ(fDouble.Queue(100), (std::vector<ALuint>{1}));
    EXPECT_EQ(sound.Loop(), 0) << "the file gives no loop value; the sound does not loop";

    sound.Play();
    EXPECT_TRUE(sound.IsPlaying());
    fDouble.Advance(100, 1);
    EXPECT_FALSE(sound.IsPlaying()) << "a source that reached its end stops";
    sound.Release();
}

// What reaches the buffer when the library offers only some formats: the calls of the load,
// and the first bytes uploaded where the samples were converted on the way.
TEST_F(PellmarSound, LoadUploadsInTheBestFormatTheLibraryOffers) {
    const wave::Bytes int24 = {0x56, 0x34, 0x12, 0x00, 0x00, 0x80,
                               0xFF, 0xFF, 0x7F, 0x80, 0x00, 0x00};
    const struct {
        const char* name;
        std::string extensions;
        wave::Bytes file;
        Lines calls; // from the upload on; empty for a refusal
        wave::Bytes uploaded;
    } cases[] = {
        {"24 bits to 16 without floating point",
         "",
         wave::Builder(2, 24, 48000).Data(int24).Build(),
         {"alIsExtensionPresent(AL_EXT_FLOAT32)", "alGetError()",
          "alBufferData(1, 0x1103, 8, 48000)", "alGetError()", "alSourcei(100, 0x1009, 1)"},
         // rounded to nearest (a half to even), saturated at the top
         {0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00}},
        {"24 bits to floating point",
         "AL_EXT_FLOAT32",
         wave::Builder(1, 24, 48000).Data(wave::Bytes(int24.begin(), int24.begin() + 3)).Build(),
         {"alIsExtensionPresent(AL_EXT_FLOAT32)", "alGetError()",
          "alGetEnumValue(AL_FORMAT_MONO_FLOAT32)", "alGetError()",
          "alBufferData(1, 0x10010, 4, 48000)", "alGetError()", "alSourcei(100, 0x1009, 1)"},
         {0xB0, 0xA2, 0x11, 0x3E}}, // 0x123456 / 2^23, every bit kept: 0x1.23456p-3
        {"5.1 without multichannel formats",
         "AL_EXT_FLOAT32",
         wave::Builder(6, 16, 44100).Data(wave::Ramp(120)).Build(),
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fDouble.SetExtensions(c.extensions);
        Probe sound(fDir.Write("sound.wav", c.file));
        fDouble.ClearLog();
        if (c.calls.empty()) {
            EXPECT_THROW(sound.Load(), toolkit::Exception);
            EXPECT_TRUE(fDouble.Buffer(1).bytes.empty());
        } else {
            ASSERT_NO_THROW(sound.Load());
            EXPECT_EQ(Take(), c.calls);
            EXPECT_EQ(fDouble.Buffer(1).bytes, c.uploaded);
        }
        sound.Release();
        fDouble.Reset();
        openal::OpenDefaultContext(0, {});
    }
}

TEST_F(PellmarSound, StartPauseStopAndLoopingAreOneCallEachAndReportNothing) {
    struct Case {
        const char* name;
        void (TPellmar::*operation)();
        std::string call;
    };
    const Case cases[] = {{"Play", &TPellmar::Play, "alSourcePlay(100)"},
                          {"Pause", &TPellmar::Pause, "alSourcePause(100)"},
                          {"Stop", &TPellmar::Stop, "alSourceStop(100)"},
                          {"Update", &TPellmar::Update, "alSourcei(100, 0x1007, 0)"}};
    auto sound = Loaded();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fDouble.ClearLog();
        fDouble.Fail(c.call, AL_INVALID_OPERATION);
        EXPECT_NO_THROW((sound.get()->*c.operation)());
        EXPECT_EQ(Take(), Lines{c.call});
        EXPECT_EQ(openal::alGetError(), AL_INVALID_OPERATION) << "the error stays pending";
    }
    sound->Release();
}

TEST_F(PellmarSound, ReleaseStopsOnlyAPlayingSourceAndDeletesItBeforeTheBuffer) {
    struct Case {
        const char* name;
        ALint state;
        bool stops;
    };
    const Case cases[] = {{"initial", AL_INITIAL, false},
                          {"playing", AL_PLAYING, true},
                          {"paused", AL_PAUSED, false},
                          {"stopped", AL_STOPPED, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fDouble.Reset();
        openal::OpenDefaultContext(0, {});
        auto sound = Loaded();
        fDouble.SetSourceState(100, c.state);

        sound->Release();
        Lines expected = {"alGetError()", "alGetSourcei(100, 0x1010)", "alGetError()"};
        if (c.stops) {
            expected.push_back("alSourceStop(100)");
        }
        // The buffer is attached, so the double refuses to delete it while the source lives.
        expected.insert(expected.end(),
                        {"alGetError()", "alDeleteSources(1, [100])", "alGetError()",
                         "alDeleteBuffers(1, [1])", "alGetError()"});
        EXPECT_EQ(Take(), expected);
        EXPECT_EQ(fDouble.LiveSources(), 0);
        EXPECT_EQ(fDouble.LiveBuffers(), 0);

        // What is deleted is not deleted again: the library may have given its name to another.
        sound->Release();
        EXPECT_EQ(fDouble.Actions(), Lines{});
    }
}

// Each failing step of each operation: what is raised, and what is left of the object's names.
struct FailureCase {
    const char* name;
    enum Step { Create, IsPlaying, Release, Load } step;
    std::string failing; // start of the log line of the call made to fail
    std::string file;    // what Load reads: "good", "missing", "5.1"
    std::string message; // "{file}" stands for the full path of the file
    int buffers, sources;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class PellmarSoundFailure : public PellmarSound, public testing::WithParamInterface<FailureCase> {};

TEST_P(PellmarSoundFailure, RaisesAndLeavesWhatTheStepsBeforeDid) {
    const FailureCase& c = GetParam();
    std::string path = fTune;
    if (c.file == "missing") {
        path = (fDir.Path() / "missing.wav").string();
    } else if (c.file == "5.1") {
        path = fDir.Write("surround.wav", wave::Builder(6, 16, 8000).Data(wave::Ramp(120)).Build());
    }
    const std::string message = support::WithFile(c.message, path);

    std::unique_ptr<Probe> sound;
    if (c.step != FailureCase::Create) {
        sound = c.step == FailureCase::Load ? std::make_unique<Probe>(path) : Loaded();
        sound->Loop() = 7;
        fDouble.SetSourceState(100, AL_PLAYING);
    }
    fDouble.Fail(c.failing,
                 c.step == FailureCase::Create ? AL_OUT_OF_MEMORY : AL_INVALID_OPERATION);
    fDouble.ClearLog();

    try {
        switch (c.step) {
        case FailureCase::Create:
            Probe{path};
            break;
        case FailureCase::IsPlaying:
            sound->IsPlaying();
            break;
        case FailureCase::Release:
            sound->Release();
            break;
        case FailureCase::Load:
            sound->Load();
            break;
        }
        ADD_FAILURE() << "nothing was raised";
    } catch (const toolkit::EFOpenError& error) {
        EXPECT_EQ(c.file, "missing") << error.Message();
        EXPECT_EQ(error.Message(), message);
    } catch (const toolkit::Exception& error) {
        EXPECT_NE(c.file, "missing");
        EXPECT_EQ(error.Message(), message);
    }

    EXPECT_EQ(fDouble.LiveBuffers(), c.buffers);
    EXPECT_EQ(fDouble.LiveSources(), c.sources);
    EXPECT_EQ(openal::alGetError(), AL_NO_ERROR) << "the failure's error was read";
    if (c.step == FailureCase::Load) {
        EXPECT_FALSE(Attached(100)) << "the buffer stays unattached";
        EXPECT_EQ(sound->Loop(), 7) << "the loop value is not written";
        const Lines log = fDouble.Log();
        const bool uploaded = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.starts_with("alBufferData");
        });
        EXPECT_EQ(uploaded, c.failing == "alBufferData")
            << "nothing the reader left unwritten reaches the library";
        EXPECT_TRUE(fDouble.Buffer(1).bytes.empty());
    }
    if (c.failing.starts_with("alGetSourcei")) {
        EXPECT_TRUE(sound->IsPlaying()) << "the source was not stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PellmarSoundFailure,
    testing::Values(
        FailureCase{"CreateAtGenBuffers", FailureCase::Create, "alGenBuffers", "good",
                    "alGenBuffers error: Out of Memory", 0, 0},
        // The buffer made just before is deleted again: no one else could.
        FailureCase{"CreateAtGenSources", FailureCase::Create, "alGenSources", "good",
                    "alGenSources error: Out of Memory", 0, 0},
        FailureCase{"IsPlaying", FailureCase::IsPlaying, "alGetSourcei(100, 0x1010", "good",
                    "AL_SOURCE_STATE error Invalid Operation", 1, 1},
        FailureCase{"ReleaseAtIsPlaying", FailureCase::Release, "alGetSourcei(100, 0x1010", "good",
                    "AL_SOURCE_STATE error Invalid Operation", 1, 1},
        FailureCase{"ReleaseAtDeleteSources", FailureCase::Release, "alDeleteSources", "good",
                    "alDeleteSources error: Invalid Operation", 1, 1},
        FailureCase{"ReleaseAtDeleteBuffers", FailureCase::Release, "alDeleteBuffers", "good",
                    "alDeleteBuffers error: Invalid Operation", 1, 0},
        FailureCase{"LoadAtOpen", FailureCase::Load, "nothing fails", "missing",
                    "Cannot open file \"{file}\". No such file or directory", 1, 1},
        FailureCase{"LoadAtUpload", FailureCase::Load, "alBufferData", "good",
                    "Cannot assign wave data to buffer", 1, 1},
        // The double offers no extension: six channels are never uploaded as something else.
        FailureCase{"LoadOfALayoutTheLibraryLacks", FailureCase::Load, "nothing fails", "5.1",
                    "The sound file {file} cannot be played: it needs the audio library's "
                    "multichannel support (AL_EXT_MCFORMATS), which this library lacks",
                    1, 1}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(PellmarSound, CreateFailingAtTheSourceDeletesTheBufferBeforeRaising) {
    fDouble.Fail("alGenSources", AL_OUT_OF_MEMORY);
    EXPECT_THROW(Probe{fTune}, toolkit::Exception);
    EXPECT_EQ(Take(), (Lines{"alGetError()", "alGenBuffers(1)", "alGetError()", "alGenSources(1)",
                             "alGetError()", "alGetString(0xA005)", "alDeleteBuffers(1, [1])",
                             "alGetError()"}));
}

TEST_F(PellmarSound, AnErrorWithoutLibraryTextIsShownAsItsCode) {
    fDouble.SetErrorTexts(false);
    fDouble.Fail("alGenBuffers", AL_INVALID_VALUE);
    try {
        Probe sound(fTune);
        ADD_FAILURE() << "nothing was raised";
    } catch (const toolkit::Exception& error) {
        EXPECT_EQ(error.Message(), "alGenBuffers error: 0xA003");
    }
}

// Bytes held by the C heap, mapped blocks included.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST_F(PellmarSound, AFailedUploadGivesTheSampleBlockBack) {
    constexpr std::size_t BlockSize = 8 << 20;
    const std::string path =
        fDir.Write("big.wav", wave::Builder(2, 16, 44100).Data(wave::Bytes(BlockSize, 1)).Build());
    Probe sound(path);
    fDouble.Fail("alBufferData", AL_OUT_OF_MEMORY);
    const std::size_t before = HeapInUse();
    EXPECT_THROW(sound.Load(), toolkit::Exception);
    // Far less than the block: only the log's few lines may have stayed.
    EXPECT_LT(HeapInUse(), before + BlockSize / 8);
}

// Each call of a streamed sound's step failing in turn, and a start that the library refuses:
// the sound ends with one raise (no refills left to fail again at the next tick, nothing said to
// play), and the next Play starts it afresh.
TEST_F(PellmarSound, AnyFailedCallOfTheStreamEndsItWithOneReport) {
    const pellmar_test::StreamEveryFile streamed;
    const std::string file = fDir.Write("long.wav", pellmar_test::ToneFile(3.0));
    struct Case {
        const char* call;
        const char* message; // the start of what is raised
        bool underrun;       // the source ran dry before the tick, so the step starts it again
        bool atPlay;         // the failure is Play's own
    };
    const Case cases[] = {
        {"alGetSourcei(#, 0x1016)", "AL_BUFFERS_PROCESSED error", false, false},
        {"alSourceUnqueueBuffers(", "alSourceUnqueueBuffers error", false, false},
        {"alBufferData(", "alBufferData error", false, false},
        {"alSourceQueueBuffers(", "alSourceQueueBuffers error", false, false},
        {"alGetSourcei(#, 0x1010)", "AL_SOURCE_STATE error", false, false},
        {"alSourcePlay(", "alSourcePlay error", true, false},
        {"alSourcePlay(", "alSourcePlay error", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.atPlay ? " at Play" : c.underrun ? " underrun" : ""));
        Probe sound(file);
        sound.Load();
        pellmar::TSoundStream& stream = *sound.Streaming();
        if (!c.atPlay) {
            sound.Play();
            fDouble.Advance(sound.Source(), 2);
            if (c.underrun) {
                fDouble.SetSourceState(sound.Source(), AL_STOPPED);
            }
        }
        // "#" stands for the source's name.
        std::string call = c.call;
        if (const auto at = call.find('#'); at != std::string::npos) {
            call.replace(at, 1, std::to_string(sound.Source()));
        }
        fDouble.Fail(call, AL_INVALID_OPERATION);
        const std::string raised = support::MessageOf([&] {
            if (c.atPlay) {
                sound.Play();
            } else {
                stream.Update(nullptr);
            }
        });
        EXPECT_EQ(raised.rfind(c.message, 0), 0u) << raised;
        EXPECT_FALSE(stream.IsStreaming()) << "no tick follows";
        EXPECT_FALSE(sound.IsPlaying());
        fDouble.ClearLog();
        EXPECT_NO_THROW(sound.Play());
        EXPECT_TRUE(sound.IsPlaying()) << "a press starts it again";
        sound.Release();
    }
    EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources(), 0);
}

} // namespace
