// The table of codecs' own checks: never noise for sound, and one bad frame of a lossy stream
// passed over as players pass over it.
#include "ffmpeg_checks.h"

#include "ffmpeg_words.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace pellmar::detail {
namespace {

// A codec's checks and what a frame that fails one means. A rejected packet of a lossless codec
// ends the sound: its frames carry checks of their own (or decode exactly or not at all), and
// passing over one would shift the rest of the sound. A rejected packet of a lossy one is passed
// over: people's files of MP3, AAC and AC-3 often hold a bad frame, and their decoders hide it.
//
// What each codec checks, and what a frame that fails means:
// - FLAC (CRC-16 of each frame), WavPack (a checksum of each block), TTA (CRC-32 of each frame):
//   the sound ends before it.
// - Monkey's Audio (CRC-32 at each frame's end): the frame is decoded whole first, then the sound
//   ends before it.
// - ALAC, WMA Lossless, PCM carry no check: a rejected frame ends the sound.
// - TrueHD and MLP (a parity byte and a CRC-8 of each substream of an access unit, a CRC of each
//   major sync): the sound ends before it. FFmpeg 5.1 rejects a unit whose major sync or header
//   fails, but only logs one whose substreams fail, and then plays it.
// - DTS (a CRC of the frame header, where the frame carries one): the frame is passed over.
// - AC-3, E-AC-3 (CRC-16 of each frame), MPEG audio layers I-III (CRC-16 of header and side
//   information, where the frame carries one): the frame is passed over.
// - AAC, Vorbis, Opus, WMA, Musepack, Speex, ADPCM carry none in the codec (Ogg's pages carry a
//   CRC, which the container checks): a rejected frame is passed over.
//
// FFmpeg 5.1's decoders of FLAC, AC-3 and MPEG audio only log a failed check unless told to
// reject the frame (AV_EF_EXPLODE): measured, an AC-3 frame that fails its CRC then plays at up
// to full scale, and a Monkey's Audio file of 24 bits at its highest level, which FFmpeg 5.1
// decodes to full-scale noise partway through, plays it without a word.
struct TChecks {
    AVCodecID Id;
    bool Lossless;
    bool Checked; // the frames carry a check, turned on with the rejection of a failed frame
    // The decoder tells a failed check only in its log, whatever it is told, and gives the
    // frame's samples all the same (FFmpeg 5.1's TrueHD and MLP, for a substream's parity or CRC).
    bool OnlyLogged = false;
};

constexpr TChecks Table[] = {
    {AV_CODEC_ID_FLAC, true, true},      {AV_CODEC_ID_WAVPACK, true, true},
    {AV_CODEC_ID_TTA, true, true},       {AV_CODEC_ID_APE, true, true},
    {AV_CODEC_ID_ALAC, true, false},     {AV_CODEC_ID_WMALOSSLESS, true, false},
    {AV_CODEC_ID_AC3, false, true},      {AV_CODEC_ID_EAC3, false, true},
    {AV_CODEC_ID_MP1, false, true},      {AV_CODEC_ID_MP2, false, true},
    {AV_CODEC_ID_MP3, false, true},      {AV_CODEC_ID_TRUEHD, true, true, true},
    {AV_CODEC_ID_MLP, true, true, true}, {AV_CODEC_ID_DTS, false, true},
};

const TChecks* ChecksOf(int aId) {
    for (const TChecks& checks : Table) {
        if (checks.Id == aId) {
            return &checks;
        }
    }
    return nullptr;
}

bool IsPcm(int aId) {
    return aId >= AV_CODEC_ID_FIRST_AUDIO && aId < AV_CODEC_ID_ADPCM_IMA_QT;
}

} // namespace

const AVCodec* ChooseCodecDecoder(int aId) {
    // FFmpeg 5.1's own Speex decoder differs from the reference decoder by up to 0.03 of full
    // scale; libspeex, which FFmpeg also offers, gives the reference decoder's samples.
    if (aId == AV_CODEC_ID_SPEEX) {
        return avcodec_find_decoder_by_name("libspeex");
    }
    return avcodec_find_decoder(static_cast<AVCodecID>(aId));
}

void TurnOnChecks(AVCodecContext& aCodec, AVDictionary** aOptions) {
    const TChecks* checks = ChecksOf(aCodec.codec_id);
    if (checks != nullptr && checks->Checked) {
        aCodec.err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    }
    // Monkey's Audio checks a frame (up to 294,912 samples of each channel) after its last
    // sample; decoded in parts, the parts before the check would already have played.
    if (aCodec.codec_id == AV_CODEC_ID_APE) {
        av_dict_set(aOptions, "max_samples", "all", 0);
    }
}

bool ChecksOnlyLogged(int aId) {
    const TChecks* checks = ChecksOf(aId);
    return checks != nullptr && checks->OnlyLogged;
}

bool RejectionEndsSound(int aId) {
    const TChecks* checks = ChecksOf(aId);
    return checks != nullptr ? checks->Lossless : IsPcm(aId);
}

std::string RejectionWords(int aId, int aError) {
    const TChecks* checks = ChecksOf(aId);
    const std::string codec = CodecName(aId);
    if (aError == AVERROR_INVALIDDATA) {
        return "its " + codec + " sound is damaged there: the next frame " +
               (checks != nullptr && checks->Checked ? "fails its own check or " : "") +
               "cannot be decoded";
    }
    return "its " + codec + " sound cannot be decoded on: " + ErrorText(aError);
}

} // namespace pellmar::detail
