// The comment packet of an Ogg file's first stream, gathered from its pages without reading it
// whole: the comments are read through a source that maps the packet's bytes to the file's.
#include "tags_readers.h"

#include <algorithm>
#include <cstring>

namespace pellmar::tags {
namespace {

// The most of the comment packet that is mapped: a cover at its bound in base64, and room for
// the texts; comments past it are not read.
constexpr std::int64_t CommentPacketBytes = CoverBytesLimit / 3 * 4 + (4 << 20);
// The most pages walked to find and map it: a packet at its bound in pages of 4 KiB, as the
// usual writers cut them, and the pages of other streams between them.
constexpr int PagesWalked = 16384;
constexpr std::int64_t PageHeaderBytes = 27;

struct TRun {
    std::int64_t At;     // in the packet
    std::int64_t FileAt; // in the file
    std::int64_t Length;
};

// One packet's bytes, read from the runs of the pages that carry them.
struct TPacketSource final : TByteSource {
    TPacketSource(TByteSource& aFile, std::vector<TRun> aRuns)
        : File(aFile), Runs(std::move(aRuns)) {}

    std::int64_t Length() override {
        return Runs.empty() ? 0 : Runs.back().At + Runs.back().Length;
    }
    std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) override {
        auto* bytes = static_cast<std::uint8_t*>(aBuffer);
        auto run = std::upper_bound(Runs.begin(), Runs.end(), Position,
                                    [](std::int64_t at, const TRun& r) { return at < r.At; });
        run = run == Runs.begin() ? run : run - 1;
        std::int64_t done = 0;
        for (; done < aCount && run != Runs.end(); ++run) {
            const std::int64_t within = Position + done - run->At;
            if (within < 0 || within >= run->Length) {
                continue;
            }
            const std::int64_t count = std::min(aCount - done, run->Length - within);
            File.Position = run->FileAt + within;
            const std::int64_t read = File.ReadAt(bytes + done, count);
            done += std::max<std::int64_t>(read, 0);
            if (read < count) {
                Error = File.Error;
                break;
            }
        }
        return done;
    }

    TByteSource& File; // not owned
    std::vector<TRun> Runs;
};

// Where the comment packet's comments begin, past the codec's header of it, for the codec whose
// first packet begins with aFirst; -1 for a codec whose comments are not read.
std::int64_t CommentsStart(std::span<const std::uint8_t> aFirst) {
    if (HasAt(aFirst, 0, "\x01vorbis", 7)) {
        return 7; // "\x03vorbis"
    }
    if (HasAt(aFirst, 0, "OpusHead", 8)) {
        return 8; // "OpusTags"
    }
    if (HasAt(aFirst, 0, "Speex   ", 8)) {
        return 0;
    }
    if (HasAt(aFirst, 0,
              "\x7F"
              "FLAC",
              5)) {
        return 4; // the header of the VORBIS_COMMENT block
    }
    return -1;
}

// The runs of the first stream's second packet, and the first packet's first bytes.
std::vector<TRun> MapCommentPacket(const TRegion& aRegion, TBytes& aFirst) {
    std::vector<TRun> runs;
    std::int64_t at = 0, held = 0;
    std::uint32_t serial = 0;
    int packet = 0;
    for (int page = 0; page < PagesWalked && packet < 2 && held < CommentPacketBytes; ++page) {
        std::uint8_t h[PageHeaderBytes] = {};
        if (!aRegion.ReadExactly(at, PageHeaderBytes, h) || std::memcmp(h, "OggS", 4) != 0) {
            break;
        }
        const TBytes lacing = aRegion.Read(at + PageHeaderBytes, h[26]);
        if (lacing.size() != h[26]) {
            break;
        }
        std::int64_t body = at + PageHeaderBytes + h[26];
        if (page == 0) {
            serial = LE32(h + 14);
            aFirst = aRegion.Read(body, 8);
        }
        for (std::size_t i = 0; i < lacing.size() && LE32(h + 14) == serial && packet < 2; ++i) {
            if (packet == 1 && lacing[i] > 0) {
                if (!runs.empty() && runs.back().FileAt + runs.back().Length == body) {
                    runs.back().Length += lacing[i];
                } else {
                    runs.push_back({held, aRegion.Begin + body, lacing[i]});
                }
                held += lacing[i];
            }
            body += lacing[i];
            packet += lacing[i] < 255 ? 1 : 0;
        }
        at = at + PageHeaderBytes + h[26];
        for (const std::uint8_t l : lacing) {
            at += l;
        }
    }
    return runs;
}

} // namespace

void ReadOggComments(const TRegion& aRegion, TTagGather& aGather) {
    TBytes first;
    std::vector<TRun> runs = MapCommentPacket(aRegion, first);
    const std::int64_t start = CommentsStart(first);
    if (start < 0 || runs.empty()) {
        return;
    }
    TPacketSource packet(*aRegion.Source, std::move(runs));
    ReadVorbisComment(TRegion::Whole(packet).Part(start), aGather);
}

} // namespace pellmar::tags
