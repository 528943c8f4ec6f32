// A stand-in audio library for tests: records every call, keeps buffers and sources, and fails a
// chosen call on request. Built in several variants by compile definitions:
//   FAKE_NO_GETPROCADDRESS   exports no alGetProcAddress;
//   FAKE_NIL_PROC_NAMES      its alGetProcAddress answers nil for alGenBuffers and every alc name;
// a variant that lacks functions hides them with a linker version script.
// A program that loads it in place of the library is controlled from outside through environment
// variables read when it loads (see ReadEnvironment below).
#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Buffer {
    ALenum format = 0;
    std::vector<unsigned char> bytes;
    ALsizei frequency = 0;
    ALint blockAlignment = 0; // samples per block of a block-coded upload; 0: the library's own
};

// The formats and enums that the double knows, each with the extension that brings it (none for
// the core formats). A format's frame: its channels times its sample bytes; a block-coded one
// has blocks of the samples its buffer's alignment says.
constexpr ALenum UnpackBlockAlignment = 0x200C;
struct KnownEnum {
    const char* name;
    ALenum value;
    const char* extension;
    int channels;
    int sampleBytes; // 0: not a format; -1: IMA ADPCM; -2: MS ADPCM
};
constexpr KnownEnum KnownEnums[] = {
    {"AL_FORMAT_MONO8", AL_FORMAT_MONO8, nullptr, 1, 1},
    {"AL_FORMAT_MONO16", AL_FORMAT_MONO16, nullptr, 1, 2},
    {"AL_FORMAT_STEREO8", AL_FORMAT_STEREO8, nullptr, 2, 1},
    {"AL_FORMAT_STEREO16", AL_FORMAT_STEREO16, nullptr, 2, 2},
    {"AL_FORMAT_MONO_FLOAT32", 0x10010, "AL_EXT_FLOAT32", 1, 4},
    {"AL_FORMAT_STEREO_FLOAT32", 0x10011, "AL_EXT_FLOAT32", 2, 4},
    {"AL_FORMAT_MONO_DOUBLE_EXT", 0x10012, "AL_EXT_DOUBLE", 1, 8},
    {"AL_FORMAT_STEREO_DOUBLE_EXT", 0x10013, "AL_EXT_DOUBLE", 2, 8},
    {"AL_FORMAT_MONO_MULAW_EXT", 0x10014, "AL_EXT_MULAW", 1, 1},
    {"AL_FORMAT_STEREO_MULAW_EXT", 0x10015, "AL_EXT_MULAW", 2, 1},
    {"AL_FORMAT_MONO_ALAW_EXT", 0x10016, "AL_EXT_ALAW", 1, 1},
    {"AL_FORMAT_STEREO_ALAW_EXT", 0x10017, "AL_EXT_ALAW", 2, 1},
    {"AL_FORMAT_QUAD8", 0x1204, "AL_EXT_MCFORMATS", 4, 1},
    {"AL_FORMAT_QUAD16", 0x1205, "AL_EXT_MCFORMATS", 4, 2},
    {"AL_FORMAT_QUAD32", 0x1206, "AL_EXT_MCFORMATS", 4, 4},
    {"AL_FORMAT_51CHN8", 0x120A, "AL_EXT_MCFORMATS", 6, 1},
    {"AL_FORMAT_51CHN16", 0x120B, "AL_EXT_MCFORMATS", 6, 2},
    {"AL_FORMAT_51CHN32", 0x120C, "AL_EXT_MCFORMATS", 6, 4},
    {"AL_FORMAT_61CHN8", 0x120D, "AL_EXT_MCFORMATS", 7, 1},
    {"AL_FORMAT_61CHN16", 0x120E, "AL_EXT_MCFORMATS", 7, 2},
    {"AL_FORMAT_61CHN32", 0x120F, "AL_EXT_MCFORMATS", 7, 4},
    {"AL_FORMAT_71CHN8", 0x1210, "AL_EXT_MCFORMATS", 8, 1},
    {"AL_FORMAT_71CHN16", 0x1211, "AL_EXT_MCFORMATS", 8, 2},
    {"AL_FORMAT_71CHN32", 0x1212, "AL_EXT_MCFORMATS", 8, 4},
    {"AL_FORMAT_QUAD_MULAW", 0x10021, "AL_EXT_MULAW_MCFORMATS", 4, 1},
    {"AL_FORMAT_51CHN_MULAW", 0x10023, "AL_EXT_MULAW_MCFORMATS", 6, 1},
    {"AL_FORMAT_61CHN_MULAW", 0x10024, "AL_EXT_MULAW_MCFORMATS", 7, 1},
    {"AL_FORMAT_71CHN_MULAW", 0x10025, "AL_EXT_MULAW_MCFORMATS", 8, 1},
    {"AL_FORMAT_BFORMAT2D_8", 0x20021, "AL_EXT_BFORMAT", 3, 1},
    {"AL_FORMAT_BFORMAT2D_16", 0x20022, "AL_EXT_BFORMAT", 3, 2},
    {"AL_FORMAT_BFORMAT2D_FLOAT32", 0x20023, "AL_EXT_BFORMAT", 3, 4},
    {"AL_FORMAT_BFORMAT3D_8", 0x20031, "AL_EXT_BFORMAT", 4, 1},
    {"AL_FORMAT_BFORMAT3D_16", 0x20032, "AL_EXT_BFORMAT", 4, 2},
    {"AL_FORMAT_BFORMAT3D_FLOAT32", 0x20033, "AL_EXT_BFORMAT", 4, 4},
    {"AL_FORMAT_BFORMAT2D_MULAW", 0x10031, "AL_EXT_MULAW_BFORMAT", 3, 1},
    {"AL_FORMAT_BFORMAT3D_MULAW", 0x10032, "AL_EXT_MULAW_BFORMAT", 4, 1},
    {"AL_FORMAT_MONO_IMA4", 0x1300, "AL_EXT_IMA4", 1, -1},
    {"AL_FORMAT_STEREO_IMA4", 0x1301, "AL_EXT_IMA4", 2, -1},
    {"AL_FORMAT_MONO_MSADPCM_SOFT", 0x1302, "AL_SOFT_MSADPCM", 1, -2},
    {"AL_FORMAT_STEREO_MSADPCM_SOFT", 0x1303, "AL_SOFT_MSADPCM", 2, -2},
    {"AL_UNPACK_BLOCK_ALIGNMENT_SOFT", UnpackBlockAlignment, "AL_SOFT_block_alignment", 0, 0},
};

