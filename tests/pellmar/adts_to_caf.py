#!/usr/bin/env python3
"""Puts the AAC frames of an ADTS file, unchanged, into a CAF file, as players' own tools write
AAC there and as no program in Debian does: the description, the decoder's configuration as an
MPEG-4 elementary stream descriptor, the table of the packets' sizes and the packets.

    adts_to_caf.py IN.aac OUT.caf [PRIMING]

PRIMING, the encoder's delay in frames, goes into the packet table (1,024 by default, the delay
of FFmpeg's AAC encoder); the sound's length there is the packets' frames less it.
"""
import struct
import sys

FRAMES_PER_PACKET = 1024
RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350]


def frames_of(data):
    """The ADTS frames' payloads, and the first header's profile, rate index and channels."""
    packets, at, head = [], 0, None
    while at + 7 <= len(data):
        if data[at] != 0xFF or (data[at + 1] & 0xF6) != 0xF0:
            raise SystemExit(f"adts_to_caf: no ADTS frame at byte {at}")
        protected = not (data[at + 1] & 1)
        length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
        header = 9 if protected else 7
        if head is None:
            head = (data[at + 2] >> 6, (data[at + 2] >> 2) & 15,
                    ((data[at + 2] & 1) << 2) | (data[at + 3] >> 6))
        packets.append(data[at + header:at + length])
        at += length
    if head is None:
        raise SystemExit("adts_to_caf: no frames")
    return packets, head


def descriptor(tag, body):
    """An MPEG-4 descriptor with its size in the four-byte form."""
    size = len(body)
    return bytes([tag, 0x80 | (size >> 21) & 0x7F, 0x80 | (size >> 14) & 0x7F,
                  0x80 | (size >> 7) & 0x7F, size & 0x7F]) + body


def length_code(value):
    """A packet table's number: seven bits a byte, the highest first, the last without its flag."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def chunk(kind, body):
    return kind + struct.pack(">q", len(body)) + body


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    priming = int(sys.argv[3]) if len(sys.argv) == 4 else 1024
    with open(sys.argv[1], "rb") as f:
        packets, (profile, rate_index, channels) = frames_of(f.read())
    rate = RATES[rate_index]
    config = struct.pack(">H", ((profile + 1) << 11) | (rate_index << 7) | (channels << 3))
    decoder = descriptor(4, bytes([0x40, 0x15]) + bytes(3) + struct.pack(">II", 0, 0) +
                         descriptor(5, config))
    stream = descriptor(3, struct.pack(">HB", 0, 0) + decoder + descriptor(6, b"\x02"))
    cookie = b"\0\0\0\0" + stream  # the esds box's version and flags, then its descriptor
    frames = len(packets) * FRAMES_PER_PACKET
    table = struct.pack(">qqii", len(packets), frames - priming, priming, 0)
    table += b"".join(length_code(len(p)) for p in packets)
    desc = struct.pack(">d4sIIIII", float(rate), b"aac ", profile + 1, 0, FRAMES_PER_PACKET,
                       channels, 0)
    with open(sys.argv[2], "wb") as f:
        f.write(b"caff" + struct.pack(">HH", 1, 0))
        f.write(chunk(b"desc", desc))
        f.write(chunk(b"kuki", cookie))
        f.write(chunk(b"pakt", table))
        f.write(chunk(b"data", b"\0\0\0\0" + b"".join(packets)))


if __name__ == "__main__":
    main()
