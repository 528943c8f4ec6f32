"""What an idle window costs: wakeups a second and CPU share of a program that plays nothing, on a
sound server of its own (PulseAudio, or PipeWire's PulseAudio server), both programs under their
own X server.

usage: idle_cost.py BIN_DIR [SECONDS] [--bus] [pulseaudio|pipewire ...]

With --bus, each program also runs on a session bus of its own (a private dbus-daemon) and offers
its media controls there, as on a desktop: the same measures, to hold against those without one.

Each program is measured twice in one run: started and never pressed, and after one sound has
played to its end (pellmar its tune; sonwick a second of its tone, then Stop). Each time it first
settles for SETTLE seconds, then for SECONDS (default 30) the context switches of all its threads
(voluntary and involuntary, /proc/PID/task/*/status) and its CPU time (utime and stime of
/proc/PID/stat, its threads included) are read at the start and at the end. A thread that begins
meanwhile counts from zero; one that ends meanwhile is left out (the thread count before and after
is printed, so that it shows). The goal: at most 20 wakeups a second and 0.1% of a core.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import harness  # noqa: E402
import session_bus  # noqa: E402
from recording import sounding_after  # noqa: E402
from sound_server import SERVERS  # noqa: E402

SETTLE = 5
WAKEUPS_GOAL = 20
CPU_GOAL = 0.1  # per cent of a core
TONE_SECONDS = 1.0


def switches(pid):
    """Each thread's voluntary and involuntary context switches, by thread id."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                counts[tid] = sum(int(line.split()[1]) for line in f
                                  if line.startswith(("voluntary_ctxt_switches",
                                                      "nonvoluntary_ctxt_switches")))
        except OSError:
            pass  # ended as it was read
    return counts


def measure(session, seconds):
    """Wakeups a second and per cent of a core over the next seconds, and the thread counts."""
    pid = session.proc.pid
    before, cpu_before, start = switches(pid), session.cpu_seconds(), time.monotonic()
    time.sleep(seconds)
    after, cpu_after, end = switches(pid), session.cpu_seconds(), time.monotonic()
    woken = sum(count - before.get(tid, 0) for tid, count in after.items())
    elapsed = end - start
    return woken / elapsed, 100 * (cpu_after - cpu_before) / elapsed, len(before), len(after)


def play_once(session, window, server, program):
    """One sound played to its end: pellmar's tune, or a second of sonwick's tone and Stop."""
    at_press = len(server.recording())
    session.press(window)
    server.wait_recording(lambda r: sounding_after(r, at_press, 0.2), "the sound after a press",
                          timeout=harness.TIMEOUT)
    if program == "sonwick":
        time.sleep(TONE_SECONDS)
        session.press(window)
    else:
        time.sleep(3)  # the tune lasts 2.7 s


def report(program, kind, when, figures):
    wakeups, cpu, threads_before, threads_after = figures
    met = wakeups <= WAKEUPS_GOAL and cpu <= CPU_GOAL
    print(f"{program:8} {kind:18} {when:13} wakeups/s {wakeups:7.1f}  CPU {cpu:5.2f}%  threads "
          f"{threads_before}->{threads_after}  {'met' if met else 'NOT met'}", flush=True)


def measure_program(bin_dir, seconds, kind, program, bus):
    with SERVERS[kind]() as server:
        env = server.client_env()
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        with harness.Session(program, bin_dir, env=env) as session:
            window = session.wait_window()
            if bus:
                bus.wait_player(program)
            label = kind + (", bus" if bus else "")
            time.sleep(SETTLE)
            report(program, label, "never pressed", measure(session, seconds))
            play_once(session, window, server, program)
            time.sleep(SETTLE)
            report(program, label, "after a sound", measure(session, seconds))
            session.finish(window)


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    with_bus = "--bus" in sys.argv[3:]
    kinds = [kind for kind in sys.argv[3:] if kind != "--bus"] or list(SERVERS)
    print(f"goal: at most {WAKEUPS_GOAL} wakeups a second and {CPU_GOAL}% of a core; "
          f"{seconds:.0f} s each after {SETTLE} s; load average {os.getloadavg()[0]:.2f}")
    for kind in kinds:
        for program in ("sonwick", "pellmar"):
            measure_program(bin_dir, seconds, kind, program, None)
            if with_bus:
                with session_bus.SessionBus() as bus:
                    measure_program(bin_dir, seconds, kind, program, bus)


if __name__ == "__main__":
    main()
