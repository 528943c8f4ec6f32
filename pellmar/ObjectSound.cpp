// The sound window's events: audio opened and the sound file loaded at creation, played on each
// click.
#include "ObjectSound.h"

#include "openal/session.h"
#include "toolkit/exception.h"
#include "toolkit/stream.h"
#include "ui_ObjectSound.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Each sound loaded is named on the bus by this path and its number.
constexpr char TrackPath[] = "/org/sonwickpellmar/pellmar/track/";

constexpr std::int64_t Second = 1'000'000;

// Whole seconds and the rest apart, so that no length of sound overflows.
std::int64_t Microseconds(std::int64_t aFrames, int aRate) {
    if (aRate <= 0 || aFrames <= 0) {
        return 0;
    }
    return aFrames / aRate * Second + aFrames % aRate * Second / aRate;
}

// The frame nearest a moment (0 or later), so that a position read in microseconds and given
// back lands on the frame it was read at.
std::int64_t FrameAt(std::int64_t aMicroseconds, int aRate) {
    return aMicroseconds / Second * aRate + (aMicroseconds % Second * aRate + Second / 2) / Second;
}

// The file's URI from the bytes of its path, whatever they are: a name that is not UTF-8 keeps its
// bytes, each percent-encoded, so that the URI names the file it came from.
std::string FileUrl(const std::string& aPath) {
    return "file://" + QByteArray::fromStdString(aPath).toPercentEncoding("/").toStdString();
}

// A file's name as a title: its bytes read as UTF-8 (what is not, replaced), no control
// characters.
std::string NameTitle(const std::string& aPath) {
    QString name = QFileInfo(QString::fromStdString(aPath)).fileName();
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char(' ');
        }
    }
    return name.toStdString();
}

// The one local file that a drop names; empty for anything else.
QString DroppedFile(const QMimeData* aData) {
    if (aData == nullptr || !aData->hasUrls() || aData->urls().size() != 1 ||
        !aData->urls().front().isLocalFile()) {
        return {};
    }
    return aData->urls().front().toLocalFile();
}

} // namespace

TForm3::TForm3(QWidget* parent) : TForm3(WaveFileName, parent) {}

