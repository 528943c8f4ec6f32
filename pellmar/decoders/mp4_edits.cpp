// The walk over an MP4 file's boxes that finds its first sound track's time scale and edit list,
// through one window of the file and within one budget for the whole walk.
#include "mp4_edits.h"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/macros.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>

namespace pellmar::detail {
namespace {

constexpr std::uint32_t BoxType(const char (&aName)[5]) {
    return MKBETAG(aName[0], aName[1], aName[2], aName[3]);
}

// The file as every walker of one walk reads it: through a window, so that a box's header is
// rarely a read of its own, and within the walk's budget of boxes and bytes.
class TBoxReader {
public:
    explicit TBoxReader(TByteSource& aSource) : fSource(aSource), fLength(aSource.Length()) {}

    std::int64_t Length() const { return fLength; }
    // Whether the budget allows one box more; once it does not, every read fails.
    bool CountBox() {
        fSpent = fSpent || ++fBoxes > Mp4MostBoxes;
        return !fSpent;
    }
    bool Spent() const { return fSpent; }

    // aCount bytes from aAt, no more than a window; false at a failed read, the file's end or the
    // budget's.
    bool Read(std::int64_t aAt, std::uint8_t* aOut, std::int64_t aCount) {
        if (aAt < fStart || aAt + aCount > fStart + fHeld) {
            Fill(aAt);
        }
        if (fSpent || aAt < fStart || aAt + aCount > fStart + fHeld) {
            return false;
        }
        std::memcpy(aOut, fWindow + (aAt - fStart), static_cast<std::size_t>(aCount));
        return true;
    }

private:
    void Fill(std::int64_t aAt) {
        fHeld = 0;
        fStart = aAt;
        const std::int64_t count = std::min(Mp4WindowBytes, fLength - aAt);
        fBytes += std::max<std::int64_t>(count, 0);
        fSpent = fSpent || fBytes > Mp4MostBytes;
        if (fSpent || count <= 0) {
            return;
        }
        fSource.Position = aAt;
        fHeld = fSource.ReadAt(fWindow, count);
    }

    TByteSource& fSource;
    std::int64_t fLength;
    std::uint8_t fWindow[Mp4WindowBytes];
    std::int64_t fStart = 0;
    std::int64_t fHeld = 0;
    int fBoxes = 0;
    std::int64_t fBytes = 0;
    bool fSpent = false;
};

// Reads the MP4 boxes of a byte range one after the other, each box's type and where its body
// lies; a box that does not fit its parent ends the walk.
class TBoxWalk {
public:
    TBoxWalk(TBoxReader& aReader, std::int64_t aStart, std::int64_t aEnd)
        : fReader(aReader), fNext(aStart), fEnd(aEnd) {}

