// Replays every input kept in tests/fuzz/regressions through the same checks as the fuzz target:
// each input that ever crashed, hung or over-allocated, and the shapes that no table holds.
#include "heap_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::filesystem::path Folder =
    std::filesystem::path(TEST_SOURCE_DIR) / "fuzz" / "regressions";

std::vector<std::filesystem::path> KeptInputs() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(WaveReaderRegressions, EveryKeptInputKeepsTheRules) {
    const auto files = KeptInputs();
    ASSERT_FALSE(files.empty()) << "no input kept in " << Folder;
    const auto heap = wave_checks::MakeHeapWatch();
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << file;
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        for (const auto& fault : wave_checks::CheckEveryRead(bytes, heap.get())) {
            ADD_FAILURE() << fault;
        }
    }
}

} // namespace
