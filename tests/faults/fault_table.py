"""Each checked audio call of sonwick and pellmar made to fail in turn, with the test double in
place of the audio library, at each moment where the program makes it: creating the window,
pressing Play, a streaming tick, pressing Stop, closing the window. Every case runs the whole
program under an X server and checks that the failure is reported in one box titled with the
program's name, that the program goes on (later presses still play), that closing the window ends
it with 0, and how many buffers, sources, contexts and devices are left alive at its exit.

usage: fault_table.py BIN_DIR FAKE_LIBRARY_DIR PROGRAM [CASE_NAME ...]
"""

import os
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "programs"))
import harness  # noqa: E402

# AL_INVALID_OPERATION; the double's text for it is "Invalid Operation".
CODE = 0xA004
NOTHING_LEFT = (0, 0, 0, 0)  # buffers, sources, contexts, devices alive at exit
SOURCE = 100  # the double's first source name, the one each program makes
PROCESSED = f"alGetSourcei({SOURCE}, 0x1016)"
QUEUED = f"alGetSourcei({SOURCE}, 0x1015)"
STATE = f"alGetSourcei({SOURCE}, 0x1010)"
QUERIES = {PROCESSED: "AL_BUFFERS_PROCESSED", QUEUED: "AL_BUFFERS_QUEUED", STATE: "AL_SOURCE_STATE"}
# How long to wait for a report box that a case expects, and for the program to end.
REPORT_TIMEOUT = 10
EXIT_TIMEOUT = 15


@dataclass(frozen=True)
class Program:
    title: str  # the window's caption
    button: tuple  # the centre of its one button, in the window's client area
    pauses: tuple  # seconds after each press; sonwick's presses go Play, Stop, Play, Stop
    advance: int  # buffers the double's source plays per processed-count query
    works: tuple  # calls that show the program still plays after a failure


PROGRAMS = {
    # Each query of the processed count plays all four queued buffers, so every tick finds the
    # source run dry: it takes all four back, refills them and starts the source again, making
    # every call a tick can make.
    "sonwick": Program("Streaming", (136 + 37, 168 + 12), (0.3, 0.2, 0.3, 0.1), 4,
                       ("alBufferData(", "alSourceQueueBuffers(", "alSourcePlay(")),
    "pellmar": Program("Pellmar", (24 + 37, 16 + 12), (0.1, 0.1), 0, ("alSourcePlay(",)),
}


@dataclass(frozen=True)
class Case:
    program: str
    phase: str  # create, play, tick, stop or destroy
    call: str  # the failing call: the start of its record in the double's log
    reports: int  # report boxes expected
    left: tuple = NOTHING_LEFT  # buffers, sources, contexts, devices alive at exit
    skip: int = 0  # matching calls that pass first (the earlier phases' share)
    after: str = ""  # count only the calls after the first one that starts with this
    text: bool = True  # the report carries the library's text for the code
    kept: bool = True  # the window still holds its audio object afterwards
    live: bool = True  # the button stays enabled, so later presses reach the library
    note: str = ""

    @property
    def name(self):
        call = QUERIES.get(self.call, self.call.rstrip("("))
        return f"{self.program}.{self.phase}.{call}{'.' + self.note if self.note else ''}"

    @property
    def press(self):
        """The press after which the report shows, or None."""
        return {"play": 1, "tick": 1, "stop": 2}.get(self.phase) if self.reports else None

    def rule(self):
        rule = f"{self.call}={CODE:#x}|skip={self.skip}"
        return rule + (f"|after={self.after}" if self.after else "")


