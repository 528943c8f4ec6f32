// The library's settings files and its parse of them, line for line as its own reader does.
#include "settings_reader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace openal {
namespace {

// The library parses in the C locale: these are its spaces, and its keys and sections are
// matched in ASCII case.
bool IsSpace(char aChar) {
    return aChar == ' ' || (aChar >= '\t' && aChar <= '\r');
}

bool IsWordChar(char aChar) {
    return (aChar >= '0' && aChar <= '9') || (aChar >= 'a' && aChar <= 'z') ||
           (aChar >= 'A' && aChar <= 'Z') || aChar == '_';
}

char Lower(char aChar) {
    return aChar >= 'A' && aChar <= 'Z' ? static_cast<char>(aChar - 'A' + 'a') : aChar;
}

bool SameInAnyCase(std::string_view aLeft, std::string_view aRight) {
    return std::ranges::equal(aLeft, aRight, [](char a, char b) { return Lower(a) == Lower(b); });
}

std::string_view Strip(std::string_view aText) {
    while (!aText.empty() && IsSpace(aText.front())) {
        aText.remove_prefix(1);
    }
    while (!aText.empty() && IsSpace(aText.back())) {
        aText.remove_suffix(1);
    }
    return aText;
}

// Its fixed buffers: a section's name, a key and a value are cut at these lengths.
constexpr std::size_t SectionLimit = 127;
constexpr std::size_t FieldLimit = 255;

int HexDigit(char aChar) {
    if (aChar >= '0' && aChar <= '9') {
        return aChar - '0';
    }
    if (Lower(aChar) >= 'a' && Lower(aChar) <= 'f') {
        return Lower(aChar) - 'a' + 10;
    }
    return -1;
}

// A section's name with its %XX escapes decoded; "general" in any case is no section at all.
std::string SectionName(std::string_view aName) {
    if (SameInAnyCase(aName, "general")) {
        return {};
    }
    std::string name;
    while (!aName.empty() && name.size() < SectionLimit) {
        const auto percent = aName.find('%');
        name += aName.substr(0, percent);
        if (percent == std::string_view::npos) {
            break;
        }
        aName.remove_prefix(percent);
        if (aName.size() >= 3 && HexDigit(aName[1]) >= 0 && HexDigit(aName[2]) >= 0) {
            name += static_cast<char>(HexDigit(aName[1]) * 16 + HexDigit(aName[2]));
            aName.remove_prefix(3);
        } else {
            name += '%';
            aName.remove_prefix(aName.size() >= 2 && aName[1] == '%' ? 2 : 1);
        }
    }
    return name.substr(0, SectionLimit);
}

// A header line's section; none for a line the library rejects (no closing bracket, an empty
// name, or anything but a comment after it), which leaves the section as it was.
std::optional<std::string> Header(std::string_view aLine) {
    const auto close = aLine.find(']');
    if (close == std::string_view::npos || close == 1) {
        return std::nullopt;
    }
    const std::string_view after = Strip(aLine.substr(close + 1));
    if (!after.empty() && after.front() != '#') {
        return std::nullopt;
    }
    return SectionName(aLine.substr(1, close - 1));
}

// The key and value of an option line, as the library's patterns take them: the key up to the
// first '=', the value quoted with " or ' (up to its closing quote) or else the rest of the line;
// none for a line they do not match.
std::optional<std::pair<std::string, std::string>> Option(std::string_view aLine) {
    const auto equals = aLine.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals > FieldLimit) {
        return std::nullopt;
    }
    std::string key(Strip(aLine.substr(0, equals)));
    std::string_view rest = aLine.substr(equals + 1);
    while (!rest.empty() && IsSpace(rest.front())) {
        rest.remove_prefix(1);
    }
    std::string value;
    const bool quoted =
        rest.size() >= 2 && (rest[0] == '"' || rest[0] == '\'') && rest[1] != rest[0];
    if (quoted) {
        value = rest.substr(1, std::min(rest.find(rest[0], 1) - 1, FieldLimit));
    } else {
        value = rest.substr(0, FieldLimit);
    }
    // An empty pair of quotes is an empty value, as is nothing after the '='.
    if (value == "\"\"" || value == "''") {
        value.clear();
    }
    return std::pair(std::move(key), std::move(value));
}

// A value with $NAME, ${NAME} and $$ expanded; an unset name gives nothing.
std::string Expand(std::string_view aValue, const TLookUp& aLookUp) {
    std::string out;
    while (!aValue.empty()) {
        if (aValue.front() != '$') {
            const auto next = aValue.find('$');
            out += aValue.substr(0, next);
            aValue.remove_prefix(next == std::string_view::npos ? aValue.size() : next);
            continue;
        }
        aValue.remove_prefix(1);
        if (!aValue.empty() && aValue.front() == '$') {
            // "$$" gives one '$' and what follows it up to the next '$'.
            const auto next = aValue.find('$', 1);
            out += aValue.substr(0, next);
            aValue.remove_prefix(next == std::string_view::npos ? aValue.size() : next);
            continue;
        }
        const bool braces = !aValue.empty() && aValue.front() == '{';
        aValue.remove_prefix(braces ? 1 : 0);
        std::string name;
        while (!aValue.empty() && IsWordChar(aValue.front()) && name.size() < 1023) {
            name += aValue.front();
            aValue.remove_prefix(1);
        }
        if (braces) {
            if (aValue.empty() || aValue.front() != '}') {
                continue;
            }
            aValue.remove_prefix(1);
        }
        if (const auto value = aLookUp(name.c_str())) {
            out += *value;
        }
    }
    return out;
}

} // namespace

