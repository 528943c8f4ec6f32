"""16-bit PCM wave files: the one writer of the Python tests and benchmarks, and the one reader of
the recordings that the audio library's wave-file output makes."""

import array


def write_wave(path, samples, rate=44100, channels=1):
    """A plain 16-bit PCM file of the samples given (interleaved where there are several
    channels)."""
    data = array.array("h", samples).tobytes()
    block = 2 * channels
    fmt = (b"fmt " + (16).to_bytes(4, "little") + (1).to_bytes(2, "little")
           + channels.to_bytes(2, "little") + rate.to_bytes(4, "little")
           + (rate * block).to_bytes(4, "little") + block.to_bytes(2, "little")
           + (16).to_bytes(2, "little"))
    body = b"WAVE" + fmt + b"data" + len(data).to_bytes(4, "little") + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + len(body).to_bytes(4, "little") + body)


def read_wave(path):
    """(rate, channels, frames) of a 16-bit wave file, frames being one array of samples per
    channel.

    The library fills in the header's sizes only when it closes the device, so a recording whose
    program did not close it yet still reads: the data then runs to the end of the file, whole
    frames of it."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a wave file")
    pos, rate, channels, bits, samples = 12, None, None, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        body = pos + 8
        if cid == b"fmt ":
            channels = int.from_bytes(data[body + 2:body + 4], "little")
            rate = int.from_bytes(data[body + 4:body + 8], "little")
            bits = int.from_bytes(data[body + 14:body + 16], "little")
        elif cid == b"data":
            end = len(data) if size == 0 or body + size > len(data) else body + size
            samples = memoryview(data)[body:end]
            break
        pos = body + size + (size & 1)
    if bits != 16 or not channels or samples is None:
        raise ValueError(f"{path}: expected 16-bit samples and a data chunk")
    values = array.array("h")
    values.frombytes(samples[:len(samples) - len(samples) % (2 * channels)])
    # A long mono recording is kept as the one array it is read into.
    frames = [values] if channels == 1 else [values[c::channels] for c in range(channels)]
    return rate, channels, frames