struct Source {
    ALint state = AL_INITIAL;
    std::deque<ALuint> queue;
    ALint processed = 0;          // oldest queued buffers that have been played
    ALint processedOverride = -1; // what AL_BUFFERS_PROCESSED reports instead, when set
    ALint looping = AL_FALSE;
    ALuint buffer = 0; // the buffer attached with AL_BUFFER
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
};

State& S() {
    static State state;
    return state;
}

void SetError(ALenum code) {
    if (S().error == AL_NO_ERROR) {
        S().error = code;
    }
}

// Records the call and answers whether it is to fail; a failing call has no other effect.
__attribute__((format(printf, 1, 2))) bool Call(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    S().log.emplace_back(line);
    const auto starts = [&line](const std::string& prefix) {
        return std::strncmp(line, prefix.c_str(), prefix.size()) == 0;
    };
    bool fails = false;
    for (Failure& failure : S().failures) {
        if (failure.times != 0 && failure.after.empty() && starts(failure.prefix)) {
            if (failure.skip > 0) {
                --failure.skip;
                continue;
            }
            if (failure.times > 0) {
                --failure.times;
            }
            SetError(failure.code);
            S().failed.push_back(static_cast<int>(S().log.size()) - 1);
            fails = true;
            break;
        }
    }
    // A rule waiting for this call counts only the calls after it, or waits for its next one.
    for (Failure& failure : S().failures) {
        if (!failure.after.empty() && starts(failure.after.front())) {
            failure.after.erase(failure.after.begin());
        }
    }
    return fails;
}

std::string Names(ALsizei n, const ALuint* names) {
    std::string out = "[";
    for (ALsizei i = 0; i < n && names != nullptr; ++i) {
        out += (i ? ", " : "") + std::to_string(names[i]);
    }
    return out + "]";
}

std::string DeviceText(const ALCdevice* device) {
    return device ? "dev" + std::to_string(reinterpret_cast<const Device*>(device)->id) : "nil";
}

std::string ContextText(const ALCcontext* context) {
    return context ? "ctx" + std::to_string(reinterpret_cast<const Context*>(context)->id) : "nil";
}

Source* FindSource(ALuint name) {
    auto it = S().sources.find(name);
    if (it == S().sources.end()) {
        SetError(AL_INVALID_NAME);
        return nullptr;
    }
    return &it->second;
}

ALint Processed(const Source& source) {
    if (source.processedOverride >= 0) {
        return source.processedOverride;
    }
    // A stopped source counts every queued buffer as played.
    return source.state == AL_STOPPED ? static_cast<ALint>(source.queue.size()) : source.processed;
}

bool BufferInUse(ALuint name) {
    for (const auto& [id, source] : S().sources) {
        if (source.buffer == name ||
            std::find(source.queue.begin(), source.queue.end(), name) != source.queue.end()) {
            return true;
        }
    }
    return false;
}

void Stub(const char* name) {
    Call("%s", name);
}

