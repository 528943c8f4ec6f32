"""Runs one of the built programs under an X server of its own, drives its window, and records
what it plays through the audio library's wave-file output."""

import array
import ctypes
import os
import random
import shutil
import subprocess
import tempfile
import threading
import time

# Settings of the audio library for a run: the wave-file output (or none), a plain 16-bit format,
# and no processing that would change the samples (dither, limiter), so a recording can be
# compared with what the program queued.
_WAVE_CONF = """[general]
drivers = wave
channels = {channels}
sample-type = int16
frequency = 44100
dither = false
output-limiter = false
hrtf = false
[wave]
file = {output}
"""
_NULL_CONF = """[general]
drivers = null
"""


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


def _send_delete_window(display, window):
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
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open X display {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class Session:
    """One run of a program: its own Xvfb, its own audio settings, its window driven by xdotool.

    output: path of the wave file that the audio library writes; None selects the null output.
    track_growth: follow the recording's growth for moment_written (a thread polling its size).
    args: the program's command-line arguments.
    """

    def __init__(self, program, bin_dir, cwd=None, output=None, channels="mono", env=None,
                 screen="1280x1024x24", track_growth=False, args=()):
        bin_dir = os.path.abspath(bin_dir)
        self.program = os.path.join(bin_dir, program)
        self.args = list(args)
        self.cwd = os.path.abspath(cwd) if cwd else bin_dir
        self.output = os.path.abspath(output) if output else None
        self.channels = channels
        self.extra_env = env or {}
        self.screen = screen
        self.output_started = None
        self.display = None
        self.proc = None
        self._xvfb = None
        self._tmp = None
        self._watching = False
        self._track_growth = track_growth
        self._growth = []  # (moment, size) of the recording each time it grew

    # -- start and end ------------------------------------------------------------------------

    def __enter__(self):
        if not os.access(self.program, os.X_OK):
            raise RuntimeError(f"{self.program} is not built")
        self._tmp = tempfile.mkdtemp(prefix="program-test-")
        try:
            self._start_x()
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
        if self._xvfb and self._xvfb.poll() is None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
        if self._tmp:
            shutil.rmtree(self._tmp, ignore_errors=True)
        return False

    def _start_x(self):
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
            with os.fdopen(read_end) as pipe:
                started = pipe.readline().strip()
            if started:
                self.display = ":" + started
                return
            self._xvfb.wait()
        raise RuntimeError("Xvfb did not start")

    def _start_program(self):
        conf = os.path.join(self._tmp, "alsoft.conf")
        with open(conf, "w") as f:
            if self.output:
                f.write(_WAVE_CONF.format(channels=self.channels, output=self.output))
            else:
                f.write(_NULL_CONF)
        if self.output and os.path.exists(self.output):
            os.remove(self.output)
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ALSOFT_DRIVERS"):
            env.pop(name, None)
        env.update(DISPLAY=self.display, ALSOFT_CONF=conf, HOME=self._tmp,
                   XDG_CONFIG_HOME=self._tmp, XDG_RUNTIME_DIR=self._tmp,
                   ALSOFT_DRIVERS="wave" if self.output else "null")
        env.update(self.extra_env)
        self.env = env
        if self.output:
            self._watching = True
            threading.Thread(target=self._watch_output, daemon=True).start()
        self.stdout_path = os.path.join(self._tmp, "stdout")
        self.stderr_path = os.path.join(self._tmp, "stderr")
        self.proc = subprocess.Popen([self.program, *self.args], cwd=self.cwd, env=env,
                                     stdout=open(self.stdout_path, "w"),
                                     stderr=open(self.stderr_path, "w"))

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

    def moment_written(self, frame):
        """The moment at which the recording first held the given frame (an index into one
        channel's samples), as a device would have been handed it; None if it never did.
        Needs track_growth."""
        with open(self.output, "rb") as f:
            head = f.read(256)
        at = head.find(b"data")
        if at < 0:
            return None
        channels = int.from_bytes(head[22:24], "little")
        need = at + 8 + (frame + 1) * 2 * channels
        return next((moment for moment, size in self._growth if size >= need), None)

    def stderr(self):
        """What the program wrote to its error stream so far."""
        with open(self.stderr_path) as f:
            return f.read()

    # -- the window ---------------------------------------------------------------------------

    def _xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                                text=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
        return result.stdout

    def wait_window(self, title, timeout=15):
        """The X window id of the mapped top-level window with exactly this title."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"the program ended with {self.proc.returncode} before its "
                                   f"window showed:\n{self.stderr()}")
            ids = self._xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False)
            for line in ids.split():
                return int(line)
            time.sleep(0.05)
        raise TimeoutError(f"no window titled {title!r} within {timeout} s; mapped: {self.windows()}")

    def windows(self):
        """Titles of the mapped top-level windows."""
        ids = self._xdotool("search", "--onlyvisible", "--name", ".", check=False).split()
        return [self._xdotool("getwindowname", i, check=False).strip() for i in ids]

    def click(self, window, x, y):
        """A left click at (x, y) in the window's client area; gives the moment of the click."""
        self._xdotool("mousemove", "--window", window, x, y)
        moment = time.monotonic()
        self._xdotool("click", 1)
        return moment

    def key(self, window, *keys):
        """Keys typed into the window, which gets the keyboard focus first."""
        self._xdotool("windowfocus", "--sync", window)
        moment = time.monotonic()
        self._xdotool("key", *keys)
        return moment

    def close(self, window, timeout=15):
        """Closes the window as its close button would and gives the program's exit code."""
        _send_delete_window(self.display, window)
        return self.wait_exit(timeout)

    def wait_exit(self, timeout=15):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"the program did not end within {timeout} s") from None

    def cpu_seconds(self):
        """User and system CPU time that the program has used so far."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks


# -- recordings ---------------------------------------------------------------------------------

def read_wave(path):
    """(rate, channels, frames) of a 16-bit wave file, frames being one sample list per channel.

    The library fills in the header's sizes only when it closes the device, so a recording whose
    program did not close it still reads: the data then runs to the end of the file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a wave file")
    pos, rate, channels, bits, samples = 12, None, None, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        body = pos + 8
        if cid == b"fmt ":
            channels = int.from_bytes(data[body + 2:body + 4], "little")
            rate = int.from_bytes(data[body + 4:body + 8], "little")
            bits = int.from_bytes(data[body + 14:body + 16], "little")
        elif cid == b"data":
            end = len(data) if size == 0 or body + size > len(data) else body + size
            samples = data[body:end]
            break
        pos = body + size + (size & 1)
    if bits != 16 or samples is None:
        raise ValueError(f"{path}: expected 16-bit samples and a data chunk")
    values = array.array("h")
    values.frombytes(samples[:len(samples) - len(samples) % (2 * channels)])
    return rate, channels, [values[c::channels].tolist() for c in range(channels)]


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


def frequency(samples, rate):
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
