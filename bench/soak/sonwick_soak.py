"""sonwick streaming for a long run (10 minutes unless told otherwise) into the audio library's
wave-file output, its sliders moved now and then, under an X server of its own. Afterwards:

- the recording, chunk by chunk from the first sound to the Stop, against the tone the player
  defines: every 2048-sample chunk must be the next one in the sample index, with the slider values
  of its own fill (taken from the samples where they changed), so a gap, a repeated or a skipped
  chunk shows; and the longest near-silent run;
- resident memory (VmRSS) after the warm-up minute against the end (target: under 1 MiB growth);
- the process's CPU share over the streaming time, and each thread's;
- the load average of the machine at the start and the end.

usage: sonwick_soak.py BIN_DIR [MINUTES] [OUTPUT_FOLDER]
       sonwick_soak.py --check RECORDING   (the walk over a kept recording only)
(the recording is 5 MiB a minute; it goes to a temporary folder unless OUTPUT_FOLDER is given,
where it is kept as soak.wav)
"""

import math
import os
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import harness  # noqa: E402
from programs import SONWICK  # noqa: E402
from recording import (CHUNK, DEFAULT_FREQUENCY, DEFAULT_VOLUME, first_sound,  # noqa: E402
                       last_sound, longest_quiet_run, tone)
from wave_file import read_wave  # noqa: E402

WARM_UP = 60.0  # seconds of streaming before the memory baseline
MOVE_EVERY = 20.0  # seconds between two slider moves
SAMPLE_EVERY = 5.0  # seconds between two memory readings
MiB = 1024 * 1024

# The moves, in turn: a click on a slider's groove (which also gives it the focus), then keys on
# the slider that has the focus. The values they lead to are read back from the recording.
MOVES = [
    ("click", "frequency", 0.8), ("key", "Right"), ("key", "Prior"), ("click", "volume", 0.2),
    ("key", "Left"), ("key", "End"), ("click", "frequency", 0.1), ("key", "Home"),
    ("key", "Next"), ("click", "volume", 0.9), ("key", "Home"), ("key", "Right"),
    ("click", "frequency", 0.5), ("key", "End"), ("click", "volume", 0.5), ("key", "Next"),
]


def matches(recorded, expected):
    return all(abs(a - b) <= 1 for a, b in zip(recorded, expected))


def infer(chunk, first):
    """The (frequency, volume) slider values that give this chunk at sample index `first`, or
    None. The volume comes from the samples where the sine is near its peaks for a candidate
    frequency; only the right frequency gives the same volume at all of them."""
    for frequency in range(200, 801):
        step = frequency * 6.2831853 / 88200
        ratios = []
        for i in range(0, len(chunk), 37):
            s = math.sin(step * (first + i))
            if abs(s) > 0.7:
                ratios.append(chunk[i] / s)
        if not ratios:
            continue
        volume = round(sum(ratios) / len(ratios))
        if 10000 - 2 <= volume <= 30000 + 2 and max(abs(r - volume) for r in ratios) < 4:
            for v in (volume, volume - 1, volume + 1, volume - 2, volume + 2):
                if matches(chunk, tone(frequency, v, first, len(chunk))):
                    return frequency, v
    return None


