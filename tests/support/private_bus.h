// A D-Bus session daemon of the test's own, on a socket in a folder of its own, named by
// DBUS_SESSION_BUS_ADDRESS for the rest of the process: no test meets the machine's own bus.
#pragma once

#include "temp_dir.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace support {

class PrivateBus {
public:
    // Starts the daemon and waits until it takes clients; raises when it cannot.
    PrivateBus() {
        const std::string socket = (fDir.Path() / "bus").string();
        const std::string config = (fDir.Path() / "bus.conf").string();
        // No services to start on demand: nothing outside the test joins the bus.
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>\n";
        fAddress = "unix:path=" + socket;
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::runtime_error("no pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        // Its word that it may not raise its limit of open files is of no use here.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string file = "--config-file=" + config;
        char* argv[] = {const_cast<char*>("dbus-daemon"),     const_cast<char*>(file.c_str()),
                        const_cast<char*>("--nofork"),        const_cast<char*>("--nopidfile"),
                        const_cast<char*>("--print-address"), nullptr};
        const int spawned = posix_spawnp(&fPid, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        // The daemon prints its address once it listens.
        char line[512] = {};
        const ssize_t read = spawned == 0 ? ::read(ends[0], line, sizeof line - 1) : -1;
        ::close(ends[0]);
        if (spawned != 0 || read <= 0) {
            throw std::runtime_error("dbus-daemon did not start: is it installed? "
                                     "(./scripts/test installs it)");
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", fAddress.c_str(), 1);
    }
    ~PrivateBus() {
        ::kill(fPid, SIGTERM);
        ::waitpid(fPid, nullptr, 0);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const noexcept { return fAddress; }

private:
    TempDir fDir;
    std::string fAddress;
    pid_t fPid = 0;
};

} // namespace support
