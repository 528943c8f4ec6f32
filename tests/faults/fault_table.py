"""Each checked audio call of sonwick and pellmar made to fail in turn, with the test double in
place of the audio library, at each moment where the program makes it: creating the window,
pressing Play, a streaming tick, pressing Stop, closing the window, and recovering from a lost
device (opening the default device again and making the audio objects again), starting with
no device (retried until one opens), and pausing the device while idle and resuming it for the
next press (where the library offers the pause). Every case runs the
whole program under an X server and checks that the failure is reported in one box titled with the
program's name, that the program goes on (later presses still play), that closing the window ends
it with 0, and how many buffers, sources, contexts and devices are left alive at its exit.

usage: fault_table.py BIN_DIR FAKE_LIBRARY_DIR PROGRAM [CASE_NAME ...]
"""

import os
import sys
import tempfile
import time
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import fake_library  # noqa: E402
import harness  # noqa: E402
import wave_file  # noqa: E402

# AL_INVALID_OPERATION; the double's text for it is "Invalid Operation".
CODE = 0xA004
NOTHING_LEFT = (0, 0, 0, 0)  # buffers, sources, contexts, devices alive at exit
SOURCE = 100  # the double's first source name, the one each program makes
PROCESSED = f"alGetSourcei({SOURCE}, 0x1016)"
QUEUED = f"alGetSourcei({SOURCE}, 0x1015)"
STATE = f"alGetSourcei({SOURCE}, 0x1010)"
PLAY, STOP = "alSourcePlay(", "alSourceStop("
PAUSE, RESUME = "alcDevicePauseSOFT(", "alcDeviceResumeSOFT("
# What the double offers in the idle and resume phases; none in the others, as the rows of the
# other phases were written for a library without the pause.
PAUSE_EXTENSION = "ALC_SOFT_pause_device"
# The start of the report that a lost device gives, once however long the device stays away.
LOST = "The sound output was lost"
NO_DEVICE = "No audio output device could be opened"
QUERIES = {PROCESSED: "AL_BUFFERS_PROCESSED", QUEUED: "AL_BUFFERS_QUEUED", STATE: "AL_SOURCE_STATE"}
# How long to wait for what a case awaits (a report, the program's end): only against a hang.
EXIT_TIMEOUT = harness.TIMEOUT


@dataclass(frozen=True)
class Driving:
    pauses: tuple  # seconds after each press; sonwick's presses go Play, Stop, Play, Stop
    advance: int  # buffers the double's source plays per processed-count query
    works: tuple  # calls that show the program still plays after a failure
    # After a lost device comes back: the calls, in their order, that show the audio objects made
    # again before any press, and the call that the press after them reaches.
    remade: tuple = ()
    back_press: str = ""
    # The calls that show the objects made at a retry after one whose making failed (what that
    # one made is used again), and those that show them made once a device opens at last after
    # none at start.
    remade_again: tuple = ()
    made: tuple = ()


DRIVING = {
    # Each query of the processed count plays all four queued buffers, so every tick finds the
    # source run dry: it takes all four back, refills them and starts the source again, making
    # every call a tick can make. The pauses leave ticks between the presses; a case that expects
    # a report waits for it, however long it takes to come.
    # A player that was streaming when its device was lost fills, queues and starts again by
    # itself, and the caption says Stop again: the next press stops it.
    "sonwick": Driving((0.3, 0.2, 0.3, 0.1), 4, ("alBufferData(", "alSourceQueueBuffers(", PLAY),
                       ("alBufferData(", "alSourceQueueBuffers(", PLAY), STOP,
                       ("alBufferData(", "alSourceQueueBuffers(", PLAY),
                       ("alGenBuffers(", "alGenSources(")),
    # pellmar loads its file again, the source taking the new buffer last; the next press plays.
    "pellmar": Driving((0.1, 0.1), 0, (PLAY,), ("alGenSources(", "alBufferData(", "alSourcei("),
                       PLAY, ("alBufferData(", "alSourcei("),
                       ("alGenBuffers(", "alGenSources(", "alBufferData(", "alSourcei(")),
    # A file too long for one buffer streams: each query of the processed count plays two of its
    # six queued buffers, so every tick takes them back and refills them. The second press starts
    # the sound again from its first frame, refilling the whole queue.
    "pellmar-stream": Driving((0.5, 0.5), 2, ("alBufferData(", "alSourceQueueBuffers(", PLAY)),
}
# Seconds of stereo 16-bit sound in the streamed file: more than one buffer holds.
STREAMED_SECONDS = 20

