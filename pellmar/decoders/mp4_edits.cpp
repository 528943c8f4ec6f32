// The walk over an MP4 file's boxes that finds its first sound track's time scale and edit list.
#include "mp4_edits.h"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/macros.h>
#include <libavutil/mathematics.h>
}

namespace pellmar::detail {
namespace {

constexpr std::uint32_t BoxType(const char (&aName)[5]) {
    return MKBETAG(aName[0], aName[1], aName[2], aName[3]);
}

// Reads the MP4 boxes of a byte range one after the other, each box's type and where its body
// lies; a box that does not fit its parent ends the walk.
class TBoxWalk {
public:
    TBoxWalk(TByteSource& aSource, std::int64_t aStart, std::int64_t aEnd)
        : fSource(aSource), fNext(aStart), fEnd(aEnd) {}

    bool Next() {
        // A real header has tens of boxes at a level; a crafted file is not walked for long.
        constexpr int MostBoxes = 4096;
        std::uint8_t head[16];
        if (++fCount > MostBoxes || fEnd - fNext < 8 || !Read(fNext, head, 8)) {
            return false;
        }
        Type = AV_RB32(head + 4);
        std::uint64_t size = AV_RB32(head);
        Body = fNext + 8;
        if (size == 1) {
            if (fEnd - fNext < 16 || !Read(fNext + 8, head + 8, 8)) {
                return false;
            }
            size = AV_RB64(head + 8);
            Body = fNext + 16;
        } else if (size == 0) {
            size = static_cast<std::uint64_t>(fEnd - fNext);
        }
        if (size < static_cast<std::uint64_t>(Body - fNext) ||
            size > static_cast<std::uint64_t>(fEnd - fNext)) {
            return false;
        }
        End = fNext + static_cast<std::int64_t>(size);
        fNext = End;
        return true;
    }

    // Reads aCount bytes of the current box's body from aOffset in it.
    bool ReadBody(std::int64_t aOffset, std::uint8_t* aOut, std::int64_t aCount) {
        return aOffset >= 0 && aCount <= End - Body - aOffset && Read(Body + aOffset, aOut, aCount);
    }

    std::uint32_t Type = 0;
    std::int64_t Body = 0;
    std::int64_t End = 0;

private:
    bool Read(std::int64_t aAt, std::uint8_t* aOut, std::int64_t aCount) {
        fSource.Position = aAt;
        return fSource.ReadAt(aOut, aCount) == aCount;
    }

    TByteSource& fSource;
    std::int64_t fNext;
    std::int64_t fEnd;
    int fCount = 0;
};

// One edit list's only edit: false where the list holds another count of edits, or its edit
// does not play the media from a point at normal speed.
bool ReadEditList(TBoxWalk& aList, std::int64_t& aSegment) {
    // Version, flags and the count, then one edit: its length in the movie's units, where it
    // starts in the track's, and its speed.
    std::uint8_t entry[28];
    if (!aList.ReadBody(0, entry, 8)) {
        return false;
    }
    const bool wide = entry[0] == 1;
    if (AV_RB32(entry + 4) != 1 || !aList.ReadBody(8, entry + 8, wide ? 20 : 12)) {
        return false;
    }
    std::int64_t start = 0;
    std::uint32_t speed = 0;
    if (wide) {
        aSegment = static_cast<std::int64_t>(AV_RB64(entry + 8));
        start = static_cast<std::int64_t>(AV_RB64(entry + 16));
        speed = AV_RB32(entry + 24);
    } else {
        aSegment = AV_RB32(entry + 8);
        start = static_cast<std::int32_t>(AV_RB32(entry + 12));
        speed = AV_RB32(entry + 16);
    }
    return start >= 0 && aSegment > 0 && speed == 0x10000;
}

// The edit list and time scale of one track: false where they are not plain.
bool ReadTrack(TByteSource& aSource, const TBoxWalk& aTrack, std::int64_t aMovieScale, bool& aSound,
               TMp4Edits& aEdits) {
    aSound = false;
    std::int64_t segment = -1;
    bool edits = false;
    TBoxWalk walk(aSource, aTrack.Body, aTrack.End);
    while (walk.Next()) {
        if (walk.Type == BoxType("edts")) {
            TBoxWalk inner(aSource, walk.Body, walk.End);
            while (inner.Next()) {
                if (inner.Type != BoxType("elst")) {
                    continue;
                }
                if (edits || !ReadEditList(inner, segment)) {
                    return false;
                }
                edits = true;
            }
        } else if (walk.Type == BoxType("mdia")) {
            TBoxWalk inner(aSource, walk.Body, walk.End);
            while (inner.Next()) {
                std::uint8_t body[24];
                if (inner.Type == BoxType("hdlr") && inner.ReadBody(0, body, 12)) {
                    aSound = AV_RB32(body + 8) == BoxType("soun");
                } else if (inner.Type == BoxType("mdhd") && inner.ReadBody(0, body, 24)) {
                    aEdits.TimeScale = AV_RB32(body + (body[0] == 1 ? 20 : 12));
                }
            }
        }
    }
    if (aEdits.TimeScale <= 0 || (edits && aMovieScale <= 0)) {
        return false;
    }
    aEdits.Length = edits ? av_rescale(segment, aEdits.TimeScale, aMovieScale) : std::int64_t{-1};
    return aEdits.Length != 0;
}

} // namespace

TMp4Edits Mp4Edits(TByteSource& aSource) {
    TMp4Edits found;
    TBoxWalk top(aSource, 0, aSource.Length());
    while (top.Next()) {
        if (top.Type == BoxType("moof")) {
            return {};
        }
        if (top.Type != BoxType("moov")) {
            continue;
        }
        std::int64_t movieScale = 0;
        int tracks = 0;
        TBoxWalk walk(aSource, top.Body, top.End);
        while (walk.Next()) {
            if (walk.Type == BoxType("mvex")) {
                return {};
            }
            std::uint8_t body[24];
            if (walk.Type == BoxType("mvhd") && walk.ReadBody(0, body, 24)) {
                movieScale = AV_RB32(body + (body[0] == 1 ? 20 : 12));
            } else if (walk.Type == BoxType("trak")) {
                TMp4Edits track;
                bool sound = false;
                const bool plain = ReadTrack(aSource, walk, movieScale, sound, track);
                if (sound && found.Track < 0) {
                    if (!plain) {
                        return {};
                    }
                    found = track;
                    found.Track = tracks;
                }
                ++tracks;
            }
        }
        found.Plain = found.Track >= 0;
        return found;
    }
    return {};
}

} // namespace pellmar::detail
