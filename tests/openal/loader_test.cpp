// The entry-point loader against the test double's variants and the real library.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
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

// The names that the loader resolves after alGetProcAddress, in its order.
std::vector<std::string_view> ResolvedNames() {
    auto names = openal::EntryPointNames();
    names.erase(names.begin());
    return names;
}

// The file of the loaded object that holds address, or "" for none.
std::string FileOf(void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    return info.dli_fname;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// Whether the file is still loaded in the process; asking takes no reference.
bool StillLoaded(const char* file) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// The look-ups that the double's alGetProcAddress was asked, the latest load's last.
void ExpectAskedForEveryNameInOrder(const fake::TDouble& library) {
    const auto log = library.Log();
    const auto names = ResolvedNames();
    ASSERT_GE(log.size(), names.size());
    const std::size_t first = log.size() - names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(log[first + i], "alGetProcAddress(" + std::string(names[i]) + ")");
    }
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

TEST(EntryPointLoader, AnAnswerOfAlGetProcAddressIsTakenWithoutTheExportTable) {
    const fake::TDouble library(fake::FullLibrary);
    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::FullLibrary));
    EXPECT_EQ(reinterpret_cast<void*>(openal::alGetProcAddress),
              library.Export("alGetProcAddress"));
    ExpectAskedForEveryNameInOrder(library);
    // The double answers "alHint" with a function other than its exported alHint.
    EXPECT_EQ(reinterpret_cast<void*>(openal::alHint), library.TwinOfHint());
    EXPECT_NE(reinterpret_cast<void*>(openal::alHint), library.Export("alHint"));
}

TEST(EntryPointLoader, WithoutAlGetProcAddressEveryNameComesFromTheExportTable) {
    const fake::TDouble library(fake::NoProcLibrary);
    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::NoProcLibrary));
    EXPECT_EQ(openal::alGetProcAddress, nullptr);
    for (auto name : ResolvedNames()) {
        EXPECT_NE(openal::EntryPointAddress(name), nullptr) << name;
        EXPECT_EQ(openal::EntryPointAddress(name), library.Export(name)) << name;
    }
    EXPECT_NE(reinterpret_cast<void*>(openal::alHint), library.TwinOfHint());
}

TEST(EntryPointLoader, NamesThatAlGetProcAddressDoesNotKnowFallBackToTheExportTable) {
    // This variant's alGetProcAddress answers nil for alGenBuffers and every alc name.
    const fake::TDouble library(fake::NilProcLibrary);
    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::NilProcLibrary));
    ExpectAskedForEveryNameInOrder(library);
    for (auto name : ResolvedNames()) {
        EXPECT_NE(openal::EntryPointAddress(name), nullptr) << name;
        if (name == "alGenBuffers" || name.starts_with("alc")) {
            EXPECT_EQ(openal::EntryPointAddress(name), library.Export(name)) << name;
        }
    }
    EXPECT_EQ(reinterpret_cast<void*>(openal::alHint), library.TwinOfHint());
}

TEST(EntryPointLoader, PartialLibraryLeavesExactlyTheMissingOnesNil) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::PartialLibrary));
    for (auto name : openal::EntryPointNames()) {
        EXPECT_EQ(openal::EntryPointAddress(name) == nullptr, IsMissing(name)) << name;
    }
    EXPECT_EQ(openal::MissingEntryPoints({"alGenBuffers", "alSourcePause", "alcCaptureSamples"}),
              (std::vector<std::string>{"alSourcePause", "alcCaptureSamples"}));
}

TEST(EntryPointLoader, RealLibraryFillsEveryVariableButAlHint) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(openal::LibraryFileName));
    for (auto name : openal::EntryPointNames()) {
        // alHint is not part of the standard, and this library does not offer it.
        EXPECT_EQ(openal::EntryPointAddress(name) == nullptr, name == "alHint") << name;
    }
    EXPECT_NE(FileOf(reinterpret_cast<void*>(openal::alGenBuffers)).find(openal::LibraryFileName),
              std::string::npos);
}

TEST(EntryPointLoader, ReloadReleasesTheFirstLibraryAndRebindsEveryVariable) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(openal::LibraryFileName));
    ASSERT_TRUE(StillLoaded(openal::LibraryFileName));

    ASSERT_TRUE(openal::LoadOpenALLibrary(fake::NoProcLibrary));
    EXPECT_FALSE(StillLoaded(openal::LibraryFileName));
    for (auto name : ResolvedNames()) {
        EXPECT_TRUE(SameFile(FileOf(openal::EntryPointAddress(name)), fake::NoProcLibrary)) << name;
    }
    // The first library's look-up function is gone with it.
    EXPECT_EQ(openal::alGetProcAddress, nullptr);
}

TEST(EntryPointLoader, FailedReloadLeavesEveryVariableNil) {
    ASSERT_TRUE(openal::LoadOpenALLibrary(openal::LibraryFileName));

    EXPECT_FALSE(openal::LoadOpenALLibrary("/nonexistent/libopenal.so.1"));
    EXPECT_EQ(openal::OpenALLibraryHandle, nullptr);
    EXPECT_FALSE(StillLoaded(openal::LibraryFileName));
    for (auto name : openal::EntryPointNames()) {
        EXPECT_EQ(openal::EntryPointAddress(name), nullptr) << name;
    }
}

// Runs in a fresh process of its own, so that the load is the first one of the program.
TEST(EntryPointLoaderDeathTest, FailedFirstLoadLeavesEverythingNil) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool loaded = openal::LoadOpenALLibrary("/nonexistent/libopenal.so.1");
            int problems = loaded ? 1 : 0;
            if (openal::OpenALLibraryHandle != nullptr) {
                ++problems;
            }
            for (auto name : openal::EntryPointNames()) {
                if (openal::EntryPointAddress(name) != nullptr) {
                    std::fprintf(stderr, "%s is set\n", std::string(name).c_str());
                    ++problems;
                }
            }
            std::exit(problems);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
