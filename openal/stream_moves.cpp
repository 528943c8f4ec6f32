// Our settings for the library, given only where the person's settings leave them, through an
// in-memory file named by ALSOFT_CONF that holds the person's own named file too, read once where
// it can be read only once.
#include "stream_moves.h"
#include "stream_priority.h"

#include <sys/mman.h>
#include <sys/stat.h>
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

TNamedSettings TakeNamedSettings(std::optional<std::string> aPath) {
    TNamedSettings named;
    named.fPath = std::move(aPath);
    struct stat status {};
    if (named.fPath && stat(named.fPath->c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        named.fPlain = false;
        named.fText = ReadFileText(*named.fPath);
    }
    return named;
}

std::optional<std::string> NamedSettingsText(const TNamedSettings& aNamed) {
    if (!aNamed.fPath) {
        return std::nullopt;
    }
    return aNamed.fPlain ? ReadFileText(*aNamed.fPath) : aNamed.fText;
}

bool NeedsSettingsFile(std::span<const TOwnSetting> aGiven, const TNamedSettings& aNamed) {
    return !aGiven.empty() || (aNamed.fPath && !aNamed.fPlain);
}

namespace {

// What a give took of the person's ALSOFT_CONF, for the gives after it.
struct TGiving {
    bool fTaken = false;
    std::optional<std::string> fVariable; // ALSOFT_CONF as the person set it; none: unset
    std::optional<std::string> fLeft;     // ALSOFT_CONF as the last give left it
    TNamedSettings fNamed;
    std::vector<TOwnSetting> fOwn; // ours for this process
    int fFile = -1;                // the in-memory file, once made
};

TGiving& Giving() {
    static TGiving giving;
    return giving;
}

// Writes aText over the in-memory file, made at the first write.
bool WriteSettingsFile(TGiving& aGiving, const std::string& aText) {
    if (aGiving.fFile < 0) {
        // Held open, never closed: the library reads the file again each time it is loaded.
        // Kept from programs that this one might start, whose fd of the same number is another.
        aGiving.fFile = memfd_create("sound-settings", MFD_CLOEXEC);
        if (aGiving.fFile < 0) {
            return false;
        }
    }
    return ftruncate(aGiving.fFile, 0) == 0 && pwrite(aGiving.fFile, aText.data(), aText.size(),
                                                      0) == static_cast<ssize_t>(aText.size());
}

// ALSOFT_CONF as the person set it; gives false, for a give that leaves it so.
bool PutBack(const TGiving& aGiving) {
    if (aGiving.fVariable) {
        setenv("ALSOFT_CONF", aGiving.fVariable->c_str(), 1);
    } else {
        unsetenv("ALSOFT_CONF");
    }
    return false;
}

// Takes ALSOFT_CONF as it stands, unless it is as the last give left it.
void Take(TGiving& aGiving) {
    std::optional<std::string> variable = EnvironmentVariable("ALSOFT_CONF");
    if (aGiving.fTaken && variable == aGiving.fLeft) {
        return;
    }
    aGiving.fTaken = true;
    aGiving.fVariable = std::move(variable);
    aGiving.fNamed = TakeNamedSettings(NamedSettingsFile(EnvironmentVariable));
    // Where the process may not run in real time, the library's attempt at each start of its
    // mixing thread would only fail and say so on standard error.
    aGiving.fOwn.assign(OwnSettings.begin(), OwnSettings.end());
    if (!MayRunRealTime()) {
        std::erase_if(aGiving.fOwn, [](const TOwnSetting& s) { return s.fKey == "rt-prio"; });
    }
}

bool GiveTaken(TGiving& aGiving) {
    // The library's other files are read now, as it reads them at each load.
    const std::optional<std::string> named = NamedSettingsText(aGiving.fNamed);
    const std::vector<TOwnSetting> given = SettingsToGive(
        ReadSettings(EnvironmentVariable, ProgramFolder(), ReadFileText, named), aGiving.fOwn);
    if (!NeedsSettingsFile(given, aGiving.fNamed)) {
        return PutBack(aGiving);
    }
    if (!WriteSettingsFile(aGiving, SettingsText(given, named.value_or("")))) {
        return PutBack(aGiving);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(aGiving.fFile);
    return setenv("ALSOFT_CONF", path.c_str(), 1) == 0;
}

bool Give(TGiving& aGiving) {
    Take(aGiving);
    const bool named = GiveTaken(aGiving);
    aGiving.fLeft = EnvironmentVariable("ALSOFT_CONF");
    return named;
}

} // namespace

bool GiveStreamSettings() noexcept {
    try {
        return Give(Giving());
    } catch (...) {
        return false;
    }
}

bool RenewStreamSettings() noexcept {
    try {
        return Giving().fTaken && Give(Giving());
    } catch (...) {
        return false;
    }
}

} // namespace openal
