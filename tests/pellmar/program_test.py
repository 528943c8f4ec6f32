"""pellmar as a whole, under an X server of its own, with the audio library recording what it plays
to a wave file: a press plays the wave file of the working directory, a press during playback
starts it again from its beginning, and closing the window ends the program with 0.

usage: program_test.py BIN_DIR
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from recording import (LEAD_IN, RATE, first_sound, locate, match, quiet_after,  # noqa: E402
                       silent_run, sounding_after, sweep)
from wave_file import read_wave, write_wave  # noqa: E402

# Long enough that the second press, made once the first playing is heard, still comes during it
# however long the program takes to handle a click.
SOUND_SECONDS = 2.0
# How far locate() may place a sweep's start from the truth.
SLACK = 100


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    sound = sweep(SOUND_SECONDS)
    with tempfile.TemporaryDirectory(prefix="pellmar-program-") as folder:
        write_wave(os.path.join(folder, "LanternHarbourTune.wav"), sound)
        output = os.path.join(folder, "out.wav")
        with harness.Session("pellmar", bin_dir=bin_dir, cwd=folder, output=output) as session:
            window = session.wait_window()
            session.check_alone()
            # What the recording holds when each press is made: a press can change only what
            # comes after it.
            at_first = len(session.recording())
            session.press(window)
            session.wait_recording(lambda r: sounding_after(r, at_first, 0.1),
                                   "the sound of the first press")
            at_second = len(session.recording())
            session.press(window)
            session.wait_recording(lambda r: quiet_after(r, at_second, 0.5),
                                   "the second playing heard to its end")
            session.finish(window)

        rate, channels, frames = read_wave(output)
        assert (rate, channels) == (RATE, 1), (rate, channels)
        recording = frames[0]

    # The first press: nothing sounds before it, then the sound from its start.
    assert first_sound(recording) >= at_first, "something sounded before the first press"
    start1 = locate(recording, 0, sound)
    # The second press cuts the first playing short and starts again: the lead-in's silence
    # shows as a gap in the sweep.
    gap = silent_run(recording, start1 + LEAD_IN + 64, LEAD_IN * 3 // 4)
    assert gap is not None, "the sound never started again"
    start2 = locate(recording, gap, sound)
    played = start2 - start1
    assert 0 < played < len(sound), (
        f"the second press did not come during playback ({played} samples apart)")
    assert start2 >= at_second - SLACK, (
        f"the sound started again at sample {start2}, before the second press at {at_second}")

    correlation1, gain1 = match(recording, start1, sound, played)
    correlation2, gain2 = match(recording, start2, sound, len(sound))
    half = len(sound) // 2
    _, gain_early = match(recording, start2, sound, half)
    _, gain_late = match(recording, start2 + half, sound[half:], len(sound) - half)
    print(f"first play: {played} samples, correlation {correlation1:.5f}, gain {gain1:.4f}")
    print(f"second play: correlation {correlation2:.5f}, gain {gain2:.4f} "
          f"({gain_early:.4f} then {gain_late:.4f})")
    assert correlation1 > 0.99, "the first press did not play the file's sound"
    assert correlation2 > 0.99, "the second press did not play the file's sound from its start"
    assert gain2 > 0.1, "the sound is too quiet to be the file's"
    for gain in (gain1, gain_early, gain_late):
        assert abs(gain - gain2) < 0.02 * gain2, "the gain is not the same throughout"
    # After the sound ends, nothing more plays: it does not loop.
    tail = recording[start2 + len(sound) + 64:]
    assert first_sound(tail) is None, "something played after the sound's end"
    print("ok")


if __name__ == "__main__":
    main()
