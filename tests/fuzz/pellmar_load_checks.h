// What must hold of pellmar's load for any input: the decoder that the table chooses by its bytes
// (libsndfile, or FFmpeg reading memory through its own I/O) opens it or refuses it with a
// message that names it, the buffer format is chosen or refused with a reason, and the
// first chunks decode into whole frames of what the format holds. Shared by the fuzz target and
// the replay of kept inputs.
#pragma once

#include "pellmar/buffer_format.h"
#include "pellmar/decoders/sound_file.h"
#include "pellmar/sound_stream.h"
#include "toolkit/exception.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pellmar_checks {

// A library that offers every format the choice may ask for.
class TFullOffer final : public pellmar::TFormatOffer {
public:
    bool HasExtension(const char*) const override { return true; }
    ALenum EnumValue(const char*) const override { return 0x10000; }
};

inline constexpr char Name[] = "input.wav";
// The chunks that a load decodes ahead, and a few more.
inline constexpr int ChunksDecoded = 8;

// The broken rules, none for a good load.
inline std::vector<std::string> CheckLoad(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> faults;
    const auto fault = [&faults](std::string text) { faults.push_back(std::move(text)); };
    try {
        pellmar::TSoundFile file = pellmar::TSoundFile::OpenMemory(bytes, Name);
        const pellmar::TSoundInfo& info = file.Info();
        if (!info.Placement.empty() && static_cast<int>(info.Placement.size()) != info.Channels) {
            fault("the speaker places do not match the channels");
        }
        const pellmar::TUploadChoice choice = pellmar::ChooseUpload(info, TFullOffer());
        if (!choice.Upload) {
            if (choice.Refusal.empty()) {
                fault("a refusal without a reason");
            }
            return faults;
        }
        const pellmar::TUpload& upload = *choice.Upload;
        if (upload.Format == 0 || upload.Channels != info.Channels || upload.Channels <= 0 ||
            upload.SampleRate <= 0) {
            fault("an upload that no buffer takes");
            return faults;
        }
        const std::int64_t chunk = pellmar::TSoundStream::ChunkFramesFor(upload);
        std::vector<std::byte> samples;
        for (int i = 0; i < ChunksDecoded; ++i) {
            const std::int64_t frames = pellmar::DecodeFrames(file, upload, chunk, samples);
            if (frames < 0 || frames > chunk) {
                fault("a chunk of " + std::to_string(frames) + " frames where " +
                      std::to_string(chunk) + " were asked for");
            }
            if (static_cast<std::size_t>(frames) * upload.FrameBytes() > samples.size()) {
                fault("decoded frames beyond the chunk's room");
            }
            if (frames < chunk) {
                break;
            }
        }
        if (!file.Damage().empty() && file.Damage().find(Name) == std::string::npos) {
            fault("damage told without the file's name: " + file.Damage());
        }
        // Once more from the first frame, as a press after the end plays it.
        file.Rewind();
        pellmar::DecodeFrames(file, upload, chunk, samples);
    } catch (const toolkit::Exception& error) {
        if (error.Message().find(Name) == std::string::npos) {
            fault("a refusal that does not name the file: " + error.Message());
        }
    }
    return faults;
}

} // namespace pellmar_checks
