"""The programs' settings against the real audio library: for each case, settings files in a
home, XDG and ALSOFT_CONF of the case's own, a process gives the library our settings as the
programs do and opens the default device through a PulseAudio server of the test's own; the
library's log (ALSOFT_LOGLEVEL=3) names the value it found for each key. The person's value always
wins, ours applies where the person named none; where the library never finds the person's key
(another case), ours cannot be found either. Where the process may take a real-time priority, the
mixing thread and the sound server client's event thread hold it exactly when rt-prio is on; where
it may not, our rt-prio is not given.

usage: settings_table_test.py PROBE
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from sound_server import PulseServer  # noqa: E402

MOVES = "pulse/allow-moves"
PRIORITY = "rt-prio"
ABSENT = None  # the library finds no value: its default (allow-moves false, rt-prio 0)

# name, files by place ("xdg", "home" for ~/.alsoftrc, "config" for ~/.config/alsoft.conf,
# "named" for ALSOFT_CONF, "" for ALSOFT_CONF set empty), what the library finds for each key.
CASES = [
    ("nothing set", {}, {MOVES: "true", PRIORITY: "1"}),
    ("CR line ends", {"home": "[pulse]\rallow-moves = false\r"}, {MOVES: "false", PRIORITY: "1"}),
    ("CRLF line ends", {"config": "rt-prio = 0\r\n[pulse]\r\nallow-moves = false\r\n"},
     {MOVES: "false", PRIORITY: "0"}),
    ("a full key before any section", {"home": "pulse/allow-moves = false\n"},
     {MOVES: "false", PRIORITY: "1"}),
    ("the section in another case", {"home": "[PULSE]\nallow-moves = false\n"},
     {MOVES: ABSENT, PRIORITY: "1"}),
    ("the key in another case", {"config": "RT-Prio = 0\n"}, {MOVES: "true", PRIORITY: ABSENT}),
    ("a header line the library rejects", {"home": "[pulse] ; mine\nallow-moves = false\n"},
     {MOVES: "true", PRIORITY: "1"}),
    ("an empty value", {"home": "rt-prio =\n"}, {MOVES: "true", PRIORITY: "1"}),
    ("ALSOFT_CONF set empty", {"": ""}, {MOVES: "true", PRIORITY: "1"}),
    ("ALSOFT_CONF set to a file", {"named": "[pulse]\nallow-moves = false\n"},
     {MOVES: "false", PRIORITY: "1"}),
    ("ALSOFT_CONF naming both", {"named": "rt-prio = 0\n[pulse]\nallow-moves = false\n"},
     {MOVES: "false", PRIORITY: "0"}),
    ("values in several files, the later winning",
     {"xdg": "rt-prio = 0\n[pulse]\nallow-moves = false\n", "home": "[pulse]\nallow-moves = true\n",
      "named": "rt-prio = 2\n"},
     {MOVES: "true", PRIORITY: "2"}),
]


def found(log, key):
    """The value the library's log says it found for key; None where it found none or an empty
    one (it then keeps its default)."""
    values = re.findall(rf'GetConfigValue: Found {re.escape(key)} = "(.*)"', log)
    return values[-1] if values and values[-1] else None


def run_case(probe, server, folder, files):
    home = os.path.join(folder, "home")
    xdg = os.path.join(folder, "xdg")
    for place in (home, xdg, os.path.join(home, ".config")):
        os.makedirs(place, exist_ok=True)
    paths = {"xdg": os.path.join(xdg, "alsoft.conf"), "home": os.path.join(home, ".alsoftrc"),
             "config": os.path.join(home, ".config", "alsoft.conf"),
             "named": os.path.join(folder, "named.conf")}
    for place, text in files.items():
        if place:
            with open(paths[place], "w", newline="") as f:
                f.write(text)
    log = os.path.join(folder, "library.log")
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("ALSOFT_", "XDG_", "PULSE_"))}
    env.update(HOME=home, XDG_CONFIG_DIRS=xdg, ALSOFT_LOGLEVEL="3", ALSOFT_LOGFILE=log)
    env.update({name: value for name, value in server.client_env().items() if value is not None})
    if "named" in files:
        env["ALSOFT_CONF"] = paths["named"]
    elif "" in files:
        env["ALSOFT_CONF"] = ""
    result = subprocess.run([probe], env=env, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"the probe ended with {result.returncode}: {result.stderr}")
    with open(log) as f:
        text = f.read()
    threads = int(re.search(r"real-time threads: (\d+)", result.stdout).group(1))
    return text, threads


def main(probe):
    failures = []
    real_time = harness.may_take_real_time()
    with PulseServer() as server:
        for name, files, expected in CASES:
            with tempfile.TemporaryDirectory(prefix="settings-case-") as folder:
                log, threads = run_case(probe, server, folder, files)
            seen = {key: found(log, key) for key in expected}
            if not real_time and expected[PRIORITY] == "1":
                # Ours is given only where the process may take a real-time priority.
                expected = {**expected, PRIORITY: None}
            # Both threads real-time where rt-prio is on, neither where it is off.
            on = (seen[PRIORITY] or "0") not in ("0",)
            want_threads = (2 if on else 0) if real_time else 0
            status = "ok" if seen == expected and threads == want_threads else "FAILED"
            print(f"{status}: {name}: found {seen}, expected {expected}; real-time threads "
                  f"{threads} (expected {want_threads})")
            if status != "ok":
                failures.append(name)
    if not real_time:
        print("this process may take no real-time priority: the threads were expected unraised")
    if failures:
        raise AssertionError(f"{len(failures)} of {len(CASES)} cases failed: {failures}")
    print(f"all {len(CASES)} cases as the library reads them")


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
