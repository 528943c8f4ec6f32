// The handler of FFmpeg's log: silent, and noting the decoder that last logged an error, for the
// decoders whose failed checks go only to the log.
#include "ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>

namespace pellmar::detail {
namespace {

// All our calls into FFmpeg are made on one thread; the handler may still be called from a
// decoder's own threads.
std::atomic<const void*> LastToLogAnError{nullptr};

void Handle(void* aFrom, int aLevel, const char*, std::va_list) {
    if (aFrom != nullptr && aLevel <= AV_LOG_ERROR &&
        *static_cast<const AVClass* const*>(aFrom) == avcodec_get_class()) {
        LastToLogAnError.store(aFrom);
    }
}

} // namespace

void SilenceLog() {
    static const bool silenced = (av_log_set_callback(Handle), true);
    (void)silenced;
}

bool TakeLoggedError(const AVCodecContext& aCodec) {
    const void* expected = &aCodec;
    return LastToLogAnError.compare_exchange_strong(expected, nullptr);
}

} // namespace pellmar::detail
