// What pellmar plays, in one list: the kinds of sound file that the decoder table's rows read, as
// the help, the manual page and the README name them.
#pragma once

#include <span>
#include <string>

namespace pellmar {

// One kind of file: its name, its formats and encodings, and what decodes them. Plain text, in
// sentences' words: the help prints it as it is, the manual page escapes it.
struct TPlayedKind {
    const char* Kind;
    const char* Formats;
    const char* DecodedBy;
};

std::span<const TPlayedKind> PlayedFormats();

// The list for --help: a line a kind, "  kind: formats", each wrapped to fit 80 columns.
std::string PlayedFormatsHelp();

// The list as the manual page's paragraphs: a tagged paragraph a kind.
std::string PlayedFormatsPage();

} // namespace pellmar
