"""The audio library's test double as a whole-program run meets it: the environment that puts it in
the library's place and gives it its orders, and the record it writes when the process exits (see
"Fault injection" in docs/reliability.md for the rules)."""

import os
from dataclasses import dataclass


def environment(fake_dir, fail=None, report=None, advance=None, disconnect=None, trace=None,
                extensions=None):
    """Variables for a program's environment: the double loaded from fake_dir under the library's
    file name, failing as the rules say, losing its devices as the disconnect rules say, writing
    its record to report at exit and each call to trace as it is made, playing `advance` queued
    buffers at each query of a source's processed count, and offering the extensions named
    (separated by spaces; none by default)."""
    path = os.path.abspath(fake_dir) + ":" + os.environ.get("LD_LIBRARY_PATH", "")
    env = {"LD_LIBRARY_PATH": path}
    if fail:
        env["FAKE_OPENAL_FAIL"] = fail
    if disconnect:
        env["FAKE_OPENAL_DISCONNECT"] = disconnect
    if report:
        env["FAKE_OPENAL_REPORT"] = report
    if trace:
        env["FAKE_OPENAL_TRACE"] = trace
    if extensions:
        env["FAKE_OPENAL_EXTENSIONS"] = extensions
    if advance is not None:
        env["FAKE_OPENAL_ADVANCE"] = str(advance)
    return env


@dataclass(frozen=True)
class Record:
    live: tuple  # buffers, sources, contexts, devices alive at exit
    failed: list  # log positions of the calls made to fail
    calls: list  # the call log, one record a call


def read_record(path):
    """The double's record at exit, or None when it wrote none."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        lines = f.read().splitlines()
    live = tuple(int(lines[i].split()[1]) for i in range(4))
    failed = [int(line.split()[1]) for line in lines[4:] if line.startswith("failed ")]
    start = next(i for i, line in enumerate(lines) if line.startswith("calls ")) + 1
    return Record(live, failed, lines[start:])


def read_trace(path):
    """The calls the running program has made so far, as the double's trace has them; a line still
    being written is left for the next reading."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        text = f.read()
    return text[:text.rfind("\n") + 1].splitlines()
