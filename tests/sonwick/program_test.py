"""The built sonwick under its own X server with the real audio library writing a wave file: Play,
the frequency slider moved to its end once a second of the tone is heard, Stop once the new
frequency is heard, the window closed once the recording shows silence after the Stop; the
recording is then checked sample by sample against the tone the player defines.

usage: program_test.py BIN_DIR
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from recording import (CHUNK, DEFAULT_FREQUENCY, DEFAULT_VOLUME, RATE, first_sound,  # noqa: E402
                       frequency, last_sound, longest_quiet_run, quiet_after, sounding_after,
                       tone)
from wave_file import read_wave  # noqa: E402

END_FREQUENCY = 800  # the slider's end
# A tone sample can lie within the threshold of silence next to a zero crossing.
NEAR_ZERO = 16


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main(bin_dir):
    with tempfile.TemporaryDirectory() as tmp:
        output = os.path.join(tmp, "out.wav")
        with harness.Session("sonwick", bin_dir=bin_dir, output=output) as s:
            win = s.wait_window()
            # What the recording holds when each press is made: nothing of it may be tone before
            # Play, all of it must be tone before Stop.
            at_play = len(s.recording())
            s.press(win)
            s.wait_recording(lambda r: sounding_after(r, 0, 1.0), "a second of the tone")
            # The click left the focus on the button; the frequency slider is two tabs on.
            s.key(win, "Tab", "Tab", "End")
            heard = s.wait_recording(lambda r: abs(frequency(r[-RATE // 10:]) - 400) < 2,
                                     "the tone at 400 Hz")
            s.wait_recording(lambda r: len(r) >= len(heard) + RATE // 2,
                             "half a second more of the tone")
            at_stop = len(s.recording())
            s.press(win)
            s.wait_recording(lambda r: quiet_after(r, 0, 0.5),
                             "half a second of silence after Stop")
            s.finish(win)
        rate, channels, frames = read_wave(output)
    check((rate, channels) == (RATE, 1), f"recording is {rate} Hz, {channels} channels")
    samples = frames[0]
    first = first_sound(samples)
    last = last_sound(samples)
    check(first is not None, "nothing was heard")
    check(first >= at_play, f"the tone began at sample {first}, before the Play at {at_play}")
    check(last >= at_stop - NEAR_ZERO, f"the tone ended at sample {last}, before the Stop at "
                                       f"{at_stop}")

    # From its first sample to the Stop the tone is the player's sequence n = 1, 2, ... without a
    # gap or a repeat: 440 (220 Hz) until one chunk boundary, 800 (400 Hz) after it.
    heard = samples[first:last + 1]
    before = tone(DEFAULT_FREQUENCY, DEFAULT_VOLUME, 1, len(heard))
    after = tone(END_FREQUENCY, DEFAULT_VOLUME, 1, len(heard))
    switch = None
    for k, value in enumerate(heard):
        expected = before if switch is None else after
        if abs(value - expected[k]) <= 1:
            continue
        if switch is None and k % CHUNK == 0 and abs(value - after[k]) <= 1:
            switch = k
            continue
        raise AssertionError(f"sample {k} of the tone is {value}, not the tone's {expected[k]} at "
                             f"{DEFAULT_FREQUENCY if switch is None else END_FREQUENCY} "
                             f"(change at {switch})")
    check(switch is not None, f"the frequency never changed to {END_FREQUENCY}")
    check(longest_quiet_run(heard, 64) <= 2, "the tone has a gap")
    check(abs(frequency(heard[:switch], rate) - 220) < 0.5, "first part is not 220 Hz")
    check(abs(frequency(heard[switch:], rate) - 400) < 0.5, "second part is not 400 Hz")
    check(19900 <= max(heard) <= 20000 and -20000 <= min(heard) <= -19900, "peaks are not 20000")
    # Silence after the Stop, for the rest of the run.
    check(len(samples) - last > 0.3 * rate, "the recording ends too soon after the Stop")
    print(f"tone of {len(heard) / rate:.2f} s from the Play to the Stop, 220 Hz then 400 Hz from "
          f"sample {switch}; silence after Stop")


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
