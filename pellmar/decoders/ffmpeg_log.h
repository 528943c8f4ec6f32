// FFmpeg's log, silenced, and the failed checks that some of its decoders tell only there.
#pragma once

struct AVCodecContext;

namespace pellmar::detail {

// Puts our handler in the place of FFmpeg's log, once: nothing reaches standard error (the
// decoder's reasons reach the person in words), and each error that a decoder logs is noted.
void SilenceLog();

// Whether the decoder aCodec logged an error since the last call for it.
bool TakeLoggedError(const AVCodecContext& aCodec);

} // namespace pellmar::detail
