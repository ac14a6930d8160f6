#!/usr/bin/env python3
"""Draws the program's pictures and writes them as XPM files next to this script.

Run it again after changing a drawing (python3 resources/draw_pictures.py); the XPM files it
writes are the ones compiled into the program. Standard library only.

Every picture keeps its bottom-left pixel free of the drawing: the program leaves out every pixel
of that pixel's colour where a picture is drawn transparent.
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16 colours of the classic palette.
BLACK = (0x00, 0x00, 0x00)
MAROON = (0x80, 0x00, 0x00)
GREEN = (0x00, 0x80, 0x00)
OLIVE = (0x80, 0x80, 0x00)
NAVY = (0x00, 0x00, 0x80)
PURPLE = (0x80, 0x00, 0x80)
TEAL = (0x00, 0x80, 0x80)
SILVER = (0xC0, 0xC0, 0xC0)
GREY = (0x80, 0x80, 0x80)
RED = (0xFF, 0x00, 0x00)
LIME = (0x00, 0xFF, 0x00)
YELLOW = (0xFF, 0xFF, 0x00)
BLUE = (0x00, 0x00, 0xFF)
FUCHSIA = (0xFF, 0x00, 0xFF)
AQUA = (0x00, 0xFF, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)
PALETTE16 = [BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY, RED, LIME, YELLOW,
             BLUE, FUCHSIA, AQUA, WHITE]

PALE_YELLOW_GREEN = (0xE4, 0xF2, 0xC4)

# Characters an XPM file may use for pixels (no quote, no backslash).
XPM_CHARS = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
             ".#+@$%&*=-;:>,<'")


def write_xpm(name, pixels):
    """Writes rows of (r, g, b) tuples as resources/<name>.xpm."""
    height = len(pixels)
    width = len(pixels[0])
    colours = sorted({c for row in pixels for c in row})
    per_pixel = 1 if len(colours) <= len(XPM_CHARS) else 2
    codes = {}
    for index, colour in enumerate(colours):
        if per_pixel == 1:
            codes[colour] = XPM_CHARS[index]
        else:
            codes[colour] = (XPM_CHARS[index // len(XPM_CHARS)] +
                             XPM_CHARS[index % len(XPM_CHARS)])
    lines = ["/* XPM */", "static const char* %s[] = {" % name,
             '"%d %d %d %d",' % (width, height, len(colours), per_pixel)]
    for colour in colours:
        lines.append('"%s c #%02X%02X%02X",' % ((codes[colour],) + colour))
    for y, row in enumerate(pixels):
        text = "".join(codes[c] for c in row)
        lines.append('"%s"%s' % (text, "," if y + 1 < height else ""))
    lines.append("};")
    with open(os.path.join(HERE, name + ".xpm"), "w") as out:
        out.write("\n".join(lines) + "\n")
    return len(colours)


def inside_polygon(x, y, points):
    """Even-odd test of the point (x, y) against a closed polygon."""
    result = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# --- The envelope on a globe ------------------------------------------------------------------
# Drawn in a 32-unit square; `scene` gives the colour at a point, or None for the background.

GLOBE_CX, GLOBE_CY, GLOBE_R = 13.0, 13.0, 12.0
ENV_LEFT, ENV_TOP, ENV_RIGHT, ENV_BOTTOM = 12.5, 16.5, 30.5, 29.5


def land(lat, lon):
    """Whether a point of the globe is land: a few smooth blobs, fixed."""
    value = (math.sin(lon * 2.0 + 0.6) * math.cos(lat * 3.0 - 0.4) +
             0.6 * math.sin(lon * 3.0 - lat * 2.0 + 1.9) +
             0.35 * math.cos(lon * 5.0 + lat * 4.0))
    return value > 0.55


def globe(x, y, flat):
    nx = (x - GLOBE_CX) / GLOBE_R
    ny = (y - GLOBE_CY) / GLOBE_R
    rr = nx * nx + ny * ny
    if rr >= 0.98:
        return None
    nz = math.sqrt(1.0 - rr)
    light = max(0.0, (-0.45 * nx - 0.55 * ny + 0.70 * nz))
    lat = math.asin(-ny)
    lon = math.atan2(nx, nz) + 0.35
    is_land = land(lat, lon)
    edge = rr > (1.0 - 2.2 / GLOBE_R)  # the rim, a little over a unit wide
    if flat:
        if edge:
            return NAVY
        if is_land:
            return LIME if light > 0.75 else GREEN
        return AQUA if light > 0.93 else BLUE if light > 0.35 else NAVY
    grid = (abs((math.degrees(lat) + 90) % 30 - 15) > 13.6 or
            abs((math.degrees(lon) * math.cos(lat) + 180) % 30 - 15) > 14.0)
    if is_land:
        base = mix((0x1E, 0x6B, 0x1E), (0x7C, 0xD0, 0x52), light)
    else:
        base = mix((0x08, 0x1C, 0x70), (0x46, 0x9A, 0xF0), light)
    if grid:
        base = mix(base, (0xE8, 0xF4, 0xFF), 0.35)
    if edge:
        base = mix(base, (0x06, 0x10, 0x40), 0.55)
    return base


def envelope(x, y, flat, unit):
    if not (ENV_LEFT <= x <= ENV_RIGHT and ENV_TOP <= y <= ENV_BOTTOM):
        return None
    outline = flat and BLACK or (0x3A, 0x3A, 0x44)
    if (x - ENV_LEFT < unit or ENV_RIGHT - x < unit or y - ENV_TOP < unit or
            ENV_BOTTOM - y < unit):
        return outline
    mid_x = (ENV_LEFT + ENV_RIGHT) / 2
    mid_y = ENV_TOP + (ENV_BOTTOM - ENV_TOP) * 0.58
    flap = min(distance_to_segment(x, y, ENV_LEFT, ENV_TOP, mid_x, mid_y),
               distance_to_segment(x, y, ENV_RIGHT, ENV_TOP, mid_x, mid_y))
    if flap < unit * 0.6:
        return GREY if flat else (0x70, 0x70, 0x7C)
    if flat:
        return WHITE
    shade = (y - ENV_TOP) / (ENV_BOTTOM - ENV_TOP)
    return mix((0xFF, 0xFF, 0xF6), (0xE2, 0xE0, 0xD4), shade)


def scene(x, y, flat, unit):
    colour = envelope(x, y, flat, unit)
    if colour is None:
        colour = globe(x, y, flat)
    return colour


def draw_envelope_globe(size, flat, background):
    """The picture at `size` pixels: flat uses only the 16 colours, one sample per pixel;
    otherwise every pixel averages 4 x 4 samples of the drawing (the background is never mixed
    in, so no fringe of its colour is left after it is made transparent)."""
    scale = 32.0 / size
    unit = scale  # one pixel, in drawing units
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            centre = scene((px + 0.5) * scale, (py + 0.5) * scale, flat, unit)
            if centre is None:
                row.append(background)
                continue
            if flat:
                row.append(centre)
                continue
            samples = []
            for sy in range(4):
                for sx in range(4):
                    c = scene((px + (sx + 0.5) / 4) * scale, (py + (sy + 0.5) / 4) * scale,
                              flat, unit)
                    if c is not None:
                        samples.append(c)
            row.append(tuple(sum(c[i] for c in samples) // len(samples) for i in range(3)))
        rows.append(row)
    return rows


# --- The two button glyphs ----------------------------------------------------------------------


def draw_lightning():
    """20 x 20: a yellow lightning bolt on a raised dark panel, on light grey."""
    size = 20
    bolt = [(11.5, 2.0), (4.0, 11.5), (8.8, 11.5), (6.0, 18.5), (16.0, 8.0), (11.2, 8.0),
            (15.5, 2.0)]
    rows = [[SILVER] * size for _ in range(size)]
    for y in range(1, 19):
        for x in range(1, 19):
            if y == 1 or x == 1:
                colour = WHITE
            elif y == 18 or x == 18:
                colour = BLACK
            elif y == 17 or x == 17:
                colour = GREY
            else:
                colour = NAVY
            rows[y][x] = colour
    inside = [[inside_polygon(x + 0.5, y + 0.5, bolt) for x in range(size)] for y in range(size)]
    for y in range(size):
        for x in range(size):
            if not inside[y][x]:
                continue
            border = any(not (0 <= y + dy < size and 0 <= x + dx < size and inside[y + dy][x + dx])
                         for dy, dx in ((-1, 0), (1, 0), (0, -1), (0, 1)))
            rows[y][x] = OLIVE if border else YELLOW
    return rows


def draw_stacked_pages():
    """18 x 18: three sheets of paper, one on the other, on light grey."""
    size = 18
    rows = [[SILVER] * size for _ in range(size)]
    for left, top in ((1, 1), (4, 3), (7, 5)):
        right, bottom = left + 9, top + 11
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                edge = x in (left, right) or y in (top, bottom)
                rows[y][x] = BLACK if edge else WHITE
    # Lines of text on the top sheet, and its folded corner.
    for y in (8, 10, 12, 14):
        for x in range(9, 15 if y != 14 else 13):
            rows[y][x] = BLUE
    for i in range(3):
        for j in range(3 - i):
            rows[5 + i][16 - j] = SILVER if j < 2 - i else BLACK
    rows[7][14] = BLACK
    rows[7][15] = BLACK
    rows[6][14] = BLACK
    rows[5][14] = BLACK
    rows[6][15] = GREY
    return rows


# --- The banner -----------------------------------------------------------------------------

FONT = {
    "m": ["", "", "xx.x.", "x.x.x", "x.x.x", "x.x.x", "x.x.x"],
    "s": ["", "", ".xxxx", "x....", ".xxx.", "....x", "xxxx."],
    "g": ["", "", ".xxxx", "x...x", "x...x", "x...x", ".xxxx", "....x", ".xxx."],
    "2": [".xxx.", "x...x", "....x", "...x.", "..x..", ".x...", "xxxxx"],
    "b": ["x....", "x....", "xxxx.", "x...x", "x...x", "x...x", "xxxx."],
    "x": ["", "", "x...x", ".x.x.", "..x..", ".x.x.", "x...x"],
    "w": ["", "", "x...x", "x...x", "x.x.x", "x.x.x", ".x.x."],
    "e": ["", "", ".xxx.", "x...x", "xxxxx", "x....", ".xxx."],
    "i": ["..x..", "", ".xx..", "..x..", "..x..", "..x..", ".xxx."],
    "t": [".x...", ".x...", "xxxx.", ".x...", ".x...", ".x..x", "..xx."],
    " ": [],
}


def draw_text(rows, text, left, top, colour, shadow):
    for index, char in enumerate(text):
        for dy, line in enumerate(FONT[char]):
            for dx, mark in enumerate(line):
                if mark != "x":
                    continue
                x, y = left + index * 6 + dx, top + dy
                rows[y + 1][x + 1] = shadow
                rows[y][x] = colour


def draw_banner():
    """88 x 32: the program's web button: the envelope on a globe and its name."""
    width, height = 88, 32
    rows = []
    for y in range(height):
        colour = mix((0x10, 0x28, 0x78), (0x2C, 0x64, 0xC8), y / (height - 1))
        rows.append([colour] * width)
    picture = draw_envelope_globe(28, False, None)
    for y in range(28):
        for x in range(28):
            if picture[y][x] is not None:
                rows[2 + y][2 + x] = picture[y][x]
    draw_text(rows, "msg2mbx", 36, 5, (0xFF, 0xF0, 0x60), (0x06, 0x0C, 0x30))
    draw_text(rows, "web site", 35, 18, (0xE0, 0xF0, 0xFF), (0x06, 0x0C, 0x30))
    for x in range(width):
        rows[0][x] = (0xA0, 0xC0, 0xF0)
        rows[height - 1][x] = (0x04, 0x08, 0x28)
    for y in range(height):
        rows[y][0] = (0xA0, 0xC0, 0xF0)
        rows[y][width - 1] = (0x04, 0x08, 0x28)
    return rows


def quantized(rows, step):
    """The picture with each colour channel rounded to a multiple of `step` (at most 255)."""
    return [[tuple(min(255, int(round(c / step)) * step) for c in p) for p in row] for row in rows]


def main():
    counts = {
        "app_icon_16": write_xpm("app_icon_16", draw_envelope_globe(16, True, FUCHSIA)),
        "app_icon_32": write_xpm("app_icon_32", draw_envelope_globe(32, True, FUCHSIA)),
        "envelope_globe": write_xpm("envelope_globe",
                                    draw_envelope_globe(32, False, PALE_YELLOW_GREEN)),
        "lightning_glyph": write_xpm("lightning_glyph", draw_lightning()),
        "stacked_pages_glyph": write_xpm("stacked_pages_glyph", draw_stacked_pages()),
        "banner": write_xpm("banner", quantized(draw_banner(), 8)),
    }
    for name, count in counts.items():
        print("%s.xpm: %d colours" % (name, count))
    assert all(counts[name] <= 16 for name in
               ("app_icon_16", "app_icon_32", "lightning_glyph", "stacked_pages_glyph"))
    assert counts["banner"] <= 256


if __name__ == "__main__":
    main()
