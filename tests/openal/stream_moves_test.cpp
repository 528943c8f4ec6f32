// The library's settings read as it reads them, and the settings the programs give it: the files
// and their order, each line as the library parses it, which of ours apply over the person's, the
// text that gives them, and the process pointed at it.
#include "openal/stream_moves.h"
#include "openal/stream_priority.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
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

std::vector<std::string> Keys(const std::vector<openal::TOwnSetting>& settings) {
    std::vector<std::string> keys;
    for (const auto& setting : settings) {
        keys.emplace_back(setting.fKey);
    }
    return keys;
}

TEST(SettingsReader, FilesAreTheLibrarysInItsOrder) {
    EXPECT_EQ(openal::SettingsFiles(LookUpIn({{"HOME", "/home/a"}}), "/opt/bin"),
              (std::vector<std::string>{"/etc/openal/alsoft.conf", "/etc/xdg/alsoft.conf",
                                        "/home/a/.alsoftrc", "/home/a/.config/alsoft.conf",
                                        "/opt/bin/alsoft.conf"}));
    // The first of XDG_CONFIG_DIRS matters most and is read last; a relative one is skipped.
    EXPECT_EQ(
        openal::SettingsFiles(LookUpIn({{"HOME", "/home/a/"},
                                        {"XDG_CONFIG_DIRS", "/first/:rel::/second"},
                                        {"XDG_CONFIG_HOME", "/cfg"}}),
                              ""),
        (std::vector<std::string>{"/etc/openal/alsoft.conf", "/second/alsoft.conf",
                                  "/first/alsoft.conf", "/home/a/.alsoftrc", "/cfg/alsoft.conf"}));
    EXPECT_EQ(openal::SettingsFiles(LookUpIn({{"HOME", ""}, {"XDG_CONFIG_DIRS", ""}}), ""),
              (std::vector<std::string>{"/etc/openal/alsoft.conf", "/etc/xdg/alsoft.conf"}));
    // ALSOFT_CONF comes after them all, and only when it names something.
    EXPECT_EQ(openal::NamedSettingsFile(LookUpIn({{"ALSOFT_CONF", "/my.conf"}})), "/my.conf");
    EXPECT_EQ(openal::NamedSettingsFile(LookUpIn({{"ALSOFT_CONF", ""}})), std::nullopt);
}

