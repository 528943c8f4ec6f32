// The words that FFmpeg's decoder names a file by in its refusals: the container, the codec, the
// streams a file holds instead of sound, and FFmpeg's own error codes.
#pragma once

#include <string>

struct AVFormatContext;

namespace pellmar::detail {

// An FFmpeg error code as words that continue a sentence.
std::string ErrorText(int aError);
// The container as a refusal names it: "an MP4 container".
std::string ContainerPhrase(const AVFormatContext& aFormat);
// The codec of FFmpeg's id aId (an AVCodecID) as people know it: "AAC", "E-AC-3".
std::string CodecName(int aId);
// Why a file with no sound stream holds nothing to play: what its streams are instead.
std::string NoSoundStream(const AVFormatContext& aFormat);

} // namespace pellmar::detail
