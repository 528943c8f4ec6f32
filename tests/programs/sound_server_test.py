"""Both built programs through a sound server of the test's own (sound_server.py: PulseAudio, or
PipeWire with its PulseAudio server), under their own X server, with the library's pulse output.

restart: the sound reaches the server's default sink; the stream carries the program's name and
icon from its menu entry; the server killed while the program plays leaves it running and saying
so once; started again, sonwick's tone comes back without a press and pellmar plays on the next
press; after ten more losses in a row the program holds one stream, one client and the threads and
files it held after the first.

moves: a change of the default sink moves the sound there, and a move of the stream moves it back,
with no report: on the new sink, gone from the old. Where the process may take a real-time
priority, the library's mixing thread and the server client's event thread hold one.

late: the program started while no server runs says so once, and plays once the server comes.

load: a play while busy processes at the program's priority load every core holds its sound, no
run of 5 ms or more without it, and the threads that carry the sound to the server (the library's
mixing thread and the server client's event thread) run at a real-time priority. Where this
process may take none (not root, RLIMIT_RTPRIO 0) the case is skipped (exit 77). Run alone
(ctest -L load; ./scripts/test gives it a stage of its own): on a machine that other work loads
too, the server's own threads fall behind.

idle: the program's stream is held (corked) on the server while it plays nothing, from the start
and again once its sound has played out whole (pellmar a one-second sweep, sonwick stopped); held,
it follows a new default sink and plays there at once on a press; the server lost and back while
it is idle is said once, and the next press plays.

usage: sound_server_test.py BIN_DIR sonwick|pellmar pulseaudio|pipewire restart|moves|late|idle|load
"""

import array
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
import programs  # noqa: E402
import wave_file  # noqa: E402
from recording import (first_sound, frequency, last_sound, match, quiet_after,  # noqa: E402
                       quiet_runs, sounding_after, sweep)
from sound_server import RATE, SECOND, SERVERS, SINK  # noqa: E402

LOST = "The sound output was lost"
NO_DEVICE = "No audio output device"
NAMES = {"sonwick": "Sonwick", "pellmar": "Pellmar"}
LOSSES = 10
# pellmar plays a steady tone long enough to outlast the moves and the first loss on a slow
# machine; sonwick's tone goes on until stopped. Either is at 220 Hz at the sink.
TONE_SECONDS = 120
TONE_HZ = 220
LOUD = 2000  # a stretch whose peak is above this holds the tone (its peak is 12000 or more)
# The load: busy processes at the program's priority, two for each core; the sound measured under
# it, about 470 of the library's mixes; a dropout, a run this long without sound.
BUSY = ["sh", "-c", "while :; do :; done"]
LOAD_SECONDS = 11
DROPOUT = RATE * 5 // 1000
QUIET = 64
SKIPPED = 77
# pellmar's sound in the idle case: a sweep, short so that it plays out before the device is held,
# whose end shows whether it was played whole: its last SWEEP_TAIL samples sound nowhere else.
IDLE_SWEEP_SECONDS = 1
SWEEP_TAIL = RATE // 50


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def held(session):
    """The threads and open files of the program."""
    pid = session.proc.pid
    with open(f"/proc/{pid}/status") as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    return threads, len(os.listdir(f"/proc/{pid}/fd"))


def said(session):
    """The program's reports on standard error (the audio library writes lines of its own)."""
    title = session.info.report_title + ": "
    return [line for line in session.stderr().splitlines() if line.startswith(title)]


def our_streams(server, program):
    return [s for s in server.sink_inputs() if s.get("application.name") == NAMES[program]]


def our_stream(server, program, reports):
    """The program's one stream on the server, once it is there."""
    def one():
        streams = our_streams(server, program)
        return streams[0] if len(streams) == 1 else None
    return reports.wait(one, f"{program}'s one stream on the server")


def loud_parts(samples, start):
    """The twentieths of a second from start on whose peak is the tone's."""
    step = RATE // 20
    return [samples[at:at + step] for at in range(start, len(samples) - step + 1, step)
            if max(map(abs, samples[at:at + step])) > LOUD]


def tone_after(samples, start, seconds):
    """Whether the samples hold this long of the tone after start: a click alone is not it."""
    return len(loud_parts(samples, start)) >= seconds * 20


def pitch(samples, start):
    """The most common pitch of the loud twentieths of a second after start: a stretch that a
    loaded machine broke (a click at a move, an underrun) does not decide it."""
    pitches = [frequency(part) for part in loud_parts(samples, start)]
    return statistics.median(pitches) if pitches else 0.0


def quiet_for(samples, seconds):
    """Whether the samples end in a quiet stretch this long (or hold no sound at all)."""
    last = last_sound(samples)
    return last is None or len(samples) - 1 - last >= seconds * RATE


