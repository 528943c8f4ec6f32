// The default device and its one current context.
#include "openal.h"

namespace openal {

void OpenDefaultContext(ALint /*aReserved*/, std::span<const PALbyte> /*aAttributes*/) {
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
}

void CloseCurrentContext() {
    // The current context is the only record of the pair; the device is found through it.
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = alcGetContextsDevice(context);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

} // namespace openal
