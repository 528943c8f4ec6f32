// Whether a picture can be a cover: a whole JPEG, PNG, GIF, WebP or BMP image by its structure,
// and the media type that it is told with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pellmar::tags {

// The media type of the image that aBytes hold, where they hold one whole: its structure walked
// to its end (a JPEG's end marker, a PNG's IEND chunk, a GIF's trailer, the sizes of a WebP's
// RIFF and of a BMP's file and pixels). Empty for a picture cut short or damaged, and for any
// other kind.
std::string_view WholeImageType(std::span<const std::uint8_t> aBytes);

// The media type to tell a cover of aFound (from WholeImageType) with: the type the tag declares
// where it is an image type of the same kind (image/jpg for a JPEG, in lower case), else aFound.
std::string CoverType(std::string_view aDeclared, std::string_view aFound);

} // namespace pellmar::tags