def lose(server, session, reports, losses):
    """Kills the server and waits until the program has said so, the losses-th time; it must go
    on running. The boxes that show meanwhile are dismissed: one left open would hold back the
    next report."""
    server.kill()
    reports.wait(lambda: session.stderr().count(LOST) >= losses, f"loss {losses} said on standard "
                 "error")
    check(session.running(), f"{session.name} ended when the server went away:\n{session.stderr()}")


def sound_after(server, reports, start, what, seconds=0.2, sink=SINK):
    return reports.wait(
        lambda: (lambda r: r if sounding_after(r, start, seconds) else None)(server.recording(sink)),
        what)


def play(session, window, server, reports):
    """Presses Play on a silent recording and waits for the sound that follows."""
    at_press = len(server.recording())
    session.press(window)
    heard = sound_after(server, reports, at_press, "the sound after a press")
    check(first_sound(heard) >= at_press, "sound before the press")


def press_until_sound(session, window, server, reports):
    """Presses until the sound comes, and gives the moment it reached the sink. A press while the
    button is still disabled plays nothing, so each press waits for its sound before the next,
    twice as long each time: sonwick's button stops a tone that a press began but that was slow to
    sound, and a longer wait lets the next start sound for good."""
    wait = 1.0
    deadline = time.monotonic() + harness.TIMEOUT
    start = len(server.recording())
    while time.monotonic() < deadline:
        reports.dismiss_shown()
        session.press(window)
        pressed = time.monotonic()
        while time.monotonic() - pressed < wait:
            samples = server.recording()
            if sounding_after(samples, start, 0.2):
                # The recording grows in real time: its first sound lies as far back as the
                # samples after it last.
                return time.monotonic() - (len(samples) - first_sound(samples, start=start)) / RATE
            time.sleep(0.02)
        wait *= 2
    raise TimeoutError(f"a press that plays: not within {harness.TIMEOUT} s; {session.name}'s "
                       f"standard error:\n{session.stderr()}")


def follow(server, session, reports, program, action, old, new, what, again=None):
    """Does what moves the program's sound from sink old to sink new, and waits until the sound is
    on the new one and the old one has been quiet for half a second since. again() gives a
    different order first when the first one is given again."""
    at_new = len(server.recording(new))
    before = said(session)
    action()

    def sinks():
        return [server.sink_name(s.get("Sink")) for s in our_streams(server, program)]
    # The server takes the order and moves the stream with no word from the program (it makes no
    # call for a move). On a loaded machine PipeWire's session manager now and then left a stream
    # where it was after `move-sink-input` had answered success, and the same order again changed
    # nothing: the order is given once more after a different one, and said.
    try:
        harness.wait_until(lambda: sinks() == [new], f"the server's move to {new}", 15)
    except TimeoutError:
        print(f"the server left the stream on {sinks()} after {what}; given again; "
              f"{server.state()}")
        if again:
            again()
        action()

    def moved():
        return tone_after(server.recording(new), at_new, 0.5) and \
            quiet_for(server.recording(old), 0.5)

    def where():
        return (f"the stream on {sinks()}; {new} sounding: "
                f"{tone_after(server.recording(new), at_new, 0.5)}, {old} quiet: "
                f"{quiet_for(server.recording(old), 0.5)}")
    try:
        reports.wait(moved, f"the sound moved from {old} to {new} by {what}")
    except TimeoutError as error:
        raise TimeoutError(f"{error}; {where()}") from None
    check(sinks() == [new], f"after {what} the program's streams are on {sinks()}, not on {new}")
    hz = pitch(server.recording(new), at_new)
    check(abs(hz - TONE_HZ) < 2, f"the sound on {new} after {what} is at {hz:.1f} Hz")
    check(said(session) == before, f"a report at {what}:\n{session.stderr()}")
    session.check_alone()


def session_for(program, bin_dir, server, folder, sound=None):
    """A run of the program on the server; pellmar plays the sound given, by default the tone."""
    args = ()
    if program == "pellmar":
        tone = os.path.join(folder, "tone.wav")
        if sound is None:
            # A whole number of periods a second: the second repeats with no seam.
            second = array.array("h", (round(12000 * math.sin(2 * math.pi * TONE_HZ * n / RATE))
                                       for n in range(RATE)))
            sound = second * TONE_SECONDS
        wave_file.write_wave(tone, sound)
        args = (tone,)
    return harness.Session(program, bin_dir, env=server.client_env(), args=args)


