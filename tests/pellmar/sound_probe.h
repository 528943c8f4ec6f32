// A sound object whose fields the tests can read, and the library's view of its buffer and source.
#pragma once

#include "pellmar/PellmarU.h"

namespace pellmar_test {

class Probe : public TPellmarFromFile {
public:
    using TPellmarFromFile::TPellmarFromFile;
    ALuint Buffer() const { return fBuffer; }
    ALuint Source() const { return fSource; }
    // Writable, so that a test can see whether a load writes it.
    ALint& Loop() { return fLoop; }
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

} // namespace pellmar_test
