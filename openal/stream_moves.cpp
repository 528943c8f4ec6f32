// Our settings for the library, given only where the person's settings leave them, through an
// in-memory file named by ALSOFT_CONF.
#include "stream_moves.h"
#include "stream_priority.h"

#include <sys/mman.h>
#include <unistd.h>

namespace openal {
std::vector<TOwnSetting> SettingsToGive(const TSettingsTable& aTable,
                                        std::span<const TOwnSetting> aOwn) {
    std::vector<TOwnSetting> given;
    for (const TOwnSetting& own : aOwn) {
        const TSettingEntry* entry = aTable.Entry(own.fKey);
        // An empty value leaves the library's default, as no entry does; ours joins the entry.
        if (entry == nullptr || (entry->fKey == own.fKey && entry->fValue.empty())) {
            given.push_back(own);
        }
    }
    return given;
}

std::string SettingsText(std::span<const TOwnSetting> aGiven, std::string_view aNamedText) {
    std::string text(aNamedText);
    // Ours after the person's text, in a section of no name, whatever section it ended in.
    text += "\n[general]\n";
    for (const TOwnSetting& own : aGiven) {
        text.append(own.fKey).append(" = ").append(own.fValue).append("\n");
    }
    return text;
}

bool GiveStreamSettings() noexcept {
    try {
        // Where the process may not run in real time, the library's attempt at each start of its
        // mixing thread would only fail and say so on standard error.
        std::vector<TOwnSetting> own(OwnSettings.begin(), OwnSettings.end());
        if (!MayRunRealTime()) {
            std::erase_if(own, [](const TOwnSetting& s) { return s.fKey == "rt-prio"; });
        }
        const std::vector<TOwnSetting> given = SettingsToGive(ReadProcessSettings(), own);
        if (given.empty()) {
            return false;
        }
        // The library reads one ALSOFT_CONF: a person's is copied into ours, read at this moment.
        std::string named;
        if (const auto path = NamedSettingsFile(EnvironmentVariable)) {
            named = ReadFileText(*path).value_or("");
        }
        const std::string text = SettingsText(given, named);
        // Held open, never closed: the library reads the file again each time it is loaded.
        // Kept from programs that this one might start, whose fd of the same number is another.
        const int fd = memfd_create("sound-settings", MFD_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            close(fd);
            return false;
        }
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        return setenv("ALSOFT_CONF", path.c_str(), 1) == 0;
    } catch (...) {
        return false;
    }
}

} // namespace openal