bool Offered(const char* extension) {
    const auto& offered = S().extensions;
    return extension == nullptr ||
           std::find(offered.begin(), offered.end(), extension) != offered.end();
}

// A format that the double takes, core or offered; nil for any other value.
const KnownEnum* OfferedFormat(ALenum value) {
    for (const KnownEnum& known : KnownEnums) {
        if (known.value == value && known.sampleBytes != 0 && Offered(known.extension)) {
            return &known;
        }
    }
    return nullptr;
}

// The bytes of a frame, or of a block of a block-coded format, as the library counts them.
int FrameBytes(const KnownEnum& format, ALint blockAlignment) {
    switch (format.sampleBytes) {
    case -1: {
        const int samples = blockAlignment > 0 ? blockAlignment : 65;
        return (samples - 1) % 8 == 0 ? ((samples - 1) / 2 + 4) * format.channels : 0;
    }
    case -2: {
        const int samples = blockAlignment > 0 ? blockAlignment : 64;
        return samples >= 2 && samples % 2 == 0 ? ((samples - 2) / 2 + 7) * format.channels : 0;
    }
    default:
        return format.channels * format.sampleBytes;
    }
}

} // namespace

// ---- Error state ----------------------------------------------------------------------------

FAKE_EXPORT ALenum alGetError(void) {
    Call("alGetError()");
    const ALenum error = S().error;
    S().error = AL_NO_ERROR;
    return error;
}

FAKE_EXPORT const ALchar* alGetString(ALenum param) {
    Call("alGetString(0x%04X)", param);
    if (!S().errorTexts) {
        return nullptr;
    }
    switch (param) {
    case AL_NO_ERROR:
        return "No Error";
    case AL_INVALID_NAME:
        return "Invalid Name";
    case AL_INVALID_ENUM:
        return "Invalid Enum";
    case AL_INVALID_VALUE:
        return "Invalid Value";
    case AL_INVALID_OPERATION:
        return "Invalid Operation";
    case AL_OUT_OF_MEMORY:
        return "Out of Memory";
    default:
        return nullptr;
    }
}

// ---- Buffers --------------------------------------------------------------------------------

FAKE_EXPORT void alGenBuffers(ALsizei n, ALuint* buffers) {
    if (Call("alGenBuffers(%d)", n)) {
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        buffers[i] = S().nextBuffer++;
        S().buffers[buffers[i]] = Buffer{};
    }
}

FAKE_EXPORT void alDeleteBuffers(ALsizei n, const ALuint* buffers) {
    if (Call("alDeleteBuffers(%d, %s)", n, Names(n, buffers).c_str())) {
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        if (buffers[i] != 0 && !S().buffers.count(buffers[i])) {
            SetError(AL_INVALID_NAME);
            return;
        }
        if (BufferInUse(buffers[i])) {
            SetError(AL_INVALID_OPERATION);
            return;
        }
    }
    for (ALsizei i = 0; i < n; ++i) {
        S().buffers.erase(buffers[i]);
    }
}

FAKE_EXPORT void alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size,
                              ALsizei frequency) {
    if (Call("alBufferData(%u, 0x%04X, %d, %d)", buffer, format, size, frequency)) {
        return;
    }
    auto it = S().buffers.find(buffer);
    if (it == S().buffers.end()) {
        SetError(AL_INVALID_NAME);
        return;
    }
    const KnownEnum* known = OfferedFormat(format);
    if (known == nullptr) {
        SetError(AL_INVALID_ENUM);
        return;
    }
    const int frame = FrameBytes(*known, it->second.blockAlignment);
    if (size < 0 || size % frame != 0 || frequency <= 0 || (size > 0 && data == nullptr)) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    it->second = Buffer{format, std::vector<unsigned char>(bytes, bytes + size), frequency,
                        it->second.blockAlignment};
}

FAKE_EXPORT void alBufferi(ALuint buffer, ALenum param, ALint value) {
    if (Call("alBufferi(%u, 0x%04X, %d)", buffer, param, value)) {
        return;
    }
    auto it = S().buffers.find(buffer);
    if (it == S().buffers.end()) {
        SetError(AL_INVALID_NAME);
    } else if (param != UnpackBlockAlignment || !Offered("AL_SOFT_block_alignment")) {
        SetError(AL_INVALID_ENUM);
    } else if (value < 0) {
        SetError(AL_INVALID_VALUE);
    } else {
        it->second.blockAlignment = value;
    }
}

// ---- Extensions -----------------------------------------------------------------------------

FAKE_EXPORT ALboolean alIsExtensionPresent(const ALchar* name) {
    Call("alIsExtensionPresent(%s)", name ? name : "nil");
    if (name == nullptr) {
        SetError(AL_INVALID_VALUE);
        return AL_FALSE;
    }
    return Offered(name) ? AL_TRUE : AL_FALSE;
}

