// Which of our tag readers read a file, by its first bytes, and in which order their findings
// are trusted.
#include "tags_file.h"

#include "tags_readers.h"

namespace pellmar {
namespace {

using namespace tags;

// Restores the source's position and error, which its decoder reads by, when the tags are read.
class TKeepPlace {
public:
    explicit TKeepPlace(TByteSource& aSource)
        : fSource(aSource), fPosition(aSource.Position), fError(aSource.Error) {}
    ~TKeepPlace() {
        fSource.Position = fPosition;
        fSource.Error = fError;
    }
    TKeepPlace(const TKeepPlace&) = delete;
    TKeepPlace& operator=(const TKeepPlace&) = delete;

private:
    TByteSource& fSource;
    std::int64_t fPosition;
    int fError;
};

// The formats that carry APE and ID3v1 tags at their end, by their first bytes after any ID3v2
// tag: MPEG audio and ADTS, FLAC, Monkey's Audio, WavPack, Musepack and TTA. No other format's
// last bytes are taken for a tag, which a sound's samples could look like.
bool CarriesEndTags(std::span<const std::uint8_t> aHead, bool aTagged) {
    if (aHead.size() >= 2 && aHead[0] == 0xFF && (aHead[1] & 0xE0) == 0xE0) {
        return true;
    }
    return aTagged || HasAt(aHead, 0, "fLaC", 4) || HasAt(aHead, 0, "MAC ", 4) ||
           HasAt(aHead, 0, "wvpk", 4) || HasAt(aHead, 0, "MPCK", 4) || HasAt(aHead, 0, "MP+", 3) ||
           HasAt(aHead, 0, "TTA1", 4);
}

} // namespace

TSoundTags ReadFileTags(TByteSource& aSource) {
    const TKeepPlace keep(aSource);
    const TRegion file = TRegion::Whole(aSource);
    const TBytes start = file.Read(0, 12);
    if (HasAt(start, 8, "WAVE", 4)) {
        return ReadRiffTags(file);
    }
    if (HasAt(start, 0, "FORM", 4) && (HasAt(start, 8, "AIFF", 4) || HasAt(start, 8, "AIFC", 4))) {
        return ReadAiffTags(file);
    }
    // A container's own tags first, as its writers mean them to be read; then an ID3v2 tag
    // before it, then the tags at its end.
    TTagGather own, id3v2, ape, id3v1;
    const std::int64_t tagged = Id3v2Size(file);
    ReadId3v2(file, id3v2);
    const TRegion rest = file.Part(tagged);
    const TBytes head = rest.Read(0, 4);
    if (HasAt(head, 0, "fLaC", 4)) {
        ReadFlacBlocks(rest, own);
    } else if (HasAt(start, 0, "OggS", 4)) {
        ReadOggComments(file, own);
    }
    if (CarriesEndTags(head, tagged > 0)) {
        ReadApe(rest, ape);
        ReadId3v1(rest, id3v1);
    }
    TSoundTags found = own.Take();
    Merge(found, id3v2.Take());
    Merge(found, ape.Take());
    Merge(found, id3v1.Take());
    return found;
}

} // namespace pellmar
