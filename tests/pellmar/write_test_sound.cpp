// Writes a file of a kind that nothing in Debian writes from a wave file: DSD in DSF (one bit a
// sample or eight) or DSDIFF at a multiple of the wave's rate, or a tracker module (MOD, S3M) as
// long as the wave less the tenth of a second that its library renders past the last row. Used by
// the codec rows as their other programs are.
#include "dsd_writer.h"
#include "module_writer.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s dsf|dsf-msb|dff|mod|s3m SOURCE.wav OUT [DSD-RATE]\n",
                     argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    SF_INFO info{};
    SNDFILE* in = sf_open(argv[2], SFM_READ, &info);
    if (in == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(nullptr));
        return 1;
    }
    std::vector<float> pcm(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(in, pcm.data(), info.frames);
    sf_close(in);
    const int dsdRate = argc == 5 ? std::stoi(argv[4]) : info.samplerate * 64;
    std::string bytes;
    if (kind == "dsf" || kind == "dsf-msb") {
        bytes = dsd_writer::Dsf(pcm, info.channels, info.samplerate, dsdRate, kind == "dsf");
    } else if (kind == "dff") {
        bytes = dsd_writer::Dsdiff(pcm, info.channels, info.samplerate, dsdRate);
    } else if (kind == "mod" || kind == "s3m") {
        const double seconds = static_cast<double>(info.frames) / info.samplerate;
        const int rows = static_cast<int>(std::lround(seconds * 10)) - 1;
        bytes = kind == "mod" ? module_writer::Mod(rows) : module_writer::S3m(rows);
    } else {
        std::fprintf(stderr, "%s: no such kind\n", kind.c_str());
        return 2;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
