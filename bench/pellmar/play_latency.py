"""Delay from a press of pellmar's Play button to the first sound in the audio library's recorded
output, over a series of presses in one run of the whole program under an X server of its own.

usage: play_latency.py [BIN_DIR] [PRESSES] [--streamed]   (BIN_DIR defaults to build/bin)

With --streamed the tone is followed by silence to make a file too long for one buffer, so each
press restarts a stream: the queue is refilled from the first frame before the source starts.

The delay is measured to the moment the first sound's bytes reached the file, as a device would
have been handed them (the harness follows the file's growth). It includes the start of the
xdotool process that makes the click and the library's mixing in blocks of about 23 ms.
"""

import math
import os
import statistics
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import harness  # noqa: E402
from recording import RATE, first_sound  # noqa: E402
from wave_file import read_wave, write_wave  # noqa: E402

TARGET_MS = 50
SOUND_SECONDS = 0.1
GAP_SECONDS = 0.35
# Long enough to stream: more decoded samples than one buffer takes.
STREAMED_SECONDS = 30


def main():
    streamed = "--streamed" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--streamed"]
    bin_dir = os.path.abspath(args[0] if args else os.path.join(REPO, "build", "bin"))
    presses = int(args[1]) if len(args) > 1 else 20
    with tempfile.TemporaryDirectory(prefix="pellmar-latency-") as folder:
        # A short tone that starts loud at once, so its first sample shows its start.
        tone = [int(12000 * math.cos(2 * math.pi * 1000 * i / RATE))
                for i in range(int(SOUND_SECONDS * RATE))]
        if streamed:
            tone += [0] * int((STREAMED_SECONDS - SOUND_SECONDS) * RATE)
        write_wave(os.path.join(folder, "LanternHarbourTune.wav"), tone)
        output = os.path.join(folder, "out.wav")
        moments = []
        with harness.Session("pellmar", bin_dir=bin_dir, cwd=folder, output=output,
                             track_growth=True) as session:
            window = session.wait_window()
            time.sleep(0.3)
            for _ in range(presses):
                moments.append(session.press(window))
                time.sleep(GAP_SECONDS)
            started = session.output_started
            code = session.close(window)
            if code != 0:
                sys.exit(f"pellmar ended with {code}")
            _, _, frames = read_wave(output)
            recording = frames[0]
            delays = []
            for moment in moments:
                # Look from a little before the press, so that an early sound is not missed.
                at = max(0, int((moment - started - 0.05) * RATE))
                onset = first_sound(recording, start=at)
                if onset is None:
                    sys.exit(f"no sound after the press at {moment - started:.3f} s")
                delays.append((session.moment_written(onset) - moment) * 1000)
    delays.sort()
    print(f"presses: {len(delays)}")
    print(f"delay ms: min {delays[0]:.1f}  median {statistics.median(delays):.1f}  "
          f"p90 {delays[int(0.9 * (len(delays) - 1))]:.1f}  max {delays[-1]:.1f}")
    print(f"target: {TARGET_MS} ms or less -> "
          f"{'met' if statistics.median(delays) <= TARGET_MS else 'NOT met'} (median)")


if __name__ == "__main__":
    main()
