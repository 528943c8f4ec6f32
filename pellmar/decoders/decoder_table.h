// Which decoder reads a file, chosen by what the file's bytes show it to be, never by its name:
// one table, each row with the reason for its choice.
#pragma once

#include "byte_source.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pellmar {

enum class TDecoderKind {
    Wave,   // libsndfile through the wave view, and FFmpeg on the file where libsndfile does not
            // read it; IMA ADPCM beyond two channels by our own reader
    Ffmpeg, // FFmpeg's libraries
    Either, // libsndfile, which is exact where it reads a file, and FFmpeg where it does not
    None,   // nothing: the file holds no sound, and the row's reason is its refusal
};

// A file's first bytes, where a tag of ID3 before the sound is passed over.
struct THead {
    std::span<const std::uint8_t> Bytes;
    bool Tagged = false; // the bytes follow an ID3 tag
};

struct TDecoderRow {
    const char* Name; // what the file is
    bool (*Matches)(const THead& aHead);
    TDecoderKind Decoder;
    const char* Reason; // why that decoder reads it; with None, why the file is refused
};

// The rows, the last of which takes every file that no other row knows.
std::span<const TDecoderRow> DecoderTable();

// The row for the file that aSource holds, from its first bytes (and those after an ID3 tag). A
// failed read leaves its reason in the source's Error, and gives the last row.
const TDecoderRow& ChooseDecoder(TByteSource& aSource);

} // namespace pellmar
