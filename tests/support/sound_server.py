"""A PulseAudio server of the test's own, never the machine's session server: its own runtime,
state and home folder, a null sink, the native protocol on a Unix socket in that folder, and no
idle exit. The programs reach it through the audio library's pulse output (ALSOFT_DRIVERS=pulse
and PULSE_SERVER in their environment); what the sink plays is recorded from its monitor with
parec, one recording for each life of the server.

    with sound_server.SoundServer() as server:
        with harness.Session("sonwick", bin_dir, env=server.client_env()) as s:
            ...
            server.kill()                      # as a crash or a restart does
            server.start()                     # back, with a fresh recording
            server.wait_recording(lambda r: ..., "the tone again")
"""

import array
import os
import shutil
import signal
import subprocess
import tempfile
import time

from harness import wait_until

SINK = "capture"
RATE = 44100


class SoundServer:
    def __init__(self):
        self.folder = None
        self.socket = None
        self._server = None
        self._parec = None
        self.recording_path = None
        self.started_at = None  # when the server last answered
        self.lives = 0

    def __enter__(self):
        if not shutil.which("pulseaudio") or not shutil.which("parec"):
            raise RuntimeError("pulseaudio and parec are needed (./scripts/test installs them)")
        self.folder = tempfile.mkdtemp(prefix="sound-server-")
        self.socket = os.path.join(self.folder, "native")
        # A client that finds no server must not start one of its own.
        with open(os.path.join(self.folder, "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        self.start()
        return self

    def __exit__(self, *exc):
        self.kill()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def _env(self):
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("PULSE_", "DISPLAY", "WAYLAND_", "DBUS_"))}
        env.update(HOME=self.folder, XDG_RUNTIME_DIR=self.folder, XDG_CONFIG_HOME=self.folder,
                   PULSE_RUNTIME_PATH=self.folder, PULSE_STATE_PATH=self.folder,
                   PULSE_CLIENTCONFIG=os.path.join(self.folder, "client.conf"),
                   PULSE_SERVER=f"unix:{self.socket}",
                   # No session bus to find or to start one for.
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        return env

    def client_env(self):
        """The variables that point a program at this server through the library's pulse output;
        the library's other settings stay its defaults."""
        conf = os.path.join(self.folder, "alsoft.conf")
        with open(conf, "w") as f:
            f.write("[general]\n")
        return {"ALSOFT_DRIVERS": "pulse", "ALSOFT_CONF": conf, "PULSE_SERVER": f"unix:{self.socket}",
                "PULSE_CLIENTCONFIG": os.path.join(self.folder, "client.conf")}

    def start(self):
        """Starts the server (again) and a new recording of its sink's monitor."""
        if os.path.exists(self.socket):
            os.remove(self.socket)  # left by a killed server
        self.lives += 1
        with open(os.path.join(self.folder, f"server-{self.lives}.log"), "w") as log:
            self._server = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--log-target=stderr", f"--load=module-null-sink sink_name={SINK}",
                 f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
                env=self._env(), cwd=self.folder, stdout=log, stderr=subprocess.STDOUT)
        wait_until(lambda: self.pactl("info", check=False) is not None, "the sound server answers")
        self.started_at = time.monotonic()
        self.recording_path = os.path.join(self.folder, f"recording-{self.lives}.raw")
        self._parec = subprocess.Popen(
            ["parec", "-d", f"{SINK}.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=20", self.recording_path],
            env=self._env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def kill(self):
        """Ends the server at once, as a crash does, and its recording with it."""
        for proc in (self._server, self._parec):
            if proc and proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
                proc.wait()

    def pactl(self, *args, check=True):
        result = subprocess.run(["pactl", *args], env=self._env(), capture_output=True, text=True)
        if result.returncode != 0:
            if check:
                raise RuntimeError(f"pactl {' '.join(args)}: {result.stderr.strip()}")
            return None
        return result.stdout

    def sink_inputs(self):
        """Each stream that plays to the server, as a dict of its properties and fields."""
        inputs = []
        for block in self.pactl("list", "sink-inputs").split("Sink Input #")[1:]:
            fields = {}
            for line in block.splitlines():
                line = line.strip()
                if " = " in line:
                    name, value = line.split(" = ", 1)
                    fields[name] = value.strip('"')
                elif ": " in line:
                    name, value = line.split(": ", 1)
                    fields.setdefault(name, value)
            inputs.append(fields)
        return inputs

    def recording(self):
        """The samples of this life's recording so far."""
        samples = array.array("h")
        try:
            with open(self.recording_path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return samples
        samples.frombytes(data[:len(data) // 2 * 2])
        return samples

    def wait_recording(self, ready, what, timeout=30):
        """Waits until ready(samples) holds for this life's recording; gives the samples."""
        def grown():
            samples = self.recording()
            return samples if ready(samples) else None
        return wait_until(grown, what, timeout)
