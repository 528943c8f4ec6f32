"""Two figures of a program on a sound server of its own (PulseAudio, or PipeWire's PulseAudio
server): the time from the server's start to the first sound, for a program that was started
before the server; and the silence when the desktop moves the sound to another output, between the
last sound on the old sink and the first on the new one, each sink's monitor recorded.

usage: late_server_and_moves.py BIN_DIR [RUNS] [pulseaudio|pipewire ...]

The program presses its button as soon as its window shows, and then every quarter second until a
sound comes (sonwick's button stops a tone that is sounding, so its presses wait a little longer
each time); the first sound's moment is read from the recording, which grows in real time. A move
is timed on sonwick's steady tone: both recordings are tied to the clock by how fast they grew, so
their latencies cancel.
"""

import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import harness  # noqa: E402
from recording import first_sound, last_sound, sounding_after  # noqa: E402
from sound_server import RATE, SECOND, SERVERS, SINK  # noqa: E402

FIRST_WAIT = 0.25  # seconds a press waits for its sound before the next


class Growth:
    """Follows a recording's size: the moment the file held each sample, as the clock saw it."""

    def __init__(self, path):
        self.path = path
        self.offset = None  # the earliest moment that sample 0 can have been recorded at
        self._on = True
        self._thread = threading.Thread(target=self._follow, daemon=True)
        self._thread.start()

    def _follow(self):
        size = 0
        while self._on:
            try:
                now_size = os.path.getsize(self.path)
            except OSError:
                now_size = 0
            if now_size != size:
                size = now_size
                # Samples reach the file after they were recorded, never before: the smallest
                # offset seen is the closest to the truth.
                start = time.monotonic() - size / 2 / RATE
                self.offset = start if self.offset is None else min(self.offset, start)
            time.sleep(0.001)

    def moment(self, sample):
        return self.offset + sample / RATE

    def stop(self):
        self._on = False
        self._thread.join()


def first_sound_after_start(bin_dir, program, kind):
    """Seconds from the server's start to the program's first sound, the program started first, and
    from the start to when the server answered with its sinks in place."""
    with SERVERS[kind](start=False) as server, \
            harness.Session(program, bin_dir, env=server.client_env()) as session:
        window = session.wait_window()
        reports = harness.Reports(session)
        reports.wait(lambda: session.stderr(), "the missing device said")
        reports.dismiss_shown()
        server.start()
        wait = FIRST_WAIT
        while True:
            reports.dismiss_shown()
            session.press(window)
            pressed = time.monotonic()
            while time.monotonic() - pressed < wait:
                samples = server.recording()
                if sounding_after(samples, 0, 0.05):
                    sounded = time.monotonic() - (len(samples) - first_sound(samples)) / RATE
                    reports.finish(window)
                    return sounded - server.launched_at, server.started_at - server.launched_at
                time.sleep(0.005)
            if time.monotonic() - server.launched_at > harness.TIMEOUT:
                raise TimeoutError(f"no sound within {harness.TIMEOUT} s:\n{session.stderr()}")
            if program == "sonwick":
                wait *= 2


def silence_at_move(bin_dir, kind, how):
    """Seconds between the last sound on the first sink and the first on the second when sonwick's
    tone is moved by `how` (the default sink changed, or the stream moved); below zero where both
    sounded for a moment, within what the alignment of the two recordings can tell."""
    with SERVERS[kind]() as server, \
            harness.Session("sonwick", bin_dir, env=server.client_env()) as session:
        window = session.wait_window()
        reports = harness.Reports(session)
        growth = {sink: Growth(server.recording_paths[sink]) for sink in (SINK, SECOND)}
        try:
            session.press(window)
            reports.wait(lambda: sounding_after(server.recording(), 0, 1.0), "a second of tone")
            at_move = len(server.recording(SECOND))

            def ours():
                return [s for s in server.sink_inputs() if s.get("application.name") == "Sonwick"]

            def move(again=False):
                if how == "default":
                    server.pactl("set-default-sink", SECOND)
                else:
                    if again:  # the same order alone was seen to change nothing
                        server.pactl("move-sink-input", ours()[0]["index"], SINK)
                    server.pactl("move-sink-input", ours()[0]["index"], SECOND)
            move()
            try:
                harness.wait_until(lambda: [server.sink_name(s["Sink"]) for s in ours()] == [SECOND],
                                   "the server's move", 15)
            except TimeoutError:
                print(f"the server did not move the stream; given again: {server.state()}")
                move(again=True)
            try:
                reports.wait(lambda: sounding_after(server.recording(SECOND), at_move, 0.5),
                             "half a second of tone on the second sink")
            except TimeoutError as error:
                raise TimeoutError(f"{error}; {server.state()}") from None
            old, new = server.recording(SINK), server.recording(SECOND)
            last = growth[SINK].moment(last_sound(old))
            first = growth[SECOND].moment(first_sound(new, start=at_move))
        finally:
            for follower in growth.values():
                follower.stop()
        reports.finish(window)
        return first - last


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    kinds = sys.argv[3:] or list(SERVERS)
    for kind in kinds:
        for program in ("sonwick", "pellmar"):
            found = [first_sound_after_start(bin_dir, program, kind) for _ in range(runs)]
            times, answers = [t for t, _ in found], [a for _, a in found]
            print(f"{kind:10} {program:8} server start to first sound: median "
                  f"{statistics.median(times):.2f} s, max {max(times):.2f} s ({runs} runs; the "
                  f"server itself answered after {statistics.median(answers):.2f} s)")
        for how in ("default", "move"):
            gaps = [silence_at_move(bin_dir, kind, how) for _ in range(runs)]
            print(f"{kind:10} sonwick  silence at a {'default-sink change' if how == 'default' else 'stream move'}: "
                  f"median {1000 * statistics.median(gaps):.0f} ms, max {1000 * max(gaps):.0f} ms "
                  f"({runs} runs)")


if __name__ == "__main__":
    main()
