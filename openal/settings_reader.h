// The audio library's settings files read as the library (1.19) reads them: which files, in which
// order, each line as it parses it, and the table of keys it builds from them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace openal {

// An environment variable's value; none when it is not set.
using TLookUp = std::function<std::optional<std::string>(const char* name)>;
// A file's text; none when it cannot be read.
using TReadFile = std::function<std::optional<std::string>(const std::string& path)>;

// The files that the library reads its settings from, in its order, the later ones overriding the
// earlier: the system's, each folder of XDG_CONFIG_DIRS (default /etc/xdg) from the last to the
// first, ~/.alsoftrc, $XDG_CONFIG_HOME/alsoft.conf (default ~/.config/alsoft.conf), the one in the
// program's own folder; ALSOFT_CONF, read last, is not among them.
std::vector<std::string> SettingsFiles(const TLookUp& aLookUp, const std::string& aProgramFolder);

// The file that ALSOFT_CONF names; none when it is unset or empty, which the library ignores.
std::optional<std::string> NamedSettingsFile(const TLookUp& aLookUp);

// One key of the library's table, as the first file that named it spelled it ("pulse/allow-moves"
// for allow-moves in a [pulse] section, "periods" for one in [general] or before any section),
// with the value that the last file gave it.
struct TSettingEntry {
    std::string fKey;
    std::string fValue;
};

// The table that the library builds from its settings files.
class TSettingsTable {
public:
    // Adds one file's text, line by line, as the library parses it: a later value of a key
    // replaces the earlier one, the key matched whatever its case. aLookUp expands the $NAME and
    // ${NAME} of the values, as the library does when it reads them.
    void Read(std::string_view aText, const TLookUp& aLookUp);

    // The entry that a value for aKey joins: the one of the same key in any case.
    const TSettingEntry* Entry(std::string_view aKey) const;

    // The value the library finds for aKey, which it looks up by its exact case; none where no
    // entry is spelled so, or its value is empty (the library then keeps its default).
    std::optional<std::string> Value(std::string_view aKey) const;

    const std::vector<TSettingEntry>& Entries() const { return fEntries; }

private:
    std::vector<TSettingEntry> fEntries;
};

// An integer value as the library reads one: strtol in any base (0x, 0 prefixes), what follows the
// number ignored, a number past long's range saturated, the result kept in an int (its low 32
// bits: 4294967297 is 1, 4294967296 is 0).
int LibraryInteger(const std::string& aValue);

// The table from every settings file that the library reads for this process, ALSOFT_CONF last.
TSettingsTable ReadSettings(const TLookUp& aLookUp, const std::string& aProgramFolder,
                            const TReadFile& aReadFile);
// The same, with aNamedText as the text of the file that ALSOFT_CONF names (none: it names none,
// or none that can be read), for a file whose bytes can be read only once.
TSettingsTable ReadSettings(const TLookUp& aLookUp, const std::string& aProgramFolder,
                            const TReadFile& aReadFile,
                            const std::optional<std::string>& aNamedText);

// This process's environment variable; its files' text; the folder of its program.
std::optional<std::string> EnvironmentVariable(const char* aName);
std::optional<std::string> ReadFileText(const std::string& aPath);
std::string ProgramFolder();

// ReadSettings for this process, as the library reads them when it is loaded now.
TSettingsTable ReadProcessSettings();

} // namespace openal
