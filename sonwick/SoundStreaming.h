// The streaming window: one button starts and stops the tone, two sliders set its amplitude and
// frequency value.
#pragma once

#include "SonwickObjectU.h"
#include "openal/session.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/media_controls.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <memory>
#include <string>

namespace Ui {
class TForm4;
}

// What the Volume slider's tooltip and description say of a value: the tone's peak as a share of
// a sample's full scale, e.g. "Volume 20000 of 32767 (61% of full scale)".
QString VolumeText(int value);
// What the Frequency slider's say: the value and the pitch the tone sounds at, half the value,
// e.g. "Frequency value 441: sounds at 220.5 Hz".
QString FrequencyText(int value);

// What is playing, as the desktop shows it: the tone and its pitch, e.g. "Sine tone, 220.5 Hz".
QString ToneTitle(int frequency);

// The window's button and sliders drive the player; the desktop's media controls reach it through
// the same handlers (TMediaControls): play and stop as the button does, the volume as the slider.
class TForm4 : public toolkit::TForm, public toolkit::TMediaControls {
public:
    // The audio library's file name. Tests point it at a missing file or at a stand-in library;
    // the program never changes it.
    static inline std::string AudioLibraryName = openal::LibraryFileName;
    // How often the device is checked besides the streaming steps: while the tone is stopped, a
    // lost device is reported and opened again, and an idle one paused, before the next press.
    static constexpr int WatchMilliseconds = 1000;

    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // The controls, built from the Designer file; the window owns them, these only point.
    QPushButton* Button1 = nullptr;
    QSlider* tbVolume = nullptr;
    QSlider* tbFrequency = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    // The player, or nil when the audio could not be opened; owned by the window.
    TSonwickObject* SonwickObject() const noexcept { return fSonwickObject.get(); }
    // The device the player plays on: watched on every step and while stopped, paused while
    // stopped, reopened once lost.
    openal::TDeviceSession& Device() noexcept { return fDevice; }

    void Button1Click(QObject* Sender);
    void tbVolumeChange(QObject* Sender);
    void tbFrequencyChange(QObject* Sender);

    // The media controls: Play as a press of "Play", Pause and Stop as a press of "Stop"; the
    // tone has no place to jump to and plays no file.
    toolkit::TPlaybackStatus Status() override;
    bool CanPlay() override;
    bool CanPause() override { return CanPlay(); }
    bool CanSeek() override { return false; }
    toolkit::TTrack Track() override;
    std::int64_t PositionMicroseconds() override { return 0; }
    // The Volume slider's place in its range.
    double Volume() override;
    void Play() override;
    void Pause() override { Stop(); }
    void Stop() override;
    bool JumpTo(std::int64_t) override { return false; }
    // Moves the Volume slider, which sets the player's volume as a person's move does.
    void SetVolume(double aVolume) override;
    void OpenFile(const std::string& aPath) override;
    void RaiseWindow() override;
    void QuitWindow() override;

protected:
    void FormCreate(QObject* Sender) override;
    void FormDestroy(QObject* Sender) override;

private:
    void MakePlayer();
    void DeviceLost();
    void DeviceBack();

    std::unique_ptr<Ui::TForm4> fUi;
    // Declared before the player, so that it is closed after the player is freed.
    openal::TDeviceSession fDevice;
    std::unique_ptr<TSonwickObject> fSonwickObject;
    // Disabled, with the report's words, while there is no audio to drive.
    toolkit::TAudioControls fControls;
};