// Each case: a file's text, a key, the value the library finds for it (none: its default) and
// the spelling of the entry a value of ours would join (none: no entry).
TEST(SettingsReader, ParsesEachLineAsTheLibraryDoes) {
    struct Case {
        const char* text;
        const char* key;
        std::optional<std::string> value;
        std::optional<std::string> entry;
    };
    const std::string moves = "pulse/allow-moves";
    const Case cases[] = {
        {"[pulse]\nallow-moves = false\n", "pulse/allow-moves", "false", moves},
        {"[pulse]\rallow-moves = false\r", "pulse/allow-moves", "false", moves},
        {"[pulse]\r\n\r\nallow-moves = false\r\n", "pulse/allow-moves", "false", moves},
        {"pulse/allow-moves = false\n", "pulse/allow-moves", "false", moves},
        {"[general]\npulse/allow-moves = no\n", "pulse/allow-moves", "no", moves},
        {"[PULSE]\nallow-moves = true\n", "pulse/allow-moves", std::nullopt, "PULSE/allow-moves"},
        {"[pulse]\nAllow-Moves = true\n", "pulse/allow-moves", std::nullopt, "pulse/Allow-Moves"},
        {"[pulse] ; note\nallow-moves = false\n", "pulse/allow-moves", std::nullopt, std::nullopt},
        {"[pulse] ; note\nallow-moves = false\n", "allow-moves", "false", "allow-moves"},
        {"[pulse]  # note\n  allow-moves=true\n", "pulse/allow-moves", "true", moves},
        {"[pulse]\n[]\nallow-moves = 1\n", "pulse/allow-moves", "1", moves},
        {"[pu%6Cse]\nallow-moves = 1\n", "pulse/allow-moves", "1", moves},
        {"[General]\nrt-prio = 2\n", "rt-prio", "2", "rt-prio"},
        {"rt-prio = \"3\" trailing\n", "rt-prio", "3", "rt-prio"},
        {"rt-prio = 'x' \n", "rt-prio", "x", "rt-prio"},
        // The comment is cut after the line was stripped: its spaces stay in the value.
        {"rt-prio = 1  # on\n", "rt-prio", "1  ", "rt-prio"},
        {"#rt-prio = 1\n", "rt-prio", std::nullopt, std::nullopt},
        {"rt-prio =\n", "rt-prio", std::nullopt, "rt-prio"},
        {"rt-prio = \"\"\n", "rt-prio", std::nullopt, "rt-prio"},
        {"rt-prio = ''\n", "rt-prio", std::nullopt, "rt-prio"},
        {"rt-prio\n= 1\n", "rt-prio", std::nullopt, std::nullopt},
        {"= 1\n", "rt-prio", std::nullopt, std::nullopt},
        {"rt-prio = ${NOT_SET}\n", "rt-prio", std::nullopt, "rt-prio"},
        {"rt-prio = $LEVEL\n", "rt-prio", "4", "rt-prio"},
        {"rt-prio = 1\nrt-prio = 2\n", "rt-prio", "2", "rt-prio"},
        {"RT-PRIO = 1\nrt-prio = 2\n", "rt-prio", std::nullopt, "RT-PRIO"},
        {"", "rt-prio", std::nullopt, std::nullopt},
    };
    const Variables variables = {{"LEVEL", "4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        openal::TSettingsTable table;
        table.Read(c.text, LookUpIn(variables));
        EXPECT_EQ(table.Value(c.key), c.value);
        const openal::TSettingEntry* entry = table.Entry(c.key);
        EXPECT_EQ(entry ? std::optional(entry->fKey) : std::nullopt, c.entry);
    }
}

TEST(SettingsReader, ALineEndsAtANul) {
    openal::TSettingsTable table;
    table.Read(std::string_view("rt-prio = 5\0 ignored\nperiods = 2\n", 33), LookUpIn({}));
    EXPECT_EQ(table.Value("rt-prio"), "5");
    EXPECT_EQ(table.Value("periods"), "2");
}

// Which of ours apply over the person's files, read in the library's order with ALSOFT_CONF last.
TEST(StreamSettings, OursApplyOnlyWhereThePersonNamedNone) {
    const Variables home = {{"HOME", "/home/a"}};
    const std::vector<std::string> both = {"pulse/allow-moves", "rt-prio"};
    const std::vector<std::string> moves = {"pulse/allow-moves"};
    const std::vector<std::string> priority = {"rt-prio"};
    struct Case {
        const char* name;
        Variables variables;
        Files files;
        std::vector<std::string> given;
    };
    const Case cases[] = {
        {"no settings at all", home, {}, both},
        {"settings of other keys",
         home,
         {{"/etc/openal/alsoft.conf", "[decoder]\nnfc = true"}},
         both},
        {"the system's says false",
         home,
         {{"/etc/openal/alsoft.conf", "[pulse]\nallow-moves=false"}},
         priority},
        {"an XDG folder's", home, {{"/etc/xdg/alsoft.conf", "rt-prio = 0"}}, moves},
        {"the user's old file, CR line ends",
         home,
         {{"/home/a/.alsoftrc", "[pulse]\rallow-moves = false\r"}},
         priority},
        {"the user's, CRLF",
         home,
         {{"/home/a/.config/alsoft.conf", "[pulse]\r\nallow-moves = false\r\n"}},
         priority},
        {"a full key before any section",
         home,
         {{"/home/a/.alsoftrc", "pulse/allow-moves = false\n"}},
         priority},
        {"the program's folder", home, {{"/opt/bin/alsoft.conf", "rt-prio = 0\n"}}, moves},
        {"a rejected header",
         home,
         {{"/home/a/.alsoftrc", "[pulse] ; mine\nallow-moves = false\n"}},
         both},
        {"an empty value", home, {{"/home/a/.alsoftrc", "rt-prio =\n"}}, both},
        {"emptied by a later file",
         home,
         {{"/etc/openal/alsoft.conf", "rt-prio = 0"}, {"/home/a/.alsoftrc", "rt-prio = ''"}},
         both},
        // Ours would join the entry of another case, which the library never finds.
        {"a section in another case",
         home,
         {{"/home/a/.alsoftrc", "[PULSE]\nallow-moves = true\n"}},
         priority},
        {"a key in another case", home, {{"/home/a/.alsoftrc", "RT-Prio = 1\n"}}, moves},
        {"ALSOFT_CONF naming one",
         {{"HOME", "/home/a"}, {"ALSOFT_CONF", "/my.conf"}},
         {{"/my.conf", "[pulse]\nallow-moves = false\n"}},
         priority},
        {"ALSOFT_CONF naming both",
         {{"ALSOFT_CONF", "/my.conf"}},
         {{"/my.conf", "rt-prio=0\n[pulse]\nallow-moves = true\n"}},
         {}},
        {"ALSOFT_CONF a missing file", {{"ALSOFT_CONF", "/none.conf"}}, {}, both},
        {"ALSOFT_CONF empty, a file it would have named",
         {{"ALSOFT_CONF", ""}},
         {{"", "rt-prio = 0"}},
         both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const openal::TSettingsTable table =
            openal::ReadSettings(LookUpIn(c.variables), "/opt/bin", ReadFrom(c.files));
        EXPECT_EQ(Keys(openal::SettingsToGive(table)), c.given);
    }
}

// Ours follow the person's text whatever section it ended in, and are read back as given; the
// person's keys keep their values.
TEST(StreamSettings, TheTextGivesOursAfterThePersons) {
    const std::string text =
        openal::SettingsText(openal::OwnSettings, "periods = 4\n[pulse]\nfix-rate = true");
    openal::TSettingsTable table;
    table.Read(text, LookUpIn({}));
    EXPECT_EQ(table.Value("periods"), "4");
    EXPECT_EQ(table.Value("pulse/fix-rate"), "true");
    for (const openal::TOwnSetting& own : openal::OwnSettings) {
        EXPECT_EQ(table.Value(own.fKey), std::string(own.fValue)) << own.fKey;
    }
    EXPECT_TRUE(openal::SettingsToGive(table).empty());
}

TEST(StreamPriority, OnWhereTheLibrarysRtPrioIsAboveZero) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"rt-prio = 1", true},
        {"rt-prio = 0", false},
        {"rt-prio = -1", false},
        {"rt-prio = 0x2", true},
        {"rt-prio = 2 # high", true},
        {"rt-prio = on", false},
        {"RT-PRIO = 1", false},
        {"rt-prio =", false},
        // The library keeps the long that strtol gives in an int: its low 32 bits.
        {"rt-prio = 010", true},
        {"rt-prio = 4294967296", false},
        {"rt-prio = 0x100000000", false},
        {"rt-prio = 4294967297", true},
        {"rt-prio = 2147483648", false},
        {"rt-prio = -4294967295", true},
        // Past long's range strtol gives its limit: LONG_MAX keeps -1, LONG_MIN 0.
        {"rt-prio = 99999999999999999999", false},
        {"rt-prio = -99999999999999999999", false},
    };
    for (const auto& [text, on] : cases) {
        openal::TSettingsTable table;
        table.Read(text, LookUpIn({}));
        EXPECT_EQ(openal::RealTimeMixing(table), on) << text;
    }
}

