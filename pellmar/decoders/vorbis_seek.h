// Ogg Vorbis through the reference library's file layer, which goes to any frame exactly, for the
// reads after a seek: libsndfile 1.2.0's own seek of Ogg Vorbis lands up to 52 frames away from
// the frame asked for and decodes garbage where it lands (measured on files of oggenc, sox and
// ffmpeg), while both layers decode the same packets with the same library to the same samples.
#pragma once

#include "byte_source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pellmar {

class TVorbisSeek {
public:
    // The file layer over aSource, where it reads one stream of aChannels channels and aFrames
    // frames, as libsndfile counts them; nil otherwise. Reads aSource at a place of its own, and
    // leaves aSource's position for libsndfile.
    static std::unique_ptr<TVorbisSeek> Open(TByteSource& aSource, std::int64_t aFrames,
                                             int aChannels);
    ~TVorbisSeek();
    TVorbisSeek(const TVorbisSeek&) = delete;
    TVorbisSeek& operator=(const TVorbisSeek&) = delete;

    // The next read starts at aFrame; false where the library cannot go there.
    bool Seek(std::int64_t aFrame);
    // Up to aFrames interleaved frames; fewer at the end, or at a fault that Fault names.
    std::int64_t Read(float* aOut, std::int64_t aFrames);
    const std::string& Fault() const noexcept { return fFault; }

private:
    struct TFile;
    TVorbisSeek(TByteSource& aSource, int aChannels);

    TByteSource& fSource; // not owned
    std::int64_t fCursor = 0;
    int fChannels;
    std::unique_ptr<TFile> fFile;
    std::string fFault;
};

} // namespace pellmar
