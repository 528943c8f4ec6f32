// The sound server client's event thread put on the real-time priority of the library's mixing
// thread, found by its name among this process's threads.
#include "stream_priority.h"

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace openal {

// Raising starts from the settings as they stand now, ALSOFT_CONF included, so settings given
// earlier count. Only a positive rt-prio leads on to the search of /proc/self/task and the change
// of policy. The trial serves the earlier step, deciding whether rt-prio is given at all.
bool RealTimeMixing(const TSettingsTable& aTable) {
    const std::optional<std::string> level = aTable.Value("rt-prio");
    return level && LibraryInteger(*level) > 0;
}

bool MayRunRealTime() noexcept {
    try {
        bool may = false;
        // Pid 0 means the calling thread, so a short-lived thread takes the change and the caller
        // keeps its own policy.
        std::thread trial([&may] {
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_RR);
            may = sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
        });
        trial.join();
        return may;
    } catch (...) {
        return false;
    }
}

std::vector<pid_t> ThreadsNamed(std::string_view aName) {
    std::vector<pid_t> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // getline drops comm's closing newline, so names compare whole; a thread that has ended
        // meanwhile is skipped.
        if (std::getline(comm, name) && name == aName) {
            threads.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
        }
    }
    return threads;
}

int RaiseStreamThreads() noexcept {
    try {
        if (!RealTimeMixing(ReadProcessSettings())) {
            return 0;
        }
        int raised = 0;
        for (const pid_t thread : ThreadsNamed(StreamEventThread)) {
            // Threads already on another policy stay uncounted, so a repeated call adds 0 for
            // them.
            if (sched_getscheduler(thread) != SCHED_OTHER) {
                continue;
            }
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_RR);
            raised += sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
        }
        return raised;
    } catch (...) {
        return 0;
    }
}

} // namespace openal
