// The bytes a decoder reads: a file read with pread, or a whole file held in memory, and the wave
// reader's stream over either.
#pragma once

#include "toolkit/stream.h"

#include <cstdint>
#include <memory>
#include <span>

namespace pellmar {

// Every read of a file goes through one of these, so that a failed read keeps its reason and a
// file that shrinks under the reader shows.
struct TByteSource {
    virtual ~TByteSource() = default;
    virtual std::int64_t Length() = 0;
    // Reads at Position until aCount bytes, the end or a failure, and gives the count read. A
    // failure leaves its reason in Error; Position is the caller's to move.
    virtual std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) = 0;

    std::int64_t Position = 0;
    int Error = 0;                 // the system's reason for the last failed read; 0 for none
    std::int64_t OpenedLength = 0; // the length when the file was opened
};

// Reads up to aCount bytes at aAt for a look of its own, leaving the source's Position and Error
// as the reader left them; gives the count read.
inline std::int64_t PeekAt(TByteSource& aSource, std::int64_t aAt, void* aBuffer,
                           std::int64_t aCount) {
    const std::int64_t position = aSource.Position;
    const int error = aSource.Error;
    aSource.Position = aAt;
    const std::int64_t read = aSource.ReadAt(aBuffer, aCount);
    aSource.Position = position;
    aSource.Error = error;
    return read;
}

// Takes over aHandle, an open descriptor, and closes it.
std::unique_ptr<TByteSource> DescriptorSource(int aHandle);
// The bytes must outlive the source.
std::unique_ptr<TByteSource> MemorySource(std::span<const std::uint8_t> aBytes);

// A source as the wave reader's byte stream, reading from the stream's position.
class TSourceStream final : public toolkit::TStream {
public:
    explicit TSourceStream(TByteSource& aSource) : fSource(aSource) {}
    std::int64_t Read(void* aBuffer, std::int64_t aCount) override;
    std::int64_t Size() const override { return fSource.Length(); }

private:
    TByteSource& fSource; // not owned
};

} // namespace pellmar
