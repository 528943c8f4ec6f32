// The heap watch of a test program: the sanitizer's hooks under the address sanitizer, else the
// program's own heap wrappers (tests/openal/allocation_probe.cpp, linked into the program).
#pragma once

#include "../openal/allocation_probe.h"
#include "wave_reader_checks.h"

#include <memory>

namespace wave_checks {

class ProbeHeapWatch final : public HeapWatch {
public:
    void Begin() override { probe::Begin(); }
    std::size_t End() override { return probe::End().largest; }
};

// Null when the build can see no heap request.
inline std::unique_ptr<HeapWatch> MakeHeapWatch() {
#if defined(WAVE_CHECKS_ADDRESS_SANITIZER)
    if (SanitizerHeapWatch::Install()) {
        return std::make_unique<SanitizerHeapWatch>();
    }
    return nullptr;
#else
    return probe::Available() ? std::make_unique<ProbeHeapWatch>() : nullptr;
#endif
}

} // namespace wave_checks
