// The cost of the reader's walk over many small chunks, counted in stream calls per chunk rather
// than timed.
#include "openal/wave_reader.h"
#include "support/wave_builder.h"
#include "toolkit/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using wave::Builder;
using wave::Bytes;
using wave::Ramp;

// A memory stream that counts what the reader asks of it.
class CountingStream final : public toolkit::TStream {
public:
    explicit CountingStream(Bytes bytes) : fBytes(std::move(bytes)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override {
        ++reads;
        const auto size = static_cast<std::int64_t>(fBytes.size());
        const std::int64_t take = std::clamp<std::int64_t>(size - fPosition, 0, count);
        if (take > 0) {
            std::memcpy(buffer, fBytes.data() + fPosition, static_cast<std::size_t>(take));
        }
        fPosition += take;
        bytesRead += take;
        return take;
    }
    std::int64_t Size() const override {
        ++sizes;
        return static_cast<std::int64_t>(fBytes.size());
    }

    std::int64_t reads = 0;
    mutable std::int64_t sizes = 0;
    std::int64_t bytesRead = 0;

private:
    Bytes fBytes;
};

// A file whose data chunk comes after count empty "LIST" chunks.
Bytes ListChunksThenData(int count) {
    Builder builder(1, 8, 8000);
    for (int i = 0; i < count; ++i) {
        builder.Chunk("LIST", {});
    }
    return builder.Data(Ramp(64)).Build();
}

// A million empty chunks cost what a thousand do, per chunk: one read of its id and size, and no
// byte is read twice. Both readers walk the same way; only the plain one reads the samples.
TEST(WaveReaderWalk, EmptyChunksCostTheSamePerChunkAtAnyCount) {
    for (const int count : {1000, 1000000}) {
        const Bytes file = ListChunksThenData(count);
        for (const bool describe : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (describe ? " described" : " read"));
            CountingStream stream(file);
            if (describe) {
                const openal::TWaveDescription description = openal::DescribeWaveStream(stream);
                EXPECT_EQ(description.DataBytes, 64);
            } else {
                ALenum format = 0;
                ALvoid* data = nullptr;
                ALsizei size = 0;
                ALsizei frequency = 0;
                ALint loop = 0;
                ASSERT_TRUE(openal::ReadWaveStream(stream, format, data, size, frequency, loop));
                EXPECT_EQ(size, 64);
                openal::ReleaseWaveData(format, data, size, frequency);
            }
            // The header, each chunk's id and size, and the samples.
            EXPECT_LE(stream.reads, 1 + (count + 1) + 1);
            EXPECT_LE(stream.sizes, 1);
            EXPECT_LE(stream.bytesRead, static_cast<std::int64_t>(file.size()));
        }
    }
}

} // namespace
