"""What the programs' recordings hold, and the sounds that the tests have them play: where sound
starts and ends, a tone's frequency, runs of quiet, how well a stretch matches a known sound;
sonwick's tone as its player defines it, and the sweep that the pellmar tests play."""

import math

RATE = 44100

# sonwick's tone: sample n is sin(F * 2 pi * n / 88200) * V, 2 pi taken to eight digits, streamed
# in chunks of 2048 samples; the sliders start at F = 440 and V = 20000.
CHUNK = 2048
DEFAULT_FREQUENCY = 440
DEFAULT_VOLUME = 20000

# The sweep begins with a short silence, so that a restart shows in a recording as a gap.
LEAD_IN = 882  # 20 ms


def tone(frequency, volume, first, count):
    """sonwick's samples first .. first+count-1, in double precision, which differs from the
    player's extended precision by one rounding step at most."""
    step = frequency * 6.2831853 / 88200
    return [round(math.sin(step * n) * volume) for n in range(first, first + count)]


def sweep(seconds, low=300.0, high=3000.0, peak=12000):
    """LEAD_IN samples of silence, then a sweep rising from low to high: no stretch of it looks
    like another."""
    samples = [0] * LEAD_IN
    for i in range(int(seconds * RATE)):
        t = i / RATE
        phase = 2 * math.pi * (low * t + (high - low) * t * t / (2 * seconds))
        samples.append(int(peak * math.sin(phase)))
    return samples


def first_sound(samples, threshold=64, start=0):
    """Index of the first sample at or after start whose magnitude exceeds threshold, or None."""
    for i in range(start, len(samples)):
        if abs(samples[i]) > threshold:
            return i
    return None


def last_sound(samples, threshold=64):
    """Index of the last sample whose magnitude exceeds threshold, or None."""
    for i in range(len(samples) - 1, -1, -1):
        if abs(samples[i]) > threshold:
            return i
    return None


def sounding_after(samples, start, seconds):
    """Whether the samples hold sound from after `start` on for `seconds`: a condition to wait on
    while a recording grows."""
    first = first_sound(samples, start=start)
    return first is not None and len(samples) - first >= seconds * RATE


def quiet_after(samples, start, seconds):
    """Whether the samples have sounded after `start`, and been quiet for `seconds` since."""
    last = last_sound(samples)
    return last is not None and last >= start and len(samples) - 1 - last >= seconds * RATE


def frequency(samples, rate=RATE):
    """The frequency of a steady tone, from its rising zero crossings."""
    crossings = [i for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def longest_quiet_run(samples, threshold):
    """Length of the longest run of consecutive samples whose magnitude stays within threshold."""
    longest = run = 0
    for value in samples:
        run = run + 1 if abs(value) <= threshold else 0
        longest = max(longest, run)
    return longest


def quiet_runs(samples, least, threshold, start=0, end=None):
    """The runs of `least` samples or more whose magnitude stays within threshold, in
    samples[start:end]: (where each begins, its length), in samples."""
    end = len(samples) if end is None else end
    runs, run = [], 0
    for at in range(start, end):
        if abs(samples[at]) <= threshold:
            run += 1
            continue
        if run >= least:
            runs.append((at - run, run))
        run = 0
    if run >= least:
        runs.append((end - run, run))
    return runs


def silent_run(samples, start, length):
    """Where the first run of `length` zero samples at or after start begins, or None."""
    run = 0
    for i in range(start, len(samples)):
        run = run + 1 if samples[i] == 0 else 0
        if run == length:
            return i - length + 1
    return None


def match(recording, at, sound, length):
    """(correlation, gain) of recording[at:at+length] against sound[:length]."""
    cross = sum(recording[at + i] * sound[i] for i in range(length))
    own = sum(sound[i] * sound[i] for i in range(length))
    heard = sum(recording[at + i] * recording[at + i] for i in range(length))
    if own == 0 or heard == 0:
        return 0.0, 0.0
    return cross / math.sqrt(own * heard), cross / own


def locate(recording, near, sound):
    """Where a sweep (LEAD_IN silence first) starts in the recording, from its first loud sample at
    or after `near`; None where nothing sounds."""
    onset = first_sound(recording, start=near)
    if onset is None:
        return None
    earliest = max(0, onset - LEAD_IN - 40)
    # The sweep starts at phase 0, so its first samples are quiet: look a little around.
    return max(range(earliest, earliest + 81),
               key=lambda at: match(recording, at, sound, LEAD_IN + 2000)[0])
