// The formats that pellmar plays, named in one list: the README's table, the built manual page and
// the help each hold the list's rows as they are, so that none of them can drift from it.
#include "pellmar/decoders/played_formats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;

std::vector<std::string> Lines(const std::string& aPath) {
    std::ifstream in(aPath);
    EXPECT_TRUE(in) << "cannot read " << aPath;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Trim(const std::string& aText) {
    const auto first = aText.find_first_not_of(' ');
    const auto last = aText.find_last_not_of(' ');
    return first == std::string::npos ? "" : aText.substr(first, last - first + 1);
}

// The rows of the README's table under "What pellmar plays:", less its heading and rule.
std::vector<Row> ReadmeRows() {
    const std::vector<std::string> lines = Lines(TEST_SOURCE_DIR "/../README.md");
    auto line = std::find(lines.begin(), lines.end(), "What pellmar plays:");
    EXPECT_NE(line, lines.end()) << "the README has no table of what pellmar plays";
    std::vector<Row> rows;
    while (line != lines.end() && (++line)->empty()) {
    }
    for (; line != lines.end() && line->starts_with('|'); ++line) {
        Row row;
        std::istringstream cells(line->substr(1));
        for (std::string cell; std::getline(cells, cell, '|');) {
            row.push_back(Trim(cell));
        }
        rows.push_back(row);
    }
    return rows.size() >= 2 ? std::vector<Row>(rows.begin() + 2, rows.end()) : rows;
}

// A line of the page as it reads: roff's escaped hyphens and backslashes plain again.
std::string Plain(std::string aLine) {
    for (const auto& [escaped, plain] : {std::pair{"\\-", "-"}, {"\\e", "\\"}, {"\\&", ""}}) {
        for (auto at = aLine.find(escaped); at != std::string::npos; at = aLine.find(escaped, at)) {
            aLine.replace(at, std::string(escaped).size(), plain);
            at += std::string(plain).size();
        }
    }
    return aLine;
}

TEST(PellmarFormats, TheReadmesTableHoldsTheListsRows) {
    std::vector<Row> listed;
    for (const pellmar::TPlayedKind& kind : pellmar::PlayedFormats()) {
        listed.push_back({kind.Kind, kind.Formats, kind.DecodedBy});
    }
    EXPECT_EQ(ReadmeRows(), listed);
}

// Each kind a tagged paragraph: its name, then its formats and what decodes them.
TEST(PellmarFormats, TheManualPageHoldsTheListsRows) {
    const std::vector<std::string> page = Lines(TEST_BINARY_DIR "/data/man/pellmar.1");
    for (const pellmar::TPlayedKind& kind : pellmar::PlayedFormats()) {
        SCOPED_TRACE(kind.Kind);
        const auto tag = std::find_if(page.begin(), page.end(), [&](const std::string& line) {
            return Plain(line) == std::string(".B ") + kind.Kind;
        });
        ASSERT_TRUE(tag != page.end() && tag + 1 != page.end());
        EXPECT_EQ(Plain(*(tag + 1)),
                  std::string(kind.Formats) + "; decoded by " + kind.DecodedBy + ".");
    }
}

// Wrapped to the terminal's width, the help keeps every word of each row, in order.
TEST(PellmarFormats, TheHelpHoldsEveryWordOfTheList) {
    std::istringstream help(pellmar::PlayedFormatsHelp());
    std::string text;
    for (std::string line; std::getline(help, line);) {
        EXPECT_LE(line.size(), 79u) << line;
        text += (text.empty() ? "" : " ") + Trim(line);
    }
    std::string listed;
    for (const pellmar::TPlayedKind& kind : pellmar::PlayedFormats()) {
        listed += (listed.empty() ? "" : " ") + std::string(kind.Kind) + ": " + kind.Formats;
    }
    EXPECT_EQ(text, listed);
}

} // namespace
