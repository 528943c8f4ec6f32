// The test double's sources: their queue, state, offset and gain, with the library's refusals.
#include "fake_state.h"

#include <algorithm>
#include <numeric>
#include <utility>

using namespace fakelib;

namespace {

Source* FindSource(ALuint name) {
    auto it = S().sources.find(name);
    if (it == S().sources.end()) {
        SetError(AL_INVALID_NAME);
        return nullptr;
    }
    return &it->second;
}

// A source with a buffer attached by AL_BUFFER, rather than queued.
bool IsStatic(const Source& source) {
    return source.buffer != 0;
}

bool PlayingOrPaused(const Source& source) {
    return source.state == AL_PLAYING || source.state == AL_PAUSED;
}

ALint Processed(const Source& source) {
    if (source.processedOverride >= 0) {
        return source.processedOverride;
    }
    // The library reports none processed of an attached buffer, nor of a looping queue, which
    // is never done; a stopped source counts every queued buffer as played.
    if (IsStatic(source) || source.looping) {
        return 0;
    }
    return source.state == AL_STOPPED ? static_cast<ALint>(source.queue.size()) : source.processed;
}

ALint QueueFrames(const Source& source) {
    return std::accumulate(source.queue.begin(), source.queue.end(), ALint{0},
                           [](ALint sum, ALuint name) { return sum + BufferFrames(name); });
}

// The frames played of the queue: those of its processed buffers and of the current one. The
// library counts none for a source that is not playing or paused.
ALint SampleOffset(const Source& source) {
    if (!PlayingOrPaused(source)) {
        return 0;
    }
    ALint frames = source.position;
    for (ALint i = 0; i < source.processed && i < static_cast<ALint>(source.queue.size()); ++i) {
        frames += BufferFrames(source.queue[i]);
    }
    return frames;
}

// Moves the source to an offset within its queue; false, with nothing moved, past its end.
bool MoveTo(Source& source, ALint offset) {
    if (offset >= QueueFrames(source)) {
        return false;
    }
    source.processed = 0;
    source.position = 0;
    PlayFrames(source, offset);
    return true;
}

void SetOffset(Source& source, ALint value) {
    if (value < 0) {
        SetError(AL_INVALID_VALUE);
    } else if (!PlayingOrPaused(source)) {
        // Kept for the next play, which ignores one past the end.
        source.pendingOffset = value;
    } else if (!MoveTo(source, value)) {
        SetError(AL_INVALID_VALUE);
    }
}

void SetBuffer(Source& source, ALint value) {
    const auto name = static_cast<ALuint>(value);
    if (name != 0 && !S().buffers.count(name)) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    if (PlayingOrPaused(source)) {
        SetError(AL_INVALID_OPERATION);
        return;
    }
    source.buffer = name;
    source.queue.clear();
    if (name != 0) {
        source.queue.push_back(name);
    }
    source.processed = 0;
    source.position = 0;
}

// Whether buffer may join the queue: the library takes only buffers of one format and rate.
bool MatchesQueue(const Source& source, ALuint buffer) {
    const auto first = std::find_if(source.queue.begin(), source.queue.end(),
                                    [](ALuint name) { return name != 0; });
    if (buffer == 0 || first == source.queue.end()) {
        return true;
    }
    const Buffer& queued = S().buffers.at(*first);
    const Buffer& joining = S().buffers.at(buffer);
    return queued.format == joining.format && queued.frequency == joining.frequency;
}

} // namespace

FAKE_EXPORT void alGenSources(ALsizei n, ALuint* sources) {
    if (Call("alGenSources(%d)", n)) {
        return;
    }
    if (n < 0) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    const int context = S().current ? S().current->id : 0;
    for (ALsizei i = 0; i < n; ++i) {
        sources[i] = S().nextSource++;
        Source made;
        made.context = context;
        S().sources[sources[i]] = std::move(made);
    }
}

