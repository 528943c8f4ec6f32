// The sound window's events: audio opened and the wave file loaded at creation, played on each
// click.
#include "ObjectSound.h"

#include "openal/session.h"

TForm3::TForm3(QWidget* parent) : TForm3(WaveFileName, parent) {}

TForm3::TForm3(std::string aFileName, QWidget* parent)
    : toolkit::TForm(parent), fFileName(std::move(aFileName)) {
    ui.setupUi(this);
    toolkit::Connect(ui.Button1, &QPushButton::clicked, this,
                     [this](QObject* Sender) { Button1Click(Sender); });
}

// A sound object still held here failed its Release (or never got to it); freeing it makes no
// audio call.
TForm3::~TForm3() = default;

void TForm3::FormCreate(QObject* /*Sender*/) {
    try {
        openal::OpenAudio(AudioLibraryName, PellmarEntryPoints);
        fSound = std::make_unique<TPellmarFromFile>(fFileName);
        // Held before it loads, so that the window frees it also when loading fails.
        fSound->Load();
    } catch (...) {
        // Without a sound object, or with nothing loaded into it, there is nothing to play: the
        // button says so, and why. The report itself goes on as usual.
        const QString reason = QString::fromStdString(toolkit::CurrentExceptionMessage());
        ui.Button1->setEnabled(false);
        ui.Button1->setToolTip(reason);
        ui.Button1->setAccessibleDescription(reason);
        throw;
    }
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
    // Without a sound object (the audio could not be opened) there is nothing to play; the button
    // is disabled then, as it is when the file did not load.
    if (fSound) {
        fSound->Play();
    }
}
