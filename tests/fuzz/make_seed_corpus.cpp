// Writes the fuzz target's seed corpus into a folder: well-formed files of every layout and one
// file of each malformed class, each named after what it is.
#include "support/wave_builder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using wave::Builder;
using wave::Bytes;
using wave::Cut;
using wave::Ramp;

// The range stops at the string's end, so no terminating zero reaches the file.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Builds the whole corpus in memory; main then turns each name into a file name. Names must
// therefore differ, since two alike would share one path, and must hold no path separator.
std::vector<std::pair<std::string, Bytes>> Seeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    const auto add = [&](std::string name, Bytes bytes) {
        seeds.emplace_back(std::move(name), std::move(bytes));
    };

    // Every layout, with the format chunk sizes in use and chunks around the data.
    const struct { std::uint16_t channels, bits; } layouts[] = {{1, 8}, {1, 16}, {2, 8}, {2, 16}};
    for (const auto& l : layouts) {
        const std::string name =
            "valid-" + std::to_string(l.channels) + "ch-" + std::to_string(l.bits) + "bit";
        // The lengths 96, 64 and 48 in this loop all divide by 1, 2 and 4, the frame sizes of the
        // four layouts, so no data ends inside a frame.
        add(name, Builder(l.channels, l.bits, 22050).Data(Ramp(96)).Build());
        add(name + "-fmt18-list",
            Builder(l.channels, l.bits, 44100).FormatSize(18).List().Data(Ramp(64)).Build());
        add(name + "-fmt40-extensible", Builder(l.channels, l.bits, 48000, 0xFFFE)
                                            .FormatSize(40)
                                            .List()
                                            .Data(Ramp(48))
                                            .Chunk("cue ", Ramp(24))
                                            .Build());
    }
    add("valid-empty-data", Builder().Data({}).Build());
    add("valid-two-data-chunks", Builder().Data(Ramp(40)).List().Data(Ramp(24, 0x80)).Build());
    // Three bytes is an odd length, and no pad byte is asked for here;
    // described-odd-chunk-with-pad below writes one out.
    add("valid-odd-chunk-before-data", Builder().Chunk("junk", Ramp(3)).Data(Ramp(32)).Build());
    add("valid-upper-case-data", Builder().Chunk("DATA", Ramp(8)).Data(Ramp(32)).Build());

    // The encodings and layouts that the description tells apart.
    add("described-extensible-24bit-51", Builder(6, 24, 48000)
                                             .Extensible(wave::StandardSubFormat(1), 24, 0x3F)
                                             .Data(Ramp(108))
                                             .Build());
    // A frame is 2 channels of 4 bytes, so 64 bytes make 8 whole frames.
    add("described-extensible-float",
        Builder(2, 32).Extensible(wave::StandardSubFormat(3), 32, 3).Data(Ramp(64)).Build());
    add("described-ambisonic",
        Builder(4, 16).Extensible(wave::AmbisonicSubFormat(1), 16, 0).Data(Ramp(64)).Build());
    add("described-mulaw", Builder(1, 8, 8000, 7).Extension({}).Data(Ramp(64)).Build());
    Bytes imaExtension;
    // Samples per block: of 256 bytes, 4 are the mono header, which carries one sample, and the
    // other 252 hold two codes each, so 252 * 2 + 1 = 505.
    wave::PutLE16(imaExtension, 505);
    add("described-ima-adpcm",
        Builder(1, 4, 22050, 0x11).BlockAlign(256).Extension(imaExtension).Data(Ramp(512)).Build());
    Bytes msExtension;
    // Samples per block again: the mono header takes 7 bytes and carries two samples, so (256 - 7)
    // * 2 + 2 = 500. The 7 written next counts the coefficient pairs, and must match the fourteen
    // values of the loop.
    wave::PutLE16(msExtension, 500);
    wave::PutLE16(msExtension, 7);
    for (const int coefficient : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) {
        // The cast keeps the two's complement bits of negative coefficients: -256 becomes 0xFF00.
        wave::PutLE16(msExtension, static_cast<std::uint16_t>(coefficient));
    }
    add("described-ms-adpcm",
        Builder(1, 4, 22050, 2).BlockAlign(256).Extension(msExtension).Data(Ramp(256)).Build());
    // A chunk ahead of the format moves its fields away from the fixed offsets at which the checks
    // of the plain read look for them.
    add("described-junk-before-format", Builder().Before("JUNK", Ramp(28)).Data(Ramp(32)).Build());
    add("described-odd-chunk-with-pad",
        Builder().Chunk("bext", Ramp(3)).Raw({0}).Data(Ramp(32)).Build());
    Bytes ds64(28, 0);
    // The lowest byte of the 64-bit data size, after the 8 bytes of the RIFF size. It must equal
    // the length of the data below, whose own size field holds 0xFFFFFFFF to point here.
    ds64[8] = 32;
    add("described-rf64", Builder()
                              .RiffId("RF64")
                              .Before("ds64", ds64)
                              .Chunk("data", Ramp(32), 0xFFFFFFFF)
                              .List()
                              .Build());
    // The checks do not count RIFX among the RIFF containers, so the description must report
    // another container.
    add("described-rifx", Builder().RiffId("RIFX").Data(Ramp(32)).Build());

    // The header cut short at every length.
    const Bytes canonical = Builder(2, 16, 44100).Data(Ramp(16)).Build();
    // The header is 12 bytes of RIFF, 24 of format chunk and 8 of data chunk header, 44 in all;
    // the longest cut, 43, lacks just the last byte of the data size.
    for (std::size_t length = 0; length < 44; ++length) {
        add("cut-header-" + std::to_string(length), Cut(canonical, length));
    }
    // Format chunk sizes that do not fit its fields.
    add("fmt-size-0", Builder().DeclaredFormatSize(0).Data(Ramp(32)).Build());
    add("fmt-size-15", Builder().DeclaredFormatSize(15).Data(Ramp(32)).Build());
    add("fmt-size-17", Builder().FormatSize(17).Data(Ramp(32)).Build());
    add("fmt-size-ffffffff", Builder().DeclaredFormatSize(0xFFFFFFFF).Data(Ramp(32)).Build());
    // Chunk sizes at and past the signed 32-bit limit, on a skipped chunk and on the data.
    for (const std::uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        // Eight digits and the terminating zero.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", size);
        add(std::string("list-size-") + hex,
            Builder().Chunk("LIST", Ramp(8), size).Data(Ramp(32)).Build());
        add(std::string("data-size-") + hex, Builder().Chunk("data", Ramp(56), size).Build());
    }
    add("data-larger-than-file", Builder().Chunk("data", Ramp(40), 1000).Build());
    // In 16-bit mono, 33 bytes are 16 frames and one byte over, which the block handed back must
    // not include.
    add("data-odd-size-16bit", Builder(1, 16, 8000).Data(Ramp(33)).Build());
    // Layouts and rates that nothing can play.
    add("channels-0", Builder(0, 16).Data(Ramp(32)).Build());
    // 36 bytes are 6 whole frames of 3 channels, so the layout alone is at odds, not the length.
    add("channels-3", Builder(3, 16).Data(Ramp(36)).Build());
    add("bits-0", Builder(2, 0).Data(Ramp(32)).Build());
    add("bits-24", Builder(2, 24).Data(Ramp(36)).Build());
    add("bits-32", Builder(2, 32).Data(Ramp(32)).Build());
    add("rate-0", Builder(1, 16, 0).Data(Ramp(32)).Build());
    // As a signed 32-bit frequency this rate becomes -1, and the checks compare it after the same
    // cast.
    add("rate-ffffffff", Builder(1, 16, 0xFFFFFFFF).Data(Ramp(32)).Build());
    // Many empty chunks before the data; the tests walk a million of them.
    Builder manyLists(1, 8, 8000);
    // At 8 header bytes each, the empty chunks add 4000 bytes.
    for (int i = 0; i < 500; ++i) {
        manyLists.Chunk("LIST", {});
    }
    add("many-empty-list-chunks", manyLists.Data(Ramp(16)).Build());
    // Not a wave file at all.
    add("not-riff-text", Text("This is a plain text file, not a sound.\nIt has two lines.\n"));
    add("not-riff-empty", {});
    return seeds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // An existing folder is no error, so the error code decides, not the returned bool. Files
    // already in the folder are not cleared.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", argv[0], folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    int written = 0;
    for (const auto& [name, bytes] : Seeds()) {
        wave::WriteFile((folder / (name + ".wav")).string(), bytes);
        ++written;
    }
    std::printf("%d seed files written to %s\n", written, folder.c_str());
    return 0;
}
