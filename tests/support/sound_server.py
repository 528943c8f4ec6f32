"""Sound servers of the test's own, never the machine's session server: a PulseAudio server, or
PipeWire with its session manager and its PulseAudio server, each with its own runtime, state and
home folder (and for PipeWire a D-Bus session of its own), two null sinks, the native protocol on a
Unix socket in that folder, and no idle exit. The programs reach either through the audio library's
pulse output (ALSOFT_DRIVERS=pulse and PULSE_SERVER in their environment); what each sink plays is
recorded from its monitor with parec, one recording for each sink and life of the server.

    with sound_server.SERVERS["pipewire"]() as server:
        with harness.Session("sonwick", bin_dir, env=server.client_env()) as s:
            ...
            server.pactl("set-default-sink", sound_server.SECOND)
            server.wait_recording(lambda r: ..., "the tone on the second sink", sink=SECOND)
            server.kill()                      # as a crash or a restart does
            server.start()                     # back, with fresh recordings
            server.wait_recording(lambda r: ..., "the tone again")

A server made with start=False starts only when start() is called: a program can be run first.
"""

import array
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pipewire_metadata
from harness import wait_until

SINK = "capture"  # the default output at every start of the server
SECOND = "second"  # the other output, that the tests move the sound to
SINKS = (SINK, SECOND)
# A silent source that the server takes as its default: a recording of a sink's monitor made while
# that monitor was the default source would follow the default to the second sink's.
SILENCE = "silence"
RATE = 44100

# How long a server may take to answer after it was started, and a client of it to connect: time
# enough on a machine busy with other builds and tests; a server that takes longer has hung.
START_TIMEOUT = 60
# How long an order's effect on PipeWire's metadata is waited for before the order is taken for
# lost, and how many times it is given.
ORDER_SECONDS = 3
ORDER_ATTEMPTS = 5