// Names of values the double does not offer set an error, as a library may.
FAKE_EXPORT ALenum alGetEnumValue(const ALchar* name) {
    Call("alGetEnumValue(%s)", name ? name : "nil");
    for (const KnownEnum& known : KnownEnums) {
        if (name != nullptr && std::strcmp(known.name, name) == 0 && Offered(known.extension)) {
            return known.value;
        }
    }
    SetError(AL_INVALID_VALUE);
    return 0;
}

FAKE_EXPORT ALboolean alIsBuffer(ALuint buffer) {
    Call("alIsBuffer(%u)", buffer);
    return S().buffers.count(buffer) ? AL_TRUE : AL_FALSE;
}

// ---- Sources --------------------------------------------------------------------------------

FAKE_EXPORT void alGenSources(ALsizei n, ALuint* sources) {
    if (Call("alGenSources(%d)", n)) {
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        sources[i] = S().nextSource++;
        S().sources[sources[i]] = Source{};
    }
}

FAKE_EXPORT void alDeleteSources(ALsizei n, const ALuint* sources) {
    if (Call("alDeleteSources(%d, %s)", n, Names(n, sources).c_str())) {
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        if (!S().sources.count(sources[i])) {
            SetError(AL_INVALID_NAME);
            return;
        }
    }
    for (ALsizei i = 0; i < n; ++i) {
        S().sources.erase(sources[i]);
    }
}

FAKE_EXPORT ALboolean alIsSource(ALuint source) {
    Call("alIsSource(%u)", source);
    return S().sources.count(source) ? AL_TRUE : AL_FALSE;
}

FAKE_EXPORT void alSourcei(ALuint source, ALenum param, ALint value) {
    if (Call("alSourcei(%u, 0x%04X, %d)", source, param, value)) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    if (param == AL_LOOPING) {
        s->looping = value;
    } else if (param == AL_BUFFER) {
        const auto name = static_cast<ALuint>(value);
        if (name != 0 && !S().buffers.count(name)) {
            SetError(AL_INVALID_VALUE);
            return;
        }
        s->buffer = name;
        s->queue.clear();
        if (name != 0) {
            s->queue.push_back(name);
        }
        s->processed = 0;
    } else {
        SetError(AL_INVALID_ENUM);
    }
}

FAKE_EXPORT void alGetSourcei(ALuint source, ALenum param, ALint* value) {
    if (Call("alGetSourcei(%u, 0x%04X)", source, param)) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    if (param == AL_BUFFERS_PROCESSED && S().advance > 0 && s->state == AL_PLAYING) {
        // Stands in for the time that passed since the last query.
        s->processed =
            std::min<ALint>(s->processed + S().advance, static_cast<ALint>(s->queue.size()));
        if (s->processed == static_cast<ALint>(s->queue.size())) {
            s->state = AL_STOPPED;
        }
    }
    switch (param) {
    case AL_SOURCE_STATE:
        *value = s->state;
        break;
    case AL_BUFFERS_QUEUED:
        *value = static_cast<ALint>(s->queue.size());
        break;
    case AL_BUFFERS_PROCESSED:
        *value = Processed(*s);
        break;
    case AL_LOOPING:
        *value = s->looping;
        break;
    case AL_BUFFER:
        *value = static_cast<ALint>(s->buffer);
        break;
    default:
        SetError(AL_INVALID_ENUM);
    }
}

FAKE_EXPORT void alSourcePlay(ALuint source) {
    if (Call("alSourcePlay(%u)", source)) {
        return;
    }
    if (Source* s = FindSource(source)) {
        // Playing starts from the first queued buffer; with nothing queued the source stops at
        // once.
        s->processed = 0;
        s->state = s->queue.empty() ? AL_STOPPED : AL_PLAYING;
    }
}

FAKE_EXPORT void alSourcePause(ALuint source) {
    if (Call("alSourcePause(%u)", source)) {
        return;
    }
    if (Source* s = FindSource(source); s && s->state == AL_PLAYING) {
        s->state = AL_PAUSED;
    }
}

FAKE_EXPORT void alSourceStop(ALuint source) {
    if (Call("alSourceStop(%u)", source)) {
        return;
    }
    if (Source* s = FindSource(source); s && s->state != AL_INITIAL) {
        s->state = AL_STOPPED;
    }
}

FAKE_EXPORT void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* buffers) {
    if (Call("alSourceQueueBuffers(%u, %d, %s)", source, n, Names(n, buffers).c_str())) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        if (!S().buffers.count(buffers[i])) {
            SetError(AL_INVALID_NAME);
            return;
        }
    }
    s->queue.insert(s->queue.end(), buffers, buffers + n);
}

