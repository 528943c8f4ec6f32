// The rate that DSD plays at, and the converter that brings it there at full quality.
#include "ffmpeg_rate.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace pellmar::detail {
namespace {

// The audio library takes a buffer's rate up to 255 times its output's (measured on its loopback
// device: the pitch is right up to 255 times 44.1 kHz and falls beyond), but it steps down
// without a filter: a 30 kHz tone in a buffer at 88.2 or 352.8 kHz plays at 14.1 kHz, at its full
// level, on a 44.1 kHz output. DSD's modulator puts its noise above 20 kHz, so all of that must
// be filtered off here, down to the outputs' usual rate.
constexpr int HighestPlayedRate = 48000;
// The soxr engine, which Debian's libswresample is built with, at its very high quality: a
// linear-phase filter 28 bits deep. The engine takes its own delay off, so the frames keep their
// place.
constexpr char Engine[] = "soxr";
constexpr int EngineBits = 28;

bool IsDsd(AVCodecID aId) {
    return aId == AV_CODEC_ID_DSD_LSBF || aId == AV_CODEC_ID_DSD_MSBF ||
           aId == AV_CODEC_ID_DSD_LSBF_PLANAR || aId == AV_CODEC_ID_DSD_MSBF_PLANAR;
}

} // namespace

int PlayedRate(const AVCodecContext& aCodec) {
    int rate = aCodec.sample_rate;
    if (IsDsd(aCodec.codec_id)) {
        while (rate > HighestPlayedRate && rate % 2 == 0) {
            rate /= 2;
        }
    }
    return rate;
}

int SetDownConversion(SwrContext& aResample) {
    const int error = av_opt_set(&aResample, "resampler", Engine, 0);
    return error < 0 ? error : av_opt_set_int(&aResample, "precision", EngineBits, 0);
}

} // namespace pellmar::detail
