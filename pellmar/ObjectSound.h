// The sound window: one button that plays a wave file, by default the tune read from the working
// directory.
#pragma once

#include "PellmarU.h"
#include "openal/session.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <QPushButton>
#include <memory>
#include <string>

namespace Ui {
class TForm3;
}

class TForm3 : public toolkit::TForm {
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

protected:
    void FormCreate(QObject* Sender) override;
    void FormDestroy(QObject* Sender) override;

private:
    void Button1Click(QObject* Sender);
    void MakeSound();
    void DeviceLost();
    void DeviceBack();

    std::unique_ptr<Ui::TForm3> fUi;
    std::string fFileName;
    // Declared before the sound, so that it is closed after the sound is freed.
    openal::TDeviceSession fDevice;
    std::unique_ptr<TPellmar> fSound;
    // Disabled, with the report's words, while there is nothing to play.
    toolkit::TAudioControls fControls;
};
