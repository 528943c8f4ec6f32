// A fresh folder for a test's files, removed with everything in it when the test ends, and a
// change of working directory that is undone when it goes out of scope.
#pragma once

#include "wave_builder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace support {

class TempDir {
public:
    TempDir() {
        std::string name =
            (std::filesystem::temp_directory_path() / "sonwick-pellmar-XXXXXX").string();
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

} // namespace support
