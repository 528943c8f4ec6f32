"""Whole-process CPU share of sonwick: 10 s with the window open and idle, then 10 s streaming the
tone, both on the audio library's null output (which still mixes).
Usage: python3 bench/sonwick/cpu_share.py <build>/bin [seconds]"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import harness  # noqa: E402


def share(session, seconds):
    """CPU seconds used over the next `seconds`, as a percentage of one core."""
    cpu0, t0 = session.cpu_seconds(), time.monotonic()
    time.sleep(seconds)
    cpu1, t1 = session.cpu_seconds(), time.monotonic()
    return 100 * (cpu1 - cpu0) / (t1 - t0)


def main(bin_dir, seconds):
    with harness.Session("sonwick", bin_dir=bin_dir, output=None) as s:
        win = s.wait_window()
        time.sleep(1)  # start-up work done
        idle = share(s, seconds)
        s.press(win)
        time.sleep(0.5)
        streaming = share(s, seconds)
        s.press(win)
        code = s.close(win)
    print(f"idle:      {idle:.2f}% of one core over {seconds:g} s")
    print(f"streaming: {streaming:.2f}% of one core over {seconds:g} s")
    print(f"streaming adds {streaming - idle:.2f}% of one core (target: below 1%); exit code {code}")


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), float(sys.argv[2]) if len(sys.argv) > 2 else 10.0)