FAKE_EXPORT void alDeleteSources(ALsizei n, const ALuint* sources) {
    if (Call("alDeleteSources(%d, %s)", n, NameList(n, sources).c_str())) {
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
    switch (param) {
    case AL_LOOPING:
        if (value != AL_FALSE && value != AL_TRUE) {
            SetError(AL_INVALID_VALUE);
        } else {
            s->looping = value;
        }
        break;
    case AL_BUFFER:
        SetBuffer(*s, value);
        break;
    case AL_SAMPLE_OFFSET:
        SetOffset(*s, value);
        break;
    default:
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
    case AL_BUFFERS_PROCESSED:
        *value = Processed(*s);
        break;
    case AL_LOOPING:
        *value = s->looping;
        break;
    case AL_BUFFER:
        *value = static_cast<ALint>(s->buffer);
        break;
    case AL_SAMPLE_OFFSET:
        *value = SampleOffset(*s);
        break;
    default:
        SetError(AL_INVALID_ENUM);
    }
}

FAKE_EXPORT void alSourcef(ALuint source, ALenum param, ALfloat value) {
    if (Call("alSourcef(%u, 0x%04X, %g)", source, param, static_cast<double>(value))) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    if (param != AL_GAIN) {
        SetError(AL_INVALID_ENUM);
    } else if (!(value >= 0.0f)) {
        // Negative or not a number; the library takes any gain above 1 and limits it as it mixes.
        SetError(AL_INVALID_VALUE);
    } else {
        s->gain = value;
    }
}

FAKE_EXPORT void alGetSourcef(ALuint source, ALenum param, ALfloat* value) {
    if (Call("alGetSourcef(%u, 0x%04X)", source, param)) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    if (param != AL_GAIN) {
        SetError(AL_INVALID_ENUM);
    } else {
        *value = s->gain;
    }
}

FAKE_EXPORT void alSourcePlay(ALuint source) {
    if (Call("alSourcePlay(%u)", source)) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    const ALint pending = std::exchange(s->pendingOffset, -1);
    if (s->state == AL_PAUSED && !OnLostDevice(*s)) {
        // A paused source goes on from where it was.
        s->state = AL_PLAYING;
        return;
    }
    // Any other starts from the first queued buffer, or from an offset set for it that lies
    // within the queue; with nothing queued, or on a lost device, it stops at once, with no error.
    s->processed = 0;
    s->position = 0;
    s->state = s->queue.empty() || OnLostDevice(*s) ? AL_STOPPED : AL_PLAYING;
    if (s->state == AL_PLAYING && pending >= 0) {
        MoveTo(*s, pending);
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

// A stop forgets an offset set for the next play, whatever the state.
FAKE_EXPORT void alSourceStop(ALuint source) {
    if (Call("alSourceStop(%u)", source)) {
        return;
    }
    if (Source* s = FindSource(source)) {
        s->pendingOffset = -1;
        if (s->state != AL_INITIAL) {
            s->state = AL_STOPPED;
        }
    }
}

// Back to the start of its queue, which nothing has played yet.
FAKE_EXPORT void alSourceRewind(ALuint source) {
    if (Call("alSourceRewind(%u)", source)) {
        return;
    }
    if (Source* s = FindSource(source)) {
        s->state = AL_INITIAL;
        s->processed = 0;
        s->position = 0;
        s->pendingOffset = -1;
    }
}

FAKE_EXPORT void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* buffers) {
    if (Call("alSourceQueueBuffers(%u, %d, %s)", source, n, NameList(n, buffers).c_str())) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    // Name 0 queues an empty entry, as the library allows.
    for (ALsizei i = 0; i < n; ++i) {
        if (buffers[i] != 0 && !S().buffers.count(buffers[i])) {
            SetError(AL_INVALID_NAME);
            return;
        }
    }
    if (IsStatic(*s)) {
        SetError(AL_INVALID_OPERATION);
        return;
    }
    Source joined = *s;
    for (ALsizei i = 0; i < n; ++i) {
        if (!MatchesQueue(joined, buffers[i])) {
            SetError(AL_INVALID_OPERATION);
            return;
        }
        joined.queue.push_back(buffers[i]);
    }
    s->queue = std::move(joined.queue);
}

FAKE_EXPORT void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* buffers) {
    if (Call("alSourceUnqueueBuffers(%u, %d)", source, n)) {
        return;
    }
    Source* s = FindSource(source);
    if (!s) {
        return;
    }
    if (IsStatic(*s) || n > Processed(*s) || n > static_cast<ALsizei>(s->queue.size())) {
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
