// Tag text decoded from its declared encoding and cleaned into a field's text.
#include "tags_text.h"

#include <array>

namespace pellmar::tags {
namespace {

constexpr char32_t Replacement = 0xFFFD;

// Windows-1252's characters for 0x80 to 0x9F; its five unassigned places stay C1 controls,
// which the cleaning drops.
constexpr std::array<char32_t, 32> Windows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes aCode as UTF-8 in one to four bytes: U+20AC becomes E2 82 AC. Surrogates are not checked
// here, so callers must replace them first.
void Append(std::string& aOut, char32_t aCode) {
    if (aCode < 0x80) {
        aOut += static_cast<char>(aCode);
    } else if (aCode < 0x800) {
        aOut += static_cast<char>(0xC0 | aCode >> 6);
        aOut += static_cast<char>(0x80 | (aCode & 0x3F));
    } else if (aCode < 0x10000) {
        aOut += static_cast<char>(0xE0 | aCode >> 12);
        aOut += static_cast<char>(0x80 | (aCode >> 6 & 0x3F));
        aOut += static_cast<char>(0x80 | (aCode & 0x3F));
    } else {
        aOut += static_cast<char>(0xF0 | aCode >> 18);
        aOut += static_cast<char>(0x80 | (aCode >> 12 & 0x3F));
        aOut += static_cast<char>(0x80 | (aCode >> 6 & 0x3F));
        aOut += static_cast<char>(0x80 | (aCode & 0x3F));
    }
}

// The character at aAt of UTF-8 text into aCode, moving aAt past it; false for an overlong form, a
// surrogate, a code past U+10FFFF or a cut sequence, each U+FFFD for its first byte alone.
bool NextUtf8(std::string_view aText, std::size_t& aAt, char32_t& aCode) {
    // The lead byte is read without a bounds check, so aAt must lie inside aText on entry.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(aText[aAt + i]); };
    const unsigned char lead = byte(0);
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could start only overlong forms, and
    // 0xF5 upwards would pass U+10FFFF. All of these get length 0.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    aCode = Replacement;
    if (length == 0 || aAt + length > aText.size()) {
        ++aAt;
        return false;
    }
    // The mask keeps the lead byte's payload bits: for length 3 it is 0x3F >> 2 = 0x0F, so 0xE2
    // gives 2.
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            // Moving one byte, not the whole length, keeps what follows a broken sequence: E2 41
            // 42 gives U+FFFD, then "A" and "B".
            ++aAt;
            return false;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    // The smallest code that needs each length, indexed by length. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
        ++aAt;
        return false;
    }
    aAt += length;
    aCode = code;
    return true;
}

bool ValidUtf8(std::string_view aText) {
    char32_t code = 0;
    for (std::size_t at = 0; at < aText.size();) {
        if (!NextUtf8(aText, at, code)) {
            return false;
        }
    }
    return true;
}

std::string FromLatin1(std::span<const std::uint8_t> aBytes) {
    std::string out;
    for (const std::uint8_t b : aBytes) {
        // Only 0x80 to 0x9F go through the table, so 0x93 becomes U+201C. Other bytes are their
        // own code point.
        Append(out, b >= 0x80 && b < 0xA0 ? Windows1252[b - 0x80] : char32_t{b});
    }
    return out;
}

std::string FromUtf16(std::span<const std::uint8_t> aBytes, bool aBigEndian) {
    std::string out;
    const auto unit = [&](std::size_t i) -> char32_t {
        return aBigEndian ? char32_t(aBytes[i] << 8 | aBytes[i + 1])
                          : char32_t(aBytes[i] | aBytes[i + 1] << 8);
    };
    // The bound drops an odd last byte, which cannot form a unit.
    for (std::size_t i = 0; i + 1 < aBytes.size(); i += 2) {
        const char32_t first = unit(i);
        if (first >= 0xD800 && first < 0xDC00 && i + 3 < aBytes.size()) {
            const char32_t second = unit(i + 2);
            if (second >= 0xDC00 && second < 0xE000) {
                // A surrogate pair joined: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
                // extra step below passes over the second unit.
                Append(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner would make invalid UTF-8, so it becomes U+FFFD. The unit
        // after it is still decoded on its own.
        Append(out, first >= 0xD800 && first < 0xE000 ? Replacement : first);
    }
    return out;
}

// The width of a NUL in aEncoding.
std::size_t UnitOf(TTextEncoding aEncoding) {
    return aEncoding == TTextEncoding::Utf16 || aEncoding == TTextEncoding::Utf16BE ? 2 : 1;
}

// Where the first NUL of aBytes lies, by whole units; the size where there is none.
std::size_t NulAt(std::span<const std::uint8_t> aBytes, std::size_t aUnit) {
    // Stepping by whole units matters in UTF-16: little-endian 41 00 00 01 is "A" and U+0100, and
    // its two adjacent zeros are not a NUL.
    for (std::size_t i = 0; i + aUnit <= aBytes.size(); i += aUnit) {
        if (aBytes[i] == 0 && (aUnit == 1 || aBytes[i + 1] == 0)) {
            return i;
        }
    }
    return aBytes.size();
}

} // namespace

// Cuts at the first NUL before decoding, so the zero padding of a fixed-width field never reaches
// the text.
std::string TextFrom(std::span<const std::uint8_t> aBytes, TTextEncoding aEncoding) {
    aBytes = aBytes.first(NulAt(aBytes, UnitOf(aEncoding)));
    const std::string_view raw(reinterpret_cast<const char*>(aBytes.data()), aBytes.size());
    switch (aEncoding) {
    case TTextEncoding::Latin1:
        return FromLatin1(aBytes);
    case TTextEncoding::Utf16:
        if (aBytes.size() >= 2 && aBytes[0] == 0xFE && aBytes[1] == 0xFF) {
            return FromUtf16(aBytes.subspan(2), true);
        }
        // Without a mark, as the writers that leave it out write: little-endian.
        return FromUtf16(
            aBytes.subspan(aBytes.size() >= 2 && aBytes[0] == 0xFF && aBytes[1] == 0xFE ? 2 : 0),
            false);
    case TTextEncoding::Utf16BE:
        return FromUtf16(aBytes, true);
    case TTextEncoding::Utf8:
        break;
    case TTextEncoding::Undeclared:
        // One malformed sequence makes the whole text Latin-1. C3 A9 is read as UTF-8 "é", while a
        // lone E9 fails and becomes "é" through Latin-1.
        if (!ValidUtf8(raw)) {
            return FromLatin1(aBytes);
        }
        break;
    }
    std::string out;
    char32_t code = 0;
    for (std::size_t at = 0; at < raw.size();) {
        // The result can be ignored: on failure code is already U+FFFD and at has moved by one
        // byte, so the loop still ends.
        NextUtf8(raw, at, code);
        Append(out, code);
    }
    return out;
}

// Splits at each NUL and decodes each value separately, so every UTF-16 value is checked for its
// own byte order mark. A final NUL adds no value, but two in a row give an empty one between them.
std::vector<std::string> TextValues(std::span<const std::uint8_t> aBytes, TTextEncoding aEncoding) {
    std::vector<std::string> values;
    const std::size_t unit = UnitOf(aEncoding);
    while (!aBytes.empty()) {
        const std::size_t nul = NulAt(aBytes, unit);
        values.push_back(TextFrom(aBytes.first(nul), aEncoding));
        // Without a NUL, nul is the size, and nul + unit would start the subspan past the end.
        aBytes = aBytes.subspan(std::min(aBytes.size(), nul + unit));
    }
    return values;
}

// The limit counts characters written, not bytes, so it cannot split a UTF-8 sequence. Malformed
// input stays visible as U+FFFD.
std::string CleanText(std::string_view aText) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < aText.size() && characters < TextCharacters;) {
        char32_t code = 0;
        NextUtf8(aText, at, code);
        const bool space = (code >= 0x09 && code <= 0x0D) || code == 0x85 || code == 0x2028 ||
                           code == 0x2029 || code == ' ';
        if (space) {
            code = ' ';
            // Drops leading spaces and folds runs into one, uncounted: " A \t B" becomes "A B".
            if (out.empty() || out.back() == ' ') {
                continue;
            }
        } else if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0xFEFF) {
            // Dropped without touching out, so spaces on both sides of a control character still
            // fold into one.
            continue;
        }
        Append(out, code);
        ++characters;
    }
    // A space can be last because the text ended in one or because the limit fell just after it.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

} // namespace pellmar::tags
