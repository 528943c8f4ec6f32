// The decoder table: what a file is, as its first bytes tell, and the decoder that reads it best.
#include "decoder_table.h"

#include "dts_words_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

namespace pellmar {
namespace {

// Enough to see a frame of sound after the few junk bytes that some writers put before it.
constexpr std::size_t SniffBytes = 4096;

bool Is(const THead& aHead, std::size_t aAt, const char* aId, std::size_t aCount) {
    return aHead.Bytes.size() >= aAt + aCount &&
           std::memcmp(aHead.Bytes.data() + aAt, aId, aCount) == 0;
}

bool Is(const THead& aHead, std::size_t aAt, const char* aId) {
    return Is(aHead, aAt, aId, std::strlen(aId));
}

// The layer of the MPEG audio frame header at the start: 1, 2 or 3; 0 where there is none.
int MpegLayer(const THead& aHead) {
    const auto& b = aHead.Bytes;
    if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) {
        return 0;
    }
    const int version = (b[1] >> 3) & 3, layer = (b[1] >> 1) & 3;
    const int bitrate = b[2] >> 4, rate = (b[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrate == 15 || rate == 3) {
        return 0;
    }
    return 4 - layer;
}

bool IsWave(const THead& h) {
    return !h.Tagged && (Is(h, 0, "RIFF") || Is(h, 0, "RF64") || Is(h, 0, "BW64")) &&
           Is(h, 8, "WAVE");
}
// A RIFF file of another form than WAVE: a video clip whose sound FFmpeg reads.
bool IsAvi(const THead& h) {
    return !h.Tagged && Is(h, 0, "RIFF") && Is(h, 8, "AVI ");
}
bool IsAiff(const THead& h) {
    return !h.Tagged && Is(h, 0, "FORM") && (Is(h, 8, "AIFF") || Is(h, 8, "AIFC"));
}
bool IsAu(const THead& h) {
    return !h.Tagged && Is(h, 0, ".snd");
}
bool IsCaf(const THead& h) {
    return !h.Tagged && Is(h, 0, "caff");
}
bool IsW64(const THead& h) {
    return !h.Tagged && Is(h, 0, "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB", 12);
}
bool IsFlac(const THead& h) {
    return Is(h, 0, "fLaC");
}
bool IsOggVorbis(const THead& h) {
    return !h.Tagged && Is(h, 0, "OggS") && Is(h, 28, "\x01vorbis");
}
bool IsOggOpus(const THead& h) {
    return !h.Tagged && Is(h, 0, "OggS") && Is(h, 28, "OpusHead");
}
bool IsOggSpeex(const THead& h) {
    return !h.Tagged && Is(h, 0, "OggS") && Is(h, 28, "Speex   ");
}
bool IsOggOther(const THead& h) {
    return !h.Tagged && Is(h, 0, "OggS");
}
bool IsMp3(const THead& h) {
    return MpegLayer(h) == 3;
}
bool IsMp2(const THead& h) {
    return MpegLayer(h) == 2 || MpegLayer(h) == 1;
}
bool IsAdts(const THead& h) {
    return h.Bytes.size() >= 2 && h.Bytes[0] == 0xFF && (h.Bytes[1] & 0xF6) == 0xF0;
}
bool IsMp4(const THead& h) {
    return !h.Tagged && (Is(h, 4, "ftyp") || Is(h, 4, "moov"));
}
bool IsAsf(const THead& h) {
    return !h.Tagged &&
           Is(h, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
}
bool IsMatroska(const THead& h) {
    return !h.Tagged && Is(h, 0, "\x1A\x45\xDF\xA3");
}
bool IsWavPack(const THead& h) {
    return Is(h, 0, "wvpk");
}
bool IsTta(const THead& h) {
    return Is(h, 0, "TTA1");
}
bool IsAc3(const THead& h) {
    return Is(h, 0, "\x0B\x77");
}
bool IsApe(const THead& h) {
    return Is(h, 0, "MAC ");
}
bool IsMusepack(const THead& h) {
    return Is(h, 0, "MPCK") || Is(h, 0, "MP+");
}
bool IsAmrNb(const THead& h) {
    return Is(h, 0, "#!AMR\n");
}
bool IsAmrWb(const THead& h) {
    return Is(h, 0, "#!AMR-WB\n");
}
// A RealMedia file, or a RealAudio file of the older kind that holds only sound.
bool IsRealMedia(const THead& h) {
    return !h.Tagged && (Is(h, 0, ".RMF") || Is(h, 0, ".ra\xFD"));
}
// A text whose first line is an address (a RealMedia .ram file, or a bookmark's): a stream to
// fetch, with no sound of its own.
bool IsStreamPointer(const THead& h) {
    constexpr const char* Schemes[] = {"rtsp://", "pnm://", "http://", "https://", "mms://"};
    std::size_t at = 0;
    while (at < h.Bytes.size() && (h.Bytes[at] == ' ' || h.Bytes[at] == '\r' ||
                                   h.Bytes[at] == '\n' || h.Bytes[at] == '\t')) {
        ++at;
    }
    for (const char* scheme : Schemes) {
        if (Is(h, at, scheme)) {
            return true;
        }
    }
    return false;
}
// Packets of an MPEG transport stream: a sync byte every 188 bytes, or every 192 where each packet
// carries a 4-byte time prefix (Blu-ray's M2TS, a camcorder's MTS). A recording cut from a longer
// one may begin within a packet, so the first sync may lie anywhere in the first packet's length;
// eight syncs in a row at any of those offsets are one chance in 2^55 in other bytes. A file
// shorter than that (a tenth of a second of one sound is seven packets) is one only where every
// packet it holds has its sync, and at least a few do.
constexpr std::size_t TsPacketsChecked = 8;
constexpr std::size_t TsPacketsOfAShortFile = 3;
bool IsTsWith(const THead& h, std::size_t aPacket) {
    const std::size_t size = h.Bytes.size();
    for (std::size_t first = 0; first < aPacket; ++first) {
        std::size_t k = 0;
        while (k < TsPacketsChecked && first + k * aPacket < size &&
               h.Bytes[first + k * aPacket] == 0x47) {
            ++k;
        }
        const bool allHeld = first + (k + 1) * aPacket > size && size < SniffBytes;
        if (k == TsPacketsChecked || (k >= TsPacketsOfAShortFile && allHeld)) {
            return true;
        }
    }
    return false;
}
bool IsTs(const THead& h) {
    return !h.Tagged && (IsTsWith(h, 188) || IsTsWith(h, 192));
}
bool IsFlv(const THead& h) {
    return !h.Tagged && Is(h, 0, "FLV\x01", 4);
}
// DSD in its two containers: DSF's first chunk, and DSDIFF's form of DSD sound.
bool IsDsf(const THead& h) {
    return !h.Tagged && Is(h, 0, "DSD ") && Is(h, 28, "fmt ");
}
bool IsDsdiff(const THead& h) {
    return !h.Tagged && Is(h, 0, "FRM8") && Is(h, 12, "DSD ");
}
// A tracker module: MOD's tag of its channels at byte 1080, and the signatures of the other kinds
// that are long enough to be sure of.
bool IsModTag(const THead& h) {
    constexpr const char* Tags[] = {"M.K.", "M!K!", "M&K!", "FLT4", "FLT8", "4CHN",
                                    "6CHN", "8CHN", "OKTA", "OCTA", "CD81", "CD61",
                                    "FA04", "FA06", "FA08", "NSMS", "LARD", "PATT"};
    if (std::any_of(std::begin(Tags), std::end(Tags),
                    [&](const char* t) { return Is(h, 1080, t); })) {
        return true;
    }
    // "xxCH" and "xxCN" for 10 to 32 channels, "TDZx" for 1 to 3.
    const auto digit = [&](std::size_t at) {
        return h.Bytes.size() > at && h.Bytes[at] >= '0' && h.Bytes[at] <= '9';
    };
    return (digit(1080) && digit(1081) && (Is(h, 1082, "CH") || Is(h, 1082, "CN"))) ||
           (Is(h, 1080, "TDZ") && digit(1083));
}
bool IsModule(const THead& h) {
    return !h.Tagged &&
           (IsModTag(h) || Is(h, 44, "SCRM") || Is(h, 0, "Extended Module: ") || Is(h, 0, "IMPM") ||
            Is(h, 0, "MTM\x10") || Is(h, 0, "MAS_UTrack_V00") || Is(h, 0, "OKTASONG") ||
            Is(h, 0, "DBM0") || Is(h, 0, "FAR\xFE") || Is(h, 44, "PTMF") || Is(h, 0, "MO3") ||
            Is(h, 0, "MMD0") || Is(h, 0, "MMD1") || Is(h, 0, "MMD2") || Is(h, 0, "MMD3"));
}
// A DTS frame's sync word in each of the four forms that raw DTS files hold: 16-bit words in
// either order, and 14-bit words (the form of DTS CDs) in either order.
bool IsDts(const THead& h) {
    return Is(h, 0, "\x7F\xFE\x80\x01") || Is(h, 0, "\xFE\x7F\x01\x80") ||
           FourteenBitDtsSync(h.Bytes) != TWordOrder::None;
}
// The major sync of the first access unit, after its four bytes of length and timing.
bool IsTrueHd(const THead& h) {
    return Is(h, 4, "\xF8\x72\x6F\xBA");
}
bool IsMlp(const THead& h) {
    return Is(h, 4, "\xF8\x72\x6F\xBB");
}
bool Anything(const THead&) {
    return true;
}

using K = TDecoderKind;

// Measured on 2 s Opus files written by another program, against the original's length and start:
// both decoders exact in length and start, their samples within 0.01 of a 16-bit step of each
// other; FFmpeg names the channels' places, which libsndfile leaves unnamed for Ogg.
constexpr const char* OpusReason =
    "measured: both exact in length and start and within 0.01 of a 16-bit step of each other; "
    "FFmpeg names the channels' places, libsndfile none";
// Measured the same way: with a LAME tag both exact; without a Xing header both decode the same
// frames, but libsndfile announced 100,766 for 89,856 (FFmpeg 93,125; the one buffer no longer
// trusts either); after 1,000 junk bytes libsndfile does not know the file from its bytes.
constexpr const char* Mp3Reason =
    "measured: both exact with a LAME tag; without a Xing header libsndfile misjudges the length "
    "by 12% (FFmpeg by 4%); after junk bytes only FFmpeg finds the sound";

constexpr TDecoderRow Rows[] = {
    {"wave", IsWave, K::Wave,
     "libsndfile is exact on every PCM, float, law and ADPCM kind, behind our own walk of the "
     "chunks; FFmpeg's ADPCM decoders differ from independent ones by up to 149 steps, refuse IMA "
     "ADPCM beyond two channels and refuse empty LIST chunks; one whose 16-bit stereo samples "
     "carry DTS or AC-3 frames in step goes to FFmpeg, which plays them as what they are, and so "
     "does one whose encoding libsndfile refuses (AC-3, format tag 0x2000)"},
    {"AIFF", IsAiff, K::Either,
     "libsndfile reads AIFF and AIFF-C exactly; FFmpeg the codecs of AIFF-C that it refuses"},
    {"AU", IsAu, K::Either, "libsndfile reads AU exactly; FFmpeg what it refuses"},
    {"CAF", IsCaf, K::Either,
     "libsndfile reads CAF's PCM and law kinds exactly; FFmpeg what it refuses: ALAC as FFmpeg's "
     "writer flags it (\"Bad ALAC format flag value of 0\"), AAC, IMA4, GSM 6.10, MP3, Opus, "
     "AMR-NB, AC-3"},
    {"W64", IsW64, K::Either, "libsndfile reads W64 exactly; FFmpeg what it refuses"},
    {"FLAC", IsFlac, K::Either,
     "libsndfile decodes FLAC through the reference library; FFmpeg what it refuses"},
    {"Ogg Vorbis", IsOggVorbis, K::Either,
     "measured: libsndfile plays every frame as oggdec does; FFmpeg 5.1 drops the last 128 frames "
     "of a file that ffmpeg's libvorbis wrote; libsndfile names no places, so Vorbis' own order "
     "is given to its channels; FFmpeg reads what libsndfile refuses"},
    {"Ogg Opus", IsOggOpus, K::Ffmpeg, OpusReason},
    {"Ogg Speex", IsOggSpeex, K::Ffmpeg,
     "libsndfile 1.2 reads no Speex (\"unspecified internal error\"); FFmpeg's libspeex decoder "
     "gives the reference decoder's samples"},
    {"Ogg", IsOggOther, K::Either, "libsndfile reads Ogg's other codecs where it can"},
    {"MP3", IsMp3, K::Ffmpeg, Mp3Reason},
    {"MPEG audio layer I or II", IsMp2, K::Ffmpeg, "libsndfile 1.2 reads no layer I or II"},
    {"AAC in ADTS", IsAdts, K::Ffmpeg, "libsndfile reads no AAC"},
    {"MP4, M4A or 3GP", IsMp4, K::Ffmpeg, "libsndfile reads no MP4 container (AAC, ALAC)"},
    {"AVI", IsAvi, K::Ffmpeg,
     "a camera's or screen capture's clip: libsndfile reads no AVI, and the wave reader must not "
     "take its RIFF header for a wave file's"},
    {"ASF (WMA)", IsAsf, K::Ffmpeg, "libsndfile reads no WMA"},
    {"Matroska or WebM", IsMatroska, K::Ffmpeg, "libsndfile reads no Matroska"},
    {"WavPack", IsWavPack, K::Ffmpeg, "libsndfile reads no WavPack"},
    {"TTA", IsTta, K::Ffmpeg, "libsndfile reads no TTA"},
    {"AC-3 or E-AC-3", IsAc3, K::Ffmpeg, "libsndfile reads no AC-3"},
    {"Monkey's Audio", IsApe, K::Ffmpeg, "libsndfile reads no Monkey's Audio"},
    {"Musepack", IsMusepack, K::Ffmpeg, "libsndfile reads no Musepack"},
    {"DTS", IsDts, K::Ffmpeg, "libsndfile reads no DTS"},
    {"TrueHD", IsTrueHd, K::Ffmpeg, "libsndfile reads no TrueHD"},
    {"MLP", IsMlp, K::Ffmpeg, "libsndfile reads no MLP"},
    // Phone voice memos and the older files of streaming: libsndfile reads neither.
    {"AMR-NB", IsAmrNb, K::Ffmpeg, "libsndfile reads no AMR; FFmpeg decodes it natively"},
    {"AMR-WB", IsAmrWb, K::Ffmpeg, "libsndfile reads no AMR; FFmpeg decodes it natively"},
    {"RealMedia", IsRealMedia, K::Ffmpeg,
     "libsndfile reads no RealMedia; FFmpeg decodes 14.4 (which its encoder writes, so it is "
     "tested), and 28.8, Cook, ATRAC3 and Sipro, which nothing in Debian writes"},
    {"MPEG transport stream", IsTs, K::Ffmpeg,
     "libsndfile reads no transport stream: a broadcast's or camcorder's recording, a Blu-ray "
     "disc's M2TS, a streaming segment"},
    {"Flash video (FLV)", IsFlv, K::Ffmpeg, "libsndfile reads no Flash video"},
    // DSD, which libsndfile does not read: FFmpeg's DSD decoders give floats at an eighth of the
    // one-bit rate, which the decoder converts to a rate the audio library takes.
    {"DSF", IsDsf, K::Ffmpeg, "libsndfile reads no DSD"},
    {"DSDIFF", IsDsdiff, K::Ffmpeg, "libsndfile reads no DSD"},
    // After every other row: a module's tag lies deep in the file, where another kind's data
    // could hold it by chance.
    {"a tracker module", IsModule, K::Ffmpeg,
     "libsndfile reads no module; FFmpeg's demuxer renders it through libopenmpt, played once"},
    // Before the catch-all, whose decoders would tell only that it is no sound file.
    {"a pointer at a stream", IsStreamPointer, K::None,
     "it is a text that only points at a stream elsewhere (as a RealMedia .ram file does): this "
     "program plays the sound in a file, and fetches nothing from an address"},
    // Last: it matches every file.
    {"anything else", Anything, K::Either,
     "libsndfile knows many rare formats by their headers; FFmpeg, fenced to the formats above, "
     "finds MPEG audio after junk bytes"},
};

} // namespace

std::span<const TDecoderRow> DecoderTable() {
    return Rows;
}

const TDecoderRow& ChooseDecoder(TByteSource& aSource) {
    std::vector<std::uint8_t> bytes(SniffBytes);
    aSource.Position = 0;
    bytes.resize(static_cast<std::size_t>(aSource.ReadAt(bytes.data(), SniffBytes)));
    THead head{bytes, false};
    // An ID3 tag before the sound: its size, in 7-bit bytes, and a footer where a flag says so.
    if (Is(head, 0, "ID3") && bytes.size() >= 10) {
        const std::int64_t size = (std::int64_t{bytes[6] & 0x7F} << 21) |
                                  (std::int64_t{bytes[7] & 0x7F} << 14) |
                                  (std::int64_t{bytes[8] & 0x7F} << 7) | (bytes[9] & 0x7F);
        bytes.resize(SniffBytes);
        aSource.Position = 10 + size + ((bytes[5] & 0x10) != 0 ? 10 : 0);
        bytes.resize(static_cast<std::size_t>(aSource.ReadAt(bytes.data(), SniffBytes)));
        head = {bytes, true};
    }
    for (const TDecoderRow& row : Rows) {
        if (row.Matches(head)) {
            return row;
        }
    }
    return Rows[std::size(Rows) - 1];
}

} // namespace pellmar