    bool Next() {
        std::uint8_t head[16];
        if (fEnd - fNext < 8 || !fReader.CountBox() || !fReader.Read(fNext, head, 8)) {
            return false;
        }
        Type = AV_RB32(head + 4);
        std::uint64_t size = AV_RB32(head);
        Body = fNext + 8;
        if (size == 1) {
            if (fEnd - fNext < 16 || !fReader.Read(fNext + 8, head + 8, 8)) {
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

    // The walker of the current box's body.
    TBoxWalk Inside() const { return TBoxWalk(fReader, Body, End); }

    // Reads aCount bytes of the current box's body from aOffset in it.
    bool ReadBody(std::int64_t aOffset, std::uint8_t* aOut, std::int64_t aCount) {
        return aOffset >= 0 && aCount <= End - Body - aOffset &&
               fReader.Read(Body + aOffset, aOut, aCount);
    }

    std::uint32_t Type = 0;
    std::int64_t Body = 0;
    std::int64_t End = 0;

private:
    TBoxReader& fReader;
    std::int64_t fNext;
    std::int64_t fEnd;
};

// One edit list's only edit, its length in the movie's units and where it starts in the track's:
// false where the list holds another count of edits, or its edit does not play the media from a
// point at normal speed.
bool ReadEditList(TBoxWalk& aList, std::int64_t& aSegment, std::int64_t& aStart) {
    // Version, flags and the count, then one edit: its length, its start and its speed.
    std::uint8_t entry[28];
    if (!aList.ReadBody(0, entry, 8)) {
        return false;
    }
    const bool wide = entry[0] == 1;
    if (AV_RB32(entry + 4) != 1 || !aList.ReadBody(8, entry + 8, wide ? 20 : 12)) {
        return false;
    }
    std::uint32_t speed = 0;
    if (wide) {
        aSegment = static_cast<std::int64_t>(AV_RB64(entry + 8));
        aStart = static_cast<std::int64_t>(AV_RB64(entry + 16));
        speed = AV_RB32(entry + 24);
    } else {
        aSegment = AV_RB32(entry + 8);
        aStart = static_cast<std::int32_t>(AV_RB32(entry + 12));
        speed = AV_RB32(entry + 16);
    }
    return aStart >= 0 && aSegment > 0 && speed == 0x10000;
}

// The track's kind and time scale, from its media box.
void ReadMedia(TBoxWalk aMedia, bool& aSound, TMp4Edits& aEdits) {
    while (aMedia.Next()) {
        std::uint8_t body[24];
        if (aMedia.Type == BoxType("hdlr") && aMedia.ReadBody(0, body, 12)) {
            aSound = AV_RB32(body + 8) == BoxType("soun");
        } else if (aMedia.Type == BoxType("mdhd") && aMedia.ReadBody(0, body, 24)) {
            aEdits.TimeScale = AV_RB32(body + (body[0] == 1 ? 20 : 12));
        }
    }
}

// The edit list and time scale of one track: false where they are not plain.
bool ReadTrack(const TBoxWalk& aTrack, std::int64_t aMovieScale, bool& aSound, TMp4Edits& aEdits) {
    aSound = false;
    std::int64_t segment = -1;
    bool edits = false;
    TBoxWalk walk = aTrack.Inside();
    while (walk.Next()) {
        if (walk.Type == BoxType("edts")) {
            TBoxWalk inner = walk.Inside();
            while (inner.Next()) {
                if (inner.Type != BoxType("elst")) {
                    continue;
                }
                if (edits || !ReadEditList(inner, segment, aEdits.Start)) {
                    return false;
                }
                edits = true;
            }
        } else if (walk.Type == BoxType("mdia")) {
            ReadMedia(walk.Inside(), aSound, aEdits);
        }
    }
    if (aEdits.TimeScale <= 0 || (edits && aMovieScale <= 0)) {
        return false;
    }
    // As FFmpeg converts it, to the nearest unit of the track.
    aEdits.Length = edits ? av_rescale(segment, aEdits.TimeScale, aMovieScale) : std::int64_t{-1};
    return aEdits.Length != 0 && aEdits.Start / aEdits.TimeScale < Mp4MostPlainStartSeconds;
}

// The first sound track's edits from the movie box; not plain where the movie is fragmented.
TMp4Edits ReadMovie(const TBoxWalk& aMovie) {
    TMp4Edits found;
    std::int64_t movieScale = 0;
    int tracks = 0;
    TBoxWalk walk = aMovie.Inside();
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
            const bool plain = ReadTrack(walk, movieScale, sound, track);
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

} // namespace

TMp4Edits Mp4Edits(TByteSource& aSource) {
    TBoxReader reader(aSource);
    TMp4Edits found;
    bool movie = false;
    // Past the movie box too: fragments after it make it a fragmented file, whatever it says.
    TBoxWalk top(reader, 0, reader.Length());
    while (top.Next()) {
        if (top.Type == BoxType("moof") || (movie && top.Type == BoxType("moov"))) {
            return {};
        }
        if (top.Type == BoxType("moov")) {
            movie = true;
            found = ReadMovie(top);
            if (!found.Plain) {
                return {};
            }
        }
    }
    return reader.Spent() ? TMp4Edits{} : found;
}

} // namespace pellmar::detail
