#!/usr/bin/env python3
"""The pictures in resources/ are what resources/draw_pictures.py draws, and the scalable icon
draws like the 256-pixel one: rendered by rsvg-convert (librsvg, what the desktops' icon loaders
and appstreamcli use), it differs from it by little on average.

Usage: icons_test.py REPOSITORY
"""
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib


def png_pixels(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGB or RGBA PNG."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    offset, idat, header = 8, b"", None
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, (path, header)
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 0xFF
        rows.append([tuple(line[x * channels:(x + 1) * channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        previous = line
    return width, height, rows


def main():
    root = pathlib.Path(sys.argv[1])
    resources = root / "resources"
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([sys.executable, str(resources / "draw_pictures.py"), scratch], check=True,
                       stdout=subprocess.DEVNULL)
        for drawn in sorted(pathlib.Path(scratch).iterdir()):
            kept = resources / drawn.name
            if drawn.suffix == ".png":
                same = kept.exists() and png_pixels(drawn) == png_pixels(kept)
            else:
                same = kept.exists() and drawn.read_bytes() == kept.read_bytes()
            if not same:
                problems.append("resources/%s is not what draw_pictures.py draws" % drawn.name)
        for size in (48, 64, 128, 256):
            width, height, _ = png_pixels(resources / ("app_icon_%d.png" % size))
            if (width, height) != (size, size):
                problems.append("app_icon_%d.png is %d x %d" % (size, width, height))

        rendered = pathlib.Path(scratch) / "svg.png"
        subprocess.run(["rsvg-convert", "-w", "256", "-h", "256", "-o", str(rendered),
                        str(resources / "app_icon.svg")], check=True)
        _, _, vector = png_pixels(rendered)
        _, _, pixels = png_pixels(resources / "app_icon_256.png")
        # Colours weighed by how opaque both are; coverage on its own.
        colour = cover = weight = 0.0
        for row_a, row_b in zip(vector, pixels):
            for a, b in zip(row_a, row_b):
                both = min(a[3], b[3]) / 255.0
                colour += both * sum(abs(a[i] - b[i]) for i in range(3)) / 3
                weight += both
                cover += abs(a[3] - b[3])
        colour /= weight
        cover /= 256 * 256
        print("scalable icon against the 256 px one: colour %.1f, coverage %.1f (of 255)" %
              (colour, cover))
        if colour > 12 or cover > 6:
            problems.append("app_icon.svg does not draw like app_icon_256.png")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
