// The test double against the real library on its null output, call by call: each sequence of
// the calls that the programs make (and the source properties that tests lean on) runs on both,
// and each call's error and the values read after it must be the same. The real device is paused
// throughout, so that its sources stay where the calls put them; a sequence that plays to the end
// resumes it until the source has stopped, where the double is told to play the queue out.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// alcDevicePauseSOFT and alcDeviceResumeSOFT.
using TDeviceControl = void(ALC_APIENTRY*)(ALCdevice*);

// Passed to alcGetIntegerv in Open, whose answer becomes the "connected" line of the record.
constexpr ALCenum ConnectedQuery = 0x313;
// Frames a second. QueueRefusals also uploads at half of it, 22050, to get a buffer that differs
// from the others in nothing but its rate.
constexpr ALsizei Rate = 44100;
// Frames in each buffer that the sequences upload.
constexpr ALsizei Frames = 1000;

// A code outside the list keeps its number, so two different unlisted errors still give different
// lines: code 40965 reads "error 40965".
std::string ErrorName(ALenum aError) {
    switch (aError) {
    case AL_NO_ERROR:
        return "no error";
    case AL_INVALID_NAME:
        return "AL_INVALID_NAME";
    case AL_INVALID_ENUM:
        return "AL_INVALID_ENUM";
    case AL_INVALID_VALUE:
        return "AL_INVALID_VALUE";
    case AL_INVALID_OPERATION:
        return "AL_INVALID_OPERATION";
    default:
        return "error " + std::to_string(aError);
    }
}

// The fallback also covers a read that never wrote its output: Source starts the state at 0, which
// then shows as "state 0" and not as a real state.
std::string StateName(ALint aState) {
    switch (aState) {
    case AL_INITIAL:
        return "initial";
    case AL_PLAYING:
        return "playing";
    case AL_PAUSED:
        return "paused";
    case AL_STOPPED:
        return "stopped";
    default:
        return "state " + std::to_string(aState);
    }
}

// One run of a sequence on one library: the calls' record, a line a step, and the library's own
// way of letting time pass.
class TRun {
public:
    // The one thing the two libraries do differently is passed in here: the real one resumes its
    // device and waits, the double is told how many frames to play.
    explicit TRun(std::function<void(ALuint)> aPlayToTheEnd)
        : fPlayToTheEnd(std::move(aPlayToTheEnd)) {}

    // Makes a call, then records its error and what aRead reads after it.
    void Step(const std::string& aWhat, const std::function<void()>& aCall,
              const std::function<std::string()>& aRead = {}) {
        aCall();
        // Reading the error also clears it, so the next step starts from "no error". It is read
        // before aRead makes calls of its own; an error that aRead leaves behind shows in the next
        // step's line. When a step makes several calls, this one read answers for all of them.
        std::string line = aWhat + ": " + ErrorName(openal::alGetError());
        if (aRead) {
            line += "; " + aRead();
        }
        fLines.push_back(std::move(line));
    }

    // The source's state, queue, processed buffers and offset, as the programs read them.
    std::string Source(ALuint aSource) const {
        // Starting values that a successful read replaces, so an output left untouched is visible
        // in the record instead of passing for a real count.
        ALint state = 0, queued = -1, processed = -1, offset = -1;
        openal::alGetSourcei(aSource, AL_SOURCE_STATE, &state);
        openal::alGetSourcei(aSource, AL_BUFFERS_QUEUED, &queued);
        openal::alGetSourcei(aSource, AL_BUFFERS_PROCESSED, &processed);
        openal::alGetSourcei(aSource, AL_SAMPLE_OFFSET, &offset);
        std::ostringstream out;
        // The error here belongs to the four reads above, since Step has already taken the call's
        // own. Reading it also keeps a failed read from being blamed on the next step.
        out << StateName(state) << ", queued " << queued << ", processed " << processed
            << ", offset " << offset << ", " << ErrorName(openal::alGetError());
        return out.str();
    }

