// Wave files in a folder of their own for the sound object's and the window's tests.
#pragma once

#include "support/wave_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>

namespace pellmar_test {

// A fresh folder, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        std::string name =
            (std::filesystem::temp_directory_path() / "pellmar-test-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        fPath = name;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(fPath, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const noexcept { return fPath; }

    // Writes bytes to the named file in the folder and gives its full path.
    std::string Write(const std::string& name, const wave::Bytes& bytes) const {
        const std::string path = (fPath / name).string();
        wave::WriteFile(path, bytes);
        return path;
    }

private:
    std::filesystem::path fPath;
};

// Runs in a folder while it lives, then goes back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& path)
        : fPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(fPrevious, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path fPrevious;
};

// 16-bit stereo samples of a tone, as a data chunk holds them.
inline wave::Bytes ToneSamples(double seconds, double hertz = 440, int rate = 44100) {
    wave::Bytes bytes;
    const auto frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < frames; ++i) {
        const auto value =
            static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * hertz * i / rate));
        wave::PutLE16(bytes, static_cast<std::uint16_t>(value)); // left
        wave::PutLE16(bytes, static_cast<std::uint16_t>(value)); // right
    }
    return bytes;
}

// A canonical file: 16-bit stereo at 44100 Hz, the format chunk followed by the data.
inline wave::Bytes ToneFile(double seconds) {
    return wave::Builder(2, 16, 44100).Data(ToneSamples(seconds)).Build();
}

} // namespace pellmar_test
