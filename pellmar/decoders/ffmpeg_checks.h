// What FFmpeg's decoder does with a codec's own checks: which decoder reads the codec, which of
// its checks are on, and whether a frame that fails one ends the sound or is passed over.
#pragma once

#include <string>

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;

namespace pellmar::detail {

// The decoder of FFmpeg's codec id aId (an AVCodecID) that this program uses; nil for none.
const AVCodec* ChooseCodecDecoder(int aId);

// Turns on the checks of aCodec's frames (their checksums, and a frame held whole until its
// check has passed), in aCodec and in the options it is opened with.
void TurnOnChecks(AVCodecContext& aCodec, AVDictionary** aOptions);

// Whether the decoder of aId tells a frame that fails its check only in its log, and plays it:
// an error that it logs while it decodes a packet is that packet's rejection.
bool ChecksOnlyLogged(int aId);

// Whether a packet that the decoder of aId rejects is damage that ends the sound (a lossless
// codec, whose frames carry their own check) rather than a frame passed over, as players pass
// over a bad frame of a lossy stream.
bool RejectionEndsSound(int aId);

// Why the sound ends at a packet that the decoder rejected with FFmpeg's aError: words that
// continue "could not be read after frame N: ".
std::string RejectionWords(int aId, int aError);

} // namespace pellmar::detail
