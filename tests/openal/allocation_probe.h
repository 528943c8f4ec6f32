// A record of the heap blocks that a stretch of code allocates and frees, and a way to make large
// requests fail as an exhausted heap would.
#pragma once

#include <cstddef>
#include <limits>

namespace probe {

struct Record {
    std::size_t largest = 0; // the largest single request
    int allocations = 0;
    int live = 0; // blocks allocated in the stretch and not yet freed
};

// Records the heap requests of this thread until End; requests of failFrom bytes or more fail.
void Begin(std::size_t failFrom = std::numeric_limits<std::size_t>::max());
Record End();

} // namespace probe
