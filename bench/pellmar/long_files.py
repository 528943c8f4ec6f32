"""pellmar as a whole process against the length of its file, on the audio library's null output
under an X server: the time from the start of the process to its window shown, the peak resident
memory (VmHWM) once the window shows and after 10 s of playing, the libraries then mapped (FFmpeg's
only for a file that needs them), and the CPU share while it streams an hour of stereo 24-bit
96 kHz sound and an hour of AAC. The files are a steady tone, written to a temporary folder and
removed at the end; the 5 GB 64-bit file is sparse (its middle reads as silence); the AAC (in M4A),
MP3 and Opus files of an hour are written by ffmpeg.

Targets: the window within 1.2x the tune's and peak memory within 16 MiB of the tune's at every
length; streaming below 2% of one core, the library's own mixing thread included.

usage: long_files.py BIN_DIR [RUNS]
(BIN_DIR holds pellmar and its tune; RUNS start-ups per file, 5 by default, of which the median is
given)
"""

import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
sys.path.insert(0, os.path.join(REPO, "bench", "sonwick"))
sys.path.insert(0, os.path.join(REPO, "bench", "soak"))
import harness  # noqa: E402
from cpu_share import share  # noqa: E402
from programs import PELLMAR  # noqa: E402
from sonwick_soak import loadavg, thread_cpu  # noqa: E402
from tone_file import write_encoded, write_tone  # noqa: E402

PLAY_SECONDS = 10  # of playing before the second memory reading
IDLE_SECONDS = 10  # of the window idle, before the CPU share while streaming
CPU_SECONDS = 20  # of streaming for the CPU share
POLL = 0.005  # seconds between two looks for the window
MiB = 1024 * 1024

# Decoded samples up to this size go into one buffer (the sound object's limit); a 24-bit file
# decodes to 32-bit floating point, 8 bytes a stereo frame.
ONE_BUFFER_BYTES = 1 * MiB
DECODED_FRAME_BYTES = 8

