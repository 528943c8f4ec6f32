// The streaming window: its controls from the Designer file, its handlers over the player.
#include "SoundStreaming.h"

#include "openal/session.h"
#include "toolkit/exception.h"
#include "ui_SoundStreaming.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A sample's largest magnitude: the volume is the tone's peak on this scale.
constexpr int FullScale = std::numeric_limits<std::int16_t>::max();

// The tooltip and the description for assistive technology say the same.
void Describe(QWidget* control, const QString& text) {
    control->setToolTip(text);
    control->setAccessibleDescription(text);
}

} // namespace

QString VolumeText(int value) {
    const long percent = std::lround(100.0 * value / FullScale);
    return QStringLiteral("Volume %1 of %2 (%3% of full scale)")
        .arg(value)
        .arg(FullScale)
        .arg(percent);
}

QString ToneTitle(int frequency) {
    return QStringLiteral("Sine tone, %1%2 Hz")
        .arg(frequency / 2)
        .arg(frequency % 2 != 0 ? QStringLiteral(".5") : QString());
}

QString FrequencyText(int value) {
    // The tone's sample n is sin(2 pi F n / 88200) at 44100 samples a second: it sounds at F/2.
    return QStringLiteral("Frequency value %1: sounds at %2%3 Hz")
        .arg(value)
        .arg(value / 2)
        .arg(value % 2 != 0 ? QStringLiteral(".5") : QString());
}

TForm4::TForm4(QWidget* parent) : toolkit::TForm(parent), fUi(std::make_unique<Ui::TForm4>()) {
    fUi->setupUi(this);
    Button1 = fUi->Button1;
    tbVolume = fUi->tbVolume;
    tbFrequency = fUi->tbFrequency;
    Label1 = fUi->Label1;
    Label2 = fUi->Label2;
    // A label fits its caption, whatever font the system puts in place of the one asked for; the
    // stored widths only fit that one.
    Label1->adjustSize();
    Label2->adjustSize();
    // The sliders start where a new player does.
    tbVolume->setValue(TSonwickObject::DefaultVolume);
    tbFrequency->setValue(TSonwickObject::DefaultFrequency);
    Describe(tbVolume, VolumeText(tbVolume->value()));
    Describe(tbFrequency, FrequencyText(tbFrequency->value()));
    fControls = toolkit::TAudioControls{Button1, tbVolume, tbFrequency};
    // Connected after the settings are applied, so the sliders' initial positions reach no handler.
    toolkit::Connect(Button1, &QPushButton::clicked, this,
                     [this](QObject* Sender) { Button1Click(Sender); });
    toolkit::Connect(tbVolume, &QSlider::valueChanged, this,
                     [this](QObject* Sender) { tbVolumeChange(Sender); });
    toolkit::Connect(tbFrequency, &QSlider::valueChanged, this,
                     [this](QObject* Sender) { tbFrequencyChange(Sender); });
}

TForm4::~TForm4() = default;

void TForm4::FormCreate(QObject* /*Sender*/) {
    fDevice.SetOnLost([this] { DeviceLost(); });
    fDevice.SetOnBack([this] { DeviceBack(); });
    fDevice.SetWatchInterval(WatchMilliseconds);
    // Stopped, the tone needs no device: it is paused until the next Play.
    fDevice.SetOnPlaying([this] { return fSonwickObject && fSonwickObject->Timer().Enabled(); });
    // Controls that would do nothing say so, and why; the report itself goes on as usual. With
    // no device yet, the session retries, and the player is made once one opens.
    fControls.EnableAfter([this] {
        // Without one of the player's entry points the window reports it and holds no player.
        fDevice.Open(AudioLibraryName, SonwickEntryPoints);
        MakePlayer();
    });
}

void TForm4::MakePlayer() {
    fSonwickObject = std::make_unique<TSonwickObject>();
    // The sliders stay where they were while the controls waited for a device.
    fSonwickObject->SetVolume(tbVolume->value());
    fSonwickObject->SetFrequency(tbFrequency->value());
    // Every step finds out first whether the device is still there, and wakes it: a step may
    // start the source.
    fSonwickObject->SetStepGuard([this] { return fDevice.Wake(); });
}

