// The title, artists, album and cover that pellmar's decoders tell of a file, from tags written at
// test time by independent tools in every format that has them; the cleaning and the bounds under
// bad tags; the reads of a huge tag, which pass over what is not kept; and the structure checks
// that keep a damaged picture out.
#include "loopback_output.h"
#include "pellmar/decoders/byte_source.h"
#include "pellmar/decoders/sound_file.h"
#include "pellmar/decoders/tags_file.h"
#include "pellmar/decoders/tags_picture.h"
#include "pellmar/decoders/tags_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using pellmar::TSoundFile;
using pellmar_test::RunProgram;
using Command = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The scripts given to the system's Python, whose tagging library writes what no command-line
// tool here writes: ID3v2 in each version and encoding, ID3 chunks, APE tags.
constexpr char Python[] = "/usr/bin/python3";

// An ID3v2.4 tag in UTF-8: a list of artists with a repeat and an empty value; a back cover, then
// the front cover.
constexpr char Id3v24[] = R"py(
import sys, shutil
from mutagen.id3 import ID3, TIT2, TPE1, TALB, APIC
src, out, png, jpg = sys.argv[1:5]
shutil.copy(src, out)
t = ID3()
t.add(TIT2(encoding=3, text=["Tïtle ♪"]))
t.add(TPE1(encoding=3, text=["Ann", "Bo", "Ann", ""]))
t.add(TALB(encoding=3, text=["Albüm"]))
t.add(APIC(encoding=3, mime="image/png", type=4, desc="back", data=open(png, "rb").read()))
t.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=open(jpg, "rb").read()))
t.save(out, v2_version=4)
)py";

// ID3v2.4 in UTF-16 big-endian and UTF-16 with marks.
constexpr char Id3v24Utf16[] = R"py(
import sys, shutil
from mutagen.id3 import ID3, TIT2, TPE1, TALB
src, out = sys.argv[1:3]
shutil.copy(src, out)
t = ID3()
t.add(TIT2(encoding=2, text=["Big-endian ☂"]))
t.add(TPE1(encoding=1, text=["Ünö", "Dos"]))
t.add(TALB(encoding=1, text=["Ålbum"]))
t.save(out, v2_version=4)
)py";

// ID3v2.3 in UTF-16 and Latin-1, then unsynchronised as a whole (a zero after every 0xFF, which
// undoing takes out again) with its flag set.
constexpr char Id3v23Unsynced[] = R"py(
import sys, shutil
from mutagen.id3 import ID3, TIT2, TPE1, TALB, APIC
src, out, jpg = sys.argv[1:4]
shutil.copy(src, out)
t = ID3()
t.add(TIT2(encoding=1, text=["Ünsync ✓"]))
t.add(TPE1(encoding=1, text=["Çelo"]))
t.add(TALB(encoding=0, text=["Albüm Latin"]))
t.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=open(jpg, "rb").read()))
t.save(out, v2_version=3, padding=lambda info: 0)
data = open(out, "rb").read()
size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
body = data[10:10 + size].replace(b"\xff", b"\xff\x00")
n = len(body)
safe = bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
open(out, "wb").write(data[:5] + bytes([data[5] | 0x80]) + safe + body + data[10 + size:])
)py";

// ID3v2.2, which no tool here writes: three-letter frames, a PIC frame with its format.
constexpr char Id3v22[] = R"py(
import sys
src, out, jpg = sys.argv[1:4]
def frame(name, body):
    return name + len(body).to_bytes(3, "big") + body
body = (frame(b"TT2", b"\x00Old title") + frame(b"TP1", b"\x01" + "Ärtist 2.2".encode("utf-16"))
        + frame(b"TAL", b"\x00Album 2.2") + frame(b"PIC", b"\x00JPG\x03cover\x00" + open(jpg, "rb").read()))
