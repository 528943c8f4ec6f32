// The wave file reader: RIFF/WAVE bytes into the values that a buffer upload takes.
#pragma once

#include "openal.h"

#include <string>

namespace toolkit {
class TStream;
}

namespace openal {

// Reads a wave file from aStream, positioned at its start. Writes aFrequency always, aFormat for
// a layout with a format code, and aData/aSize for the last data chunk found; aLoop is never
// written. True when a data chunk was found. The block in aData belongs to the caller until it is
// given to ReleaseWaveData; it holds only bytes that are in the stream, whole frames only.
bool ReadWaveStream(toolkit::TStream& aStream, ALenum& aFormat, ALvoid*& aData, ALsizei& aSize,
                    ALsizei& aFrequency, ALint& aLoop);

// Opens aFilename for reading and reads it as ReadWaveStream does. Raises EFOpenError, writing
// nothing, when the file cannot be opened.
void ReadWaveFile(const std::string& aFilename, ALenum& aFormat, ALvoid*& aData, ALsizei& aSize,
                  ALsizei& aFrequency, ALint& aLoop);

// Frees a sample block from the reader; a null aData does nothing. Only aData is used.
void ReleaseWaveData(ALenum aFormat, ALvoid* aData, ALsizei aSize, ALsizei aFrequency);

} // namespace openal
