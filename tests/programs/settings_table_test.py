"""The programs' settings against the real audio library: for each case, settings files in a
home, XDG and ALSOFT_CONF of the case's own, a process gives the library our settings as the
programs do and opens the default device through a PulseAudio server of the test's own; the
library's log (ALSOFT_LOGLEVEL=3) names the value it found for each key. The person's value always
wins, ours applies where the person named none; where the library never finds the person's key
(another case), ours cannot be found either. Where the process may take a real-time priority, the
mixing thread and the sound server client's event thread hold it exactly when rt-prio is on; where
it may not, our rt-prio is not given. Each case whose ALSOFT_CONF names a file runs with that file
on a plain path, on a pipe, on a FIFO and on /dev/stdin fed by a pipe: the library finds the same
values in each.

usage: settings_table_test.py PROBE
"""

import os
import re
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from sound_server import PulseServer  # noqa: E402

MOVES = "pulse/allow-moves"
PRIORITY = "rt-prio"
PERIODS = "periods"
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
    ("ALSOFT_CONF naming both, and a key of the person's own",
     {"named": "periods = 7\nrt-prio = 0\n[pulse]\nallow-moves = false\n"},
     {MOVES: "false", PRIORITY: "0", PERIODS: "7"}),
    ("ALSOFT_CONF naming a key of the person's own", {"named": "periods = 7\n"},
     {MOVES: "true", PRIORITY: "1", PERIODS: "7"}),
    # The library keeps rt-prio in an int: 2^32 is 0 to it, 2^32 + 1 is 1.
    ("rt-prio of 2^32", {"named": "rt-prio = 4294967296\n"}, {MOVES: "true", PRIORITY: "4294967296"}),
    ("rt-prio of 2^32 + 1", {"home": "rt-prio = 0x100000001\n"},
     {MOVES: "true", PRIORITY: "0x100000001"}),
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


# The kinds of file that ALSOFT_CONF may name: the library reads each once, at its load.
NAMED_KINDS = ("plain", "pipe", "FIFO", "/dev/stdin")


def library_integer(text):
    """An integer setting as the library reads one: strtol in any base, what follows the number
    ignored, saturated at the limits of a 64-bit long, then kept in a 32-bit int."""
    match = re.match(r"\s*([+-]?)(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)", text)
    if not match:
        return 0
    digits = match.group(2)
    value = int(digits, 16 if digits[:2].lower() == "0x" else 8 if digits.startswith("0") else 10)
    value = -value if match.group(1) == "-" else value
    value = max(-2**63, min(2**63 - 1, value))
    value &= 0xFFFFFFFF
    return value - 2**32 if value >= 2**31 else value


def run_probe(probe, env, named, kind, folder):
    """Runs the probe with ALSOFT_CONF naming the text named on a file of the kind given."""
    run = dict(env=env, capture_output=True, text=True, timeout=60)
    writer = None
    if kind == "plain":
        path = os.path.join(folder, "named.conf")
        with open(path, "w", newline="") as f:
            f.write(named)
        env["ALSOFT_CONF"] = path
    elif kind == "pipe":
        reader, end = os.pipe()
        os.write(end, named.encode())
        os.close(end)
        env["ALSOFT_CONF"] = f"/dev/fd/{reader}"
        run["pass_fds"] = (reader,)
    elif kind == "FIFO":
        path = os.path.join(folder, "named.fifo")
        os.mkfifo(path)
        env["ALSOFT_CONF"] = path

        def write():
            with open(path, "w", newline="") as f:
                f.write(named)
        writer = threading.Thread(target=write)
        writer.start()
    else:
        env["ALSOFT_CONF"] = "/dev/stdin"
        run["input"] = named
    try:
        return subprocess.run([probe], **run)
    finally:
        if kind == "pipe":
            os.close(reader)
        if writer is not None:
            # A probe that never opened the FIFO leaves its writer waiting for a reader.
            os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
            writer.join()


def run_case(probe, server, folder, files, kind):
    home = os.path.join(folder, "home")
    xdg = os.path.join(folder, "xdg")
    for place in (home, xdg, os.path.join(home, ".config")):
        os.makedirs(place, exist_ok=True)
    paths = {"xdg": os.path.join(xdg, "alsoft.conf"), "home": os.path.join(home, ".alsoftrc"),
             "config": os.path.join(home, ".config", "alsoft.conf")}
    for place, text in files.items():
        if place in paths:
            with open(paths[place], "w", newline="") as f:
                f.write(text)
    log = os.path.join(folder, "library.log")
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("ALSOFT_", "XDG_", "PULSE_"))}
    env.update(HOME=home, XDG_CONFIG_DIRS=xdg, ALSOFT_LOGLEVEL="3", ALSOFT_LOGFILE=log)
    env.update({name: value for name, value in server.client_env().items() if value is not None})
    if "" in files:
        env["ALSOFT_CONF"] = ""
    if "named" in files:
        result = run_probe(probe, env, files["named"], kind, folder)
    else:
        result = subprocess.run([probe], env=env, capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise AssertionError(f"the probe ended with {result.returncode}: {result.stderr}")
    with open(log) as f:
        text = f.read()
    threads = int(re.search(r"real-time threads: (\d+)", result.stdout).group(1))
    return text, threads


def main(probe):
    failures = []
    runs = 0
    real_time = harness.may_take_real_time()
    with PulseServer() as server:
        for name, files, expected in CASES:
            if not real_time and expected[PRIORITY] == "1":
                # Ours is given only where the process may take a real-time priority.
                expected = {**expected, PRIORITY: None}
            for kind in NAMED_KINDS if "named" in files else ("",):
                runs += 1
                with tempfile.TemporaryDirectory(prefix="settings-case-") as folder:
                    log, threads = run_case(probe, server, folder, files, kind)
                seen = {key: found(log, key) for key in expected}
                # Both threads real-time where rt-prio is on, neither where it is off.
                on = library_integer(seen[PRIORITY] or "0") > 0
                want_threads = (2 if on else 0) if real_time else 0
                status = "ok" if seen == expected and threads == want_threads else "FAILED"
                title = f"{name}, ALSOFT_CONF on {kind}" if kind else name
                print(f"{status}: {title}: found {seen}, expected {expected}; real-time threads "
                      f"{threads} (expected {want_threads})")
                if status != "ok":
                    failures.append(title)
    if not real_time:
        print("this process may take no real-time priority: the threads were expected unraised")
    if failures:
        raise AssertionError(f"{len(failures)} of {runs} runs failed: {failures}")
    print(f"all {len(CASES)} cases, {runs} runs, as the library reads them")


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
