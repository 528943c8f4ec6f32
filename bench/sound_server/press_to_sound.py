"""Delay from a press of Play to the first sound at the sink, through a sound server of the
program's own (PulseAudio, or PipeWire's PulseAudio server), each press made while the program is
idle: long enough after the last sound for it to have paused its device, which the press resumes.

usage: press_to_sound.py BIN_DIR [PRESSES] [pulseaudio|pipewire ...]

pellmar plays a tenth of a second of a 1 kHz tone that starts loud (named on its command line);
sonwick plays its tone for a second and is stopped. Between presses the program is left idle for
IDLE_SECONDS. While sonwick plays, a click on its Frequency slider's groove (a page step, 50, so
the tone sounds 25 Hz higher or lower) is timed too, to the first stretch of the new pitch at the
sink. The sink's monitor is read by a parec of the script's own, with a short latency, and
a silent stream of pacat's keeps the null sink working in short blocks, so that the monitor hands
its samples over as they are played: the moment a sample was played is the moment its block was
read, less the samples after it in the block. The click is made from this process (XTest), the
pointer having been put on the button first, so that no process start lies in the delay; each
delay includes the X server's delivery of the click and the monitor's own block (about 10 ms).
"""

import array
import ctypes
import math
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import harness  # noqa: E402
import wave_file  # noqa: E402
from recording import first_sound, frequency  # noqa: E402
from sound_server import RATE, SERVERS, SINK  # noqa: E402

MEDIAN_GOAL_MS = 80
P90_GOAL_MS = 120
SLIDER_GOAL_MS = 250
PITCH_WINDOW = RATE // 50  # 20 ms: about four periods of sonwick's tone
# The device is paused at the second watch tick (a second apart) that finds the sound ended.
IDLE_SECONDS = 3.5
BLOCK_MS = 10


