// The sound window's events: audio opened and the tune loaded at creation, played on each click.
#include "ObjectSound.h"

#include "openal/session.h"

TForm3::TForm3(QWidget* parent) : toolkit::TForm(parent) {
    ui.setupUi(this);
    toolkit::Connect(ui.Button1, &QPushButton::clicked, this,
                     [this](QObject* Sender) { Button1Click(Sender); });
}

// A sound object still held here failed its Release (or never got to it); freeing it makes no
// audio call.
TForm3::~TForm3() = default;

void TForm3::FormCreate(QObject* /*Sender*/) {
    openal::OpenAudio(AudioLibraryName, PellmarEntryPoints);
    fSound = std::make_unique<TPellmarFromFile>(WaveFileName);
    // Held before it loads, so that the window frees it also when loading fails.
    fSound->Load();
}

void TForm3::FormDestroy(QObject* /*Sender*/) {
    if (fSound) {
        // When this raises, the device stays open: its context may still hold the source.
        fSound->Release();
        fSound.reset();
    }
    openal::CloseAudio();
}

void TForm3::Button1Click(QObject* /*Sender*/) {
    // Without a sound object (the audio could not be opened) there is nothing to play.
    if (fSound) {
        fSound->Play();
    }
}
