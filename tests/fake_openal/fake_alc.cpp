// The test double's ALC functions: devices and contexts.
#include "fake_state.h"

#include <algorithm>
#include <string>

using namespace fakelib;

namespace {

// Devices and contexts as the call record names them: "dev1", "ctx2", or "nil".
std::string DeviceText(const ALCdevice* device) {
    return device ? "dev" + std::to_string(reinterpret_cast<const Device*>(device)->id) : "nil";
}

std::string ContextText(const ALCcontext* context) {
    return context ? "ctx" + std::to_string(reinterpret_cast<const Context*>(context)->id) : "nil";
}

} // namespace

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
