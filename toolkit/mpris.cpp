// The media controls on the session bus: the bus name, the two adaptors over the window's controls,
// and the signals of what changed.
#include "mpris.h"

#include "exception.h"
#include "mpris_adaptors.h"
#include "report.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>
#include <cmath>
#include <unistd.h>

namespace toolkit {
namespace {

// Puts one window's media controls on the session bus under the MPRIS interfaces. A call from the
// bus reaches an adaptor, which passes it to the controls and turns a throw into an error reply or
// a report. In the other direction the controls tell the service, as their observer, that
// something changed or jumped; it then reads the state afresh, compares it with the state last
// told and signals the differences. The bus name doubles as the sign of success: while it is
// empty, no signals are sent. The controls are held by reference, so the window must outlive the
// service.
constexpr char PropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char PlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char RootInterface[] = "org.mpris.MediaPlayer2";
// What a failed call answers, with the words of its report.
constexpr char FailedError[] = "org.freedesktop.DBus.Error.Failed";
// Answers an address that is refused before the window is asked to open anything.
constexpr char InvalidArgsError[] = "org.freedesktop.DBus.Error.InvalidArgs";

QStringList ListOf(const std::vector<std::string>& aTexts) {
    QStringList list;
    for (const std::string& text : aTexts) {
        list << QString::fromStdString(text);
    }
    return list;
}

// The constructor and MediaChanged compare the result with "Playing" to run the timer, so that
// word must stay the same in all three places. Stopped also serves as the answer for a value
// outside the enumeration.
QString StatusName(TPlaybackStatus aStatus) {
    switch (aStatus) {
    case TPlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case TPlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case TPlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// A question of the controls, which raise nothing by their contract; should one all the same, the
// bus is told a plain answer rather than the call failing.
template <typename Question, typename Answer>
auto Ask(Question&& aQuestion, Answer aFallback) noexcept -> Answer {
    // The result takes the fallback's type, so the fallback must be as wide as the answer. With a
    // plain 0 for a position, the type would be int, which ends at 2,147,483,647 us, not quite 36
    // minutes into a sound.
    try {
        return aQuestion();
    } catch (...) {
        return aFallback;
    }
}

// Runs an action of the controls for a call from the bus. What it raises is reported as a
// window's handler would report it, and answered to the caller as a failure in the same words.
template <typename Action> void Answer(const QDBusMessage& aMessage, Action&& aAction) noexcept {
    // When the action returns normally nothing is sent here: QtDBus answers the call itself once
    // the slot is done.
    try {
        aAction();
    } catch (...) {
        // This and the report both read the exception being handled, so they have to stay inside
        // the catch block. The function is noexcept: a throw from the handler itself would end the
        // program.
        const QString words = QString::fromStdString(CurrentExceptionMessage());
        ReportCurrentException();
        // Marks the reply as sent by hand. Without it QtDBus would also send its ordinary reply
        // when the slot returns, and the caller would have two answers to one call.
        aMessage.setDelayedReply(true);
        QDBusConnection::sessionBus().send(aMessage.createErrorReply(FailedError, words));
    }
}

// The local file that a file: URI names, or a refusal that says why there is none.
std::string LocalFileOf(const QString& aUri) {
    const QUrl url(aUri, QUrl::StrictMode);
    // The messages quote at most the first 200 characters, so a very long address does not fill
    // the error reply.
    const std::string told = aUri.left(200).toStdString();
    // A bare path such as /music/a.ogg has no scheme and is refused here, before the scheme is
    // compared.
    if (!url.isValid() || url.scheme().isEmpty()) {
        throw Exception::CreateFmt("The address \"%s\" is not a URI that names a file", {told});
    }
    if (url.scheme() != QStringLiteral("file")) {
        throw Exception::CreateFmt("The address \"%s\" is not a local file: only file: URIs are "
                                   "opened",
                                   {told});
    }
    if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost")) {
        throw Exception::CreateFmt("The address \"%s\" names a file on another machine", {told});
    }
    // Also undoes percent encoding: %20 in the address is a space in the path.
    const QString path = url.toLocalFile();
    if (path.isEmpty()) {
        throw Exception::CreateFmt("The address \"%s\" names no file", {told});
    }
    return path.toStdString();
}

} // namespace

// -- the service ---------------------------------------------------------------------------------

TMprisService::TMprisService(TMediaControls& aControls, TMprisIdentity aIdentity)
    : fControls(aControls), fIdentity(std::move(aIdentity)), fHolder(std::make_unique<QObject>()) {
    // Kept by no pointer: both adaptors are children of the holder, which deletes them. The
    // player's pointer is kept because MediaJumped emits its signal.
    new TMprisRoot(fHolder.get(), *this);
    fPlayer = new TMprisPlayer(fHolder.get(), *this);
    fPlayingCheck.setInterval(PlayingCheckMilliseconds);
    // While the sound plays, the state is compared at each tick too, so a change that the controls
    // did not announce is still told.
    QObject::connect(&fPlayingCheck, &QTimer::timeout, this, [this] { MediaChanged(); });

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Each early return leaves the bus name empty and the observer unset; the window works on
    // without its controls on the bus.
    if (!bus.isConnected()) {
        return;
    }
    // The object before the name, so that a client that sees the name finds the object.
    if (!bus.registerObject(ObjectPath, fHolder.get(), QDBusConnection::ExportAdaptors)) {
        return;
    }
    const QString name =
        QStringLiteral("org.mpris.MediaPlayer2.") + QString::fromStdString(fIdentity.program);
    // The plain name is refused when another process holds it, as a second copy of the program
    // would find. The process number then makes a name of its own: for a program "player" with
    // process 4242, the plain name followed by ".instance4242".
    for (const QString& candidate :
         {name, name + QStringLiteral(".instance") + QString::number(::getpid())}) {
        if (bus.registerService(candidate)) {
            fBusName = candidate;
            break;
        }
    }
    if (fBusName.isEmpty()) {
        bus.unregisterObject(ObjectPath);
        return;
    }
    // Set only once the name is held, so the controls never call a service that failed to
    // register.
    fControls.SetMediaObserver(this);
    // The starting point for later comparisons. It is not signalled; the first signal carries only
    // what differs from it.
    fTold = Current();
    if (fTold->PlaybackStatus == QStringLiteral("Playing")) {
        fPlayingCheck.start();
    }
}

TMprisService::~TMprisService() {
    // First of all, so that no change in the window calls a service that is being taken apart. The
    // name goes before the object, the reverse of the constructor, so the name never stands
    // without its object.
    fControls.SetMediaObserver(nullptr);
    if (!fBusName.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(fBusName);
        bus.unregisterObject(ObjectPath);
    }
}

// Serves both the property read and the change signal, so that a client finds the same map either
// way. An unknown value is left out rather than sent empty: a track with only an id and a title
// gives two entries.
QVariantMap TMprisService::MetadataOf(const TTrack& aTrack) {
    QVariantMap metadata;
    if (aTrack.Id.empty()) {
        // The one path that says there is nothing to play.
        metadata.insert(
            QStringLiteral("mpris:trackid"),
            QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
        return metadata;
    }
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(QString::fromStdString(aTrack.Id))));
    if (aTrack.LengthMicroseconds > 0) {
        metadata.insert(QStringLiteral("mpris:length"),
                        QVariant::fromValue(static_cast<qlonglong>(aTrack.LengthMicroseconds)));
    }
    const auto text = [&](const char* aKey, const std::string& aValue) {
        if (!aValue.empty()) {
            metadata.insert(QString::fromLatin1(aKey), QString::fromStdString(aValue));
        }
    };
    text("xesam:url", aTrack.Url);
    text("xesam:title", aTrack.Title);
    text("xesam:album", aTrack.Album);
    text("mpris:artUrl", aTrack.ArtUrl);
    if (!aTrack.Artists.empty()) {
        // A list of names, never one string: shells take a string for no artist at all.
        metadata.insert(QStringLiteral("xesam:artist"), ListOf(aTrack.Artists));
    }
    return metadata;
}

// Each question has its own fallback, so one that fails does not spoil the other answers. The
// position is not part of the state: it moves all the time while playing, and its jumps are told
// by MediaJumped.
TMprisService::TState TMprisService::Current() {
    TState state;
    state.PlaybackStatus =
        StatusName(Ask([this] { return fControls.Status(); }, TPlaybackStatus::Stopped));
    state.Metadata = MetadataOf(Ask([this] { return fControls.Track(); }, TTrack{}));
    state.Volume = Ask([this] { return fControls.Volume(); }, 0.0);
    state.CanPlay = Ask([this] { return fControls.CanPlay(); }, false);
    state.CanPause = Ask([this] { return fControls.CanPause(); }, false);
    state.CanSeek = Ask([this] { return fControls.CanSeek(); }, false);
    return state;
}

void TMprisService::MediaChanged() {
    if (fBusName.isEmpty()) {
        return;
    }
    const TState now = Current();
    if (now.PlaybackStatus == QStringLiteral("Playing")) {
        // Starting a running timer would begin its interval again, and frequent changes could put
        // the check off without end.
        if (!fPlayingCheck.isActive()) {
            fPlayingCheck.start();
        }
    } else {
        fPlayingCheck.stop();
    }
    QVariantMap changed;
    const auto told = [&](const char* aName, const QVariant& aNow, const QVariant& aThen) {
        // With nothing told before, each property counts as changed. Otherwise only differences go
        // out: from Paused to Playing at the same volume, the status is sent and the volume is
        // not.
        if (!fTold || aNow != aThen) {
            changed.insert(QString::fromLatin1(aName), aNow);
        }
    };
    const TState then = fTold.value_or(TState{});
    told("PlaybackStatus", now.PlaybackStatus, then.PlaybackStatus);
    told("Metadata", now.Metadata, then.Metadata);
    told("Volume", now.Volume, then.Volume);
    told("CanPlay", now.CanPlay, then.CanPlay);
    told("CanPause", now.CanPause, then.CanPause);
    told("CanSeek", now.CanSeek, then.CanSeek);
    fTold = now;
    if (!changed.isEmpty()) {
        Emit(PlayerInterface, changed);
    }
}

void TMprisService::MediaJumped() {
    if (fBusName.isEmpty()) {
        return;
    }
    const qlonglong position = Ask([this] { return fControls.PositionMicroseconds(); }, 0LL);
    // Emitted on the adaptor, which is exported with the holder and so carries the signal to the
    // bus.
    emit fPlayer->Seeked(position);
    MediaChanged();
}

void TMprisService::Emit(const QString& aInterface, const QVariantMap& aChanged) {
    QDBusMessage signal =
        QDBusMessage::createSignal(ObjectPath, PropertiesInterface, "PropertiesChanged");
    // The last list names properties that changed without their new value being given; it is empty
    // because the map holds the values.
    signal << aInterface << aChanged << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// -- org.mpris.MediaPlayer2 ----------------------------------------------------------------------

TMprisRoot::TMprisRoot(QObject* aHolder, TMprisService& aService)
    : QDBusAbstractAdaptor(aHolder), fService(aService) {}

QString TMprisRoot::Identity() const {
    return QString::fromStdString(fService.Identity().identity);
}

QString TMprisRoot::DesktopEntry() const {
    return QString::fromStdString(fService.Identity().desktopEntry);
}

// Holds "file" only for a program that takes a file, in keeping with LocalFileOf, which refuses
// other schemes.
QStringList TMprisRoot::SupportedUriSchemes() const {
    return ListOf(fService.Identity().uriSchemes);
}

QStringList TMprisRoot::SupportedMimeTypes() const {
    return ListOf(fService.Identity().mimeTypes);
}

void TMprisRoot::Raise(const QDBusMessage& aMessage) {
    Answer(aMessage, [this] { fService.Controls().RaiseWindow(); });
}

// The call is answered as done before the window is asked to close, so a failure there is reported
// but not told to the caller. The service is the context of the queued call: if it is destroyed
// first, the call is dropped.
void TMprisRoot::Quit(const QDBusMessage& aMessage) {
    // After the answer has gone: the window's close ends the event loop, and the service with it.
    QMetaObject::invokeMethod(
        &fService, [this] { Guard([this] { fService.Controls().QuitWindow(); }); },
        Qt::QueuedConnection);
    (void)aMessage;
}

// -- org.mpris.MediaPlayer2.Player ---------------------------------------------------------------

TMprisPlayer::TMprisPlayer(QObject* aHolder, TMprisService& aService)
    : QDBusAbstractAdaptor(aHolder), fService(aService) {
    setAutoRelaySignals(true);
}

QString TMprisPlayer::PlaybackStatus() const {
    return StatusName(
        Ask([this] { return fService.Controls().Status(); }, TPlaybackStatus::Stopped));
}

void TMprisPlayer::SetRate(double aRate) {
    // Only the normal rate plays; a rate of 0 asks for a pause.
    if (aRate == 0.0) {
        // A property's setter has no message to answer, so a failure goes to Guard instead of
        // Answer.
        Guard([this] { fService.Controls().Pause(); });
    }
}

QVariantMap TMprisPlayer::Metadata() const {
    return TMprisService::MetadataOf(Ask([this] { return fService.Controls().Track(); }, TTrack{}));
}

double TMprisPlayer::Volume() const {
    return Ask([this] { return fService.Controls().Volume(); }, 0.0);
}

void TMprisPlayer::SetVolume(double aVolume) {
    Guard([&] {
        // NaN is tested first because clamp would pass it through, each comparison with it being
        // false. Other values are brought into range: 1.7 becomes 1.0 and -0.2 becomes 0.0.
        fService.Controls().SetVolume(std::isnan(aVolume) ? 0.0 : std::clamp(aVolume, 0.0, 1.0));
    });
}

qlonglong TMprisPlayer::Position() const {
    // The fallback is spelled as a 64-bit value because it sets the type of the answer.
    return Ask([this] { return fService.Controls().PositionMicroseconds(); }, std::int64_t{0});
}

bool TMprisPlayer::CanPlay() const {
    return Ask([this] { return fService.Controls().CanPlay(); }, false);
}

bool TMprisPlayer::CanPause() const {
    return Ask([this] { return fService.Controls().CanPause(); }, false);
}

bool TMprisPlayer::CanSeek() const {
    return Ask([this] { return fService.Controls().CanSeek(); }, false);
}

// Does nothing, and the caller still gets an ordinary empty reply.
void TMprisPlayer::Next(const QDBusMessage&) {}

void TMprisPlayer::Previous(const QDBusMessage&) {}

// The controls tell each change and each jump themselves, whoever asked for it.
void TMprisPlayer::Pause(const QDBusMessage& aMessage) {
    Answer(aMessage, [this] { fService.Controls().Pause(); });
}

void TMprisPlayer::PlayPause(const QDBusMessage& aMessage) {
    // The namespace is needed: inside the class the bare name finds this slot, not the function
    // over the controls.
    Answer(aMessage, [this] { toolkit::PlayPause(fService.Controls()); });
}

void TMprisPlayer::Stop(const QDBusMessage& aMessage) {
    Answer(aMessage, [this] { fService.Controls().Stop(); });
}

void TMprisPlayer::Play(const QDBusMessage& aMessage) {
    Answer(aMessage, [this] { fService.Controls().Play(); });
}

void TMprisPlayer::Seek(qlonglong Offset, const QDBusMessage& aMessage) {
    // The offset is relative and may be negative: 10 s into the sound, -15,000,000 goes to 0, not
    // to -5 s. An offset that reaches a known end plays the sound out.
    Answer(aMessage, [&] { SeekBy(fService.Controls(), Offset); });
}

void TMprisPlayer::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position,
                               const QDBusMessage& aMessage) {
    Answer(aMessage, [&] {
        // A call with an outdated track id or a place outside the sound changes nothing and is
        // answered as a success, not an error.
        toolkit::SetPosition(fService.Controls(), TrackId.path().toStdString(), Position);
    });
}

void TMprisPlayer::OpenUri(const QString& Uri, const QDBusMessage& aMessage) {
    std::string path;
    try {
        // The address is checked apart from the opening: a bad one is the caller's mistake and is
        // answered without a report to the user, while a file that fails to open goes through
        // Answer and is reported as well.
        path = LocalFileOf(Uri);
    } catch (const Exception& refusal) {
        aMessage.setDelayedReply(true);
        QDBusConnection::sessionBus().send(
            aMessage.createErrorReply(InvalidArgsError, QString::fromStdString(refusal.Message())));
        return;
    }
    Answer(aMessage, [&] { fService.Controls().OpenFile(path); });
}

} // namespace toolkit
