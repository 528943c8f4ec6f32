// FLAC's metadata blocks, walked by their headers: the Vorbis comment and the pictures are read,
// every other block passed over.
#include "tags_readers.h"

namespace pellmar::tags {
namespace {

constexpr std::uint8_t VorbisCommentBlock = 4;
constexpr std::uint8_t PictureBlock = 6;
constexpr std::uint8_t InvalidBlock = 127;
// Room for a picture block's MIME type and description before its image.
constexpr std::int64_t PictureHeadBytes = 64 * 1024;

} // namespace

void ReadFlacBlocks(const TRegion& aRegion, TTagGather& aGather) {
    std::uint8_t header[4] = {};
    if (!aRegion.ReadExactly(0, 4, header) || !HasAt(header, 0, "fLaC", 4)) {
        return;
    }
    std::int64_t at = 4;
    for (int i = 0; i < EntriesWalked && aRegion.ReadExactly(at, 4, header); ++i) {
        const std::uint8_t type = header[0] & 0x7F;
        const std::int64_t length = BE24(header + 1);
        const TRegion block = aRegion.Part(at + 4, length);
        if (type == InvalidBlock) {
            return;
        }
        if (type == VorbisCommentBlock) {
            ReadVorbisComment(block, aGather);
        } else if (type == PictureBlock && block.Size() <= CoverBytesLimit + PictureHeadBytes &&
                   aGather.WantsPicture(true)) {
            ReadFlacPicture(block.Read(0, block.Size()), aGather);
        }
        if ((header[0] & 0x80) != 0) {
            return; // the last block before the frames
        }
        at += 4 + length;
    }
}

} // namespace pellmar::tags
