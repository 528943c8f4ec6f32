// The rules that every read of the wave reader and every description of a wave file keep, whatever
// bytes they are given: checked by the fuzz target on each input and by the regular tests on every
// kept regression input.
#pragma once

#include "openal/openal.h"
#include "openal/wave_reader.h"
#include "toolkit/stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string.h> // memmem
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define WAVE_CHECKS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAVE_CHECKS_ADDRESS_SANITIZER 1
#endif
#endif

namespace wave_checks {

// Sees the heap requests of a stretch of code: the sanitizer's hooks in the fuzz target, the test
// program's own wrappers in the unit tests (heap_watch.h).
class HeapWatch {
public:
    virtual ~HeapWatch() = default;
    virtual void Begin() = 0;
    // The largest single request since Begin.
    virtual std::size_t End() = 0;
};

#if defined(WAVE_CHECKS_ADDRESS_SANITIZER)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*));

// The sanitizer calls these hooks on every allocation of the process; only the stretch between
// Begin and End is recorded. One thread reads at a time, so plain variables do.
class SanitizerHeapWatch final : public HeapWatch {
public:
    // False when the sanitizer has no room for another pair of hooks.
    static bool Install() {
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(&Allocated, &Freed) != 0;
        return installed;
    }
    void Begin() override {
        largest = 0;
        active = true;
    }
    std::size_t End() override {
        active = false;
        return largest;
    }

private:
    static void Allocated(const volatile void*, std::size_t size) {
        if (active) {
            largest = std::max(largest, size);
        }
    }
    static void Freed(const volatile void*) {}

    static inline bool active = false;
    static inline std::size_t largest = 0;
};

#endif

namespace detail {

// What the caller's variables hold before a read, so that the checks see which were written.
constexpr ALenum FormatMark = -7;
constexpr ALsizei SizeMark = -5;
constexpr ALsizei FrequencyMark = -3;
constexpr ALint LoopMark = 0x5A5A;
inline char dataMark;

// A header field as the reader sees it: bytes past the end of the input count as zero.
inline std::uint32_t FieldLE(std::span<const std::uint8_t> bytes, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        if (offset + i < bytes.size()) {
            value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
        }
    }
    return value;
}

struct Layout {
    ALenum format;
    ALsizei frameBytes;
};

// What the plain reader must make of a header, from the formats themselves rather than from the
// reader's table: the core formats are the layouts of one or two channels of 8 or 16 bits, each
// named by its channels and sample size (mono 8, mono 16, stereo 8, stereo 16 in that order of
// values), and a frame is one sample of each channel.
inline std::optional<Layout> ExpectedLayout(std::span<const std::uint8_t> bytes) {
    const std::uint32_t channels = FieldLE(bytes, 22, 2);
    const std::uint32_t bits = FieldLE(bytes, 34, 2);
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) {
        return std::nullopt;
    }
    const std::uint32_t sampleBytes = bits / 8;
    static_assert(AL_FORMAT_MONO16 == AL_FORMAT_MONO8 + 1 &&
                  AL_FORMAT_STEREO8 == AL_FORMAT_MONO8 + 2 &&
                  AL_FORMAT_STEREO16 == AL_FORMAT_MONO8 + 3);
    return Layout{static_cast<ALenum>(AL_FORMAT_MONO8 + 2 * (channels - 1) + (sampleBytes - 1)),
                  static_cast<ALsizei>(channels * sampleBytes)};
}

} // namespace detail

// Reads bytes once as a wave file from a memory stream and gives every rule that the read broke;
// none for a good read. The block handed over is given back before this returns. A read that never
// ends is left to the caller's clock (the fuzzer's time-out, the test runner's).
inline std::vector<std::string> ReadAndCheck(std::span<const std::uint8_t> bytes, HeapWatch* heap) {
    using namespace detail;
    std::vector<std::string> faults;
    const auto fault = [&](std::string what) { faults.push_back(std::move(what)); };

    ALenum format = FormatMark;
    ALvoid* data = &dataMark;
    ALsizei size = SizeMark;
    ALsizei frequency = FrequencyMark;
    ALint loop = LoopMark;
    toolkit::TMemoryStream stream(bytes);
    bool found = false;
    std::size_t largest = 0;
    if (heap != nullptr) {
        heap->Begin();
    }
    try {
        found = openal::ReadWaveStream(stream, format, data, size, frequency, loop);
    } catch (const std::exception& error) {
        fault(std::string("the read raised: ") + error.what());
    }
    if (heap != nullptr) {
        largest = heap->End();
    }

    if (largest > bytes.size()) {
        fault("a heap request of " + std::to_string(largest) + " bytes for an input of " +
              std::to_string(bytes.size()));
    }
    if (loop != LoopMark) {
        fault("the loop flag was written");
    }
    if (frequency != static_cast<ALsizei>(FieldLE(bytes, 24, 4))) {
        fault("the frequency is not the header's sample rate: " + std::to_string(frequency));
    }
    const auto layout = ExpectedLayout(bytes);
    if (format != (layout ? layout->format : FormatMark)) {
        fault("the format is not the one of the header's channels and bits: " +
              std::to_string(format));
    }

    if (!found) {
        if (data != &dataMark || size != SizeMark) {
            fault("no data chunk was reported, yet the block or its size was written");
        }
        return faults;
    }
    if (data == &dataMark) {
        fault("a data chunk was reported, yet no block was written");
        return faults;
    }
    if (size < 0 || static_cast<std::size_t>(size) > bytes.size()) {
        fault("a block of " + std::to_string(size) + " bytes from an input of " +
              std::to_string(bytes.size()));
    } else if ((size == 0) != (data == nullptr)) {
        fault("a null block must go with size 0 and only with it");
    } else if (layout && size % layout->frameBytes != 0) {
        fault("a block of " + std::to_string(size) + " bytes is not whole frames of " +
              std::to_string(layout->frameBytes));
    } else if (size > 0) {
        // The block holds bytes of the stream, as they lie there; reading it whole also lets the
        // sanitizer see a block smaller than its size.
        if (::memmem(bytes.data(), bytes.size(), data, static_cast<std::size_t>(size)) == nullptr) {
            fault("the block holds bytes that the input does not");
        }
    }
    if (data != &dataMark) {
        openal::ReleaseWaveData(format, data, size, frequency);
    }
    return faults;
}

