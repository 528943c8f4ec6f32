"""Each program on the desktop's media controls, met on a session bus of the test's own by the real
clients a desktop has (playerctl, busctl, gdbus, dbus-monitor), under an X server of its own, with
the audio library recording what it plays to a wave file.

pellmar: its name on the bus, and a second instance's; for each file of a table (wave in one
buffer and streamed, FLAC, MP3 with and without a table of contents, AAC in M4A with an edit list,
Opus): opened over the bus, played, paused, sent to a place while paused and played on from there,
each as heard in the recording, the jump landing on the frame where the ffmpeg program's full
reading of the file places it, to the sample, and the position read against what was heard; stop;
a relative jump; the sound's own end; the media keys; a refused file that leaves the sound as it
was; the properties' types as busctl and gdbus read them; and dbus-monitor's record: a Seeked
signal for each jump and no other, no position in PropertiesChanged, the artists as lists.

sonwick: play, pause and stop as its button does, the button following (a click after a pause
plays); its volume as the Volume slider, both ways; the tone's pitch as its title, signalled when
the Frequency slider moves; the media keys; a second instance.

usage: media_controls_test.py BIN_DIR pellmar|sonwick
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
import session_bus  # noqa: E402
from session_bus import PLAYER  # noqa: E402
from wave_file import read_wave, write_wave  # noqa: E402

RATE = 48000
# Long enough that every file streams (more than a mebibyte decoded), and a jump crosses many of
# its packets; the short one fits one buffer.
LONG_SECONDS = 15
SHORT_SECONDS = 4
ROOT = "org.mpris.MediaPlayer2"
# How far a sample heard may lie from the ffmpeg program's, in 16-bit steps: the same frames of a
# lossless file; for a lossy one the decoder's pre-roll after a jump. One frame off a sweep of
# 300 Hz and more at this level lies some 470 steps away.
LOSSLESS = 2
LOSSY = 140
# How long a stretch after a jump is held against the other reading, in frames.
COMPARED = 2400
# The position read over the bus, against the frames heard when it was read: the output's own
# period (the library mixes and hands it a thousand frames at a time) and the read's round trip.
POSITION_SLACK = 0.03

print_lines = []


def check(ok, text):
    print_lines.append(("ok   " if ok else "FAIL ") + text)
    print(print_lines[-1], flush=True)
    return ok


def sweep(seconds, low=300.0, high=3000.0, peak=12000):
    """A mono sweep: no stretch of it looks like another, nor like itself a frame later."""
    import math
    samples = []
    for i in range(int(seconds * RATE)):
        t = i / RATE
        phase = 2 * math.pi * (low * t + (high - low) * t * t / (2 * seconds))
        samples.append(int(peak * math.sin(phase)))
    return samples


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *map(str, args)], check=True)


def full_reading(path):
    """The ffmpeg program's reading of the whole file, in 16-bit steps."""
    import array
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "f32le", "-ac",
                          "1", "-"], check=True, capture_output=True).stdout
    values = array.array("f")
    values.frombytes(raw[:len(raw) - len(raw) % 4])
    return [v * 32768.0 for v in values]


def file_uri(path):
    from urllib.parse import quote
    return "file://" + quote(os.path.abspath(path))


# name, file, target of the jump (seconds), tolerance
def make_files(folder):
    long_wav = os.path.join(folder, "sweep long.wav")
    write_wave(long_wav, sweep(LONG_SECONDS), rate=RATE)
    short_wav = os.path.join(folder, "sweep.wav")
    write_wave(short_wav, sweep(SHORT_SECONDS), rate=RATE)
    files = [("wave in one buffer", short_wav, 2.7, LOSSLESS),
             ("wave streamed", long_wav, 9.4, LOSSLESS)]
    # The MP3 file holds a picture of its cover.
    cover = os.path.join(folder, "cover picture.png")
    ffmpeg("-f", "lavfi", "-i", "color=c=0x336699:s=64x48", "-frames:v", "1", cover)
    with_cover = ["-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
                  "attached_pic"]
    for name, options, extension, tolerance in (
            ("FLAC", ["-c:a", "flac"], "flac", LOSSLESS),
            ("MP3 with a table of contents",
             [*with_cover, "-c:a", "libmp3lame", "-q:a", "2", "-id3v2_version", "3"], "mp3",
             LOSSY),
            ("MP3 without one", ["-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"],
             "mp3", LOSSY),
            ("AAC in M4A with an edit list", ["-c:a", "aac", "-b:a", "128k"], "m4a", LOSSY),
            ("Opus", ["-c:a", "libopus", "-b:a", "96k"], "opus", LOSSY)):
        path = os.path.join(folder, name.replace(" ", "-") + "." + extension)
        # The inputs first, then what the output is and what its tags say.
        inputs = options[:options.index("-map")] if "-map" in options else []
        ffmpeg("-i", long_wav, *inputs, "-metadata", f"title={name}", "-metadata",
               "artist=The Sweepers", "-metadata", "album=Test Tones", *options[len(inputs):],
               path)
        files.append((name, path, 9.4, tolerance))
    return files, cover


