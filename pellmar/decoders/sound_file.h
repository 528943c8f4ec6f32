// A sound file as pellmar reads it: an owned byte source and the decoder that the decoder table
// chose for it, handing out frames chunk by chunk, 16-bit or floating point, and starting again
// from the first frame.
#pragma once

#include "byte_source.h"
#include "decoder.h"
#include "decoder_table.h"
#include "sound_info.h"
#include "wave_view.h"
#include "wrapped_stream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pellmar {

// One open sound file. Nothing read is ever other than the file's samples; where the decoder
// stops before the end of the sound, the frames before the stop are handed out and Damage names
// the file and the reason.
class TSoundFile {
public:
    // Opens aFileName. Raises EFOpenError when it cannot be opened, Exception naming the file and
    // the reason when it cannot be read or holds no sound that a decoder reads.
    static TSoundFile Open(const std::string& aFileName);
    // Reads the bytes of a whole file held in memory; aName stands for the file in messages. The
    // bytes must outlive the object.
    static TSoundFile OpenMemory(std::span<const std::uint8_t> aBytes, const std::string& aName);

    // The decoder and the view keep pointing to the source they were opened on, which moves with
    // them; an assignment would free a source that a decoder still reads, so there is none.
    TSoundFile(TSoundFile&&) noexcept;
    TSoundFile& operator=(TSoundFile&&) = delete;
    ~TSoundFile();

    const TSoundInfo& Info() const noexcept { return fDecoder->Info(); }
    // The expanded path, as messages name the file.
    const std::string& FileName() const noexcept { return fFileName; }
    // What the file is, as the decoder table knows it.
    const char* Kind() const noexcept { return fKind; }

    // Reads up to aFrames whole frames into aOut (room for aFrames * Channels samples) and gives
    // the count read: fewer only where the decoder stops, at the end of the sound or at damage (a
    // read error, the file cut short under the reader, data that the decoder finds broken). The
    // frames before damage are handed out, Damage then names it, and every later read gives none
    // until the next rewind: the sound ends there as if the file did.
    std::int64_t Read(std::int16_t* aOut, std::int64_t aFrames);
    std::int64_t Read(float* aOut, std::int64_t aFrames);

    // What stopped the reads before the end of the sound, as a report that names the file and
    // the last frame handed out; empty while nothing has, and after a rewind.
    const std::string& Damage() const noexcept { return fDamage; }

    // The next read starts at the first frame again. Raises Exception when the file no longer
    // reads as it did.
    void Rewind();
    // The next read starts at frame aFrame (0 or more) of the sound, exact to the sample; gives
    // the frame it lands on, which is less only where the sound ends before aFrame (at its end,
    // or at damage, which Damage then names). Raises as Rewind does.
    std::int64_t Seek(std::int64_t aFrame);
    // The frame that the next read starts at: those handed out since the open, the last rewind
    // or the last seek's landing.
    std::int64_t Position() const noexcept { return fPosition; }

private:
    TSoundFile(std::unique_ptr<TByteSource> aSource, std::string aFileName);
    // Raises the refusal of a decoder (or aTold in its place) as the file's, or its read error.
    [[noreturn]] void Refused(const TRefusal& aRefusal, const std::string& aTold = "") const;
    // Opens the file with libsndfile, else with FFmpeg's decoder: the table's rows for files that
    // either may read.
    void OpenEither(const TDecoderRow& aRow);
    // Opens the file with FFmpeg's decoder, inside its fence, after libsndfile's refusal aFirst;
    // where FFmpeg refuses it too, raises the better reason: aOwnWords (what the file's own
    // chunks say is wrong), else FFmpeg's where it opened the container, else aFirstWords.
    void OpenAfterRefusal(const TDecoderRow& aRow, const TRefusal& aFirst,
                          const std::string& aOwnWords, const std::string& aFirstWords);
    // Opens FFmpeg's decoder on the file, for the table's rows of files that only it reads.
    void OpenFfmpeg(const TDecoderRow& aRow);
    // Opens FFmpeg's decoder on the stream that a wave file's samples carry.
    void OpenCarried(const TCarriedStream& aCarried, const openal::TWaveDescription& aWave);
    template <typename Sample> std::int64_t ReadFrames(Sample* aOut, std::int64_t aFrames);
    // After a read of aRead frames that ended before aFrames: what cut it, empty at the end of
    // the sound.
    std::string ShortReadDamage(std::int64_t aRead) const;

    // Freed in reverse: the decoder before the view it reads, the view before the file.
    std::unique_ptr<TByteSource> fSource;
    std::unique_ptr<TWaveView> fView;      // what libsndfile reads of a wave file, over fSource
    std::unique_ptr<TByteSource> fCarried; // what FFmpeg reads of DTS in 14-bit words, over fSource
    std::unique_ptr<TDecoder> fDecoder;
    std::string fFileName;
    const char* fKind = "";
    std::int64_t fPosition = 0; // frames handed out since the open or the last rewind
    std::string fDamage;
};

} // namespace pellmar