    // Buffers of Frames mono 16-bit frames, uploaded.
    std::vector<ALuint> Buffers(ALsizei aCount, ALenum aFormat = AL_FORMAT_MONO16,
                                ALsizei aRate = Rate) {
        // The names go back to the sequence but never into the record, so the two libraries are
        // free to number their buffers differently.
        std::vector<ALuint> names(aCount);
        openal::alGenBuffers(aCount, names.data());
        // Sized for the larger case: 2000 samples hold 1000 stereo frames, and a mono upload uses
        // the first half.
        const std::vector<std::int16_t> silence(2 * Frames);
        for (const ALuint name : names) {
            // The size is in bytes: 1000 frames of 2 bytes make 2000 for mono, and 1000 frames of
            // 2 channels of 2 bytes make 4000 for stereo. Either way the buffer lasts 1000 frames,
            // which the offsets in the sequences count on.
            openal::alBufferData(name, aFormat, silence.data(),
                                 aFormat == AL_FORMAT_STEREO16 ? 2 * Frames * 2 : Frames * 2,
                                 aRate);
        }
        // One line stands for the generation and all the uploads together.
        fLines.push_back("buffers made: " + ErrorName(openal::alGetError()));
        return names;
    }

    // As with buffers, the record gets the error but not the name. The source stays 0 if none was
    // made.
    ALuint NewSource() {
        ALuint source = 0;
        openal::alGenSources(1, &source);
        fLines.push_back("source made: " + ErrorName(openal::alGetError()));
        return source;
    }

    // Returns at once on the double; on the real library it blocks while the queue plays.
    void PlayToTheEnd(ALuint aSource) { fPlayToTheEnd(aSource); }

    // Handed out by reference because Finish puts the opening lines before the steps and adds the
    // closing lines after them.
    Lines& Record() { return fLines; }

private:
    std::function<void(ALuint)> fPlayToTheEnd;
    Lines fLines;
};

// The run is called twice, once on each library, so it has to make its buffers and sources afresh
// through the TRun it is given and carry nothing over. The name ends up in the test's name, where
// GoogleTest accepts letters, digits and underscores, without duplicates.
struct TSequence {
    const char* name;
    std::function<void(TRun&)> run;
};

// GoogleTest finds this overload by the argument's type and prints the name where it would
// otherwise dump the structure's bytes.
void PrintTo(const TSequence& aSequence, std::ostream* aOut) {
    *aOut << aSequence.name;
}

