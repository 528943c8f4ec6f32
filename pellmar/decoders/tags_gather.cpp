// Gathering cleaned texts and whole pictures from one reading of tags, and merging two readings.
#include "tags_gather.h"

#include "tags_picture.h"
#include "tags_text.h"

#include <algorithm>
#include <memory>

namespace pellmar::tags {
namespace {

// The test is on the field, which holds only cleaned text. A text that cleans to nothing leaves it
// empty, so the next one still gets its turn.
void KeepFirst(std::string& aField, std::string_view aText) {
    if (aField.empty()) {
        aField = CleanText(aText);
    }
}

void AddTo(std::vector<std::string>& aList, std::string_view aText) {
    std::string text = CleanText(aText);
    // Repeats are compared after cleaning, byte for byte: "Ann " and "Ann" are one entry, "ann" is
    // another.
    if (!text.empty() && aList.size() < MostArtists &&
        std::find(aList.begin(), aList.end(), text) == aList.end()) {
        aList.push_back(std::move(text));
    }
}

} // namespace

void TTagGather::Title(std::string_view aText) {
    KeepFirst(fTags.Title, aText);
}

void TTagGather::Album(std::string_view aText) {
    KeepFirst(fTags.Album, aText);
}

void TTagGather::Artist(std::string_view aText) {
    AddTo(fTags.Artists, aText);
}

void TTagGather::AlbumArtist(std::string_view aText) {
    AddTo(fAlbumArtists, aText);
}

void TTagGather::Picture(TBytes aBytes, std::string_view aDeclared, bool aFront) {
    if (!WantsPicture(aFront) || aBytes.size() > static_cast<std::size_t>(CoverBytesLimit)) {
        return;
    }
    const std::string_view found = WholeImageType(aBytes);
    if (found.empty()) {
        return;
    }
    // Nothing has changed up to here, so a damaged front cover does not displace a picture already
    // kept.
    fTags.CoverType = CoverType(aDeclared, found);
    fTags.Cover = std::make_shared<const TBytes>(std::move(aBytes));
    fFront = aFront;
}

TSoundTags TTagGather::Take() {
    // Decided only here, because an artist may still come after the album artist.
    if (fTags.Artists.empty()) {
        fTags.Artists = std::move(fAlbumArtists);
    }
    TSoundTags tags = std::move(fTags);
    // A moved-from object's content is not specified, so the state is reset by hand before another
    // reading.
    fTags = {};
    fAlbumArtists.clear();
    fFront = false;
    return tags;
}

void Merge(TSoundTags& aInto, TSoundTags aFrom) {
    if (aInto.Title.empty()) {
        aInto.Title = std::move(aFrom.Title);
    }
    if (aInto.Artists.empty()) {
        aInto.Artists = std::move(aFrom.Artists);
    }
    if (aInto.Album.empty()) {
        aInto.Album = std::move(aFrom.Album);
    }
    // Bytes and type move together, so the type describes the cover it sits beside.
    if (!aInto.Cover && aFrom.Cover) {
        aInto.Cover = std::move(aFrom.Cover);
        aInto.CoverType = std::move(aFrom.CoverType);
    }
}

} // namespace pellmar::tags
