// The phrases for FFmpeg's containers, codecs and stream kinds, and FFmpeg's error text made to
// continue one of our sentences.
#include "ffmpeg_words.h"

#include "decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
}

#include <cctype>
#include <iterator>
#include <string_view>

namespace pellmar::detail {
namespace {

// Turns FFmpeg's format, codec, stream and error values into English phrases that a caller can set
// into a sentence about a file. A container is looked up by its demuxer's name and a codec by its
// id, each in a table of its own, with FFmpeg's own description as the fallback. UnopenedReason
// and NoSoundStream build longer clauses from those phrases, for a file that did not open and for
// one that opened without sound. Nothing is kept between calls, so they may come in any order.
const char* KindOf(AVMediaType aType) {
    switch (aType) {
    case AVMEDIA_TYPE_VIDEO:
        return "video";
    case AVMEDIA_TYPE_SUBTITLE:
        return "subtitles";
    case AVMEDIA_TYPE_ATTACHMENT:
        return "an attachment";
    default:
        return "data";
    }
}

} // namespace

// Lowers only the first letter, so that the text can follow a colon: "Invalid data found when
// processing input" becomes "invalid data found when processing input". Capitals further on stay
// as they are.
std::string ErrorText(int aError) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(aError, text, sizeof text);
    std::string reason = text;
    if (!reason.empty()) {
        // std::tolower takes an int in the range of unsigned char, so a negative char must be
        // converted before the call.
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    }
    return reason;
}

// A context without an input format still gets a noun with its article, so the sentences built
// around it stay whole.
std::string ContainerPhrase(const AVFormatContext& aFormat) {
    return aFormat.iformat != nullptr ? FormatPhrase(*aFormat.iformat) : "a container";
}

// Tries the table first, then the picture demuxers, then quotes FFmpeg's own description. Each
// result is a noun with its article, because callers put it straight after "it is". A new row must
// keep to that form.
std::string FormatPhrase(const AVInputFormat& aFormat) {
    static constexpr struct {
        const char* demuxer;
        const char* phrase;
    } phrases[] = {
        {"mov", "an MP4 container"},
        {"asf", "an ASF container"},
        {"matroska", "a Matroska container"},
        {"ogg", "an Ogg container"},
        {"mp3", "an MPEG audio stream"},
        {"aac", "an ADTS stream"},
        {"wv", "a WavPack file"},
        {"tta", "a TTA file"},
        {"ac3", "an AC-3 stream"},
        {"eac3", "an E-AC-3 stream"},
        {"ape", "a Monkey's Audio file"},
        {"mpc", "a Musepack file"},
        {"mpc8", "a Musepack file"},
        {"avi", "an AVI container"},
        {"amr", "an AMR file"},
        {"amrnb", "an AMR-NB stream"},
        {"amrwb", "an AMR-WB stream"},
        {"rm", "a RealMedia file"},
        {"caf", "a CAF file"},
        {"aiff", "an AIFF file"},
        {"au", "an AU file"},
        {"w64", "a W64 file"},
        {"wav", "a wave file"},
        {"flac", "a FLAC file"},
        {"dts", "a DTS stream"},
        {"truehd", "a TrueHD stream"},
        {"mlp", "an MLP stream"},
        // Containers of video: Flash video and the transport stream, whose sound this program
        // reads, and the program stream, which it does not read, named where it is met.
        {"flv", "a Flash video (FLV) file"},
        {"mpegts", "an MPEG transport stream"},
        {"mpeg", "an MPEG program stream"},
        // A list of a stream's parts, which it holds none of.
        {"hls", "an HLS playlist"},
        // DSD's containers (IFF's demuxer reads DSDIFF) and the modules' demuxer.
        {"dsf", "a DSF file"},
        {"iff", "a DSDIFF or IFF file"},
        {"libopenmpt", "a tracker module"},
    };
    // A demuxer's name can be a comma-separated list, such as "matroska,webm", and av_match_name
    // compares the key with whole items of it. So "ac3" does not match "eac3", nor "mpc" match
    // "mpc8", and such rows may stand in either order.
    for (const auto& p : phrases) {
        if (av_match_name(p.demuxer, aFormat.name) != 0) {
            return p.phrase;
        }
    }
    // FFmpeg's demuxers of pictures, one a kind ("png_pipe", "jpeg_pipe") and one of numbered
    // series of them.
    if (const std::string_view name = aFormat.name;
        name.ends_with("_pipe") || name == "image2" || name == "gif") {
        return "a picture";
    }
    // The long name is optional in FFmpeg, and adding a null pointer to a string is undefined,
    // hence the short name in its place.
    return std::string("a file of the kind that FFmpeg calls \"") +
           (aFormat.long_name != nullptr ? aFormat.long_name : aFormat.name) + "\"";
}

