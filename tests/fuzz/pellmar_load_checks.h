// What must hold of pellmar's load for any input: the decoder that the table chooses by its bytes
// (libsndfile, or FFmpeg reading memory through its own I/O) opens it or refuses it with a
// message that names it, its tags keep their bounds and cleaning, the buffer format is chosen or
// refused with a reason, the first chunks decode into whole frames of what the format holds, and a
// jump lands as its rules say. Shared by the fuzz target and the replay of kept inputs.
#pragma once

#include "pellmar/buffer_format.h"
#include "pellmar/decoders/sound_file.h"
#include "pellmar/decoders/tags_gather.h"
#include "pellmar/decoders/tags_picture.h"
#include "pellmar/decoders/tags_text.h"
#include "pellmar/sound_stream.h"
#include "toolkit/exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// A jump into the middle of aDecoded frames and back to the first: the first lands where it was
// asked or, where the sound ends before, reads nothing after; whole frames follow it; the frames
// after the jump back are aFirst, those after a rewind. The broken rules go to aFault.
template <typename Fault>
void CheckSeek(pellmar::TSoundFile& aFile, const pellmar::TUpload& aUpload, std::int64_t aChunk,
               std::int64_t aDecoded, const std::vector<std::byte>& aFirst, Fault aFault) {
    std::vector<std::byte> samples;
    const std::int64_t middle = aDecoded / 2 + 1;
    const std::int64_t landed = aFile.Seek(middle);
    const std::int64_t after = pellmar::DecodeFrames(aFile, aUpload, aChunk, samples);
    if (landed > middle || landed < 0 ||
        aFile.Position() != landed + std::max<std::int64_t>(after, 0)) {
        aFault("a jump to frame " + std::to_string(middle) + " landed on " +
               std::to_string(landed));
    }
    if (after < 0 || after > aChunk || (landed < middle && after != 0)) {
        aFault("a jump was followed by " + std::to_string(after) + " frames");
    }
    if (aFile.Seek(0) != 0) {
        aFault("a jump to the first frame landed elsewhere");
    }
    const std::int64_t again = pellmar::DecodeFrames(aFile, aUpload, aChunk, samples);
    const auto bytes =
        static_cast<std::size_t>(std::max<std::int64_t>(again, 0)) * aUpload.FrameBytes();
    if (bytes != aFirst.size() || !std::equal(aFirst.begin(), aFirst.end(), samples.begin())) {
        aFault("the frames after a jump to the first frame are not those after a rewind");
    }
}
// The chunks that a load decodes ahead, and a few more.
inline constexpr int ChunksDecoded = 8;

// The rules of the tags' texts and cover, whatever the file held: each text as cleaning leaves it
// (valid UTF-8, no control characters, trimmed, within its bound), the artists without empties or
// repeats and within their bound, a cover only whole, within its bound and with an image type.
inline void CheckTags(const pellmar::TSoundTags& aTags,
                      const std::function<void(std::string)>& aFault) {
    std::vector<std::string> texts = {aTags.Title, aTags.Album};
    texts.insert(texts.end(), aTags.Artists.begin(), aTags.Artists.end());
    for (const std::string& text : texts) {
        // Cleaning again changes nothing of a clean text; the bytes are checked on their own too.
        std::size_t characters = 0;
        bool control = !text.empty() && (text.front() == ' ' || text.back() == ' ');
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            characters += (byte & 0xC0) != 0x80 ? 1 : 0;
            control = control || byte < 0x20 || byte == 0x7F ||
                      (byte == 0xC2 && i + 1 < text.size() &&
                       static_cast<unsigned char>(text[i + 1]) < 0xA0);
        }
        if (control || characters > pellmar::tags::TextCharacters ||
            pellmar::tags::CleanText(text) != text) {
            aFault("a tag's text that is not clean UTF-8 within its bound: " + text);
        }
    }
    for (std::size_t i = 0; i < aTags.Artists.size(); ++i) {
        if (aTags.Artists[i].empty() ||
            std::find(aTags.Artists.begin(), aTags.Artists.begin() + static_cast<long>(i),
                      aTags.Artists[i]) != aTags.Artists.begin() + static_cast<long>(i)) {
            aFault("an empty or repeated artist");
        }
    }
    if (aTags.Artists.size() > pellmar::tags::MostArtists) {
        aFault("more artists than the bound");
    }
    if (!aTags.Cover) {
        if (!aTags.CoverType.empty()) {
            aFault("a cover type without a cover");
        }
        return;
    }
    if (aTags.Cover->size() > static_cast<std::size_t>(pellmar::tags::CoverBytesLimit) ||
        pellmar::tags::WholeImageType(*aTags.Cover).empty() ||
        aTags.CoverType.rfind("image/", 0) != 0) {
        aFault("a cover past its bound, not whole, or without an image type");
    }
}

// The broken rules, none for a good load.
inline std::vector<std::string> CheckLoad(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> faults;
    const auto fault = [&faults](std::string text) { faults.push_back(std::move(text)); };
    try {
        pellmar::TSoundFile file = pellmar::TSoundFile::OpenMemory(bytes, Name);
        const pellmar::TSoundInfo& info = file.Info();
        CheckTags(info.Tags, fault);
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
        std::int64_t decoded = 0;
        for (int i = 0; i < ChunksDecoded; ++i) {
            const std::int64_t frames = pellmar::DecodeFrames(file, upload, chunk, samples);
            decoded += std::max<std::int64_t>(frames, 0);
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
        const std::int64_t first = pellmar::DecodeFrames(file, upload, chunk, samples);
        samples.resize(static_cast<std::size_t>(std::max<std::int64_t>(first, 0)) *
                       upload.FrameBytes());
        CheckSeek(file, upload, chunk, decoded, samples, fault);
    } catch (const toolkit::Exception& error) {
        if (error.Message().find(Name) == std::string::npos) {
            fault("a refusal that does not name the file: " + error.Message());
        }
    }
    return faults;
}

} // namespace pellmar_checks
