// What a window offers the desktop's media controls: play, pause, stop, a jump, the position and
// volume, and what is playing; the desktop's side of it (D-Bus, media keys) calls only these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {

enum class TPlaybackStatus { Playing, Paused, Stopped };

// What is playing, as the desktop shows it.
struct TTrack {
    // A D-Bus object path that names this sound and no other loaded since the program started.
    std::string Id;
    std::int64_t LengthMicroseconds = 0; // 0 where it is unknown or the sound has no end
    std::string Url;                     // the file's URI; empty for a sound of no file
    std::string Title;
    std::vector<std::string> Artists;
    std::string Album;
    std::string ArtUrl; // a picture of the cover, as a file: URI; empty where there is none

    bool operator==(const TTrack&) const = default;
};

// Implemented by a window over its sound object, through the calls its own controls make. The
// questions raise nothing: a state that cannot be read is told as Stopped, 0 or empty. An action
// that fails raises toolkit::Exception with the words of the report, as the window's handlers do.
// Whatever changes the state, an action or the window's own controls, tells the observer
// (MediaChanged), and a jump of the position tells it so (MediaJumped): the desktop's side learns
// of every change the same way, whoever asked for it.
class TMediaControls {
public:
    // Told when the state may have changed (Changed) or the position jumped (Jumped); set by the
    // desktop's side for as long as it listens.
    class TObserver {
    public:
        virtual void MediaChanged() = 0;
        virtual void MediaJumped() = 0;

    protected:
        ~TObserver() = default;
    };

    virtual ~TMediaControls() = default;

    virtual TPlaybackStatus Status() = 0;
    virtual bool CanPlay() = 0;
    virtual bool CanPause() = 0;
    virtual bool CanSeek() = 0;
    virtual TTrack Track() = 0;
    // Where the sound is, in what the library has played of it.
    virtual std::int64_t PositionMicroseconds() = 0;
    // 0.0 (silent) to 1.0 (full).
    virtual double Volume() = 0;

    // Starts, or resumes where it paused; nothing while it plays.
    virtual void Play() = 0;
    // Holds the sound where it is; nothing while it does not play.
    virtual void Pause() = 0;
    // Silence, and the position back to the start.
    virtual void Stop() = 0;
    // Moves to aMicroseconds from the start of the sound, which lies within it: playing goes on
    // from there, paused or stopped holds there. Gives whether the position moved.
    virtual bool JumpTo(std::int64_t aMicroseconds) = 0;
    // Ends the sound as its own end would, for a jump past it.
    virtual void PlayOut() { Stop(); }
    virtual void SetVolume(double aVolume) = 0;
    // Loads the local file aPath in place of the sound and plays it; raises with the words of a
    // refusal, the sound that was loaded staying.
    virtual void OpenFile(const std::string& aPath) = 0;
    // The window to the front, and closed as its close button closes it.
    virtual void RaiseWindow() = 0;
    virtual void QuitWindow() = 0;

    void SetMediaObserver(TObserver* aObserver) noexcept { fMediaObserver = aObserver; }

protected:
    // Whether the desktop's side listens: a question asked only for it (the library's state read
    // before a press) need not be asked otherwise.
    bool MediaObserved() const noexcept { return fMediaObserver != nullptr; }
    void MediaChanged() {
        if (fMediaObserver != nullptr) {
            fMediaObserver->MediaChanged();
        }
    }
    void MediaJumped() {
        if (fMediaObserver != nullptr) {
            fMediaObserver->MediaJumped();
        }
    }

private:
    TObserver* fMediaObserver = nullptr; // not owned; it unsets itself before it goes
};

// The calls the desktop makes beyond the window's own, as the media controls' rules give them
// over the questions and actions above.
void PlayPause(TMediaControls& aControls);
// aOffset from where the sound is, forward or back: before its start gives the start, past its
// end ends it. Gives whether the position moved.
bool SeekBy(TMediaControls& aControls, std::int64_t aOffsetMicroseconds);
// To aMicroseconds, only while aTrackId names the sound playing and the place lies within it.
bool SetPosition(TMediaControls& aControls, const std::string& aTrackId,
                 std::int64_t aMicroseconds);

// A media key (Qt's key code) as its call: play, pause, play/pause and stop. Gives whether the
// key is one of them.
bool PressMediaKey(TMediaControls& aControls, int aKey);

} // namespace toolkit
