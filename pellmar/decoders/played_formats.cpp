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
constexpr std::array<TPlayedKind, 6> Kinds{{
    {"wave",
     "RIFF/WAVE and RF64, in any encoding libsndfile reads (PCM, float, mu-law, A-law, IMA and MS "
     "ADPCM, GSM 6.10); DTS or AC-3 carried in the samples, as on DTS music CDs, played as what "
     "it is",
     "libsndfile, behind our own wave reader; FFmpeg's libraries for what it carries"},
    {"other libsndfile formats",
     "W64, RIFX, FLAC, Ogg Vorbis, AIFF/AIFC, AU, CAF, VOC and the rest libsndfile reads; what "
     "they hold that libsndfile refuses (ALAC, AAC, MP3, Opus, IMA4 or AMR in CAF, AC-3 in a wave "
     "file)",
     "libsndfile; FFmpeg's libraries after its refusal"},
    {"compressed",
     "MP3, MP2, Ogg Opus, Ogg Speex, AAC and ALAC in M4A, MP4, MOV, 3GP or ADTS, WMA, Matroska "
     "and WebM, WavPack, TTA, AC-3, E-AC-3, DTS, TrueHD, MLP, APE, Musepack, AMR-NB and AMR-WB "
     "phone memos, RealAudio (14.4, 28.8, Cook, ATRAC3, Sipro)",
     "FFmpeg's libraries, in a module loaded only when a file needs it"},
    {"video clips and recordings",
     "the sound of AVI clips (PCM, MP3, IMA and MS ADPCM, AC-3), the first sound stream of an "
     "MP4, MOV, Matroska or WebM video, of an MPEG transport stream (TS, M2TS, MTS: AAC, MP2, "
     "MP3, AC-3, E-AC-3, DTS, Blu-ray LPCM) and of a Flash video (FLV)",
     "FFmpeg's libraries"},
    {"DSD", "DSF and DSDIFF, converted to 44.1 or 48 kHz",
     "FFmpeg's libraries, and libswresample's soxr engine"},
    {"tracker modules", "MOD, S3M, XM, IT, MTM, ULT, OKT, MED, DBM, FAR, PTM and MO3, played once",
     "libopenmpt, through FFmpeg's libraries"},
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
