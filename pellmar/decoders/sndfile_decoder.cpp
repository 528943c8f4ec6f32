// libsndfile's handle over a byte source, and what it tells of the sound.
#include "sndfile_decoder.h"

#include "tags_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace pellmar {
namespace {

// Lets libsndfile read a sound through callbacks over a TByteSource, and gives out its frames as
// 16-bit or float samples. The constructor opens the handle and fills fInfo with length, rate,
// sample type and channel places; both Read methods go through ReadFrames, which counts fPosition
// against the frame limit. The callbacks keep their place in the source's own Position, so nothing
// else may move it between libsndfile's calls. Rewind seeks back or opens a new handle, and an
// open that fails is raised as TRefusal.
TByteSource& SourceOf(void* aUser) {
    return *static_cast<TByteSource*>(aUser);
}

// libsndfile's virtual I/O over a source; it only reads.
SF_VIRTUAL_IO VirtualIo = {
    [](void* user) -> sf_count_t { return SourceOf(user).Length(); },
    [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        TByteSource& source = SourceOf(user);
        // SEEK_SET falls to the last case and counts from 0.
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
    [](void* buffer, sf_count_t count, void* user) -> sf_count_t {
        TByteSource& source = SourceOf(user);
        const sf_count_t read = source.ReadAt(buffer, std::max<sf_count_t>(count, 0));
        // Moves by the bytes that came, not by those asked for, so that the tell callback stays
        // right after a short read.
        source.Position += read;
        return read;
    },
    [](const void*, sf_count_t, void*) { return sf_count_t{0}; },
    [](void* user) -> sf_count_t { return SourceOf(user).Position; },
};

// The same, but for a length of 0. libsndfile looks for a Macintosh resource fork beside every file
// whose first bytes it does not know (an SD2 file keeps its description there), by the file's
// path, which virtual I/O leaves empty: measured, it opened "/..namedfork/rsrc", "._" and
// ".AppleDouble/" in the working folder, and would take a file there for the sound's description.
// It looks only where the file's length is not 0.
SF_VIRTUAL_IO GlanceIo = {
    [](void*) { return sf_count_t{0}; },
    VirtualIo.seek,
    VirtualIo.read,
    VirtualIo.write,
    VirtualIo.tell,
};

// Whether libsndfile knows aSource's format by its first bytes, found with no file opened beside
// it: a glance with the length hidden, and the one format that libsndfile knows by the length (a
// speech toolkit's, HTK: its sample count, doubled and with its header of 12 bytes, is the
// length).
bool KnowsTheBytes(TByteSource& aSource) {
    aSource.Position = 0;
    SF_INFO info{};
    SNDFILE* glance = sf_open_virtual(&GlanceIo, SFM_READ, &info, &aSource);
    const bool known = glance != nullptr || sf_error(nullptr) != SF_ERR_UNRECOGNISED_FORMAT;
    if (glance != nullptr) {
        sf_close(glance);
    }
    std::uint8_t head[12] = {};
    aSource.Position = 0;
    if (known || aSource.ReadAt(head, sizeof head) != sizeof head) {
        return known;
    }
    const std::int64_t samples =
        std::int64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
    return 2 * samples + 12 == aSource.Length() && head[8] == 0 && head[9] == 2 && head[10] == 0 &&
           head[11] == 0;
}

// Sources of 16 bits or fewer are read as 16-bit samples; every other kind as floating point,
// which holds 24 bits exactly and a compressed encoding's decoded values as they come.
TSampleType SamplesOf(int aFormat) {
    // The mask drops the container and byte order bits, so 16-bit PCM matches the same case in a
    // wave, AIFF or FLAC file.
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
        // Kept apart from Other: the constructor takes a map of nothing but Unnamed as no map at
        // all, while a place that has no match here still counts as named.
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

// Ogg Vorbis and Opus name no places: the count of channels fixes them, in this order.
std::vector<TChannel> VorbisOrder(int aChannels) {
    using C = TChannel;
    switch (aChannels) {
    case 3:
        return {C::FrontLeft, C::FrontCenter, C::FrontRight};
    case 4:
        return {C::FrontLeft, C::FrontRight, C::BackLeft, C::BackRight};
    case 5:
        return {C::FrontLeft, C::FrontCenter, C::FrontRight, C::BackLeft, C::BackRight};
    case 6:
        return {C::FrontLeft, C::FrontCenter, C::FrontRight,
                C::BackLeft,  C::BackRight,   C::LowFrequency};
    case 7:
        return {C::FrontLeft, C::FrontCenter, C::FrontRight,  C::SideLeft,
                C::SideRight, C::BackCenter,  C::LowFrequency};
    case 8:
        return {C::FrontLeft, C::FrontCenter, C::FrontRight, C::SideLeft,
                C::SideRight, C::BackLeft,    C::BackRight,  C::LowFrequency};
    // One and two channels also end here, as does any count above eight; the empty list leaves the
    // placement unset.
    default:
        return {};
    }
}

// The encodings whose seek in libsndfile 1.2.0 lands on the frame asked for and reads on as a read
// from the start does (measured at 37 frames of each, and at the end), in the containers of the
// decoder table's rows: arithmetic for PCM, floating point and the laws, a block's decoding for
// IMA and MS ADPCM, the reference library's seek for FLAC, the packet table for ALAC. The rarer
// containers are read to the frame: PAF's 24-bit blocks, for one, read nothing after a seek into
// the last.
bool SeeksExactly(int aFormat) {
    switch (aFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
        return true;
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
        break;
    default:
        return false;
    }
    switch (aFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return true;
    default:
        return false;
    }
}

// libsndfile's reason as the end of a sentence: "it cannot be read: file contains ...".
std::string Reason(const char* aText) {
    // A null text would be undefined behaviour for std::string.
    std::string reason = aText != nullptr ? aText : "unknown error";
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) {
        reason.pop_back();
    }
    if (!reason.empty()) {
        // The cast to unsigned char is needed because tolower is undefined for the negative values
        // that a plain char may hold.
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    }
    return reason;
}

} // namespace

void TSndfileDecoder::TClose::operator()(sf_private_tag* aFile) const noexcept {
    sf_close(aFile);
}

TSndfileDecoder::TSndfileDecoder(TByteSource& aSource, std::int64_t aFrameLimit,
                                 TByteSource* aTagged)
    : fSource(aSource), fFrameLimit(aFrameLimit) {
    fSource.Error = 0;
    if (!KnowsTheBytes(fSource)) {
        throw TRefusal(fSource.Error != 0
                           ? std::string("it could not be read: ") + std::strerror(fSource.Error)
                           : NoSoundFormat);
    }
    OpenHandle();
    SF_INFO info{};
    sf_command(fHandle.get(), SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    fSeekable = info.seekable != 0;
    fExactSeek = fSeekable && SeeksExactly(info.format);
    fVorbis = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG &&
              (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
    fInfo.Frames =
        fFrameLimit >= 0 ? std::min<std::int64_t>(info.frames, fFrameLimit) : info.frames;
    fInfo.SampleRate = info.samplerate;
    fInfo.Channels = info.channels;
    fInfo.Samples = SamplesOf(info.format);
    // libsndfile's own strings keep one ARTIST of several and no picture: our readers read them.
    fInfo.Tags = ReadFileTags(aTagged != nullptr ? *aTagged : aSource);
    if (info.channels <= 0) {
        return;
    }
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
    if (sf_command(fHandle.get(), SFC_WAVEX_GET_AMBISONIC, nullptr, 0) == SF_AMBISONIC_B_FORMAT) {
        fInfo.Ambisonic = true;
    }
    if (fInfo.Placement.empty() && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        fInfo.Placement = VorbisOrder(info.channels);
    }
}

TSndfileDecoder::~TSndfileDecoder() = default;

void TSndfileDecoder::OpenHandle() {
    fSource.Position = 0;
    // Cleared so that an error found after the open belongs to this attempt and not to an earlier
    // read.
    fSource.Error = 0;
    fPosition = 0;
    SF_INFO info{};
    fHandle.reset(sf_open_virtual(&VirtualIo, SFM_READ, &info, &fSource));
    if (!fHandle) {
        // The source's error is asked first, since libsndfile may see a failed read as a malformed
        // file. There is no handle yet, so the null argument asks for the error of the failed
        // open.
        throw TRefusal(fSource.Error != 0
                           ? std::string("it could not be read: ") + std::strerror(fSource.Error)
                       : sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT
                           ? NoSoundFormat
                           : Reason(sf_strerror(nullptr)));
    }
}

template <typename Sample>
std::int64_t TSndfileDecoder::ReadFrames(Sample* aOut, std::int64_t aFrames) {
    if (fFrameLimit >= 0) {
        aFrames = std::min(aFrames, fFrameLimit - fPosition);
    }
    if (aFrames <= 0) {
        return 0;
    }
    sf_count_t read = 0;
    if (fVorbisReads) {
        if constexpr (std::is_same_v<Sample, float>) {
            read = fVorbisSeek->Read(aOut, aFrames);
        } else {
            fScratch.resize(static_cast<std::size_t>(aFrames * fInfo.Channels));
            read = fVorbisSeek->Read(fScratch.data(), aFrames);
            std::transform(fScratch.begin(), fScratch.begin() + read * fInfo.Channels, aOut,
                           ShortSample);
        }
    } else if constexpr (std::is_same_v<Sample, float>) {
        read = sf_readf_float(fHandle.get(), aOut, aFrames);
    } else {
        read = sf_readf_short(fHandle.get(), aOut, aFrames);
    }
    read = std::max<sf_count_t>(read, 0);
    fPosition += read;
    return read;
}

std::int64_t TSndfileDecoder::Read(std::int16_t* aOut, std::int64_t aFrames) {
    return ReadFrames(aOut, aFrames);
}

std::int64_t TSndfileDecoder::Read(float* aOut, std::int64_t aFrames) {
    return ReadFrames(aOut, aFrames);
}

void TSndfileDecoder::Rewind() {
    fPosition = 0;
    fVorbisReads = false;
    if (fSeekable && sf_seek(fHandle.get(), 0, SEEK_SET) == 0) {
        return;
    }
    fHandle.reset();
    OpenHandle();
    SF_INFO info{};
    sf_command(fHandle.get(), SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    if (info.channels != fInfo.Channels || info.samplerate != fInfo.SampleRate) {
        fHandle.reset();
        throw TRefusal(
            "it was changed while it was open: it now holds " + std::to_string(info.channels) +
            " channels at " + std::to_string(info.samplerate) + " Hz, where it held " +
            std::to_string(fInfo.Channels) + " at " + std::to_string(fInfo.SampleRate) + " Hz");
    }
}

std::int64_t TSndfileDecoder::Seek(std::int64_t aFrame) {
    // libsndfile counts every frame that the file holds; a file whose length it does not know
    // (an Ogg file without its last page) is read to the frame.
    const std::int64_t target = std::min(aFrame, fInfo.Frames);
    if (fVorbis && fSeekable) {
        if (!fVorbisTried) {
            fVorbisTried = true;
            fVorbisSeek = TVorbisSeek::Open(fSource, fInfo.Frames, fInfo.Channels);
        }
        if (fVorbisSeek && fVorbisSeek->Seek(target)) {
            fVorbisReads = true;
            fPosition = target;
            return target;
        }
    } else if (fExactSeek && sf_seek(fHandle.get(), target, SEEK_SET) == target) {
        fPosition = target;
        return target;
    }
    return TDecoder::Seek(aFrame);
}

std::string TSndfileDecoder::Fault() const {
    if (fVorbisReads) {
        return fVorbisSeek->Fault();
    }
    if (fHandle && sf_error(fHandle.get()) != SF_ERR_NO_ERROR) {
        return Reason(sf_strerror(fHandle.get()));
    }
    return {};
}

} // namespace pellmar
