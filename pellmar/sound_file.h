// A sound file as its decoder reads it: an owned handle that hands out frames chunk by chunk,
// 16-bit or floating point, and can start again from the first frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;

namespace openal {
struct TWaveDescription;
}

namespace pellmar {

// What a file's samples are decoded to: 16-bit for sources of 16 bits or fewer, floating point
// for wider and floating-point ones, so that nothing of a sample is lost.
enum class TSampleType { Short, Float };

// Where a channel of a frame is meant to sound, as the file names it.
enum class TChannel {
    Unnamed, // the file names no place for its channels
    Mono,
    FrontLeft,
    FrontRight,
    FrontCenter,
    LowFrequency,
    BackLeft,
    BackRight,
    BackCenter,
    SideLeft,
    SideRight,
    Other, // a place that no speaker layout of the audio library has
};

// Everything the decoder tells of a file's sound, before any of it is read.
struct TSoundInfo {
    std::int64_t Frames = 0;
    int SampleRate = 0;
    int Channels = 0;
    TSampleType Samples = TSampleType::Short;
    bool Ambisonic = false;          // first-order B-format: W, X, Y (and Z) in that order
    std::vector<TChannel> Placement; // one per channel; empty where the file names none
};

// One open sound file. Reads raise toolkit::Exception naming the file and the reason; nothing
// read is ever other than the file's samples.
class TSoundFile {
public:
    // Opens aFileName. Raises EFOpenError when it cannot be opened, Exception naming the file and
    // the decoder's reason when it holds no sound that the decoder reads.
    static TSoundFile Open(const std::string& aFileName);
    // Reads the bytes of a whole file held in memory; aName stands for the file in messages. The
    // bytes must outlive the object.
    static TSoundFile OpenMemory(std::span<const std::uint8_t> aBytes, const std::string& aName);

    TSoundFile(TSoundFile&&) noexcept;
    TSoundFile& operator=(TSoundFile&&) noexcept;
    ~TSoundFile();

    const TSoundInfo& Info() const noexcept { return fInfo; }
    // The expanded path, as messages name the file.
    const std::string& FileName() const noexcept { return fFileName; }

    // Reads up to aFrames whole frames into aOut (room for aFrames * Channels samples) and gives
    // the count read: fewer only at the end of the sound. Raises Exception on a read error, and
    // when the file was cut short under the reader, naming the file and what happened.
    std::int64_t Read(std::int16_t* aOut, std::int64_t aFrames);
    std::int64_t Read(float* aOut, std::int64_t aFrames);

    // The next read starts at the first frame again.
    void Rewind();

    // The bytes that the decoder reads: a file or memory.
    struct TSource;

private:
    struct TClose {
        void operator()(sf_private_tag* aFile) const noexcept;
    };
    using THandle = std::unique_ptr<sf_private_tag, TClose>;

    struct TImaReader;

    TSoundFile(std::unique_ptr<TSource> aSource, std::string aFileName);
    // Opens the decoder on the source from its start; false, with the decoder's reason, when it
    // does not read it.
    bool OpenDecoder(std::string& aReason);
    // Reads the file block by block where it is IMA ADPCM of more than two channels; false for
    // any other file.
    bool OpenImaAdpcm(const openal::TWaveDescription& aWave);
    template <typename Sample> std::int64_t ReadFrames(Sample* aOut, std::int64_t aFrames);
    // After a read of aRead frames that ended before the sound's end: raises for what cut it.
    void CheckShortRead(std::int64_t aRead);

    std::unique_ptr<TSource> fSource;
    std::unique_ptr<TSource> fView;   // what the decoder reads of a wave file, over fSource
    THandle fHandle;                  // closed before the source it reads
    std::unique_ptr<TImaReader> fIma; // in place of the handle, for multichannel IMA ADPCM
    std::string fFileName;
    TSoundInfo fInfo;
    bool fSeekable = false;
    std::int64_t fPosition = 0; // frames handed out since the open or the last rewind
};

} // namespace pellmar