n = len(body)
safe = bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
open(out, "wb").write(b"ID3\x02\x00\x00" + safe + body + open(src, "rb").read())
)py";

// An APE tag with a list of artists and a front cover.
constexpr char ApeTag[] = R"py(
import sys, shutil
from mutagen.apev2 import APEv2, APEValue, BINARY
src, out, jpg = sys.argv[1:4]
shutil.copy(src, out)
t = APEv2()
t["Title"] = "Ape title"
t["Artist"] = ["Pe", "Qu"]
t["Album"] = "Ape album"
t["Cover Art (Front)"] = APEValue(b"cover.jpg\x00" + open(jpg, "rb").read(), BINARY)
t.save(out)
)py";

// An ID3 chunk in a wave file that has an INFO list already.
constexpr char WaveId3[] = R"py(
import sys
from mutagen.wave import WAVE
from mutagen.id3 import TIT2, TPE1, APIC
f = WAVE(sys.argv[1])
f.add_tags()
f.tags.add(TIT2(encoding=3, text=["Id3 chunk title"]))
f.tags.add(TPE1(encoding=3, text=["Wi", "Wj"]))
f.tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=open(sys.argv[2], "rb").read()))
f.save()
)py";

// An ASF file's front cover, as its WM/Picture attribute holds it: the picture type, the image's
// size, the MIME type and the description in UTF-16 with their NULs, then the image.
constexpr char AsfPicture[] = R"py(
import sys, struct
from mutagen.asf import ASF, ASFByteArrayAttribute
f = ASF(sys.argv[1])
data = open(sys.argv[2], "rb").read()
value = (struct.pack("<bI", 3, len(data)) + "image/jpeg".encode("utf-16-le") + b"\0\0"
         + "front".encode("utf-16-le") + b"\0\0" + data)
f["WM/Picture"] = [ASFByteArrayAttribute(value)]
f.save()
)py";

// A FLAC picture block of a JPEG, in base64, as METADATA_BLOCK_PICTURE holds it.
constexpr char PictureBlock[] = R"py(
import sys, base64
from mutagen.flac import Picture
p = Picture()
p.type = 3
p.mime = "image/jpeg"
p.data = open(sys.argv[1], "rb").read()
print(base64.b64encode(p.write()).decode(), end="")
)py";

// An MP3 with an ID3v2.4 picture of the bytes of a file, declared as PNG, and a title before it.
constexpr char Id3Picture[] = R"py(
import sys, shutil
from mutagen.id3 import ID3, TIT2, APIC
src, out, picture = sys.argv[1:4]
shutil.copy(src, out)
t = ID3()
t.add(TIT2(encoding=3, text=["Picture test"]))
t.add(APIC(encoding=3, mime="image/png", type=3, desc="", data=open(picture, "rb").read()))
t.save(out, v2_version=4)
)py";

// A PNG of the given size whose structure is whole: its header, one large data chunk, its end.
constexpr char LargePng[] = R"py(
import sys, struct, zlib
out, size = sys.argv[1], int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
open(out, "wb").write(head + chunk(b"IDAT", b"\0" * (size - len(head) - 24)) + chunk(b"IEND", b""))
)py";

struct TExpected {
    std::string Title;
    std::vector<std::string> Artists;
    std::string Album;
    std::string Cover; // the picture's file, or empty for none
};

class PellmarTags : public testing::Test {
protected:
    PellmarTags() {
        Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=48000:d=0.2"}, "tone.wav");
        Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=16000:d=0.2"}, "tone16.wav");
        Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=44100:d=0.2", "-ac", "2"}, "tone44.wav");
        Ffmpeg({"-i", Path("tone.wav"), "-id3v2_version", "0"}, "plain.mp3");
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=32x24", "-frames:v", "1"}, "cover.jpg");
        Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1"}, "other.png");
    }

