// A small builder of RIFF/WAVE byte images for tests: well-formed files and the odd ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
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

// The sub-format GUID of an extensible format chunk whose encoding has the given format tag.
inline Bytes StandardSubFormat(std::uint16_t tag) {
    Bytes guid;
    PutLE16(guid, tag);
    const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    guid.insert(guid.end(), tail.begin(), tail.end());
    return guid;
}

// The sub-format GUID of first-order ambisonics (B-format) in PCM (tag 1) or floating point (3).
inline Bytes AmbisonicSubFormat(std::uint16_t tag) {
    Bytes guid;
    PutLE32(guid, tag);
    const Bytes tail = {0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
    guid.insert(guid.end(), tail.begin(), tail.end());
    return guid;
}

// Builds a file chunk by chunk: the header, any chunks asked to come before the format chunk, the
// format chunk, then the others. Every size can be given explicitly to make malformed files. No pad
// bytes are added unless asked.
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
    // The format chunk's extension: its size field, then these bytes.
    Builder& Extension(const Bytes& extension) {
        fExtension = extension;
        fFormatSize = fFormatBytes = static_cast<std::uint32_t>(18 + extension.size());
        return *this;
    }
    // An extensible format chunk naming subFormat, with the valid bits (or samples per block) and
    // the channel mask given.
    Builder& Extensible(const Bytes& subFormat, std::uint16_t validBits, std::uint32_t mask) {
        fFormatTag = 0xFFFE;
        Bytes extension;
        PutLE16(extension, validBits);
        PutLE32(extension, mask);
        extension.insert(extension.end(), subFormat.begin(), subFormat.end());
        return Extension(extension);
    }
    // A block alignment other than the channels' whole bytes.
    Builder& BlockAlign(std::uint16_t align) {
        fBlockAlign = align;
        return *this;
    }
    // The first four bytes: "RIFF" unless told otherwise ("RF64", "RIFX", ...).
    Builder& RiffId(std::string_view id) {
        fRiffId = id;
        return *this;
    }
    // A chunk placed before the format chunk.
    Builder& Before(std::string_view id, const Bytes& data) {
        PutId(fBefore, id);
        PutLE32(fBefore, static_cast<std::uint32_t>(data.size()));
        fBefore.insert(fBefore.end(), data.begin(), data.end());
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
        PutId(out, fRiffId);
        PutLE32(out,
                static_cast<std::uint32_t>(4 + fBefore.size() + 8 + fFormatBytes + fChunks.size()));
        PutId(out, "WAVE");
        out.insert(out.end(), fBefore.begin(), fBefore.end());
        PutId(out, "fmt ");
        PutLE32(out, fFormatSize);
        PutLE16(out, fFormatTag);
        PutLE16(out, fChannels);
        PutLE32(out, fRate);
        const std::uint16_t align =
            fBlockAlign ? *fBlockAlign : static_cast<std::uint16_t>(fChannels * ((fBits + 7) / 8));
        PutLE32(out, fRate * align);
        PutLE16(out, align);
        PutLE16(out, fBits);
        const std::size_t end = out.size() + (fFormatBytes - 16);
        if (!fExtension.empty()) {
            PutLE16(out, static_cast<std::uint16_t>(fExtension.size()));
            out.insert(out.end(), fExtension.begin(), fExtension.end());
        }
        out.resize(end, 0);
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
    std::optional<std::uint16_t> fBlockAlign;
    std::string fRiffId = "RIFF";
    Bytes fExtension;
    Bytes fBefore;
    Bytes fChunks;
};

// The first length bytes of a file, as a stream that ends early holds them.
inline Bytes Cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace wave
