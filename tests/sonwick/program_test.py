"""The built sonwick under its own X server with the real audio library writing a wave file: Play,
the frequency slider moved to its end, Stop after 3 s, the window closed; the recording is then
checked sample by sample against the tone the player defines."""

import math
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "programs"))
import harness  # noqa: E402

BUTTON = (136 + 37, 168 + 12)  # the centre of the Play/Stop button
CHUNK = 2048
RATE = 44100


def expected(frequency, volume, n):
    """Sample n of the tone; double precision differs from the program's only by a rounding
    step, which the comparison allows."""
    return round(math.sin(frequency * 6.2831853 * n / 88200) * volume)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main(bin_dir):
    with tempfile.TemporaryDirectory() as tmp:
        output = os.path.join(tmp, "out.wav")
        with harness.Session("sonwick", bin_dir=bin_dir, output=output) as s:
            win = s.wait_window("Streaming")
            time.sleep(0.5)
            played = s.click(win, *BUTTON)
            time.sleep(1.5)
            # The click left the focus on the button; the frequency slider is two tabs on.
            s.key(win, "Tab", "Tab", "End")
            time.sleep(played + 3.0 - time.monotonic())
            s.click(win, *BUTTON)
            time.sleep(0.5)
            titles = s.windows()
            code = s.close(win)
            check(titles == ["Streaming"], f"unexpected windows (a report?): {titles}")
            check(code == 0, f"exit code {code}; stderr:\n{s.stderr()}")
        rate, channels, frames = harness.read_wave(output)
    check((rate, channels) == (RATE, 1), f"recording is {rate} Hz, {channels} channels")
    samples = frames[0]
    first = harness.first_sound(samples)
    last = harness.last_sound(samples)
    check(first is not None, "nothing was heard")

    # From its first sample to the Stop the tone is the player's sequence n = 1, 2, ... without a
    # gap or a repeat: 440 (220 Hz) until one chunk boundary, 800 (400 Hz) after it.
    tone = samples[first:last + 1]
    switch = None
    for k, value in enumerate(tone):
        frequency = 440 if switch is None else 800
        if abs(value - expected(frequency, 20000, 1 + k)) <= 1:
            continue
        if switch is None and k % CHUNK == 0 and abs(value - expected(800, 20000, 1 + k)) <= 1:
            switch = k
            continue
        raise AssertionError(f"sample {k} of the tone is {value}, not the tone's "
                             f"{expected(frequency, 20000, 1 + k)} at {frequency} "
                             f"(change at {switch})")
    check(switch is not None, "the frequency never changed to 800")
    check(harness.longest_quiet_run(tone, 64) <= 2, "the tone has a gap")
    check(abs(harness.frequency(tone[:switch], rate) - 220) < 0.5, "first part is not 220 Hz")
    check(abs(harness.frequency(tone[switch:], rate) - 400) < 0.5, "second part is not 400 Hz")
    check(19900 <= max(tone) <= 20000 and -20000 <= min(tone) <= -19900, "peaks are not 20000")
    duration = len(tone) / rate
    check(2.6 <= duration <= 3.6, f"the tone lasted {duration:.2f} s, not the 3 s to the Stop")
    # Silence after the Stop, for the rest of the run.
    check(len(samples) - last > 0.3 * rate, "the recording ends too soon after the Stop")
    print(f"tone of {duration:.2f} s, 220 Hz then 400 Hz from sample {switch}; silence after Stop")


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