# Where a phase begins, named by the call that ends the phase before it: the first tick's calls
# are the first of their kind after Play's step started the source. The window's creation, Play's
# step, the Stop and the closing window make the first call of each kind that they make.
# The recovery's calls are the first of their kind after the lost device was closed: nothing
# else closes a device before the window does.
# The resume is the first after the device was paused.
PHASE_START = {"create": (), "play": (), "tick": (PLAY,), "stop": (), "destroy": (),
               "recover": ("alcCloseDevice(",), "start": (), "idle": (), "resume": (PAUSE,)}

# In the recover phase, the double loses its devices as the library does when the sound server
# goes away, as the source is first started: by sonwick's Play, whose next tick finds the device
# lost while the tone plays, and by pellmar's first press, whose device its watch finds lost within
# a second, the program idle. The default device opens again at once.
LOSS = PLAY


@dataclass(frozen=True)
class Case:
    program: str
    # create, play, tick, stop, destroy, recover, start (no device at first), idle (the device
    # paused while the window is idle) or resume (the next press resuming it)
    phase: str
    call: str  # the failing call: the start of its record in the double's log
    reports: int  # report boxes expected
    left: tuple = NOTHING_LEFT  # buffers, sources, contexts, devices alive at exit
    after: tuple = ()  # calls of the phase that come before the failing one, in their order
    text: bool = True  # the report carries the library's text for the code
    kept: bool = True  # the window still holds its audio object afterwards
    live: bool = True  # the button stays enabled, so later presses reach the library
    note: str = ""
    streamed: bool = False  # the program plays a file long enough to stream
    times: int = 1  # how many times in a row the call fails

    @property
    def driving(self):
        return DRIVING[f"{self.program}-stream" if self.streamed else self.program]

    @property
    def name(self):
        call = QUERIES.get(self.call, self.call.rstrip("("))
        return f"{self.program}.{self.phase}.{call}{'.' + self.note if self.note else ''}"

    @property
    def raises(self):
        """Report boxes of the failure itself: in the recover phase, the loss has one of its own,
        and a failed resume is a loss, with no report but the loss's."""
        return self.reports - (self.phase in ("recover", "resume"))

    @property
    def loses(self):
        """Whether the device is lost: while playing, or by a resume that failed."""
        return self.phase in ("recover", "resume")

    @property
    def waits(self):
        """Whether the device is waited for: lost while playing, not there at start, or paused."""
        return self.phase in ("recover", "start", "idle", "resume")

    @property
    def press(self):
        """The press after which the report shows, or None."""
        return {"play": 1, "tick": 1, "stop": 2}.get(self.phase) if self.reports else None

    def rule(self):
        """The double's rule: the first matching call that comes after the phase's start and the
        case's own calls before it fails; no count of earlier calls is needed."""
        moments = PHASE_START[self.phase] + self.after
        return (f"{self.call}={CODE:#x}" + (f"|times={self.times}" if self.times > 1 else "") +
                "".join(f"|after={moment}" for moment in moments))

    @property
    def moments(self):
        """The calls before the failing one, then the failing one, in their order."""
        return PHASE_START[self.phase] + self.after + (self.call,)


def streaming_step(phase):
    """sonwick's streaming step, which Play makes at once and every tick again: a processed-count
    query, four fills (each a queued-count query, an upload and a queue call), the state query,
    then the queued-count query that decides the start, and the start."""
    return [Case("sonwick", phase, call, 1, after=after, note=note) for call, after, note in (
        (PROCESSED, (), ""), (QUEUED, (), "fill"), ("alBufferData(", (), ""),
        ("alSourceQueueBuffers(", (), ""), (STATE, (), ""), (QUEUED, (STATE,), "start"),
        (PLAY, (), ""))]


def streamed_load():
    """pellmar's load of a file that streams: the queue's six buffers, the source's queue cleared,
    and each of the six first chunks uploaded and queued. The sound object stays, with nothing to
    play, and the button is disabled."""
    return [Case("pellmar", "create", call, 1, live=False, note="stream", streamed=True)
            for call in ("alGenBuffers(6", "alSourceRewind(", "alSourcei(100, 0x1009, 0)",
                         "alBufferData(", "alSourceQueueBuffers(")]


