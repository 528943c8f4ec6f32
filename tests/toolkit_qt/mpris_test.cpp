// The media controls on a private session bus, met by a client connection of the test's own: the
// names taken, the properties and their types, the signals of what changed and of jumps, and the
// answers to calls that are wrong.
#include "support/event_loop.h"
#include "support/private_bus.h"
#include "toolkit/cover_file.h"
#include "toolkit/exception.h"
#include "toolkit/mpris.h"
#include "toolkit/report.h"
#include "toolkit_qt/test_application.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Started before anything of Qt's looks for a session bus (the tests' application object is made
// by the first test), and stopped at the process's exit, after the application.
support::PrivateBus& Bus() {
    // The daemon starts at the first call and later calls give the same one. Its constructor sets
    // DBUS_SESSION_BUS_ADDRESS, so whatever looks up the session bus afterwards finds this one. It
    // raises when dbus-daemon cannot start.
    static support::PrivateBus bus;
    return bus;
}

class TBusEnvironment : public testing::Environment {
public:
    // GoogleTest calls this once the run starts and before the first test, which puts the daemon
    // ahead of any fixture that connects to it.
    void SetUp() override { Bus(); }
};
// Registered while the globals are initialised, before the tests run. GoogleTest takes ownership
// of the environment and deletes it, so nothing here may.
testing::Environment* const BusEnvironment = testing::AddGlobalTestEnvironment(new TBusEnvironment);

constexpr char Path[] = "/org/mpris/MediaPlayer2";
constexpr char Player[] = "org.mpris.MediaPlayer2.Player";
constexpr char Root[] = "org.mpris.MediaPlayer2";
// Positions and lengths are counted in microseconds throughout, so 10 * Second is 10'000'000.
constexpr std::int64_t Second = 1'000'000;

// Controls whose state the test sets and whose calls it reads, keeping the rules a window keeps:
// each change told, each jump told as one.
class TFakeControls final : public toolkit::TMediaControls {
public:
    // The state is public so that a test can change it without a signal, and so tell a value read
    // afresh from one that was announced. Tell() announces it when the test wants that.
    toolkit::TPlaybackStatus status = toolkit::TPlaybackStatus::Stopped;
    // The length of 10 s is what the jump tests lean on: 7 s lies inside the sound, 11 s outside.
    // The last field is the cover's address, empty here, so the metadata must carry no
    // mpris:artUrl.
    toolkit::TTrack track{"/org/example/track/1",
                          10 * Second,
                          "file:///music/a%20b.flac",
                          "Lantern",
                          {"First", "Second"},
                          "Harbour",
                          ""};
    std::int64_t position = 0;
    double volume = 1.0;
    // One flag answers CanPlay, CanPause and CanSeek, so a single change must show up as three
    // properties.
    bool playable = true;
    // The calls in the order they came, arguments included. Tests compare the whole list, so a
    // call too many fails as surely as one missing.
    std::vector<std::string> calls;
    std::optional<std::string> openRefusal;

    toolkit::TPlaybackStatus Status() override { return status; }
    bool CanPlay() override { return playable; }
    bool CanPause() override { return playable; }
    bool CanSeek() override { return playable; }
    toolkit::TTrack Track() override { return track; }
    std::int64_t PositionMicroseconds() override { return position; }
    double Volume() override { return volume; }
    void Play() override { Set("Play", toolkit::TPlaybackStatus::Playing); }
    void Pause() override { Set("Pause", toolkit::TPlaybackStatus::Paused); }
    // The position goes back to 0 before Set announces the change, so whoever reads the state on
    // MediaChanged finds both the status and the position of a stopped sound.
    void Stop() override {
        position = 0;
        Set("Stop", toolkit::TPlaybackStatus::Stopped);
    }
    // The call is recorded even when it moves nothing, but MediaJumped is raised only when the
    // position differs. JumpTo(0) at 0 thus leaves an entry in calls, gives false and sends no
    // jump. The position is set first, so that the listener reads the new one.
    bool JumpTo(std::int64_t aMicroseconds) override {
        calls.push_back("JumpTo " + std::to_string(aMicroseconds));
        const bool moved = aMicroseconds != position;
        position = aMicroseconds;
        if (moved) {
            MediaJumped();
        }
        return moved;
    }
    // Reaching the end is recorded as "Stop" and raises MediaChanged but no MediaJumped.
    void PlayOut() override { Stop(); }
    void SetVolume(double aVolume) override {
        calls.push_back("SetVolume " + std::to_string(aVolume));
        volume = aVolume;
        MediaChanged();
    }
    void OpenFile(const std::string& aPath) override {
        calls.push_back("OpenFile " + aPath);
        // The refusal comes after the call is recorded and before the track changes, so a refused
        // file leaves the old track in place and announces nothing.
        if (openRefusal) {
            throw toolkit::Exception(*openRefusal);
        }
        // The artists are left as they were, so that the signalled metadata of the new track still
        // has a list whose type can be checked.
        track.Id = "/org/example/track/2";
        track.Title = "Other";
        MediaChanged();
    }
    void RaiseWindow() override { calls.push_back("Raise"); }
    void QuitWindow() override { calls.push_back("Quit"); }

