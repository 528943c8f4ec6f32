"""pellmar as a whole plays a mu-law file, a 24-bit file and an AAC file in M4A named on its command
line as they hold: each file, written by sox (the AAC one encoded by ffmpeg from sox's), is played
by a press under an X server of its own, the audio library recording what it plays to a wave file,
and the recording is set against another decoder's reading of the file (sox's; faad's for AAC).

usage: encodings_program_test.py BIN_DIR
"""

import array
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from recording import RATE, first_sound  # noqa: E402

SECONDS = 0.6

# name: (sox's options for the file, ffmpeg's to encode it into an M4A named on the command line or
# None, how far a recorded sample may lie from the decoding). mu-law decodes to 16-bit values that
# the 16-bit recording holds exactly; 24-bit samples are played as floating point and rounded to
# the recording's 16 bits, as the decoding is here; two decoders of AAC differ by a few steps.
FILES = {
    "mu-law": (["-e", "u-law"], None, 0),
    "24-bit": (["-e", "signed", "-b", "24"], None, 1),
    "AAC in M4A": (["-e", "signed", "-b", "16"], ["-c:a", "aac", "-b:a", "128k"], 40),
}


def sox(*args):
    result = subprocess.run(["sox", *args], capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"sox {' '.join(args)} failed: {result.stderr.decode()}"
                             " (./scripts/test installs sox)")
    return result.stdout


def run(*command):
    result = subprocess.run(command, capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed: {result.stderr.decode()}"
                             " (./scripts/test installs it)")


def decoded(path):
    """sox's decoding of the file in 16-bit steps, rounded to the nearest, without dither."""
    floats = array.array("f")
    floats.frombytes(sox("-D", path, "-t", "f32", "-"))
    return [max(-32768, min(32767, round(value * 32768))) for value in floats]


def faad_decoded(path, folder):
    """faad's decoding of an AAC file, mixed to mono as sox reads it (faad writes mono AAC as two
    alike channels)."""
    out = os.path.join(folder, "faad.wav")
    run("faad", "-q", "-b", "4", "-o", out, path)
    floats = array.array("f")
    floats.frombytes(sox("-D", out, "-t", "f32", "-c", "1", "-"))
    return [max(-32768, min(32767, round(value * 32768))) for value in floats]


def aligned(recording, expected):
    """Where the expected sound starts in the recording: at its first sound, give or take a few
    samples for the quiet start of a sweep."""
    onset = first_sound(recording, threshold=0)
    first = first_sound(expected, threshold=0)
    assert onset is not None, "nothing was played"
    candidates = range(onset - first - 4, onset - first + 5)
    return min(candidates, key=lambda at: sum(
        abs(recording[at + i] - expected[i]) for i in range(2000) if 0 <= at + i < len(recording)))


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    for name, (encoding, encoder, tolerance) in FILES.items():
        with tempfile.TemporaryDirectory(prefix="pellmar-encodings-") as folder:
            path = os.path.join(folder, "LanternHarbourTune.wav")
            # A rising sweep, so that no stretch of it looks like another, with a fade at the end.
            sox("-D", "-n", "-r", str(RATE), "-c", "1", *encoding, path,
                "synth", str(SECONDS), "sine", "300-3000", "fade", "0", str(SECONDS), "0.05",
                "gain", "-2")
            args = []
            if encoder:
                # Encoded from the sweep and named on the command line, the tune's file removed.
                m4a = os.path.join(folder, "sweep.m4a")
                run("ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path, *encoder, m4a)
                os.remove(path)
                expected, args = faad_decoded(m4a, folder), [m4a]
            else:
                expected = decoded(path)
            output = os.path.join(folder, "out.wav")
            recording = harness.record_one_press("pellmar", bin_dir, output, cwd=folder,
                                                 args=args)

        at = aligned(recording, expected)
        assert at + len(expected) <= len(recording), f"{name}: the recording ends too soon"
        errors = [abs(recording[at + i] - expected[i]) for i in range(len(expected))]
        worst = max(range(len(errors)), key=errors.__getitem__)
        print(f"{name}: {len(expected)} samples from sample {at}, largest difference "
              f"{errors[worst]} at {worst}")
        assert errors[worst] <= tolerance, (
            f"{name}: sample {worst} played as {recording[at + worst]}, decoded as "
            f"{expected[worst]}")
        assert first_sound(recording[at + len(expected) + 16:], threshold=0) is None, (
            f"{name}: something played after the sound's end")
    print("ok")


if __name__ == "__main__":
    main()
