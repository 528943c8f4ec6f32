// What one reading of a file's tags gathers, each text cleaned and each picture checked as it
// comes, and the bounds that every reader of tags keeps.
#pragma once

#include "sound_info.h"
#include "tags_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellmar::tags {

// The most artists kept: a list longer than any credit line of a track.
inline constexpr std::size_t MostArtists = 16;
// The most of one text that is read, whatever size its tag gives it: room for TextCharacters
// characters of UTF-16 in each of MostArtists values.
inline constexpr std::int64_t TextBytesRead = 32 * 1024;
// The largest cover kept: a scan of a sleeve at print resolution is 5 MB to 10 MB.
inline constexpr std::int64_t CoverBytesLimit = 16 * 1024 * 1024;
// The most frames, comments, blocks, chunks or items walked in one tag, so that a tag of
// millions of empty entries takes no longer to pass over than a large one.
inline constexpr int EntriesWalked = 4096;

class TTagGather {
public:
    // The first title and the first album that have text after cleaning are kept.
    void Title(std::string_view aText);
    void Album(std::string_view aText);
    // An artist, in the order told; empties and repeats are dropped.
    void Artist(std::string_view aText);
    // Kept as the artists where the tag names none.
    void AlbumArtist(std::string_view aText);
    // Whether a picture would be kept: none yet, or a front cover where the one kept is not.
    bool WantsPicture(bool aFront) const noexcept { return !fTags.Cover || (aFront && !fFront); }
    // A picture, kept where WantsPicture and where it is a whole image (its kind from its bytes,
    // its media type as CoverType gives it); aDeclared is the type the tag names, or empty.
    void Picture(TBytes aBytes, std::string_view aDeclared, bool aFront);

    // What was gathered; the gatherer is empty after.
    TSoundTags Take();

private:
    TSoundTags fTags;
    std::vector<std::string> fAlbumArtists;
    bool fFront = false;
};

// What aInto lacks, taken from aFrom: each text, the artists as a whole list, the cover with its
// type.
void Merge(TSoundTags& aInto, TSoundTags aFrom);

} // namespace pellmar::tags