    std::string Ffmpeg(const Command& aArguments, const std::string& aName) {
        return pellmar_test::WriteByFfmpeg(aArguments, Path(aName));
    }
    // Runs a script of the system's Python with the words after it; gives what it printed.
    std::string Script(const char* aScript, Command aWords) {
        aWords.insert(aWords.begin(), {Python, "-c", aScript});
        return RunProgram(aWords);
    }
    std::string Run(const Command& aCommand, const std::string& aName) {
        RunProgram(aCommand);
        return Path(aName);
    }
    std::string Path(const std::string& aName) const { return (fDir.Path() / aName).string(); }

    // Checks that aPath's decoder tells aExpected, and still tells the same cover after a seek
    // and a rewind, which open some files afresh.
    void Check(const std::string& aPath, const TExpected& aExpected) {
        TSoundFile file = TSoundFile::Open(aPath);
        const pellmar::TSoundTags& tags = file.Info().Tags;
        EXPECT_EQ(tags.Title, aExpected.Title);
        EXPECT_EQ(tags.Artists, aExpected.Artists);
        EXPECT_EQ(tags.Album, aExpected.Album);
        if (aExpected.Cover.empty()) {
            EXPECT_FALSE(tags.Cover);
            EXPECT_EQ(tags.CoverType, "");
            return;
        }
        ASSERT_TRUE(tags.Cover);
        EXPECT_TRUE(*tags.Cover == FileBytes(Path(aExpected.Cover)))
            << "a cover of " << tags.Cover->size();
        EXPECT_EQ(tags.CoverType, aExpected.Cover.ends_with(".png") ? "image/png" : "image/jpeg");
        const auto* cover = tags.Cover.get();
        file.Seek(100);
        file.Rewind();
        EXPECT_EQ(file.Info().Tags.Cover.get(), cover) << "the tags were read again";
    }

    support::TempDir fDir;
};