class SoundServer:
    """What both servers share: the folder, the recordings of the sinks' monitors, pactl. A kind of
    server says how it is launched (_launch) and which processes are its own (_processes)."""

    name = None
    tools = ("pactl", "parec")

    def __init__(self, start=True):
        self._start_at_enter = start
        self.folder = None
        self.socket = None
        self._parecs = {}
        self.recording_paths = {}
        self.launched_at = None  # when the server was last started
        self.started_at = None  # when it last answered, with its sinks in place
        self.lives = 0

    def __enter__(self):
        missing = [tool for tool in self.tools if not shutil.which(tool)]
        if missing:
            raise RuntimeError(f"{', '.join(missing)} needed (./scripts/test installs them)")
        self.folder = tempfile.mkdtemp(prefix=f"sound-server-{self.name}-")
        try:
            self.socket = self._socket_path()
            # A client that finds no server must not start one of its own.
            with open(os.path.join(self.folder, "client.conf"), "w") as f:
                f.write("autospawn = no\n")
            self._prepare()
            if self._start_at_enter:
                self.start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.kill()
        self._finish()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    # -- what a kind of server says -------------------------------------------------------------

    def _socket_path(self):
        raise NotImplementedError

    def _prepare(self):
        """Makes what lasts across the server's lives."""

    def _launch(self, log):
        """Starts the server's processes, logging to log; returns once clients can connect."""
        raise NotImplementedError

    def _processes(self):
        return []

    def _finish(self):
        """Ends what lasts across the server's lives."""

    # -- shared ---------------------------------------------------------------------------------

    def _env(self):
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("PULSE_", "PIPEWIRE_", "DISPLAY", "WAYLAND_", "DBUS_",
                                       "XDG_"))}
        env.update(HOME=self.folder, XDG_RUNTIME_DIR=self.folder,
                   XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                   XDG_STATE_HOME=os.path.join(self.folder, "state"),
                   XDG_DATA_HOME=os.path.join(self.folder, "data"),
                   PULSE_RUNTIME_PATH=self.folder, PULSE_STATE_PATH=self.folder,
                   PULSE_CLIENTCONFIG=os.path.join(self.folder, "client.conf"),
                   PULSE_SERVER=f"unix:{self.socket}",
                   # No session bus to find or to start one for.
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        return env

    def client_env(self):
        """The variables that point a program at this server through the library's pulse output.
        No settings file is named (ALSOFT_CONF removed): the program then chooses the settings
        that a user's file does not, as on a desktop; the session's home and configuration folders
        hold none."""
        return {"ALSOFT_DRIVERS": "pulse", "ALSOFT_CONF": None, "PULSE_SERVER": f"unix:{self.socket}",
                "PULSE_CLIENTCONFIG": os.path.join(self.folder, "client.conf")}

    def start(self):
        """Starts the server (again), and a new recording of each sink's monitor."""
        if os.path.exists(self.socket):
            os.remove(self.socket)  # left by a killed server
        self.lives += 1
        self.launched_at = time.monotonic()
        with open(os.path.join(self.folder, f"server-{self.lives}.log"), "w") as log:
            self._launch(log)
        self._wait("the sound server answers", lambda: self.pactl("info", check=False))
        # Every life starts with the sound on the first sink, whatever the last one chose.
        self._wait(f"{SINK} as the default sink",
                   lambda: (self.pactl("get-default-sink", check=False) or "").strip() == SINK)
        self.started_at = time.monotonic()
        self._parecs = {}
        for sink in SINKS:
            path = os.path.join(self.folder, f"recording-{self.lives}-{sink}.raw")
            self.recording_paths[sink] = path
            # Pinned to its sink's monitor: PipeWire's PulseAudio server takes a recording of the
            # default sink's monitor for one that follows the default (the properties are its
            # session manager's; PulseAudio ignores them and keeps the recording where it is, since
            # its default source is the silent one).
            self._parecs[sink] = subprocess.Popen(
                ["parec", "-d", f"{sink}.monitor", "--property=node.dont-reconnect=true",
                 f"--property=target.object={sink}", "--raw", "--format=s16le", f"--rate={RATE}",
                 "--channels=1", "--latency-msec=20", path],
                env=self._env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A recording holds what its sink played from when its stream is on the server: until
        # then a move or a sound could be missed. (Its file may fill later: PulseAudio hands an
        # idle null sink's monitor over in blocks of two seconds.)
        self._wait("the recordings of both sinks on the server",
                   lambda: len((self.pactl("list", "short", "source-outputs", check=False)
                                or "").splitlines()) >= len(SINKS))

    def _wait(self, what, condition):
        def answered():
            ended = [p.args[0] for p in self._processes() if p.poll() is not None]
            if ended:
                raise RuntimeError(f"the sound server's {', '.join(ended)} ended while waiting for "
                                   f"{what}; its log:\n{self.log()}")
            return condition()
        try:
            wait_until(answered, what, START_TIMEOUT, interval=0.05)
        except TimeoutError as error:
            raise TimeoutError(f"{error}; the server's log:\n{self.log()}") from None

    def log(self):
        try:
            with open(os.path.join(self.folder, f"server-{self.lives}.log")) as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def kill(self):
        """Ends the server at once, as a crash does, and its recordings with it."""
        for proc in [*self._processes(), *self._parecs.values()]:
            if proc and proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
                proc.wait()

    def order(self, *args):
        """Gives the server an order with pactl (a new default sink, a move of a stream) that the
        server answers before carrying it out."""
        self.pactl(*args)

    def pactl(self, *args, check=True):
        result = subprocess.run(["pactl", *args], env=self._env(), capture_output=True, text=True)
        if result.returncode != 0:
            if check:
                raise RuntimeError(f"pactl {' '.join(args)}: {result.stderr.strip()}")
            return None
        return result.stdout

    def _listed(self, kind, marker):
        """Each object of a pactl list, as a dict of its properties and fields."""
        objects = []
        for block in self.pactl("list", kind).split(marker)[1:]:
            fields = {"index": block.split(None, 1)[0]}
            for line in block.splitlines()[1:]:
                line = line.strip()
                if " = " in line:
                    name, value = line.split(" = ", 1)
                    fields[name] = value.strip('"')
                elif ": " in line:
                    name, value = line.split(": ", 1)
                    fields.setdefault(name, value)
            objects.append(fields)
        return objects

    def sink_inputs(self):
        """Each stream that plays to the server (its "Sink" field the sink's index)."""
        return self._listed("sink-inputs", "Sink Input #")

    def clients(self):
        """Each client connected to the server."""
        return self._listed("clients", "Client #")

    def state(self):
        """What the server says of its defaults and streams, for a message."""
        return (f"default sink {(self.pactl('get-default-sink', check=False) or '').strip()}; "
                f"streams {self.pactl('list', 'short', 'sink-inputs', check=False)}")

    def sink_name(self, index):
        """The name of the sink with this index."""
        for line in self.pactl("list", "short", "sinks").splitlines():
            fields = line.split("\t")
            if fields[0] == index:
                return fields[1]
        return None

    def recording(self, sink=SINK):
        """The samples of this life's recording of a sink so far."""
        samples = array.array("h")
        try:
            with open(self.recording_paths[sink], "rb") as f:
                data = f.read()
        except (KeyError, FileNotFoundError):
            return samples
        samples.frombytes(data[:len(data) // 2 * 2])
        return samples

    def wait_recording(self, ready, what, timeout=30, sink=SINK):
        """Waits until ready(samples) holds for this life's recording of a sink; gives the samples."""
        def grown():
            samples = self.recording(sink)
            return samples if ready(samples) else None
        return wait_until(grown, what, timeout)


class PulseServer(SoundServer):
    """A PulseAudio server with no configuration but ours: the two null sinks, the first the
    default, and the native protocol."""

    name = "pulseaudio"
    tools = ("pulseaudio", *SoundServer.tools)

    def __init__(self, start=True):
        super().__init__(start)
        self._server = None

    def _socket_path(self):
        return os.path.join(self.folder, "native")

    def _launch(self, log):
        # The sinks load before the protocol, so a client never finds the server without them.
        self._server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr",
             *(f"--load=module-null-sink sink_name={sink}" for sink in SINKS),
             f"--load=module-null-source source_name={SILENCE}",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=self._env(), cwd=self.folder, stdout=log, stderr=subprocess.STDOUT)

    def _processes(self):
        return [self._server] if self._server else []


# PipeWire's own configuration, added to the system's: the two sinks and the silent source exist
# from the daemon's start, the first sink ranked above the second, so the session manager makes it
# the default.
_PIPEWIRE_SINKS = """context.objects = [
{sinks}
    {{ factory = adapter
      args = {{ factory.name = support.null-audio-sink node.name = {silence}
               node.description = {silence} media.class = Audio/Source/Virtual
               audio.position = [ MONO ] priority.session = 3000 }} }}
]
"""
_PIPEWIRE_SINK = """    {{ factory = adapter
      args = {{ factory.name = support.null-audio-sink node.name = {name}
               node.description = {name} media.class = Audio/Sink audio.position = [ FL FR ]
               monitor.channel-volumes = true priority.session = {priority}
               priority.driver = {priority} }} }}"""
# The session manager watches no device of the machine's.
_WIREPLUMBER_MAIN = """alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
"""
_WIREPLUMBER_BLUETOOTH = "bluez_monitor.enabled = false\n"


def _accepts(path):
    """Whether a server listens on the Unix socket at path."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(path)
        except OSError:
            return False
    return True


class PipeWireServer(SoundServer):
    """PipeWire, its session manager and its PulseAudio server, on a D-Bus session of the test's
    own that lasts across the server's lives, as the desktop's does; each life starts with no state
    of the session manager's (a default sink or a stream's target chosen before)."""

    name = "pipewire"
    tools = ("pipewire", "wireplumber", "pipewire-pulse", "pw-metadata", "dbus-daemon",
             *SoundServer.tools)

    def __init__(self, start=True):
        super().__init__(start)
        self._bus = None
        self._bus_address = None
        self._daemons = []

    def _socket_path(self):
        return os.path.join(self.folder, "pulse", "native")

    def _prepare(self):
        config = os.path.join(self.folder, "config")
        for folder, name, text in (
                ("pipewire/pipewire.conf.d", "sinks.conf", _PIPEWIRE_SINKS.format(
                    silence=SILENCE, sinks="\n".join(
                        _PIPEWIRE_SINK.format(name=sink, priority=2000 - 1000 * i)
                        for i, sink in enumerate(SINKS)))),
                ("wireplumber/main.lua.d", "51-test.lua", _WIREPLUMBER_MAIN),
                ("wireplumber/bluetooth.lua.d", "51-test.lua", _WIREPLUMBER_BLUETOOTH)):
            os.makedirs(os.path.join(config, folder), exist_ok=True)
            with open(os.path.join(config, folder, name), "w") as f:
                f.write(text)
        os.chmod(self.folder, 0o700)
        bus = os.path.join(self.folder, "bus")
        self._bus = subprocess.Popen(
            ["dbus-daemon", "--session", f"--address=unix:path={bus}", "--nofork", "--nopidfile",
             "--print-address"],
            env=self._env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # The daemon prints its address once it takes clients.
        self._bus_address = self._bus.stdout.readline().strip()
        if not self._bus_address:
            raise RuntimeError("the test's D-Bus session did not start")

    def _env(self):
        env = super()._env()
        # Its PulseAudio server finds its socket's folder from the runtime folder alone.
        for name in ("PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"):
            del env[name]
        if self._bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self._bus_address
        return env

    def _launch(self, log):
        shutil.rmtree(os.path.join(self.folder, "state"), ignore_errors=True)
        env = self._env()
        self._daemons = [subprocess.Popen(["pipewire"], env=env, cwd=self.folder, stdout=log,
                                          stderr=subprocess.STDOUT)]
        # Its clients give up at once when they find no daemon to connect to.
        self._wait("PipeWire takes clients", lambda: _accepts(os.path.join(self.folder,
                                                                            "pipewire-0")))
        self._daemons.append(subprocess.Popen(["wireplumber"], env=env, cwd=self.folder,
                                              stdout=log, stderr=subprocess.STDOUT))
        # The PulseAudio server starts once the default sink is chosen, so its first client's
        # stream goes where every later one's would.
        self._wait(f"{SINK} as PipeWire's default sink", self._default_chosen)
        self._daemons.append(subprocess.Popen(["pipewire-pulse"], env=env, cwd=self.folder,
                                              stdout=log, stderr=subprocess.STDOUT))

    def _default_chosen(self):
        result = subprocess.run(["pw-metadata", "-n", "default", "0", "default.audio.sink"],
                                env=self._env(), capture_output=True, text=True)
        return f'"name":"{SINK}"' in result.stdout

    def _processes(self):
        return self._daemons

    def state(self):
        metadata = subprocess.run(["pw-metadata", "-n", "default", "0"], env=self._env(),
                                  capture_output=True, text=True).stdout
        return f"{super().state()}; metadata:\n{metadata}"

    def order(self, *args):
        """PipeWire's PulseAudio server (0.3.65) carries out a new default sink or a move of a
        stream by writing it into the session manager's metadata, over the connection to PipeWire
        that it keeps for the pactl that gave the order, and answers at once. pactl leaves on the
        answer, and the server drops that connection with what it had not sent yet: on a loaded
        machine the write is now and then lost, and nothing moves (seen in its log as the order's
        "done" with no change of the metadata after it, the client freed a millisecond later). The
        order is given again, and said, until the metadata holds it."""
        wanted = pipewire_metadata.order_written(self, args)
        for _ in range(ORDER_ATTEMPTS):
            self.pactl(*args)
            if wanted is None:
                return
            try:
                wait_until(wanted, f"pactl {' '.join(args)} in the metadata", ORDER_SECONDS)
                return
            except TimeoutError:
                print(f"the server lost the order pactl {' '.join(args)} (its metadata never "
                      f"changed); given again")
        raise RuntimeError(f"pactl {' '.join(args)} lost {ORDER_ATTEMPTS} times; {self.state()}")

    def _finish(self):
        if self._bus and self._bus.poll() is None:
            self._bus.kill()
            self._bus.wait()
        if self._bus:
            self._bus.stdout.close()


SERVERS = {kind.name: kind for kind in (PulseServer, PipeWireServer)}
