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

// ALC_EXT_disconnect's query.
constexpr ALCenum ConnectedQuery = 0x313;

} // namespace

FAKE_EXPORT ALCdevice* alcOpenDevice(const ALCchar* devicename) {
    if (CallAlc("alcOpenDevice(%s)", devicename ? devicename : "nil") || S().noDevice) {
        return nullptr;
    }
    S().devices.push_back(std::make_unique<Device>(Device{S().nextDevice++}));
    return reinterpret_cast<ALCdevice*>(S().devices.back().get());
}

FAKE_EXPORT ALCboolean alcCloseDevice(ALCdevice* device) {
    CallAlc("alcCloseDevice(%s)", DeviceText(device).c_str());
    auto& devices = S().devices;
    auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
        return reinterpret_cast<ALCdevice*>(d.get()) == device;
    });
    if (it == devices.end()) {
        return ALC_FALSE;
    }
    // The buffers of a lost device go with it, as the library frees them; those of a device
    // closed in the ordinary way stay counted, so that a test sees what was never deleted.
    if (!(*it)->connected) {
        const int id = (*it)->id;
        std::erase_if(S().buffers, [id](const auto& buffer) { return buffer.second.device == id; });
    }
    devices.erase(it);
    return ALC_TRUE;
}

FAKE_EXPORT ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attrlist) {
    if (CallAlc("alcCreateContext(%s, %s)", DeviceText(device).c_str(),
                attrlist ? "attrs" : "nil") ||
        device == nullptr) {
        return nullptr;
    }
    S().contexts.push_back(
        std::make_unique<Context>(Context{S().nextContext++, reinterpret_cast<Device*>(device)}));
    return reinterpret_cast<ALCcontext*>(S().contexts.back().get());
}

FAKE_EXPORT ALCboolean alcMakeContextCurrent(ALCcontext* context) {
    if (CallAlc("alcMakeContextCurrent(%s)", ContextText(context).c_str())) {
        return ALC_FALSE;
    }
    S().current = reinterpret_cast<Context*>(context);
    return ALC_TRUE;
}

FAKE_EXPORT ALCcontext* alcGetCurrentContext(void) {
    CallAlc("alcGetCurrentContext()");
    return reinterpret_cast<ALCcontext*>(S().current);
}

FAKE_EXPORT ALCdevice* alcGetContextsDevice(ALCcontext* context) {
    CallAlc("alcGetContextsDevice(%s)", ContextText(context).c_str());
    return context ? reinterpret_cast<ALCdevice*>(reinterpret_cast<Context*>(context)->device)
                   : nullptr;
}

FAKE_EXPORT void alcDestroyContext(ALCcontext* context) {
    CallAlc("alcDestroyContext(%s)", ContextText(context).c_str());
    // As with the buffers of a device: the sources of a context on a lost device go with it.
    if (context != nullptr) {
        const auto* c = reinterpret_cast<const Context*>(context);
        if (!c->device->connected) {
            std::erase_if(S().sources,
                          [c](const auto& source) { return source.second.context == c->id; });
        }
    }
    auto& contexts = S().contexts;
    contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                  [&](const auto& c) {
                                      return reinterpret_cast<ALCcontext*>(c.get()) == context;
                                  }),
                   contexts.end());
}

// Answers ALC_CONNECTED (ALC_EXT_disconnect's query) alone; anything else leaves the value as it
// was, as a refused query does.
FAKE_EXPORT void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values) {
    if (CallAlc("alcGetIntegerv(%s, 0x%X)", DeviceText(device).c_str(), param) ||
        device == nullptr || size < 1 || values == nullptr) {
        return;
    }
    if (param == ConnectedQuery) {
        values[0] = reinterpret_cast<Device*>(device)->connected ? ALC_TRUE : ALC_FALSE;
    }
}

// Extensions of the device, from the same offer as the context's: none until a test offers some.
FAKE_EXPORT ALCboolean alcIsExtensionPresent(ALCdevice* device, const ALCchar* extname) {
    CallAlc("alcIsExtensionPresent(%s, %s)", DeviceText(device).c_str(), extname ? extname : "nil");
    return extname != nullptr && Offered(extname) ? ALC_TRUE : ALC_FALSE;
}

// The double's own export of the name, whatever is offered, as the library answers; nil when a
// failure rule makes it fail.
FAKE_EXPORT void* alcGetProcAddress(ALCdevice* device, const ALCchar* funcname) {
    if (CallAlc("alcGetProcAddress(%s, %s)", DeviceText(device).c_str(),
                funcname ? funcname : "nil") ||
        funcname == nullptr) {
        return nullptr;
    }
    return OwnExport(funcname);
}

// ALC_SOFT_pause_device. A paused device mixes nothing: its playing sources stay playing and play
// no buffer (FAKE_OPENAL_ADVANCE waits), and it is lost as a running one is.
FAKE_EXPORT void alcDevicePauseSOFT(ALCdevice* device) {
    if (CallAlc("alcDevicePauseSOFT(%s)", DeviceText(device).c_str()) || device == nullptr) {
        return;
    }
    reinterpret_cast<Device*>(device)->paused = true;
}

// A resume that fails loses the device, as the library marks lost a device whose output cannot
// start again.
FAKE_EXPORT void alcDeviceResumeSOFT(ALCdevice* device) {
    const bool fails = CallAlc("alcDeviceResumeSOFT(%s)", DeviceText(device).c_str());
    if (device == nullptr) {
        return;
    }
    reinterpret_cast<Device*>(device)->paused = false;
    if (fails) {
        Disconnect();
    }
}
