"""What loading FFmpeg's libraries costs by itself, in a process that does nothing else: the time
and the rise in peak resident memory (VmHWM) of binding libavformat, libavcodec, libswresample and
libavutil, with every library they need, as pellmar's decoder module does at the first file that
needs it. It is the floor under the start-up and memory of such a file against the tune's.

usage: ffmpeg_load_cost.py [RUNS]   (5 by default; each run is a fresh process)
"""

import ctypes
import os
import statistics
import subprocess
import sys
import time

LIBRARIES = ["libavformat.so.59", "libavcodec.so.59", "libswresample.so.4", "libavutil.so.57"]


def peak_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM in /proc/self/status")


def one_run():
    before = peak_kib()
    start = time.perf_counter()
    for name in LIBRARIES:
        ctypes.CDLL(name, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    took = time.perf_counter() - start
    print(f"{took * 1000:.1f} {(peak_kib() - before) / 1024:.1f}")


def main(runs):
    times, peaks = [], []
    for _ in range(runs):
        out = subprocess.run([sys.executable, __file__, "--one"], check=True, capture_output=True,
                             text=True).stdout.split()
        times.append(float(out[0]))
        peaks.append(float(out[1]))
    print(f"loading FFmpeg's libraries: median {statistics.median(times):.1f} ms "
          f"({min(times):.1f}-{max(times):.1f}), VmHWM +{statistics.median(peaks):.1f} MiB, "
          f"medians of {runs} fresh processes")


if __name__ == "__main__":
    if sys.argv[1:] == ["--one"]:
        one_run()
    else:
        main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
