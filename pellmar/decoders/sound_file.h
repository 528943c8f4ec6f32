// A sound file as pellmar reads it: an owned byte source and the decoder that the decoder table
// chose for it, handing out frames chunk by chunk, 16-bit or floating point, and starting again
// from the first frame.
#pragma once

#include "byte_source.h"
#include "decoder.h"
#include "sound_info.h"
#include "wave_view.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pellmar {

// One open sound file. Reads raise toolkit::Exception naming the file and the reason; nothing
// read is ever other than the file's samples.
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
    // the count read: fewer only where the decoder stops. Raises Exception on a read error, and
    // when the file was cut short under the reader, naming the file and what happened.
    std::int64_t Read(std::int16_t* aOut, std::int64_t aFrames);
    std::int64_t Read(float* aOut, std::int64_t aFrames);

    // The next read starts at the first frame again. Raises Exception when the file no longer
    // reads as it did.
    void Rewind();

private:
    TSoundFile(std::unique_ptr<TByteSource> aSource, std::string aFileName);
    template <typename Sample> std::int64_t ReadFrames(Sample* aOut, std::int64_t aFrames);
    // After a read of aRead frames that ended before aFrames: raises for what cut it.
    void CheckShortRead(std::int64_t aRead);

    // Freed in reverse: the decoder before the view it reads, the view before the file.
    std::unique_ptr<TByteSource> fSource;
    std::unique_ptr<TWaveView> fView; // what libsndfile reads of a wave file, over fSource
    std::unique_ptr<TDecoder> fDecoder;
    std::string fFileName;
    const char* fKind = "";
    std::int64_t fPosition = 0; // frames handed out since the open or the last rewind
};

} // namespace pellmar
