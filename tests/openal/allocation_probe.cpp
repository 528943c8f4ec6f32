// Wraps the C heap functions of the test program to count the blocks that the code under test
// allocates and frees; every request is still served by the C library's own allocator.
#include "allocation_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)

namespace probe {
bool Available() {
    return false;
}
void Begin(std::size_t) {}
Record End() {
    return {};
}
} // namespace probe

#else

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void __libc_free(void* block);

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

bool Available() {
    return true;
}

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

void* malloc(std::size_t size) {
    if (probe::Refuse(size)) {
        return nullptr;
    }
    void* block = __libc_malloc(size);
    probe::Allocated(block, size);
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    if (probe::Refuse(count * size)) {
        return nullptr;
    }
    void* block = __libc_calloc(count, size);
    probe::Allocated(block, count * size);
    return block;
}

void* realloc(void* block, std::size_t size) {
    if (probe::Refuse(size)) {
        return nullptr;
    }
    probe::Freed(block);
    void* moved = __libc_realloc(block, size);
    probe::Allocated(moved, size);
    return moved;
}

void free(void* block) {
    probe::Freed(block);
    __libc_free(block);
}

} // extern "C"

#endif
