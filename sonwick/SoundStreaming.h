// The streaming window: one button starts and stops the tone, two sliders set its amplitude and
// frequency value.
#pragma once

#include "SonwickObjectU.h"
#include "openal/session.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"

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

class TForm4 : public toolkit::TForm {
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