    // A change that comes from the window's side, told as the window tells it.
    void Tell() { MediaChanged(); }

private:
    // The status is stored before MediaChanged, since the listener asks for the state through the
    // overrides and would otherwise read the old one.
    void Set(const std::string& aCall, toolkit::TPlaybackStatus aStatus) {
        calls.push_back(aCall);
        status = aStatus;
        MediaChanged();
    }
};

// What the client saw of the service's signals.
class TSignals : public QObject {
    Q_OBJECT

public:
    // One map for each signal received, in order of arrival; the tests clear it to look only at
    // what follows.
    std::vector<QVariantMap> changed;
    std::vector<qlonglong> seeked;

public slots:
    void PropertiesChanged(const QString& aInterface, const QVariantMap& aChanged,
                           const QStringList&) {
        // The signal names the interface whose properties changed. The same object also carries
        // the root interface, and its changes must not count as the player's.
        if (aInterface == QLatin1String(Player)) {
            changed.push_back(aChanged);
        }
    }
    void Seeked(qlonglong aPosition) { seeked.push_back(aPosition); }
};

// The first field ends the bus name, org.mpris.MediaPlayer2.tester; the others come back as
// Identity, DesktopEntry, SupportedUriSchemes and SupportedMimeTypes.
toolkit::TMprisIdentity Identity() {
    return {"tester", "Tester", "org.example.tester", {"file"}, {"audio/flac", "audio/ogg"}};
}