def restart(bin_dir, program, kind, folder):
    info = programs.PROGRAMS[program]
    with SERVERS[kind]() as server, session_for(program, bin_dir, server, folder) as session:
        window = session.wait_window()
        reports = harness.Reports(session)
        play(session, window, server, reports)
        heard = sound_after(server, reports, 0, "a second of the sound", seconds=1.0)
        hz = pitch(heard, first_sound(heard))
        check(abs(hz - TONE_HZ) < 1, f"the sound is at {hz:.1f} Hz, not {TONE_HZ}")

        stream = our_stream(server, program, reports)
        check(stream.get("application.icon_name") == info.desktop_id,
              f"the stream's application.icon_name is {stream.get('application.icon_name')!r}")
        print(f"stream: {stream.get('application.name')}, icon {stream.get('application.icon_name')},"
              f" buffer latency {stream.get('Buffer Latency')}")

        # Lost while it plays.
        lose(server, session, reports, 1)
        check(session.stderr().count(LOST) == 1, "the loss was said more than once")
        server.start()
        if program == "sonwick":
            sound_after(server, reports, 0, "the tone again without a press")
            print(f"sound again {time.monotonic() - server.started_at:.2f} s after the server's "
                  f"return")
        else:
            # The button comes back as the device does; the press after it plays.
            press_until_sound(session, window, server, reports)
            print(f"sound again {time.monotonic() - server.started_at:.2f} s after the server's "
                  f"return, with a press")
        after_first = held(session)

        for loss in range(2, LOSSES + 2):
            lose(server, session, reports, loss)
            server.start()
            # Sound again is what shows the program back: its stream on the server is there while
            # it is still making its objects, and a server killed then is no new loss to it.
            if program == "sonwick":
                sound_after(server, reports, 0, f"the tone again after loss {loss}")
            else:
                press_until_sound(session, window, server, reports)
        check(len(our_streams(server, program)) == 1, "more than one stream")
        clients = [c for c in server.clients() if c.get("application.name") == NAMES[program]]
        check(len(clients) == 1, f"{len(clients)} clients of the program's")
        # What a device and its context hold (the library's mixing thread, its connection) was
        # given back each time.
        harness.wait_until(lambda: held(session) == after_first,
                           f"the threads and files held after the first return, {after_first}",
                           seen=lambda: f"{held(session)}")
        reports_said = said(session)
        check(len(reports_said) == LOSSES + 1 and all(LOST in line for line in reports_said),
              f"not each loss said once, and nothing else:\n{session.stderr()}")
        reports.finish(window)
    print(f"{program} on {kind}: {LOSSES + 1} losses, each said once; sound again after each")


def moves(bin_dir, program, kind, folder):
    with SERVERS[kind]() as server, session_for(program, bin_dir, server, folder) as session:
        window = session.wait_window()
        reports = harness.Reports(session)
        play(session, window, server, reports)
        stream = our_stream(server, program, reports)
        # The threads that carry the sound, raised where the process may take real time.
        threads = real_time_threads(session)
        check(threads >= 2 or not harness.may_take_real_time(),
              f"{threads} real-time threads, not the mixing thread and the server client's event "
              f"thread")
        # The desktop's choice of output: first a new default, then the stream itself moved back.
        follow(server, session, reports, program,
               lambda: server.order("set-default-sink", SECOND), SINK, SECOND,
               "a change of the default sink")
        follow(server, session, reports, program,
               lambda: server.order("move-sink-input", stream["index"], SINK), SECOND, SINK,
               "a move of the stream",
               again=lambda: server.order("move-sink-input", stream["index"], SECOND))
        reports.finish(window)
    print(f"{program} on {kind}: the sound followed the default sink and a move")


def late(bin_dir, program, kind, folder):
    with SERVERS[kind](start=False) as server, \
            session_for(program, bin_dir, server, folder) as session:
        window = session.wait_window()
        reports = harness.Reports(session)
        reports.wait(lambda: NO_DEVICE in session.stderr(), "no device said on standard error")
        server.start()
        sounded = press_until_sound(session, window, server, reports)
        print(f"{program} on {kind}, started first: sound {sounded - server.launched_at:.2f} s "
              f"after the server's start")
        check(len(said(session)) == 1, f"not the missing device said once:\n{session.stderr()}")
        reports.finish(window)


def dropouts(samples):
    """The runs of DROPOUT samples or more without sound in samples, as lengths in ms."""
    return [round(length * 1000 / RATE) for _, length in quiet_runs(samples, DROPOUT, QUIET)]


def real_time_threads(session):
    """The program's threads whose scheduling policy is round-robin real time."""
    count = 0
    for task in os.listdir(f"/proc/{session.proc.pid}/task"):
        try:
            with open(f"/proc/{session.proc.pid}/task/{task}/stat") as f:
                count += f.read().rsplit(")", 1)[1].split()[38] == "2"
        except OSError:
            pass  # a thread that ended meanwhile
    return count


