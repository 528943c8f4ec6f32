// A small builder of RIFF/WAVE byte images for tests: well-formed files and the odd ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace wave {

using Bytes = std::vector<std::uint8_t>;

inline void PutLE16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutLE32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

inline void PutId(Bytes& out, std::string_view id) {
    for (std::size_t i = 0; i < 4; ++i) {
        out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
    }
}

// Bytes counting up from first, wrapping at 256: sample data that shows any misplaced byte.
inline Bytes Ramp(std::size_t count, std::uint8_t first = 1) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// Builds a file chunk by chunk. The header and the format chunk come first, as the reader expects;
// every size can be given explicitly to make malformed files. No pad bytes are added unless asked.
class Builder {
public:
    Builder(std::uint16_t channels = 2, std::uint16_t bits = 16, std::uint32_t rate = 44100,
            std::uint16_t formatTag = 1)
        : fChannels(channels), fBits(bits), fRate(rate), fFormatTag(formatTag) {}

    // A format chunk of this many bytes (16 plain, 18 or 40 extensible); the extra bytes are zero.
    Builder& FormatSize(std::uint32_t size) {
        fFormatSize = size;
        fFormatBytes = size >= 16 ? size : 16;
        return *this;
    }
    // Declares a format chunk size without writing that many bytes.
    Builder& DeclaredFormatSize(std::uint32_t size) {
        fFormatSize = size;
        return *this;
    }
    Builder& Chunk(std::string_view id, const Bytes& data) {
        return Chunk(id, data, static_cast<std::uint32_t>(data.size()));
    }
    // A chunk that declares declaredSize but holds data.
    Builder& Chunk(std::string_view id, const Bytes& data, std::uint32_t declaredSize) {
        PutId(fChunks, id);
        PutLE32(fChunks, declaredSize);
        fChunks.insert(fChunks.end(), data.begin(), data.end());
        return *this;
    }
    Builder& Data(const Bytes& samples) { return Chunk("data", samples); }
    Builder& List(std::size_t size = 26) { return Chunk("LIST", Ramp(size, 0x40)); }
    Builder& Raw(const Bytes& bytes) {
        fChunks.insert(fChunks.end(), bytes.begin(), bytes.end());
        return *this;
    }

    Bytes Build() const {
        Bytes out;
        PutId(out, "RIFF");
        PutLE32(out, static_cast<std::uint32_t>(4 + 8 + fFormatBytes + fChunks.size()));
        PutId(out, "WAVE");
        PutId(out, "fmt ");
        PutLE32(out, fFormatSize);
        PutLE16(out, fFormatTag);
        PutLE16(out, fChannels);
        PutLE32(out, fRate);
        const std::uint16_t align = static_cast<std::uint16_t>(fChannels * ((fBits + 7) / 8));
        PutLE32(out, fRate * align);
        PutLE16(out, align);
        PutLE16(out, fBits);
        out.resize(out.size() + (fFormatBytes - 16), 0);
        out.insert(out.end(), fChunks.begin(), fChunks.end());
        return out;
    }

private:
    std::uint16_t fChannels;
    std::uint16_t fBits;
    std::uint32_t fRate;
    std::uint16_t fFormatTag;
    std::uint32_t fFormatSize = 16;
    std::uint32_t fFormatBytes = 16;
    Bytes fChunks;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace wave
