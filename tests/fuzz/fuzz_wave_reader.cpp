// The wave reader's fuzz target: every input is read once from a memory stream, and any broken
// rule, crash, leak, time-out or heap request larger than the input is a finding.
#include "wave_reader_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!wave_checks::SanitizerHeapWatch::Install()) {
        std::fprintf(stderr, "fuzz_wave_reader: cannot install the heap hooks\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wave_checks::SanitizerHeapWatch heap;
    const auto faults = wave_checks::CheckEveryRead({data, size}, &heap);
    if (!faults.empty()) {
        for (const auto& fault : faults) {
            std::fprintf(stderr, "fuzz_wave_reader: %s\n", fault.c_str());
        }
        // An abort is what the fuzzer records as a crash, with the input kept beside it.
        std::abort();
    }
    return 0;
}