// The sequences state no expected results: whatever the real library answers is the expectation.
// Within a sequence the steps share their sources and buffers, so moving, adding or removing a
// step changes the state that the later ones meet.
std::vector<TSequence> Sequences() {
    return {
        {"UploadIntoAHeldBuffer",
         [](TRun& r) {
             // The first two go into one source's queue; the third is kept for attaching to a
             // second source.
             const std::vector<ALuint> b = r.Buffers(3);
             const ALuint s = r.NewSource();
             const std::vector<std::int16_t> pcm(Frames);
             const auto upload = [&](ALuint name) {
                 // The name is captured by value because the parameter is gone by the time Step
                 // makes the call. The samples outlive the step and are captured by reference.
                 return [&, name] {
                     openal::alBufferData(name, AL_FORMAT_MONO16, pcm.data(), Frames * 2, Rate);
                 };
             };
             r.Step("queue two", [&] { openal::alSourceQueueBuffers(s, 2, b.data()); });
             r.Step("upload into a queued one", upload(b[0]));
             r.Step("play", [&] { openal::alSourcePlay(s); });
             // The queue holds 2000 frames, so offset 1500 lies 500 frames into the second buffer
             // and leaves the first behind as processed, without any time passing.
             r.Step(
                 "past the first", [&] { openal::alSourcei(s, AL_SAMPLE_OFFSET, 1500); },
                 [&] { return r.Source(s); });
             r.Step("upload into the processed one", upload(b[0]));
             // Unqueuing takes from the head of the queue, so the name returned is that of b[0],
             // which the next step uploads into. Comparing that step with the one before shows the
             // difference between processed and unqueued.
             r.Step("unqueue it", [&] {
                 ALuint name = 0;
                 openal::alSourceUnqueueBuffers(s, 1, &name);
             });
             r.Step("upload into it unqueued", upload(b[0]));
             const ALuint t = r.NewSource();
             // AL_BUFFER gives the source a single buffer instead of a queue, the other way for a
             // source to hold one. The property is set as an ALint, hence the cast.
             r.Step("attach the third",
                    [&] { openal::alSourcei(t, AL_BUFFER, static_cast<ALint>(b[2])); });
             r.Step("upload into the attached one", upload(b[2]));
             // Setting AL_BUFFER to 0 detaches the buffer from the source.
             r.Step("let it go", [&] { openal::alSourcei(t, AL_BUFFER, 0); });
             r.Step("upload into it let go", upload(b[2]));
             // b[1] is still in the queue of the first source, which was never stopped.
             r.Step("delete the queued one", [&] { openal::alDeleteBuffers(1, &b[1]); });
         }},
        {"QueueRefusals",
         [](TRun& r) {
             const std::vector<ALuint> mono = r.Buffers(2);
             // These two differ from the mono buffers in one respect each, channels or rate, so a
             // refusal can be put down to that respect alone.
             const std::vector<ALuint> stereo = r.Buffers(1, AL_FORMAT_STEREO16);
             const std::vector<ALuint> slower = r.Buffers(1, AL_FORMAT_MONO16, Rate / 2);
             const ALuint s = r.NewSource();
             // The first buffer gives the queue the format and rate that the following ones are
             // compared with.
             r.Step("queue one", [&] { openal::alSourceQueueBuffers(s, 1, &mono[0]); });
             r.Step("queue another format",
                    [&] { openal::alSourceQueueBuffers(s, 1, &stereo[0]); });
             r.Step("queue another rate", [&] { openal::alSourceQueueBuffers(s, 1, &slower[0]); });
             r.Step("queue an unknown name", [&] {
                 const ALuint unknown = 9999;
                 openal::alSourceQueueBuffers(s, 1, &unknown);
             });
             // The read after it shows, by the queued count, whether any of the attempts above
             // joined the queue.
             r.Step(
                 "queue name 0",
                 [&] {
                     const ALuint none = 0;
                     openal::alSourceQueueBuffers(s, 1, &none);
                 },
                 [&] { return r.Source(s); });
             // The source has not been played, so it has no processed buffer to give back, let
             // alone two.
             r.Step("unqueue more than played", [&] {
                 ALuint names[2] = {};
                 openal::alSourceUnqueueBuffers(s, 2, names);
             });
             const ALuint t = r.NewSource();
             r.Step(
                 "attach", [&] { openal::alSourcei(t, AL_BUFFER, static_cast<ALint>(mono[1])); },
                 [&] { return r.Source(t); });
             r.Step("queue onto the attached",
                    [&] { openal::alSourceQueueBuffers(t, 1, &mono[0]); });
             // Stopped first, so that the unqueue below meets a source that has finished with its
             // buffer and not one still playing it.
             r.Step(
                 "play and stop it",
                 [&] {
                     openal::alSourcePlay(t);
                     openal::alSourceStop(t);
                 },
                 [&] { return r.Source(t); });
             r.Step("unqueue from the attached", [&] {
                 ALuint name = 0;
                 openal::alSourceUnqueueBuffers(t, 1, &name);
             });
         }},
        {"StatesAndTheirRefusals",
         [](TRun& r) {
             const std::vector<ALuint> b = r.Buffers(2);
             const ALuint s = r.NewSource();
             // A call that changes nothing and one that moves the state can both report no error,
             // so these steps read the source as well.
             r.Step(
                 "stop an initial source", [&] { openal::alSourceStop(s); },
                 [&] { return r.Source(s); });
             r.Step(
                 "pause an initial source", [&] { openal::alSourcePause(s); },
                 [&] { return r.Source(s); });
             r.Step(
                 "play with nothing queued", [&] { openal::alSourcePlay(s); },
                 [&] { return r.Source(s); });
             // Queued on the same source, in whatever state the play without buffers left it.
             r.Step("queue two", [&] { openal::alSourceQueueBuffers(s, 2, b.data()); });
             r.Step(
                 "play", [&] { openal::alSourcePlay(s); }, [&] { return r.Source(s); });
             r.Step("let go while playing", [&] { openal::alSourcei(s, AL_BUFFER, 0); });
             r.Step(
                 "pause", [&] { openal::alSourcePause(s); }, [&] { return r.Source(s); });
             // The value is 0 again, as in the step while playing, so the same call is tried on a
             // paused source too.
             r.Step("attach while paused", [&] { openal::alSourcei(s, AL_BUFFER, 0); });
             // Neither AL_FALSE nor AL_TRUE, so this tells a library that checks the value from
             // one that takes anything but 0 as true.
             r.Step("looping 2", [&] { openal::alSourcei(s, AL_LOOPING, 2); });
             r.Step(
                 "looping on", [&] { openal::alSourcei(s, AL_LOOPING, AL_TRUE); },
                 [&] { return r.Source(s); });
             // Turned off again so that the remaining steps run on a source that does not loop.
             r.Step("looping off", [&] { openal::alSourcei(s, AL_LOOPING, AL_FALSE); });
             r.Step(
                 "rewind", [&] { openal::alSourceRewind(s); }, [&] { return r.Source(s); });
             // Unlike the stop at the start of the sequence, this one meets an initial source that
             // has buffers queued.
             r.Step(
                 "stop after the rewind", [&] { openal::alSourceStop(s); },
                 [&] { return r.Source(s); });
             r.Step("play", [&] { openal::alSourcePlay(s); });
             r.Step(
                 "stop", [&] { openal::alSourceStop(s); }, [&] { return r.Source(s); });
             // The third try at letting go, now in a state where OpenAL allows it; the read shows
             // what becomes of the two queued buffers.
             r.Step(
                 "let go while stopped", [&] { openal::alSourcei(s, AL_BUFFER, 0); },
                 [&] { return r.Source(s); });
             r.Step("an unknown property", [&] { openal::alSourcei(s, 0x7777, 1); });
             // The value is not recorded, only the error that the unknown name raises.
             r.Step("the state of an unknown source", [&] {
                 ALint state = 0;
                 openal::alGetSourcei(9999, AL_SOURCE_STATE, &state);
             });
             r.Step("play an unknown source", [] { openal::alSourcePlay(9999); });
         }},
        {"PlayedToTheEnd",
         [](TRun& r) {
             const std::vector<ALuint> b = r.Buffers(2);
             const ALuint s = r.NewSource();
             r.Step("queue two and play", [&] {
                 openal::alSourceQueueBuffers(s, 2, b.data());
                 openal::alSourcePlay(s);
             });
             // The two buffers are 2000 frames, about 45 ms at 44100 a second on the real library.
             r.Step(
                 "to the end", [&] { r.PlayToTheEnd(s); }, [&] { return r.Source(s); });
             r.Step(
                 "unqueue both",
                 [&] {
                     ALuint names[2] = {};
                     openal::alSourceUnqueueBuffers(s, 2, names);
                 },
                 [&] { return r.Source(s); });
             // The queue is empty as in StatesAndTheirRefusals, but this source has played and
             // stopped, where that one was still initial.
             r.Step(
                 "play the empty queue", [&] { openal::alSourcePlay(s); },
                 [&] { return r.Source(s); });
         }},
        {"SampleOffset",
         [](TRun& r) {
             const std::vector<ALuint> b = r.Buffers(2);
             const ALuint s = r.NewSource();
             // Makes the call for one offset. The value is copied because the returned call runs
             // after this function has ended.
             const auto offset = [&](ALint value) {
                 return [&, value] { openal::alSourcei(s, AL_SAMPLE_OFFSET, value); };
             };
             const auto read = [&] { return r.Source(s); };
             r.Step(
                 "queue two", [&] { openal::alSourceQueueBuffers(s, 2, b.data()); }, read);
             r.Step("initial, within", offset(1500), read);
             r.Step("initial, past the end (kept)", offset(5000), read);
             r.Step("initial, negative", offset(-1), read);
             // Replaces whatever 5000 and -1 left behind, so that the play below starts from a
             // known frame, 1500.
             r.Step("initial, within again", offset(1500));
             r.Step(
                 "play from it", [&] { openal::alSourcePlay(s); }, read);
             // Frames count from 0, so 2000 is the first one past the queue and 1999, in the next
             // step, is the last one in it.
             r.Step("playing, at the end", offset(2 * Frames), read);
             r.Step("playing, the last frame", offset(2 * Frames - 1), read);
             // Going from the second buffer back to the first shows whether the processed count
             // follows the position down as well as up.
             r.Step("playing, back in the first", offset(200), read);
             r.Step("pause", [&] { openal::alSourcePause(s); });
             r.Step("paused, into the second", offset(1200), read);
             // The same call twice in a row: on the paused source it resumes at the offset just
             // set, on the playing source it starts the queue again from its beginning.
             r.Step(
                 "play goes on from it", [&] { openal::alSourcePlay(s); }, read);
             r.Step(
                 "play again starts afresh", [&] { openal::alSourcePlay(s); }, read);
             r.Step(
                 "stop", [&] { openal::alSourceStop(s); }, read);
             r.Step("stopped, within", offset(1700), read);
             r.Step(
                 "play from it", [&] { openal::alSourcePlay(s); }, read);
             // An offset set on a stopped source waits for the next play. The extra stop between
             // the two shows whether it survives one; the step after asks the same of a rewind.
             r.Step(
                 "stop, set, stop, play",
                 [&] {
                     openal::alSourceStop(s);
                     openal::alSourcei(s, AL_SAMPLE_OFFSET, 1700);
                     openal::alSourceStop(s);
                     openal::alSourcePlay(s);
                 },
                 read);
             r.Step(
                 "stop, set, rewind, play",
                 [&] {
                     openal::alSourceStop(s);
                     openal::alSourcei(s, AL_SAMPLE_OFFSET, 1700);
                     openal::alSourceRewind(s);
                     openal::alSourcePlay(s);
                 },
                 read);
             // Here 9000 lies beyond the 2000 queued frames, and the play has to deal with an
             // offset that was set while nothing was playing.
             r.Step(
                 "stop, past the end, play",
                 [&] {
                     openal::alSourceStop(s);
                     openal::alSourcei(s, AL_SAMPLE_OFFSET, 9000);
                     openal::alSourcePlay(s);
                 },
                 read);
             r.Step("stop", [&] { openal::alSourceStop(s); });
         }},
        {"Gain",
         [](TRun& r) {
             const ALuint s = r.NewSource();
             const auto gain = [&] {
                 // No valid gain is negative, so an output left untouched would show as "gain
                 // -7.000000".
                 ALfloat value = -7;
                 openal::alGetSourcef(s, AL_GAIN, &value);
                 return "gain " + std::to_string(value);
             };
             const auto set = [&](ALfloat value) {
                 return [&, value] { openal::alSourcef(s, AL_GAIN, value); };
             };
             // An empty call, made for the read alone: it records the gain of a source whose gain
             // was never set.
             r.Step(
                 "at first", [] {}, gain);
             r.Step("negative", set(-0.5f), gain);
             // Comparisons with NaN are false, so a check written as "less than 0" lets it through
             // while "not at least 0" refuses it. The gain read afterwards shows which way each
             // library goes.
             r.Step("not a number", set(std::nanf("")), gain);
             r.Step("above one", set(3.0f), gain);
             r.Step("zero", set(0.0f), gain);
             r.Step("an unknown property", [&] { openal::alSourcef(s, 0x7777, 1.0f); });
             r.Step("an unknown property read", [&] {
                 ALfloat value = 0;
                 openal::alGetSourcef(s, 0x7777, &value);
             });
             r.Step("an unknown source", [] { openal::alSourcef(9999, AL_GAIN, 1.0f); });
         }},
        {"MadeFilledAndDeleted",
         [](TRun& r) {
             const std::vector<ALuint> b = r.Buffers(1);
             // Four samples, 8 bytes: more than any upload below asks to read from them.
             const std::vector<std::int16_t> pcm(4);
             const auto upload = [&](ALenum format, const void* data, ALsizei size, ALsizei rate) {
                 return [&, format, data, size, rate] {
                     openal::alBufferData(b[0], format, data, size, rate);
                 };
             };
             // Three bytes are one and a half mono 16-bit frames.
             r.Step("an odd size", upload(AL_FORMAT_MONO16, pcm.data(), 3, Rate));
             r.Step("a negative size", upload(AL_FORMAT_MONO16, pcm.data(), -2, Rate));
             r.Step("an unknown format", upload(0x7777, pcm.data(), 2, Rate));
             r.Step("rate 0", upload(AL_FORMAT_MONO16, pcm.data(), 2, 0));
             // A null pointer with a size, then one without: the pair separates missing data from
             // nothing to upload.
             r.Step("no data", upload(AL_FORMAT_MONO16, nullptr, 2, Rate));
             r.Step("nothing", upload(AL_FORMAT_MONO16, nullptr, 0, Rate));
             r.Step("an unknown buffer",
                    [&] { openal::alBufferData(9999, AL_FORMAT_MONO16, pcm.data(), 2, Rate); });
             // The variable gives the call a valid pointer; what matters is how the negative count
             // is answered.
             r.Step("make -1 buffers", [] {
                 ALuint name = 0;
                 openal::alGenBuffers(-1, &name);
             });
             r.Step("make -1 sources", [] {
                 ALuint name = 0;
                 openal::alGenSources(-1, &name);
             });
             // 0 is the null buffer's name, a case apart from 9999 in the next step, which names
             // nothing.
             r.Step("delete buffer 0", [] {
                 const ALuint none = 0;
                 openal::alDeleteBuffers(1, &none);
             });
             r.Step("delete an unknown buffer", [] {
                 const ALuint unknown = 9999;
                 openal::alDeleteBuffers(1, &unknown);
             });
             r.Step("delete an unknown source", [] {
                 const ALuint unknown = 9999;
                 openal::alDeleteSources(1, &unknown);
             });
             r.Step("delete the buffer", [&] { openal::alDeleteBuffers(1, b.data()); });
         }},
        {"FormatsThatPellmarAsksFor",
         [](TRun& r) {
             // The double answers from the list it was given in RunOnTheDouble, so these steps
             // check how it looks a name up in that list.
             for (const char* extension :
                  {"AL_EXT_FLOAT32", "AL_EXT_MCFORMATS", "AL_EXT_BFORMAT", "AL_EXT_DOUBLE",
                   "AL_EXT_MULAW", "AL_EXT_ALAW", "AL_EXT_MULAW_MCFORMATS", "AL_EXT_IMA4",
                   "AL_SOFT_MSADPCM"}) {
                 r.Step(
                     extension, [] {},
                     [extension] {
                         return std::string(openal::alIsExtensionPresent(extension) ? "present"
                                                                                    : "absent");
                     });
             }
             // The numbers themselves are compared, not just whether a name is known. Step makes
             // the call before the read, so the read finds the value already set.
             for (const char* format :
                  {"AL_FORMAT_MONO_FLOAT32", "AL_FORMAT_STEREO_FLOAT32", "AL_FORMAT_QUAD16",
                   "AL_FORMAT_51CHN16", "AL_FORMAT_51CHN32", "AL_FORMAT_61CHN16",
                   "AL_FORMAT_71CHN32", "AL_FORMAT_BFORMAT2D_16", "AL_FORMAT_BFORMAT3D_FLOAT32",
                   "AL_FORMAT_MONO_DOUBLE_EXT", "AL_FORMAT_MONO_MULAW_EXT",
                   "AL_FORMAT_STEREO_ALAW_EXT", "AL_FORMAT_51CHN_MULAW", "AL_FORMAT_MONO_IMA4",
                   "AL_FORMAT_STEREO_MSADPCM_SOFT"}) {
                 ALenum value = 0;
                 r.Step(
                     format, [&] { value = openal::alGetEnumValue(format); },
                     [&] { return std::to_string(value); });
             }
         }},
    };
}

