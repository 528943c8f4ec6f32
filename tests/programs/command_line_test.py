"""Both built programs' command lines, with no display at all: the help, the version, and the
refusals of what they do not take, each by its output, its error output and its exit status.

usage: command_line_test.py BIN_DIR VERSION   (VERSION: the project's, as the build gives it)
"""

import os
import subprocess
import sys

REFUSED = 2


def hint(program):
    return f"Try '{program} --help' for more information.\n"


def usage_line(program):
    return f"Usage: {program} [OPTION]...{' [FILE]' if program == 'pellmar' else ''}\n"


OPTIONS = ("Options:\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n")


def cases(version):
    """(program, arguments, exit status, what standard output starts with, standard error)."""
    table = []
    for program in ("sonwick", "pellmar"):
        for args in (["--help"], ["-h"], ["-hv"], ["--version", "--help"]):
            table.append((program, args, 0, usage_line(program), ""))
        for args in (["--version"], ["-v"]):
            table.append((program, args, 0, f"{program} {version}\n", ""))
        for args, named in ((["--frob"], "--frob"), (["--frob=1"], "--frob"), (["-x"], "-x"),
                            (["-vx"], "-x"), (["--help", "--frob"], "--frob"),
                            (["--versio"], "--versio")):
            table.append((program, args, REFUSED, "",
                          f"{program}: unknown option '{named}'\n{hint(program)}"))
        table.append((program, ["--help=yes"], REFUSED, "",
                      f"{program}: option '--help' takes no value\n{hint(program)}"))
    # sonwick takes no argument at all; pellmar one FILE. After "--" everything is an argument,
    # an option's name included.
    none = " (it takes none)"
    one = " (one FILE at most)"
    for args, named in ((["tone.wav"], "tone.wav"), (["--", "--help"], "--help"),
                        (["-"], "-"), (["--help", "x"], "x")):
        table.append(("sonwick", args, REFUSED, "",
                      f"sonwick: unexpected argument '{named}'{none}\n{hint('sonwick')}"))
    for args, named in ((["a.wav", "b.wav"], "b.wav"), (["--", "a.wav", "--frob"], "--frob"),
                        (["--", "--help", "-v"], "-v"), (["--version", "a.wav", "b.wav"], "b.wav")):
        table.append(("pellmar", args, REFUSED, "",
                      f"pellmar: unexpected argument '{named}'{one}\n{hint('pellmar')}"))
    return table


def main():
    bin_dir, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    # No display of any kind: the command line must be read before a window is wanted.
    env = {name: value for name, value in os.environ.items()
           if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    failures = 0
    for program, args, status, out_start, err in cases(version):
        result = subprocess.run([os.path.join(bin_dir, program), *args], env=env,
                                capture_output=True, text=True, timeout=30)
        problems = []
        if result.returncode != status:
            problems.append(f"exit status {result.returncode}, expected {status}")
        if not result.stdout.startswith(out_start) or (out_start == "" and result.stdout):
            problems.append(f"standard output {result.stdout!r}, expected to start {out_start!r}")
        if result.stderr != err:
            problems.append(f"standard error {result.stderr!r}, expected {err!r}")
        print(f"{'FAIL' if problems else 'ok  '} {program} {' '.join(args)}")
        for problem in problems:
            print(f"     {problem}")
        failures += bool(problems)

    # The whole help of each program: usage, what it does, the options.
    for program in ("sonwick", "pellmar"):
        text = subprocess.run([os.path.join(bin_dir, program), "--help"], env=env,
                              capture_output=True, text=True, timeout=30).stdout
        lines = text.splitlines()
        complete = (text.startswith(usage_line(program)) and text.endswith("\n" + OPTIONS)
                    and len(lines) > 5 and lines[1] != "")
        if program == "pellmar":
            complete = complete and "LanternHarbourTune.wav" in text and "FILE" in text
        print(f"{'ok  ' if complete else 'FAIL'} {program} --help in full")
        if not complete:
            print(text)
        failures += not complete

    # With nothing to show a window on, a plain start says so and ends with 1.
    for program in ("sonwick", "pellmar"):
        result = subprocess.run([os.path.join(bin_dir, program)], env=env, capture_output=True,
                                text=True, timeout=30)
        expected = (f"{program}: no display to show the window on (neither DISPLAY nor "
                    "WAYLAND_DISPLAY is set)\n")
        refused = result.returncode == 1 and result.stderr == expected and result.stdout == ""
        print(f"{'ok  ' if refused else 'FAIL'} {program} with no display: "
              f"{result.returncode} {result.stderr!r}")
        failures += not refused

    # Output that cannot be written is no success.
    with open("/dev/full", "w") as full:
        result = subprocess.run([os.path.join(bin_dir, "sonwick"), "--version"], env=env,
                                stdout=full, stderr=subprocess.PIPE, text=True, timeout=30)
    written = result.returncode == 1 and result.stderr == "sonwick: cannot write to standard output\n"
    print(f"{'ok  ' if written else 'FAIL'} sonwick --version >/dev/full: "
          f"{result.returncode} {result.stderr!r}")
    failures += not written

    print(f"{failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