class MediaControlsOnTheBus : public testing::Test {
protected:
    // The client gets a named connection of its own, opened by address, so that its calls and the
    // service's answers cross the daemon although both live in this process.
    MediaControlsOnTheBus()
        : fClient(QDBusConnection::connectToBus(QString::fromStdString(Bus().Address()),
                                                QStringLiteral("client"))) {
        testapp::App("toolkit_mpris_tests");
        fPreviousSink =
            toolkit::SetReportSink([this](const std::string&, const std::string& message) {
                fReports.push_back(message);
            });
    }
    // The service goes first: it works on fControls, and anything it reports while closing still
    // lands in fReports. The sink captures this, so it has to be replaced before the fixture's
    // members are gone.
    ~MediaControlsOnTheBus() override {
        fService.reset();
        toolkit::SetReportSink(fPreviousSink);
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Takes the service's name, then subscribes to its signals; the subscriptions need that name,
    // so a test that makes the service anew calls this again. ASSERT_FALSE leaves only this
    // method, not the test that called it.
    void Offer() {
        fService = std::make_unique<toolkit::TMprisService>(fControls, Identity());
        ASSERT_FALSE(fService->BusName().isEmpty());
        fClient.connect(fService->BusName(), Path, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &fSignals,
                        SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
        fClient.connect(fService->BusName(), Path, Player, "Seeked", &fSignals,
                        SLOT(Seeked(qlonglong)));
    }

    // Gives the reply as it comes, error replies included, so that a test can look at either;
    // fService must have been made by Offer.
    QDBusMessage Call(const char* aInterface, const char* aMethod, const QVariantList& aArgs = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(fService->BusName(), Path, aInterface, aMethod);
        call.setArguments(aArgs);
        // The service answers on this thread: the call waits in an event loop of its own.
        return fClient.call(call, QDBus::BlockWithGui);
    }

    QVariant Get(const char* aInterface, const char* aName) {
        const QDBusMessage reply =
            Call("org.freedesktop.DBus.Properties", "Get",
                 {QString::fromLatin1(aInterface), QString::fromLatin1(aName)});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // The value comes wrapped in a D-Bus variant. value(0) on an empty list gives an invalid
        // QVariant, so a failed call fails the check above and the caller's comparison without
        // reading out of range.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    // Lets the signals that the service sent reach the client.
    void Settle() {
        // The condition never holds, so this runs the loop for the full 100 ms. A signal that must
        // not come can only be shown missing by giving it time to arrive.
        support::RunUntil([] { return false; }, 100);
    }

    QDBusConnection fClient;
    // Declared before fService, so it outlives the service that was built on it.
    TFakeControls fControls;
    TSignals fSignals;
    std::unique_ptr<toolkit::TMprisService> fService;
    std::vector<std::string> fReports;
    toolkit::ReportSink fPreviousSink;
};

TEST_F(MediaControlsOnTheBus, TakesTheProgramsNameOrAnInstanceNameWhereItIsTaken) {
    Offer();
    EXPECT_EQ(fService->BusName().toStdString(), "org.mpris.MediaPlayer2.tester");
    // The closed service must have let go of its name, or the client's registerService below would
    // be refused.
    fService.reset();
    // Another program holds the name: this one takes a name of its own instance.
    ASSERT_TRUE(fClient.registerService("org.mpris.MediaPlayer2.tester"));
    Offer();
    EXPECT_EQ(fService->BusName().toStdString(),
              "org.mpris.MediaPlayer2.tester.instance" + std::to_string(::getpid()));
    EXPECT_EQ(Get(Root, "Identity").toString().toStdString(), "Tester");
    // The daemon serves the whole process, so the name is given back for the next test's service
    // to take.
    fClient.unregisterService("org.mpris.MediaPlayer2.tester");
}

TEST_F(MediaControlsOnTheBus, TellsEveryPropertyInItsType) {
    Offer();
    EXPECT_EQ(Get(Root, "DesktopEntry").toString().toStdString(), "org.example.tester");
    EXPECT_EQ(Get(Root, "SupportedUriSchemes").toStringList(), QStringList{"file"});
    EXPECT_EQ(Get(Root, "SupportedMimeTypes").toStringList(),
              (QStringList{"audio/flac", "audio/ogg"}));
    EXPECT_EQ(Get(Root, "HasTrackList").toBool(), false);
    EXPECT_EQ(Get(Root, "CanRaise").toBool(), true);

    // A map nested in a variant reaches the client as a QDBusArgument still to be unpacked, hence
    // qdbus_cast and not toMap.
    const QVariantMap metadata = qdbus_cast<QVariantMap>(Get(Player, "Metadata"));
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path().toStdString(),
              "/org/example/track/1");
    // The type is checked apart from the value because toLongLong also converts other types, and a
    // length sent as a plain int or a string would pass the next line.
    EXPECT_EQ(metadata.value("mpris:length").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 10 * Second);
    // The artists as a list of strings, whatever their number.
    EXPECT_EQ(metadata.value("xesam:artist").metaType().id(), QMetaType::QStringList);
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), (QStringList{"First", "Second"}));
    EXPECT_EQ(metadata.value("xesam:url").toString().toStdString(), "file:///music/a%20b.flac");
    EXPECT_EQ(metadata.value("xesam:title").toString().toStdString(), "Lantern");
    EXPECT_EQ(metadata.value("xesam:album").toString().toStdString(), "Harbour");
    EXPECT_FALSE(metadata.contains("mpris:artUrl")) << "no cover, no key";

