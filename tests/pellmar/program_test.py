"""pellmar as a whole, under an X server of its own, with the audio library recording what it plays
to a wave file: a press plays the wave file of the working directory, a press during playback
starts it again from its beginning, and closing the window ends the program with 0.

usage: program_test.py BIN_DIR REPO_TESTS_DIR
"""

import array
import math
import os
import sys
import tempfile
import time

RATE = 44100
# The sound begins with a short silence, so that a restart shows in the recording as a gap.
LEAD_IN = 882  # 20 ms
SOUND_SECONDS = 1.2
BUTTON = (24 + 75 // 2, 16 + 25 // 2)


def test_sound():
    """A rising sweep, 300 Hz to 3 kHz: no stretch of it looks like another."""
    samples = [0] * LEAD_IN
    count = int(SOUND_SECONDS * RATE)
    low, high = 300.0, 3000.0
    for i in range(count):
        t = i / RATE
        phase = 2 * math.pi * (low * t + (high - low) * t * t / (2 * SOUND_SECONDS))
        samples.append(int(12000 * math.sin(phase)))
    return samples


def write_wave(path, samples):
    data = array.array("h", samples).tobytes()
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVE"
    header += b"fmt " + (16).to_bytes(4, "little")
    header += (1).to_bytes(2, "little") + (1).to_bytes(2, "little")
    header += RATE.to_bytes(4, "little") + (RATE * 2).to_bytes(4, "little")
    header += (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(header + b"data" + len(data).to_bytes(4, "little") + data)


def match(recording, at, sound, length):
    """(correlation, gain) of recording[at:at+length] against sound[:length]."""
    cross = sum(recording[at + i] * sound[i] for i in range(length))
    own = sum(sound[i] * sound[i] for i in range(length))
    heard = sum(recording[at + i] * recording[at + i] for i in range(length))
    if own == 0 or heard == 0:
        return 0.0, 0.0
    return cross / math.sqrt(own * heard), cross / own


def quiet_run(recording, start, length):
    """Where the first run of `length` silent samples at or after start begins, or None."""
    run = 0
    for i in range(start, len(recording)):
        run = run + 1 if recording[i] == 0 else 0
        if run == length:
            return i - length + 1
    return None


def locate(recording, near, sound, harness):
    """Where the sound starts in the recording, from its first loud sample near `near`."""
    onset = harness.first_sound(recording, start=near)
    assert onset is not None, "no sound in the recording"
    guess = onset - LEAD_IN
    # The sweep starts at phase 0, so its first samples are quiet: look a little around.
    best = max(range(guess - 40, guess + 41),
               key=lambda at: match(recording, at, sound, LEAD_IN + 2000)[0])
    return best


def main():
    bin_dir, tests_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sys.path.insert(0, os.path.join(tests_dir, "programs"))
    import harness

    sound = test_sound()
    with tempfile.TemporaryDirectory(prefix="pellmar-program-") as folder:
        write_wave(os.path.join(folder, "LanternHarbourTune.wav"), sound)
        output = os.path.join(folder, "out.wav")
        with harness.Session("pellmar", bin_dir=bin_dir, cwd=folder, output=output,
                             channels="mono") as session:
            window = session.wait_window("Pellmar")
            assert session.windows() == ["Pellmar"], f"a report showed: {session.windows()}"
            first = session.click(window, *BUTTON)
            time.sleep(0.4)
            second = session.click(window, *BUTTON)
            time.sleep(SOUND_SECONDS + 0.6)
            assert session.windows() == ["Pellmar"], f"a report showed: {session.windows()}"
            code = session.close(window)
            assert code == 0, f"pellmar ended with {code}:\n{session.stderr()}"

        rate, channels, frames = harness.read_wave(output)
        assert (rate, channels) == (RATE, 1), (rate, channels)
        recording = frames[0]

    # The first press: nothing sounds before it, then the sound from its start.
    start1 = locate(recording, 0, sound, harness)
    assert start1 >= 0
    # The second press cuts the first playing short and starts again: the lead-in's silence
    # shows as a gap in the sweep.
    gap = quiet_run(recording, start1 + LEAD_IN + 64, LEAD_IN * 3 // 4)
    assert gap is not None, "the sound never started again"
    start2 = locate(recording, gap, sound, harness)
    played = start2 - start1
    assert 0 < played < len(sound), (
        f"the second press did not come during playback ({played} samples apart)")
    # Loose: it only ties the restart to the second press, whatever the machine's load does to
    # the delay of each press.
    assert abs(played - (second - first) * RATE) < 0.3 * RATE, (
        f"the restart came {played / RATE:.3f} s after the start, the presses were "
        f"{second - first:.3f} s apart")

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
    assert harness.first_sound(tail) is None, "something played after the sound's end"
    print("ok")


if __name__ == "__main__":
    main()