def load(bin_dir, program, kind, folder):
    if not harness.may_take_real_time():
        print("skipped: this process may take no real-time priority, nor may the program")
        sys.exit(SKIPPED)
    with SERVERS[kind]() as server, session_for(program, bin_dir, server, folder) as session:
        window = session.wait_window()
        reports = harness.Reports(session)
        busy = [subprocess.Popen(BUSY) for _ in range(2 * os.cpu_count())]
        try:
            at = len(server.recording())
            session.press(window)
            heard = sound_after(server, reports, at, f"{LOAD_SECONDS} s of sound under load",
                                seconds=LOAD_SECONDS)
            threads = real_time_threads(session)
        finally:
            for proc in busy:
                proc.kill()
                proc.wait()
        first = first_sound(heard, start=at)
        gaps = dropouts(heard[first:first + LOAD_SECONDS * RATE])
        print(f"{program} on {kind} under {len(busy)} busy processes: {LOAD_SECONDS} s of sound, "
              f"dropouts {gaps} ms, {threads} real-time threads, load average "
              f"{os.getloadavg()[0]:.1f}")
        check(threads >= 2, f"{threads} real-time threads, not the mixing thread and the server "
              f"client's event thread")
        check(not gaps, f"the sound broke up under load: runs without sound of {gaps} ms")
        reports.finish(window)


def wait_held(server, program, reports, what):
    """Waits until the program's one stream on the server is held (corked), and gives when."""
    def corked():
        streams = our_streams(server, program)
        return len(streams) == 1 and streams[0].get("Corked") == "yes"
    reports.wait(corked, f"{program}'s stream held on the server {what}")
    return time.monotonic()


def idle(bin_dir, program, kind, folder):
    sound = sweep(IDLE_SWEEP_SECONDS)
    with SERVERS[kind]() as server, session_for(program, bin_dir, server, folder, sound) as session:
        window = session.wait_window()
        reports = harness.Reports(session)
        our_stream(server, program, reports)
        wait_held(server, program, reports, "before the first press")
        # The desktop's choice of output changes while the stream is held: the sound goes there.
        server.order("set-default-sink", SECOND)
        reports.wait(lambda: [server.sink_name(s.get("Sink")) for s in our_streams(server, program)]
                     == [SECOND], "the held stream on the new default sink")
        at_press = len(server.recording(SECOND))
        session.press(window)
        sound_after(server, reports, at_press, "the sound after a press on the new default sink",
                    sink=SECOND)
        check(all(s.get("Corked") == "no" for s in our_streams(server, program)),
              "the stream is still held while the program plays")
        if program == "sonwick":
            sound_after(server, reports, 0, "a second of the tone", seconds=1.0, sink=SECOND)
            session.press(window)
        # Held once the sound has ended, and not before: what the program played is on the sink
        # whole, up to its last sample.
        wait_held(server, program, reports, "once the sound has ended")
        # The sink's monitor may hand its samples over late: the recording is read once it holds
        # the quiet after the sound.
        heard = server.wait_recording(lambda r: quiet_after(r, 0, 0.5), "the quiet after the sound",
                                      sink=SECOND)
        if program == "pellmar":
            # The sweep's last stretch, found where the sound ends: a sweep cut short ends in a
            # stretch of lower pitch. (A loaded machine may leave gaps, or drop a stretch, inside
            # the sound; its end stays its end.)
            tail, last = sound[-SWEEP_TAIL:], last_sound(heard)
            ends = max(match(heard, at, tail, SWEEP_TAIL)[0]
                       for at in range(last - SWEEP_TAIL - 100, last - SWEEP_TAIL + 100))
            print(f"the sweep's end found at the sound's end: correlation {ends:.3f}")
            check(ends > 0.9, f"the sound ends in other than the sweep's end: correlation {ends:.2f}")

        # Lost and back while idle: said once; the device opened again is held once idle, and the
        # next press plays.
        lose(server, session, reports, 1)
        server.start()
        wait_held(server, program, reports, "after the return")
        play(session, window, server, reports)
        if program == "sonwick":
            session.press(window)
        reports_said = said(session)
        check(len(reports_said) == 1 and LOST in reports_said[0],
              f"not the loss said once, and nothing else:\n{session.stderr()}")
        reports.finish(window)
    print(f"{program} on {kind}: held while idle, played on each press, the loss said once")


def main(bin_dir, program, kind, case):
    with tempfile.TemporaryDirectory(prefix="sound-server-test-") as folder:
        {"restart": restart, "moves": moves, "late": late, "idle": idle, "load": load}[case](
            bin_dir, program, kind, folder)


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), *sys.argv[2:5])
