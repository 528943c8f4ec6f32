// A process that gives the audio library the programs' settings as their main() does, opens the
// default device on it as their device session does, and says how many of its threads then run at
// a real-time priority; the library's own log says which values it found.
#include "openal/openal.h"
#include "openal/stream_moves.h"
#include "openal/stream_priority.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// This process's threads at a real-time priority: the library's mixing thread (its name is the
// program's) and the sound server client's event thread, where each was raised.
int RealTimeThreads() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const int policy = sched_getscheduler(std::stoi(task.path().filename().string()));
        count += (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR;
    }
    return count;
}

} // namespace

int main() {
    openal::GiveStreamSettings();
    if (!openal::LoadOpenALLibrary(openal::LibraryFileName)) {
        std::fprintf(stderr, "settings_probe: %s did not load\n", openal::LibraryFileName);
        return 2;
    }
    openal::OpenDefaultContext(0, {});
    if (openal::alcGetCurrentContext() == nullptr) {
        std::fprintf(stderr, "settings_probe: no device opened\n");
        return 3;
    }
    openal::RaiseStreamThreads();
    // The library's mixing thread sets its own priority as it starts, a moment after the context
    // is made: both are waited for a while.
    int count = RealTimeThreads();
    for (int wait = 0; wait < 100 && count < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = RealTimeThreads();
    }
    std::printf("real-time threads: %d\n", count);
    openal::CloseCurrentContext();
    return 0;
}
