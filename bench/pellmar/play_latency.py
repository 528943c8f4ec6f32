"""Delay from a press of pellmar's Play button to the first sound in the audio library's recorded
output, over a series of presses in one run of the whole program under an X server of its own.

usage: play_latency.py [BIN_DIR] [PRESSES]   (BIN_DIR defaults to build/bin)

The delay is measured to the moment the first sound's bytes reached the file, as a device would
have been handed them (the harness follows the file's growth). It includes the start of the
xdotool process that makes the click and the library's mixing in blocks of about 23 ms.
"""

import array
import math
import os
import statistics
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "programs"))
import harness  # noqa: E402

RATE = 44100
TARGET_MS = 50
SOUND_SECONDS = 0.1
GAP_SECONDS = 0.35
BUTTON = (24 + 75 // 2, 16 + 25 // 2)


def write_wave(path):
    """A short tone that starts loud at once, so its first sample shows its start."""
    samples = [int(12000 * math.cos(2 * math.pi * 1000 * i / RATE))
               for i in range(int(SOUND_SECONDS * RATE))]
    data = array.array("h", samples).tobytes()
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt "
    header += (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little")
    header += RATE.to_bytes(4, "little") + (RATE * 2).to_bytes(4, "little")
    header += (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(header + b"data" + len(data).to_bytes(4, "little") + data)


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build", "bin"))
    presses = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    with tempfile.TemporaryDirectory(prefix="pellmar-latency-") as folder:
        write_wave(os.path.join(folder, "LanternHarbourTune.wav"))
        output = os.path.join(folder, "out.wav")
        moments = []
        with harness.Session("pellmar", bin_dir=bin_dir, cwd=folder, output=output,
                             channels="mono", track_growth=True) as session:
            window = session.wait_window("Pellmar")
            time.sleep(0.3)
            for _ in range(presses):
                moments.append(session.click(window, *BUTTON))
                time.sleep(GAP_SECONDS)
            started = session.output_started
            code = session.close(window)
            if code != 0:
                sys.exit(f"pellmar ended with {code}")
            _, _, frames = harness.read_wave(output)
            recording = frames[0]
            delays = []
            for moment in moments:
                # Look from a little before the press, so that an early sound is not missed.
                at = max(0, int((moment - started - 0.05) * RATE))
                onset = harness.first_sound(recording, start=at)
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