def check_cover(session, bus, player, cover):
    """The cover of the file loaded: a file of its own in the session's runtime folder, of the
    user's alone, holding the picture as the file holds it."""
    from urllib.parse import unquote, urlparse
    url = bus.playerctl(*player, "metadata", "mpris:artUrl", check=False)
    path = unquote(urlparse(url).path)
    ok = check(url.startswith("file://") and os.path.dirname(path) == session.env["XDG_RUNTIME_DIR"],
               f"the cover at {url}")
    if ok:
        with open(path, "rb") as f, open(cover, "rb") as g:
            ok &= check(f.read() == g.read(), "the cover's picture as the file holds it")
        ok &= check(os.stat(path).st_mode & 0o777 == 0o600, "the cover's file the user's alone")
    return ok, path


def landing(recording, start, oracle, target, tolerance):
    """Where the sound after the pause that follows `start` in the recording lands in the other
    reading: the lag at which it matches, within the tolerance, over COMPARED frames; None where it
    matches nowhere near target. The pause leaves exact zeros; the sound starts with the first
    sample after them (or, where the other reading itself holds a zero there, one or two before)."""
    zeros = 0
    resume = None
    for at in range(start, len(recording)):
        if recording[at] == 0:
            zeros += 1
        elif zeros >= 1000:
            resume = at
            break
        else:
            zeros = 0
    if resume is None:
        return None, "no sound after a pause in the recording"
    best = None
    for begin in (resume, resume - 1, resume - 2):
        for lag in range(target - 40, target + 41):
            if lag < 0 or lag + COMPARED > len(oracle) or begin + COMPARED > len(recording):
                continue
            error = max(abs(recording[begin + i] - oracle[lag + i]) for i in range(COMPARED))
            if best is None or error < best[0]:
                best = (error, lag, begin)
    if best is None or best[0] > tolerance:
        return None, f"best match {best}"
    return best[1], best


