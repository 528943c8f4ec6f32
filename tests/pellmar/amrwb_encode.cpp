// A writer of AMR-WB files for the tests, which no program in Debian writes: raw 16-bit mono
// samples at 16 kHz in, a "#!AMR-WB" storage file out, through the VisualOn encoder's library.
//
//   amrwb_encode MODE IN.raw OUT.awb
//
// MODE is the bit rate's index, 0 (6.6 kbit/s) to 8 (23.85 kbit/s). The last frame is filled
// out with silence.
extern "C" {
#include <vo-amrwbenc/enc_if.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int FrameSamples = 320;     // 20 ms at 16 kHz
constexpr int LargestFrameBytes = 61; // the table of contents' byte and mode 8's bits
constexpr char Magic[] = "#!AMR-WB\n";

struct TCloseFile {
    void operator()(std::FILE* aFile) const noexcept { std::fclose(aFile); }
};
using TFile = std::unique_ptr<std::FILE, TCloseFile>;

struct TFreeEncoder {
    void operator()(void* aState) const noexcept { E_IF_exit(aState); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::strlen(argv[1]) != 1 || argv[1][0] < '0' || argv[1][0] > '8') {
        std::fprintf(stderr, "usage: amrwb_encode MODE(0-8) IN.raw OUT.awb\n");
        return 2;
    }
    const int mode = argv[1][0] - '0';
    const TFile in(std::fopen(argv[2], "rb"));
    const TFile out(std::fopen(argv[3], "wb"));
    const std::unique_ptr<void, TFreeEncoder> encoder(E_IF_init());
    if (!in || !out || !encoder) {
        std::fprintf(stderr, "amrwb_encode: %s\n", std::strerror(errno));
        return 1;
    }
    std::fwrite(Magic, 1, sizeof Magic - 1, out.get());
    short speech[FrameSamples];
    unsigned char frame[LargestFrameBytes + 4];
    std::size_t read = 0;
    while ((read = std::fread(speech, sizeof speech[0], FrameSamples, in.get())) > 0) {
        std::fill(speech + read, speech + FrameSamples, short{0});
        const int bytes = E_IF_encode(encoder.get(), mode, speech, frame, 0);
        if (bytes <= 0 || std::fwrite(frame, 1, static_cast<std::size_t>(bytes), out.get()) !=
                              static_cast<std::size_t>(bytes)) {
            std::fprintf(stderr, "amrwb_encode: a frame could not be written\n");
            return 1;
        }
    }
    return std::ferror(in.get()) != 0 ? 1 : 0;
}
