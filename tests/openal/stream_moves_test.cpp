// Whether the programs give the library allow-moves: the settings files it reads, what names the
// setting in them, the decision for each environment, and the library reading what it is given.
#include "openal/openal.h"
#include "openal/stream_moves.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Files = std::map<std::string, std::string>;
using Variables = std::map<std::string, std::string>;

openal::TLookUp LookUpIn(const Variables& variables) {
    return [&variables](const char* name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        return it != variables.end() ? std::optional(it->second) : std::nullopt;
    };
}

openal::TReadFile ReadFrom(const Files& files) {
    return [&files](const std::string& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        return it != files.end() ? std::optional(it->second) : std::nullopt;
    };
}

TEST(StreamMoves, SettingsFilesAreTheLibrarysInItsOrder) {
    EXPECT_EQ(openal::SettingsFiles(LookUpIn({{"HOME", "/home/a"}}), "/opt/bin"),
              (std::vector<std::string>{"/etc/openal/alsoft.conf", "/etc/xdg/alsoft.conf",
                                        "/home/a/.alsoftrc", "/home/a/.config/alsoft.conf",
                                        "/opt/bin/alsoft.conf"}));
    // The first of XDG_CONFIG_DIRS matters most and is read last; a relative one is skipped.
    EXPECT_EQ(
        openal::SettingsFiles(LookUpIn({{"HOME", "/home/a"},
                                        {"XDG_CONFIG_DIRS", "/first:rel:/second"},
                                        {"XDG_CONFIG_HOME", "/cfg"}}),
                              ""),
        (std::vector<std::string>{"/etc/openal/alsoft.conf", "/second/alsoft.conf",
                                  "/first/alsoft.conf", "/home/a/.alsoftrc", "/cfg/alsoft.conf"}));
    EXPECT_EQ(openal::SettingsFiles(LookUpIn({{"HOME", ""}, {"XDG_CONFIG_DIRS", ""}}), ""),
              (std::vector<std::string>{"/etc/openal/alsoft.conf", "/etc/xdg/alsoft.conf"}));
}

TEST(StreamMoves, ASettingIsNamedInThePulseSectionWithAValue) {
    struct Case {
        const char* text;
        bool names;
    };
    const Case cases[] = {
        {"[pulse]\nallow-moves = false\n", true},
        {"[pulse]  # the server\n  allow-moves=true  # yes\n", true},
        {"[pulse]\nallow-moves = 'no'\n", true},
        {"[general]\nallow-moves = true\n", false},
        {"allow-moves = true\n", false},
        {"[pulse]\n#allow-moves = true\n", false},
        {"[pulse]\nallow-moves =\n", false},
        {"[pulse]\nallow-moves = \"\"\n", false},
        {"[pulse]\nallow-moves-more = true\n", false},
        {"[pulse]\n[alsa]\nallow-moves = true\n", false},
        {"[pulse]\r\nallow-moves = true\r\n", true},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openal::NamesAllowMoves(c.text), c.names) << c.text;
    }
}

TEST(StreamMoves, GivenOnlyWhereThePersonChoseNothing) {
    const Variables home = {{"HOME", "/home/a"}};
    struct Case {
        const char* name;
        Variables variables;
        Files files;
        bool given;
    };
    const Case cases[] = {
        {"no settings at all", home, {}, true},
        {"settings that say nothing of it",
         home,
         {{"/etc/openal/alsoft.conf", "[pulse]\n#allow-moves = false\n"}},
         true},
        {"the system's says true",
         home,
         {{"/etc/openal/alsoft.conf", "[pulse]\nallow-moves=true"}},
         false},
        {"the system's says false",
         home,
         {{"/etc/openal/alsoft.conf", "[pulse]\nallow-moves=false"}},
         false},
        {"an XDG folder's", home, {{"/etc/xdg/alsoft.conf", "[pulse]\nallow-moves=0"}}, false},
        {"the user's", home, {{"/home/a/.config/alsoft.conf", "[pulse]\nallow-moves=no"}}, false},
        {"the user's old file", home, {{"/home/a/.alsoftrc", "[pulse]\nallow-moves=no"}}, false},
        {"ALSOFT_CONF set", {{"HOME", "/home/a"}, {"ALSOFT_CONF", "/my.conf"}}, {}, false},
        {"ALSOFT_CONF set empty", {{"ALSOFT_CONF", ""}}, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openal::ShouldAllowMoves(LookUpIn(c.variables), "/opt/bin", ReadFrom(c.files)),
                  c.given)
            << c.name;
    }
}

// Runs in a process of its own, whose environment it changes: with nothing set, ALSOFT_CONF
// points at a file that holds the setting and that the library can open; a set one stays.
TEST(StreamMovesDeathTest, TheProcessPointsTheLibraryAtTheSettingOnlyWhenNothingIsSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("ALSOFT_CONF");
            setenv("HOME", "/nonexistent", 1);
            unsetenv("XDG_CONFIG_HOME");
            int problems = 0;
            if (!openal::AllowStreamMoves()) {
                problems |= 1;
            }
            const char* path = std::getenv("ALSOFT_CONF");
            std::FILE* file = path ? std::fopen(path, "r") : nullptr;
            char text[64] = {};
            if (file == nullptr || std::fread(text, 1, sizeof text - 1, file) == 0 ||
                std::string(text) != openal::AllowMovesSettings) {
                problems |= 2;
            }
            if (file != nullptr) {
                std::fclose(file);
            }
            // Given once: a second call finds ALSOFT_CONF set and changes nothing.
            if (openal::AllowStreamMoves() || std::string(std::getenv("ALSOFT_CONF")) != path) {
                problems |= 4;
            }
            std::exit(problems);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