def pellmar(bin_dir):
    ok = True
    with tempfile.TemporaryDirectory(prefix="media-controls-") as folder, \
            session_bus.SessionBus() as bus:
        files, cover = make_files(folder)
        output = os.path.join(folder, "out.wav")
        env = {"DBUS_SESSION_BUS_ADDRESS": bus.address}
        with harness.Session("pellmar", bin_dir, cwd=folder, output=output, env=env,
                             frequency=RATE, track_growth=True, args=[files[0][1]]) as session:
            reports = harness.Reports(session)
            window = session.wait_window()
            bus.wait_player("pellmar")
            player = ("-p", "pellmar")
            service = f"{ROOT}.pellmar"
            ok &= check(bus.playerctl(*player, "status") == "Stopped", "loaded and stopped")
            jumps = 0
            heard = []  # (name, where its pause begins in the recording, target frame, tolerance)
            positions = []
            for number, (name, path, seconds, tolerance) in enumerate(files):
                if number > 0:
                    bus.playerctl(*player, "open", file_uri(path))
                harness.wait_until(
                    lambda: bus.playerctl(*player, "metadata", "xesam:url") == file_uri(path),
                    f"{name} loaded", seen=lambda: session.stderr())
                start = len(session.recording())
                bus.playerctl(*player, "play")
                bus.wait_status("pellmar", "Playing")
                session.wait_recording(lambda r: len(r) - start > RATE // 3, f"{name} heard")
                bus.playerctl(*player, "pause")
                bus.wait_status("pellmar", "Paused")
                held = bus.playerctl(*player, "position")
                paused_at = len(session.recording())
                session.wait_recording(lambda r: len(r) - paused_at > RATE // 20, "the pause")
                ok &= check(bus.playerctl(*player, "position") == held,
                            f"{name}: the pause holds the place ({held} s)")
                target = round(seconds * RATE)
                bus.playerctl(*player, "position", f"{seconds}")
                jumps += 1
                ok &= check(abs(float(bus.playerctl(*player, "position")) - seconds) < 1e-5,
                            f"{name}: paused at {seconds} s after the jump")
                bus.playerctl(*player, "play")
                resumed = len(session.recording())
                session.wait_recording(lambda r: len(r) - resumed > RATE // 2,
                                       f"{name} played on")
                before = time.monotonic()
                position = float(bus.playerctl(*player, "position"))
                after = time.monotonic()
                positions.append((name, position, before, after))
                heard.append((name, path, paused_at, target, tolerance))
            bus.playerctl(*player, "stop")
            bus.wait_status("pellmar", "Stopped")
            ok &= check(float(bus.playerctl(*player, "position")) == 0, "stopped at the start")

            # A relative jump, forward from where it plays.
            bus.playerctl(*player, "play")
            bus.wait_status("pellmar", "Playing")
            was = float(bus.playerctl(*player, "position"))
            bus.playerctl(*player, "position", "5+")
            jumps += 1
            now = float(bus.playerctl(*player, "position"))
            ok &= check(4.999 <= now - was < 5.5,
                        f"a jump of 5 s on from {was:.3f} s: at {now:.3f} s")

            # The media keys, with the window focused and no key daemon.
            for key, status in (("XF86AudioPause", "Paused"), ("XF86AudioPlay", "Playing"),
                                ("XF86AudioStop", "Stopped"), ("XF86AudioPlay", "Playing")):
                session.key(window, key)
                bus.wait_status("pellmar", status)
            check(True, "the media keys pause, play and stop")

            # A file that cannot be opened is refused in words; the sound stays.
            url = bus.playerctl(*player, "metadata", "xesam:url")
            refusal = subprocess.run(
                ["gdbus", "call", "--address", bus.address, "--dest", service, "--object-path",
                 session_bus.MPRIS_PATH, "--method", f"{PLAYER}.OpenUri", file_uri(folder)],
                capture_output=True, text=True).stderr.strip()
            reports.watch(2, expect=True)
            ok &= check("org.freedesktop.DBus.Error.Failed" in refusal and folder in refusal and
                        "directory" in refusal, f"a folder refused in words: {refusal}")
            ok &= check(bus.playerctl(*player, "metadata", "xesam:url") == url and
                        bus.playerctl(*player, "status") == "Playing", "the sound kept")

            # The sound's own end, from a jump just before it.
            bus.playerctl(*player, "open", file_uri(files[0][1]))
            harness.wait_until(lambda: bus.playerctl(*player, "metadata", "xesam:url") ==
                               file_uri(files[0][1]), "the short file loaded again")
            bus.playerctl(*player, "play")
            bus.wait_status("pellmar", "Playing")
            bus.playerctl(*player, "position", f"{SHORT_SECONDS - 0.5}")
            jumps += 1
            bus.wait_status("pellmar", "Stopped")
            check(True, "the sound's own end told as Stopped")

            # The types on the bus, of the tagged file.
            bus.playerctl(*player, "open", file_uri(files[2][1]))
            harness.wait_until(lambda: bus.playerctl(*player, "metadata", "xesam:url") ==
                               file_uri(files[2][1]), "the FLAC file loaded")
            types = session_bus.metadata_types(bus, service)
            expected = {"mpris:trackid": "o", "mpris:length": "x", "xesam:url": "s",
                        "xesam:title": "s", "xesam:artist": "as", "xesam:album": "s"}
            ok &= check(all(types.get(k, ("?",))[0] == t for k, t in expected.items()),
                        f"metadata types {types}")
            ok &= check(types.get("xesam:artist", (None, None))[1] == ["The Sweepers"],
                        "the artists, a list")
            ok &= check(types.get("mpris:length", (None, 0))[1] == LONG_SECONDS * 1000000,
                        "the length in microseconds")
            # The MP3 file's cover, gone with the next sound.
            bus.playerctl(*player, "open", file_uri(files[3][1]))
            harness.wait_until(lambda: bus.playerctl(*player, "metadata", "xesam:url") ==
                               file_uri(files[3][1]), "the MP3 file loaded")
            shown, picture = check_cover(session, bus, player, cover)
            ok &= shown
            bus.playerctl(*player, "open", file_uri(files[2][1]))
            harness.wait_until(lambda: bus.playerctl(*player, "metadata", "xesam:url") ==
                               file_uri(files[2][1]), "the FLAC file loaded again")
            ok &= check(not os.path.exists(picture), "the cover's file removed with its sound")
            for interface, name, signature in ((PLAYER, "Position", "x"), (PLAYER, "Volume", "d"),
                                               (PLAYER, "PlaybackStatus", "s"),
                                               (PLAYER, "CanSeek", "b"),
                                               (ROOT, "SupportedMimeTypes", "as"),
                                               (ROOT, "DesktopEntry", "s")):
                read = session_bus.read_property(bus, service, interface, name)
                ok &= check(read[0] == signature, f"{name}: {read}")
            introspected = bus.run("gdbus", "introspect", "--address", bus.address, "--dest",
                                   service, "--object-path", session_bus.MPRIS_PATH)
            for line in ("readonly x Position", "readonly a{sv} Metadata", "readwrite d Volume",
                         "Seeked(x Position)", "Seek(in  x Offset)",
                         "SetPosition(in  o TrackId,", "OpenUri(in  s Uri)",
                         "readonly as SupportedUriSchemes"):
                ok &= check(line in introspected, f"introspected: {line}")

            # A second instance takes a name of its own.
            # On an X server of its own, where its window is the only one of its title.
            with harness.Session("pellmar", bin_dir, cwd=folder, env=env,
                                 args=[files[0][1]]) as second:
                bus.wait_player(f"pellmar.instance{second.proc.pid}")
                ok &= check("pellmar" in bus.players(), f"two instances: {sorted(bus.players())}")
                second.close(second.wait_window())
            # A cover shown when the program ends goes with it.
            bus.playerctl(*player, "open", file_uri(files[3][1]))
            harness.wait_until(lambda: bus.playerctl(*player, "metadata", "mpris:artUrl",
                                                     check=False), "the MP3 file's cover again")
            runtime = session.env["XDG_RUNTIME_DIR"]
            reports.finish(window)
            ok &= check(not [name for name in os.listdir(runtime) if "cover" in name],
                        f"no cover left in {runtime} at the end")

        _, _, channels = read_wave(output)
        recording = channels[0]
        for (name, path, paused_at, target, tolerance), (_, position, before, after) in zip(
                heard, positions):
            lag, seen = landing(recording, paused_at, full_reading(path), target, tolerance)
            ok &= check(lag == target, f"{name}: the jump to frame {target} lands on frame {lag} "
                                       f"of the ffmpeg program's reading (error, lag, begin: "
                                       f"{seen})")
            if lag is None:
                continue
            # The frames heard from the jump's frame on, by when the position was asked, and
            # by when it had been answered: as the recording's watch last saw it before the one,
            # and first saw it after the other, however late a busy machine let it look.
            begin = seen[2]
            earliest = (target + session.frames_written_by(before) - begin) / RATE
            latest = (target + session.frames_written_after(after) - begin) / RATE
            ok &= check(earliest - POSITION_SLACK <= position <= latest + POSITION_SLACK,
                        f"{name}: position {position:.4f} s read while {earliest:.4f} to "
                        f"{latest:.4f} s had been heard")
        ok &= check_signals(bus, jumps)
    return ok


def check_signals(bus, jumps):
    """dbus-monitor's record: one Seeked for each jump and no other, no position among the
    properties changed, the artists of every Metadata signalled as a list."""
    ok = True
    signals = bus.signals()
    seeked = [body for member, body in signals if member == "Seeked"]
    ok &= check(len(seeked) == jumps, f"{len(seeked)} Seeked signals for {jumps} jumps")
    changed = [body for member, body in signals if member == "PropertiesChanged"]
    ok &= check(not any('string "Position"' in line for body in changed for line in body),
                f"no position among {len(changed)} PropertiesChanged")
    artists = [body[i + 1] for body in changed for i, line in enumerate(body)
               if line == 'string "xesam:artist"']
    ok &= check(bool(artists) and all(line.startswith("variant") and "array [" in line
                                      for line in artists),
                f"the artists signalled as lists: {artists}")
    return ok


def sonwick(bin_dir):
    ok = True
    with tempfile.TemporaryDirectory(prefix="media-controls-") as folder, \
            session_bus.SessionBus() as bus:
        output = os.path.join(folder, "out.wav")
        env = {"DBUS_SESSION_BUS_ADDRESS": bus.address}
        with harness.Session("sonwick", bin_dir, output=output, env=env) as session:
            window = session.wait_window()
            bus.wait_player("sonwick")
            player = ("-p", "sonwick")
            title = lambda: bus.playerctl(*player, "metadata", "xesam:title")  # noqa: E731
            ok &= check(bus.playerctl(*player, "status") == "Stopped", "stopped at the start")
            ok &= check(title() == "Sine tone, 220 Hz", f"its title: {title()}")
            ok &= check(session_bus.read_property(bus, f"{ROOT}.sonwick", PLAYER, "CanSeek") ==
                        ("b", False), "no jumps")
            ok &= check(float(bus.playerctl(*player, "volume")) == 0.5,
                        "the Volume slider's 20000 is half its range")

            start = len(session.recording())
            bus.playerctl(*player, "play")
            bus.wait_status("sonwick", "Playing")
            session.wait_recording(lambda r: len(r) - start > 4410 and max(r[-2000:]) > 15000,
                                   "the tone")
            # The volume over the bus moves the slider, which the tone follows.
            bus.playerctl(*player, "volume", "1.0")
            louder = len(session.recording())
            session.wait_recording(
                lambda r: len(r) - louder > 8820 and max(r[-2000:]) >= 29900, "the louder tone")
            ok &= check(float(bus.playerctl(*player, "volume")) == 1.0, "the slider at its end")

            # The Frequency slider moved from the keyboard: the title follows, and is signalled.
            session.key(window, "Tab", "Tab", "Right")
            harness.wait_until(lambda: title() == "Sine tone, 220.5 Hz", "the new pitch's title",
                               seen=title)
            bus.wait_signal(lambda member, body: any("Sine tone, 220.5 Hz" in line
                                                     for line in body), "the title signalled")
            check(True, "the pitch's title signalled")

            # Pause stops the tone as the button does, and the button follows: a click plays.
            bus.playerctl(*player, "pause")
            bus.wait_status("sonwick", "Stopped")
            stopped = len(session.recording())
            session.wait_recording(lambda r: len(r) - stopped > 8820 and max(map(abs, r[-4410:]))
                                   == 0, "the tone stopped")
            session.press(window)
            bus.wait_status("sonwick", "Playing")
            check(True, "a click after the pause plays")
            bus.playerctl(*player, "stop")
            bus.wait_status("sonwick", "Stopped")
            for key, status in (("XF86AudioPlay", "Playing"), ("XF86AudioStop", "Stopped")):
                session.key(window, key)
                bus.wait_status("sonwick", status)
            check(True, "the media keys play and stop")

            # On an X server of its own, where its window is the only one of its title.
            with harness.Session("sonwick", bin_dir, env=env) as second:
                bus.wait_player(f"sonwick.instance{second.proc.pid}")
                ok &= check("sonwick" in bus.players(), f"two instances: {sorted(bus.players())}")
                second.close(second.wait_window())
            # Raise, and Quit, which closes the window as its close button does.
            for method in ("Raise", "Quit"):
                bus.run("gdbus", "call", "--address", bus.address, "--dest", f"{ROOT}.sonwick",
                        "--object-path", session_bus.MPRIS_PATH, "--method", f"{ROOT}.{method}")
            code = session.wait_exit()
            ok &= check(code == 0, f"Quit ended it with {code}")
        signals = bus.signals()
        ok &= check(not any(member == "Seeked" for member, _ in signals), "no jumps signalled")
        ok &= check(not any('string "Position"' in line for _, body in signals for line in body),
                    "no position signalled")
    return ok


def main():
    bin_dir, program = os.path.abspath(sys.argv[1]), sys.argv[2]
    ok = pellmar(bin_dir) if program == "pellmar" else sonwick(bin_dir)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
