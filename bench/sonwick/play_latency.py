"""Delay from a press of Play to the first sound in sonwick's recorded output (the audio library's
wave-file output), over several presses in one run (Play, 1 s, Stop, 1 s, ...; with --idle the
Stop is followed by IDLE_GAP_SECONDS, long enough for the program to pause its idle device, which
the next Play then resumes).

The delay is measured to the moment the first sound's bytes reached the file, as a device would
have been handed them (the harness follows the file's growth). It includes the start of the
xdotool process that makes the click and the library's mixing in blocks of about 23 ms.
Usage: python3 bench/sonwick/play_latency.py <build>/bin [presses] [--idle]"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import harness  # noqa: E402
from recording import first_sound  # noqa: E402
from wave_file import read_wave  # noqa: E402

TARGET_MS = 60
# The device is paused at the second watch tick (a second apart) that finds the tone stopped.
IDLE_GAP_SECONDS = 3.5


def main(bin_dir, presses, idle):
    with tempfile.TemporaryDirectory() as tmp:
        output = os.path.join(tmp, "out.wav")
        with harness.Session("sonwick", bin_dir=bin_dir, output=output, track_growth=True) as s:
            win = s.wait_window()
            time.sleep(IDLE_GAP_SECONDS if idle else 1)
            plays = []
            for _ in range(presses):
                plays.append(s.press(win))
                time.sleep(1)
                s.press(win)
                time.sleep(IDLE_GAP_SECONDS if idle else 1)
            # The place of each press in the recording, read while the growth is followed.
            places = [s.frames_written_by(played - 0.1) for played in plays]
            code = s.close(win)
            rate, _, frames = read_wave(output)
            samples = frames[0]
            delays = []
            for played, begin in zip(plays, places):
                # The first sound after the press, looked for from a little before it: the
                # library mixes a block once its time has passed, so the tone can lie earlier in
                # the recording than the press.
                first = first_sound(samples, start=begin)
                delays.append(1000 * (s.moment_written(first) - played))
    print(f"presses: {len(delays)}")
    print(f"delay ms: min {min(delays):.1f}  median {statistics.median(delays):.1f}  "
          f"max {max(delays):.1f}  ({', '.join(f'{v:.1f}' for v in delays)})")
    print(f"target: {TARGET_MS} ms or less; exit code {code}")


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--idle"]
    main(os.path.abspath(args[0]), int(args[1]) if len(args) > 1 else 5, "--idle" in sys.argv)