TForm3::TForm3(std::string aFileName, QWidget* parent)
    : toolkit::TForm(parent), fUi(std::make_unique<Ui::TForm3>()), fFileName(std::move(aFileName)) {
    fUi->setupUi(this);
    setAcceptDrops(true);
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

std::unique_ptr<TPellmarFromFile> TForm3::NewSound(const std::string& aFileName) {
    auto sound = std::make_unique<TPellmarFromFile>(aFileName);
    // A streamed file's refills find a lost device as a press does, and wake the device: a
    // refill may start the source again after it ran dry.
    sound->SetStepGuard([this] { return fDevice.Wake(); });
    return sound;
}

void TForm3::KeepVolume(TPellmar& aSound) {
    if (aSound.Gain() != static_cast<float>(fVolume)) {
        aSound.SetGain(static_cast<float>(fVolume));
    }
}

void TForm3::MakeSound() {
    // Held before it loads, so that the window frees it also when loading fails.
    fSound = NewSound(fFileName);
    fSound->Load();
    KeepVolume(*fSound);
    Loaded();
}

std::unique_ptr<TPellmar> TForm3::LoadSound(const std::string& aFileName) {
    std::unique_ptr<TPellmarFromFile> sound = NewSound(aFileName);
    try {
        sound->Load();
        KeepVolume(*sound);
    } catch (...) {
        // What it raised is what is told; a failure to give its names back would only hide it.
        toolkit::Guard([&] { sound->Release(); });
        throw;
    }
    return sound;
}

void TForm3::Loaded() {
    const auto& sound = static_cast<const TPellmarFromFile&>(*fSound);
    const pellmar::TSoundTags& tags = sound.Tags();
    const std::string path = toolkit::ExpandFileName(sound.FileName());
    ++fLoads;
    fTrack = {};
    fTrack.Id = TrackPath + std::to_string(fLoads);
    fTrack.Url = FileUrl(path);
    fTrack.Title = !tags.Title.empty() ? tags.Title : NameTitle(path);
    fTrack.Artists = tags.Artists;
    fTrack.Album = tags.Album;
    fCover.reset();
    if (tags.Cover && !tags.Cover->empty()) {
        fCover = std::make_unique<toolkit::TCoverFile>(*tags.Cover, tags.CoverType);
    }
    fTrack.ArtUrl = fCover && !fCover->Url().empty() ? fCover->Url() : toolkit::CoverBeside(path);
    MediaChanged();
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
    MediaChanged();
}

void TForm3::DeviceBack() {
    // The file is loaded again into a new buffer; the next press plays it, or a sound that a pause
    // held goes on from where it was.
    fControls.EnableAfter([this] {
        if (!fSound) {
            // No device had opened since the window was made.
            MakeSound();
        } else {
            fSound->Attach();
            KeepVolume(*fSound);
        }
    });
    MediaChanged();
}

void TForm3::Button1Click(QObject* /*Sender*/) {
    // Without a sound object (the audio could not be opened) there is nothing to play; the button
    // is disabled then, as it is when the file did not load or the device is lost.
    if (fSound && fDevice.Wake()) {
        // A press while it plays starts it again from the first frame: a jump, told to the
        // desktop where it listens.
        const bool restart = MediaObserved() && Status() == toolkit::TPlaybackStatus::Playing;
        fSound->Play();
        if (restart) {
            MediaJumped();
        } else {
            MediaChanged();
        }
    }
}

TPellmarFromFile* TForm3::Playable() noexcept {
    return fSound && !fControls.Reason() && !fTrack.Id.empty()
               ? static_cast<TPellmarFromFile*>(fSound.get())
               : nullptr;
}

toolkit::TPlaybackStatus TForm3::Status() {
    TPellmarFromFile* sound = Playable();
    if (sound == nullptr) {
        return toolkit::TPlaybackStatus::Stopped;
    }
    try {
        switch (sound->State()) {
        case TPellmar::TState::Playing:
            return toolkit::TPlaybackStatus::Playing;
        case TPellmar::TState::Paused:
            return toolkit::TPlaybackStatus::Paused;
        case TPellmar::TState::Stopped:
            break;
        }
    } catch (...) {
        // Told as stopped: a state that cannot be read plays nothing that can be controlled.
    }
    return toolkit::TPlaybackStatus::Stopped;
}

bool TForm3::CanPlay() {
    return Playable() != nullptr;
}

bool TForm3::CanSeek() {
    const TPellmarFromFile* sound = Playable();
    return sound != nullptr && sound->Length() > 0 && sound->SampleRate() > 0;
}

toolkit::TTrack TForm3::Track() {
    toolkit::TTrack track = fTrack;
    if (!track.Id.empty() && fSound) {
        const auto& sound = static_cast<const TPellmarFromFile&>(*fSound);
        track.LengthMicroseconds = Microseconds(sound.Length(), sound.SampleRate());
    }
    return track;
}

std::int64_t TForm3::PositionMicroseconds() {
    const TPellmarFromFile* sound = Playable();
    if (sound == nullptr) {
        return 0;
    }
    try {
        return Microseconds(sound->Position(), sound->SampleRate());
    } catch (...) {
        return 0;
    }
}

void TForm3::Play() {
    TPellmarFromFile* sound = Playable();
    if (sound != nullptr && Status() != toolkit::TPlaybackStatus::Playing && fDevice.Wake()) {
        sound->Play();
    }
    MediaChanged();
}

void TForm3::Pause() {
    if (TPellmarFromFile* sound = Playable();
        sound != nullptr && Status() == toolkit::TPlaybackStatus::Playing) {
        sound->Pause();
        sound->NotePausedPlace();
    }
    MediaChanged();
}

void TForm3::Stop() {
    if (TPellmarFromFile* sound = Playable()) {
        sound->Stop();
    }
    MediaChanged();
}

bool TForm3::JumpTo(std::int64_t aMicroseconds) {
    TPellmarFromFile* sound = Playable();
    if (sound == nullptr || !CanSeek()) {
        return false;
    }
    const std::int64_t frame =
        FrameAt(std::max<std::int64_t>(aMicroseconds, 0), sound->SampleRate());
    // A playing sound starts again at once from the frame: its device must be awake.
    if (Status() == toolkit::TPlaybackStatus::Playing && !fDevice.Wake()) {
        return false;
    }
    const std::int64_t from = sound->Position();
    const bool within = sound->JumpTo(frame);
    if (within && frame != from) {
        MediaJumped();
        return true;
    }
    MediaChanged();
    return false;
}

void TForm3::SetVolume(double aVolume) {
    fVolume = std::isnan(aVolume) ? 0.0 : std::clamp(aVolume, 0.0, 1.0);
    if (TPellmarFromFile* sound = Playable()) {
        sound->SetGain(static_cast<float>(fVolume));
    }
    MediaChanged();
}

void TForm3::OpenFile(const std::string& aPath) {
    if (!fDevice.IsOpen()) {
        throw toolkit::Exception::CreateFmt(
            "The sound file %s cannot be played now: there is no sound output to play it on",
            {toolkit::ExpandFileName(aPath)});
    }
    // Loaded beside the sound that plays, which stays where the new one is refused.
    std::unique_ptr<TPellmar> sound = LoadSound(aPath);
    std::unique_ptr<TPellmar> old = std::exchange(fSound, std::move(sound));
    fFileName = aPath;
    fControls.Enable();
    Loaded();
    if (old) {
        old->Release();
    }
    // A file opened from the desktop plays, as a player that is handed one does.
    if (fDevice.Wake()) {
        fSound->Play();
    }
    MediaChanged();
}

void TForm3::RaiseWindow() {
    BringToFront();
}

void TForm3::QuitWindow() {
    close();
}

void TForm3::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TForm3::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Once the drop is over: a refusal's report may show a box, which runs an event loop of its
    // own.
    QMetaObject::invokeMethod(
        this, [this, path = file.toStdString()] { toolkit::Guard([&] { OpenFile(path); }); },
        Qt::QueuedConnection);
}