// The libraries, each opened on its default device with a context, and closed after the run; the
// device calls' answers join the record.
class TestDoubleAgreement : public testing::TestWithParam<TSequence> {
protected:
    // Has to run before RunOnTheDouble, which needs the extensions gathered here. The two runs
    // cannot overlap, as both make their calls through the same openal entry points.
    Lines RunOnTheLibrary() {
        if (!openal::LoadOpenALLibrary(openal::LibraryFileName)) {
            // Thrown because GoogleTest's fatal assertions work only in functions that return
            // void.
            throw std::runtime_error("the library did not load");
        }
        Lines opened;
        ALCdevice* device = Open(opened);
        // Offered to the double as the library offers them.
        const char* extensions = openal::alGetString(AL_EXTENSIONS);
        const char* deviceExtensions = openal::alcGetString(device, ALC_EXTENSIONS);
        // The context's and the device's extensions are joined into one space-separated list. A
        // null answer becomes an empty string, since a std::string cannot be made from a null
        // pointer.
        fExtensions = std::string(extensions ? extensions : "") + " " +
                      (deviceExtensions ? deviceExtensions : "");
        const auto pause = Control(device, "alcDevicePauseSOFT");
        const auto resume = Control(device, "alcDeviceResumeSOFT");
        // Paused before the sequence makes its first call, so that positions move only when a call
        // moves them.
        pause(device);
        TRun run([&](ALuint source) {
            resume(device);
            ALint state = AL_PLAYING;
            // Gives up after 5000 waits of at least 1 ms. A source that never stops is then
            // recorded as still playing, and the comparison fails instead of the test hanging.
            for (int wait = 0; wait < 5000 && state == AL_PLAYING; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                openal::alGetSourcei(source, AL_SOURCE_STATE, &state);
            }
            // Paused again so that the steps after the end are as still as those before it.
            pause(device);
        });
        return Finish(opened, run, device);
    }

