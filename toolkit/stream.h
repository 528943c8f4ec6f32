// Byte streams: the abstract stream, a read-only file stream and a memory stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace toolkit {

// A readable, seekable byte stream. Positions and sizes are 64-bit; a position may lie beyond the
// end, where reads deliver nothing.
class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes into buffer and gives the count read; fewer at the end of the
    // stream, which raises nothing.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Size() const = 0;

    std::int64_t Position() const noexcept { return fPosition; }
    // Raises Exception for a negative position.
    void SetPosition(std::int64_t position);
    // Moves by offset from the current position and gives the new position.
    std::int64_t Seek(std::int64_t offset);

protected:
    std::int64_t fPosition = 0;
};

// A file opened for reading only. Raises EFOpenError, naming the expanded path and the system's
// reason, when the file cannot be opened or is not a regular file. Small reads go through a buffer, so a
// walk over many small fields costs few system calls; large reads go straight to the file.
class TFileStream final : public TStream {
public:
    explicit TFileStream(const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Size() const override;

    const std::string& FileName() const noexcept { return fFileName; }

private:
    // Reads at the given file offset until count bytes or the end of the file.
    std::int64_t ReadAt(std::int64_t offset, std::byte* buffer, std::int64_t count);

    static constexpr std::int64_t BufferSize = 64 * 1024;

    std::string fFileName; // the expanded path
    int fHandle = -1;
    std::vector<std::byte> fBuffer;
    std::int64_t fBufferStart = 0; // file offset of fBuffer[0]
    std::int64_t fBufferLength = 0;
};

// A stream over bytes held in memory.
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : fBytes(std::move(bytes)) {}
    explicit TMemoryStream(std::span<const std::uint8_t> bytes)
        : fBytes(bytes.begin(), bytes.end()) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(fBytes.size()); }

    const std::vector<std::uint8_t>& Bytes() const noexcept { return fBytes; }

private:
    std::vector<std::uint8_t> fBytes;
};

// Opens a file for reading only and gives its descriptor, which the caller closes. Raises
// EFOpenError, naming the expanded path and the system's reason, when the file cannot be opened or
// is not a regular file (a directory, a pipe, a socket or a device), without waiting on a pipe.
int OpenForReading(const std::string& fileName);

// The absolute form of a file name, resolved against the working directory, with "." and ".."
// removed; symbolic links are kept as they are.
std::string ExpandFileName(const std::string& fileName);

} // namespace toolkit
