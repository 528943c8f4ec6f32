// A sound object whose fields the tests can read, and the library's view of its buffer and source.
#pragma once

#include "pellmar/PellmarU.h"
#include "pellmar/sound_stream.h"
#include "test_files.h"

#include <stdexcept>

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

} // namespace pellmar_test
