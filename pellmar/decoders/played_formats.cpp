// The kinds of sound file that pellmar plays, and their text for the help and the manual page.
#include "played_formats.h"

#include <array>
#include <sstream>

namespace pellmar {
namespace {

// The help's lines fit a terminal of 80 columns; the lines after a kind's first are indented.
constexpr std::size_t HelpWidth = 79;
constexpr char HelpIndent[] = "    ";

// Each row names what the decoder table's rows read (decoder_table.cpp), grouped as a person
// looks for them; docs/formats.md has the table itself, with the reason for each row.
constexpr std::array<TPlayedKind, 4> Kinds{{
    {"wave",
     "RIFF/WAVE and RF64, in any encoding libsndfile reads (PCM, float, mu-law, A-law, IMA and MS "
     "ADPCM, GSM 6.10)",
     "libsndfile, behind our own wave reader"},
    {"other libsndfile formats",
     "W64, RIFX, FLAC, Ogg Vorbis, AIFF/AIFC, AU, CAF, VOC and the rest libsndfile reads",
     "libsndfile"},
    {"compressed",
     "MP3, MP2, Ogg Opus, Ogg Speex, AAC and ALAC in M4A, MP4, MOV, 3GP or ADTS, WMA, Matroska "
     "and WebM, WavPack, TTA, AC-3, E-AC-3, APE, Musepack",
     "FFmpeg's libraries, in a module loaded only when a file needs it"},
    {"video clips",
     "the sound of AVI clips (PCM, MP3, IMA and MS ADPCM, AC-3), and the first sound stream of an "
     "MP4, MOV, Matroska or WebM video",
     "FFmpeg's libraries"},
}};

// Text for the manual page: a backslash is roff's escape, and a line that starts with a dot or a
// quote would be taken for a request.
std::string Roff(const std::string& aText) {
    std::string out;
    for (const char c : aText) {
        out += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return !out.empty() && (out.front() == '.' || out.front() == '\'') ? "\\&" + out : out;
}

} // namespace

std::span<const TPlayedKind> PlayedFormats() {
    return Kinds;
}

std::string PlayedFormatsHelp() {
    std::string help;
    for (const TPlayedKind& kind : Kinds) {
        std::istringstream words(std::string(kind.Formats));
        std::string line = std::string("  ") + kind.Kind + ":";
        for (std::string word; words >> word;) {
            if (line.size() + 1 + word.size() > HelpWidth) {
                help += line + "\n";
                line = HelpIndent;
            } else {
                line += ' ';
            }
            line += word;
        }
        help += line + "\n";
    }
    return help;
}

std::string PlayedFormatsPage() {
    std::string page;
    for (const TPlayedKind& kind : Kinds) {
        page += ".TP\n.B " + Roff(kind.Kind) + "\n" + Roff(kind.Formats) + "; decoded by " +
                Roff(kind.DecodedBy) + ".\n";
    }
    return page;
}

} // namespace pellmar