TEST_F(PellmarTags, TellsTitleArtistsAlbumAndCoverOfEveryFormat) {
    const std::string tone = Path("tone.wav"), plain = Path("plain.mp3");
    const std::string jpg = Path("cover.jpg"), png = Path("other.png");
    const Command picture = {"-i", tone, "-i", jpg, "-map", "0", "-map", "1", "-c:v", "copy"};
    const auto with = [](Command aFirst, const Command& aMore) {
        aFirst.insert(aFirst.end(), aMore.begin(), aMore.end());
        return aFirst;
    };
    const Command texts = {"-metadata",         "title=Its title", "-metadata",
                           "artist=Its artist", "-metadata",       "album=Its album"};
    const TExpected plainTexts = {"Its title", {"Its artist"}, "Its album", ""};

    Script(Id3v24, {plain, Path("v24.mp3"), png, jpg});
    Script(Id3v24Utf16, {plain, Path("v24-utf16.mp3")});
    Script(Id3v23Unsynced, {plain, Path("v23.mp3"), jpg});
    Script(Id3v22, {plain, Path("v22.mp3"), jpg});
    Script(ApeTag, {plain, Path("ape.mp3"), jpg});
    Ffmpeg(with({"-i", tone, "-write_id3v1", "1"}, texts), "v1.mp3");
    RunProgram({"mid3v2", "--delete-v2", Path("v1.mp3")});

    const std::string flac = Ffmpeg({"-i", tone}, "tags.flac");
    RunProgram({"metaflac", "--set-tag=TITLE=Flac title", "--set-tag=ARTIST=Fa",
                "--set-tag=ARTIST=Fb", "--set-tag=ARTIST=Fa", "--set-tag=ALBUM=Flac album",
                "--import-picture-from=4||||" + png, "--import-picture-from=3||||" + jpg, flac});
    const std::string vorbis = Ffmpeg({"-i", tone, "-c:a", "libvorbis"}, "tags.ogg");
    RunProgram({"vorbiscomment", "-w", "-t", "TITLE=Vorbis title", "-t", "ARTIST=Va", "-t",
                "ARTIST=Vb", "-t", "ALBUM=Vorbis album", "-t",
                "METADATA_BLOCK_PICTURE=" + Script(PictureBlock, {jpg}), vorbis});
    const std::string mka = Ffmpeg(with({"-i", tone, "-c:a", "flac"}, texts), "tags.mka");
    RunProgram({"mkvpropedit", "-q", mka, "--attachment-name", "back.png", "--attachment-mime-type",
                "image/png", "--add-attachment", png, "--attachment-name", "cover.jpg",
                "--attachment-mime-type", "image/jpeg", "--add-attachment", jpg});
    const std::string wma = Ffmpeg(with({"-i", tone, "-c:a", "wmav2"}, texts), "tags.wma");
    Script(AsfPicture, {wma, jpg});
    const std::string wv = Ffmpeg({"-i", tone, "-c:a", "wavpack"}, "tags.wv");
    RunProgram({"wvtag", "-q", "-w", "Title=Pack title", "-w", "Artist=Pack artist", "-w",
                "Album=Pack album", "--write-binary-tag", "Cover Art (Front)=@" + jpg, wv});
    const std::string id3Wave = Ffmpeg(
        {"-i", tone, "-metadata", "title=Info title", "-metadata", "album=Info album"}, "id3.wav");
    Script(WaveId3, {id3Wave, jpg});

    const struct {
        const char* name;
        std::string path;
        TExpected expected;
    } cases[] = {
        {"MP3, ID3v2.4 in UTF-8: a list of artists, the front cover after the back",
         Path("v24.mp3"),
         {"Tïtle ♪", {"Ann", "Bo"}, "Albüm", "cover.jpg"}},
        {"MP3, ID3v2.4 in UTF-16 and UTF-16 big-endian",
         Path("v24-utf16.mp3"),
         {"Big-endian ☂", {"Ünö", "Dos"}, "Ålbum", ""}},
        {"MP3, ID3v2.3 unsynchronised, UTF-16 and Latin-1",
         Path("v23.mp3"),
         {"Ünsync ✓", {"Çelo"}, "Albüm Latin", "cover.jpg"}},
        {"MP3, ID3v2.2", Path("v22.mp3"), {"Old title", {"Ärtist 2.2"}, "Album 2.2", "cover.jpg"}},
        {"MP3, an APE tag", Path("ape.mp3"), {"Ape title", {"Pe", "Qu"}, "Ape album", "cover.jpg"}},
        {"MP3, ID3v1 alone", Path("v1.mp3"), plainTexts},
        {"FLAC, repeated ARTIST and the front cover after the back",
         flac,
         {"Flac title", {"Fa", "Fb"}, "Flac album", "cover.jpg"}},
        {"Ogg Vorbis, repeated ARTIST and METADATA_BLOCK_PICTURE",
         vorbis,
         {"Vorbis title", {"Va", "Vb"}, "Vorbis album", "cover.jpg"}},
        {"Ogg Opus",
         Run({"opusenc", "--quiet", "--title", "Opus title", "--artist", "Oa", "--artist", "Ob",
              "--album", "Opus album", "--picture", "3||||" + jpg, tone, Path("tags.opus")},
             "tags.opus"),
         {"Opus title", {"Oa", "Ob"}, "Opus album", "cover.jpg"}},
        {"Ogg Speex, its author as the artist",
         Run({"speexenc", "--title", "Speex title", "--author", "Speex author", "--comment",
              "ALBUM=Speex album", Path("tone16.wav"), Path("tags.spx")},
             "tags.spx"),
         {"Speex title", {"Speex author"}, "Speex album", ""}},
        {"M4A, its cover",
         Ffmpeg(with(with(picture, {"-c:a", "aac", "-disposition:v", "attached_pic"}), texts),
                "tags.m4a"),
         {"Its title", {"Its artist"}, "Its album", "cover.jpg"}},
        {"M4A, an album artist alone",
         Ffmpeg({"-i", tone, "-c:a", "aac", "-metadata", "album_artist=The band"}, "band.m4a"),
         {"", {"The band"}, "", ""}},
        {"Matroska, the attachment named cover",
         mka,
         {"Its title", {"Its artist"}, "Its album", "cover.jpg"}},
        {"WMA, its WM/Picture", wma, {"Its title", {"Its artist"}, "Its album", "cover.jpg"}},
        {"WavPack, an APE tag with its cover",
         wv,
         {"Pack title", {"Pack artist"}, "Pack album", "cover.jpg"}},
        {"Musepack, an APE tag",
         Run({"mpcenc", "--silent", "--overwrite", "--tag", "Title=Mpc title", "--artist",
              "Mpc artist", "--album", "Mpc album", Path("tone44.wav"), Path("tags.mpc")},
             "tags.mpc"),
         {"Mpc title", {"Mpc artist"}, "Mpc album", ""}},
        {"wave, an INFO list", Ffmpeg(with({"-i", tone}, texts), "info.wav"), plainTexts},
        {"wave, bext's description and originator",
         Ffmpeg({"-i", tone, "-write_bext", "1", "-metadata", "description=Broadcast item",
                 "-metadata", "originator=Radio desk"},
                "bext.wav"),
         {"Broadcast item", {"Radio desk"}, "", ""}},
        {"wave, an ID3 chunk before its INFO list",
         id3Wave,
         {"Id3 chunk title", {"Wi", "Wj"}, "Info album", "cover.jpg"}},
        {"AIFF, NAME and AUTH",
         Ffmpeg({"-i", tone, "-metadata", "title=Aiff name", "-metadata", "author=Aiff author"},
                "name.aiff"),
         {"Aiff name", {"Aiff author"}, "", ""}},
        {"AIFF, an ID3 chunk",
         Ffmpeg(with(with(picture, {"-write_id3v2", "1", "-metadata:s:v", "comment=Cover (front)"}),
                     texts),
                "id3.aiff"),
         {"Its title", {"Its artist"}, "Its album", "cover.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Check(c.path, c.expected);
    }
}

// Text that is not UTF-8, binary, control characters, a text past the bound; pictures that are
// cut, damaged or past the bound, and one of 5 MB, which is kept.
TEST_F(PellmarTags, CleansAndBoundsWhatBadTagsHold) {
    const std::string tone = Path("tone.wav"), plain = Path("plain.mp3");
    const auto flac = [&](const std::string& aName, const Command& aTags) {
        const std::string path = Ffmpeg({"-i", tone}, aName);
        Command command = {"metaflac", "--no-utf8-convert"};
        command.insert(command.end(), aTags.begin(), aTags.end());
        command.push_back(path);
        RunProgram(command);
        return path;
    };
    const auto id3Picture = [&](const std::string& aName, const std::string& aPicture,
                                const std::string& aSound = "") {
        Script(Id3Picture, {aSound.empty() ? plain : aSound, Path(aName), aPicture});
        return Path(aName);
    };
    Bytes cut = FileBytes(Path("cover.jpg"));
    cut.resize(cut.size() - 2); // without its end marker
    const std::string cutJpeg = fDir.Write("cut.jpg", cut);
    Bytes png = FileBytes(Path("other.png"));
    png.resize(png.size() - 12); // without IEND
    const std::string cutPng = fDir.Write("cut.png", png);
    Script(LargePng, {Path("large.png"), std::to_string(17 << 20)});
    Script(LargePng, {Path("5mb.png"), std::to_string(5 << 20)});
    std::string binary = "title=";
    for (int i = 1; i < 256; ++i) {
        binary += static_cast<char>(i);
    }
    std::string accents;
    for (int i = 0; i < 50000; ++i) {
        accents += "é";
    }

    const struct {
        const char* name;
        std::string path;
        TExpected expected;
    } cases[] = {
        {"invalid UTF-8, through FFmpeg's dictionary",
         Ffmpeg({"-i", tone, "-c:a", "aac", "-metadata", "title=Bad \xFF\xFE end", "-metadata",
                 "artist=\xC0\xAF"},
                "bad.m4a"),
         {"Bad \uFFFD\uFFFD end", {"\uFFFD\uFFFD"}, "", ""}},
        {"control characters",
         flac("controls.flac",
              {"--set-tag=TITLE=Line\nTwo\tThree", "--set-tag=ARTIST=\x01\x7F \xC2\x85 Bell\x07"}),
         {"Line Two Three", {"Bell"}, "", ""}},
        {"a text of 100,000 bytes",
         flac("long.flac", {"--set-tag=ARTIST=" + accents}),
         {"", {accents.substr(0, 2 * pellmar::tags::TextCharacters)}, "", ""}},
        {"a JPEG without its end marker",
         flac("cut.flac", {"--set-tag=TITLE=Cut", "--import-picture-from=3||||" + cutJpeg}),
         {"Cut", {}, "", ""}},
        {"a PNG without its end", id3Picture("cut.mp3", cutPng), {"Picture test", {}, "", ""}},
        {"a picture past the bound",
         id3Picture("large.mp3", Path("large.png")),
         {"Picture test", {}, "", ""}},
        {"a picture of 5 MB",
         id3Picture("5mb.mp3", Path("5mb.png")),
         {"Picture test", {}, "", "5mb.png"}},
        // FFmpeg's probe, which sees only the tag, took the frames after it for MPEG audio.
        {"a picture of 5 MB before AAC in ADTS",
         (Ffmpeg({"-i", tone, "-c:a", "aac"}, "tone.aac"),
          id3Picture("5mb.aac", Path("5mb.png"), Path("tone.aac"))),
         {"Picture test", {}, "", "5mb.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Check(c.path, c.expected);
    }

    // Bytes 1 to 255 as a title: what is kept is text, whatever it is.
    TSoundFile file =
        TSoundFile::Open(Ffmpeg({"-i", tone, "-c:a", "aac", "-metadata", binary}, "binary.m4a"));
    const std::string& title = file.Info().Tags.Title;
    EXPECT_FALSE(title.empty());
    EXPECT_EQ(pellmar::tags::CleanText(title), title) << "not clean, or not UTF-8";
}

// A source that counts the bytes read from it.
struct TCountingSource final : pellmar::TByteSource {
    explicit TCountingSource(const std::string& aPath)
        : Inner(pellmar::DescriptorSource(::open(aPath.c_str(), O_RDONLY))) {}
    std::int64_t Length() override { return Inner->Length(); }
    std::int64_t ReadAt(void* aBuffer, std::int64_t aCount) override {
        Inner->Position = Position;
        const std::int64_t read = Inner->ReadAt(aBuffer, aCount);
        Error = Inner->Error;
        Read += read;
        return read;
    }

    std::unique_ptr<pellmar::TByteSource> Inner;
    std::int64_t Read = 0;
};

// Writes aHead, a hole of aHole zero bytes that the file system need not store, then aTail.
std::string WriteWithHole(const std::string& aPath, const Bytes& aHead, std::int64_t aHole,
                          const Bytes& aTail) {
    std::ofstream out(aPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(aHead.data()),
              static_cast<std::streamsize>(aHead.size()));
    out.seekp(aHole, std::ios::cur);
    out.write(reinterpret_cast<const char*>(aTail.data()),
              static_cast<std::streamsize>(aTail.size()));
    return aPath;
}

Bytes Text(const std::string& aText) {
    return Bytes(aText.begin(), aText.end());
}

Bytes operator+(Bytes aOne, const Bytes& aOther) {
    aOne.insert(aOne.end(), aOther.begin(), aOther.end());
    return aOne;
}

Bytes LE32(std::uint32_t aValue) {
    return {static_cast<std::uint8_t>(aValue), static_cast<std::uint8_t>(aValue >> 8),
            static_cast<std::uint8_t>(aValue >> 16), static_cast<std::uint8_t>(aValue >> 24)};
}

Bytes Syncsafe(std::uint32_t aValue) {
    return {static_cast<std::uint8_t>(aValue >> 21 & 0x7F),
            static_cast<std::uint8_t>(aValue >> 14 & 0x7F),
            static_cast<std::uint8_t>(aValue >> 7 & 0x7F),
            static_cast<std::uint8_t>(aValue & 0x7F)};
}

// Tags of 100 MB, written here as no tool writes them: an ID3v2.4 text frame, an INFO entry and
// an APE item of that size, each before a field that is kept. The field after is read, and the
// large one only in the part that a field keeps.
TEST_F(PellmarTags, ReadsABoundedPartOfAHugeTag) {
    constexpr std::uint32_t Huge = 100 << 20;
    constexpr std::int64_t MostRead = 1 << 20;
    const Bytes after = Text("After");
    const Bytes talb = Text("TALB") + Syncsafe(6) + Bytes{0, 0, 3} + after;
    const Bytes tit2 = Text("TIT2") + Syncsafe(Huge) + Bytes{0, 0, 3} + Text("Huge");
    const std::string id3 = WriteWithHole(
        Path("huge.mp3"), Text("ID3") + Bytes{4, 0, 0} + Syncsafe(Huge + 10 + 16) + tit2, Huge - 5,
        talb + FileBytes(Path("plain.mp3")));

    const Bytes iart = Text("IART") + LE32(6) + after + Bytes{0};
    const Bytes list = Text("LIST") + LE32(4 + 8 + Huge + 14) + Text("INFOINAM") + LE32(Huge);
    const Bytes format = Text("fmt ") + LE32(16) +
                         Bytes{1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    const Bytes data = Text("data") + LE32(4) + Bytes{0, 0, 0, 0};
    const std::string wave =
        WriteWithHole(Path("huge.wav"),
                      Text("RIFF") + LE32(Huge + 100) + Text("WAVE") + format + list + Text("Huge"),
                      Huge - 4, iart + data);

    const Bytes item = LE32(Huge) + LE32(0) + Text("Title") + Bytes{0} + Text("Huge");
    const Bytes artist = LE32(5) + LE32(0) + Text("Artist") + Bytes{0} + after;
    const Bytes footer =
        Text("APETAGEX") + LE32(2000) +
        LE32(static_cast<std::uint32_t>(item.size() + Huge - 4 + artist.size() + 32)) + LE32(2) +
        LE32(0) + Bytes(8, 0);
    const std::string ape = WriteWithHole(Path("huge-ape.mp3"), FileBytes(Path("plain.mp3")) + item,
                                          Huge - 4, artist + footer);

    const struct {
        const char* name;
        std::string path;
        TExpected expected;
    } cases[] = {
        {"ID3v2.4", id3, {"Huge", {}, "After", ""}},
        {"a wave file's INFO list", wave, {"Huge", {"After"}, "", ""}},
        {"an APE tag", ape, {"Huge", {"After"}, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCountingSource source(c.path);
        const pellmar::TSoundTags tags = pellmar::ReadFileTags(source);
        EXPECT_EQ(tags.Title, c.expected.Title);
        EXPECT_EQ(tags.Artists, c.expected.Artists);
        EXPECT_EQ(tags.Album, c.expected.Album);
        EXPECT_LT(source.Read, MostRead);
        std::cout << "[ measured ] " << c.name << ": " << source.Read << " bytes read of "
                  << source.Length() << "\n";
    }
}

// Pictures of every kind that a cover may be, written by ffmpeg: whole, each is known by its
// structure; cut short anywhere, none is.
TEST_F(PellmarTags, KnowsAWholePictureFromACutOne) {
    const struct {
        const char* name;
        const char* type;
        Command codec;
    } kinds[] = {
        {"picture.jpg", "image/jpeg", {}}, {"picture.png", "image/png", {}},
        {"picture.gif", "image/gif", {}},  {"picture.webp", "image/webp", {"-c:v", "libwebp"}},
        {"picture.bmp", "image/bmp", {}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Command command = {"-f", "lavfi", "-i", "testsrc=s=40x30", "-frames:v", "1"};
        command.insert(command.end(), kind.codec.begin(), kind.codec.end());
        const Bytes whole = FileBytes(Ffmpeg(command, kind.name));
        EXPECT_EQ(pellmar::tags::WholeImageType(whole), kind.type);
        for (const std::size_t keep :
             {whole.size() - 1, whole.size() - 2, whole.size() / 2, std::size_t{20}}) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(keep));
            EXPECT_EQ(pellmar::tags::WholeImageType(cut), "") << "cut to " << keep;
        }
    }
    // A WebP whose last chunk is of odd size and whose RIFF leaves out its pad byte.
    const Bytes odd = {'R', 'I', 'F', 'F', 15, 0, 0, 0, 'W', 'E', 'B', 'P',
                       'V', 'P', '8', ' ', 3,  0, 0, 0, 1,   2,   3};
    EXPECT_EQ(pellmar::tags::WholeImageType(odd), "image/webp");
}

// The bytes of a literal, NULs within it included.
template <std::size_t N> Bytes bytes(const char (&aText)[N]) {
    return Bytes(aText, aText + N - 1);
}

// The text of a field from bytes in each declared encoding, cleaned: the conversions and the
// replacements where a library's own would differ.
TEST(PellmarTagText, DecodesAndCleansEachEncoding) {
    using pellmar::tags::CleanText;
    using pellmar::tags::TextFrom;
    using E = pellmar::tags::TTextEncoding;
    const struct {
        const char* name;
        Bytes in;
        E encoding;
        std::string out;
    } cases[] = {
        {"Latin-1, its C1 range as Windows-1252", bytes("caf\xE9 \x80\x99"), E::Latin1, "café €™"},
        {"UTF-16 with a big-endian mark", bytes("\xFE\xFF\x00\x41\x26\x02"), E::Utf16, "A☂"},
        {"UTF-16 without a mark, little-endian", bytes("\x41\x00\x3D\xD8\x00\xDE"), E::Utf16, "A😀"},
        {"UTF-16, a surrogate alone", bytes("\x00\xD8\x41\x00"), E::Utf16, "\uFFFDA"},
        {"UTF-16BE up to its NUL", bytes("\x00\x42\x00\x00\x00\x43"), E::Utf16BE, "B"},
        {"UTF-8, overlong and surrogate forms", bytes("\xC0\xAF\xED\xA0\x80!"), E::Utf8,
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD!"},
        {"UTF-8, a sequence cut at the end", bytes("ok\xE2\x82"), E::Utf8, "ok\uFFFD\uFFFD"},
        {"undeclared: valid UTF-8 kept", bytes("Ærø"), E::Undeclared, "Ærø"},
        {"undeclared: otherwise Latin-1", bytes("\xC6r\xF8"), E::Undeclared, "Ærø"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanText(TextFrom(c.in, c.encoding)), c.out);
    }
    // Cut at the bound between characters, never inside one, and trimmed after the cut.
    std::string wide = "  ";
    for (std::size_t i = 0; i < pellmar::tags::TextCharacters - 3; ++i) {
        wide += "€";
    }
    wide += "  ∑∑∑∑";
    const std::string cleaned = CleanText(wide);
    EXPECT_EQ(cleaned, wide.substr(2, 3 * (pellmar::tags::TextCharacters - 3)) + " ∑∑");
}

} // namespace
