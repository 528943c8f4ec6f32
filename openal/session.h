// A window's audio device: bind the library, open the default device with one clear report when
// that cannot be done, watch whether the device is still there, and open it again once it is lost.
#pragma once

#include "openal.h"
#include "toolkit/timer.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace openal {

// The device and context that a window plays on, from Open to Close. At most one is open in a
// process at a time: its context is the current one.
//
// A lost device (its sound server stopped or restarted, the card unplugged) is one that the
// library marks disconnected (ALC_CONNECTED of ALC_EXT_disconnect reads false). Such a device
// never comes back, and every buffer and source made on it is gone with it; the only way on is
// to close it and open the default device again, which succeeds once the output is back. The
// session does that: Check finds the loss, closes the device, says so once and starts retrying
// about every second; when a retry opens the default device, the owner is told to make its audio
// objects again, and the retries go on until it has made them.
//
// A device that cannot be opened at all when the session opens is handled the same way: said
// once, then retried every second. The library picks its output system when it first starts and
// drops one whose server did not answer then; until a device has opened, each retry therefore
// loads the library afresh (nothing of ours is open on it), so that a sound server that comes
// later is found; the settings the programs gave are given anew first (RenewStreamSettings), the
// person's files read again as a fresh start would read them.
//
// While the owner plays nothing, the device is paused (ALC_SOFT_pause_device): a running device
// mixes silence and hands it to the sound server for as long as it is open, which keeps the
// process awake; a paused one stops its mixing and the server holds its stream. A paused device
// still notices its output going away (on both sound servers, within tens of milliseconds), so
// the watch goes on as before. Wake resumes it before each call that starts sound. Where the
// library lacks the extension, the device runs on as it always did.
class TDeviceSession {
public:
    static constexpr int RetryMilliseconds = 1000;
    // What Check raises when it finds the device lost; also the disabled controls' reason.
    static constexpr char LostMessage[] =
        "The sound output was lost (its sound server stopped or the device went away); "
        "trying every second to open it again";
    // What Open raises when the library loaded but no device opened.
    static constexpr char NoDeviceMessage[] = "No audio output device could be opened";

    using THandler = std::function<void()>;
    using TQuery = std::function<bool()>;

    TDeviceSession();
    // Makes no audio call, as the audio objects' destructors: the owner calls Close once its
    // objects are deleted, and leaves a device open whose context may still hold some.
    ~TDeviceSession();
    TDeviceSession(const TDeviceSession&) = delete;
    TDeviceSession& operator=(const TDeviceSession&) = delete;

    // Loads libraryName, checks that the device routines and every name in needed were
    // resolved, and opens the default device with a current context. Raises toolkit::Exception
    // with a message that says which step failed, with nothing left open; no audio call goes
    // through a nil entry point. Returns only with a context current. When only the device
    // failed (NoDeviceMessage), the session is retrying, as after a loss: the OnBack handler
    // runs once a device opens.
    void Open(const std::string& libraryName, std::span<const std::string_view> needed);

    // Opens the default device again with the library that Open bound, after a Close. False,
    // with nothing left open, while no device can be opened or given a context; call it again
    // later. Raises nothing. Only after an Open that succeeded.
    bool Reopen() noexcept;

    // Clears the current context, destroys it and closes its device; the buffers and sources
    // made on them go with them. Does nothing when nothing is open.
    void Close() noexcept;

    bool IsOpen() const noexcept { return fDevice != nullptr; }

    // False once the library has marked the open device disconnected; true while it has not, or
    // when the library cannot tell (it lacks the disconnect extension), and when nothing is open.
    bool Connected() const noexcept;

    // Whether the device is there: true while it is open and connected. On the first check that
    // finds it lost, closes it, starts retrying, calls the OnLost handler (the owner forgets the
    // objects that went with it and disables its controls) and raises Exception with LostMessage,
    // for the report; while the retries go on, false without a word. Call it before each use of
    // the device that a person or a timer starts.
    bool Check();
    // One retry, the retry timer's tick: opens the default device (loading the library afresh
    // first while no device has opened on this load of it), then runs the OnBack handler (the
    // owner makes its objects again and enables its controls). When the handler returns, the
    // retries stop, the watch starts, and a report of the outage still waiting to be shown is
    // withdrawn. When it raises, the device stays open and the next retry runs it again: the
    // first such failure of an outage goes to the caller, the later ones are not said again.
    void Retry();
    // Whether the session is retrying a lost device.
    bool Retrying() const noexcept { return fRetryTimer.Enabled(); }

    // Check for a use that makes sound: a paused device is resumed first. Call it before each
    // call that starts a source (a press of Play, a streaming step, a restart after the source
    // ran dry). A device whose output cannot start again is marked lost by the library, and the
    // check finds it so.
    bool Wake();
    // One watch tick: Check, then, while the device runs and its owner plays nothing, pause it.
    // The first tick that finds nothing playing marks the device quiet; the next one pauses it
    // unless a Wake came between: a whole watch interval after the library last mixed sound, by
    // which time the output's own buffering has played it out. Without a watch interval, or
    // without the extension, nothing is paused.
    void Watch();
    // Whether the owner's sound plays: asked by the watch while the device runs. Without it, the
    // device is never paused.
    void SetOnPlaying(TQuery aPlaying) { fOnPlaying = std::move(aPlaying); }
    // Whether the open device can be paused, and whether it is; a device opened anew runs.
    bool CanPause() const noexcept { return fPauseDevice != nullptr; }
    bool Paused() const noexcept { return fPaused; }

    void SetOnLost(THandler aHandler) { fOnLost = std::move(aHandler); }
    void SetOnBack(THandler aHandler) { fOnBack = std::move(aHandler); }
    // Checks the device every aMilliseconds while it is open, for an owner that makes no call of
    // its own for long stretches; 0 (the default) checks only when asked.
    void SetWatchInterval(int aMilliseconds);

    // The open device, or nil.
    ALCdevice* Device() const noexcept { return fDevice; }

    // How many times the library was loaded afresh by the retries; for tests and diagnostics.
    int Reloads() const noexcept { return fReloads; }

private:
    // alcDevicePauseSOFT and alcDeviceResumeSOFT; the 1.1 headers lack them.
    using TDeviceControl = void(ALC_APIENTRY*)(ALCdevice*);

    bool Bind();
    bool OpenDevice() noexcept;
    void FindPause() noexcept;
    void CloseDevice() noexcept;
    void StartRetrying(std::string aMessage);

    THandler fOnLost;
    THandler fOnBack;
    TQuery fOnPlaying;
    toolkit::TTimer fRetryTimer;
    toolkit::TTimer fWatchTimer;
    std::string fLibraryName;
    std::vector<std::string> fNeeded;
    std::string fMissing; // what the last load lacks, names separated by ", "
    bool fBound = false;  // the library is loaded and has what is needed
    // A device opened on this load of the library; until then a retry loads it afresh.
    bool fOpenedOnThisLoad = false;
    bool fBackFailed = false; // the OnBack handler failed once in this outage, and was reported
    std::string fOutage;      // the report of the outage being retried
    int fReloads = 0;
    ALCdevice* fDevice = nullptr;
    ALCcontext* fContext = nullptr;
    // The open device's pause and resume, fetched from it; nil without the extension.
    TDeviceControl fPauseDevice = nullptr;
    TDeviceControl fResumeDevice = nullptr;
    bool fPaused = false;
    bool fQuiet = false; // a watch tick found nothing playing, and no Wake came since
};

} // namespace openal