    // Set without Tell(), so the service has to ask the controls at each Get and cannot answer
    // from a value kept since the last change.
    fControls.position = 3 * Second;
    EXPECT_EQ(Get(Player, "Position").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(Get(Player, "Position").toLongLong(), 3 * Second);
    EXPECT_EQ(Get(Player, "PlaybackStatus").toString().toStdString(), "Stopped");
    for (const char* rate : {"Rate", "MinimumRate", "MaximumRate"}) {
        EXPECT_EQ(Get(Player, rate).toDouble(), 1.0) << rate;
    }
    EXPECT_EQ(Get(Player, "CanControl").toBool(), true);
    EXPECT_EQ(Get(Player, "CanGoNext").toBool(), false);

    // Nothing loaded: the one track id that says so.
    fControls.track = {};
    // An empty track has an empty id, which is no valid D-Bus object path, so a path that stands
    // for no track must be sent in its place.
    EXPECT_EQ(qdbus_cast<QVariantMap>(Get(Player, "Metadata"))
                  .value("mpris:trackid")
                  .value<QDBusObjectPath>()
                  .path()
                  .toStdString(),
              "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

TEST_F(MediaControlsOnTheBus, SignalsWhatChangesButThePositionAndOnlyRealJumpsAsJumps) {
    Offer();
    Call(Player, "Play");
    // The fake has no running clock, so the position stays where it is put and the targets are
    // exact: 4 + 2 gives 6 s, then 6 - 1 gives 5 s.
    fControls.position = 4 * Second;
    // Relative: from 4 s, two seconds on and one back.
    Call(Player, "Seek", {QVariant::fromValue(qlonglong{2 * Second})});
    // From 5 s, 60 s back would be -55 s; the service must ask for JumpTo 0.
    Call(Player, "Seek", {QVariant::fromValue(qlonglong{-Second})});
    // Back past the start gives the start; a jump to where it is, no jump.
    Call(Player, "Seek", {QVariant::fromValue(qlonglong{-60 * Second})});
    Call(Player, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/org/example/track/1")),
          QVariant::fromValue(qlonglong{0})});
    // Not for this track, and outside the sound: passed over.
    Call(Player, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/org/example/track/9")),
          QVariant::fromValue(qlonglong{Second})});
    Call(Player, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/org/example/track/1")),
          QVariant::fromValue(qlonglong{11 * Second})});
    Call(Player, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/org/example/track/1")),
          QVariant::fromValue(qlonglong{7 * Second})});
    Call(Player, "Pause");
    Settle();
    // Two entries of JumpTo 0: the seek back past the start, and the SetPosition to 0 that moved
    // nothing. The wrong track and the 11 s target left no entry at all.
    EXPECT_EQ(fControls.calls,
              (std::vector<std::string>{"Play", "JumpTo 6000000", "JumpTo 5000000", "JumpTo 0",
                                        "JumpTo 0", "JumpTo 7000000", "Pause"}));
    // Five JumpTo calls but four signals, since the second JumpTo 0 did not move.
    EXPECT_EQ(fSignals.seeked, (std::vector<qlonglong>{6 * Second, 5 * Second, 0, 7 * Second}));

    // A jump past the end ends the sound, as its own end would.
    Call(Player, "Play");
    // The sound still stands at 7 s, so this aims at 17 s of 10. The service must call PlayOut,
    // which the fake records as "Stop", and not JumpTo.
    Call(Player, "Seek", {QVariant::fromValue(qlonglong{10 * Second})});
    Settle();
    EXPECT_EQ(fControls.calls.back(), "Stop");
    EXPECT_EQ(fSignals.seeked.size(), 4u) << "an end is no jump";

    std::vector<std::string> statuses;
    for (const QVariantMap& changed : fSignals.changed) {
        // The position changes constantly while a sound plays, so clients are told of jumps and
        // otherwise ask for it.
        EXPECT_FALSE(changed.contains("Position")) << "the position is never signalled";
        if (changed.contains("PlaybackStatus")) {
            statuses.push_back(changed.value("PlaybackStatus").toString().toStdString());
        }
    }
    // Signals without a PlaybackStatus were skipped, so this also shows that no status was
    // announced twice.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Playing", "Paused", "Playing", "Stopped"}));
}

