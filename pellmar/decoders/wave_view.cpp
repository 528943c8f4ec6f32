// The wave view over a file's format and sound, and the reasons and places a wave file's chunks
// tell.
#include "wave_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace pellmar {
namespace {

// Takes 64 bits and writes the low 32, lowest byte first; higher bits are dropped, so a caller
// must choose the wide form before a size outgrows the field.
void PutLE32(std::vector<std::uint8_t>& aOut, std::uint64_t aValue) {
    for (int shift = 0; shift < 32; shift += 8) {
        aOut.push_back(static_cast<std::uint8_t>(aValue >> shift));
    }
}

void PutLE64(std::vector<std::uint8_t>& aOut, std::uint64_t aValue) {
    PutLE32(aOut, aValue & 0xFFFFFFFF);
    PutLE32(aOut, aValue >> 32);
}

void PutId(std::vector<std::uint8_t>& aOut, const char* aId) {
    for (int i = 0; i < 4; ++i) {
        aOut.push_back(static_cast<std::uint8_t>(aId[i]));
    }
}

} // namespace

TWaveView::TWaveView(TByteSource& aFile, const openal::TWaveDescription& aWave)
    : File(aFile), DataOffset(aWave.DataOffset), DataBytes(aWave.DataBytes),
      HeldBytes(aWave.DataBytes) {
    // Zero bytes hold 0 frames in an encoding whose blocks are counted and give -1 in others, so
    // the call serves as a test of the encoding. With blocks of 1024 bytes, DataBytes 2048 and a
    // chunk of 2500, HeldBytes becomes 2500 and the header declares 3072, leaving 572 bytes to
    // fill with zeros.
    if (BlockCodedFrames(aWave.Format, 0) >= 0 && aWave.DataChunkBytes > aWave.DataBytes) {
        HeldBytes = aWave.DataChunkBytes;
        DataBytes = aWave.DataBytes + aWave.Format.BlockAlign;
    }
    const std::vector<std::uint8_t>& format = aWave.FormatChunk;
    // RIFF chunks start at even offsets: an odd format chunk gets a pad byte, which counts in the
    // RIFF size but not in the chunk's own size.
    const std::uint64_t formatBytes = format.size() + format.size() % 2;
    // Everything after the RIFF size field: "WAVE", the format chunk with its 8-byte head, the
    // data chunk's head and the data. A 16-byte format and 1000 bytes of data give 1036.
    const std::uint64_t riffBytes = 4 + 8 + formatBytes + 8 + DataBytes;
    const bool wide = riffBytes > 0xFFFFFFFF;
    PutId(Header, wide ? "RF64" : "RIFF");
    // In RF64 a 32-bit size of all ones sends the reader to the ds64 chunk for the real one.
    PutLE32(Header, wide ? 0xFFFFFFFF : riffBytes);
    PutId(Header, "WAVE");
    if (wide) {
        PutId(Header, "ds64");
        PutLE32(Header, 28);
        // The ds64 chunk adds its 8-byte head and 28-byte body to the size counted above.
        PutLE64(Header, riffBytes + 36);
        PutLE64(Header, static_cast<std::uint64_t>(DataBytes));
        PutLE64(Header, 0); // no sample count: the decoder counts them from the size
        PutLE32(Header, 0); // no table of other sizes
    }
    PutId(Header, "fmt ");
    PutLE32(Header, format.size());
    for (const std::uint8_t byte : format) {
        Header.push_back(byte);
    }
    if (format.size() % 2 != 0) {
        Header.push_back(0);
    }
    PutId(Header, "data");
    PutLE32(Header, wide ? 0xFFFFFFFF : static_cast<std::uint64_t>(DataBytes));
}

std::int64_t TWaveView::Length() {
    return static_cast<std::int64_t>(Header.size()) + DataBytes;
}

// One read may cross the header, the held data and the zeros. With a 44-byte header, HeldBytes
// 2500 and DataBytes 3072, 1024 bytes asked at Position 2500 give 44 from the file and 572 zeros,
// 616 in all. Position itself is left unchanged.
std::int64_t TWaveView::ReadAt(void* aBuffer, std::int64_t aCount) {
    auto* out = static_cast<std::uint8_t*>(aBuffer);
    const auto headerBytes = static_cast<std::int64_t>(Header.size());
    std::int64_t done = 0;
    if (Position < headerBytes) {
        done = std::min(aCount, headerBytes - Position);
        std::memcpy(out, Header.data() + Position, static_cast<std::size_t>(done));
    }
    const std::int64_t at = Position + done - headerBytes;
    // Zero or less when the header filled the request or the read starts past the held bytes.
    const std::int64_t wanted = std::min(aCount - done, HeldBytes - at);
    if (wanted > 0) {
        File.Position = DataOffset + at;
        const std::int64_t read = File.ReadAt(out + done, wanted);
        CutShort = CutShort || read < wanted;
        done += read;
        // Zeros appended here would stand in the place of the missing data, so the read ends at
        // the gap.
        if (read < wanted) {
            return done;
        }
    }
    // The zeros that complete a last partial block.
    const std::int64_t padding =
        std::min(aCount - done, DataBytes - std::max(Position + done - headerBytes, HeldBytes));
    if (padding > 0) {
        std::memset(out + done, 0, static_cast<std::size_t>(padding));
        done += padding;
    }
    return done;
}

