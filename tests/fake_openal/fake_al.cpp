// The test double's AL functions: the error state, buffers and sources, as a library keeps them.
#include "fake_state.h"

#include <algorithm>
#include <string>
#include <utility>

using namespace fakelib;

namespace {

// A list of names as the call record shows it: "[1, 2]".
std::string Names(ALsizei n, const ALuint* names) {
    // A null list reads "[]" whatever n is, so a call can be recorded before its arguments are
    // checked.
    std::string out = "[";
    for (ALsizei i = 0; i < n && names != nullptr; ++i) {
        out += (i ? ", " : "") + std::to_string(names[i]);
    }
    return out + "]";
}

// Sets the error itself when the name is unknown, so callers only have to return on null.
Source* FindSource(ALuint name) {
    auto it = S().sources.find(name);
    if (it == S().sources.end()) {
        SetError(AL_INVALID_NAME);
        return nullptr;
    }
    return &it->second;
}

// An override of 0 or more wins over everything; a negative one means that the source's own count
// applies. Without an override, a source with 3 queued buffers and 1 played reports 1 while
// playing and 3 once stopped.
ALint Processed(const Source& source) {
    if (source.processedOverride >= 0) {
        return source.processedOverride;
    }
    // A stopped source counts every queued buffer as played.
    return source.state == AL_STOPPED ? static_cast<ALint>(source.queue.size()) : source.processed;
}

// Looks at both the attached buffer and the queue, since queueing does not set the buffer field.
// Name 0 would match a source whose buffer was detached, so the caller rules it out first.
bool BufferInUse(ALuint name) {
    for (const auto& [id, source] : S().sources) {
        if (source.buffer == name ||
            std::find(source.queue.begin(), source.queue.end(), name) != source.queue.end()) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---- Error state ----------------------------------------------------------------------------

FAKE_EXPORT ALenum alGetError(void) {
    // The result of Call is ignored, so a failure rule cannot cut the read short.
    Call("alGetError()");
    const ALenum error = S().error;
    // Reading clears the error, so each one is reported once and a second read gives AL_NO_ERROR.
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
    // Call records the line and returns true when a failure rule matches it. The function then
    // returns before it has any effect, here with the caller's array unwritten.
    if (Call("alGenBuffers(%d)", n)) {
        return;
    }
    // The device's id is kept with the buffer so that closing a lost device can free the buffers
    // made on it; 0 stands for no current context.
    const int device = S().current ? S().current->device->id : 0;
    for (ALsizei i = 0; i < n; ++i) {
        buffers[i] = S().nextBuffer++;
        Buffer buffer;
        buffer.device = device;
        S().buffers[buffers[i]] = std::move(buffer);
    }
}

FAKE_EXPORT void alDeleteBuffers(ALsizei n, const ALuint* buffers) {
    if (Call("alDeleteBuffers(%d, %s)", n, Names(n, buffers).c_str())) {
        return;
    }
    // All names are checked before one is erased, so a refused call deletes nothing: with [1, 99]
    // and 99 unknown, buffer 1 stays.
    for (ALsizei i = 0; i < n; ++i) {
        if (buffers[i] != 0 && !S().buffers.count(buffers[i])) {
            SetError(AL_INVALID_NAME);
            return;
        }
        // Name 0 is no buffer: deleting it does nothing, whatever the sources hold.
        if (buffers[i] != 0 && BufferInUse(buffers[i])) {
            SetError(AL_INVALID_OPERATION);
            return;
        }
    }
    for (ALsizei i = 0; i < n; ++i) {
        // Erasing by key ignores an absent name, which covers name 0 and a name listed twice.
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
    // A block alignment that the format cannot have gives no frame: the upload is refused.
    const int frame = FrameBytes(*known, it->second.blockAlignment);
    // The test for a zero frame must come first, because the remainder would otherwise divide by
    // zero. With a frame of 4 bytes, 10 bytes leave 2 over and are refused. Null data is accepted
    // only with size 0.
    if (frame == 0 || size < 0 || size % frame != 0 || frequency <= 0 ||
        (size > 0 && data == nullptr)) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The bytes are copied, so the caller may reuse its memory after the call. The whole record is
    // replaced, which is why the device and the block alignment are carried over by hand.
    it->second = Buffer{it->second.device, format, std::vector<unsigned char>(bytes, bytes + size),
                        frequency, it->second.blockAlignment};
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
        // Any count from 0 up is stored; whether it suits a format is decided at the upload.
        it->second.blockAlignment = value;
    }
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
    // Kept so that destroying a context on a lost device can remove the sources made in it.
    const int context = S().current ? S().current->id : 0;
    for (ALsizei i = 0; i < n; ++i) {
        sources[i] = S().nextSource++;
        Source made;
        made.context = context;
        S().sources[sources[i]] = std::move(made);
    }
}

FAKE_EXPORT void alDeleteSources(ALsizei n, const ALuint* sources) {
    if (Call("alDeleteSources(%d, %s)", n, Names(n, sources).c_str())) {
        return;
    }
    // Checked in full before erasing, as for buffers, but with no exemption for name 0.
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
        // An unknown buffer is a bad value here, not a bad name as in alSourceQueueBuffers: the
        // name that the call addresses is the source.
        if (name != 0 && !S().buffers.count(name)) {
            SetError(AL_INVALID_VALUE);
            return;
        }
        // An attached buffer is also kept as a queue of one, so playing and counting need no
        // separate case. Attaching replaces the former queue, and name 0 just empties it.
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
    // Only this query moves time on, and it does so before the switch, so the answer already
    // includes the buffers just played. Code that polls for processed buffers thus sees progress
    // without a call from the test.
    if (param == AL_BUFFERS_PROCESSED && S().advance > 0 && s->state == AL_PLAYING &&
        !OnPausedDevice(*s)) {
        // Stands in for the time that passed since the last query; a paused device mixes none.
        PlayQueued(*s, S().advance);
    }
    switch (param) {
    case AL_SOURCE_STATE:
        *value = s->state;
        break;
    case AL_BUFFERS_QUEUED:
        *value = static_cast<ALint>(s->queue.size());
        break;
    // Goes through Processed instead of the field, so that an override and a stopped source are
    // taken into account.
    case AL_BUFFERS_PROCESSED:
        *value = Processed(*s);
        break;
    case AL_LOOPING:
        *value = s->looping;
        break;
    case AL_BUFFER:
        *value = static_cast<ALint>(s->buffer);
        break;
    // The caller's value is left as it was.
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
        // On a lost device a source stops at once, with no error.
        s->processed = 0;
        s->state = s->queue.empty() || OnLostDevice(*s) ? AL_STOPPED : AL_PLAYING;
    }
}

FAKE_EXPORT void alSourcePause(ALuint source) {
    if (Call("alSourcePause(%u)", source)) {
        return;
    }
    // A source in another state is left alone, with no error.
    if (Source* s = FindSource(source); s && s->state == AL_PLAYING) {
        s->state = AL_PAUSED;
    }
}

FAKE_EXPORT void alSourceStop(ALuint source) {
    if (Call("alSourceStop(%u)", source)) {
        return;
    }
    // A source that has not played stays AL_INITIAL. The played count is not touched, as Processed
    // reports the whole queue for a stopped source.
    if (Source* s = FindSource(source); s && s->state != AL_INITIAL) {
        s->state = AL_STOPPED;
    }
}

// Back to the start of its queue, which nothing has played yet.
FAKE_EXPORT void alSourceRewind(ALuint source) {
    if (Call("alSourceRewind(%u)", source)) {
        return;
    }
    if (Source* s = FindSource(source)) {
        // The queue itself is kept. Leaving AL_STOPPED matters as much as clearing the count,
        // since a stopped source would still report every buffer as processed.
        s->state = AL_INITIAL;
        s->processed = 0;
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
    // One unknown name refuses the whole list, so the queue grows by all n buffers or by none.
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
    // The second test is needed because an override may exceed the queue: with 5 reported and 2
    // queued, unqueueing 3 passes the first test and would pop from an empty queue.
    if (n > Processed(*s) || n > static_cast<ALsizei>(s->queue.size())) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        buffers[i] = s->queue.front();
        s->queue.pop_front();
        // A stopped source may give back more buffers than its own count holds, so the count stops
        // at 0.
        if (s->processed > 0) {
            --s->processed;
        }
        // An override runs down to 0 and stays there; below 0 it would hand over to the source's
        // own count.
        if (s->processedOverride > 0) {
            --s->processedOverride;
        }
    }
}
