// A tag's text made into what the sound's facts hold: valid UTF-8 from the encoding the tag
// declares, without control characters, trimmed and bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar::tags {

// The most characters (code points) that a title, an artist or an album keeps: more than any
// name, and what a desktop's controls can show on a line or two.
inline constexpr std::size_t TextCharacters = 300;

enum class TTextEncoding {
    Latin1,     // ISO 8859-1, its C1 range read as Windows-1252, which writers mean by it
    Utf16,      // a byte-order mark first; little-endian without one
    Utf16BE,    // big-endian, no mark
    Utf8,       // invalid sequences replaced
    Undeclared, // UTF-8 where the bytes are valid UTF-8, else Latin-1 (RIFF, AIFF, bext)
};

// aBytes in aEncoding as UTF-8, up to the first NUL; each sequence that is not a character
// replaced by U+FFFD.
std::string TextFrom(std::span<const std::uint8_t> aBytes, TTextEncoding aEncoding);
// Every value of aBytes, where values are separated by NULs of the encoding (ID3v2.4's list, an
// APE tag's), each as TextFrom makes it; empty values included.
std::vector<std::string> TextValues(std::span<const std::uint8_t> aBytes, TTextEncoding aEncoding);

// aText (any bytes) as a field keeps it: invalid UTF-8 replaced by U+FFFD; line breaks, tabs and
// other control characters as a space, or dropped where they are not white space; runs of spaces
// as one; trimmed; at most TextCharacters characters.
std::string CleanText(std::string_view aText);

} // namespace pellmar::tags