    Lines RunOnTheDouble() {
        fake::TDouble fake(fake::FullLibrary);
        if (!openal::LoadOpenALLibrary(fake::FullLibrary)) {
            throw std::runtime_error("the test double did not load");
        }
        fake.Reset();
        // Set before Open, which already asks the double about two device extensions.
        fake.SetExtensions(fExtensions);
        Lines opened;
        ALCdevice* device = Open(opened);
        // 1 << 30 is over a thousand million frames against the 2000 that a sequence queues, so
        // one call finishes the queue without any waiting.
        TRun run([&](ALuint source) { fake.PlayFrames(source, 1 << 30); });
        return Finish(opened, run, device);
    }

private:
    // Extension functions are looked up by name on the device and may be absent, so a null result
    // is turned into an error before anyone calls it.
    static TDeviceControl Control(ALCdevice* aDevice, const char* aName) {
        const auto control =
            reinterpret_cast<TDeviceControl>(openal::alcGetProcAddress(aDevice, aName));
        if (control == nullptr) {
            throw std::runtime_error(std::string("the library lacks ") + aName);
        }
        return control;
    }

    static ALCdevice* Open(Lines& aRecord) {
        ALCdevice* device = openal::alcOpenDevice(nullptr);
        // Without a device no context is attempted, and the one check below covers both failures.
        // On success the caller owns the device and the context, which Finish destroys and closes.
        ALCcontext* context = device ? openal::alcCreateContext(device, nullptr) : nullptr;
        if (context == nullptr) {
            throw std::runtime_error("no device and context opened");
        }
        ALCint connected = -1;
        openal::alcGetIntegerv(device, ConnectedQuery, 1, &connected);
        // The entries of a braced list are evaluated in order, and this one relies on it: the
        // context is made current first, the next entry checks that, and the error is read last,
        // with a context in place. Handles are recorded as "ours" or not, because their addresses
        // differ from run to run.
        aRecord = {
            "made current: " + std::to_string(openal::alcMakeContextCurrent(context)),
            "current: " +
                std::string(openal::alcGetCurrentContext() == context ? "ours" : "another"),
            "its device: " +
                std::string(openal::alcGetContextsDevice(context) == device ? "ours" : "other"),
            "connected: " + std::to_string(connected),
            "pause: " +
                std::to_string(openal::alcIsExtensionPresent(device, "ALC_SOFT_pause_device")),
            "disconnect: " +
                std::to_string(openal::alcIsExtensionPresent(device, "ALC_EXT_disconnect")),
            "error: " + ErrorName(openal::alGetError()),
        };
        return device;
    }

