"""Runs the built programs under an X server of their own, drives their windows as a user would,
dismisses their report boxes, and records what they play through the audio library's wave-file
output.

    with harness.Session("sonwick", bin_dir) as session:     # its own X server
        window = session.wait_window()                       # the program's main window
        session.press(window)                                # its Play button
        code = session.close(window)                         # as the close button would

    with harness.XServer() as x:                             # one server for several runs,
        for ...:                                             # one program at a time
            with harness.Session("pellmar", bin_dir, x_server=x) as session: ...

Every wait is on a condition (a window shown, a box gone, the recording grown, the process
ended), with a time limit only against a hang: generous, since a machine busy with builds and other
tests can take many times the usual time, and a wait that gives up says what it saw last.
"""

import ctypes
import os
import random
import resource
import shutil
import subprocess
import tempfile
import threading
import time

import programs
import recording
import wave_file

# Settings of the audio library for a run: the wave-file output (or none), a plain 16-bit format,
# and no processing that would change the samples (dither, limiter), so a recording can be
# compared with what the program queued.
_WAVE_CONF = """[general]
drivers = wave
channels = {channels}
sample-type = int16
frequency = {frequency}
dither = false
output-limiter = false
hrtf = false
[wave]
file = {output}
"""
_NULL_CONF = """[general]
drivers = null
"""


def may_take_real_time():
    """Whether a process started from this one may raise a thread to a real-time priority."""
    return os.geteuid() == 0 or resource.getrlimit(resource.RLIMIT_RTPRIO)[0] >= 1


