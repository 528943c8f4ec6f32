"""pellmar streaming a long stereo 24-bit 96 kHz file of a steady 441 Hz tone to its end, into the
audio library's wave-file output under an X server of its own, while 16 busy processes (started
and always stopped here) keep both cores loaded. The recording (mono, 44.1 kHz: one period of the
tone is 100 samples) is walked from the first sound to the last: a stretch of silence where the
source ran dry is a gap, and a period of other than 100 samples is a jump (a chunk repeated or
skipped); the tone must hold as many periods as the file. Resident memory (VmRSS) after the warm-up is set
against the end, and the CPU share is taken from /proc/<pid>/stat.

usage: pellmar_stream_soak.py BIN_DIR [MINUTES] [OUTPUT_FOLDER]
(2 minutes by default; the file and the recording go to a temporary folder unless OUTPUT_FOLDER
is given, where the recording is kept as stream-soak.wav)
"""

import os
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
sys.path.insert(0, os.path.join(REPO, "bench", "pellmar"))
import harness  # noqa: E402
from programs import PELLMAR  # noqa: E402
from recording import RATE, first_sound, last_sound, quiet_after  # noqa: E402
from sonwick_soak import (SAMPLE_EVERY, loadavg, report_cpu, report_load, run,  # noqa: E402
                          thread_cpu)
from tone_file import HERTZ, write_tone  # noqa: E402
from wave_file import read_wave  # noqa: E402

BUSY_PROCESSES = 16
FILE_RATE = 96000
WARM_UP = 20.0  # seconds of streaming before the memory baseline
QUIET = 64  # a sample within this of 0 is silence
GAP = 8  # samples of silence in a row that the tone never has: a gap
PERIOD = RATE // HERTZ  # 100 samples
MiB = 1024 * 1024


def busy_processes(count):
    """count processes that spin on the CPU at the normal priority."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"])
            for _ in range(count)]


def walk(samples):
    """Walks the tone from its first sound to its last. Gives (first, last, periods, gaps,
    jumps): the whole periods between its first and last rising zero crossings, gaps as
    (position, length) of the silent stretches, jumps as (position, period) of the periods that
    are not PERIOD long and have no gap in them."""
    first, last = first_sound(samples, QUIET), last_sound(samples, QUIET)
    if first is None:
        return None, None, 0, [], []
    gaps, jumps = [], []
    run = 0
    for i in range(first, last + 1):
        if abs(samples[i]) <= QUIET:
            run += 1
        else:
            if run >= GAP:
                gaps.append((i - run, run))
            run = 0
    # Rising zero crossings, placed between the two samples by their values.
    crossings = [i - 1 + samples[i - 1] / (samples[i - 1] - samples[i])
                 for i in range(first + 1, last + 1) if samples[i - 1] < 0 <= samples[i]]
    gap_at = [at for at, _ in gaps]
    for a, b in zip(crossings, crossings[1:]):
        if abs(b - a - PERIOD) > 1 and not any(a <= at <= b for at in gap_at):
            jumps.append((int(a), b - a))
    return first, last, len(crossings) - 1, gaps, jumps


def soak(bin_dir, minutes, folder):
    path = os.path.join(folder, "tone.wav")
    output = os.path.join(folder, "stream-soak.wav")
    seconds = round(minutes * 60)
    write_tone(path, seconds * FILE_RATE, FILE_RATE, 24)
    load_start = loadavg()
    readings = []  # (seconds since Play, RSS bytes, 1-minute load average)
    busy = busy_processes(BUSY_PROCESSES)
    try:
        with harness.Session("pellmar", bin_dir=bin_dir, output=output, args=[path]) as s:
            window = s.wait_window(timeout=60)
            time.sleep(0.5)
            pid = s.proc.pid
            s.press(window)
            started, cpu_start = time.monotonic(), s.cpu_seconds()
            threads_start = thread_cpu(pid)
            while (elapsed := time.monotonic() - started) < seconds:
                readings.append((elapsed, s.rss(), float(loadavg().split()[0])))
                time.sleep(min(SAMPLE_EVERY, max(seconds - elapsed, 0.1)))
            readings.append((time.monotonic() - started, s.rss(), float(loadavg().split()[0])))
            cpu, wall = s.cpu_seconds() - cpu_start, time.monotonic() - started
            threads_end = thread_cpu(pid)
            # The end of the file: the source stops, the recording goes quiet.
            s.wait_recording(lambda samples: quiet_after(samples, 0, 1.0),
                             "the tone's end and a second of quiet", timeout=60)
            titles = s.windows()
            code = s.close(window, timeout=60)
    finally:
        for process in busy:
            process.kill()
            process.wait()
        os.remove(path)
    load_end = loadavg()

    print(f"pellmar stream soak: {seconds} s stereo 24-bit 96 kHz file of a {HERTZ} Hz tone, "
          f"{BUSY_PROCESSES} busy processes, exit code {code}, windows at the end {titles}")
    report_load(load_start, load_end, readings)

    rate, channels, frames = read_wave(output)
    samples = frames[0]
    first, last, periods, gaps, jumps = walk(samples)
    if first is None:
        print("FAIL: nothing was heard")
        return False
    heard = (last + 1 - first) / rate
    missing = sum(length for _, length in gaps) / rate
    # The library's resampler may stretch the tone by a constant few parts in 10^5; whole
    # periods are counted exactly whatever the rate. The file's first rising crossing, at its
    # first sample, follows silence and is not one.
    expected = seconds * HERTZ - 2
    print(f"recording: {rate} Hz mono, {len(samples) / rate:.2f} s; tone {heard:.3f} s from "
          f"{first / rate:.2f} s ({1000 * (heard - seconds):+.1f} ms), {periods} whole periods "
          f"between its first and last rising crossings, the file's {expected}")
    print(f"gaps (silence of {GAP} samples or more where the source ran dry): {len(gaps)}, "
          f"{1000 * missing:.1f} ms in all")
    for at, length in gaps:
        print(f"  {length} samples ({1000 * length / rate:.1f} ms) at {(at - first) / rate:.2f} s")
    print(f"jumps (a period other than {PERIOD} samples, no gap in it): {len(jumps)}")
    for at, period in jumps[:20]:
        print(f"  a period of {period:.1f} samples at {(at - first) / rate:.2f} s")

    base = [r for t, r, _ in readings if t >= WARM_UP]
    warm, end = (base[0], readings[-1][1]) if base else (readings[0][1], readings[-1][1])
    print(f"VmRSS: at Play {readings[0][1] / MiB:.2f} MiB, after {WARM_UP:g} s {warm / MiB:.2f} "
          f"MiB, at the end {end / MiB:.2f} MiB; growth {(end - warm) / 1024:+.0f} KiB; highest "
          f"{max(r for _, r, _ in readings) / MiB:.2f} MiB")
    report_cpu(cpu, wall, threads_start, threads_end)
    ok = (not gaps and not jumps and abs(periods - expected) <= 1 and code == 0
          and titles == [PELLMAR.title] and end - warm < MiB)
    print("PASS" if ok else "FAIL")
    return ok


if __name__ == "__main__":
    run(soak, 2.0, "pellmar-stream-soak-")
