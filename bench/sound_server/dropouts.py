"""Dropouts, press to sound, CPU and wakeups of both programs through a sound server of the test
bed's own (PulseAudio, or PipeWire with its PulseAudio server), while busy processes at the same
priority load the cores; paplay and gst-play (where installed) play the same tone beside them, for
a ratio in one run.

usage: dropouts.py BIN_DIR [PLAYS] [--loads 4,8] [--servers pulseaudio,pipewire]
                   [--players sonwick,pellmar,paplay,gst-play,sonwick-plain,pellmar-long,...]
                   [--seconds S] [--conf FILE]

Each play is a 220 Hz tone of S seconds (2 by default) on the default sink, whose monitor is
recorded: pellmar plays a file of it on a press; sonwick plays its tone from Play to Stop; paplay
and gst-play play the same file, one process a play. A dropout is a run of 5 ms or more without
sound between the play's first and last sound. Press to sound is the time from the click (or the
player's start) to the first sound on the sink, the recording tied to the clock by its growth.
sonwick's Frequency slider is clicked once a play, and the time to the first 20 ms of the new
pitch at the sink (the window's end) is taken, a bound from above.
CPU and wakeups (context switches of all the process's threads) are taken a second while the
program's window is idle and while it plays; for paplay and gst-play, over each whole process.
The players take turns, one play each, so that the load's moments fall on all of them alike.
sonwick-plain and pellmar-plain are the programs with rt-prio named 0: the mixing thread and the
sound server client's event thread left at the default priority, as before the programs raised
them; sonwick-long and pellmar-long hold four periods in the stream (92.9 ms) rather than three.
--conf FILE hands the programs that settings file as ALSOFT_CONF (the programs then add nothing
of their own where the file names a setting, and their own settings where it names none).
"""

import argparse
import array
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import programs  # noqa: E402
import wave_file  # noqa: E402
from late_server_and_moves import Growth  # noqa: E402
from recording import first_sound, frequency, last_sound, quiet_runs  # noqa: E402
from sound_server import RATE, SERVERS  # noqa: E402

TONE_HZ = 220
PEAK = 12000
QUIET = 64  # a sample within this is no sound; the tone's is, but for a sample at a crossing
DROPOUT_SAMPLES = RATE * 5 // 1000
SETTLE = 0.4  # seconds of quiet that end a play
BUSY = ["sh", "-c", "while :; do :; done"]
GST_PLAY = "gst-play-1.0"
# Settings of a program's variants, named after a dash: the library's default priority (rt-prio
# named 0, which also keeps the event thread where it was), or a fourth period in the stream.
VARIANTS = {"plain": "rt-prio = 0", "long": "periods = 4"}


def dropouts(samples, start, end):
    """The runs without sound of DROPOUT_SAMPLES or more in samples[start:end]: (length, where
    it began after start), in ms."""
    return [(length * 1000 / RATE, (begin - start) * 1000 / RATE)
            for begin, length in quiet_runs(samples, DROPOUT_SAMPLES, QUIET, start, end)]


