#!/usr/bin/env python3
"""Writes the pictures drawn as XPM files (draw_pictures.py) in the forms a Windows program's
resources take, so that both windows show the same pixels. Standard library only.

  xpm_to_windows.py bmp PICTURE.xpm OUT.bmp
      a bitmap: 4 bits a pixel for up to 16 colours, 8 for up to 256, else 24
  xpm_to_windows.py ico OUT.ico ICON.xpm...
      an icon with one image for each XPM, 4 or 8 bits a pixel; every pixel of the colour of an
      image's bottom-left pixel is transparent, as the programs draw their pictures
"""

import struct
import sys


def read_xpm(path):
    """The XPM's pixels: rows of (r, g, b) tuples, the top row first."""
    with open(path) as source:
        strings = []
        for line in source:
            line = line.strip()
            if line.startswith('"'):
                strings.append(line[1:line.index('"', 1)])
    width, height, count, per_pixel = (int(value) for value in strings[0].split())
    colours = {}
    for entry in strings[1:1 + count]:
        code = entry[:per_pixel]
        value = entry[per_pixel:].split()
        hex_colour = value[value.index("c") + 1]
        colours[code] = tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    rows = []
    for text in strings[1 + count:1 + count + height]:
        rows.append([colours[text[i:i + per_pixel]] for i in range(0, width * per_pixel, per_pixel)])
    return rows


def bits_for(colour_count):
    if colour_count <= 16:
        return 4
    if colour_count <= 256:
        return 8
    return 24


def pixel_rows(pixels, bits, palette):
    """The rows bottom up, each padded to four bytes."""
    index = {colour: i for i, colour in enumerate(palette)}
    rows = []
    for row in reversed(pixels):
        if bits == 24:
            data = b"".join(bytes((b, g, r)) for r, g, b in row)
        elif bits == 8:
            data = bytes(index[colour] for colour in row)
        else:
            values = [index[colour] for colour in row] + [0]
            data = bytes((values[i] << 4) | values[i + 1] for i in range(0, len(row), 2))
        rows.append(data + b"\0" * (-len(data) % 4))
    return rows


def dib(pixels, height_factor=1):
    """A BITMAPINFOHEADER with its palette, the bits, the bits a pixel and the palette's size."""
    palette = sorted({colour for row in pixels for colour in row})
    bits = bits_for(len(palette))
    if bits == 24:
        palette = []
    data = b"".join(pixel_rows(pixels, bits, palette))
    header = struct.pack("<IiiHHIIiiII", 40, len(pixels[0]), len(pixels) * height_factor, 1, bits,
                         0, len(data), 0, 0, len(palette), 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table, data, bits, len(palette)


def write_bmp(pixels, path):
    info, data, _, _ = dib(pixels)
    offset = 14 + len(info)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + data)


def and_mask(pixels):
    """Bit 1 where the image is transparent: the colour of its bottom-left pixel."""
    key = pixels[-1][0]
    rows = []
    for row in reversed(pixels):
        bits = [1 if colour == key else 0 for colour in row]
        bits += [0] * (-len(bits) % 8)
        data = bytes(sum(bits[i + j] << (7 - j) for j in range(8)) for i in range(0, len(bits), 8))
        rows.append(data + b"\0" * (-len(data) % 4))
    return b"".join(rows)


def write_ico(images, path):
    entries = []
    blobs = []
    offset = 6 + 16 * len(images)
    for pixels in images:
        # A transparent pixel keeps colour 0 (black), as icons are drawn.
        key = pixels[-1][0]
        opaque = [[(0, 0, 0) if colour == key else colour for colour in row] for row in pixels]
        if bits_for(len({colour for row in opaque for colour in row})) == 24:
            raise SystemExit("xpm_to_windows: an icon image has more than 256 colours")
        info, data, bits, colours = dib(opaque, height_factor=2)
        blob = info + data + and_mask(pixels)
        width, height = len(pixels[0]), len(pixels)
        entries.append(struct.pack("<BBBBHHII", width % 256, height % 256,
                                   colours if colours < 256 else 0, 0, 1, bits, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs))


def main(argv):
    if len(argv) == 4 and argv[1] == "bmp":
        write_bmp(read_xpm(argv[2]), argv[3])
    elif len(argv) >= 4 and argv[1] == "ico":
        write_ico([read_xpm(path) for path in argv[3:]], argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