def recovery(program, remaking):
    """The device lost while the program plays, and each call of the recovery failing in turn. A
    failed reopening is retried a second later, which succeeds: no report of its own, and the
    program plays again. A failed re-making of the audio objects is reported, and the retries go
    on: the next one makes them, the controls come back and the program plays again."""
    return [Case(program, "recover", call, 1, text=False)
            for call in ("alcOpenDevice(", "alcCreateContext(", "alcMakeContextCurrent(")] + [
            Case(program, "recover", call, 2, text=text) for call, text in remaking]


def pause_and_resume(program):
    """The window idle until its device is paused, then pressed. A pause that the library does
    not carry out leaves the device running, with nothing to say; a resume that it cannot carry
    out leaves its device lost, which the press finds and says once, and the device opened in its
    place plays the next press."""
    return [Case(program, "idle", PAUSE, 0, text=False),
            Case(program, "resume", RESUME, 1, text=False)]


def no_device_at_start(program):
    """No device opens when the window is made, nor at the first retry: said once, without the
    library's text (the device calls set none that is read); the retry after opens one, the audio
    objects are made and a press plays."""
    return [Case(program, "start", "alcOpenDevice(", 1, text=False, times=2)]


CASES = [
    Case("sonwick", "create", "alGenBuffers(", 1, kept=False),
    # The buffers made before it are deleted.
    Case("sonwick", "create", "alGenSources(", 1, kept=False),
    *streaming_step("play"),
    *streaming_step("tick"),
    # A tick first takes back the buffers played (with the double's advance, all four).
    Case("sonwick", "tick", "alSourceUnqueueBuffers(", 1),
    Case("sonwick", "stop", STATE, 1, after=(STOP,)),
    # Stop makes no check: the error it leaves is dropped by the state query's clearing read.
    Case("sonwick", "stop", STOP, 0, text=False),
    # A failed release skips the rest of the window's destroy event, closing the device included,
    # and nothing retries: the process is ending. What the failed call was to delete stays.
    Case("sonwick", "destroy", "alDeleteSources(", 1, left=(4, 1, 1, 1)),
    Case("sonwick", "destroy", "alDeleteBuffers(", 1, left=(4, 0, 1, 1)),
    Case("pellmar", "create", "alGenBuffers(", 1, kept=False),
    Case("pellmar", "create", "alGenSources(", 1, kept=False),  # the buffer made first is deleted
    # The upload's report has a text of its own; the sound object stays, with nothing to play,
    # and the button is disabled: later presses make no call.
    Case("pellmar", "create", "alBufferData(", 1, text=False, live=False),
    # Play makes no check: the error it leaves is dropped by the next check's clearing read.
    Case("pellmar", "play", PLAY, 0, text=False),
    Case("pellmar", "destroy", STATE, 1, left=(1, 1, 1, 1)),
    Case("pellmar", "destroy", "alDeleteSources(", 1, left=(1, 1, 1, 1)),
    Case("pellmar", "destroy", "alDeleteBuffers(", 1, left=(1, 0, 1, 1)),
    *streamed_load(),
    # Play asks where the source stands first: paused, it goes on; else the queue is made ready.
    Case("pellmar", "play", STATE, 1, note="stream", streamed=True),
    # A start that the library refuses is reported, and ends the refills.
    Case("pellmar", "play", PLAY, 1, note="stream", streamed=True),
    # Any failed call of a tick ends the sound with one report, and the next press starts it again.
    Case("pellmar", "tick", PROCESSED, 1, note="stream", streamed=True),
    Case("pellmar", "tick", "alSourceUnqueueBuffers(", 1, note="stream", streamed=True),
    Case("pellmar", "tick", "alBufferData(", 1, note="stream", streamed=True),
    Case("pellmar", "tick", "alSourceQueueBuffers(", 1, note="stream", streamed=True),
    Case("pellmar", "tick", STATE, 1, after=(PROCESSED,), note="stream", streamed=True),
    # The queue's buffers come off the source and go first; when they cannot, nothing else goes.
    Case("pellmar", "destroy", "alDeleteBuffers(6", 1, left=(7, 1, 1, 1), note="stream",
         streamed=True),
    *recovery("sonwick", (("alGenBuffers(", True), ("alGenSources(", True))),
    # The reload's upload has a report of its own, as at creation.
    *recovery("pellmar", (("alGenBuffers(", True), ("alGenSources(", True),
                          ("alBufferData(", False))),
    *no_device_at_start("sonwick"),
    *no_device_at_start("pellmar"),
    *pause_and_resume("sonwick"),
    *pause_and_resume("pellmar"),
]


# -- driving one run ----------------------------------------------------------------------------

