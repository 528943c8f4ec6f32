// Opening, watching and reopening a window's audio device, with reports for a missing library or
// device.
#include "session.h"

#include "toolkit/exception.h"

#include <algorithm>
#include <vector>

namespace openal {
namespace {

// What opening, watching and closing the device call.
constexpr std::string_view DeviceRoutines[] = {
    "alcOpenDevice",        "alcCreateContext",  "alcMakeContextCurrent", "alcGetCurrentContext",
    "alcGetContextsDevice", "alcDestroyContext", "alcCloseDevice",        "alcGetIntegerv"};

// ALC_EXT_disconnect's query (ALC_CONNECTED); the 1.1 headers lack it.
constexpr ALCenum ConnectedQuery = 0x313;

} // namespace

TDeviceSession::TDeviceSession() {
    fRetryTimer.SetName("DeviceRetryTimer");
    fRetryTimer.SetEnabled(false);
    fRetryTimer.SetInterval(RetryMilliseconds);
    fRetryTimer.SetOnTimer([this](toolkit::TTimer*) { Retry(); });
    fWatchTimer.SetName("DeviceWatchTimer");
    fWatchTimer.SetEnabled(false);
    fWatchTimer.SetInterval(0);
    fWatchTimer.SetOnTimer([this](toolkit::TTimer*) { Check(); });
}

TDeviceSession::~TDeviceSession() = default;

void TDeviceSession::SetWatchInterval(int aMilliseconds) {
    fWatchTimer.SetInterval(aMilliseconds);
}

bool TDeviceSession::Check() {
    if (fDevice == nullptr) {
        return false;
    }
    if (Connected()) {
        return true;
    }
    fWatchTimer.SetEnabled(false);
    CloseDevice();
    fRetryTimer.SetEnabled(true);
    if (fOnLost) {
        fOnLost();
    }
    throw toolkit::Exception(LostMessage);
}

void TDeviceSession::Retry() {
    if (!Reopen()) {
        return;
    }
    fRetryTimer.SetEnabled(false);
    fWatchTimer.SetEnabled(true);
    if (fOnBack) {
        fOnBack();
    }
}

void TDeviceSession::Open(const std::string& libraryName,
                          std::span<const std::string_view> needed) {
    Close();
    fBound = false;
    if (!LoadOpenALLibrary(libraryName)) {
        throw toolkit::Exception::CreateFmt("The audio library %s could not be loaded",
                                            {libraryName});
    }
    std::vector<std::string_view> missing;
    const auto check = [&missing](std::string_view name) {
        if (EntryPointAddress(name) == nullptr &&
            std::find(missing.begin(), missing.end(), name) == missing.end()) {
            missing.push_back(name);
        }
    };
    std::for_each(std::begin(DeviceRoutines), std::end(DeviceRoutines), check);
    std::for_each(needed.begin(), needed.end(), check);
    if (!missing.empty()) {
        std::string names;
        for (std::string_view name : missing) {
            names += (names.empty() ? "" : ", ") + std::string(name);
        }
        throw toolkit::Exception::CreateFmt("The audio library %s lacks the functions: %s",
                                            {libraryName, names});
    }
    fBound = true;
    if (!OpenDevice()) {
        throw toolkit::Exception("No audio output device could be opened");
    }
    fWatchTimer.SetEnabled(true);
}

bool TDeviceSession::Reopen() noexcept {
    CloseDevice();
    return fBound && OpenDevice();
}

bool TDeviceSession::OpenDevice() noexcept {
    // Each step is checked, and what the earlier ones made is undone when a later one fails, so
    // that a retry every second leaves nothing behind however often it fails.
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        return false;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr) {
        alcCloseDevice(device);
        return false;
    }
    if (alcMakeContextCurrent(context) != ALC_TRUE) {
        alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    fDevice = device;
    fContext = context;
    return true;
}

void TDeviceSession::Close() noexcept {
    fWatchTimer.SetEnabled(false);
    fRetryTimer.SetEnabled(false);
    CloseDevice();
}

void TDeviceSession::CloseDevice() noexcept {
    if (fDevice == nullptr) {
        return;
    }
    fDevice = nullptr;
    fContext = nullptr;
    // The current context is the one this session made; the teardown finds its device through it.
    CloseCurrentContext();
}

bool TDeviceSession::Connected() const noexcept {
    if (fDevice == nullptr) {
        return true;
    }
    // A library without the extension refuses the query and leaves the value as it was.
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(fDevice, ConnectedQuery, 1, &connected);
    return connected != ALC_FALSE;
}

} // namespace openal
