// Byte sources over a descriptor and over memory.
#include "byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pellmar {
namespace {

// Owns the descriptor and closes it when destroyed. Reads go through pread at Position, so the
// descriptor's own offset is neither used nor moved.
struct TDescriptorSource final : TByteSource {
    explicit TDescriptorSource(int aHandle) : Handle(aHandle) {}
    ~TDescriptorSource() override { ::close(Handle); }

    std::int64_t Length() override {
        struct stat status {};
        return ::fstat(Handle, &status) == 0 ? status.st_size : 0;
    }
    std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) override {
        auto* bytes = static_cast<std::byte*>(aBuffer);
        std::int64_t done = 0;
        // pread may hand out fewer bytes than asked, so the loop goes on until the count is met,
        // the file ends or a read fails.
        while (done < aCount) {
            const ssize_t n = ::pread(Handle, bytes + done, static_cast<std::size_t>(aCount - done),
                                      Position + done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                // Bytes read before the failure still count in the result; Error is what tells
                // this stop from the end of the file, which leaves it untouched.
                Error = errno;
                break;
            }
            if (n == 0) {
                break;
            }
            done += n;
        }
        return done;
    }

    int Handle;
};

// Holds only a view: the bytes must outlive the source.
struct TMemorySource final : TByteSource {
    explicit TMemorySource(std::span<const std::uint8_t> aBytes) : Bytes(aBytes) {}

    std::int64_t Length() override { return static_cast<std::int64_t>(Bytes.size()); }
    std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) override {
        // With 10 bytes, Position 8 and aCount 4 this gives 2; at Position 12 the difference of -2
        // becomes 0. aCount must not be negative, since clamp needs its bounds in order.
        const std::int64_t count = std::clamp<std::int64_t>(Length() - Position, 0, aCount);
        if (count > 0) {
            std::memcpy(aBuffer, Bytes.data() + Position, static_cast<std::size_t>(count));
        }
        return count;
    }

    std::span<const std::uint8_t> Bytes;
};

} // namespace

std::unique_ptr<TByteSource> DescriptorSource(int aHandle) {
    return std::make_unique<TDescriptorSource>(aHandle);
}

std::unique_ptr<TByteSource> MemorySource(std::span<const std::uint8_t> aBytes) {
    return std::make_unique<TMemorySource>(aBytes);
}

std::int64_t TSourceStream::Read(void* aBuffer, std::int64_t aCount) {
    // ReadAt leaves Position where it was, so the stream keeps its own place and sets it before
    // each read.
    fSource.Position = fPosition;
    const std::int64_t read = fSource.ReadAt(aBuffer, std::max<std::int64_t>(aCount, 0));
    fPosition += read;
    return read;
}

} // namespace pellmar