# Under the address checker (the sanitized test run), the programs started from here unwind their
# allocation stacks from the debug information: Qt's libraries keep no frame pointers, and the
# blocks that Qt's accessibility bridge leaves on the session bus are let through by the names of
# libraries deeper in those stacks than the quick unwinder reaches. The unit tests, which start no
# bridge, keep the quick unwinder; it made their run about three times faster.
if os.environ.get("ASAN_OPTIONS"):
    os.environ["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"

# How long a wait goes on before it takes what it awaits for lost: only against a hang.
TIMEOUT = 60


def wait_until(condition, what, timeout=TIMEOUT, interval=0.02, seen=None):
    """Calls condition() until it gives a true value, and gives that value; raises TimeoutError,
    naming what was awaited and what seen() then gives, when timeout seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"{what}: not within {timeout} s"
                               + (f"; seen: {seen()}" if seen else ""))
        time.sleep(interval)


# -- the X server -------------------------------------------------------------------------------

class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


_IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda *_: 0)


class XServer:
    """An X server (Xvfb) on a display number of its own, for one program run or for several, one
    after the other: a server costs as much to start as a short run, and two programs on one
    server would share its pointer and focus."""

    def __init__(self, screen="1280x1024x24"):
        self.screen = screen
        self.display = None
        self.env = None  # the environment of a client of this server (xdotool, xwd)
        self._xvfb = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            raise RuntimeError("Xvfb and xdotool are needed (run ./scripts/test to install them)")
        # A display number of its own, drawn at random: when servers start and stop side by side,
        # one that ends can remove the socket of a new one that took its freed number.
        for _ in range(20):
            number = random.randrange(100, 30000)
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            read_end, write_end = os.pipe()
            # -noreset: by default the server resets when its last client leaves, and a client
            # that connects during the reset (the next program, an xdotool call) is turned away.
            self._xvfb = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", self.screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            # The server writes its number once it takes clients.
            with os.fdopen(read_end) as pipe:
                started = pipe.readline().strip()
            if started:
                self.display = ":" + started
                self.env = {name: value for name, value in os.environ.items()
                            if name != "WAYLAND_DISPLAY"}
                self.env["DISPLAY"] = self.display
                return
            self._xvfb.wait()
        raise RuntimeError("Xvfb did not start")

    def stop(self):
        if self._xvfb and self._xvfb.poll() is None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()

    def xdotool(self, *args, check=True):
        """xdotool's output for the arguments given; with check, a failure raises."""
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                                text=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
        return result.stdout

    def find_windows(self, title):
        """The ids of the mapped windows with exactly this title. xdotool's search ignores case,
        and pellmar's report box ("pellmar") differs from its window ("Pellmar") only in case."""
        found = self.xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False)
        return [int(window) for window in found.split()
                if self.xdotool("getwindowname", window, check=False).rstrip("\n") == title]

    def find_window(self, title):
        """The id of a mapped window with exactly this title, or None."""
        found = self.find_windows(title)
        return found[0] if found else None

    def windows(self):
        """Titles of the mapped top-level windows."""
        ids = self.xdotool("search", "--onlyvisible", "--name", ".", check=False).split()
        return [self.xdotool("getwindowname", i, check=False).strip() for i in ids]

    def close_window(self, window):
        """Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A window that is gone already (its program ended meanwhile) is no failure; the library's
        # own handler would end this process.
        x11.XSetErrorHandler(_IGNORE_X_ERRORS)
        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            raise RuntimeError(f"cannot open X display {self.display}")
        try:
            event = _XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            event.xclient.data[1] = 0  # CurrentTime
            x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
            x11.XSync(dpy, 0)
        finally:
            x11.XCloseDisplay(dpy)


# -- one run of a program -----------------------------------------------------------------------

class Session:
    """One run of a program: on an X server of its own or the one given, with its own audio
    settings and home folder, its window driven by xdotool.

    program: the executable's name; one of the table in programs.py gives the defaults of
        wait_window and press.
    output: path of the wave file that the audio library writes; None selects the null output.
    frequency: the rate of that file.
    track_growth: follow the recording's growth for moment_written (a thread polling its size).
    env: variables added to the program's environment; one given as None is removed. The program
        meets no session bus unless DBUS_SESSION_BUS_ADDRESS is given here (a bus of the test's
        own): never the machine's.
    args: the program's command-line arguments.
    x_server: an XServer that is running already, and stays so after the run; without one the
        session starts its own. Either is the session's `x`, for tools that draw on the display.
    """

    def __init__(self, program, bin_dir, cwd=None, output=None, channels="mono", env=None,
                 screen="1280x1024x24", track_growth=False, args=(), x_server=None,
                 frequency=44100):
        bin_dir = os.path.abspath(bin_dir)
        self.name = program
        self.info = programs.PROGRAMS.get(program)
        self.path = os.path.join(bin_dir, program)
        self.args = list(args)
        self.cwd = os.path.abspath(cwd) if cwd else bin_dir
        self.output = os.path.abspath(output) if output else None
        self.channels = channels
        self.frequency = frequency
        self.extra_env = env or {}
        self.x = x_server
        self._own_x = x_server is None
        self._screen = screen
        self.output_started = None
        self.env = None  # the program's environment
        self.proc = None
        self._tmp = None
        self._watching = False
        self._track_growth = track_growth
        self._growth = []  # (moment, size) of the recording each time it grew

    @property
    def display(self):
        return self.x.display

    # -- start and end ------------------------------------------------------------------------

    def __enter__(self):
        if not os.access(self.path, os.X_OK):
            raise RuntimeError(f"{self.path} is not built")
        self._tmp = tempfile.mkdtemp(prefix="program-test-")
        try:
            if self._own_x:
                self.x = XServer(self._screen)
                self.x.start()
            self._start_program()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self._watching = False
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self._own_x and self.x:
            self.x.stop()
        if self._tmp:
            shutil.rmtree(self._tmp, ignore_errors=True)
        return False

    def _start_program(self):
        conf = os.path.join(self._tmp, "alsoft.conf")
        with open(conf, "w") as f:
            if self.output:
                f.write(_WAVE_CONF.format(channels=self.channels, output=self.output,
                                          frequency=self.frequency))
            else:
                f.write(_NULL_CONF)
        if self.output and os.path.exists(self.output):
            os.remove(self.output)
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ALSOFT_DRIVERS"):
            env.pop(name, None)
        # An address that no bus answers: the desktop's media controls, and Qt's accessibility,
        # find no session bus.
        env.update(DISPLAY=self.display, ALSOFT_CONF=conf, HOME=self._tmp,
                   XDG_CONFIG_HOME=self._tmp, XDG_RUNTIME_DIR=self._tmp,
                   ALSOFT_DRIVERS="wave" if self.output else "null",
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        env.update(self.extra_env)
        for name in [name for name, value in env.items() if value is None]:
            del env[name]
        self.env = env
        if self.output:
            self._watching = True
            threading.Thread(target=self._watch_output, daemon=True).start()
        self.stdout_path = os.path.join(self._tmp, "stdout")
        self.stderr_path = os.path.join(self._tmp, "stderr")
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.proc = subprocess.Popen([self.path, *self.args], cwd=self.cwd, env=env,
                                         stdout=out, stderr=err)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=TIMEOUT):
        """The program's exit code, once it has ended."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"the program did not end within {timeout} s") from None

    def stderr(self):
        """What the program wrote to its error stream so far."""
        with open(self.stderr_path) as f:
            return f.read()

    # -- the window ---------------------------------------------------------------------------

    def xdotool(self, *args, check=True):
        return self.x.xdotool(*args, check=check)

    def find_window(self, title):
        return self.x.find_window(title)

    def windows(self):
        """Titles of the mapped top-level windows."""
        return self.x.windows()

    def wait_window(self, title=None, timeout=TIMEOUT):
        """The X window id of the mapped top-level window with exactly this title (by default the
        program's main window)."""
        title = title or self.info.title

        def shown():
            if self.proc.poll() is not None:
                raise RuntimeError(f"the program ended with {self.proc.returncode} before its "
                                   f"window {title!r} showed:\n{self.stderr()}")
            return self.x.find_window(title)

        try:
            return wait_until(shown, f"a window titled {title!r}", timeout, interval=0.05)
        except TimeoutError as error:
            raise TimeoutError(f"{error}; mapped: {self.windows()}") from None

    def click(self, window, x, y):
        """A left click at (x, y) in the window's client area; gives the moment of the click."""
        self.xdotool("mousemove", "--window", window, x, y)
        moment = time.monotonic()
        self.xdotool("click", 1)
        return moment

    def press(self, window):
        """A click on the program's button; gives the moment of the click."""
        return self.click(window, *self.info.button)

    def key(self, window, *keys):
        """Keys typed into the window, which gets the keyboard focus first."""
        self.xdotool("windowfocus", "--sync", window)
        moment = time.monotonic()
        self.xdotool("key", *keys)
        return moment

    def close_window(self, window):
        """Asks the window to close as its close button would, and returns at once."""
        self.x.close_window(window)

    def close(self, window, timeout=TIMEOUT):
        """Closes the window as its close button would and gives the program's exit code."""
        self.close_window(window)
        return self.wait_exit(timeout)

    def check_alone(self):
        """Raises AssertionError when any window but the program's own shows (a report box)."""
        shown = self.windows()
        if shown != [self.info.title]:
            raise AssertionError(f"{self.name}: a report showed: {shown}\n{self.stderr()}")

    def finish(self, window):
        """Checks that no report shows, closes the window, and checks that the program then ends
        with 0."""
        self.check_alone()
        code = self.close(window)
        if code != 0:
            raise AssertionError(f"{self.name} ended with {code}:\n{self.stderr()}")

    # -- what the process uses ----------------------------------------------------------------

    def cpu_seconds(self):
        """User and system CPU time that the program has used so far."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def rss(self, field="VmRSS"):
        """The program's resident memory in bytes: VmRSS, or another field of its status in kB
        (VmHWM: its peak)."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        raise RuntimeError(f"no {field}")

    # -- the recording ------------------------------------------------------------------------

    def _watch_output(self):
        # The library writes the file from the moment the device starts, in real time; knowing when
        # it appeared, and when it grew, ties sample positions to moments of the run.
        while self._watching:
            try:
                size = os.path.getsize(self.output)
            except OSError:
                time.sleep(0.0005)
                continue
            now = time.monotonic()
            if self.output_started is None:
                self.output_started = now
            if not self._track_growth:
                return
            if not self._growth or self._growth[-1][1] != size:
                self._growth.append((now, size))
            time.sleep(0.0005)

    def _layout(self):
        """Where the recording's samples begin, and its channels; None before its header."""
        with open(self.output, "rb") as f:
            head = f.read(256)
        at = head.find(b"data")
        if at < 0:
            return None
        return at + 8, int.from_bytes(head[22:24], "little")

    def moment_written(self, frame):
        """The moment at which the recording first held the given frame (an index into one
        channel's samples), as a device would have been handed it; None if it never did.
        Needs track_growth."""
        layout = self._layout()
        if layout is None:
            return None
        start, channels = layout
        need = start + (frame + 1) * 2 * channels
        return next((moment for moment, size in self._growth if size >= need), None)

    def frames_written_by(self, moment):
        """How many frames the recording held at the moment: its place in the recording, which
        stands still while the library's device is paused, so that it is not the time since the
        recording began. Needs track_growth."""
        layout = self._layout()
        if layout is None:
            return 0
        start, channels = layout
        size = max((size for at, size in self._growth if at <= moment), default=0)
        return max(0, (size - start) // (2 * channels))

    def frames_written_after(self, moment):
        """How many frames the recording held when it was first looked at after the moment: at
        least as many as it held then, however late the watch of its growth came. Needs
        track_growth."""
        layout = self._layout()
        if layout is None:
            return 0
        start, channels = layout
        size = next((size for at, size in self._growth if at >= moment),
                    self._growth[-1][1] if self._growth else 0)
        return max(0, (size - start) // (2 * channels))

    def recording(self):
        """The first channel's samples that the recording holds so far (none before the library
        has written its header)."""
        try:
            return wave_file.read_wave(self.output)[2][0]
        except (OSError, ValueError):
            return []

    def wait_recording(self, ready, what, timeout=TIMEOUT):
        """The first channel's samples, once ready(samples) holds of the recording so far."""
        def grown():
            if self.proc.poll() is not None:
                raise RuntimeError(f"the program ended with {self.proc.returncode} while waiting "
                                   f"for {what}:\n{self.stderr()}")
            samples = self.recording()
            return samples if len(samples) and ready(samples) else None

        return wait_until(grown, what, timeout, interval=0.05)


def record_one_press(program, bin_dir, output, **session_args):
    """Runs the program with the library recording to output (mono), presses its button once with no
    report showing, and gives the recording's first channel once it has sounded and then been quiet
    for half a second; closing the window must end the program with 0."""
    with Session(program, bin_dir, output=output, **session_args) as session:
        window = session.wait_window()
        session.check_alone()
        session.press(window)
        session.wait_recording(lambda samples: recording.quiet_after(samples, 0, 0.5),
                               "the whole sound and half a second of quiet after it")
        session.finish(window)
    rate, channels, frames = wave_file.read_wave(output)
    if (rate, channels) != (recording.RATE, 1):
        raise AssertionError(f"the recording is {rate} Hz, {channels} channels, not mono at "
                             f"{recording.RATE} Hz")
    return frames[0]


# -- report boxes -------------------------------------------------------------------------------

class Reports:
    """Watches for a program's report boxes, dismissing each with Enter as a user would, and counts
    them."""

    def __init__(self, session, timeout=30):
        self.session = session
        self.title = session.info.report_title
        self.timeout = timeout  # how long to wait for a box that is expected
        self.count = 0

    def dismiss(self, box):
        """Closes the box with Enter. The key is typed again only while the box still shows after
        a generous wait: a second Enter that reached the main window would press its button."""
        x = self.session.x
        for _ in range(3):
            if box not in x.find_windows(self.title):
                break
            # Not through the session's key(), which raises when the box is gone already.
            x.xdotool("windowfocus", "--sync", box, check=False)
            x.xdotool("key", "Return", check=False)
            try:
                wait_until(lambda: box not in x.find_windows(self.title), "the box closed", 10,
                           interval=0.05)
            except TimeoutError:
                continue
            self.count += 1
            return
        else:
            raise RuntimeError(f"the report box does not close on Enter:\n"
                               f"{self.session.stderr()}")
        self.count += 1  # closed by the time it was looked at again

    def dismiss_shown(self):
        """Dismisses the box that shows, if one does; gives whether one did."""
        box = self.session.find_window(self.title)
        if box is None:
            return False
        self.dismiss(box)
        return True

    def watch(self, seconds, expect=False, until=None):
        """Dismisses the boxes that show within `seconds`, or until `until()` holds; with expect,
        waits up to the timeout for a first one."""
        seen = self.count
        start = time.monotonic()
        while not (until and until()):
            waiting = expect and self.count == seen
            if time.monotonic() - start >= (max(seconds, self.timeout) if waiting else seconds):
                return
            if not self.dismiss_shown():
                time.sleep(0.02)

    def wait(self, condition, what, timeout=TIMEOUT):
        """Waits until condition() holds, dismissing the boxes that show meanwhile (a box left open
        holds the program's timers and takes its presses), and gives its value; a time-out names
        the windows shown and the program's standard error."""
        def held():
            value = condition()
            if not value:
                self.dismiss_shown()
            return value
        return wait_until(held, what, timeout, interval=0.05,
                          seen=lambda: f"windows {self.session.windows()}, standard error:\n"
                                       f"{self.session.stderr()}")

    def finish_through(self, window):
        """After the window was asked to close: waits for the program's end, dismissing the boxes
        that show meanwhile; where one did while the window still shows, the box held the close
        back, and the window is asked again."""
        session = self.session

        def ended():
            if not session.running():
                return True
            if self.dismiss_shown() and session.find_window(session.info.title) == window:
                session.close_window(window)
            return False
        wait_until(ended, f"{session.name} ended after its window was closed", TIMEOUT,
                   seen=lambda: f"windows {session.windows()}, standard error:\n"
                                f"{session.stderr()}")

    def finish(self, window):
        """Closes the program's window, dismissing any box that shows first or meanwhile (a modal
        box holds back the close), and checks that the program ends with 0."""
        session = self.session
        session.close_window(window)
        self.finish_through(window)
        session.wait_exit(1)
        code = session.proc.returncode
        if code != 0:
            raise AssertionError(f"{session.name} ended with {code}:\n{session.stderr()}")
