// The test double's state and the helpers its own sources share; nothing outside the double
// includes it.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The double is built with hidden visibility: only what is marked so is exported.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fakelib {

struct Buffer {
    int device = 0; // the id of the device it was made on (0: none was current)
    ALenum format = 0;
    std::vector<unsigned char> bytes;
    ALsizei frequency = 0;
    ALint blockAlignment = 0; // samples per block of a block-coded upload; 0: the library's own
    ALint frames = 0;         // sample frames of its data
};

struct Source {
    int context = 0; // the id of the context it was made in (0: none was current)
    ALint state = AL_INITIAL;
    std::deque<ALuint> queue;
    ALint processed = 0;          // oldest queued buffers that have been played
    ALint processedOverride = -1; // what AL_BUFFERS_PROCESSED reports instead, when set
    ALint looping = AL_FALSE;
    ALuint buffer = 0;        // the buffer attached with AL_BUFFER
    ALint position = 0;       // frames played of the oldest buffer not yet processed
    ALint pendingOffset = -1; // AL_SAMPLE_OFFSET set while initial or stopped, for the next play
    ALfloat gain = 1.0f;
};

struct Failure {
    std::string prefix;
    ALenum code;
    int times;    // negative: every time
    int skip = 0; // matching calls that pass before the first failure
    // No failure before calls whose records start with these have come, one after the other.
    std::vector<std::string> after{};
};

struct Device {
    int id;
    bool connected = true; // false once lost: never true again
    bool paused = false;   // ALC_SOFT_pause_device: mixes nothing until resumed
};
struct Context {
    int id;
    Device* device;
};

struct State {
    std::vector<std::string> log;
    std::vector<Failure> failures;
    ALenum error = AL_NO_ERROR;
    bool errorTexts = true;
    bool noDevice = false;
    std::map<ALuint, Buffer> buffers;
    std::map<ALuint, Source> sources;
    ALuint nextBuffer = 1;
    ALuint nextSource = 100;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Context>> contexts;
    int nextDevice = 1;
    int nextContext = 1;
    Context* current = nullptr;
    std::vector<int> failed; // log positions of the calls that were made to fail
    ALint advance = 0;       // buffers a playing source plays at each AL_BUFFERS_PROCESSED query
    std::vector<std::string> extensions; // offered; none unless a test offers some
    // The calls whose records start with these lose the devices once made, each once.
    std::vector<Failure> disconnects;
    // Gets each call's record as soon as the call is made, for a test that waits on a call while
    // the program runs; none unless a test asks for it.
    std::FILE* trace = nullptr;
};

// The library's one state, made at its first use.
State& S();

// Keeps code as the pending error unless one is pending already.
void SetError(ALenum code);

// Records the call and answers whether a failure rule makes it fail; a failing call has no other
// effect.
__attribute__((format(printf, 1, 2))) bool Call(const char* format, ...);
// The same for a device or context call: a failing one sets no AL error (the double keeps no
// device error state; none is ever read).
__attribute__((format(printf, 1, 2))) bool CallAlc(const char* format, ...);

// Loses every open device as the library does when its output goes away: each reads
// ALC_CONNECTED false from then on, and every source of their contexts stops.
void Disconnect();
// Whether the source's context is on a lost device: it plays nothing and stops at once.
bool OnLostDevice(const Source& source);
// Whether the source's context is on a paused device: it stays as it is, playing nothing.
bool OnPausedDevice(const Source& source);

// Plays count more of the source's queued buffers, from their start; a playing source that has
// played all of them stops.
void PlayQueued(Source& source, ALint count);
// Plays frames more of the source's queue from where it is, as the library's mixing would; a
// playing source that reaches the end stops.
void PlayFrames(Source& source, ALint frames);

// Whether a source holds the buffer: queued (processed or not) or attached.
bool BufferInUse(ALuint name);
// The sample frames of a buffer; 0 for name 0 or an unknown name.
ALint BufferFrames(ALuint name);

// A list of names as the call record shows it: "[1, 2]".
std::string NameList(ALsizei n, const ALuint* names);

// Whether the extension is offered; a nil name stands for the core, always offered.
bool Offered(const char* extension);

// A format or enum value that the double knows, with the extension that brings it (nil for the
// core). A format's frame: its channels times its sample bytes; a block-coded one has blocks of
// the samples its buffer's alignment says.
struct KnownEnum {
    const char* name;
    ALenum value;
    const char* extension;
    int channels;
    int sampleBytes; // 0: not a format; -1: IMA ADPCM; -2: MS ADPCM
};

// A format that the double takes, core or offered; nil for any other value.
const KnownEnum* OfferedFormat(ALenum value);

// The bytes of a frame, or of a block of a block-coded format, as the library counts them; 0 for
// an alignment that the format cannot have.
int FrameBytes(const KnownEnum& format, ALint blockAlignment);
// The sample frames that those bytes hold: 1, or the samples of a block.
int SamplesPerFrame(const KnownEnum& format, ALint blockAlignment);

// The parameter of alBufferi that sets a block-coded upload's samples per block.
inline constexpr ALenum UnpackBlockAlignment = 0x200C;

// The double's own export of that name, or nil: what its look-ups answer, so that a function
// hidden from the export table is unknown to them too.
void* OwnExport(const char* name);

// What alGetProcAddress answers for "alHint": not the exported alHint, so that a test can tell
// which look-up filled the variable.
void TwinOfHint(ALenum, ALenum);

} // namespace fakelib