# sonwick's Play makes one streaming step at once: a processed-count query, four fills (each a
# queued-count query, an upload and a queue call), the state and queued-count queries, and the
# start. The first tick repeats that after taking back the four buffers, so its share of each call
# comes after Play's.
CASES = [
    Case("sonwick", "create", "alGenBuffers(", 1, kept=False),
    # The buffers made before it are deleted.
    Case("sonwick", "create", "alGenSources(", 1, kept=False),
    Case("sonwick", "play", PROCESSED, 1),
    Case("sonwick", "play", QUEUED, 1, note="fill"),
    Case("sonwick", "play", "alBufferData(", 1),
    Case("sonwick", "play", "alSourceQueueBuffers(", 1),
    Case("sonwick", "play", STATE, 1),
    Case("sonwick", "play", QUEUED, 1, skip=4, note="start"),
    Case("sonwick", "play", "alSourcePlay(", 1),
    Case("sonwick", "tick", PROCESSED, 1, skip=1),
    Case("sonwick", "tick", "alSourceUnqueueBuffers(", 1),
    Case("sonwick", "tick", QUEUED, 1, skip=5, note="fill"),
    Case("sonwick", "tick", "alBufferData(", 1, skip=4),
    Case("sonwick", "tick", "alSourceQueueBuffers(", 1, skip=4),
    Case("sonwick", "tick", STATE, 1, skip=1),
    Case("sonwick", "tick", QUEUED, 1, skip=9, note="start"),
    Case("sonwick", "tick", "alSourcePlay(", 1, skip=1),
    Case("sonwick", "stop", STATE, 1, after="alSourceStop("),
    # Stop makes no check: the error it leaves is dropped by the state query's clearing read.
    Case("sonwick", "stop", "alSourceStop(", 0, text=False),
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
    Case("pellmar", "play", "alSourcePlay(", 0, text=False),
    Case("pellmar", "destroy", STATE, 1, left=(1, 1, 1, 1)),
    Case("pellmar", "destroy", "alDeleteSources(", 1, left=(1, 1, 1, 1)),
    Case("pellmar", "destroy", "alDeleteBuffers(", 1, left=(1, 0, 1, 1)),
]


# -- driving one run ----------------------------------------------------------------------------

def xdotool(session, *args):
    return subprocess.run(["xdotool", *args], env=session.env, capture_output=True,
                          text=True).stdout


def find_windows(session, title):
    """The ids of the mapped windows with exactly this title. The search ignores case, and
    pellmar's report box ("pellmar") differs from its window ("Pellmar") only in case."""
    return [int(found) for found in
            xdotool(session, "search", "--onlyvisible", "--name", f"^{title}$").split()
            if xdotool(session, "getwindowname", found).rstrip("\n") == title]


def find_window(session, title):
    """The id of a mapped window with exactly this title, or None."""
    found = find_windows(session, title)
    return found[0] if found else None


class Reports:
    """Watches for the program's report boxes, dismissing each with Enter as a user would."""

    def __init__(self, session, program):
        self.session = session
        self.title = program  # the application's name
        self.count = 0

    def dismiss(self, box):
        for _ in range(5):
            # Not through the session's key(), which raises when the window is gone already.
            xdotool(self.session, "windowfocus", "--sync", str(box))
            xdotool(self.session, "key", "Return")
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline:
                if box not in find_windows(self.session, self.title):
                    self.count += 1
                    return
                time.sleep(0.02)
        raise RuntimeError("the report box does not close on Enter")

    def watch(self, seconds, expect=False, until=None):
        """Dismisses the boxes that show within `seconds`, or until `until()` holds; with expect,
        waits up to REPORT_TIMEOUT for a first one."""
        seen = self.count
        start = time.monotonic()
        while not (until and until()):
            waiting = expect and self.count == seen
            if time.monotonic() - start >= (max(seconds, REPORT_TIMEOUT) if waiting else seconds):
                return
            box = find_window(self.session, self.title)
            if box is not None:
                self.dismiss(box)
            else:
                time.sleep(0.02)


class Display(harness.Session):
    """An X server kept for all the runs of a table: one program at a time is shown on it."""

    def __init__(self):
        super().__init__("", bin_dir=".")

    def __enter__(self):
        self._start_x()
        return self