// Several ids may share one name, as both AAC ids do, so the result cannot be turned back into an
// id. An id outside the table gets the long name from FFmpeg's codec descriptor, and one without a
// descriptor gets a general phrase.
std::string CodecName(int aId) {
    static constexpr struct {
        AVCodecID id;
        const char* name;
    } names[] = {
        {AV_CODEC_ID_AAC, "AAC"},
        {AV_CODEC_ID_AAC_LATM, "AAC"},
        {AV_CODEC_ID_ALAC, "ALAC"},
        {AV_CODEC_ID_WMAV1, "WMA"},
        {AV_CODEC_ID_WMAV2, "WMA"},
        {AV_CODEC_ID_WMAPRO, "WMA Pro"},
        {AV_CODEC_ID_WMALOSSLESS, "WMA Lossless"},
        {AV_CODEC_ID_WMAVOICE, "WMA Voice"},
        {AV_CODEC_ID_VORBIS, "Vorbis"},
        {AV_CODEC_ID_OPUS, "Opus"},
        {AV_CODEC_ID_FLAC, "FLAC"},
        {AV_CODEC_ID_WAVPACK, "WavPack"},
        {AV_CODEC_ID_TTA, "TTA"},
        {AV_CODEC_ID_AC3, "AC-3"},
        {AV_CODEC_ID_EAC3, "E-AC-3"},
        {AV_CODEC_ID_MP1, "MPEG layer I"},
        {AV_CODEC_ID_MP2, "MP2"},
        {AV_CODEC_ID_MP3, "MP3"},
        {AV_CODEC_ID_APE, "Monkey's Audio"},
        {AV_CODEC_ID_MUSEPACK7, "Musepack"},
        {AV_CODEC_ID_MUSEPACK8, "Musepack"},
        {AV_CODEC_ID_DTS, "DTS"},
        {AV_CODEC_ID_TRUEHD, "TrueHD"},
        {AV_CODEC_ID_SPEEX, "Speex"},
        {AV_CODEC_ID_ADPCM_IMA_WAV, "IMA ADPCM"},
        {AV_CODEC_ID_ADPCM_MS, "MS ADPCM"},
        {AV_CODEC_ID_DSD_LSBF, "DSD"},
        {AV_CODEC_ID_DSD_MSBF, "DSD"},
        {AV_CODEC_ID_DSD_LSBF_PLANAR, "DSD"},
        {AV_CODEC_ID_DSD_MSBF_PLANAR, "DSD"},
        {AV_CODEC_ID_AMR_NB, "AMR-NB"},
        {AV_CODEC_ID_AMR_WB, "AMR-WB"},
        {AV_CODEC_ID_RA_144, "RealAudio 14.4"},
        {AV_CODEC_ID_RA_288, "RealAudio 28.8"},
        {AV_CODEC_ID_COOK, "Cook"},
        {AV_CODEC_ID_ATRAC3, "ATRAC3"},
        {AV_CODEC_ID_SIPR, "Sipro"},
        {AV_CODEC_ID_ADPCM_IMA_QT, "IMA4 ADPCM"},
        {AV_CODEC_ID_GSM, "GSM 6.10"},
        {AV_CODEC_ID_MLP, "MLP"},
    };
    for (const auto& n : names) {
        if (n.id == aId) {
            return n.name;
        }
    }
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(aId));
    return descriptor != nullptr && descriptor->long_name != nullptr ? descriptor->long_name
                                                                     : "an unknown encoding";
}

// The order of the tests decides which reason wins. A probed format that is not fenced is named as
// one the program does not read, whatever aKind and aError say. Otherwise a given aKind comes
// before the probed format, which is named only when aKind is null. With "mov" probed, aFenced
// true and no aKind, the result starts "it is an MP4 container that cannot be read: " and ends
// with the error's text.
std::string UnopenedReason(const AVInputFormat* aProbed, bool aFenced, const char* aKind,
                           int aError) {
    if (aProbed != nullptr && !aFenced) {
        return "it is " + FormatPhrase(*aProbed) + ", which this program does not read";
    }
    if (aKind != nullptr) {
        return std::string("its first bytes are those of ") + aKind + ContainerUnread +
               ErrorText(aError);
    }
    if (aProbed != nullptr) {
        return "it is " + FormatPhrase(*aProbed) + " that cannot be read: " + ErrorText(aError);
    }
    return NoSoundFormat;
}

// Does not look for sound itself: KindOf would call an audio stream "data", so call this only once
// the file is known to have none. A video stream and a subtitle stream in an MP4 file give "it is
// an MP4 container in which its first stream is video, its second stream is subtitles, and it
// holds no sound".
std::string NoSoundStream(const AVFormatContext& aFormat) {
    const std::string container = ContainerPhrase(aFormat);
    if (aFormat.nb_streams == 0) {
        return "it is " + container + " that holds no streams";
    }
    static constexpr const char* ordinals[] = {"first", "second", "third", "fourth", "fifth"};
    std::string kinds;
    for (unsigned i = 0; i < aFormat.nb_streams; ++i) {
        const std::string which =
            i < std::size(ordinals) ? ordinals[i] : "stream " + std::to_string(i + 1);
        // Keeps the sentence short however many streams there are: with seven, five are described
        // and ", and more" stands for the last two.
        if (i == std::size(ordinals)) {
            kinds += ", and more";
            break;
        }
        kinds += (i == 0 ? "its " : ", its ") + which + " stream is " +
                 KindOf(aFormat.streams[i]->codecpar->codec_type);
    }
    return "it is " + container + " in which " + kinds + ", and it holds no sound";
}

} // namespace pellmar::detail