def position(log, start, prefixes):
    """The log position just past the calls that start with prefixes, found in their order from
    position start on; None while one of them is missing."""
    for prefix in prefixes:
        start = next((i for i in range(start, len(log)) if log[i].startswith(prefix)), None)
        if start is None:
            return None
        start += 1
    return start


def recover(case, session, window, reports, trace):
    """Plays until the double loses the device (or, with no device at start, waits for the first
    that opens), then waits through the recovery: for the failed call's report where it has one,
    then for the audio objects made again, before one more press."""
    driving = case.driving

    def calls():
        return fake_library.read_trace(trace)

    def wait(condition, what):
        reports.watch(EXIT_TIMEOUT, until=condition)
        if not condition():
            raise TimeoutError(f"{what}: not within {EXIT_TIMEOUT} s")

    if case.phase in ("idle", "resume"):
        # Never pressed, the window is idle from the start; its objects are made again as at a
        # start after a resume that failed, as it played nothing.
        wait(lambda: position(calls(), 0, (PAUSE,)), "the device paused while idle")
        session.press(window)
        if case.phase == "idle":
            wait(lambda: position(calls(), 0, (PAUSE, PLAY)), "the press after the pause playing")
            return
        made, back_press = driving.made, PLAY
    elif case.phase == "start":
        made, back_press = driving.made, PLAY
    else:
        session.press(window)
        made = driving.remade_again if case.raises else driving.remade
        back_press = driving.back_press
    if case.raises:
        wait(lambda: reports.count == case.reports and position(calls(), 0, case.moments),
             "the reports of the loss and of the failed call")
    wait(lambda: position(calls(), 0, case.moments + made),
         f"the audio objects made again and used ({', '.join(made)}...)")
    done = len(calls())
    session.press(window)
    wait(lambda: position(calls(), done, (back_press,)),
         f"a press after the return reaching {back_press}...)")


def run(case, x_server, bin_dir, fake_dir, folder):
    """Runs the program with the case's failure; gives (exit code, report boxes, double's record,
    the program's error output)."""
    driving = case.driving
    record = os.path.join(folder, f"{case.name}.record")
    trace = os.path.join(folder, f"{case.name}.trace")
    env = fake_library.environment(fake_dir, fail=case.rule(), report=record,
                                   advance=driving.advance, trace=trace,
                                   disconnect=LOSS if case.phase == "recover" else None,
                                   extensions=PAUSE_EXTENSION if case.phase in ("idle", "resume")
                                   else None)
    args = ()
    if case.streamed:
        path = os.path.join(folder, "long.wav")
        if not os.path.exists(path):
            wave_file.write_wave(path, [0] * (44100 * 2 * STREAMED_SECONDS), channels=2)
        args = (path,)
    with harness.Session(case.program, bin_dir=bin_dir, env=env, x_server=x_server,
                         args=args) as session:
        reports = harness.Reports(session)
        # A failure in the create event is reported before the window first shows.
        window = None

        def shown():
            nonlocal window
            window = session.find_window(session.info.title)
            return window is not None

        reports.watch(EXIT_TIMEOUT, until=shown)
        if window is None:
            raise RuntimeError(f"no window titled {session.info.title!r}; program ended: "
                               f"{session.proc.poll()}; windows: {session.windows()}; "
                               f"stderr:\n{session.stderr()}")
        if case.waits:
            recover(case, session, window, reports, trace)
        else:
            for press, pause in enumerate(driving.pauses, 1):
                session.press(window)
                reports.watch(pause, expect=press == case.press)
        # A failure in the destroy event is reported after the window is hidden, before the
        # program ends. A box that showed as the close came (a report queued for the event loop)
        # held the close back while the window still shows: it is closed again.
        session.close_window(window)
        reports.finish_through(window)
        code = session.wait_exit(1)
        stderr = session.stderr()
    return code, reports.count, fake_library.read_record(record), stderr


# -- what each run must show --------------------------------------------------------------------

def succeeded(log, failed, start, prefix):
    """Whether a call starting with prefix went through at or after log position start."""
    return any(line.startswith(prefix) and i not in failed
               for i, line in enumerate(log) if i >= start)