FAKE_EXPORT void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* buffers) {
    if (Call("alSourceUnqueueBuffers(%u, %d)", source, n)) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    if (n > Processed(*s) || n > static_cast<ALsizei>(s->queue.size())) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        buffers[i] = s->queue.front();
        s->queue.pop_front();
        if (s->processed > 0) {
            --s->processed;
        }
        if (s->processedOverride > 0) {
            --s->processedOverride;
        }
    }
}

// ---- Devices and contexts -------------------------------------------------------------------

FAKE_EXPORT ALCdevice* alcOpenDevice(const ALCchar* devicename) {
    Call("alcOpenDevice(%s)", devicename ? devicename : "nil");
    if (S().noDevice) {
        return nullptr;
    }
    S().devices.push_back(std::make_unique<Device>(Device{S().nextDevice++}));
    return reinterpret_cast<ALCdevice*>(S().devices.back().get());
}

FAKE_EXPORT ALCboolean alcCloseDevice(ALCdevice* device) {
    Call("alcCloseDevice(%s)", DeviceText(device).c_str());
    auto& devices = S().devices;
    auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
        return reinterpret_cast<ALCdevice*>(d.get()) == device;
    });
    if (it == devices.end()) {
        return ALC_FALSE;
    }
    devices.erase(it);
    return ALC_TRUE;
}

FAKE_EXPORT ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attrlist) {
    Call("alcCreateContext(%s, %s)", DeviceText(device).c_str(), attrlist ? "attrs" : "nil");
    if (device == nullptr) {
        return nullptr;
    }
    S().contexts.push_back(
        std::make_unique<Context>(Context{S().nextContext++, reinterpret_cast<Device*>(device)}));
    return reinterpret_cast<ALCcontext*>(S().contexts.back().get());
}

FAKE_EXPORT ALCboolean alcMakeContextCurrent(ALCcontext* context) {
    Call("alcMakeContextCurrent(%s)", ContextText(context).c_str());
    S().current = reinterpret_cast<Context*>(context);
    return ALC_TRUE;
}

FAKE_EXPORT ALCcontext* alcGetCurrentContext(void) {
    Call("alcGetCurrentContext()");
    return reinterpret_cast<ALCcontext*>(S().current);
}

FAKE_EXPORT ALCdevice* alcGetContextsDevice(ALCcontext* context) {
    Call("alcGetContextsDevice(%s)", ContextText(context).c_str());
    return context ? reinterpret_cast<ALCdevice*>(reinterpret_cast<Context*>(context)->device)
                   : nullptr;
}

FAKE_EXPORT void alcDestroyContext(ALCcontext* context) {
    Call("alcDestroyContext(%s)", ContextText(context).c_str());
    auto& contexts = S().contexts;
    contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                  [&](const auto& c) {
                                      return reinterpret_cast<ALCcontext*>(c.get()) == context;
                                  }),
                   contexts.end());
}

// ---- Look-up --------------------------------------------------------------------------------

namespace {

// What alGetProcAddress answers for "alHint": not the exported alHint, so a test can tell which
// look-up filled the variable.
void TwinOfHint(ALenum, ALenum) {
    Stub("alHint(twin)");
}

} // namespace

FAKE_EXPORT void alHint(ALenum, ALenum) {
    Stub("alHint");
}

#if !defined(FAKE_NO_GETPROCADDRESS)
FAKE_EXPORT void* alGetProcAddress(const ALchar* fname) {
    Call("alGetProcAddress(%s)", fname);
    if (std::strcmp(fname, "alHint") == 0) {
        return reinterpret_cast<void*>(&TwinOfHint);
    }
#if defined(FAKE_NIL_PROC_NAMES)
    if (std::strcmp(fname, "alGenBuffers") == 0 || std::strncmp(fname, "alc", 3) == 0) {
        return nullptr;
    }
#endif
    // Our own export table, so that a function hidden from it is unknown here too.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&alGetError), &info) == 0) {
        return nullptr;
    }
    void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    void* address = self ? dlsym(self, fname) : nullptr;
    if (self) {
        dlclose(self);
    }
    return address;
}
#endif

// ---- Functions the system does not call: recorded only --------------------------------------