def check_recording(samples):
    """Walks the tone from its first sound to its last, one stream chunk after the other (the
    slider values can change only from one chunk to the next). A stretch of silence where the
    source ran dry is a gap: the walk notes it and goes on where the tone comes back, which must
    be the very next sample of the index. Gives (chunks, changes, gaps, problems, longest quiet
    run), gaps as (recording position, length)."""
    first = first_sound(samples)
    last = last_sound(samples)
    if first is None:
        return 0, [], [], ["nothing was heard"], 0
    settings = (DEFAULT_FREQUENCY, DEFAULT_VOLUME)
    changes, gaps, problems = [], [], []

    def fits(pos, n, count):
        """The slider values that give samples[pos:pos+count] at index n, or None."""
        piece = samples[pos:pos + count]
        if matches(piece, tone(*settings, n, count)):
            return settings
        return infer(piece, n) if count > 256 else None

    pos, n = first, 1
    while pos <= last:
        count = min(CHUNK - (n - 1) % CHUNK, last + 1 - pos)
        found = fits(pos, n, count)
        if found:
            if found != settings:
                settings = found
                changes.append(((n - 1) // CHUNK, found))
            pos, n = pos + count, n + count
            continue
        # Where the tone stops: the first sample off it, and back over the zeros before it.
        expected = tone(*settings, n, count)
        stop = pos + next(i for i in range(count) if abs(samples[pos + i] - expected[i]) > 1)
        while stop > pos and samples[stop - 1] == 0:
            stop -= 1
        back = stop
        while back <= last and samples[back] == 0:
            back += 1
        n_stop = n + (stop - pos)
        resumed = None
        # A tone sample that rounds to 0 may begin the comeback.
        for at in (back, back - 1, back - 2):
            if at > stop and fits(at, n_stop, min(CHUNK - (n_stop - 1) % CHUNK, last + 1 - at)):
                resumed = at
                break
        if resumed is not None:
            gaps.append((stop, resumed - stop))
            pos, n = resumed, n_stop
            continue
        what = "neither the next samples of the tone nor a gap before them"
        for shift, name in ((-CHUNK, "a repeat of the chunk before"), (CHUNK, "a skipped chunk")):
            if back > stop and fits(back, n_stop + shift, min(CHUNK, last + 1 - back)):
                what = f"a gap of {back - stop} samples, then {name}"
        problems.append(f"at recording sample {stop} (tone index {n_stop}): {what}")
        break
    tone_length = last + 1 - first
    return tone_length / CHUNK, changes, gaps, problems, longest_quiet_run(
        samples[first:last + 1], 64)


def thread_cpu(pid):
    """{thread name: CPU seconds} of the process's threads."""
    ticks = os.sysconf("SC_CLK_TCK")
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except FileNotFoundError:
            continue
        # The window's thread makes the ticks and the synthesis; the library mixes on its own.
        name = "window thread" if tid == str(pid) else text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        threads[f"{name} ({tid})"] = (int(fields[11]) + int(fields[12])) / ticks
    return threads


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def move(session, window, step):
    if step[0] == "click":
        session.click(window, *SONWICK.on_slider(step[1], step[2]))
    else:
        session.key(window, step[1])


def soak(bin_dir, minutes, folder):
    output = os.path.join(folder, "soak.wav")
    seconds = minutes * 60
    load_start = loadavg()
    readings = []  # (seconds since Play, RSS bytes, 1-minute load average)
    with harness.Session("sonwick", bin_dir=bin_dir, output=output) as s:
        window = s.wait_window()
        time.sleep(0.5)
        pid = s.proc.pid
        s.press(window)
        started, cpu_start = time.monotonic(), s.cpu_seconds()
        threads_start = thread_cpu(pid)
        next_move, next_sample, moves = MOVE_EVERY, 0.0, 0
        while (elapsed := time.monotonic() - started) < seconds:
            if elapsed >= next_sample:
                readings.append((elapsed, s.rss(), float(loadavg().split()[0])))
                next_sample += SAMPLE_EVERY
            if elapsed >= next_move and elapsed < seconds - 5:
                move(s, window, MOVES[moves % len(MOVES)])
                moves += 1
                next_move += MOVE_EVERY
            time.sleep(0.2)
        readings.append((time.monotonic() - started, s.rss(), float(loadavg().split()[0])))
        cpu = s.cpu_seconds() - cpu_start
        wall = time.monotonic() - started
        threads_end = thread_cpu(pid)
        # Focus back on the button is not needed: a click presses it wherever the focus is.
        s.press(window)
        time.sleep(0.5)
        titles = s.windows()
        code = s.close(window)
    load_end = loadavg()

    print(f"sonwick soak: {wall / 60:.2f} min streaming, {moves} slider moves, exit code {code}, "
          f"windows at the end {titles}")
    report_load(load_start, load_end, readings)

    def load_at(seconds):
        return min(readings, key=lambda reading: abs(reading[0] - seconds))[2]

    heard = report_recording(output, load_at)

    base = [r for t, r, _ in readings if t >= WARM_UP]
    warm, end = (base[0], readings[-1][1]) if base else (readings[0][1], readings[-1][1])
    highest = max(r for _, r, _ in readings)
    print(f"VmRSS: at Play {readings[0][1] / MiB:.2f} MiB, after the warm-up minute "
          f"{warm / MiB:.2f} MiB, at the end {end / MiB:.2f} MiB; growth "
          f"{(end - warm) / 1024:+.0f} KiB (target under 1024 KiB); highest {highest / MiB:.2f} MiB")
    report_cpu(cpu, wall, threads_start, threads_end)
    ok = heard and code == 0 and end - warm < MiB and titles == [SONWICK.title]
    print("PASS" if ok else "FAIL")
    return ok


def report_load(load_start, load_end, readings):
    """The load averages at the start and end, and the 1-minute figure of the readings (seconds,
    RSS, load) taken every SAMPLE_EVERY seconds."""
    loads = [load for _, _, load in readings]
    print(f"load average (1, 5, 15 min): start {load_start}, end {load_end}; the 1-minute figure "
          f"every {SAMPLE_EVERY:g} s: lowest {min(loads):.2f}, median "
          f"{sorted(loads)[len(loads) // 2]:.2f}, highest {max(loads):.2f}")


def report_cpu(cpu, wall, threads_start, threads_end):
    """The process's CPU share over wall seconds, and each thread's from thread_cpu readings."""
    print(f"CPU: {cpu:.1f} s over {wall:.1f} s = {100 * cpu / wall:.2f}% of one core")
    for name, end_seconds in sorted(threads_end.items(), key=lambda item: -item[1]):
        used = end_seconds - threads_start.get(name, 0.0)
        if used > 0:
            print(f"  thread {name}: {100 * used / wall:.2f}%")


def run(soak, default_minutes, prefix):
    """Runs soak(bin_dir, minutes, folder) with the arguments BIN_DIR [MINUTES] [OUTPUT_FOLDER]
    and exits with its outcome; without a folder, a temporary one is used and removed."""
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(REPO, "build", "bin"))
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else default_minutes
    if len(sys.argv) > 3:
        os.makedirs(sys.argv[3], exist_ok=True)
        ok = soak(bin_dir, minutes, os.path.abspath(sys.argv[3]))
    else:
        with tempfile.TemporaryDirectory(prefix=prefix) as folder:
            ok = soak(bin_dir, minutes, folder)
    sys.exit(0 if ok else 1)


def report_recording(path, load_at=None):
    """Prints what the walk over the recording found; gives whether the tone is whole."""
    rate, channels, frames = read_wave(path)
    if channels != 1:
        raise ValueError(f"{path}: {channels} channels, not mono")
    samples = frames[0]
    chunks, changes, gaps, problems, quiet = check_recording(samples)
    start = first_sound(samples) or 0
    print(f"recording: {rate} Hz mono, {len(samples) / rate:.1f} s; tone {chunks:.1f} chunks "
          f"({chunks * CHUNK / rate:.1f} s) from {start / rate:.2f} s")
    print(f"slider values (frequency/volume) changed at {len(changes)} chunks: "
          + ", ".join(f"{k}:{f}/{v}" for k, (f, v) in changes))
    print(f"gaps (silence where the source ran dry, the tone going on after it at the next "
          f"sample): {len(gaps)}")
    for at, length in gaps:
        seconds = (at - start) / rate
        print(f"  {length} samples ({1000 * length / rate:.1f} ms) at {seconds:.2f} s into the tone"
              + (f", 1-minute load average then {load_at(seconds):.2f}" if load_at else ""))
    print(f"longest near-silent run (|sample| <= 64) in the tone: {quiet} samples")
    print("repeated, skipped or wrong samples: none" if not problems else
          "PROBLEMS:\n  " + "\n  ".join(problems))
    return not problems and not gaps and quiet <= 2


def main():
    if sys.argv[1:2] == ["--check"]:
        sys.exit(0 if report_recording(sys.argv[2]) else 1)
    run(soak, 10.0, "sonwick-soak-")


if __name__ == "__main__":
    main()