TEST(StreamPriority, FindsThisProcesssThreadsByName) {
    char name[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
    const std::vector<pid_t> threads = openal::ThreadsNamed(name);
    EXPECT_NE(std::ranges::find(threads, gettid()), threads.end());
    EXPECT_TRUE(openal::ThreadsNamed("no-such-thread").empty());
}

// Runs in a process of its own, whose environment it changes: with nothing set, ALSOFT_CONF
// points at a file that gives ours and that the library can open; given again, it names the same
// file. A person's ALSOFT_CONF set since is taken and copied in before ours.
TEST(StreamSettingsDeathTest, TheProcessPointsTheLibraryAtOurSettingsFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto table = [] { return openal::ReadProcessSettings(); };
            setenv("HOME", "/nonexistent", 1);
            unsetenv("XDG_CONFIG_HOME");
            setenv("ALSOFT_CONF", "", 1);
            // rt-prio only where the process may run in real time.
            const auto ours =
                openal::MayRunRealTime() ? std::optional<std::string>("1") : std::nullopt;
            int problems = 0;
            if (!openal::GiveStreamSettings() || table().Value("rt-prio") != ours ||
                table().Value("pulse/allow-moves") != "true") {
                problems |= 1;
            }
            // Given again, as the same file.
            const std::string path = std::getenv("ALSOFT_CONF");
            if (!openal::GiveStreamSettings() || std::getenv("ALSOFT_CONF") != path ||
                table().Value("pulse/allow-moves") != "true") {
                problems |= 2;
            }
            char mine[] = "/tmp/stream-settings-XXXXXX";
            const int fd = mkstemp(mine);
            const std::string text = "[pulse]\nallow-moves = false\n";
            if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
                problems |= 4;
            }
            setenv("ALSOFT_CONF", mine, 1);
            if (!openal::GiveStreamSettings() || table().Value("rt-prio") != ours ||
                table().Value("pulse/allow-moves") != "false") {
                problems |= 8;
            }
            unlink(mine);
            std::exit(problems);
        },
        testing::ExitedWithCode(0), "");
}

