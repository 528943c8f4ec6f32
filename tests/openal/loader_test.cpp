// The entry-point loader against the test double's variants and the real library.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

namespace {

bool IsMissing(std::string_view name) {
    for (const auto& missing : fake::PartialMissing) {
        if (missing == name) {
            return true;
        }
    }
    return false;
}

TEST(EntryPointLoader, TableHoldsNinetyNamedVariables) {
    const auto names = openal::EntryPointNames();
    ASSERT_EQ(names.size(), 90u);
    EXPECT_EQ(names.front(), "alGetProcAddress");
    EXPECT_EQ(names[4], "alHint");
    EXPECT_EQ(names.back(), "alcCaptureSamples");
}

TEST(EntryPointLoader, FullLibraryFillsEveryVariable) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::FullLibrary));
    for (auto name : openal::EntryPointNames()) {
        EXPECT_NE(openal::EntryPointAddress(name), nullptr) << name;
    }
    EXPECT_TRUE(openal::MissingEntryPoints({"alGenBuffers", "alcOpenDevice"}).empty());
}

TEST(EntryPointLoader, PartialLibraryLeavesExactlyTheMissingOnesNil) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::PartialLibrary));
    for (auto name : openal::EntryPointNames()) {
        EXPECT_EQ(openal::EntryPointAddress(name) == nullptr, IsMissing(name)) << name;
    }
    EXPECT_EQ(openal::MissingEntryPoints({"alGenBuffers", "alSourcePause", "alcCaptureSamples"}),
              (std::vector<std::string>{"alSourcePause", "alcCaptureSamples"}));
}

} // namespace