def recorded_from(server, at):
    """The default sink's recording from sample at on: a play reads only its own part."""
    samples = array.array("h")
    with open(server.recording_paths["capture"], "rb") as f:
        f.seek(at * 2)
        data = f.read()
    samples.frombytes(data[:len(data) // 2 * 2])
    return samples


def recorded_length(server):
    return os.path.getsize(server.recording_paths["capture"]) // 2


def slider_heard(samples, at, growth, moment):
    """Seconds from a slider's click to the first 20 ms at the sink whose pitch is not the one
    before it; None where none changed."""
    window = RATE // 50
    click = int((moment - growth.offset) * RATE) - at
    if click - window < 0:
        return None
    before = frequency(samples[click - window:click])
    for start in range(click, len(samples) - window, window // 4):
        if abs(frequency(samples[start:start + window]) - before) > 5:
            return growth.moment(at + start + window) - moment
    return None


class Stats:
    """CPU seconds and context switches of a process and all its threads, read from /proc."""

    def __init__(self, pid):
        self.pid = pid

    def read(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        switches = 0
        for task in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{task}/status") as f:
                    switches += sum(int(line.split()[1]) for line in f
                                    if line.endswith("ctxt_switches\n") or "ctxt_switches:" in line)
            except OSError:
                pass  # a thread that ended meanwhile
        return time.monotonic(), cpu, switches


class Usage:
    """CPU share and wakeups a second, summed over the spans measured."""

    def __init__(self):
        self.seconds = self.cpu = self.switches = 0.0

    def add(self, before, after):
        self.seconds += after[0] - before[0]
        self.cpu += after[1] - before[1]
        self.switches += after[2] - before[2]

    def text(self):
        if not self.seconds:
            return "-"
        return f"{100 * self.cpu / self.seconds:.2f}% CPU, {self.switches / self.seconds:.0f} wakeups/s"


class Results:
    def __init__(self):
        self.latencies, self.dropouts, self.plays = [], [], 0
        self.plays_with_dropouts = 0
        self.idle, self.playing = Usage(), Usage()
        self.sliders = []  # ms from a slider's click to its pitch at the sink

    def add(self, latency, found):
        self.plays += 1
        if latency is not None:
            self.latencies.append(latency * 1000)
        self.dropouts.extend(found)
        self.plays_with_dropouts += bool(found)

    def text(self):
        lat = sorted(self.latencies)
        # p90 by nearest rank: the smallest delay that nine plays in ten do not exceed.
        p90 = lat[math.ceil(0.9 * len(lat)) - 1] if lat else None
        figures = (f"median {statistics.median(lat):.1f} ms, p90 {p90:.1f} ms, max {lat[-1]:.1f} ms"
                   if lat else "no sound")
        gaps = ", ".join(f"{g:.0f} at {a:.0f}" for g, a in self.dropouts)
        slider = sorted(self.sliders)
        moves = (f"; slider to pitch median {statistics.median(slider):.0f} ms, max "
                 f"{slider[-1]:.0f} ms") if slider else ""
        return (f"dropouts in {self.plays_with_dropouts} of {self.plays} plays"
                f"{f' ({gaps} ms)' if gaps else ''}; press to sound {figures}{moves}; idle "
                f"{self.idle.text()}; playing {self.playing.text()}")


class Player:
    """One of the players compared: plays the tone once, from a start moment, on the server."""

    def __init__(self, name, server, growth, tone, seconds):
        self.name, self.server, self.growth = name, server, growth
        self.tone, self.seconds = tone, seconds
        self.results = Results()

    def _wait_play(self, at, started, during=None):
        """Waits for the play's sound and its end; gives (latency, dropouts)."""
        onset = None
        deadline = time.monotonic() + harness.TIMEOUT
        while time.monotonic() < deadline:
            samples = recorded_from(self.server, at)
            first = first_sound(samples, QUIET)
            if first is not None and onset is None:
                onset = at + first
                if during:
                    during()
            if first is not None:
                last = last_sound(samples, QUIET)
                if last is not None and len(samples) - last > SETTLE * RATE:
                    moment = self.growth.moment(onset) if self.growth.offset else None
                    latency = moment - started if moment else None
                    return latency, dropouts(samples, first, last)
            time.sleep(0.005)
        raise TimeoutError(f"{self.name}: no whole play within {harness.TIMEOUT} s")

    def close(self):
        pass


class ProgramPlayer(Player):
    def __init__(self, name, server, growth, tone, seconds, bin_dir, conf):
        super().__init__(name, server, growth, tone, seconds)
        env = server.client_env()
        if conf:
            env["ALSOFT_CONF"] = conf
        program, _, variant = name.partition("-")
        if variant:
            # The same program with a setting of the variant's: its effect under the same load at
            # the same moments.
            env["ALSOFT_CONF"] = os.path.join(os.path.dirname(tone), f"{variant}.conf")
            with open(env["ALSOFT_CONF"], "w") as f:
                f.write(f"{VARIANTS[variant]}\n{open(conf).read() if conf else ''}")
            name = program
        self.info = programs.PROGRAMS[name]
        # An X server each: two windows on one would share its pointer, and a click meant for one
        # could land on the other.
        self.program = name
        self.session = harness.Session(name, bin_dir, env=env,
                                       args=(tone,) if name == "pellmar" else ())
        self.session.__enter__()
        self.window = self.session.wait_window()
        self.stats = Stats(self.session.proc.pid)
        time.sleep(1.0)  # the device opened and the window settled
        before = self.stats.read()
        time.sleep(3.0)
        self.results.idle.add(before, self.stats.read())

    def play(self):
        at = recorded_length(self.server)
        spans = []

        moved = []

        def during():
            spans.append(self.stats.read())
            # pellmar's file ends by itself; sonwick plays until Stop, its pitch moved on the way.
            if self.program == "sonwick":
                time.sleep(0.6)
                moved.append(self.move_slider())
            time.sleep(max(0.1, self.seconds - 0.6 - (0.6 if moved else 0)))
            spans.append(self.stats.read())
            if self.program == "sonwick":
                self.session.press(self.window)
        started = self.session.press(self.window)
        latency, found = self._wait_play(at, started, during)
        self.results.playing.add(*spans)
        self.results.add(latency, found)
        if moved and self.growth.offset:
            heard = slider_heard(recorded_from(self.server, at), at, self.growth, moved[0])
            if heard is not None:
                self.results.sliders.append(heard * 1000)

    def move_slider(self):
        """A click on the Frequency slider's groove, up and down by turns: its pitch changes by a
        page. Gives the moment of the click."""
        self.up = not getattr(self, "up", False)
        return self.session.click(self.window,
                                  *self.info.on_slider("frequency", 0.95 if self.up else 0.05))

    def close(self):
        try:
            harness.Reports(self.session).finish(self.window)
        finally:
            self.session.__exit__(None, None, None)


class CommandPlayer(Player):
    def __init__(self, name, server, growth, tone, seconds, command):
        super().__init__(name, server, growth, tone, seconds)
        self.command = command

    def play(self):
        at = recorded_length(self.server)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.monotonic()
        proc = subprocess.Popen([*self.command, self.tone], env=self.server._env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        latency, found = self._wait_play(at, started)
        proc.wait()
        ended = time.monotonic()
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.results.playing.add(
            (started, before.ru_utime + before.ru_stime, before.ru_nvcsw + before.ru_nivcsw),
            (ended, after.ru_utime + after.ru_stime, after.ru_nvcsw + after.ru_nivcsw))
        self.results.add(latency, found)


def write_tone(path, seconds):
    second = [round(PEAK * math.sin(2 * math.pi * TONE_HZ * n / RATE))
              for n in range(RATE)]
    whole = second * int(seconds) + second[:int((seconds % 1) * RATE)]
    wave_file.write_wave(path, whole)


def run(kind, load, names, args, folder):
    tone = os.path.join(folder, "tone.wav")
    write_tone(tone, args.seconds)
    busy = []
    with SERVERS[kind]() as server:
        growth = Growth(server.recording_paths["capture"])
        players = []
        try:
            for name in names:
                if name.partition("-")[0] in ("sonwick", "pellmar"):
                    players.append(ProgramPlayer(name, server, growth, tone, args.seconds,
                                                 args.bin_dir, args.conf))
                elif name == "paplay" and shutil.which("paplay"):
                    players.append(CommandPlayer(name, server, growth, tone, args.seconds,
                                                 ["paplay"]))
                elif name == "gst-play" and shutil.which(GST_PLAY):
                    players.append(CommandPlayer(name, server, growth, tone, args.seconds,
                                                 [GST_PLAY, "--no-interactive", "-q"]))
            busy = [subprocess.Popen(BUSY) for _ in range(load)]
            loads = []
            for _ in range(args.plays):
                for player in players:
                    player.play()
                loads.append(os.getloadavg()[0])
        finally:
            for proc in busy:
                proc.kill()
                proc.wait()
            for player in players:
                player.close()
            growth.stop()
    print(f"\n{kind}, {load} busy processes on {os.cpu_count()} cores, {args.plays} plays of "
          f"{args.seconds} s each; load average median {statistics.median(loads):.1f} "
          f"({min(loads):.1f}-{max(loads):.1f})")
    for player in players:
        print(f"  {player.name}: {player.results.text()}")
    reference = next((p for p in players if p.name == "paplay"), None)
    if reference and reference.results.latencies:
        for player in players:
            if player is not reference and player.results.latencies:
                ratio = (statistics.median(player.results.latencies)
                         / statistics.median(reference.results.latencies))
                print(f"  {player.name} against paplay: press to sound {ratio:.2f}x")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bin_dir")
    parser.add_argument("plays", nargs="?", type=int, default=50)
    parser.add_argument("--loads", default="4,8")
    parser.add_argument("--servers", default="pulseaudio,pipewire")
    parser.add_argument("--players", default="sonwick,pellmar,paplay,gst-play")
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--conf", default=None)
    args = parser.parse_args()
    args.bin_dir = os.path.abspath(args.bin_dir)
    if args.conf:
        args.conf = os.path.abspath(args.conf)
    print(f"uptime at the start: {os.getloadavg()}")
    with tempfile.TemporaryDirectory(prefix="dropouts-") as folder:
        for kind in args.servers.split(","):
            for load in (int(n) for n in args.loads.split(",")):
                run(kind, load, args.players.split(","), args, folder)


if __name__ == "__main__":
    main()