#define FAKE_STUB(ret, name, params, value)                                                        \
    FAKE_EXPORT ret name params {                                                                  \
        Stub(#name);                                                                               \
        return value;                                                                              \
    }
#define FAKE_VOID_STUB(name, params)                                                               \
    FAKE_EXPORT void name params {                                                                 \
        Stub(#name);                                                                               \
    }

FAKE_VOID_STUB(alEnable, (ALenum))
FAKE_VOID_STUB(alDisable, (ALenum))
FAKE_STUB(ALboolean, alIsEnabled, (ALenum), AL_FALSE)
FAKE_VOID_STUB(alGetBooleanv, (ALenum, ALboolean*))
FAKE_VOID_STUB(alGetIntegerv, (ALenum, ALint*))
FAKE_VOID_STUB(alGetFloatv, (ALenum, ALfloat*))
FAKE_VOID_STUB(alGetDoublev, (ALenum, ALdouble*))
FAKE_STUB(ALboolean, alGetBoolean, (ALenum), AL_FALSE)
FAKE_STUB(ALint, alGetInteger, (ALenum), 0)
FAKE_STUB(ALfloat, alGetFloat, (ALenum), 0)
FAKE_STUB(ALdouble, alGetDouble, (ALenum), 0)
FAKE_VOID_STUB(alListenerf, (ALenum, ALfloat))
FAKE_VOID_STUB(alListener3f, (ALenum, ALfloat, ALfloat, ALfloat))
FAKE_VOID_STUB(alListenerfv, (ALenum, const ALfloat*))
FAKE_VOID_STUB(alListeneri, (ALenum, ALint))
FAKE_VOID_STUB(alListener3i, (ALenum, ALint, ALint, ALint))
FAKE_VOID_STUB(alListeneriv, (ALenum, const ALint*))
FAKE_VOID_STUB(alGetListenerf, (ALenum, ALfloat*))
FAKE_VOID_STUB(alGetListener3f, (ALenum, ALfloat*, ALfloat*, ALfloat*))
FAKE_VOID_STUB(alGetListenerfv, (ALenum, ALfloat*))
FAKE_VOID_STUB(alGetListeneri, (ALenum, ALint*))
FAKE_VOID_STUB(alGetListener3i, (ALenum, ALint*, ALint*, ALint*))
FAKE_VOID_STUB(alGetListeneriv, (ALenum, ALint*))
FAKE_VOID_STUB(alSource3i, (ALuint, ALenum, ALint, ALint, ALint))
FAKE_VOID_STUB(alSourceiv, (ALuint, ALenum, const ALint*))
FAKE_VOID_STUB(alSourcef, (ALuint, ALenum, ALfloat))
FAKE_VOID_STUB(alSource3f, (ALuint, ALenum, ALfloat, ALfloat, ALfloat))
FAKE_VOID_STUB(alSourcefv, (ALuint, ALenum, const ALfloat*))
FAKE_VOID_STUB(alGetSource3i, (ALuint, ALenum, ALint*, ALint*, ALint*))
FAKE_VOID_STUB(alGetSourceiv, (ALuint, ALenum, ALint*))
FAKE_VOID_STUB(alGetSourcef, (ALuint, ALenum, ALfloat*))
FAKE_VOID_STUB(alGetSource3f, (ALuint, ALenum, ALfloat*, ALfloat*, ALfloat*))
FAKE_VOID_STUB(alGetSourcefv, (ALuint, ALenum, ALfloat*))
FAKE_VOID_STUB(alSourceRewind, (ALuint))
FAKE_VOID_STUB(alSourcePlayv, (ALsizei, const ALuint*))
FAKE_VOID_STUB(alSourceStopv, (ALsizei, const ALuint*))
FAKE_VOID_STUB(alSourceRewindv, (ALsizei, const ALuint*))
FAKE_VOID_STUB(alSourcePausev, (ALsizei, const ALuint*))
FAKE_VOID_STUB(alBuffer3i, (ALuint, ALenum, ALint, ALint, ALint))
FAKE_VOID_STUB(alBufferiv, (ALuint, ALenum, const ALint*))
FAKE_VOID_STUB(alBufferf, (ALuint, ALenum, ALfloat))
FAKE_VOID_STUB(alBuffer3f, (ALuint, ALenum, ALfloat, ALfloat, ALfloat))
FAKE_VOID_STUB(alBufferfv, (ALuint, ALenum, const ALfloat*))
FAKE_VOID_STUB(alGetBufferi, (ALuint, ALenum, ALint*))
FAKE_VOID_STUB(alGetBuffer3i, (ALuint, ALenum, ALint*, ALint*, ALint*))
FAKE_VOID_STUB(alGetBufferiv, (ALuint, ALenum, ALint*))
FAKE_VOID_STUB(alGetBufferf, (ALuint, ALenum, ALfloat*))
FAKE_VOID_STUB(alGetBuffer3f, (ALuint, ALenum, ALfloat*, ALfloat*, ALfloat*))
FAKE_VOID_STUB(alGetBufferfv, (ALuint, ALenum, ALfloat*))
FAKE_VOID_STUB(alDistanceModel, (ALenum))
FAKE_VOID_STUB(alDopplerFactor, (ALfloat))
FAKE_VOID_STUB(alDopplerVelocity, (ALfloat))
FAKE_VOID_STUB(alSpeedOfSound, (ALfloat))
FAKE_VOID_STUB(alcProcessContext, (ALCcontext*))
FAKE_VOID_STUB(alcSuspendContext, (ALCcontext*))
FAKE_STUB(ALCenum, alcGetError, (ALCdevice*), ALC_NO_ERROR)
FAKE_STUB(ALCboolean, alcIsExtensionPresent, (ALCdevice*, const ALCchar*), ALC_FALSE)
FAKE_STUB(void*, alcGetProcAddress, (ALCdevice*, const ALCchar*), nullptr)
FAKE_STUB(ALCenum, alcGetEnumValue, (ALCdevice*, const ALCchar*), 0)
FAKE_STUB(const ALCchar*, alcGetString, (ALCdevice*, ALCenum), nullptr)
FAKE_VOID_STUB(alcGetIntegerv, (ALCdevice*, ALCenum, ALCsizei, ALCint*))
FAKE_STUB(ALCdevice*, alcCaptureOpenDevice, (const ALCchar*, ALCuint, ALCenum, ALCsizei), nullptr)
FAKE_STUB(ALCboolean, alcCaptureCloseDevice, (ALCdevice*), ALC_FALSE)
FAKE_VOID_STUB(alcCaptureStart, (ALCdevice*))
FAKE_VOID_STUB(alcCaptureStop, (ALCdevice*))
FAKE_VOID_STUB(alcCaptureSamples, (ALCdevice*, ALCvoid*, ALCsizei))

// ---- Control and inspection for tests -------------------------------------------------------

FAKE_EXPORT void fake_reset(void) {
    S() = State{};
}

FAKE_EXPORT int fake_log_size(void) {
    return static_cast<int>(S().log.size());
}

FAKE_EXPORT const char* fake_log_line(int index) {
    return index >= 0 && index < fake_log_size() ? S().log[index].c_str() : nullptr;
}

FAKE_EXPORT void fake_clear_log(void) {
    S().log.clear();
}

// The next `times` calls whose record starts with prefix fail with code (negative: every one).
FAKE_EXPORT void fake_fail(const char* prefix, int code, int times) {
    S().failures.push_back(Failure{prefix, code, times});
}

FAKE_EXPORT void fake_set_error_texts(int on) {
    S().errorTexts = on != 0;
}

// Offers the extensions named in a space-separated list (and no others); nil or "" offers none.
FAKE_EXPORT void fake_set_extensions(const char* names) {
    S().extensions.clear();
    for (const char* at = names; at != nullptr && *at != '\0';) {
        const char* end = std::strchr(at, ' ');
        const std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (length > 0) {
            S().extensions.emplace_back(at, length);
        }
        at = end ? end + 1 : nullptr;
    }
}

FAKE_EXPORT void fake_set_no_device(int on) {
    S().noDevice = on != 0;
}

FAKE_EXPORT void fake_set_source_state(ALuint source, ALint state) {
    if (auto it = S().sources.find(source); it != S().sources.end()) {
        it->second.state = state;
    }
}

// What AL_BUFFERS_PROCESSED reports for the source from now on, each unqueue taking one off;
// negative: the source's own count again.
FAKE_EXPORT void fake_set_processed(ALuint source, ALint count) {
    if (auto it = S().sources.find(source); it != S().sources.end()) {
        it->second.processedOverride = count;
    }
}

// Plays count more of the source's queued buffers; a source that has played all of them stops.
FAKE_EXPORT void fake_advance(ALuint source, ALint count) {
    if (auto it = S().sources.find(source); it != S().sources.end()) {
        Source& s = it->second;
        s.processed = std::min<ALint>(s.processed + count, static_cast<ALint>(s.queue.size()));
        if (s.state == AL_PLAYING && s.processed == static_cast<ALint>(s.queue.size())) {
            s.state = AL_STOPPED;
        }
    }
}

FAKE_EXPORT int fake_live_buffers(void) {
    return static_cast<int>(S().buffers.size());
}

FAKE_EXPORT int fake_live_sources(void) {
    return static_cast<int>(S().sources.size());
}

FAKE_EXPORT int fake_live_contexts(void) {
    return static_cast<int>(S().contexts.size());
}

FAKE_EXPORT int fake_live_devices(void) {
    return static_cast<int>(S().devices.size());
}

// Copies up to capacity bytes of the buffer's data; gives its size, or -1 for an unknown name.
FAKE_EXPORT int fake_buffer_data(ALuint buffer, int* format, int* frequency, void* bytes,
                                 int capacity) {
    auto it = S().buffers.find(buffer);
    if (it == S().buffers.end()) {
        return -1;
    }
    const Buffer& b = it->second;
    if (format) {
        *format = b.format;
    }
    if (frequency) {
        *frequency = b.frequency;
    }
    if (bytes) {
        std::memcpy(bytes, b.bytes.data(), std::min<std::size_t>(b.bytes.size(), capacity));
    }
    return static_cast<int>(b.bytes.size());
}

// Copies up to capacity names of the source's queue, oldest first; gives the queue's length.
FAKE_EXPORT int fake_source_queue(ALuint source, ALuint* names, int capacity) {
    auto it = S().sources.find(source);
    if (it == S().sources.end()) {
        return -1;
    }
    const auto& queue = it->second.queue;
    for (int i = 0; i < capacity && i < static_cast<int>(queue.size()); ++i) {
        names[i] = queue[i];
    }
    return static_cast<int>(queue.size());
}

FAKE_EXPORT void* fake_twin_of_hint(void) {
    return reinterpret_cast<void*>(&TwinOfHint);
}

// ---- Control from outside the process --------------------------------------------------------
//
// A program run with the double in place of the library is set up by environment variables, read
// once when the double loads:
//   FAKE_OPENAL_FAIL     failure rules separated by ';', each PREFIX=CODE[|times=N][|skip=K]
//                        [|after=PREFIX2]...: the calls whose record starts with PREFIX fail with
//                        CODE (decimal or 0x hex), N times (default 1; "all" or negative: every
//                        time), after K matching calls have passed, counting only the calls after
//                        the first one whose record starts with PREFIX2; several after= settings
//                        wait for their calls in turn (after=A|after=B: the first B after an A);
//   FAKE_OPENAL_ADVANCE  each AL_BUFFERS_PROCESSED query on a playing source first plays this many
//                        more of its queued buffers, and the source stops once it has played all;
//   FAKE_OPENAL_REPORT   a file that gets, when the process exits, the live buffers, sources,
//                        contexts and devices, the positions of the failed calls and the call log.

namespace {

[[noreturn]] void BadSetting(const std::string& what) {
    std::fprintf(stderr, "fake openal: %s\n", what.c_str());
    std::abort();
}

int Number(const std::string& text, const std::string& rule) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0') {
        BadSetting("not a number: '" + text + "' in rule '" + rule + "'");
    }
    return static_cast<int>(value);
}

Failure ParseRule(const std::string& rule) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = rule.find('|', start)) != std::string::npos; start = bar + 1) {
        fields.push_back(rule.substr(start, bar - start));
    }
    fields.push_back(rule.substr(start));
    const std::size_t equals = fields[0].rfind('=');
    if (equals == std::string::npos || equals == 0) {
        BadSetting("a rule needs PREFIX=CODE: '" + rule + "'");
    }
    Failure failure{fields[0].substr(0, equals), Number(fields[0].substr(equals + 1), rule), 1};
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::size_t eq = fields[i].find('=');
        const std::string key = fields[i].substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : fields[i].substr(eq + 1);
        if (key == "times") {
            failure.times = value == "all" ? -1 : Number(value, rule);
        } else if (key == "skip") {
            failure.skip = Number(value, rule);
        } else if (key == "after") {
            failure.after.push_back(value);
        } else {
            BadSetting("unknown setting '" + fields[i] + "' in rule '" + rule + "'");
        }
    }
    return failure;
}