class Monitor:
    """The sink's monitor, read as it comes: its samples, and the moment each block arrived."""

    def __init__(self, server):
        env = server._env()
        self._silence = subprocess.Popen(
            ["pacat", "-d", SINK, f"--latency-msec={BLOCK_MS}", "--raw", "--format=s16le",
             f"--rate={RATE}", "--channels=1", "/dev/zero"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._parec = subprocess.Popen(
            ["parec", "-d", f"{SINK}.monitor", f"--property=target.object={SINK}",
             "--property=node.dont-reconnect=true", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=1", f"--latency-msec={BLOCK_MS}"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.samples = array.array("h")
        self.blocks = []  # (moment read, samples held after it)
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            data = self._parec.stdout.read1(65536)
            if not data:
                return
            moment = time.monotonic()
            data, pending = pending + data, b""
            if len(data) % 2:
                data, pending = data[:-1], data[-1:]
            with self._lock:
                self.samples.frombytes(data)
                self.blocks.append((moment, len(self.samples)))

    def size(self):
        with self._lock:
            return len(self.samples)

    def played_at(self, index):
        """The moment the sample at index was played: its block's arrival, less what follows it."""
        with self._lock:
            moment, end = next(block for block in self.blocks if block[1] > index)
        return moment - (end - 1 - index) / RATE

    def close(self):
        for proc in (self._parec, self._silence):
            proc.kill()
            proc.wait()


class Clicker:
    """Clicks the first mouse button where the pointer is, from this process."""

    def __init__(self, display):
        self._x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self._xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XFlush.argtypes = [ctypes.c_void_p]
        self._x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                    ctypes.c_ulong]
        self._display = self._x11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open X display {display}")

    def click(self):
        moment = time.monotonic()
        for down in (True, False):
            self._xtst.XTestFakeButtonEvent(self._display, 1, down, 0)
        self._x11.XFlush(self._display)
        return moment

    def close(self):
        self._x11.XCloseDisplay(self._display)


def press_delay(session, window, clicker, monitor):
    """Presses Play and gives the delay to the first sound at the sink, in ms."""
    session.xdotool("mousemove", "--window", window, *session.info.button)
    time.sleep(0.1)
    start = monitor.size()
    moment = clicker.click()
    deadline = time.monotonic() + harness.TIMEOUT
    while time.monotonic() < deadline:
        with monitor._lock:
            onset = first_sound(monitor.samples, start=start)
        if onset is not None:
            return (monitor.played_at(onset) - moment) * 1000
        time.sleep(0.01)
    raise TimeoutError("no sound after a press")


def slider_delay(session, window, clicker, monitor, fraction):
    """Clicks sonwick's Frequency slider at a fraction of its length and gives the delay to the
    tone's new pitch at the sink, in ms: the first 20 ms nearer the new pitch than the old, and
    the 20 ms after it too (a click or gap of a loaded machine can mislead one stretch)."""
    time.sleep(0.5)
    with monitor._lock:
        before = frequency(monitor.samples[-PITCH_WINDOW * 5:])
    session.xdotool("mousemove", "--window", window,
                    *session.info.on_slider("frequency", fraction))
    time.sleep(0.1)
    start = monitor.size()
    moment = clicker.click()
    # A page step of 50 moves the pitch by 25 Hz, up or down.
    step = 25 if fraction > 0.5 else -25
    deadline = time.monotonic() + harness.TIMEOUT
    at = start
    while time.monotonic() < deadline:
        with monitor._lock:
            ready = len(monitor.samples) >= at + 2 * PITCH_WINDOW
            parts = [monitor.samples[at + i * PITCH_WINDOW:at + (i + 1) * PITCH_WINDOW]
                     for i in range(2)] if ready else None
        if parts is None:
            time.sleep(0.01)
            continue
        if all(abs(frequency(part) - (before + step)) < abs(frequency(part) - before)
               for part in parts):
            return (monitor.played_at(at) - moment) * 1000
        at += PITCH_WINDOW // 4
    raise TimeoutError("no new pitch after a click on the slider")


def measure(bin_dir, kind, program, presses, folder):
    args = ()
    if program == "pellmar":
        tone = os.path.join(folder, "tone.wav")
        wave_file.write_wave(tone, [int(12000 * math.cos(2 * math.pi * 1000 * i / RATE))
                                    for i in range(RATE // 10)])
        args = (tone,)
    delays, slider = [], []
    with SERVERS[kind]() as server, \
            harness.Session(program, bin_dir, env=server.client_env(), args=args) as session:
        monitor = Monitor(server)
        clicker = Clicker(session.display)
        try:
            window = session.wait_window()
            time.sleep(IDLE_SECONDS)
            for press in range(presses):
                delays.append(press_delay(session, window, clicker, monitor))
                if program == "sonwick":
                    # Up and down in turn, so that the tone stays near its first pitch.
                    slider.append(slider_delay(session, window, clicker, monitor,
                                               0.9 if press % 2 == 0 else 0.1))
                    time.sleep(0.5)
                    session.press(window)
                time.sleep(IDLE_SECONDS)
            session.finish(window)
        finally:
            clicker.close()
            monitor.close()
    return sorted(delays), sorted(slider)


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
    presses = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    kinds = sys.argv[3:] or list(SERVERS)
    print(f"goal: median at most {MEDIAN_GOAL_MS} ms, p90 at most {P90_GOAL_MS} ms; "
          f"load average {os.getloadavg()[0]:.2f}")
    with tempfile.TemporaryDirectory(prefix="press-to-sound-") as folder:
        for kind in kinds:
            for program in ("sonwick", "pellmar"):
                delays, slider = measure(bin_dir, kind, program, presses, folder)
                median, p90 = statistics.median(delays), delays[math.ceil(0.9 * len(delays)) - 1]
                met = median <= MEDIAN_GOAL_MS and p90 <= P90_GOAL_MS
                print(f"{program:8} {kind:10} presses {len(delays)}  median {median:6.1f} ms  "
                      f"p90 {p90:6.1f} ms  max {delays[-1]:6.1f} ms  "
                      f"{'met' if met else 'NOT met'}  ({', '.join(f'{d:.0f}' for d in delays)})",
                      flush=True)
                if slider:
                    print(f"{program:8} {kind:10} slider clicks {len(slider)}  median "
                          f"{statistics.median(slider):6.1f} ms  max {slider[-1]:6.1f} ms  "
                          f"{'met' if slider[-1] <= SLIDER_GOAL_MS else 'NOT met'} (at most "
                          f"{SLIDER_GOAL_MS} ms)  ({', '.join(f'{d:.0f}' for d in slider)})",
                          flush=True)


if __name__ == "__main__":
    main()
