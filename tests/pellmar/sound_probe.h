// A sound object whose fields the tests can read, and the library's view of its buffer and source.
#pragma once

#include "loopback_output.h"
#include "pellmar/PellmarU.h"
#include "pellmar/sound_stream.h"
#include "test_files.h"
#include "toolkit/report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellmar_test {

class Probe : public TPellmarFromFile {
public:
    using TPellmarFromFile::TPellmarFromFile;
    ALuint Buffer() const { return fBuffer; }
    ALuint Source() const { return fSource; }
    // Writable, so that a test can see whether a load writes it.
    ALint& Loop() { return fLoop; }
    // The queue of a streamed sound, whose steps a test makes itself; nil for one buffer.
    pellmar::TSoundStream* Streaming() { return fStream.get(); }
};

// Streams every file, however short, while it lives.
class StreamEveryFile {
public:
    StreamEveryFile() { TPellmarFromFile::OneBufferLimit = 0; }
    ~StreamEveryFile() { TPellmarFromFile::OneBufferLimit = Limit; }
    StreamEveryFile(const StreamEveryFile&) = delete;
    StreamEveryFile& operator=(const StreamEveryFile&) = delete;

private:
    const std::size_t Limit = TPellmarFromFile::OneBufferLimit;
};

inline ALint BufferValue(ALuint buffer, ALenum param) {
    ALint value = -1;
    openal::alGetBufferi(buffer, param, &value);
    return value;
}

inline ALint SourceValue(ALuint source, ALenum param) {
    ALint value = -1;
    openal::alGetSourcei(source, param, &value);
    return value;
}

// The real library on its null output, with a context current while the test runs, and a folder
// for its wave files.
class OnTheNullOutput {
protected:
    OnTheNullOutput() {
        if (!openal::LoadOpenALLibrary(openal::LibraryFileName)) {
            throw std::runtime_error("the audio library did not load");
        }
        openal::OpenDefaultContext(0, {});
        if (openal::alcGetCurrentContext() == nullptr) {
            throw std::runtime_error("no context on the null output");
        }
    }
    ~OnTheNullOutput() { openal::CloseCurrentContext(); }

    support::TempDir fDir;
};

// Every report made while it lives, in the order they came, instead of the program's boxes.
class CaughtReports {
public:
    CaughtReports()
        : fPrevious(toolkit::SetReportSink([this](const std::string&, const std::string& message) {
              Messages.push_back(message);
          })) {}
    ~CaughtReports() { toolkit::SetReportSink(fPrevious); }
    CaughtReports(const CaughtReports&) = delete;
    CaughtReports& operator=(const CaughtReports&) = delete;

    std::vector<std::string> Messages;

private:
    toolkit::ReportSink fPrevious;
};

// One press of a loaded sound on the loopback output, rendered until the sound has stopped (at
// most aMaxFrames): what played. A streamed sound takes its steps as its timer would, one each
// tenth of a second of sound; what a press or a step raises is reported, as the window's handlers
// do.
inline std::vector<float> PlayThrough(Probe& aSound, LoopbackOutput& aOutput, int aRate,
                                      std::size_t aMaxFrames) {
    std::vector<float> played;
    toolkit::Guard([&] { aSound.Play(); });
    while (played.size() < aMaxFrames * static_cast<std::size_t>(aOutput.Channels())) {
        const std::vector<float> part = aOutput.Render(static_cast<std::size_t>(aRate / 10));
        played.insert(played.end(), part.begin(), part.end());
        if (aSound.Streaming() != nullptr && aSound.Streaming()->IsStreaming()) {
            toolkit::Guard([&] { aSound.Streaming()->Update(nullptr); });
        }
        if (!aSound.IsPlaying()) {
            break;
        }
    }
    return played;
}

// The frame that a report of damage names ("... after frame N: ..."); -1 where it names none.
inline long FrameNamed(const std::string& aReport) {
    const std::string mark = "after frame ";
    const std::size_t at = aReport.find(mark);
    return at == std::string::npos ? -1 : std::stol(aReport.substr(at + mark.size()));
}

// Where aPlayed (aChannels interleaved) parts by more than aTolerance from aExpected over the
// first aFrames frames (as far as aExpected goes), or sounds after them; empty where it played
// those frames and then silence.
inline std::string PlayedOnlyTheFirst(const std::vector<float>& aPlayed,
                                      const std::vector<float>& aExpected, std::size_t aFrames,
                                      int aChannels, double aTolerance) {
    const auto channels = static_cast<std::size_t>(aChannels);
    if (aPlayed.size() < aFrames * channels) {
        return "only " + std::to_string(aPlayed.size() / channels) + " frames played of " +
               std::to_string(aFrames);
    }
    for (std::size_t i = 0; i < std::min(aFrames * channels, aExpected.size()); ++i) {
        if (std::abs(double{aPlayed[i]} - double{aExpected[i]}) > aTolerance) {
            return "frame " + std::to_string(i / channels) +
                   " differs: " + std::to_string(aPlayed[i]) + " where " +
                   std::to_string(aExpected[i]);
        }
    }
    for (std::size_t i = aFrames * channels; i < aPlayed.size(); ++i) {
        if (aPlayed[i] != 0.0f) {
            return "sound at frame " + std::to_string(i / channels) + ", after the last of " +
                   std::to_string(aFrames);
        }
    }
    return "";
}

} // namespace pellmar_test
