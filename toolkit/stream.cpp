// Byte streams over POSIX files and over memory.
#include "stream.h"

#include "exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace toolkit {

// There is no upper bound: a position past the end is accepted, and a read there returns 0 bytes.
// A negative one throws before fPosition is touched.
void TStream::SetPosition(std::int64_t position) {
    if (position < 0) {
        throw Exception("Stream position before the start of the stream");
    }
    fPosition = position;
}

// From position 100, an offset of -30 gives 70, while -101 throws and leaves the position at 100.
std::int64_t TStream::Seek(std::int64_t offset) {
    SetPosition(fPosition + offset);
    return fPosition;
}

// Works on the text of the path alone, so the file need not exist and symbolic links are not
// resolved: "/a/./b/../c" becomes "/a/c".
std::string ExpandFileName(const std::string& fileName) {
    std::error_code ignored;
    auto path = std::filesystem::absolute(fileName, ignored);
    // The error_code overload reports failure by an empty path instead of throwing; the name as
    // given then stands in.
    if (path.empty()) {
        path = fileName;
    }
    return path.lexically_normal().string();
}

namespace {

[[noreturn]] void RaiseOpenError(const std::string& path, int error) {
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {path, std::strerror(error)}));
}

} // namespace

// Returns a handle to a regular file, which the caller must close; every failure throws
// EFOpenError, with a handle already opened closed first.
int OpenForReading(const std::string& fileName) {
    // Without waiting: a named pipe would hold the open until a writer came.
    const int handle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        RaiseOpenError(ExpandFileName(fileName), errno);
    }
    struct stat status {};
    // Opening a directory read-only succeeds, so it is turned into EISDIR here. The code is saved
    // before close, which may change errno.
    const int error = ::fstat(handle, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error != 0) {
        ::close(handle);
        RaiseOpenError(ExpandFileName(fileName), error);
    }
    if (!S_ISREG(status.st_mode)) {
        // A pipe, socket or device holds no file to read from its start to its end.
        ::close(handle);
        throw EFOpenError(
            Format("Cannot open file \"%s\". It is %s, not a file",
                   {ExpandFileName(fileName), S_ISFIFO(status.st_mode)   ? "a pipe"
                                              : S_ISSOCK(status.st_mode) ? "a socket"
                                                                         : "a device"}));
    }
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return handle;
}

// The stored name is absolute, so later error messages still name the right file if the working
// directory changes.
TFileStream::TFileStream(const std::string& fileName)
    : fFileName(ExpandFileName(fileName)), fHandle(OpenForReading(fileName)) {}

TFileStream::~TFileStream() {
    ::close(fHandle);
}

// Asks the system on each call, so a file that grows shows its new size; a failed query counts as
// 0.
std::int64_t TFileStream::Size() const {
    struct stat status {};
    if (::fstat(fHandle, &status) != 0) {
        return 0;
    }
    return status.st_size;
}

// Returns fewer than count bytes only at the end of the file. pread takes its own offset, so
// neither the handle's offset nor fPosition moves.
std::int64_t TFileStream::ReadAt(std::int64_t offset, std::byte* buffer, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        // One call moves at most about 2 GiB on Linux; the loop covers larger requests.
        const auto step = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
        const ssize_t got = ::pread(fHandle, buffer + done, step, offset + done);
        if (got < 0) {
            // A signal interrupted the call before it read anything, so the same step is tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            throw EReadError(
                Format("Cannot read file \"%s\". %s", {fFileName, std::strerror(errno)}));
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

// Serves what it can from the buffer and refills it where the request runs on. With 500 bytes
// buffered from offset 1000, a read of 200 at 1400 copies 100 from index 400, then refills at 1500
// for the rest. A count of zero or less returns 0.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* out = static_cast<std::byte*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t offset = fPosition + done;
        if (offset >= fBufferStart && offset < fBufferStart + fBufferLength) {
            const std::int64_t take = std::min(count - done, fBufferStart + fBufferLength - offset);
            std::memcpy(out + done, fBuffer.data() + (offset - fBufferStart),
                        static_cast<std::size_t>(take));
            done += take;
            continue;
        }
        // A remainder of at least a whole buffer goes straight to the caller's memory, saving a
        // copy. ReadAt falls short only at the end of the file, so no further round is needed.
        if (count - done >= BufferSize) {
            done += ReadAt(offset, out + done, count - done);
            break;
        }
        fBuffer.resize(BufferSize);
        fBufferStart = offset;
        fBufferLength = ReadAt(offset, fBuffer.data(), BufferSize);
        // Nothing is left at this offset, so the bytes copied so far are the result.
        if (fBufferLength == 0) {
            break;
        }
    }
    fPosition += done;
    return done;
}

// Clips the request to what remains: at position 7 of 10 bytes, a request for 5 returns 3 and the
// next one 0.
std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t size = Size();
    if (count <= 0 || fPosition >= size) {
        return 0;
    }
    const std::int64_t take = std::min(count, size - fPosition);
    std::memcpy(buffer, fBytes.data() + fPosition, static_cast<std::size_t>(take));
    fPosition += take;
    return take;
}

} // namespace toolkit
