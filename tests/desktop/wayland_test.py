"""pellmar on Wayland alone: a headless Weston of the test's own, no X server (no DISPLAY), Qt's
Wayland platform. The client's side of the protocol (WAYLAND_DEBUG) shows the window made a
toplevel, titled "Pellmar", with its desktop id as app id, configured by the compositor and drawn
(a buffer attached to its surface), while the program runs on.

A key press cannot be sent: the headless backend of Debian 12's Weston (10) has no input device,
so its seat offers no keyboard, and it has neither a test protocol nor a virtual keyboard through
which a client could make one. The test prints the seat's capabilities as the compositor gave them.

usage: wayland_test.py BIN_DIR
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import programs  # noqa: E402
from harness import wait_until  # noqa: E402

SOCKET = "wayland-test"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main(bin_dir):
    if not shutil.which("weston"):
        raise RuntimeError("weston is needed (./scripts/test installs it)")
    info = programs.PELLMAR
    with tempfile.TemporaryDirectory(prefix="wayland-test-") as runtime:
        os.chmod(runtime, 0o700)
        env = {name: value for name, value in os.environ.items()
               if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}
        env.update(XDG_RUNTIME_DIR=runtime, HOME=runtime, XDG_CONFIG_HOME=runtime)
        weston_log = os.path.join(runtime, "weston.log")
        with open(weston_log, "w") as log:
            weston = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--idle-time=0"],
                env=env, stdout=log, stderr=subprocess.STDOUT)
        program = None
        try:
            wait_until(lambda: os.path.exists(os.path.join(runtime, SOCKET)),
                       "the compositor's socket")
            program_env = dict(env, WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland",
                               WAYLAND_DEBUG="client", ALSOFT_DRIVERS="null")
            trace = os.path.join(runtime, "trace")
            with open(trace, "w") as out:
                program = subprocess.Popen([os.path.join(bin_dir, "pellmar")], cwd=bin_dir,
                                           env=program_env, stdout=out, stderr=subprocess.STDOUT)

            def said():
                with open(trace) as f:
                    return f.read()
            drawn = re.compile(r"wl_surface@\d+\.attach\(wl_buffer@")
            text = wait_until(lambda: (said() if drawn.search(said()) else None),
                              "the window drawn", seen=lambda: said()[-2000:])
            check(program.poll() is None, f"pellmar ended with {program.returncode}:\n{said()}")
            check(f'set_title("{info.title}")' in text, "the window is not titled")
            check(f'set_app_id("{info.desktop_id}")' in text, "the window has not its app id")
            check(re.search(r"xdg_surface@\d+\.ack_configure", text), "never configured")
            check("pellmar:" not in text, "a report was made")
            seat = re.findall(r"wl_seat@\d+\.capabilities\((\d+)\)", text)
            print(f"shown and drawn on Wayland, titled {info.title!r}, app id {info.desktop_id!r}; "
                  f"seat capabilities {seat or 'none given'} (1: pointer, 2: keyboard)")
        finally:
            for proc in (program, weston):
                if proc and proc.poll() is None:
                    proc.send_signal(signal.SIGTERM)
                    try:
                        proc.wait(5)
                    except subprocess.TimeoutExpired:
                        proc.kill()
                        proc.wait()


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