// The kinds of file that a person's ALSOFT_CONF may name, each offering a text: the value that
// ALSOFT_CONF is set to, after which the text can be read once (as often as wanted for a plain
// file). A FIFO's writer waits on its reader in a thread of its own; once Taken, any reader after
// it gets other bytes rather than waiting for ever.
class TOfferedFile {
public:
    enum class Kind { Plain, Pipe, Fifo, Stdin };

    TOfferedFile(Kind aKind, const std::string& aText, const std::string& aFolder) {
        if (aKind == Kind::Plain || aKind == Kind::Fifo) {
            fPath = aFolder + (aKind == Kind::Plain ? "/plain.conf" : "/fifo.conf");
            std::filesystem::remove(fPath);
        }
        if (aKind == Kind::Plain) {
            std::ofstream(fPath, std::ios::binary) << aText;
        } else if (aKind == Kind::Fifo) {
            mkfifo(fPath.c_str(), 0600);
            fWriter = std::thread([this, aText, taken = fTaken.get_future()] {
                std::ofstream(fPath, std::ios::binary) << aText;
                taken.wait();
                while (!fEnded) {
                    std::ofstream(fPath, std::ios::binary) << "periods = 0\n";
                }
            });
        } else {
            int ends[2];
            if (pipe(ends) != 0 || write(ends[1], aText.data(), aText.size()) < 0) {
                std::abort();
            }
            close(ends[1]);
            fPath = "/proc/self/fd/" + std::to_string(ends[0]);
            if (aKind == Kind::Stdin) {
                dup2(ends[0], 0);
                close(ends[0]);
                fPath = "/dev/stdin";
            }
        }
    }
    ~TOfferedFile() {
        if (fWriter.joinable()) {
            Taken();
            fEnded = true;
            // A reader of our own lets the writer's last open through.
            const int reader = open(fPath.c_str(), O_RDONLY | O_NONBLOCK);
            fWriter.join();
            close(reader);
        }
    }

    // The text was read: what reads the file from now on reads it again.
    void Taken() {
        if (!fTakenSet) {
            fTakenSet = true;
            fTaken.set_value();
        }
    }

    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
    std::promise<void> fTaken;
    bool fTakenSet = false;
    std::atomic<bool> fEnded = false;
    std::thread fWriter;
};

// The person's ALSOFT_CONF on each kind of file, with ours to give and with none: the library
// finds the person's values in what ALSOFT_CONF names after the give, and again after a renewal
// for a fresh load, which reads a plain file anew and keeps the bytes of any other. Gives the
// number of problems, each said on standard error.
int GiveFromEachKindOfFile() {
    using Kind = TOfferedFile::Kind;
    int problems = 0;
    const support::TempDir folder;
    setenv("HOME", "/nonexistent", 1);
    unsetenv("XDG_CONFIG_HOME");
    const auto table = [] { return openal::ReadProcessSettings(); };
    const char* texts[] = {"periods = 7\n",
                           "periods = 7\nrt-prio = 0\n[pulse]\nallow-moves = false\n"};
    for (const Kind kind : {Kind::Plain, Kind::Pipe, Kind::Fifo, Kind::Stdin}) {
        for (const char* text : texts) {
            const auto say = [&](const char* what) {
                const char* kinds[] = {"a plain file", "a pipe", "a FIFO", "/dev/stdin"};
                std::fprintf(stderr, "%s, %s: %s\n", kinds[int(kind)],
                             text == texts[0] ? "ours to give" : "none of ours", what);
                ++problems;
            };
            TOfferedFile file(kind, text, folder.Path().string());
            setenv("ALSOFT_CONF", file.Path().c_str(), 1);
            const bool given = openal::GiveStreamSettings();
            file.Taken();
            if (table().Value("periods") != "7") {
                say("the person's value lost");
            }
            // Nothing of ours to give leaves a plain file to the library.
            const bool ours = text == texts[0];
            if (given != (ours || kind != Kind::Plain)) {
                say("ALSOFT_CONF not as expected");
            }
            if (kind == Kind::Plain) {
                std::ofstream(folder.Path() / "plain.conf") << "periods = 8\n";
            }
            openal::RenewStreamSettings();
            if (table().Value("periods") != (kind == Kind::Plain ? "8" : "7")) {
                say("renewed, the person's value not as a fresh start reads it");
            }
        }
    }
    return problems;
}

// Runs in a process of its own, whose environment and standard input it changes.
TEST(StreamSettingsDeathTest, ThePersonsFileIsReadOnceWhateverKindOfFileItIs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(GiveFromEachKindOfFile()), testing::ExitedWithCode(0), "");
}

} // namespace
