// The reference library's Vorbis file layer over a byte source, at a place of its own in it.
#include "vorbis_seek.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace pellmar {

// Decodes one Ogg Vorbis stream through vorbisfile, whose callbacks read the shared byte source at
// fCursor instead of the source's own position. Open wires the callbacks and hands out an object
// only when the stream matches the expected channels and frames. After that, Seek sets the frame
// where the next Read starts, and Read copies the library's per-channel floats into interleaved
// output.
struct TVorbisSeek::TFile {
    OggVorbis_File File{};
    bool Open = false;
};

namespace {

TVorbisSeek& Of(void* aSelf) {
    return *static_cast<TVorbisSeek*>(aSelf);
}

} // namespace

TVorbisSeek::TVorbisSeek(TByteSource& aSource, int aChannels)
    : fSource(aSource), fChannels(aChannels), fFile(std::make_unique<TFile>()) {}

TVorbisSeek::~TVorbisSeek() {
    // ov_clear is due only after a successful open; a failed ov_open_callbacks has already
    // released its own state.
    if (fFile->Open) {
        ov_clear(&fFile->File);
    }
}

std::unique_ptr<TVorbisSeek> TVorbisSeek::Open(TByteSource& aSource, std::int64_t aFrames,
                                               int aChannels) {
    std::unique_ptr<TVorbisSeek> seek(new TVorbisSeek(aSource, aChannels));
    // The callbacks read the source at the layer's own place and put the source's position back,
    // so that libsndfile finds it where it left it.
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* aBuffer, std::size_t aSize, std::size_t aCount,
                             void* aSelf) -> std::size_t {
        TVorbisSeek& self = Of(aSelf);
        const std::int64_t kept = self.fSource.Position;
        self.fSource.Position = self.fCursor;
        const std::int64_t read =
            self.fSource.ReadAt(aBuffer, static_cast<std::int64_t>(aSize * aCount));
        self.fSource.Position = kept;
        self.fCursor += read;
        // vorbisfile takes a return of 0 as the end of the data unless errno is set, so the
        // source's error is passed on there.
        if (read <= 0 && self.fSource.Error != 0) {
            errno = self.fSource.Error;
        }
        return aSize == 0 ? 0 : static_cast<std::size_t>(read) / aSize;
    };
    callbacks.seek_func = [](void* aSelf, ogg_int64_t aOffset, int aWhence) -> int {
        TVorbisSeek& self = Of(aSelf);
        const std::int64_t base = aWhence == SEEK_CUR   ? self.fCursor
                                  : aWhence == SEEK_END ? self.fSource.Length()
                                                        : 0;
        // A refused move leaves the cursor alone: from 100, an offset of -120 with SEEK_CUR gives
        // -20, and the cursor stays at 100.
        if (base + aOffset < 0) {
            return -1;
        }
        self.fCursor = base + aOffset;
        return 0;
    };
    // Without a close callback, ov_clear leaves the source open, which this object does not own.
    callbacks.close_func = nullptr;
    callbacks.tell_func = [](void* aSelf) -> long { return static_cast<long>(Of(aSelf).fCursor); };
    // The library keeps this raw pointer for its callbacks; it stays valid because moving the
    // unique_ptr does not move the object.
    if (ov_open_callbacks(seek.get(), &seek->fFile->File, nullptr, 0, callbacks) != 0) {
        return nullptr;
    }
    seek->fFile->Open = true;
    OggVorbis_File& file = seek->fFile->File;
    const vorbis_info* info = ov_info(&file, -1);
    if (ov_seekable(&file) == 0 || ov_streams(&file) != 1 || info == nullptr ||
        info->channels != aChannels || ov_pcm_total(&file, -1) != aFrames) {
        return nullptr;
    }
    return seek;
}

bool TVorbisSeek::Seek(std::int64_t aFrame) {
    fFault.clear();
    return ov_pcm_seek(&fFile->File, aFrame) == 0;
}

std::int64_t TVorbisSeek::Read(float* aOut, std::int64_t aFrames) {
    std::int64_t done = 0;
    while (done < aFrames) {
        float** channels = nullptr;
        int stream = 0;
        // The library may return fewer frames than wanted, so the loop asks again for the rest.
        const int want = static_cast<int>(std::min<std::int64_t>(aFrames - done, 4096));
        const long read = ov_read_float(&fFile->File, &channels, want, &stream);
        if (read == OV_HOLE) {
            // A gap in the pages, which libsndfile's reading passes over too.
            continue;
        }
        if (read < 0) {
            // Frames decoded before the fault are still returned; Fault tells this short read from
            // the end of the stream.
            fFault = "its Vorbis sound cannot be decoded on";
            break;
        }
        if (read == 0) {
            break;
        }
        for (long f = 0; f < read; ++f) {
            for (int c = 0; c < fChannels; ++c) {
                // In stereo with done 4096, f 1 and c 1, the sample goes to index 8195.
                aOut[(done + f) * fChannels + c] = channels[c][f];
            }
        }
        done += read;
    }
    return done;
}

} // namespace pellmar