# (label, (frames, rate, bits, sparse 64-bit file)) for a wave file, (label, (extension, seconds))
# for an encoded one; None: the tune, pellmar's default.
FILES = [
    ("the tune (2.7 s stereo 16-bit 44.1 kHz)", None),
    ("1 s stereo 24-bit 96 kHz, one buffer", (96000, 96000, 24, False)),
    ("1.4 s stereo 24-bit 96 kHz, 1 MiB decoded: one buffer",
     (ONE_BUFFER_BYTES // DECODED_FRAME_BYTES, 96000, 24, False)),
    ("10 s stereo 24-bit 96 kHz", (10 * 96000, 96000, 24, False)),
    ("1 min stereo 24-bit 96 kHz", (60 * 96000, 96000, 24, False)),
    ("10 min stereo 24-bit 96 kHz", (600 * 96000, 96000, 24, False)),
    ("1 h stereo 24-bit 96 kHz (2.07 GB)", (3600 * 96000, 96000, 24, False)),
    ("RF64 7.2 h stereo 16-bit 48 kHz (5 GB, sparse)", (1_250_000_000, 48000, 16, True)),
    ("1 h AAC in M4A, stereo 44.1 kHz 160 kbit/s", ("m4a", 3600)),
    ("1 h MP3, stereo 44.1 kHz 192 kbit/s", ("mp3", 3600)),
    ("1 h Opus, stereo 48 kHz 128 kbit/s", ("opus", 3600)),
]
# The files whose streaming CPU is measured.
STREAMED = {"1 h stereo 24-bit 96 kHz (2.07 GB)", "1 h AAC in M4A, stereo 44.1 kHz 160 kbit/s"}


def wait_shown(session):
    """The window's id once it shows, looked for every POLL seconds."""
    def shown():
        if not session.running():
            raise RuntimeError(f"pellmar ended before its window showed:\n{session.stderr()}")
        return session.find_window(PELLMAR.title)

    return harness.wait_until(shown, "pellmar's window", timeout=60, interval=POLL)


def start_up(x, bin_dir, path):
    """Seconds from just before pellmar's process started on the file (None: the tune) to its
    window shown; the window is then closed."""
    started = time.monotonic()
    with harness.Session("pellmar", bin_dir, args=[path] if path else [], x_server=x) as session:
        window = wait_shown(session)
        seconds = time.monotonic() - started
        session.finish(window)
    return seconds


def memory_and_cpu(x, bin_dir, path, streamed):
    """Peak memory once the window shows and after PLAY_SECONDS of sound; for the streamed file,
    the CPU share with the window idle and while it streams, and that of each thread."""
    figures = {}
    with harness.Session("pellmar", bin_dir, args=[path] if path else [], x_server=x) as session:
        window = wait_shown(session)
        time.sleep(0.2)
        figures["hwm_shown"] = session.rss("VmHWM")
        if streamed:
            figures["idle"] = share(session, IDLE_SECONDS)
        session.press(window)
        time.sleep(PLAY_SECONDS)
        figures["hwm_played"] = session.rss("VmHWM")
        with open(f"/proc/{session.proc.pid}/maps") as maps:
            figures["libraries"] = len({line.split()[-1] for line in maps if ".so" in line})
        if streamed:
            threads = thread_cpu(session.proc.pid)
            figures["load"] = loadavg()
            figures["cpu"] = share(session, CPU_SECONDS)
            after = thread_cpu(session.proc.pid)
            figures["threads"] = {name: 100 * (used - threads.get(name, 0.0)) / CPU_SECONDS
                                  for name, used in after.items()}
        session.finish(window)
    return figures


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(REPO, "build", "bin"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print(f"load average (1, 5, 15 min) at the start: {loadavg()}")
    with tempfile.TemporaryDirectory(prefix="pellmar-long-files-") as folder, \
            harness.XServer() as x:
        paths = []
        for number, (_, spec) in enumerate(FILES):
            if spec is None:
                paths.append(None)
            elif len(spec) == 2:
                extension, seconds = spec
                paths.append(os.path.join(folder, f"{number}.{extension}"))
                write_encoded(paths[-1], seconds)
            else:
                frames, rate, bits, sparse = spec
                paths.append(os.path.join(folder, f"{number}.wav"))
                write_tone(paths[-1], frames, rate, bits, sparse_rf64=sparse)
        # The first start on a fresh server and cold libraries is nobody's figure.
        start_up(x, bin_dir, None)
        # Round by round, every file once a round, so that a change of the machine's load falls
        # on all of them alike.
        starts = [[] for _ in FILES]
        for _ in range(runs):
            for number, path in enumerate(paths):
                starts[number].append(start_up(x, bin_dir, path))
        results = [(label, {"start": starts[number],
                            **memory_and_cpu(x, bin_dir, paths[number], label in STREAMED)})
                   for number, (label, _) in enumerate(FILES)]
    print(f"load average at the end: {loadavg()}")

    tune_start = statistics.median(results[0][1]["start"])
    tune_hwm = max(results[0][1]["hwm_shown"], results[0][1]["hwm_played"])
    ok = True
    print(f"{'file':<52} {'window shown, median (range)':>30} {'x tune':>7} "
          f"{'VmHWM shown':>12} {'after 10 s':>11} {'- tune':>8} {'libraries':>9}")
    for label, f in results:
        median = statistics.median(f["start"])
        hwm = max(f["hwm_shown"], f["hwm_played"])
        ratio, extra = median / tune_start, (hwm - tune_hwm) / MiB
        ok = ok and ratio <= 1.2 and extra <= 16
        print(f"{label:<52} {median * 1000:>9.0f} ms ({min(f['start']) * 1000:.0f}-"
              f"{max(f['start']) * 1000:.0f} ms){'':>6} {ratio:>6.2f}x "
              f"{f['hwm_shown'] / MiB:>8.1f} MiB {f['hwm_played'] / MiB:>7.1f} MiB "
              f"{extra:>+7.1f} {f['libraries']:>9}")
        if "cpu" in f:
            print(f"  CPU: window idle {f['idle']:.2f}% of one core; streaming {f['cpu']:.2f}% "
                  f"over {CPU_SECONDS} s (load average then {f['load']})")
            for name, used in sorted(f["threads"].items(), key=lambda item: -item[1]):
                if used > 0:
                    print(f"    thread {name}: {used:.2f}%")
            ok = ok and f["cpu"] < 2
    print("targets: window within 1.2x the tune's, peak memory within 16 MiB of the tune's, "
          "streaming below 2% of one core: " + ("PASS" if ok else "FAIL"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
