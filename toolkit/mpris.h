// A window's media controls on the session bus, as the desktop's media players offer theirs
// (MPRIS 2.2): the shell's media card and the media keys' daemon reach the window through it.
#pragma once

#include "media_controls.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

class TMprisPlayer;

// What the bus says of the program.
struct TMprisIdentity {
    std::string program;      // the bus name's last part: org.mpris.MediaPlayer2.<program>
    std::string identity;     // the name a person knows it by: its menu entry's Name
    std::string desktopEntry; // its menu entry's file name without .desktop
    std::vector<std::string> uriSchemes;
    std::vector<std::string> mimeTypes;
};

// Offers aControls under /org/mpris/MediaPlayer2 on the session bus, from construction to
// destruction. Where another process holds org.mpris.MediaPlayer2.<program>, takes
// org.mpris.MediaPlayer2.<program>.instance<pid>. Without a session bus, or with neither name to be
// had, offers nothing, says nothing, and the window works as before.
//
// Every property that changes is signalled through PropertiesChanged, but the position, which
// clients count on from the playback status and the rate; a jump is signalled through Seeked, and
// only a jump. While the sound plays, its state is looked at four times a second, so that its own
// end is told; while it does not, nothing runs.
class TMprisService final : public QObject, private TMediaControls::TObserver {
public:
    static constexpr char ObjectPath[] = "/org/mpris/MediaPlayer2";
    static constexpr int PlayingCheckMilliseconds = 250;

    TMprisService(TMediaControls& aControls, TMprisIdentity aIdentity);
    ~TMprisService() override;
    TMprisService(const TMprisService&) = delete;
    TMprisService& operator=(const TMprisService&) = delete;

    // The bus name taken; empty where the controls are not on the bus.
    const QString& BusName() const noexcept { return fBusName; }

    // For the adaptors: the controls and what the bus says of the program.
    TMediaControls& Controls() noexcept { return fControls; }
    const TMprisIdentity& Identity() const noexcept { return fIdentity; }

    // The properties as the bus shows them now.
    struct TState {
        QString PlaybackStatus;
        QVariantMap Metadata;
        double Volume = 0;
        bool CanPlay = false;
        bool CanPause = false;
        bool CanSeek = false;

        bool operator==(const TState&) const = default;
    };
    TState Current();
    static QVariantMap MetadataOf(const TTrack& aTrack);

    // Signals the properties that differ from those signalled last.
    void MediaChanged() override;
    // Signals Seeked with the position now, then what else changed.
    void MediaJumped() override;

private:
    void Emit(const QString& aInterface, const QVariantMap& aChanged);

    TMediaControls& fControls;
    TMprisIdentity fIdentity;
    // The object on the bus; its children, the two adaptors, go with it.
    std::unique_ptr<QObject> fHolder;
    TMprisPlayer* fPlayer = nullptr; // the player's adaptor
    QString fBusName;
    std::optional<TState> fTold;
    QTimer fPlayingCheck;
};

} // namespace toolkit
