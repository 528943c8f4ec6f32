// The decoder over libsndfile: wave (through its view), AIFF, AU, CAF, W64, FLAC and the other
// formats that libsndfile reads exactly.
#pragma once

#include "byte_source.h"
#include "decoder.h"
#include "vorbis_seek.h"

#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

namespace pellmar {

class TSndfileDecoder final : public TDecoder {
public:
    // Opens libsndfile on aSource from its start. aFrameLimit, where not negative, is the count of
    // frames that the source holds when libsndfile would hand out more (a last partial block that
    // it decodes as a whole one). aTagged, where not nil, is where the file's tags are read, where
    // aSource shows none of them (a wave file's view). Raises TRefusal with libsndfile's reason in
    // words.
    explicit TSndfileDecoder(TByteSource& aSource, std::int64_t aFrameLimit = -1,
                             TByteSource* aTagged = nullptr);
    ~TSndfileDecoder() override;

    std::int64_t Read(std::int16_t* aOut, std::int64_t aFrames) override;
    std::int64_t Read(float* aOut, std::int64_t aFrames) override;
    // A file that cannot seek (GSM 6.10 in a wave file, for one) is opened afresh, and refused
    // when its channels or rate are no longer those it had.
    void Rewind() override;
    // libsndfile's own seek where it is exact (PCM, floating point, the laws, IMA and MS ADPCM,
    // FLAC, ALAC); Ogg Vorbis through the reference library's file layer; the reading default for
    // the rest (GSM 6.10, G.72x, the other ADPCMs, which libsndfile does not seek).
    std::int64_t Seek(std::int64_t aFrame) override;
    std::string Fault() const override;

private:
    struct TClose {
        void operator()(sf_private_tag* aFile) const noexcept;
    };
    using THandle = std::unique_ptr<sf_private_tag, TClose>;

    void OpenHandle();
    template <typename Sample> std::int64_t ReadFrames(Sample* aOut, std::int64_t aFrames);

    TByteSource& fSource; // not owned: it outlives the decoder
    THandle fHandle;
    std::int64_t fFrameLimit;
    std::int64_t fPosition = 0;
    bool fSeekable = false;
    bool fExactSeek = false; // libsndfile's seek of this encoding lands exactly
    bool fVorbis = false;
    // Ogg Vorbis after a seek: read by the file layer until the next rewind.
    std::unique_ptr<TVorbisSeek> fVorbisSeek;
    bool fVorbisTried = false;
    bool fVorbisReads = false;
    std::vector<float> fScratch; // the file layer's floats, for a read of 16-bit samples
};

} // namespace pellmar