// The first test that applies gives the reason. The format's fields are looked at only once
// HasFormat is known, and missing data comes last, so that an encoding is named even when the file
// is empty.
std::string WaveRefusal(const openal::TWaveDescription& aWave) {
    if (aWave.Container != openal::TWaveContainer::Riff) {
        return "";
    }
    if (!aWave.HasFormat) {
        return "it has no complete format chunk";
    }
    const openal::TWaveFormat& format = aWave.Format;
    if (format.Channels == 0) {
        return "it declares no channels";
    }
    if (format.SampleRate == 0 || format.SampleRate > std::numeric_limits<std::int32_t>::max()) {
        return "its sample rate of " + std::to_string(format.SampleRate) + " Hz is not valid";
    }
    if (format.SubFormat == openal::TWaveSubFormat::Missing) {
        return "its extensible format chunk ends before it names its encoding";
    }
    if (format.SubFormat == openal::TWaveSubFormat::Unknown) {
        const auto& g = format.SubFormatGuid;
        char guid[40];
        // A GUID's first three fields are stored little-endian, so their bytes are printed in
        // reverse; the last eight go in order. The text takes 36 characters and the closing null.
        std::snprintf(guid, sizeof guid,
                      "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
                      g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12],
                      g[13], g[14], g[15]);
        return std::string("its encoding is the unknown extensible sub-format {") + guid + "}";
    }
    // Encodings that other programs write in wave files and that the decoder does not read
    // there (those it reads, such as GSM 6.10 or MP3, are refused with its own reason).
    static constexpr struct {
        std::uint16_t tag;
        const char* name;
    } named[] = {
        {0x0010, "OKI ADPCM"},
        {0x0014, "G.723 ADPCM"},
        {0x0050, "MPEG audio"},
        {0x0064, "G.726 ADPCM"},
        {0x0092, "AC-3 over S/PDIF"},
        {0x00FF, "AAC"},
        {0x1610, "HE-AAC"},
        {0x2000, "AC-3"},
        {0xF1AC, "FLAC"},
    };
    for (const auto& n : named) {
        if (n.tag == format.FormatTag) {
            return std::string("it is ") + n.name + " encoded";
        }
    }
    if (format.FormatTag == 0) {
        return "its format tag is 0, which names no encoding";
    }
    if (!aWave.HasData || aWave.DataBytes == 0) {
        return "it holds no sound data";
    }
    return "";
}

// The speakers of a wave file's channel mask, in the order of its channels.
std::vector<TChannel> PlacementOf(std::uint32_t aMask, int aChannels) {
    std::vector<TChannel> placement;
    if (aMask == 0) {
        return placement;
    }
    static constexpr struct {
        std::uint32_t bit;
        TChannel place;
    } speakers[] = {
        {0x1, TChannel::FrontLeft},    {0x2, TChannel::FrontRight}, {0x4, TChannel::FrontCenter},
        {0x8, TChannel::LowFrequency}, {0x10, TChannel::BackLeft},  {0x20, TChannel::BackRight},
        {0x100, TChannel::BackCenter}, {0x200, TChannel::SideLeft}, {0x400, TChannel::SideRight},
    };
    // Takes the mask's bits from the lowest up, one per channel, and ignores those beyond
    // aChannels. Mask 0x103 with 4 channels gives FrontLeft, FrontRight, BackCenter and, from the
    // resize, Unnamed.
    for (std::uint32_t rest = aMask; rest != 0 && static_cast<int>(placement.size()) < aChannels;
         rest &= rest - 1) {
        // Isolates the lowest set bit: 0x30 gives 0x10.
        const std::uint32_t bit = rest & (~rest + 1);
        // A bit outside the table still takes up a channel, so the speakers after it keep their
        // places.
        TChannel place = TChannel::Other;
        for (const auto& speaker : speakers) {
            if (speaker.bit == bit) {
                place = speaker.place;
            }
        }
        placement.push_back(place);
    }
    placement.resize(static_cast<std::size_t>(aChannels), TChannel::Unnamed);
    return placement;
}

std::int64_t BlockCodedFrames(const openal::TWaveFormat& aFormat, std::int64_t aBytes) {
    const std::int64_t channels = aFormat.Channels;
    const std::int64_t block = aFormat.BlockAlign;
    // Also keeps the divisions below from dividing by zero.
    if (channels <= 0 || block <= 0) {
        return -1;
    }
    const std::int64_t whole = aBytes / block;
    const std::int64_t rest = aBytes % block;
    switch (aFormat.FormatTag) {
    case openal::WaveFormatImaAdpcm: {
        // A header word per channel with the first sample, then words of 8 samples per channel.
        const auto perBlock = [&](std::int64_t bytes) -> std::int64_t {
            // The division drops an incomplete group of words. For 2 channels, a block of 1024
            // bytes holds 1 + 127 * 8 = 1017 frames, and a rest of 452 bytes holds 1 + 55 * 8 =
            // 441.
            return bytes < 4 * channels ? 0 : 1 + (bytes / (4 * channels) - 1) * 8;
        };
        return whole * perBlock(block) + perBlock(rest);
    }
    case 0x0031: // GSM 6.10: two frames of 160 samples in 65 bytes, the first in the first 33
        // With 65-byte blocks, 170 bytes are 2 blocks and a rest of 40: 640 + 160 = 800 frames.
        return whole * 320 + (rest >= 65 ? 320 : rest >= 33 ? 160 : 0);
    case openal::WaveFormatMsAdpcm: {
        // A header of 7 bytes per channel with two samples, then a nibble per sample.
        const auto perBlock = [&](std::int64_t bytes) -> std::int64_t {
            // For 2 channels, a block of 1024 bytes holds 2 + 1010 * 2 / 2 = 1012 frames; a rest
            // too short for the header holds none.
            return bytes < 7 * channels ? 0 : 2 + (bytes - 7 * channels) * 2 / channels;
        };
        return whole * perBlock(block) + perBlock(rest);
    }
    default:
        return -1;
    }
}

} // namespace pellmar
