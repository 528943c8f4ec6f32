"""Delay from a press of pellmar's Play button to the first sound in the audio library's recorded
output, over a series of presses in one run of the whole program under an X server of its own.

usage: play_latency.py [BIN_DIR] [PRESSES] [--streamed | --encoded m4a|mp3|opus] [--idle]
(BIN_DIR defaults to build/bin)

With --idle each press comes IDLE_GAP_SECONDS after the one before, long enough for the program to
pause its idle device: the press then resumes it before the sound starts.

With --streamed the tone is followed by silence to make a file too long for one buffer, so each
press restarts a stream: the queue is refilled from the first frame before the source starts.
With --encoded the same minute is encoded by ffmpeg (AAC in M4A, MP3 or Opus) and its packets
repeated to an hour, named on the command line: each press rewinds the hour's decoder too.

The delay is measured to the moment the first sound's bytes reached the file, as a device would
have been handed them (the harness follows the file's growth). It includes the start of the
xdotool process that makes the click and the library's mixing in blocks of about 23 ms.
"""

import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
sys.path.insert(0, os.path.join(REPO, "bench", "pellmar"))
import harness  # noqa: E402
from recording import RATE, first_sound  # noqa: E402
from tone_file import ENCODINGS  # noqa: E402
from wave_file import read_wave, write_wave  # noqa: E402

TARGET_MS = 50
SOUND_SECONDS = 0.1
GAP_SECONDS = 0.35
# The device is paused at the second watch tick (a second apart) that finds the sound ended.
IDLE_GAP_SECONDS = 3.5
# Long enough to stream: more decoded samples than one buffer takes.
STREAMED_SECONDS = 30
ENCODED_SECONDS = 60  # the encoded minute, repeated ENCODED_REPEATS times
ENCODED_REPEATS = 60


def encode_hour(wave, extension):
    """The minute of the wave file encoded as the extension says and repeated to an hour."""
    options, _ = ENCODINGS[extension]
    piece, path = f"{wave}.piece.{extension}", f"{wave}.{extension}"
    quiet = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
    subprocess.run(quiet + ["-i", wave, *options, piece], check=True)
    subprocess.run(quiet + ["-stream_loop", str(ENCODED_REPEATS - 1), "-i", piece, "-c", "copy",
                            path], check=True)
    return path


def main():
    streamed = "--streamed" in sys.argv
    idle = "--idle" in sys.argv
    encoded = None
    args = [a for a in sys.argv[1:] if a not in ("--streamed", "--idle")]
    if "--encoded" in args:
        at = args.index("--encoded")
        encoded = args[at + 1]
        del args[at:at + 2]
    bin_dir = os.path.abspath(args[0] if args else os.path.join(REPO, "build", "bin"))
    presses = int(args[1]) if len(args) > 1 else 20
    with tempfile.TemporaryDirectory(prefix="pellmar-latency-") as folder:
        # A short tone that starts loud at once, so its first sample shows its start.
        tone = [int(12000 * math.cos(2 * math.pi * 1000 * i / RATE))
                for i in range(int(SOUND_SECONDS * RATE))]
        if streamed or encoded:
            seconds = ENCODED_SECONDS if encoded else STREAMED_SECONDS
            tone += [0] * int((seconds - SOUND_SECONDS) * RATE)
        tune = os.path.join(folder, "LanternHarbourTune.wav")
        write_wave(tune, tone)
        file_args = [encode_hour(tune, encoded)] if encoded else []
        output = os.path.join(folder, "out.wav")
        moments = []
        with harness.Session("pellmar", bin_dir=bin_dir, cwd=folder, output=output,
                             track_growth=True, args=file_args) as session:
            window = session.wait_window()
            time.sleep(IDLE_GAP_SECONDS if idle else 0.3)
            for _ in range(presses):
                moments.append(session.press(window))
                time.sleep(IDLE_GAP_SECONDS if idle else GAP_SECONDS)
            # The place of each press in the recording, read while the growth is followed.
            places = [session.frames_written_by(moment - 0.05) for moment in moments]
            code = session.close(window)
            if code != 0:
                sys.exit(f"pellmar ended with {code}")
            _, _, frames = read_wave(output)
            recording = frames[0]
            delays = []
            for moment, at in zip(moments, places):
                # Looked for from a little before the press, so that an early sound is not missed.
                onset = first_sound(recording, start=at)
                if onset is None:
                    sys.exit(f"no sound after the press at frame {at}")
                delays.append((session.moment_written(onset) - moment) * 1000)
    delays.sort()
    print(f"presses: {len(delays)}; delays ms: {', '.join(f'{d:.0f}' for d in delays)}")
    print(f"delay ms: min {delays[0]:.1f}  median {statistics.median(delays):.1f}  "
          f"p90 {delays[math.ceil(0.9 * len(delays)) - 1]:.1f}  max {delays[-1]:.1f}")
    print(f"target: {TARGET_MS} ms or less -> "
          f"{'met' if statistics.median(delays) <= TARGET_MS else 'NOT met'} (median)")


if __name__ == "__main__":
    main()