void TForm4::FormDestroy(QObject* /*Sender*/) {
    if (fSonwickObject) {
        // Freed whether or not the release succeeds; only after a clean one is the device closed.
        const std::unique_ptr<TSonwickObject> player = std::move(fSonwickObject);
        player->Release();
    }
    fDevice.Close();
}

void TForm4::DeviceLost() {
    // The source and buffers went with the device; the player remembers whether it streamed.
    if (fSonwickObject) {
        fSonwickObject->Detach();
    }
    fControls.Disable(openal::TDeviceSession::LostMessage);
    MediaChanged();
}

void TForm4::DeviceBack() {
    fControls.EnableAfter([this] {
        if (!fSonwickObject) {
            // No device had opened since the window was made.
            MakePlayer();
        } else {
            // A player that was streaming starts again by itself; the caption follows it.
            fSonwickObject->Attach();
            Button1->setText(fSonwickObject->Timer().Enabled() ? QStringLiteral("Stop")
                                                               : QStringLiteral("Play"));
        }
    });
    Describe(tbVolume, VolumeText(tbVolume->value()));
    Describe(tbFrequency, FrequencyText(tbFrequency->value()));
    MediaChanged();
}

void TForm4::Button1Click(QObject* Sender) {
    auto* button = qobject_cast<QPushButton*>(Sender);
    if (button == nullptr) {
        throw toolkit::EInvalidCast();
    }
    if (!fSonwickObject) {
        return;
    }
    // The caption is the window's only record of whether the tone was started; it changes only
    // once the player's calls have returned. A Play finds out first whether the device is there.
    if (button->text() == QStringLiteral("Play")) {
        if (!fDevice.Wake()) {
            return;
        }
        fSonwickObject->Play();
        button->setText(QStringLiteral("Stop"));
    } else {
        fSonwickObject->Stop();
        if (!fSonwickObject->IsPlaying()) {
            button->setText(QStringLiteral("Play"));
        }
    }
    MediaChanged();
}

toolkit::TPlaybackStatus TForm4::Status() {
    // As the caption says: "Stop" while the tone was started.
    return CanPlay() && Button1->text() == QStringLiteral("Stop")
               ? toolkit::TPlaybackStatus::Playing
               : toolkit::TPlaybackStatus::Stopped;
}

bool TForm4::CanPlay() {
    return fSonwickObject != nullptr && !fControls.Reason();
}

toolkit::TTrack TForm4::Track() {
    toolkit::TTrack track;
    track.Id = "/org/sonwickpellmar/sonwick/tone";
    track.Title = ToneTitle(tbFrequency->value()).toStdString();
    return track;
}

double TForm4::Volume() {
    const int range = tbVolume->maximum() - tbVolume->minimum();
    return range > 0 ? static_cast<double>(tbVolume->value() - tbVolume->minimum()) / range : 1.0;
}

void TForm4::Play() {
    if (CanPlay() && Button1->text() == QStringLiteral("Play")) {
        Button1Click(Button1);
    }
}

void TForm4::Stop() {
    if (CanPlay() && Button1->text() == QStringLiteral("Stop")) {
        Button1Click(Button1);
    }
}

void TForm4::SetVolume(double aVolume) {
    const double share = std::isnan(aVolume) ? 0.0 : std::clamp(aVolume, 0.0, 1.0);
    const int range = tbVolume->maximum() - tbVolume->minimum();
    // The slider's change handler sets the player's volume and tells the desktop.
    tbVolume->setValue(tbVolume->minimum() + static_cast<int>(std::lround(share * range)));
}

void TForm4::OpenFile(const std::string& /*aPath*/) {
    throw toolkit::Exception("sonwick plays a tone of its own and opens no files");
}

void TForm4::RaiseWindow() {
    BringToFront();
}

void TForm4::QuitWindow() {
    close();
}

void TForm4::tbVolumeChange(QObject* /*Sender*/) {
    if (!fControls.Reason()) {
        Describe(tbVolume, VolumeText(tbVolume->value()));
    }
    if (fSonwickObject) {
        fSonwickObject->SetVolume(tbVolume->value());
    }
    MediaChanged();
}

void TForm4::tbFrequencyChange(QObject* /*Sender*/) {
    if (!fControls.Reason()) {
        Describe(tbFrequency, FrequencyText(tbFrequency->value()));
    }
    if (fSonwickObject) {
        fSonwickObject->SetFrequency(tbFrequency->value());
    }
    MediaChanged();
}
