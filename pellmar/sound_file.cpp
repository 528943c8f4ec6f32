// The decoder's handle over a file or over bytes in memory, and what it tells of the sound.
#include "sound_file.h"

#include "ima_adpcm.h"

#include "openal/wave_reader.h"

#include "toolkit/exception.h"
#include "toolkit/stream.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace pellmar {

// The bytes the decoder reads, through its virtual I/O: every read of the file is ours, so a
// failed read keeps its reason and a file that shrinks shows.
struct TSoundFile::TSource {
    virtual ~TSource() = default;
    virtual sf_count_t Length() = 0;
    // Reads at Position until count bytes, the end or a failure, and gives the count read.
    virtual sf_count_t ReadAt(void* aBuffer, sf_count_t aCount) = 0;

    sf_count_t Position = 0;
    int Error = 0;               // the system's reason for the last failed read; 0 for none
    sf_count_t OpenedLength = 0; // the length when the decoder opened it
};

namespace {

struct TDescriptorSource final : TSoundFile::TSource {
    explicit TDescriptorSource(int aHandle) : Handle(aHandle) {}
    ~TDescriptorSource() override { ::close(Handle); }

    sf_count_t Length() override {
        struct stat status {};
        return ::fstat(Handle, &status) == 0 ? status.st_size : 0;
    }
    sf_count_t ReadAt(void* aBuffer, sf_count_t aCount) override {
        auto* bytes = static_cast<std::byte*>(aBuffer);
        sf_count_t done = 0;
        while (done < aCount) {
            const ssize_t n = ::pread(Handle, bytes + done, static_cast<std::size_t>(aCount - done),
                                      Position + done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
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

struct TMemorySource final : TSoundFile::TSource {
    explicit TMemorySource(std::span<const std::uint8_t> aBytes) : Bytes(aBytes) {}

    sf_count_t Length() override { return static_cast<sf_count_t>(Bytes.size()); }
    sf_count_t ReadAt(void* aBuffer, sf_count_t aCount) override {
        const sf_count_t size = Length();
        const sf_count_t count = std::clamp<sf_count_t>(size - Position, 0, aCount);
        if (count > 0) {
            std::memcpy(aBuffer, Bytes.data() + Position, static_cast<std::size_t>(count));
        }
        return count;
    }

    std::span<const std::uint8_t> Bytes;
};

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

// A wave file as the decoder is shown it: a header of our own, with the file's format chunk as the
// file holds it and the size of its sound data (in the 64-bit form where that needs more than 32
// bits), and then the file's samples. The chunks are found by the wave reader, which walks
// whatever a file holds; the decoder walks only this header, so that no chunk of the file's other
// than the format can lead it astray.
struct TWaveView final : TSoundFile::TSource {
    TWaveView(TSoundFile::TSource& aFile, const openal::TWaveDescription& aWave)
        : File(aFile), DataOffset(aWave.DataOffset), DataBytes(aWave.DataBytes) {
        const std::vector<std::uint8_t>& format = aWave.FormatChunk;
        const std::uint64_t formatBytes = format.size() + format.size() % 2;
        const std::uint64_t riffBytes = 4 + 8 + formatBytes + 8 + DataBytes;
        const bool wide = riffBytes > 0xFFFFFFFF;
        PutId(Header, wide ? "RF64" : "RIFF");
        PutLE32(Header, wide ? 0xFFFFFFFF : riffBytes);
        PutId(Header, "WAVE");
        if (wide) {
            PutId(Header, "ds64");
            PutLE32(Header, 28);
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

    sf_count_t Length() override { return static_cast<sf_count_t>(Header.size()) + DataBytes; }
    sf_count_t ReadAt(void* aBuffer, sf_count_t aCount) override {
        auto* out = static_cast<std::uint8_t*>(aBuffer);
        const auto headerBytes = static_cast<sf_count_t>(Header.size());
        sf_count_t done = 0;
        if (Position < headerBytes) {
            done = std::min(aCount, headerBytes - Position);
            std::memcpy(out, Header.data() + Position, static_cast<std::size_t>(done));
        }
        const sf_count_t at = Position + done - headerBytes;
        const sf_count_t wanted = std::min(aCount - done, DataBytes - at);
        if (wanted > 0) {
            File.Position = DataOffset + at;
            done += File.ReadAt(out + done, wanted);
        }
        return done;
    }

    TSoundFile::TSource& File; // not owned: the file outlives its view
    std::int64_t DataOffset;
    std::int64_t DataBytes;
    std::vector<std::uint8_t> Header;
};

// Whether the bytes begin as a wave file of the little-endian kind, 32- or 64-bit.
bool BeginsAsWave(TSoundFile::TSource& aSource) {
    std::uint8_t head[12] = {};
    aSource.Position = 0;
    if (aSource.ReadAt(head, sizeof head) != sizeof head) {
        return false;
    }
    const auto is = [&head](int at, const char* id) { return std::memcmp(head + at, id, 4) == 0; };
    return (is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) && is(8, "WAVE");
}

TSoundFile::TSource& SourceOf(void* aUser) {
    return *static_cast<TSoundFile::TSource*>(aUser);
}

// The decoder's virtual I/O over a source; it only reads.
SF_VIRTUAL_IO VirtualIo = {
    [](void* user) { return SourceOf(user).Length(); },
    [](sf_count_t offset, int whence, void* user) {
        TSoundFile::TSource& source = SourceOf(user);
        const sf_count_t base = whence == SEEK_CUR   ? source.Position
                                : whence == SEEK_END ? source.Length()
                                                     : 0;
        // A position before the start is refused, as the system refuses it.
        if (base + offset < 0) {
            return sf_count_t{-1};
        }
        source.Position = base + offset;
        return source.Position;
    },
    [](void* buffer, sf_count_t count, void* user) {
        TSoundFile::TSource& source = SourceOf(user);
        const sf_count_t read = source.ReadAt(buffer, std::max<sf_count_t>(count, 0));
        source.Position += read;
        return read;
    },
    [](const void*, sf_count_t, void*) { return sf_count_t{0}; },
    [](void* user) { return SourceOf(user).Position; },
};

// Sources of 16 bits or fewer are read as 16-bit samples; every other kind as floating point,
// which holds 24 bits exactly and a compressed encoding's decoded values as they come.
TSampleType SamplesOf(int aFormat) {
    switch (aFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_8:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16:
        return TSampleType::Short;
    default:
        return TSampleType::Float;
    }
}

TChannel ChannelOf(int aPlace) {
    switch (aPlace) {
    case SF_CHANNEL_MAP_INVALID:
        return TChannel::Unnamed;
    case SF_CHANNEL_MAP_MONO:
        return TChannel::Mono;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
        return TChannel::FrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
        return TChannel::FrontRight;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
        return TChannel::FrontCenter;
    case SF_CHANNEL_MAP_LFE:
        return TChannel::LowFrequency;
    case SF_CHANNEL_MAP_REAR_LEFT:
        return TChannel::BackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT:
        return TChannel::BackRight;
    case SF_CHANNEL_MAP_REAR_CENTER:
        return TChannel::BackCenter;
    case SF_CHANNEL_MAP_SIDE_LEFT:
        return TChannel::SideLeft;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
        return TChannel::SideRight;
    default:
        return TChannel::Other;
    }
}

// The decoder's reason as the end of a sentence: "it cannot be read: file contains ...".
std::string Reason(const char* aText) {
    std::string reason = aText != nullptr ? aText : "unknown error";
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) {
        reason.pop_back();
    }
    if (!reason.empty()) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    }
    return reason;
}

// A source as the wave reader's byte stream.
class TSourceStream final : public toolkit::TStream {
public:
    explicit TSourceStream(TSoundFile::TSource& aSource) : fSource(aSource) {}
    std::int64_t Read(void* aBuffer, std::int64_t aCount) override {
        fSource.Position = fPosition;
        const std::int64_t read = fSource.ReadAt(aBuffer, std::max<std::int64_t>(aCount, 0));
        fPosition += read;
        return read;
    }
    std::int64_t Size() const override { return fSource.Length(); }

private:
    TSoundFile::TSource& fSource;
};

// Why a wave file that the decoder does not read cannot be played, as its own chunks tell it;
// empty where they tell nothing more than the decoder's reason.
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
    for (std::uint32_t rest = aMask; rest != 0 && static_cast<int>(placement.size()) < aChannels;
         rest &= rest - 1) {
        const std::uint32_t bit = rest & (~rest + 1);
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

} // namespace

// IMA ADPCM in a wave file of more than two channels, which the decoder refuses: read block by
// block from the data chunk.
struct TSoundFile::TImaReader {
    std::int64_t DataOffset = 0;
    std::size_t BlockBytes = 0;
    std::size_t Channels = 0;
    std::size_t PerBlock = 0; // frames in a block
    std::int64_t Blocks = 0;
    std::int64_t NextBlock = 0;
    std::vector<std::uint8_t> Block;
    std::vector<std::int16_t> Decoded; // the current block's frames
    std::size_t Used = 0;              // of them, handed out

    std::int64_t Read(TSource& aSource, std::int16_t* aOut, std::int64_t aFrames) {
        std::int64_t done = 0;
        while (done < aFrames) {
            if (Used == PerBlock) {
                if (NextBlock == Blocks) {
                    break;
                }
                aSource.Position = DataOffset + NextBlock * static_cast<std::int64_t>(BlockBytes);
                if (aSource.ReadAt(Block.data(), static_cast<sf_count_t>(BlockBytes)) !=
                    static_cast<sf_count_t>(BlockBytes)) {
                    break;
                }
                DecodeImaBlock(Block.data(), Channels, PerBlock, Decoded.data());
                ++NextBlock;
                Used = 0;
            }
            const std::size_t frames =
                std::min<std::size_t>(PerBlock - Used, static_cast<std::size_t>(aFrames - done));
            std::copy_n(Decoded.data() + Used * Channels, frames * Channels,
                        aOut + done * static_cast<std::int64_t>(Channels));
            Used += frames;
            done += static_cast<std::int64_t>(frames);
        }
        return done;
    }
    void Rewind() {
        NextBlock = 0;
        Used = PerBlock;
    }
};

void TSoundFile::TClose::operator()(sf_private_tag* aFile) const noexcept {
    sf_close(aFile);
}

TSoundFile::TSoundFile(std::unique_ptr<TSource> aSource, std::string aFileName)
    : fSource(std::move(aSource)), fFileName(std::move(aFileName)) {
    std::optional<openal::TWaveDescription> wave;
    if (BeginsAsWave(*fSource)) {
        // The decoder reads a wave file only through its view, and one without a format chunk or
        // sound data not at all.
        TSourceStream stream(*fSource);
        wave = openal::DescribeWaveStream(stream);
        if (!wave->HasFormat || !wave->HasData) {
            throw toolkit::Exception::CreateFmt("The sound file %s cannot be played: %s",
                                                {fFileName, WaveRefusal(*wave)});
        }
        fView = std::make_unique<TWaveView>(*fSource, *wave);
    }
    std::string reason;
    if (!OpenDecoder(reason)) {
        // The decoder's reason, unless the file's own chunks tell more: a wave file names its
        // encoding, and IMA ADPCM beyond two channels is read here.
        if (wave && OpenImaAdpcm(*wave)) {
            fView.reset();
            return;
        }
        const std::string told = wave ? WaveRefusal(*wave) : "";
        throw toolkit::Exception::CreateFmt("The sound file %s cannot be played: %s",
                                            {fFileName, told.empty() ? reason : told});
    }
    SF_INFO info{};
    sf_command(fHandle.get(), SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    fSeekable = info.seekable != 0;
    fInfo.Frames = info.frames;
    fInfo.SampleRate = info.samplerate;
    fInfo.Channels = info.channels;
    fInfo.Samples = SamplesOf(info.format);
    if (info.channels > 0) {
        std::vector<int> map(static_cast<std::size_t>(info.channels));
        if (sf_command(fHandle.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(),
                       static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
            for (int place : map) {
                fInfo.Placement.push_back(ChannelOf(place));
            }
            if (std::all_of(fInfo.Placement.begin(), fInfo.Placement.end(),
                            [](TChannel c) { return c == TChannel::Unnamed; })) {
                fInfo.Placement.clear();
            }
            fInfo.Ambisonic = map.size() >= 3 && map[0] == SF_CHANNEL_MAP_AMBISONIC_B_W &&
                              map[1] == SF_CHANNEL_MAP_AMBISONIC_B_X &&
                              map[2] == SF_CHANNEL_MAP_AMBISONIC_B_Y;
        }
        if (sf_command(fHandle.get(), SFC_WAVEX_GET_AMBISONIC, nullptr, 0) ==
            SF_AMBISONIC_B_FORMAT) {
            fInfo.Ambisonic = true;
        }
    }
}

bool TSoundFile::OpenImaAdpcm(const openal::TWaveDescription& aWave) {
    const openal::TWaveFormat& format = aWave.Format;
    if (aWave.Container != openal::TWaveContainer::Riff || !aWave.HasFormat ||
        format.FormatTag != openal::WaveFormatImaAdpcm || format.Channels <= 2 ||
        format.SampleRate == 0 || format.SampleRate > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    const std::size_t channels = format.Channels;
    const std::size_t blockBytes = format.BlockAlign;
    if (format.BitsPerSample != 4) {
        throw toolkit::Exception::CreateFmt(
            "The sound file %s cannot be played: its IMA ADPCM samples are %s bits, where that "
            "encoding has 4",
            {fFileName, std::to_string(format.BitsPerSample)});
    }
    if (blockBytes % (4 * channels) != 0 || blockBytes <= 4 * channels) {
        throw toolkit::Exception::CreateFmt(
            "The sound file %s cannot be played: its IMA ADPCM blocks of %s bytes do not hold "
            "whole words of its %s channels",
            {fFileName, std::to_string(blockBytes), std::to_string(channels)});
    }
    auto ima = std::make_unique<TImaReader>();
    ima->DataOffset = aWave.DataOffset;
    ima->BlockBytes = blockBytes;
    ima->Channels = channels;
    ima->PerBlock = ImaSamplesPerBlock(blockBytes, channels);
    ima->Blocks = aWave.DataBytes / static_cast<std::int64_t>(blockBytes);
    ima->Block.resize(blockBytes);
    ima->Decoded.resize(ima->PerBlock * channels);
    ima->Rewind();
    fIma = std::move(ima);
    fSource->OpenedLength = fSource->Length();
    fInfo.Frames = fIma->Blocks * static_cast<std::int64_t>(fIma->PerBlock);
    fInfo.SampleRate = static_cast<int>(format.SampleRate);
    fInfo.Channels = static_cast<int>(channels);
    fInfo.Samples = TSampleType::Short;
    fInfo.Placement = PlacementOf(format.ChannelMask, fInfo.Channels);
    fSeekable = true;
    return true;
}

TSoundFile::TSoundFile(TSoundFile&&) noexcept = default;
TSoundFile& TSoundFile::operator=(TSoundFile&&) noexcept = default;
TSoundFile::~TSoundFile() = default;

TSoundFile TSoundFile::Open(const std::string& aFileName) {
    const int handle = toolkit::OpenForReading(aFileName);
    return TSoundFile(std::make_unique<TDescriptorSource>(handle),
                      toolkit::ExpandFileName(aFileName));
}

TSoundFile TSoundFile::OpenMemory(std::span<const std::uint8_t> aBytes, const std::string& aName) {
    return TSoundFile(std::make_unique<TMemorySource>(aBytes), aName);
}

bool TSoundFile::OpenDecoder(std::string& aReason) {
    TSource& decoded = fView ? *fView : *fSource;
    decoded.Position = 0;
    fSource->Error = 0;
    fSource->OpenedLength = fSource->Length();
    fPosition = 0;
    SF_INFO info{};
    fHandle.reset(sf_open_virtual(&VirtualIo, SFM_READ, &info, &decoded));
    if (!fHandle) {
        aReason = fSource->Error != 0 ? std::strerror(fSource->Error)
                  : sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT
                      ? "it is in no sound format that this program reads"
                      : Reason(sf_strerror(nullptr));
    }
    return fHandle != nullptr;
}

template <typename Sample> std::int64_t TSoundFile::ReadFrames(Sample* aOut, std::int64_t aFrames) {
    sf_count_t read = 0;
    if constexpr (std::is_same_v<Sample, float>) {
        if (fIma) {
            // Decoded to 16-bit values in the first half of the room, then widened from the back.
            auto* shorts = reinterpret_cast<std::int16_t*>(aOut);
            read = fIma->Read(*fSource, shorts, aFrames);
            for (auto i = static_cast<std::size_t>(read * fInfo.Channels); i-- > 0;) {
                aOut[i] = static_cast<float>(shorts[i]) * 0x1p-15f;
            }
        } else {
            read = sf_readf_float(fHandle.get(), aOut, aFrames);
        }
    } else {
        read = fIma ? fIma->Read(*fSource, aOut, aFrames)
                    : sf_readf_short(fHandle.get(), aOut, aFrames);
    }
    read = std::max<sf_count_t>(read, 0);
    if (read < aFrames && fPosition + read < fInfo.Frames) {
        CheckShortRead(read);
    }
    fPosition += read;
    return read;
}

void TSoundFile::CheckShortRead(std::int64_t aRead) {
    // Fewer frames than the file said it holds: a failed read, a file made shorter under the
    // reader, or a decoder that finds the rest unreadable. An encoding whose length is only an
    // estimate may also end early, and that is its end, not a fault.
    const std::string frames = std::to_string(fPosition + aRead);
    if (fSource->Error != 0) {
        throw toolkit::Exception::CreateFmt(
            "The sound file %s could not be read after frame %s: %s",
            {fFileName, frames, std::strerror(fSource->Error)});
    }
    if (fSource->Length() < fSource->OpenedLength) {
        throw toolkit::Exception::CreateFmt(
            "The sound file %s was made shorter while it played: it ends after frame %s of the %s "
            "it held",
            {fFileName, frames, std::to_string(fInfo.Frames)});
    }
    if (fHandle && sf_error(fHandle.get()) != SF_ERR_NO_ERROR) {
        throw toolkit::Exception::CreateFmt(
            "The sound file %s could not be read after frame %s: %s",
            {fFileName, frames, Reason(sf_strerror(fHandle.get()))});
    }
}

std::int64_t TSoundFile::Read(std::int16_t* aOut, std::int64_t aFrames) {
    return ReadFrames(aOut, aFrames);
}

std::int64_t TSoundFile::Read(float* aOut, std::int64_t aFrames) {
    return ReadFrames(aOut, aFrames);
}

void TSoundFile::Rewind() {
    fPosition = 0;
    if (fIma) {
        fIma->Rewind();
        return;
    }
    // A file that cannot seek (GSM 6.10 in a wave file, for one) is opened afresh instead.
    if (!fSeekable || sf_seek(fHandle.get(), 0, SEEK_SET) != 0) {
        fHandle.reset();
        std::string reason;
        if (!OpenDecoder(reason)) {
            throw toolkit::Exception::CreateFmt("The sound file %s could not be read again: %s",
                                                {fFileName, reason});
        }
    }
}

} // namespace pellmar
