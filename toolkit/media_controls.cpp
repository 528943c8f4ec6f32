// The media controls' calls that are made of a window's own: play/pause, a relative jump, a jump
// to a place of a named sound, and the media keys.
#include "media_controls.h"

#include <Qt>
#include <algorithm>

namespace toolkit {

void PlayPause(TMediaControls& aControls) {
    if (aControls.Status() == TPlaybackStatus::Playing) {
        aControls.Pause();
    } else {
        aControls.Play();
    }
}

bool SeekBy(TMediaControls& aControls, std::int64_t aOffsetMicroseconds) {
    if (!aControls.CanSeek()) {
        return false;
    }
    const std::int64_t length = aControls.Track().LengthMicroseconds;
    const std::int64_t from = aControls.PositionMicroseconds();
    // Kept from overflowing whatever the offset: no sound is anywhere near 2^62 us long.
    const std::int64_t offset =
        std::clamp<std::int64_t>(aOffsetMicroseconds, -(1LL << 62), 1LL << 62);
    const std::int64_t to = std::max<std::int64_t>(from + offset, 0);
    if (length > 0 && to >= length) {
        // There is no next sound to go on to: the sound ends, as at its own end.
        aControls.PlayOut();
        return false;
    }
    return aControls.JumpTo(to);
}

bool SetPosition(TMediaControls& aControls, const std::string& aTrackId,
                 std::int64_t aMicroseconds) {
    if (!aControls.CanSeek()) {
        return false;
    }
    const TTrack track = aControls.Track();
    // A call made for the sound before the one now loaded, or for a place outside the sound, is
    // passed over.
    if (aTrackId != track.Id || aMicroseconds < 0 ||
        (track.LengthMicroseconds > 0 && aMicroseconds > track.LengthMicroseconds)) {
        return false;
    }
    if (track.LengthMicroseconds > 0 && aMicroseconds == track.LengthMicroseconds) {
        aControls.PlayOut();
        return false;
    }
    return aControls.JumpTo(aMicroseconds);
}

bool PressMediaKey(TMediaControls& aControls, int aKey) {
    switch (aKey) {
    case Qt::Key_MediaPlay:
        aControls.Play();
        return true;
    case Qt::Key_MediaPause:
        aControls.Pause();
        return true;
    case Qt::Key_MediaTogglePlayPause:
        PlayPause(aControls);
        return true;
    case Qt::Key_MediaStop:
        aControls.Stop();
        return true;
    default:
        return false;
    }
}

} // namespace toolkit
