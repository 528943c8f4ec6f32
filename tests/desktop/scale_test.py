"""Both windows drawn at twice the scale, as on a high-density screen: twice the size, and the same
picture, each control at twice its place and size rather than left where it was at the normal scale.

usage: scale_test.py BIN_DIR
"""

import sys

import screenshots

# Of the pixels that carry a control or text at the normal scale, the share that the double-size
# picture, shrunk back by averaging each 2 x 2 block, must match. Text is drawn afresh at each size,
# so a few edges differ; a layout left at the normal scale, or shifted by even two pixels, matches
# far fewer (about 0.8 of them).
LEAST_MATCHING = 0.93
# How far apart two colour components may be and still match.
TOLERANCE = 48


def matching_share(normal, double):
    background = normal.pixel(normal.width - 1, normal.height - 1)
    drawn = matched = 0
    for y in range(normal.height):
        top, bottom = double.rows[2 * y], double.rows[2 * y + 1]
        for x in range(normal.width):
            pixel = normal.pixel(x, y)
            if pixel == background:
                continue
            drawn += 1
            block = [row[6 * x + c] + row[6 * x + 3 + c] for row in (top, bottom) for c in range(3)]
            shrunk = [(block[c] + block[3 + c]) / 4 for c in range(3)]
            if all(abs(pixel[c] - shrunk[c]) <= TOLERANCE for c in range(3)):
                matched += 1
    return matched / drawn if drawn else 0.0


def main():
    bin_dir = sys.argv[1]
    for program, info in screenshots.PROGRAMS.items():
        normal = screenshots.shoot(bin_dir, program, "1")
        double = screenshots.shoot(bin_dir, program, "2")
        width, height = info.size
        assert (normal.width, normal.height) == (width, height), (normal.width, normal.height)
        assert (double.width, double.height) == (2 * width, 2 * height), (double.width,
                                                                          double.height)
        share = matching_share(normal, double)
        print(f"{program}: {share:.3f} of the drawn pixels match at twice the scale")
        assert share >= LEAST_MATCHING, f"{program} does not draw the same at twice the scale"
    print("ok")


if __name__ == "__main__":
    main()