// Held in a function so that it exists before the load-time reading below runs.
std::string& ReportPath() {
    static std::string path;
    return path;
}

void WriteReport() {
    FILE* file = std::fopen(ReportPath().c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "fake openal: cannot write %s\n", ReportPath().c_str());
        return;
    }
    std::fprintf(file, "buffers %zu\nsources %zu\ncontexts %zu\ndevices %zu\n", S().buffers.size(),
                 S().sources.size(), S().contexts.size(), S().devices.size());
    for (int index : S().failed) {
        std::fprintf(file, "failed %d\n", index);
    }
    std::fprintf(file, "calls %zu\n", S().log.size());
    for (const std::string& line : S().log) {
        std::fprintf(file, "%s\n", line.c_str());
    }
    std::fclose(file);
}

__attribute__((constructor)) void ReadEnvironment() {
    if (const char* rules = std::getenv("FAKE_OPENAL_FAIL")) {
        const std::string text = rules;
        std::size_t start = 0;
        for (std::size_t semi = 0; semi != std::string::npos; start = semi + 1) {
            semi = text.find(';', start);
            const std::string rule = text.substr(start, semi - start);
            if (!rule.empty()) {
                S().failures.push_back(ParseRule(rule));
            }
        }
    }
    if (const char* advance = std::getenv("FAKE_OPENAL_ADVANCE")) {
        S().advance = Number(advance, advance);
    }
    if (const char* path = std::getenv("FAKE_OPENAL_REPORT")) {
        ReportPath() = path;
        // Registered after the state was made, so it runs before the state is torn down.
        S();
        std::atexit(WriteReport);
    }
}

} // namespace
