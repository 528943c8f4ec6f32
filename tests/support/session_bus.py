"""A D-Bus session daemon of the test's own, and the real clients the tests meet the programs'
media controls with: playerctl, busctl, gdbus introspect and a dbus-monitor whose record of the
signals is read back.

    with session_bus.SessionBus() as bus:
        env = {"DBUS_SESSION_BUS_ADDRESS": bus.address}     # for the program's Session
        bus.playerctl("-p", "pellmar", "play")
        for signal in bus.signals(): ...                      # what dbus-monitor saw so far
"""

import json
import os
import shutil
import subprocess
import tempfile

import harness

MPRIS_PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"

# A session bus with no services to start on demand: a name that nobody owns (an accessibility
# bus, a controller of players) stays unowned, and no program outside the test's joins it.
CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A dbus-daemon on a socket in a folder of its own, with a dbus-monitor that records every
    signal sent from the media controls' object, from the start to the end."""

    def __init__(self):
        self.address = None
        self._folder = None
        self._daemon = None
        self._monitor = None
        self._record = None

    def __enter__(self):
        for tool in ("dbus-daemon", "dbus-monitor", "playerctl", "busctl", "gdbus"):
            if not shutil.which(tool):
                raise RuntimeError(f"{tool} is needed (run ./scripts/test to install it)")
        self._folder = tempfile.mkdtemp(prefix="session-bus-")
        config = os.path.join(self._folder, "bus.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(socket=os.path.join(self._folder, "bus")))
        self._daemon = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
             "--print-address"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # The daemon prints its address once it listens.
        self.address = self._daemon.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")
        self._record = os.path.join(self._folder, "signals")
        with open(self._record, "w") as out:
            self._monitor = subprocess.Popen(
                ["dbus-monitor", "--address", self.address,
                 f"type='signal',path='{MPRIS_PATH}'"],
                stdout=out, stderr=subprocess.DEVNULL)
        # The monitor listens once it has given up its name to become one.
        harness.wait_until(lambda: "member=NameLost" in open(self._record).read(),
                           "dbus-monitor on the bus", interval=0.02)
        return self

    def __exit__(self, *exc):
        for process in (self._monitor, self._daemon):
            if process and process.poll() is None:
                process.terminate()
                process.wait(5)
        if self._daemon and self._daemon.stdout:
            self._daemon.stdout.close()
        shutil.rmtree(self._folder, ignore_errors=True)
        return False

    @property
    def env(self):
        env = dict(os.environ)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        return env

    def run(self, *command, check=True):
        """A client's standard output, the client on this bus; with check, a failure raises with
        its standard error."""
        result = subprocess.run(list(map(str, command)), env=self.env, capture_output=True,
                                text=True, timeout=harness.TIMEOUT)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(map(str, command))}: {result.stderr.strip()}")
        return result.stdout.strip()

    def playerctl(self, *args, check=True):
        return self.run("playerctl", *args, check=check)

    def busctl(self, *args, check=True):
        return self.run("busctl", "--address", self.address, *args, check=check)

    def players(self):
        """The players that playerctl lists."""
        return set(self.playerctl("-l", check=False).split())

    def wait_player(self, name):
        return harness.wait_until(lambda: name in self.players(), f"{name} on the bus",
                                  interval=0.05, seen=self.players)

    def wait_status(self, player, status):
        return harness.wait_until(
            lambda: self.playerctl("-p", player, "status", check=False) == status,
            f"{player}'s status {status}", interval=0.02,
            seen=lambda: self.playerctl("-p", player, "status", check=False))

    def signals(self):
        """What dbus-monitor recorded so far: (member, [lines of its body]) for each signal."""
        with open(self._record) as f:
            text = f.read()
        found = []
        for block in text.split("\nsignal ")[1:]:
            lines = block.splitlines()
            header = lines[0]
            member = header.split("member=")[-1].strip() if "member=" in header else ""
            found.append((member, [line.strip() for line in lines[1:]]))
        return found

    def wait_signal(self, test, what):
        """Waits until a recorded signal makes test(member, body) true."""
        return harness.wait_until(lambda: any(test(m, b) for m, b in self.signals()), what,
                                  interval=0.02)


def read_property(bus, service, interface, name):
    """(signature, value) of a property, as busctl reads it off the bus."""
    reply = json.loads(bus.busctl("--json=short", "get-property", service, MPRIS_PATH, interface,
                                  name))
    return reply["type"], reply["data"]


def metadata_types(bus, service):
    """{key: (signature, value)} of the Metadata property, as busctl reads it off the bus."""
    signature, data = read_property(bus, service, PLAYER, "Metadata")
    assert signature == "a{sv}", signature
    return {key: (value["type"], value["data"]) for key, value in data.items()}
