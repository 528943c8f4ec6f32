// The settings that the programs give the audio library where the person gave none: the sound
// server may move their streams, and the mixing thread runs before busy processes; each applies
// only where the person's settings files leave its key to the library.
#pragma once

#include "settings_reader.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace openal {

// One setting of ours: its key as the library looks it up, and our value.
struct TOwnSetting {
    std::string_view fKey;
    std::string_view fValue;
};

// Our settings. allow-moves: 1.19 keeps its PulseAudio stream on the output it opened unless
// told otherwise. rt-prio: the mixing thread at the lowest real-time priority, given only where
// the process's limits allow it; RaiseStreamThreads puts the thread that wakes it on the same. The
// stream's buffering stays the library's (3 x 1024 frames, 69.7 ms at 44.1 kHz): with both threads
// raised it held through busy processes, where a smaller one broke up more and a larger one delays
// each press and slider move by as much.
inline constexpr std::array<TOwnSetting, 2> OwnSettings{{
    {"pulse/allow-moves", "true"},
    {"rt-prio", "1"},
}};

// Those of aOwn that apply over aTable, the person's settings: not where an entry of the same
// key has a value, nor where an entry spells the key in another case (the library then joins
// ours to it and finds neither).
std::vector<TOwnSetting> SettingsToGive(const TSettingsTable& aTable,
                                        std::span<const TOwnSetting> aOwn = OwnSettings);

// The text of the file that gives aGiven to the library: aNamedText, the text of the file that
// the person's ALSOFT_CONF named (the library reads only one), then ours, in full keys.
std::string SettingsText(std::span<const TOwnSetting> aGiven, std::string_view aNamedText);

// The file that the person's ALSOFT_CONF names, as the gives below read it: a regular file is read
// anew at each give, as the library would read it at each load; anything else (a pipe, a FIFO,
// /dev/stdin fed by a pipe) yields its bytes once, so they are read once and kept.
struct TNamedSettings {
    std::optional<std::string> fPath; // none when ALSOFT_CONF is unset or empty
    bool fPlain = true;
    std::optional<std::string> fText; // the bytes read once from a file that is not plain
};

// Takes the file that aPath names: whether it is plain, and the bytes of one that is not.
TNamedSettings TakeNamedSettings(std::optional<std::string> aPath);

// The text of the person's file at this moment: a plain one read now, another as it was taken.
std::optional<std::string> NamedSettingsText(const TNamedSettings& aNamed);

// Whether the library must read the person's settings from our in-memory file: where ours apply,
// or where the person's file would give the library nothing if it read the file itself.
bool NeedsSettingsFile(std::span<const TOwnSetting> aGiven, const TNamedSettings& aNamed);

// Before the library is first loaded: takes the person's ALSOFT_CONF as it is now (unless it is as
// the last give left it), then, where SettingsToGive leaves any of ours for this process or the
// person's file is not plain, puts SettingsText in an anonymous in-memory file that this process
// holds open for its life and points ALSOFT_CONF at it. Nothing is written to disk. Where that
// cannot be done, the library reads the person's settings alone; gives whether ALSOFT_CONF names
// our file.
bool GiveStreamSettings() noexcept;

// Before the library is loaded anew: gives as a fresh start would, the person's files read again
// (a plain ALSOFT_CONF among them; the bytes of another as first read), into the same in-memory
// file; ALSOFT_CONF is put back to the person's where none is needed now. Does nothing before
// GiveStreamSettings; gives whether ALSOFT_CONF names our file.
bool RenewStreamSettings() noexcept;

} // namespace openal
