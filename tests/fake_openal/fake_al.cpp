// The test double's AL functions of the error state and the buffers, as the library keeps them.
#include "fake_state.h"

#include <algorithm>
#include <string>
#include <utility>

using namespace fakelib;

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
    if (Call("alGenBuffers(%d)", n)) {
        return;
    }
    if (n < 0) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    const int device = S().current ? S().current->device->id : 0;
    for (ALsizei i = 0; i < n; ++i) {
        buffers[i] = S().nextBuffer++;
        Buffer buffer;
        buffer.device = device;
        S().buffers[buffers[i]] = std::move(buffer);
    }
}

FAKE_EXPORT void alDeleteBuffers(ALsizei n, const ALuint* buffers) {
    if (Call("alDeleteBuffers(%d, %s)", n, NameList(n, buffers).c_str())) {
        return;
    }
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
    const ALint alignment = it->second.blockAlignment;
    const int frame = FrameBytes(*known, alignment);
    if (frame == 0 || size < 0 || size % frame != 0 || frequency <= 0) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    // The library refuses new storage for a buffer that a source holds, played or not, until it
    // is unqueued or let go.
    if (BufferInUse(buffer)) {
        SetError(AL_INVALID_OPERATION);
        return;
    }
    // No data is silence of that size, as the library takes it.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (data != nullptr) {
        std::copy_n(static_cast<const unsigned char*>(data), size, bytes.begin());
    }
    const ALint frames = size / frame * SamplesPerFrame(*known, alignment);
    it->second = Buffer{it->second.device, format, std::move(bytes), frequency, alignment, frames};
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
