"""pellmar as a whole with a FILE on its command line, under an X server of its own: a path relative
to the working directory plays that file and not the tune lying there; a file given after "--"
that is missing is reported, on the screen and on standard error, by its full name, and the
program goes on until its window is closed.

usage: file_argument_test.py BIN_DIR REPO_TESTS_DIR
"""

import math
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import program_test  # noqa: E402  the sweep, its writer and its search in a recording


def main():
    bin_dir, tests_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sys.path.insert(0, os.path.join(tests_dir, "programs"))
    sys.path.insert(0, os.path.join(tests_dir, "faults"))
    import fault_table  # its watcher of report boxes
    import harness

    sweep = program_test.test_sound()
    with tempfile.TemporaryDirectory(prefix="pellmar-file-") as folder:
        work, sounds = os.path.join(folder, "work"), os.path.join(folder, "sounds")
        os.makedirs(work)
        os.makedirs(sounds)
        # The tune of the working directory is another sound, a steady 1 kHz tone.
        program_test.write_wave(os.path.join(work, "LanternHarbourTune.wav"),
                                [int(8000 * math.sin(2 * math.pi * 1000 * i / program_test.RATE))
                                 for i in range(program_test.RATE)])
        program_test.write_wave(os.path.join(sounds, "sweep.wav"), sweep)

        # A relative path, from the working directory: the sweep plays on a press.
        output = os.path.join(folder, "out.wav")
        with harness.Session("pellmar", bin_dir=bin_dir, cwd=work, output=output,
                             channels="mono", args=["../sounds/sweep.wav"]) as session:
            window = session.wait_window("Pellmar")
            assert session.windows() == ["Pellmar"], f"a report showed: {session.windows()}"
            session.click(window, *program_test.BUTTON)
            time.sleep(program_test.SOUND_SECONDS + 0.6)
            code = session.close(window)
            assert code == 0, f"pellmar ended with {code}:\n{session.stderr()}"
        _, _, frames = harness.read_wave(output)
        recording = frames[0]
        start = program_test.locate(recording, 0, sweep, harness)
        correlation, _ = program_test.match(recording, start, sweep, len(sweep))
        print(f"pellmar ../sounds/sweep.wav: correlation with the sweep {correlation:.5f}")
        assert correlation > 0.99, "the press did not play the file given"

        # After "--", a name that looks like an option is the FILE; it is missing.
        with harness.Session("pellmar", bin_dir=bin_dir, cwd=work,
                             args=["--", "-missing.wav"]) as session:
            reports = fault_table.Reports(session, "pellmar")
            reports.watch(0, expect=True)
            assert reports.count == 1, f"{reports.count} report boxes, expected 1"
            window = session.wait_window("Pellmar")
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
