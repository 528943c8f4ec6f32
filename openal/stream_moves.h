// Letting the sound server move the programs' streams: the library's settings files read for
// whether the person chose for or against it, and the choice made for the programs where not.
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

// The files that the library (1.19) reads its settings from, in its order, the later ones
// overriding the earlier: the system's, each folder of XDG_CONFIG_DIRS (default /etc/xdg) from the
// last to the first, ~/.alsoftrc, $XDG_CONFIG_HOME/alsoft.conf (default ~/.config/alsoft.conf),
// the one in the program's own folder; ALSOFT_CONF, read last, is not among them.
std::vector<std::string> SettingsFiles(const TLookUp& aLookUp, const std::string& aProgramFolder);

// Whether a settings file's text gives allow-moves a value in its [pulse] section, as the library
// reads it: names as written, a value after '=' that is neither empty nor "" nor '', '#' starting
// a comment.
bool NamesAllowMoves(std::string_view aText);

// Whether the programs should give the library allow-moves themselves: not when ALSOFT_CONF is
// set (the person chose the settings), nor when one of the settings files names allow-moves,
// whatever its value.
bool ShouldAllowMoves(const TLookUp& aLookUp, const std::string& aProgramFolder,
                      const TReadFile& aReadFile);

// The settings that the programs give the library where the person gave none.
inline constexpr char AllowMovesSettings[] = "[pulse]\nallow-moves = true\n";

// Before the library is first loaded: where ShouldAllowMoves says so for this process, puts
// AllowMovesSettings in an anonymous in-memory file that this process holds open for its life and
// points ALSOFT_CONF at it, so that the sound server may move the stream to another output (the
// library keeps it on the one it opened otherwise). Nothing is written to disk. Where that cannot
// be done, the stream stays unmovable, as without it; gives whether ALSOFT_CONF was set.
bool AllowStreamMoves() noexcept;

} // namespace openal
