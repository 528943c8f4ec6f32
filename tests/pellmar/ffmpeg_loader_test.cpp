// The loader of FFmpeg's decoder module: what it refuses in words (no module, a file that is no
// library, a library without the module's table, a module of another build), and a file decoded
// through the module it loads.
#include "pellmar/decoders/byte_source.h"
#include "pellmar/decoders/ffmpeg_loader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using pellmar::TFfmpegLoader;

class FfmpegLoader : public testing::Test {
protected:
    // A second of a 1 kHz tone, stereo at 44.1 kHz, encoded as AAC in M4A by ffmpeg.
    std::string AacFile() {
        const std::string path = (fDir.Path() / "tone.m4a").string();
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=1000:d=1 "
                                    "-ac 2 -c:a aac '" +
                                    path + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    static std::unique_ptr<pellmar::TByteSource> Source(const std::string& aPath) {
        const int handle = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(handle, 0) << aPath;
        return pellmar::DescriptorSource(handle);
    }
    // The refusal that opening aPath through aLoader raises; empty where it opens.
    static std::string Refusal(TFfmpegLoader& aLoader, const std::string& aPath) {
        const auto source = Source(aPath);
        try {
            aLoader.Open(*source, "MP4, M4A or 3GP");
        } catch (const pellmar::TRefusal& refusal) {
            return refusal.what();
        }
        return "";
    }

    support::TempDir fDir;
};

// A module that cannot be used refuses the file in words that say what it is and why, every time
// it is asked, and nothing in a stale module is called.
TEST_F(FfmpegLoader, RefusesInWordsWhereTheModuleCannotBeUsed) {
    const std::string file = AacFile();
    const std::string notALibrary = (fDir.Path() / "text.so").string();
    std::ofstream(notALibrary) << std::string(200, 'x');
    const struct {
        const char* name;
        std::string module;
        std::string why; // a part of the reason
    } cases[] = {
        {"no module", (fDir.Path() / "ffmpeg_decoder.so").string(),
         "ffmpeg_decoder.so: cannot open shared object file: No such file or directory"},
        {"not a library", notALibrary, "text.so: invalid ELF header"},
        {"another library", FAKE_OPENAL_PATH,
         " is not this program's module: it gives no pellmar_ffmpeg_module"},
        {"another version", STALE_MODULE_PATH,
         " is of another build of this program (its interface is " +
             std::to_string(pellmar::FfmpegModuleVersion + 1) + "."},
        {"another layout of the types that cross", STALE_LAYOUT_MODULE_PATH,
         " is of another build of this program (its interface is " +
             std::to_string(pellmar::FfmpegModuleVersion) + "." +
             std::to_string(pellmar::FfmpegModuleLayout ^ 0x01000000u) + ", this program's "},
        {"another size", STALE_SIZE_MODULE_PATH,
         " is of another build of this program (its table is 8 bytes, this program's " +
             std::to_string(sizeof(pellmar::TFfmpegModule)) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFfmpegLoader loader(c.module);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string refusal = Refusal(loader, file);
            EXPECT_EQ(refusal.rfind("its first bytes are those of MP4, M4A or 3GP, whose decoder "
                                    "could not be loaded: ",
                                    0),
                      0u)
                << refusal;
            EXPECT_NE(refusal.find(c.why), std::string::npos) << refusal;
        }
    }
}

// The module decodes the whole sound, as trimmed to its declared length, and starts again; its
// own refusals reach the caller in its words.
TEST_F(FfmpegLoader, DecodesThroughTheModule) {
    TFfmpegLoader loader(FFMPEG_MODULE_PATH);
    const std::string path = AacFile();
    const auto source = Source(path);
    const std::unique_ptr<pellmar::TDecoder> decoder = loader.Open(*source, "MP4, M4A or 3GP");
    ASSERT_EQ(decoder->Info().SampleRate, 44100);
    ASSERT_EQ(decoder->Info().Channels, 2);
    std::vector<float> chunk(2 * 4096);
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        std::int64_t frames = 0;
        float peak = 0;
        for (std::int64_t n; (n = decoder->Read(chunk.data(), 4096)) > 0; frames += n) {
            for (std::int64_t i = 0; i < 2 * n; ++i) {
                peak = std::max(peak, std::abs(chunk[static_cast<std::size_t>(i)]));
            }
        }
        EXPECT_EQ(frames, 44100);
        EXPECT_GT(peak, 0.05f);
        EXPECT_EQ(decoder->Fault(), "");
        decoder->Rewind();
    }

    // An M4A cut after its first bytes: refused by the decoder in the module.
    const std::string cut = (fDir.Path() / "cut.m4a").string();
    std::filesystem::copy_file(path, cut);
    std::filesystem::resize_file(cut, 40);
    const std::string refusal = Refusal(loader, cut);
    EXPECT_NE(refusal, "");
    EXPECT_EQ(refusal.find("could not be loaded"), std::string::npos) << refusal;
}

} // namespace