TEST_F(MediaControlsOnTheBus, SignalsTheSoundsOwnEndAndEveryChangeOfWhatItCanDo) {
    Offer();
    Call(Player, "Play");
    Settle();
    fSignals.changed.clear();
    // The sound ends by itself, with no call: the check while it plays finds it.
    fControls.status = toolkit::TPlaybackStatus::Stopped;
    // Nothing calls Tell() here, so only the service's own check can notice the stop. RunUntil
    // returns as soon as the signal arrives; the 5000 ms are just the limit.
    ASSERT_TRUE(support::RunUntil([&] { return !fSignals.changed.empty(); }, 5000));
    EXPECT_EQ(fSignals.changed.front().value("PlaybackStatus").toString().toStdString(), "Stopped");

    fSignals.changed.clear();
    fControls.playable = false;
    fControls.Tell();
    Settle();
    // One Tell() must give one signal that carries all three properties, not one signal for each.
    ASSERT_EQ(fSignals.changed.size(), 1u);
    for (const char* can : {"CanPlay", "CanPause", "CanSeek"}) {
        // Compared as a QVariant because a missing key gives an invalid one, whose toBool() would
        // be false as well and hide the omission.
        EXPECT_EQ(fSignals.changed[0].value(can), QVariant(false)) << can;
    }

    // Another track: its metadata, the artists still a list.
    fSignals.changed.clear();
    // Not told by itself: the MediaChanged from OpenFile carries it along with the new track.
    fControls.playable = true;
    Call(Player, "OpenUri", {QStringLiteral("file:///music/other%20one.ogg")});
    Settle();
    // The URI's %20 must be turned back into a space before the controls get the path.
    EXPECT_EQ(fControls.calls.back(), "OpenFile /music/other one.ogg");
    ASSERT_FALSE(fSignals.changed.empty());
    const QVariantMap metadata = qdbus_cast<QVariantMap>(fSignals.changed.back().value("Metadata"));
    EXPECT_EQ(metadata.value("xesam:title").toString().toStdString(), "Other");
    EXPECT_EQ(metadata.value("xesam:artist").metaType().id(), QMetaType::QStringList);

    Call("org.freedesktop.DBus.Properties", "Set",
         {QString::fromLatin1(Player), QStringLiteral("Volume"),
          QVariant::fromValue(QDBusVariant(0.25))});
    Settle();
    // 0.25 has an exact binary form, so plain equality holds after the trip over the bus.
    EXPECT_EQ(fControls.volume, 0.25);
    EXPECT_EQ(fSignals.changed.back().value("Volume").toDouble(), 0.25);
}

