// The sound window: one button that plays a wave file, by default the tune read from the working
// directory.
#pragma once

#include "PellmarU.h"
#include "openal/session.h"
#include "toolkit/controls.h"
#include "toolkit/cover_file.h"
#include "toolkit/form.h"
#include "toolkit/media_controls.h"

#include <QPushButton>
#include <memory>
#include <string>

namespace Ui {
class TForm3;
}

// The window's own button plays the sound; the desktop's media controls pause, stop, jump and load
// another file through the same sound object (TMediaControls).
class TForm3 : public toolkit::TForm, public toolkit::TMediaControls {
public:
    // The audio library's file name. Tests point it at a missing file or at a stand-in library;
    // the program never changes it.
    static inline std::string AudioLibraryName = openal::LibraryFileName;
    // Played when no other file is given; looked for in the working directory.
    static constexpr char WaveFileName[] = "LanternHarbourTune.wav";
    // How often the device is checked while nothing is pressed, so that a lost one is reported
    // and opened again, and an idle one paused, before the next press.
    static constexpr int WatchMilliseconds = 1000;

    explicit TForm3(QWidget* parent = nullptr);
    // Plays aFileName, a path absolute or relative to the working directory.
    explicit TForm3(std::string aFileName, QWidget* parent = nullptr);
    ~TForm3() override;

    // The control, built from the Designer file; the window owns it, this only points.
    QPushButton* Button1 = nullptr;

    const std::string& FileName() const noexcept { return fFileName; }

    // The sound object, for tests to look at; empty when it could not be made.
    TPellmar* Sound() const noexcept { return fSound.get(); }
    // The device the sound plays on: watched while idle and before each press, paused between
    // plays, reopened once lost.
    openal::TDeviceSession& Device() noexcept { return fDevice; }

    // The media controls, over the sound object.
    toolkit::TPlaybackStatus Status() override;
    bool CanPlay() override;
    bool CanPause() override { return CanPlay(); }
    bool CanSeek() override;
    toolkit::TTrack Track() override;
    std::int64_t PositionMicroseconds() override;
    double Volume() override { return fVolume; }
    void Play() override;
    void Pause() override;
    void Stop() override;
    bool JumpTo(std::int64_t aMicroseconds) override;
    void SetVolume(double aVolume) override;
    // Loads the file at aPath, a regular file, in place of the sound, and plays it; the sound that
    // was loaded stays when the new one is refused, and the refusal is raised in its words.
    void OpenFile(const std::string& aPath) override;
    void RaiseWindow() override;
    void QuitWindow() override;

protected:
    void FormCreate(QObject* Sender) override;
    void FormDestroy(QObject* Sender) override;
    // A sound file dropped on the window is loaded as OpenFile loads it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Button1Click(QObject* Sender);
    void MakeSound();
    // A sound object for aFileName, its refills guarded by the device; not loaded yet.
    std::unique_ptr<TPellmarFromFile> NewSound(const std::string& aFileName);
    // Makes and loads a sound object for aFileName; raises as its Load does, leaving nothing.
    std::unique_ptr<TPellmar> LoadSound(const std::string& aFileName);
    // Gives aSound the volume the desktop set, where it has another.
    void KeepVolume(TPellmar& aSound);
    // What the desktop is told of the sound just loaded.
    void Loaded();
    void DeviceLost();
    void DeviceBack();
    // The sound, where one is loaded and its controls work.
    TPellmarFromFile* Playable() noexcept;

    std::unique_ptr<Ui::TForm3> fUi;
    std::string fFileName;
    // Counts the sounds loaded, for their names on the bus.
    int fLoads = 0;
    toolkit::TTrack fTrack;
    std::unique_ptr<toolkit::TCoverFile> fCover;
    double fVolume = 1.0;
    // Declared before the sound, so that it is closed after the sound is freed.
    openal::TDeviceSession fDevice;
    std::unique_ptr<TPellmar> fSound;
    // Disabled, with the report's words, while there is nothing to play.
    toolkit::TAudioControls fControls;
};