class RunOn(harness.Session):
    """A run of a program on an X server that is already there."""

    def __init__(self, display, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._shared_display = display

    def _start_x(self):
        self.display = self._shared_display


def run(case, display, bin_dir, fake_dir, folder):
    """Runs the program with the case's failure; gives (exit code, report boxes, double's record,
    the program's error output)."""
    program = PROGRAMS[case.program]
    report = os.path.join(folder, f"{case.name}.report")
    env = {"LD_LIBRARY_PATH": fake_dir + ":" + os.environ.get("LD_LIBRARY_PATH", ""),
           "FAKE_OPENAL_FAIL": case.rule(), "FAKE_OPENAL_REPORT": report,
           "FAKE_OPENAL_ADVANCE": str(program.advance)}
    with RunOn(display, case.program, bin_dir=bin_dir, env=env) as session:
        reports = Reports(session, case.program)
        # A failure in the create event is reported before the window first shows.
        window = None

        def shown():
            nonlocal window
            window = find_window(session, program.title)
            return window is not None

        reports.watch(EXIT_TIMEOUT, until=shown)
        if window is None:
            raise RuntimeError(f"no window titled {program.title!r}; program ended: "
                               f"{session.proc.poll()}; windows: {session.windows()}; "
                               f"stderr:\n{session.stderr()}")
        for press, pause in enumerate(program.pauses, 1):
            session.click(window, *program.button)
            reports.watch(pause, expect=press == case.press)
        # A failure in the destroy event is reported after the window is hidden, before the
        # program ends.
        harness._send_delete_window(session.display, window)
        reports.watch(EXIT_TIMEOUT, until=lambda: session.proc.poll() is not None)
        code = session.wait_exit(1)
        stderr = session.stderr()
    return code, reports.count, read_report(report), stderr


def read_report(path):
    """The double's record at exit: (live counts, indices of failed calls, call log)."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        lines = f.read().splitlines()
    live = tuple(int(lines[i].split()[1]) for i in range(4))
    failed = [int(line.split()[1]) for line in lines[4:] if line.startswith("failed ")]
    start = next(i for i, line in enumerate(lines) if line.startswith("calls ")) + 1
    return live, failed, lines[start:]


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
    live, failed, log = record
    if reports != case.reports:
        found.append(f"{reports} report boxes, expected {case.reports}")
    if len(failed) != 1 or not log[failed[0]].startswith(case.call):
        return found + [f"the failure did not happen as set: failed calls {failed}"]
    at = failed[0]
    if live != case.left:
        found.append(f"alive at exit (buffers, sources, contexts, devices) {live}, "
                     f"expected {case.left}")

    # The check read the error at once, and took the library's text for the message.
    after = log[at + 1:at + 3] + ["(end)"] * 2
    if case.reports and after[0] != "alGetError()":
        found.append(f"the failed call is followed by {after[0]}, not the error read")
    if case.text and after[1] != f"alGetString(0x{CODE:04X})":
        found.append(f"the report's text was not asked for: {after[1]}")

    # The failure came in the phase the case is about.
    def first(prefix):
        return next((i for i, line in enumerate(log) if line.startswith(prefix)), len(log))

    started = next((i for i, line in enumerate(log)
                    if line.startswith("alSourcePlay(") and i not in failed), len(log))
    stopped = first("alSourceStop(")
    in_phase = {
        "create": at < first("alGetSourcei(") and at < first("alSourcePlay("),
        "play": at <= started and at >= first("alSourcePlay(" if case.program == "pellmar"
                                              else PROCESSED),
        "tick": started < at < stopped,
        "stop": stopped <= at and not any(line.startswith("alSourcePlay(")
                                          for line in log[stopped:at]),
        "destroy": not succeeded(log, failed, at, "alSourcePlay(") and at > started,
    }[case.phase]
    if not in_phase:
        found.append(f"the failed call (log line {at}) is not in the {case.phase} phase")

    # The program went on: later presses and ticks still stream or play; without an audio
    # object, or with nothing loaded into it, the button is disabled and they reach no audio call
    # (a kept object's state is still asked for when the window closes).
    if not case.kept or not case.live:
        reaching = ("alSourcePlay(",) if case.kept else ("alGetSourcei(", "alSourcePlay(")
        if any(line.startswith(reaching) for line in log[at:]):
            found.append("a press reached the audio library with nothing to play")
    elif case.phase != "destroy":
        for prefix in PROGRAMS[case.program].works:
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
    with tempfile.TemporaryDirectory(prefix="faults-") as folder, Display() as display:
        for case in cases:
            t0 = time.monotonic()
            try:
                outcome = run(case, display.display, bin_dir, fake_dir, folder)
                found = problems(case, *outcome)
                seen = f"{outcome[1]} report(s), left {outcome[2][0] if outcome[2] else '?'}"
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
