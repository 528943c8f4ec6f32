// pellmar's load under fuzzing: every input is opened from memory by the decoder that its bytes
// choose, its buffer format chosen and its first chunks decoded; a broken rule, a crash, a leak or
// a time-out is a finding.
#include "pellmar_load_checks.h"

#include "pellmar/decoders/ffmpeg_loader.h"

#include <cstdio>
#include <cstdlib>

// FFmpeg's decoder is linked into the target, so that the fuzzer sees its branches, rather than
// loaded as a module.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellmar::UseLinkedFfmpeg(*pellmar_ffmpeg_module());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto faults = pellmar_checks::CheckLoad({data, size});
    if (!faults.empty()) {
        for (const auto& fault : faults) {
            std::fprintf(stderr, "fuzz_pellmar_load: %s\n", fault.c_str());
        }
        // An abort is what the fuzzer records as a crash, with the input kept beside it.
        std::abort();
    }
    return 0;
}
