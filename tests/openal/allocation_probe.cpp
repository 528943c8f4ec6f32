// Wraps the C heap functions of the test program to count the blocks that the code under test
// allocates and frees; every request is still served by the allocator the program has (the C
// library's, or the address sanitizer's). The program is linked with --wrap for each function
// (add_heap_probe in tests/CMakeLists.txt), so that its own calls come here and __real_* reaches
// that allocator; the wrappers stand beside the sanitizer, where replacing the functions would not.
#include "allocation_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __real_realloc(void* block, std::size_t size);
extern "C" void __real_free(void* block);

namespace probe {
namespace {

// Enough for the reader, which holds at most two blocks at once; the record grows no memory of
// its own, since it lives inside the allocator.
constexpr int MaxTracked = 256;

struct State {
    bool active = false;
    std::size_t failFrom = 0;
    Record record;
    void* blocks[MaxTracked] = {};
    int tracked = 0;
};

thread_local State state;

bool Refuse(std::size_t size) {
    if (state.active && size >= state.failFrom) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

void Allocated(void* block, std::size_t size) {
    if (!state.active || block == nullptr) {
        return;
    }
    state.record.largest = std::max(state.record.largest, size);
    ++state.record.allocations;
    if (state.tracked < MaxTracked) {
        state.blocks[state.tracked++] = block;
    }
}

void Freed(void* block) {
    if (!state.active || block == nullptr) {
        return;
    }
    for (int i = 0; i < state.tracked; ++i) {
        if (state.blocks[i] == block) {
            state.blocks[i] = state.blocks[--state.tracked];
            return;
        }
    }
}

} // namespace

void Begin(std::size_t failFrom) {
    state = State{};
    state.failFrom = failFrom;
    state.active = true;
}

Record End() {
    state.active = false;
    Record record = state.record;
    record.live = state.tracked;
    return record;
}

} // namespace probe

extern "C" {

void* __wrap_malloc(std::size_t size) {
    if (probe::Refuse(size)) {
        return nullptr;
    }
    void* block = __real_malloc(size);
    probe::Allocated(block, size);
    return block;
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (probe::Refuse(count * size)) {
        return nullptr;
    }
    void* block = __real_calloc(count, size);
    probe::Allocated(block, count * size);
    return block;
}

void* __wrap_realloc(void* block, std::size_t size) {
    if (probe::Refuse(size)) {
        return nullptr;
    }
    probe::Freed(block);
    void* moved = __real_realloc(block, size);
    probe::Allocated(moved, size);
    return moved;
}

void __wrap_free(void* block) {
    probe::Freed(block);
    __real_free(block);
}

} // extern "C"
