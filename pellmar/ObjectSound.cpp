// The sound window's events: audio opened and the sound file loaded at creation, played on each
// click.
#include "ObjectSound.h"

#include "openal/session.h"
#include "ui_ObjectSound.h"

#include <utility>

TForm3::TForm3(QWidget* parent) : TForm3(WaveFileName, parent) {}

TForm3::TForm3(std::string aFileName, QWidget* parent)
    : toolkit::TForm(parent), fUi(std::make_unique<Ui::TForm3>()), fFileName(std::move(aFileName)) {
    fUi->setupUi(this);
    Button1 = fUi->Button1;
    fControls = toolkit::TAudioControls{Button1};
    toolkit::Connect(Button1, &QPushButton::clicked, this,
                     [this](QObject* Sender) { Button1Click(Sender); });
}

TForm3::~TForm3() = default;

void TForm3::FormCreate(QObject* /*Sender*/) {
    fDevice.SetOnLost([this] { DeviceLost(); });
    fDevice.SetOnBack([this] { DeviceBack(); });
    fDevice.SetWatchInterval(WatchMilliseconds);
    // Between plays the device is paused: asked only while it runs, so an idle window makes no
    // call but the watch's check.
    fDevice.SetOnPlaying([this] { return fSound && fSound->IsPlaying(); });
    // Without a sound object, or with nothing loaded into it, there is nothing to play: the
    // button says so, and why. The report itself goes on as usual. With no device yet, the
    // session retries, and the sound is made once one opens.
    fControls.EnableAfter([this] {
        fDevice.Open(AudioLibraryName, PellmarEntryPoints);
        MakeSound();
    });
}

void TForm3::MakeSound() {
    fSound = std::make_unique<TPellmarFromFile>(fFileName);
    // A streamed file's refills find a lost device as a press does, and wake the device: a
    // refill may start the source again after it ran dry.
    fSound->SetStepGuard([this] { return fDevice.Wake(); });
    // Held before it loads, so that the window frees it also when loading fails.
    fSound->Load();
}

void TForm3::FormDestroy(QObject* /*Sender*/) {
    if (fSound) {
        // Freed whether or not the release succeeds; only after a clean one is the device closed,
        // as its context may still hold the source.
        const std::unique_ptr<TPellmar> sound = std::move(fSound);
        sound->Release();
    }
    fDevice.Close();
}

void TForm3::DeviceLost() {
    // The buffer and source went with the device.
    if (fSound) {
        fSound->Detach();
    }
    fControls.Disable(openal::TDeviceSession::LostMessage);
}

void TForm3::DeviceBack() {
    // The file is loaded again into a new buffer; the next press plays it.
    fControls.EnableAfter([this] {
        if (!fSound) {
            // No device had opened since the window was made.
            MakeSound();
        } else {
            fSound->Attach();
        }
    });
}

void TForm3::Button1Click(QObject* /*Sender*/) {
    // Without a sound object (the audio could not be opened) there is nothing to play; the button
    // is disabled then, as it is when the file did not load or the device is lost.
    if (fSound && fDevice.Wake()) {
        fSound->Play();
    }
}
