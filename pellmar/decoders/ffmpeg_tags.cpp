// FFmpeg's dictionaries of a file's tags and its attached pictures, gathered and cleaned as our
// own readers' findings are, and merged after them.
#include "ffmpeg_tags.h"

#include "tags_file.h"
#include "tags_gather.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <strings.h>

namespace pellmar::detail {
namespace {

// Every value of aKey in aDictionary, a key that a demuxer set more than once included.
template <typename Add>
void EachValue(const AVDictionary* aDictionary, const char* aKey, Add aAdd) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(aDictionary, aKey, entry, 0)) != nullptr) {
        aAdd(entry->value);
    }
}

// The keys by which FFmpeg's demuxers name these fields in every container (MP4's ©nam, ©ART,
// ©alb and aART, Matroska's and ASF's, APE and ID3 items), without regard to case.
void GatherTexts(const AVDictionary* aDictionary, tags::TTagGather& aGather) {
    EachValue(aDictionary, "title", [&](const char* v) { aGather.Title(v); });
    EachValue(aDictionary, "artist", [&](const char* v) { aGather.Artist(v); });
    EachValue(aDictionary, "album_artist", [&](const char* v) { aGather.AlbumArtist(v); });
    EachValue(aDictionary, "album", [&](const char* v) { aGather.Album(v); });
}

const char* TypeOfCodec(AVCodecID aCodec) {
    switch (aCodec) {
    case AV_CODEC_ID_MJPEG:
        return "image/jpeg";
    case AV_CODEC_ID_PNG:
        return "image/png";
    case AV_CODEC_ID_GIF:
        return "image/gif";
    case AV_CODEC_ID_WEBP:
        return "image/webp";
    case AV_CODEC_ID_BMP:
        return "image/bmp";
    default:
        return "";
    }
}

// Whether an attached picture is the front cover: ID3's, FLAC's and ASF's picture type, as FFmpeg
// names it in the stream's comment; a Matroska attachment named cover.*, as its writers name it;
// an APE tag's front cover item.
bool IsFront(const AVDictionary* aMetadata) {
    const AVDictionaryEntry* comment = av_dict_get(aMetadata, "comment", nullptr, 0);
    const AVDictionaryEntry* file = av_dict_get(aMetadata, "filename", nullptr, 0);
    return (comment != nullptr && strcasecmp(comment->value, "Cover (front)") == 0) ||
           (file != nullptr && strncasecmp(file->value, "cover.", 6) == 0) ||
           av_dict_get(aMetadata, "Cover Art (Front)", nullptr, 0) != nullptr;
}

void GatherPictures(const AVFormatContext& aFormat, tags::TTagGather& aGather) {
    for (unsigned i = 0; i < aFormat.nb_streams; ++i) {
        const AVStream& stream = *aFormat.streams[i];
        const AVPacket& picture = stream.attached_pic;
        const bool front = IsFront(stream.metadata);
        if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || picture.data == nullptr ||
            picture.size <= 0 || picture.size > tags::CoverBytesLimit ||
            !aGather.WantsPicture(front)) {
            continue;
        }
        const AVDictionaryEntry* declared = av_dict_get(stream.metadata, "mimetype", nullptr, 0);
        aGather.Picture(
            tags::TBytes(picture.data, picture.data + picture.size),
            declared != nullptr ? declared->value : TypeOfCodec(stream.codecpar->codec_id), front);
    }
}

} // namespace

TSoundTags ReadTags(const AVFormatContext& aFormat, int aStream, TByteSource& aSource) {
    TSoundTags found = ReadFileTags(aSource);
    tags::TTagGather container, sound;
    GatherTexts(aFormat.metadata, container);
    if (aStream >= 0 && static_cast<unsigned>(aStream) < aFormat.nb_streams) {
        GatherTexts(aFormat.streams[aStream]->metadata, sound);
    }
    GatherPictures(aFormat, container);
    tags::Merge(found, container.Take());
    tags::Merge(found, sound.Take());
    return found;
}

} // namespace pellmar::detail