def problems(case, code, reports, record, stderr):
    found = []
    if code != 0:
        found.append(f"exit code {code}; stderr:\n{stderr}")
    if record is None:
        return found + ["the double wrote no report at exit"]
    live, failed, log = record.live, record.failed, record.calls
    if reports != case.reports:
        found.append(f"{reports} report boxes, expected {case.reports}")
    # The one failed call is the one the rule names: the first of its kind after the moments.
    named = position(log, 0, case.moments)
    if named is None or failed[:1] != [named - 1] or len(failed) != case.times:
        return found + [f"the failure did not happen as set: failed calls {failed}, named {named}"]
    at = failed[0]
    if live != case.left:
        found.append(f"alive at exit (buffers, sources, contexts, devices) {live}, "
                     f"expected {case.left}")

    # The check read the error at once, and took the library's text for the message.
    after = log[at + 1:at + 3] + ["(end)"] * 2
    # The device calls' errors are not read: their nil result says it.
    if case.raises and not case.call.startswith("alc") and after[0] != "alGetError()":
        found.append(f"the failed call is followed by {after[0]}, not the error read")
    if case.text and after[1] != f"alGetString(0x{CODE:04X})":
        found.append(f"the report's text was not asked for: {after[1]}")

    # The failure came in the phase the case is about.
    def first(prefix):
        return next((i for i, line in enumerate(log) if line.startswith(prefix)), len(log))

    started = next((i for i, line in enumerate(log)
                    if line.startswith(PLAY) and i not in failed), len(log))
    stopped = first(STOP)
    # Play's first call: sonwick's streaming step, pellmar's start, or the state query of its
    # stream.
    play_start = STATE if case.streamed else PLAY if case.program == "pellmar" else PROCESSED
    in_phase = {
        "create": at < first("alGetSourcei(") and at < first(PLAY),
        "play": at <= started and at >= first(play_start),
        "tick": started < at < stopped,
        "stop": stopped <= at and not any(line.startswith(PLAY) for line in log[stopped:at]),
        "destroy": not succeeded(log, failed, at, PLAY) and at > started,
        # The device was lost while the program played, and closed before the failed call.
        "recover": started < first("alcCloseDevice(") < at,
        # Before any audio object was made.
        "start": at < first("alGenBuffers("),
        # Before the first press, and at the first press, after the pause.
        "idle": at < first(PLAY),
        "resume": first(PAUSE) < at < first(PLAY),
    }[case.phase]
    if not in_phase:
        found.append(f"the failed call (log line {at}) is not in the {case.phase} phase")

    # The program went on: later presses and ticks still stream or play; without an audio
    # object, or with nothing loaded into it, the button is disabled and they reach no audio call
    # (a kept object's state is still asked for when the window closes).
    if case.loses and stderr.count(LOST) != 1:
        found.append(f"the loss was told {stderr.count(LOST)} times on standard error, not once")
    if case.phase == "start" and stderr.count(NO_DEVICE) != 1:
        found.append(f"no device was told {stderr.count(NO_DEVICE)} times on standard error, "
                     f"not once")
    if not case.kept or not case.live:
        reaching = (PLAY,) if case.kept else ("alGetSourcei(", PLAY)
        if any(line.startswith(reaching) for line in log[at + 1:]):
            found.append("a press reached the audio library with nothing to play")
    elif case.phase != "destroy":
        for prefix in case.driving.works:
            if not succeeded(log, failed, at + 1, prefix):
                found.append(f"no {prefix}...) went through after the failure")
    return found


def main():
    bin_dir, fake_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    program, wanted = sys.argv[3], set(sys.argv[4:])
    cases = [c for c in CASES if c.program == program and (not wanted or c.name in wanted)]
    if not cases:
        sys.exit(f"no case matches {sys.argv[3:]}")
    started = time.monotonic()
    failures = 0
    # One X server for the whole table, the runs one after the other: a server per run costs
    # as much as the run, and two programs on one server would share its pointer and focus.
    with tempfile.TemporaryDirectory(prefix="faults-") as folder, harness.XServer() as x_server:
        for case in cases:
            t0 = time.monotonic()
            try:
                outcome = run(case, x_server, bin_dir, fake_dir, folder)
                found = problems(case, *outcome)
                seen = f"{outcome[1]} report(s), left {outcome[2].live if outcome[2] else '?'}"
            except Exception as error:  # a run that cannot be driven fails its case only
                found, seen = [f"{type(error).__name__}: {error}"], "-"
            print(f"{'FAIL' if found else 'ok  '} {case.name:40} {seen:32} "
                  f"{time.monotonic() - t0:.1f} s", flush=True)
            for problem in found:
                print(f"     {problem}")
            failures += bool(found)
    print(f"{len(cases)} cases, {failures} failed, {time.monotonic() - started:.1f} s")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