namespace detail {

inline bool BytesAre(std::span<const std::uint8_t> bytes, std::size_t offset, const char* text) {
    return offset + 4 <= bytes.size() && std::memcmp(bytes.data() + offset, text, 4) == 0;
}

// The frame (or block) that a data block must come in whole, as the format chunk's fields give
// it; 0 where these checks set no rule.
inline std::uint32_t ExpectedUnit(const openal::TWaveFormat& format) {
    const std::uint32_t bits = format.BitsPerSample;
    switch (format.FormatTag) {
    case 1:
    case 3:
    case 6:
    case 7:
        // Linear and companded samples of whole bytes: the channels' bytes. Narrower ones lie in
        // containers of at least their bytes, one per channel.
        return bits % 8 == 0 ? format.Channels * (bits / 8) : format.Channels;
    default:
        // Blocks of the alignment for the block-coded encodings and for the rest.
        return format.BlockAlign;
    }
}

} // namespace detail

// Describes bytes once as a wave file from a memory stream and gives every rule that the
// description broke; none for a good one.
inline std::vector<std::string> DescribeAndCheck(std::span<const std::uint8_t> bytes,
                                                 HeapWatch* heap) {
    using namespace detail;
    std::vector<std::string> faults;
    const auto fault = [&](std::string what) { faults.push_back("described: " + std::move(what)); };

    toolkit::TMemoryStream stream(bytes);
    std::optional<openal::TWaveDescription> described;
    if (heap != nullptr) {
        heap->Begin();
    }
    try {
        described = openal::DescribeWaveStream(stream);
    } catch (const std::exception& error) {
        fault(std::string("the walk raised: ") + error.what());
    }
    const std::size_t largest = heap != nullptr ? heap->End() : 0;
    if (largest > bytes.size()) {
        fault("a heap request of " + std::to_string(largest) + " bytes for an input of " +
              std::to_string(bytes.size()));
    }
    if (!described) {
        return faults;
    }
    const openal::TWaveDescription& d = *described;

    // The first twelve bytes: a RIFF/WAVE header, or not.
    const bool riff =
        (BytesAre(bytes, 0, "RIFF") || BytesAre(bytes, 0, "RF64") || BytesAre(bytes, 0, "BW64")) &&
        BytesAre(bytes, 8, "WAVE");
    if ((d.Container == openal::TWaveContainer::Riff) != riff) {
        fault("the container does not follow the first twelve bytes");
    }
    // A format chunk in first place is the one described, its fields as the file has them.
    if (BytesAre(bytes, 12, "fmt ") && FieldLE(bytes, 16, 4) >= 16 && bytes.size() >= 36) {
        const openal::TWaveFormat& f = d.Format;
        if (!d.HasFormat || f.Channels != FieldLE(bytes, 22, 2) ||
            f.SampleRate != FieldLE(bytes, 24, 4) || f.BlockAlign != FieldLE(bytes, 32, 2) ||
            f.BitsPerSample != FieldLE(bytes, 34, 2) ||
            (FieldLE(bytes, 20, 2) != 0xFFFE && f.FormatTag != FieldLE(bytes, 20, 2))) {
            fault("the format is not the first chunk's");
        }
    }
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (d.DataOffset < 0 || d.DataBytes < 0 || d.DataOffset > size ||
        d.DataBytes > size - d.DataOffset) {
        fault("data of " + std::to_string(d.DataBytes) + " bytes at " +
              std::to_string(d.DataOffset) + " lies outside an input of " + std::to_string(size));
        return faults;
    }
    if (!d.HasData && (d.DataBytes != 0 || d.DataOffset != 0)) {
        fault("no data chunk was reported, yet data was");
    }
    if (d.HasFormat) {
        if (const std::uint32_t unit = ExpectedUnit(d.Format);
            unit > 0 && d.DataBytes % unit != 0) {
            fault("data of " + std::to_string(d.DataBytes) + " bytes is not whole units of " +
                  std::to_string(unit));
        }
    }
    return faults;
}

// Both readers, each on its own rules.
inline std::vector<std::string> CheckEveryRead(std::span<const std::uint8_t> bytes,
                                               HeapWatch* heap) {
    std::vector<std::string> faults = ReadAndCheck(bytes, heap);
    for (std::string& fault : DescribeAndCheck(bytes, heap)) {
        faults.push_back(std::move(fault));
    }
    return faults;
}

} // namespace wave_checks
