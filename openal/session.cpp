// Opening, watching and reopening a window's audio device, with reports for a missing library or
// device.
#include "session.h"
#include "stream_moves.h"
#include "stream_priority.h"

#include "toolkit/exception.h"
#include "toolkit/report.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace openal {
namespace {

// What opening, watching and closing the device call.
constexpr std::string_view DeviceRoutines[] = {
    "alcOpenDevice",        "alcCreateContext",  "alcMakeContextCurrent", "alcGetCurrentContext",
    "alcGetContextsDevice", "alcDestroyContext", "alcCloseDevice",        "alcGetIntegerv"};

// ALC_EXT_disconnect's query (ALC_CONNECTED); the 1.1 headers lack it.
constexpr ALCenum ConnectedQuery = 0x313;

constexpr char PauseExtension[] = "ALC_SOFT_pause_device";
// ALC_ENUMERATE_ALL_EXT's query, which names an open device's output.
constexpr ALCenum OutputNameQuery = 0x1013;
// The library's wave-file output cannot be paused: its stop writes the file's header and leaves
// the file's position there, so that what a resume writes overwrites the header (1.19).
constexpr std::string_view UnpausableOutput = "Wave File Writer";

} // namespace

TDeviceSession::TDeviceSession() {
    fRetryTimer.SetName("DeviceRetryTimer");
    fRetryTimer.SetEnabled(false);
    fRetryTimer.SetInterval(RetryMilliseconds);
    fRetryTimer.SetOnTimer([this](toolkit::TTimer*) { Retry(); });
    fWatchTimer.SetName("DeviceWatchTimer");
    fWatchTimer.SetEnabled(false);
    fWatchTimer.SetInterval(0);
    fWatchTimer.SetOnTimer([this](toolkit::TTimer*) { Watch(); });
}

TDeviceSession::~TDeviceSession() = default;

void TDeviceSession::SetWatchInterval(int aMilliseconds) {
    fWatchTimer.SetInterval(aMilliseconds);
}

bool TDeviceSession::Check() {
    if (fDevice == nullptr) {
        return false;
    }
    if (Retrying()) {
        // An open device that the owner's objects are not made on yet: the retry looks after it.
        return false;
    }
    if (Connected()) {
        return true;
    }
    fWatchTimer.SetEnabled(false);
    CloseDevice();
    StartRetrying(LostMessage);
    if (fOnLost) {
        fOnLost();
    }
    throw toolkit::Exception(LostMessage);
}

bool TDeviceSession::Wake() {
    fQuiet = false;
    if (fPaused) {
        fPaused = false;
        fResumeDevice(fDevice);
    }
    return Check();
}

void TDeviceSession::Watch() {
    if (!Check() || fPaused || fPauseDevice == nullptr || !fOnPlaying) {
        return;
    }
    if (fOnPlaying()) {
        fQuiet = false;
        return;
    }
    if (!std::exchange(fQuiet, true)) {
        return;
    }
    fPauseDevice(fDevice);
    fPaused = true;
}

void TDeviceSession::StartRetrying(std::string aMessage) {
    fOutage = std::move(aMessage);
    fBackFailed = false;
    fRetryTimer.SetEnabled(true);
}

void TDeviceSession::Retry() {
    if (fDevice != nullptr && !Connected()) {
        // Lost again before the owner's objects were made on it.
        CloseDevice();
    }
    if (fDevice == nullptr) {
        if (!fOpenedOnThisLoad) {
            // The library may have dropped the sound server that did not answer when it first
            // started; only a fresh load tries it again. Nothing of ours is open on it. It reads
            // its settings again as it loads, and gets ours as a fresh start would give them.
            ++fReloads;
            RenewStreamSettings();
            fBound = Bind();
        }
        if (!Reopen()) {
            return;
        }
    }
    // The owner's objects check the device as they are made: it is there now.
    fRetryTimer.SetEnabled(false);
    if (fOnBack) {
        try {
            fOnBack();
        } catch (...) {
            if (fDevice == nullptr) {
                // Lost again meanwhile: Check said so and retries.
                throw;
            }
            fRetryTimer.SetEnabled(true);
            // Said once; the next retry tries again, as a file on a share that is not mounted
            // yet or memory that is short may be back a second later.
            if (fBackFailed) {
                return;
            }
            fBackFailed = true;
            throw;
        }
    }
    fWatchTimer.SetEnabled(true);
    // A report of the outage that waits behind another box is old news now.
    toolkit::WithdrawReport(fOutage);
    fOutage.clear();
    fBackFailed = false;
}

bool TDeviceSession::Bind() {
    fMissing.clear();
    if (!LoadOpenALLibrary(fLibraryName)) {
        return false;
    }
    std::vector<std::string_view> missing;
    const auto check = [&missing](std::string_view name) {
        if (EntryPointAddress(name) == nullptr &&
            std::find(missing.begin(), missing.end(), name) == missing.end()) {
            missing.push_back(name);
        }
    };
    std::for_each(std::begin(DeviceRoutines), std::end(DeviceRoutines), check);
    std::for_each(fNeeded.begin(), fNeeded.end(), check);
    for (std::string_view name : missing) {
        fMissing += (fMissing.empty() ? "" : ", ") + std::string(name);
    }
    fOpenedOnThisLoad = false;
    return missing.empty();
}

void TDeviceSession::Open(const std::string& libraryName,
                          std::span<const std::string_view> needed) {
    Close();
    fLibraryName = libraryName;
    fNeeded.assign(needed.begin(), needed.end());
    fBound = Bind();
    if (!fBound) {
        if (OpenALLibraryHandle == nullptr) {
            throw toolkit::Exception::CreateFmt("The audio library %s could not be loaded",
                                                {libraryName});
        }
        throw toolkit::Exception::CreateFmt("The audio library %s lacks the functions: %s",
                                            {libraryName, fMissing});
    }
    if (!OpenDevice()) {
        StartRetrying(NoDeviceMessage);
        throw toolkit::Exception(NoDeviceMessage);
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
    fOpenedOnThisLoad = true;
    RaiseStreamThreads();
    FindPause();
    return true;
}

void TDeviceSession::FindPause() noexcept {
    // Fetched for each device: a retry may have loaded the library afresh since the last one.
    if (alcIsExtensionPresent == nullptr || alcGetProcAddress == nullptr ||
        alcIsExtensionPresent(fDevice, PauseExtension) == ALC_FALSE) {
        return;
    }
    if (alcGetString != nullptr) {
        const ALCchar* output = alcGetString(fDevice, OutputNameQuery);
        if (output != nullptr && output == UnpausableOutput) {
            return;
        }
    }
    const auto pause =
        reinterpret_cast<TDeviceControl>(alcGetProcAddress(fDevice, "alcDevicePauseSOFT"));
    const auto resume =
        reinterpret_cast<TDeviceControl>(alcGetProcAddress(fDevice, "alcDeviceResumeSOFT"));
    if (pause != nullptr && resume != nullptr) {
        fPauseDevice = pause;
        fResumeDevice = resume;
    }
}

void TDeviceSession::Close() noexcept {
    fWatchTimer.SetEnabled(false);
    fRetryTimer.SetEnabled(false);
    fOutage.clear();
    fBackFailed = false;
    CloseDevice();
}

void TDeviceSession::CloseDevice() noexcept {
    if (fDevice == nullptr) {
        return;
    }
    fDevice = nullptr;
    fContext = nullptr;
    // A device opened in its place starts running, and may lack the extension.
    fPauseDevice = nullptr;
    fResumeDevice = nullptr;
    fPaused = false;
    fQuiet = false;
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
