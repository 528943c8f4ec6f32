"""Pictures of the programs' windows: each program started under an X server of its own, its window
read back with xwd and written as a PNG file with nothing but the standard library.

usage: screenshots.py BIN_DIR OUT_DIR   (writes sonwick.png, pellmar.png and their -2x twins, the
windows drawn at twice the size, as on a high-density screen)
"""

import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from programs import PROGRAMS  # noqa: E402

SCALES = {"": "1", "-2x": "2"}


class Image:
    """Rows of 8-bit RGB pixels."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])

    def plain(self):
        """Whether every pixel has the colour of the first: nothing drawn yet."""
        first = bytes(self.rows[0][:3])
        return all(bytes(row) == first * self.width for row in self.rows)

    def png(self):
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        # Each row behind filter type 0: the samples as they are.
        data = zlib.compress(b"".join(b"\0" + bytes(row) for row in self.rows), 9)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data)
                + chunk(b"IEND", b""))


def _mask_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def parse_xwd(data):
    """The image of an X window dump of a true-colour window (ZPixmap, 24 or 32 bits a pixel)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format = fields[0], fields[1], fields[2]
    width, height, byte_order = fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line, visual_class = fields[11], fields[12], fields[13]
    masks = fields[14:17]
    colours = fields[19]
    if version != 7 or pixmap_format != 2 or visual_class not in (4, 5) \
            or bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported window dump: version {version}, format {pixmap_format}, "
                         f"class {visual_class}, {bits_per_pixel} bits a pixel")
    start = header_size + 12 * colours
    pixels = data[start:start + bytes_per_line * height]
    if len(pixels) < bytes_per_line * height:
        raise ValueError("the window dump is cut short")
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    rows = []
    if masks == (0xFF0000, 0xFF00, 0xFF) and step == 4 and order == "little":
        # The usual layout, bytes B G R x: moved by slices, which is fast.
        for y in range(height):
            line = pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
            row = bytearray(3 * width)
            row[0::3], row[1::3], row[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(row)
        return Image(width, height, rows)
    shifts = [_mask_shift(mask) for mask in masks]
    for y in range(height):
        row = bytearray()
        base = y * bytes_per_line
        for x in range(width):
            value = int.from_bytes(pixels[base + x * step:base + x * step + step], order)
            for shift, size in shifts:
                row.append(((value >> shift) & size) * 255 // size)
        rows.append(row)
    return Image(width, height, rows)


def capture(session, window):
    """The window's client area as it shows now."""
    result = subprocess.run(["xwd", "-silent", "-id", str(window)], env=session.x.env,
                            capture_output=True)
    if result.returncode != 0:
        raise RuntimeError(f"xwd: {result.stderr.decode().strip()}")
    return parse_xwd(result.stdout)


def settled_capture(session, window, timeout=harness.TIMEOUT):
    """The window once it has been drawn: a capture that is not of one colour alone, and that the
    next one, a moment later, agrees with."""
    previous = None

    def settled():
        nonlocal previous
        current = capture(session, window)
        same = previous is not None and current.rows == previous.rows
        previous = None if current.plain() else current
        return current if same else None

    return harness.wait_until(settled, "the window drawn and still", timeout, interval=0.2)


def shoot(bin_dir, program, scale, cwd=None):
    """The program's window drawn at the given scale factor."""
    with harness.Session(program, bin_dir=bin_dir, cwd=cwd,
                         env={"QT_SCALE_FACTOR": scale}) as session:
        window = session.wait_window()
        session.check_alone()
        image = settled_capture(session, window)
        session.finish(window)
    return image


def main():
    bin_dir, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    for program in PROGRAMS:
        for suffix, scale in SCALES.items():
            image = shoot(bin_dir, program, scale)
            path = os.path.join(out_dir, f"{program}{suffix}.png")
            with open(path, "wb") as f:
                f.write(image.png())
            print(f"{path}: {image.width} x {image.height}")


if __name__ == "__main__":
    main()
