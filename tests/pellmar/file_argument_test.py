"""pellmar as a whole with a FILE on its command line, under an X server of its own: a path relative
to the working directory plays that file and not the tune lying there; a file given after "--"
that is missing is reported, on the screen and on standard error, by its full name, and the
program goes on until its window is closed.

usage: file_argument_test.py BIN_DIR
"""

import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from recording import RATE, locate, match, sweep  # noqa: E402
from wave_file import write_wave  # noqa: E402


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    sound = sweep(1.2)
    with tempfile.TemporaryDirectory(prefix="pellmar-file-") as folder:
        work, sounds = os.path.join(folder, "work"), os.path.join(folder, "sounds")
        os.makedirs(work)
        os.makedirs(sounds)
        # The tune of the working directory is another sound, a steady 1 kHz tone.
        write_wave(os.path.join(work, "LanternHarbourTune.wav"),
                   [int(8000 * math.sin(2 * math.pi * 1000 * i / RATE)) for i in range(RATE)])
        write_wave(os.path.join(sounds, "sweep.wav"), sound)

        # A relative path, from the working directory: the sweep plays on a press.
        recording = harness.record_one_press("pellmar", bin_dir, os.path.join(folder, "out.wav"),
                                             cwd=work, args=["../sounds/sweep.wav"])
        start = locate(recording, 0, sound)
        correlation, _ = match(recording, start, sound, len(sound))
        print(f"pellmar ../sounds/sweep.wav: correlation with the sweep {correlation:.5f}")
        assert correlation > 0.99, "the press did not play the file given"

        # After "--", a name that looks like an option is the FILE; it is missing.
        with harness.Session("pellmar", bin_dir=bin_dir, cwd=work,
                             args=["--", "-missing.wav"]) as session:
            reports = harness.Reports(session)
            reports.watch(0, expect=True)
            assert reports.count == 1, f"{reports.count} report boxes, expected 1"
            window = session.wait_window()
            code = session.close(window)
            stderr = session.stderr()
        path = os.path.join(work, "-missing.wav")
        line = f'pellmar: Cannot open file "{path}". No such file or directory\n'
        print(f"pellmar -- -missing.wav: {reports.count} report, exit {code}")
        assert code == 0, f"pellmar ended with {code}:\n{stderr}"
        assert line in stderr, f"standard error lacks {line!r}:\n{stderr}"
    print("ok")


if __name__ == "__main__":
    main()