TEST_F(MediaControlsOnTheBus, AnswersWrongCallsWithAnErrorAndGoesOn) {
    Offer();
    struct Case {
        const char* method;
        QVariantList args;
        const char* error;
    };
    // The first two do not fit the method's signature, a string for a number and a missing track
    // id, so the bus layer finds no such method. The OpenUri cases fit it but carry a value that
    // is refused: a scheme not offered, text that is no URI, and a file on another host.
    const Case cases[] = {
        {"Seek", {QStringLiteral("ten")}, "org.freedesktop.DBus.Error.UnknownMethod"},
        {"SetPosition",
         {QVariant::fromValue(qlonglong{1})},
         "org.freedesktop.DBus.Error.UnknownMethod"},
        {"OpenUri",
         {QStringLiteral("https://example.org/a.mp3")},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"OpenUri", {QStringLiteral("not a uri at all")}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"OpenUri",
         {QStringLiteral("file://elsewhere/music/a.mp3")},
         "org.freedesktop.DBus.Error.InvalidArgs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + (" " + c.args.value(0).toString().toStdString()));
        const QDBusMessage reply = Call(Player, c.method, c.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName().toStdString(), c.error);
        EXPECT_FALSE(reply.errorMessage().isEmpty());
    }
    // A file refused as a start refuses it: in words, told as the window tells it.
    fControls.openRefusal = "The sound file /music/x.wav cannot be played: it is empty";
    const QDBusMessage refused = Call(Player, "OpenUri", {QStringLiteral("file:///music/x.wav")});
    EXPECT_EQ(refused.errorName().toStdString(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(refused.errorMessage().toStdString(), *fControls.openRefusal);
    // Exactly one report: the malformed calls above were answered to the caller alone, while a
    // file that cannot be played is also told to the user.
    EXPECT_EQ(fReports, std::vector<std::string>{*fControls.openRefusal});
    // A read-only property, and one of the wrong type.
    EXPECT_EQ(Call("org.freedesktop.DBus.Properties", "Set",
                   {QString::fromLatin1(Player), QStringLiteral("Position"),
                    QVariant::fromValue(QDBusVariant(qlonglong{1}))})
                  .type(),
              QDBusMessage::ErrorMessage);
    EXPECT_EQ(Call("org.freedesktop.DBus.Properties", "Set",
                   {QString::fromLatin1(Player), QStringLiteral("Volume"),
                    QVariant::fromValue(QDBusVariant(QStringLiteral("loud")))})
                  .type(),
              QDBusMessage::ErrorMessage);
    // Neither the refused Set nor an earlier call has touched the volume the fake started with.
    EXPECT_EQ(fControls.volume, 1.0);
    // Still there, and still answering.
    EXPECT_EQ(Get(Player, "PlaybackStatus").toString().toStdString(), "Stopped");
}

// The cover's picture: a file of the user's alone in the runtime folder, or in a folder of the
// program's own in the cache folder where there is none; a picture that does not read whole is
// left out.
TEST(CoverFile, IsWrittenWhereOnlyTheUserReadsItAndGoesWithTheObject) {
    // The application's name must match the folder expected under the cache in the second case
    // below.
    testapp::App("toolkit_mpris_tests");
    // Both are made by mkdtemp, which gives the user alone access. The runtime folder therefore
    // passes the mode check as it is, while the one inside the cache has to be created that way by
    // TCoverFile.
    support::TempDir runtime, cache;
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGNkYPjPwMDAwMDAwMAAAAAPAAG"
        "p1r5GAAAAAElFTkSuQmCC");
    const std::vector<std::uint8_t> picture(png.begin(), png.end());
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because setenv and unsetenv may invalidate the pointer that getenv gave;
    // saved is later only compared with null.
    const std::string savedRuntime = saved != nullptr ? saved : "";
    struct Where {
        const char* runtime;
        std::filesystem::path folder;
    };
    // The case without a runtime folder comes last, so the loop ends with XDG_RUNTIME_DIR unset,
    // and the end of the test need only put back a value that was there before.
    for (const Where& where : {Where{runtime.Path().c_str(), runtime.Path()},
                               Where{nullptr, cache.Path() / "toolkit_mpris_tests"}}) {
        SCOPED_TRACE(where.folder.string());
        if (where.runtime != nullptr) {
            ::setenv("XDG_RUNTIME_DIR", where.runtime, 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
        // Kept outside the block, so the file can be looked for after the cover object is gone.
        std::string path;
        {
            const toolkit::TCoverFile cover(picture, "image/png");
            ASSERT_FALSE(cover.Url().empty());
            // Read back through QUrl, which undoes any escaping, since the address is a file URL
            // and not a path.
            path = QUrl(QString::fromStdString(cover.Url())).toLocalFile().toStdString();
            EXPECT_EQ(std::filesystem::path(path).parent_path(), where.folder);
            EXPECT_EQ(std::filesystem::path(path).extension(), ".png");
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            // The mask drops the file type bits that st_mode also holds; 0600 is read and write
            // for the owner alone.
            EXPECT_EQ(status.st_mode & 0777, 0600u);
            ASSERT_EQ(::stat(where.folder.c_str(), &status), 0);
            // 0077 picks the bits of group and others; none may be set, whatever the owner's are.
            EXPECT_EQ(status.st_mode & 0077, 0u) << "a folder of the user's alone";
            std::ifstream in(path, std::ios::binary);
            const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(written, picture);
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << "removed with the object";
    }
    // Not a picture, or one cut short: no file.
    for (const std::vector<std::uint8_t>& bad :
         {std::vector<std::uint8_t>{'n', 'o', 't'},
          std::vector<std::uint8_t>(picture.begin(), picture.begin() + 20)}) {
        // The second case keeps the picture's first 20 bytes, so a look at the opening bytes alone
        // would accept it; the whole has to be read. An empty Url means that no file is offered.
        const toolkit::TCoverFile cover(bad, "image/png");
        EXPECT_TRUE(cover.Url().empty());
    }
    if (saved != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    }
}

} // namespace

#include "mpris_test.moc"
