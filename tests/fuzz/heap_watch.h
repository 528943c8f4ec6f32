// The heap watch of a unit test program: the program's own heap wrappers
// (tests/openal/allocation_probe.cpp, linked into the program with add_heap_probe), in every build.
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

inline std::unique_ptr<HeapWatch> MakeHeapWatch() {
    return std::make_unique<ProbeHeapWatch>();
}

} // namespace wave_checks
