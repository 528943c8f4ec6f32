"""Long wave files of a steady tone for pellmar's benchmarks and soak run, written fast: one second
of samples is made once and repeated, so an hour at 96 kHz (2.07 GB) takes seconds. A 64-bit
(RF64) file can be left sparse: its middle is a hole that takes no disk and reads as silence. The
same tone in AAC, MP3 and Opus is encoded for a minute by ffmpeg and its packets repeated."""

import math
import os
import struct
import subprocess

HERTZ = 441  # a whole number of cycles in a second at every rate: one second repeats seamlessly
LEVEL = 0.25  # of full scale: both channels mixed to one still do not clip
SOUNDED_SECONDS = 10  # a sparse file's sound at its start and at its end


def one_second(rate, bits, channels=2):
    """One second of the tone, every channel alike, as little-endian integer samples."""
    width = bits // 8
    top = (1 << (bits - 1)) - 1
    frame_bytes = []
    for i in range(rate):
        value = round(LEVEL * top * math.sin(2 * math.pi * HERTZ * i / rate))
        frame_bytes.append(value.to_bytes(width, "little", signed=True) * channels)
    return b"".join(frame_bytes)


def _format_chunk(rate, bits, channels):
    align = channels * bits // 8
    return b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * align, align, bits)


def write_tone(path, frames, rate=96000, bits=24, channels=2, sparse_rf64=False):
    """A file of `frames` frames of the tone; with sparse_rf64, a 64-bit file whose sizes are in
    its "ds64" chunk and whose sound is only its first and last SOUNDED_SECONDS. Gives its size in
    bytes."""
    data_bytes = frames * channels * bits // 8
    fmt = _format_chunk(rate, bits, channels)
    if sparse_rf64:
        ds64 = b"ds64" + struct.pack("<IQQQI", 28, 4 + 36 + len(fmt) + 8 + data_bytes, data_bytes,
                                     frames, 0)
        head = b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt + b"data" \
            + struct.pack("<I", 0xFFFFFFFF)
    else:
        head = b"RIFF" + struct.pack("<I", 4 + len(fmt) + 8 + data_bytes) + b"WAVE" + fmt \
            + b"data" + struct.pack("<I", data_bytes)
    second = one_second(rate, bits, channels)
    sounded = SOUNDED_SECONDS * len(second) if sparse_rf64 else data_bytes

    def write_up_to(f, done, end):
        while done < end:
            count = min(len(second), end - done)
            f.write(second[:count] if count < len(second) else second)
            done += count
        return done

    with open(path, "wb") as f:
        f.write(head)
        done = write_up_to(f, 0, min(sounded, data_bytes))
        if done < data_bytes:
            # The hole; the last seconds start on a whole second of the tone again.
            done = data_bytes - sounded
            f.seek(len(head) + done)
            write_up_to(f, done, data_bytes)
        # On the disk before any timing starts: writing gigabytes back while a program reads
        # would be a cost of that run alone.
        f.flush()
        os.fsync(f.fileno())
    return len(head) + data_bytes


# Codecs that the long-file benchmarks encode, by extension: ffmpeg's options and the rate.
ENCODINGS = {
    "m4a": (["-c:a", "aac", "-b:a", "160k"], 44100),
    "mp3": (["-c:a", "libmp3lame", "-b:a", "192k"], 44100),
    "opus": (["-c:a", "libopus", "-b:a", "128k"], 48000),
}
PIECE_SECONDS = 60


def write_encoded(path, seconds):
    """A stereo file of the tone encoded as its extension says (m4a: AAC, mp3, opus), `seconds`
    long in whole minutes, written by ffmpeg fast: one minute is encoded and its packets repeated.
    Gives its size in bytes."""
    extension = os.path.splitext(path)[1][1:]
    options, rate = ENCODINGS[extension]
    piece = f"{path}.piece.{extension}"
    quiet = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
    subprocess.run(quiet + ["-f", "lavfi", "-i",
                            f"sine=frequency={HERTZ}:sample_rate={rate}:duration={PIECE_SECONDS}",
                            "-ac", "2", "-af", f"volume={LEVEL}", *options, piece], check=True)
    subprocess.run(quiet + ["-stream_loop", str(seconds // PIECE_SECONDS - 1), "-i", piece,
                            "-c", "copy", path], check=True)
    os.remove(piece)
    with open(path, "rb") as f:
        os.fsync(f.fileno())
    return os.path.getsize(path)
