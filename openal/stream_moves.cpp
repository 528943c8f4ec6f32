// The library's settings files read for allow-moves, and the in-memory file that gives it.
#include "stream_moves.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace openal {
namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::vector<std::string> SettingsFiles(const TLookUp& aLookUp, const std::string& aProgramFolder) {
    const auto set = [&aLookUp](const char* name) {
        std::optional<std::string> value = aLookUp(name);
        return value && !value->empty() ? value : std::nullopt;
    };
    std::vector<std::string> files{"/etc/openal/alsoft.conf"};
    // The first folder listed matters most, so it is read last; the library skips relative ones.
    const std::string dirs = set("XDG_CONFIG_DIRS").value_or("/etc/xdg");
    std::vector<std::string> folders;
    std::istringstream list(dirs);
    for (std::string folder; std::getline(list, folder, ':');) {
        folders.push_back(folder);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (it->starts_with('/')) {
            files.push_back(*it + "/alsoft.conf");
        }
    }
    const std::optional<std::string> home = set("HOME");
    if (home) {
        files.push_back(*home + "/.alsoftrc");
    }
    if (const auto configHome = set("XDG_CONFIG_HOME")) {
        files.push_back(*configHome + "/alsoft.conf");
    } else if (home) {
        files.push_back(*home + "/.config/alsoft.conf");
    }
    if (!aProgramFolder.empty()) {
        files.push_back(aProgramFolder + "/alsoft.conf");
    }
    return files;
}

bool NamesAllowMoves(std::string_view aText) {
    std::string_view section;
    while (!aText.empty()) {
        const auto end = aText.find('\n');
        std::string_view line = Trim(aText.substr(0, end));
        aText = end == std::string_view::npos ? std::string_view() : aText.substr(end + 1);
        if (line.starts_with('[')) {
            const auto close = line.find(']');
            if (close != std::string_view::npos && close > 1) {
                section = line.substr(1, close - 1);
            }
            continue;
        }
        line = Trim(line.substr(0, line.find('#')));
        const auto equals = line.find('=');
        if (section != "pulse" || equals == std::string_view::npos ||
            Trim(line.substr(0, equals)) != "allow-moves") {
            continue;
        }
        const std::string_view value = Trim(line.substr(equals + 1));
        // An empty value leaves the library's default in place: no choice made.
        if (!value.empty() && value != "\"\"" && value != "''") {
            return true;
        }
    }
    return false;
}

bool ShouldAllowMoves(const TLookUp& aLookUp, const std::string& aProgramFolder,
                      const TReadFile& aReadFile) {
    if (aLookUp("ALSOFT_CONF")) {
        return false;
    }
    for (const std::string& file : SettingsFiles(aLookUp, aProgramFolder)) {
        if (const auto text = aReadFile(file); text && NamesAllowMoves(*text)) {
            return false;
        }
    }
    return true;
}

bool AllowStreamMoves() noexcept {
    try {
        std::error_code error;
        const std::filesystem::path program =
            std::filesystem::read_symlink("/proc/self/exe", error);
        if (!ShouldAllowMoves(Variable, error ? "" : program.parent_path().string(),
                              ReadWholeFile)) {
            return false;
        }
        // Held open, never closed: the library reads the file again each time it is loaded.
        // Kept from programs that this one might start, whose fd of the same number is another.
        const int fd = memfd_create("sound-settings", MFD_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const std::string_view text = AllowMovesSettings;
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            close(fd);
            return false;
        }
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        return setenv("ALSOFT_CONF", path.c_str(), 0) == 0;
    } catch (...) {
        return false;
    }
}

} // namespace openal
