"""pellmar's Play button pressed 1,000 times in a row (or the count given), on the audio library's
null output under an X server of its own; resident memory (VmRSS) is read before the first
counted press and after every hundred, so growth shows: after the first hundred, none is allowed.
With the test double's folder as a third argument, a second run with the double in place of the
library counts the presses that reached the library and the audio objects left alive at exit.

usage: pellmar_presses.py BIN_DIR [PRESSES] [FAKE_LIBRARY_DIR]
(BIN_DIR holds pellmar and its tune; FAKE_LIBRARY_DIR is <build>/fake-libopenal)
"""

import os
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import fake_library  # noqa: E402
import harness  # noqa: E402
from programs import PELLMAR  # noqa: E402

BATCH = 100
DELAY_MS = 10  # between two clicks of a batch
KiB = 1024


def press(session, window, count):
    """count clicks on the button, DELAY_MS apart, from one xdotool run."""
    session.xdotool("mousemove", "--window", window, *session.info.button,
                    "click", "--repeat", count, "--delay", DELAY_MS, 1)


def run(bin_dir, presses, env=None):
    """Gives ([(presses so far, RSS)], exit code, windows seen at the end)."""
    readings = []
    with harness.Session("pellmar", bin_dir=bin_dir, env=env) as s:
        window = s.wait_window()
        time.sleep(0.5)
        # One press first: the library sets up its mixing for the first sound played.
        press(s, window, 1)
        time.sleep(0.5)
        readings.append((0, s.rss()))
        done = 0
        while done < presses:
            count = min(BATCH, presses - done)
            press(s, window, count)
            done += count
            time.sleep(0.3)  # the last clicks handled
            readings.append((done, s.rss()))
        titles = s.windows()
        code = s.close(window)
    return readings, code, titles


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(REPO, "build", "bin"))
    presses = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    started = time.monotonic()
    readings, code, titles = run(bin_dir, presses)
    seconds = time.monotonic() - started
    start, settled, end = readings[0][1], readings[min(1, len(readings) - 1)][1], readings[-1][1]
    print(f"pellmar: {presses} presses in {seconds:.1f} s on the null output, exit code {code}, "
          f"windows at the end {titles}")
    print("VmRSS after n presses (KiB): " + ", ".join(f"{n}: {r // KiB}" for n, r in readings))
    print(f"VmRSS start {start / KiB:.0f} KiB, end {end / KiB:.0f} KiB, "
          f"growth {(end - start) / KiB:+.0f} KiB; after the first {BATCH} presses "
          f"{(end - settled) / KiB:+.0f} KiB (target: none)")
    # The first presses may still touch pages for the first time; after them, none may grow.
    ok = code == 0 and titles == [PELLMAR.title] and end <= settled

    if len(sys.argv) > 3:
        with tempfile.TemporaryDirectory(prefix="pellmar-presses-") as folder:
            path = os.path.join(folder, "record")
            _, fake_code, _ = run(bin_dir, presses,
                                  fake_library.environment(sys.argv[3], report=path))
            record = fake_library.read_record(path)
        plays = sum(line.startswith("alSourcePlay(") for line in record.calls)
        print(f"with the test double: {plays} presses reached the library (expected "
              f"{presses + 1}), alive at exit (buffers, sources, contexts, devices) "
              f"{record.live}, exit code {fake_code}")
        ok = ok and fake_code == 0 and plays == presses + 1 and record.live == (0, 0, 0, 0)
    print("PASS" if ok else "FAIL")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
