// The real library rendering into memory through its loopback device, and the other programs that
// write and decode the tests' files, run as child processes.
#pragma once

#include "openal/openal.h"

#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Gives tests two tools: a way to run another program and collect its output, and an audio device
// whose mix lands in memory. The first spawns a child with its standard output on a pipe, drains
// the pipe, then waits for the exit status. The second loads the audio library, fetches the
// loopback functions by name, and makes a context current with a fixed channel layout and rate.
// After that each render call pulls the next frames of whatever that context plays, as floats.
extern char** environ;

namespace pellmar_test {

// Runs a program and gives what it wrote to its standard output; raises when it fails.
inline std::string RunProgram(const std::vector<std::string>& command) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes into the pipe; the child's standard error stays where the parent's
    // goes.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // The pointers borrow from command's strings, and the list must end in a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string out;
    char chunk[65536];
    // Reading comes before waiting, since a child that fills the pipe would block and never exit.
    // The end of the output shows only once no write end is open, hence the parent's own is closed
    // first.
    for (ssize_t n; spawned == 0 && (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // A child ended by a signal counts as failed, as does a nonzero exit status.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& word : command) {
            line += word + " ";
        }
        throw std::runtime_error(line + "failed" +
                                 (spawned != 0 ? " to start: is " + command[0] +
                                                     " installed? (./scripts/test installs it)"
                                               : ""));
    }
    return out;
}

// Runs the ffmpeg program, quiet and overwriting, with aArguments to write aPath; gives aPath.
inline std::string WriteByFfmpeg(const std::vector<std::string>& aArguments,
                                 const std::string& aPath) {
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    command.insert(command.end(), aArguments.begin(), aArguments.end());
    command.push_back(aPath);
    RunProgram(command);
    return aPath;
}

// The loopback device's names, from its extension.
constexpr ALCint FormatChannels = 0x1990, FormatType = 0x1991, FloatSamples = 0x1406;
// Indexed by channel count, with 0 where a count has no layout: 6 channels give 0x1504, 5 give 0.
constexpr ALCint ChannelLayouts[] = {0, 0x1500, 0x1501, 0, 0x1503, 0, 0x1504, 0x1505, 0x1506};
constexpr ALenum DirectChannels = 0x1033;

using LoopbackOpen = ALCdevice*(ALC_APIENTRY*)(const ALCchar*);
using RenderSamples = void(ALC_APIENTRY*)(ALCdevice*, ALCvoid*, ALCsizei);

// The real library with a loopback device of the given channels and rate made current: mono,
// stereo, quad, 5.1, 6.1 or 7.1 speakers, in the library's order of their places.
class LoopbackOutput {
public:
    LoopbackOutput(int channels, int rate) : fChannels(channels) {
        if (!openal::LoadOpenALLibrary(openal::LibraryFileName)) {
            throw std::runtime_error("the audio library did not load");
        }
        const auto open = reinterpret_cast<LoopbackOpen>(
            openal::alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        fRender = reinterpret_cast<RenderSamples>(
            openal::alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (open == nullptr || fRender == nullptr) {
            throw std::runtime_error("the audio library has no loopback device");
        }
        fDevice = open(nullptr);
        // Pairs of key and value, ended by a single 0. The float sample type must match the vector
        // that Render fills.
        const ALCint attributes[] = {FormatChannels,
                                     ChannelLayouts[channels],
                                     FormatType,
                                     FloatSamples,
                                     ALC_FREQUENCY,
                                     rate,
                                     0};
        ALCcontext* context = openal::alcCreateContext(fDevice, attributes);
        if (fDevice == nullptr || context == nullptr) {
            throw std::runtime_error("no loopback context for " + std::to_string(channels) +
                                     " channels at " + std::to_string(rate) + " Hz");
        }
        openal::alcMakeContextCurrent(context);
    }
    ~LoopbackOutput() { openal::CloseCurrentContext(); }
    LoopbackOutput(const LoopbackOutput&) = delete;
    LoopbackOutput& operator=(const LoopbackOutput&) = delete;

    int Channels() const noexcept { return fChannels; }

    // The samples are interleaved, but the library counts in frames: 480 stereo frames fill 960
    // floats. The device's time advances only through these calls.
    std::vector<float> Render(std::size_t frames) {
        std::vector<float> samples(frames * fChannels);
        fRender(fDevice, samples.data(), static_cast<ALCsizei>(frames));
        return samples;
    }

private:
    int fChannels;
    ALCdevice* fDevice = nullptr;
    RenderSamples fRender = nullptr;
};

} // namespace pellmar_test