    Lines Finish(const Lines& aOpened, TRun& aRun, ALCdevice* aDevice) {
        Lines& record = aRun.Record();
        // Done while the record is still empty, before the sequence adds its steps, so that lines
        // with the same index match in the two records.
        record.insert(record.begin(), aOpened.begin(), aOpened.end());
        GetParam().run(aRun);
        // Open returned just the device, so the context is fetched back from the library while it
        // is still current.
        ALCcontext* context = openal::alcGetCurrentContext();
        // The order matters: a context is released before it is destroyed, and destroyed before
        // its device is closed. Destroying returns nothing, so it adds no line.
        record.push_back("released: " + std::to_string(openal::alcMakeContextCurrent(nullptr)));
        openal::alcDestroyContext(context);
        record.push_back("closed: " + std::to_string(openal::alcCloseDevice(aDevice)));
        return record;
    }

    // Written by the run on the real library and read by the run on the double.
    std::string fExtensions;
};

TEST_P(TestDoubleAgreement, AnswersEachCallAsTheLibraryDoes) {
    const Lines library = RunOnTheLibrary();
    const Lines fake = RunOnTheDouble();
    // Fatal, because the loop below indexes both records by the length of one.
    ASSERT_EQ(fake.size(), library.size());
    for (std::size_t i = 0; i < library.size(); ++i) {
        // The number counts record lines, not calls to Step: the seven lines from Open are 0 to 6,
        // so a sequence's own lines begin at 7.
        EXPECT_EQ(fake[i], library[i]) << "step " << i;
    }
}

// One test for each sequence, named after it, so that a single one can be picked by a filter such
// as "*SampleOffset".
INSTANTIATE_TEST_SUITE_P(TestDouble, TestDoubleAgreement, testing::ValuesIn(Sequences()),
                         [](const auto& info) { return info.param.name; });

} // namespace
