"""Delay from a press of Play to the first sound in sonwick's recorded output (the audio library's
wave-file output), over several presses in one run (Play, 1 s, Stop, 1 s, ...).

Two measures per press:
- written: when the first sound's bytes reached the file, as a device would be handed them; this
  is the figure to hold against the target;
- nominal: where the first sound lies in the recording, turned into a moment through the
  recording's own clock (the library writes the file in real time; its start is estimated from
  the file's growth, which never runs ahead of it). It can lie before the press: the library mixes
  a block of samples only once the block's time has passed, so a block mixed just after the press
  begins with the tone.
Both include the start of the xdotool process that makes the click.
Usage: python3 bench/sonwick/play_latency.py <build>/bin [presses]"""

import os
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "programs"))
import harness  # noqa: E402

BUTTON = (136 + 37, 168 + 12)
RATE = 44100


def data_offset(path):
    with open(path, "rb") as f:
        head = f.read(256)
    at = head.find(b"data")
    return at + 8 if at >= 0 else None


class Growth(threading.Thread):
    """Samples the recording's size every half millisecond: (moment, size) pairs."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.points, self.running = path, [], True

    def run(self):
        while self.running:
            try:
                self.points.append((time.monotonic(), os.path.getsize(self.path)))
            except OSError:
                pass
            time.sleep(0.0005)


def main(bin_dir, presses):
    with tempfile.TemporaryDirectory() as tmp:
        output = os.path.join(tmp, "out.wav")
        growth = Growth(output)
        with harness.Session("sonwick", bin_dir=bin_dir, output=output) as s:
            growth.start()
            win = s.wait_window("Streaming")
            time.sleep(1)
            plays, stops = [], []
            for _ in range(presses):
                plays.append(s.click(win, *BUTTON))
                time.sleep(1)
                stops.append(s.click(win, *BUTTON))
                time.sleep(1)
            code = s.close(win)
        growth.running = False
        growth.join()
        offset = data_offset(output)
        rate, _, frames = harness.read_wave(output)
    samples = frames[0]
    frame_bytes = 2
    # The file never holds a sample before its moment has come: the earliest moment minus the
    # sample time of what was there is the recording's start.
    start = min(t - (size - offset) / frame_bytes / rate for t, size in growth.points
                if size > offset)
    nominal, written = [], []
    position = 0
    for played, stopped in zip(plays, stops):
        # The first sound after the silence that the previous Stop left.
        begin = max(position, int((played - start) * rate) - rate // 10)
        first = harness.first_sound(samples, start=begin)
        nominal.append(1000 * (start + first / rate - played))
        need = offset + (first + 1) * frame_bytes
        written.append(1000 * (next(t for t, size in growth.points if size >= need) - played))
        position = int((stopped - start) * rate) + rate // 5
    for name, values in (("nominal", nominal), ("written", written)):
        print(f"{name:8} delay Play -> first sound, ms: min {min(values):.1f}, median "
              f"{statistics.median(values):.1f}, max {max(values):.1f} "
              f"({', '.join(f'{v:.1f}' for v in values)})")
    print(f"target: 60 ms or less; {presses} presses; exit code {code}")


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 5)
