// Holds the real library's mixing on the current context's device while it lives, so that what a
// test reads of a source changes only by the calls that the test makes, however long the machine
// keeps the test from running.
#pragma once

#include "openal/openal.h"

#include <stdexcept>

namespace support {

class THeldMixing {
public:
    THeldMixing() : fDevice(openal::alcGetContextsDevice(openal::alcGetCurrentContext())) {
        fPause = reinterpret_cast<Toggle>(openal::alcGetProcAddress(fDevice, "alcDevicePauseSOFT"));
        fResume =
            reinterpret_cast<Toggle>(openal::alcGetProcAddress(fDevice, "alcDeviceResumeSOFT"));
        if (fDevice == nullptr || fPause == nullptr || fResume == nullptr) {
            throw std::runtime_error("the audio library cannot hold its mixing");
        }
        fPause(fDevice);
    }
    ~THeldMixing() { fResume(fDevice); }
    THeldMixing(const THeldMixing&) = delete;
    THeldMixing& operator=(const THeldMixing&) = delete;

private:
    using Toggle = void(ALC_APIENTRY*)(ALCdevice*);
    ALCdevice* fDevice;
    Toggle fPause = nullptr;
    Toggle fResume = nullptr;
};

} // namespace support