std::vector<std::string> SettingsFiles(const TLookUp& aLookUp, const std::string& aProgramFolder) {
    const auto set = [&aLookUp](const char* name) {
        std::optional<std::string> value = aLookUp(name);
        return value && !value->empty() ? value : std::nullopt;
    };
    const auto in = [](const std::string& folder, const char* name) {
        return folder + (folder.ends_with('/') ? "" : "/") + name;
    };
    std::vector<std::string> files{"/etc/openal/alsoft.conf"};
    // The first folder listed matters most, so it is read last; the library skips relative ones.
    std::vector<std::string> folders;
    std::istringstream list(set("XDG_CONFIG_DIRS").value_or("/etc/xdg"));
    for (std::string folder; std::getline(list, folder, ':');) {
        folders.push_back(folder);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (it->starts_with('/')) {
            files.push_back(in(*it, "alsoft.conf"));
        }
    }
    const std::optional<std::string> home = set("HOME");
    if (home) {
        files.push_back(in(*home, ".alsoftrc"));
    }
    if (const auto configHome = set("XDG_CONFIG_HOME")) {
        files.push_back(in(*configHome, "alsoft.conf"));
    } else if (home) {
        files.push_back(in(*home, ".config/alsoft.conf"));
    }
    if (!aProgramFolder.empty()) {
        files.push_back(in(aProgramFolder, "alsoft.conf"));
    }
    return files;
}

std::optional<std::string> NamedSettingsFile(const TLookUp& aLookUp) {
    std::optional<std::string> named = aLookUp("ALSOFT_CONF");
    return named && !named->empty() ? named : std::nullopt;
}

void TSettingsTable::Read(std::string_view aText, const TLookUp& aLookUp) {
    std::string section;
    while (!aText.empty()) {
        // Lines end at '\n' or '\r', either alone; the library's strings end at a NUL.
        const auto end = aText.find_first_of("\r\n");
        std::string_view line = aText.substr(0, end);
        aText.remove_prefix(end == std::string_view::npos ? aText.size() : end + 1);
        line = Strip(line.substr(0, line.find('\0')));
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            if (auto name = Header(line)) {
                section = std::move(*name);
            }
            continue;
        }
        line = line.substr(0, line.find('#'));
        auto option = line.empty() ? std::nullopt : Option(line);
        if (!option) {
            continue;
        }
        std::string key = section.empty() ? option->first : section + "/" + option->first;
        std::string value = Expand(option->second, aLookUp);
        const auto entry = std::ranges::find_if(
            fEntries, [&key](const TSettingEntry& e) { return SameInAnyCase(e.fKey, key); });
        if (entry != fEntries.end()) {
            entry->fValue = std::move(value);
        } else {
            fEntries.push_back({std::move(key), std::move(value)});
        }
    }
}

const TSettingEntry* TSettingsTable::Entry(std::string_view aKey) const {
    const auto entry = std::ranges::find_if(
        fEntries, [aKey](const TSettingEntry& e) { return SameInAnyCase(e.fKey, aKey); });
    return entry != fEntries.end() ? &*entry : nullptr;
}

std::optional<std::string> TSettingsTable::Value(std::string_view aKey) const {
    const TSettingEntry* entry = Entry(aKey);
    if (entry == nullptr || entry->fKey != aKey || entry->fValue.empty()) {
        return std::nullopt;
    }
    return entry->fValue;
}

int LibraryInteger(const std::string& aValue) {
    // Modular since C++20, as the library's assignment of a long to an int is with its compiler.
    return static_cast<int>(std::strtol(aValue.c_str(), nullptr, 0));
}

TSettingsTable ReadSettings(const TLookUp& aLookUp, const std::string& aProgramFolder,
                            const TReadFile& aReadFile) {
    const std::optional<std::string> named = NamedSettingsFile(aLookUp);
    return ReadSettings(aLookUp, aProgramFolder, aReadFile,
                        named ? aReadFile(*named) : std::nullopt);
}

TSettingsTable ReadSettings(const TLookUp& aLookUp, const std::string& aProgramFolder,
                            const TReadFile& aReadFile,
                            const std::optional<std::string>& aNamedText) {
    TSettingsTable table;
    for (const std::string& file : SettingsFiles(aLookUp, aProgramFolder)) {
        if (const auto text = aReadFile(file)) {
            table.Read(*text, aLookUp);
        }
    }
    if (aNamedText) {
        table.Read(*aNamedText, aLookUp);
    }
    return table;
}

std::optional<std::string> EnvironmentVariable(const char* aName) {
    const char* value = std::getenv(aName);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> ReadFileText(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

TSettingsTable ReadProcessSettings() {
    return ReadSettings(EnvironmentVariable, ProgramFolder(), ReadFileText);
}

} // namespace openal
