"""pellmar maps FFmpeg's libraries only for a file that needs them: the program itself needs none
of them (readelf, ldd), its module of FFmpeg's decoder needs them and exports its table's function
alone, a start on the tune maps neither the module nor FFmpeg, a start on an AAC file in M4A loads
the module from beside the program and opens the file with no report, and the program copied to a
folder without its module refuses that file, an MP3 after junk bytes that only FFmpeg finds and an
ALAC file in CAF that libsndfile refuses, in words that name the module, and goes on.

usage: decoder_module_test.py BIN_DIR MODULE
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

FFMPEG = re.compile(r"lib(avformat|avcodec|avutil|swresample)\.so")


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed: {result.stderr}")
    return result.stdout


def mapped(session):
    """The files of the libraries mapped into the running program."""
    with open(f"/proc/{session.proc.pid}/maps") as maps:
        return {line.split()[-1] for line in maps if ".so" in line}


def main():
    bin_dir, module = os.path.abspath(sys.argv[1]), os.path.realpath(sys.argv[2])
    program = os.path.join(bin_dir, "pellmar")

    for tool in (["readelf", "-d"], ["ldd"]):
        found = FFMPEG.findall(run(*tool, program))
        assert not found, f"{' '.join(tool)} {program} shows FFmpeg's libraries: {found}"
    needed = set(FFMPEG.findall(run("readelf", "-d", module)))
    assert needed == {"avformat", "avcodec", "avutil", "swresample"}, needed
    exported = run("nm", "-D", "--defined-only", module).split()[2::3]
    assert exported == ["pellmar_ffmpeg_module"], exported
    print("pellmar needs none of FFmpeg's libraries; the module needs all four and exports "
          "its table's function alone")

    with tempfile.TemporaryDirectory(prefix="pellmar-module-") as folder, \
            harness.XServer() as x:
        with harness.Session("pellmar", bin_dir, x_server=x) as session:
            window = session.wait_window()
            session.press(window)
            libraries = mapped(session)
            session.finish(window)
        assert not [path for path in libraries if FFMPEG.search(path) or path == module], (
            f"the tune maps FFmpeg's decoder: {sorted(libraries)}")
        print(f"the tune: {len(libraries)} libraries mapped, none of FFmpeg's")

        aac = os.path.join(folder, "tone.m4a")
        run("ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=d=1", "-c:a",
            "aac", aac)
        with harness.Session("pellmar", bin_dir, x_server=x, args=[aac]) as session:
            window = session.wait_window()

            def module_mapped():
                libraries = mapped(session)
                return libraries if module in libraries else None

            libraries = harness.wait_until(module_mapped, "the module mapped")
            session.finish(window)
        assert [path for path in libraries if FFMPEG.search(path)], sorted(libraries)
        print(f"an AAC file: {len(libraries)} libraries mapped, the module from {module}")

        # An MP3 after junk bytes, which no row of the decoder table knows by its first bytes:
        # libsndfile does not find its sound, FFmpeg's decoder does.
        mp3 = os.path.join(folder, "after-junk.mp3")
        run("ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=d=1", "-c:a",
            "libmp3lame", mp3)
        with open(mp3, "rb") as sound:
            frames = sound.read()
        with open(mp3, "wb") as sound:
            sound.write(b"junk" * 250 + frames)

        # ALAC in CAF as FFmpeg writes it, which libsndfile reads first and refuses.
        caf = os.path.join(folder, "tone.caf")
        run("ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=d=1", "-c:a",
            "alac", caf)

        # The program alone in a folder, without its module: the AAC file, the MP3 and the CAF
        # file are refused in words that name the module and why it could not be loaded (after
        # libsndfile's reason for the CAF file), and the program goes on.
        alone = os.path.join(folder, "bin")
        os.mkdir(alone)
        shutil.copy(program, alone)
        missing = os.path.normpath(os.path.join(alone, os.path.relpath(module, bin_dir)))
        why = f"could not be loaded: {missing}: cannot open shared object file: No such file or directory"
        for path, reason in (
                (aac, "its first bytes are those of MP4, M4A or 3GP, whose decoder " + why),
                (mp3, "it is in none of the formats read without FFmpeg's decoder, and that "
                      "decoder " + why),
                (caf, "its first bytes are those of CAF, but it cannot be read: supported file "
                      "format but unsupported encoding; FFmpeg's decoder, which reads more of "
                      "them, " + why)):
            with harness.Session("pellmar", alone, x_server=x, args=[path]) as session:
                reports = harness.Reports(session)
                reports.watch(0, expect=True)
                assert reports.count == 1, f"{reports.count} report boxes, expected 1"
                code = session.close(session.wait_window())
                stderr = session.stderr()
            line = f"pellmar: The sound file {path} cannot be played: {reason}\n"
            assert code == 0, f"pellmar ended with {code}:\n{stderr}"
            assert line in stderr, f"standard error lacks {line!r}:\n{stderr}"
            print(f"without its module: {line.strip()}")
    print("ok")


if __name__ == "__main__":
    main()
