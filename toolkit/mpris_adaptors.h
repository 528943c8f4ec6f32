// The two D-Bus interfaces of the media controls, each a thin adaptor over the service: every
// property and method forwards to the window's controls.
#pragma once

#include "mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace toolkit {

// org.mpris.MediaPlayer2: what the program is, and its window.
class TMprisRoot final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // QDBusAbstractAdaptor exports its interface through its parent, so the adaptor has to be a
    // child of aHolder, which also deletes it. The service is kept by reference and must outlive
    // the adaptor.
    TMprisRoot(QObject* aHolder, TMprisService& aService);

    // These three answers are constants, so clients may read them once and no change of them ever
    // needs a signal.
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const;
    QStringList SupportedMimeTypes() const;

public slots:
    // Qt D-Bus fills a trailing QDBusMessage parameter with the incoming call and leaves it out of
    // the method's signature on the bus, so clients call Raise and Quit without arguments.
    void Raise(const QDBusMessage& aMessage);
    void Quit(const QDBusMessage& aMessage);

private:
    TMprisService& fService;
};

// org.mpris.MediaPlayer2.Player: the sound's transport and what is playing.
class TMprisPlayer final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ Yes)

public:
    TMprisPlayer(QObject* aHolder, TMprisService& aService);

    QString PlaybackStatus() const;
    // MinimumRate and MaximumRate read this getter too, so clients see a range from 1.0 to 1.0,
    // and Rate reads 1.0 whatever was written to it.
    double Rate() const { return 1.0; }
    void SetRate(double aRate);
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double aVolume);
    // MPRIS counts positions in microseconds: 1.5 seconds is 1500000.
    qlonglong Position() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;
    // CanGoNext and CanGoPrevious share No, and CanControl reads Yes; the bus shows the property
    // names, not those of the getters.
    bool No() const { return false; }
    bool Yes() const { return true; }

public slots:
    // Next and Previous belong to the interface, so they stay callable although CanGoNext and
    // CanGoPrevious read false.
    void Next(const QDBusMessage& aMessage);
    void Previous(const QDBusMessage& aMessage);
    void Pause(const QDBusMessage& aMessage);
    void PlayPause(const QDBusMessage& aMessage);
    void Stop(const QDBusMessage& aMessage);
    void Play(const QDBusMessage& aMessage);
    // Offset is a distance from the current position and may be negative, whereas SetPosition
    // takes a place in the track that TrackId names.
    void Seek(qlonglong Offset, const QDBusMessage& aMessage);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position,
                     const QDBusMessage& aMessage);
    void OpenUri(const QString& Uri, const QDBusMessage& aMessage);

signals:
    // Qt D-Bus sends an adaptor's signal out under the adaptor's interface. Position is the place
    // jumped to, not the distance.
    void Seeked(qlonglong Position);

private:
    TMprisService& fService;
};

} // namespace toolkit
