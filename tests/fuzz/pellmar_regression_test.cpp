// Replays every input kept in tests/fuzz/pellmar-regressions through the checks of pellmar's load
// fuzz target: each input that ever broke a rule, crashed or hung, and shapes that no table holds.
#include "pellmar_load_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::filesystem::path Folder =
    std::filesystem::path(TEST_SOURCE_DIR) / "fuzz" / "pellmar-regressions";

TEST(PellmarLoadRegressions, EveryKeptInputKeepsTheRules) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no input kept in " << Folder;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        for (const auto& fault : pellmar_checks::CheckLoad(bytes)) {
            ADD_FAILURE() << fault;
        }
    }
}

} // namespace
