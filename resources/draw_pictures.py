#!/usr/bin/env python3
"""Draws the program's pictures and writes them as XPM files next to this script.

Run it again after changing a drawing (python3 resources/draw_pictures.py [FOLDER]); the XPM
files it writes are the ones compiled into the program. It also writes the application's icon for
the desktops' icon themes and software centres: as PNG files at 48, 64, 128 and 256 pixels, drawn
in true colour over a transparent background, and as an SVG file with the same shapes and colours.
FOLDER, when given, takes the files instead of this script's folder. Standard library only.

Every picture keeps its bottom-left pixel free of the drawing: the program leaves out every pixel
of that pixel's colour where a picture is drawn transparent.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = HERE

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
    with open(os.path.join(OUT, name + ".xpm"), "w") as out:
        out.write("\n".join(lines) + "\n")
    return len(colours)


def write_png(name, pixels):
    """Writes rows of (r, g, b, a) tuples as <name>.png: 8-bit RGBA, no filter."""
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(os.path.join(OUT, name + ".png"), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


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


def samples_of(px, py, scale):
    """The true colours of the drawing at 4 x 4 points of the pixel (px, py), background left
    out."""
    samples = []
    for sy in range(4):
        for sx in range(4):
            c = scene((px + (sx + 0.5) / 4) * scale, (py + (sy + 0.5) / 4) * scale, False, scale)
            if c is not None:
                samples.append(c)
    return samples


def average(samples):
    return tuple(sum(c[i] for c in samples) // len(samples) for i in range(3))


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
            samples = samples_of(px, py, scale)
            row.append(average(samples))
        rows.append(row)
    return rows


def draw_envelope_globe_rgba(size):
    """The true-colour picture at `size` pixels over a transparent background: every pixel
    averages 4 x 4 samples of the drawing and is as opaque as the share of them that hit it."""
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            samples = samples_of(px, py, scale)
            row.append(average(samples) + (255 * len(samples) // 16,) if samples else (0, 0, 0, 0))
        rows.append(row)
    return rows


# --- The envelope on a globe as SVG: the same shapes, as paths ------------------------------

def svg_colour(colour):
    return "#%02X%02X%02X" % colour


def number(value):
    text = "%.2f" % value
    return text.rstrip("0").rstrip(".") if "." in text else text


def contour_loops(field, left, top, step, count):
    """The closed outlines, by marching squares, of where `field(x, y)` > 0 on a grid of count x
    count cells from (left, top); the field must be <= 0 all round the grid's border."""
    values = [[field(left + i * step, top + j * step) for i in range(count + 1)]
              for j in range(count + 1)]

    def crossing(a, b):
        (ia, ja), (ib, jb) = a, b
        va, vb = values[ja][ia], values[jb][ib]
        t = va / (va - vb)
        return (left + (ia + (ib - ia) * t) * step, top + (ja + (jb - ja) * t) * step)

    # Each cell's crossings as segments, each end named by its edge (the pair of corners).
    neighbours = {}
    points = {}

    def link(edge_a, edge_b):
        for edge in (edge_a, edge_b):
            if edge not in points:
                points[edge] = crossing(*edge)
        neighbours.setdefault(edge_a, []).append(edge_b)
        neighbours.setdefault(edge_b, []).append(edge_a)

    for j in range(count):
        for i in range(count):
            corners = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
            inside = [values[cj][ci] > 0 for ci, cj in corners]
            edges = [tuple(sorted((corners[k], corners[(k + 1) % 4]))) for k in range(4)]
            cut = [k for k in range(4) if inside[k] != inside[(k + 1) % 4]]
            if len(cut) == 2:
                link(edges[cut[0]], edges[cut[1]])
            elif len(cut) == 4:
                centre = sum(values[cj][ci] for ci, cj in corners) / 4
                # A saddle: the centre decides which corners the inside joins.
                if (centre > 0) == inside[0]:
                    link(edges[0], edges[1])
                    link(edges[2], edges[3])
                else:
                    link(edges[3], edges[0])
                    link(edges[1], edges[2])
    loops = []
    seen = set()
    for start in sorted(neighbours):
        if start in seen:
            continue
        loop = [start]
        seen.add(start)
        previous, current = None, start
        while True:
            following = [e for e in neighbours[current] if e != previous]
            step_to = following[0] if following else neighbours[current][0]
            if step_to == start or step_to in seen:
                break
            loop.append(step_to)
            seen.add(step_to)
            previous, current = current, step_to
        loops.append([points[e] for e in loop])
    return loops


def path_of(loops):
    return " ".join("M" + " L".join("%s %s" % (number(x), number(y)) for x, y in loop) + "Z"
                    for loop in loops if len(loop) > 2)


def globe_normal(x, y):
    nx = (x - GLOBE_CX) / GLOBE_R
    ny = (y - GLOBE_CY) / GLOBE_R
    return nx, ny, nx * nx + ny * ny


def land_field(x, y):
    nx, ny, rr = globe_normal(x, y)
    if rr >= 1.0:
        return -1.0
    nz = math.sqrt(1.0 - rr)
    lat = math.asin(-ny)
    lon = math.atan2(nx, nz) + 0.35
    value = (math.sin(lon * 2.0 + 0.6) * math.cos(lat * 3.0 - 0.4) +
             0.6 * math.sin(lon * 3.0 - lat * 2.0 + 1.9) +
             0.35 * math.cos(lon * 5.0 + lat * 4.0))
    return value - 0.55


def globe_point(lat, lon):
    """Where a point of the globe shows, or None on its far side."""
    turn = lon - 0.35
    if abs(turn) >= math.pi / 2:
        return None
    return (GLOBE_CX + GLOBE_R * math.cos(lat) * math.sin(turn), GLOBE_CY - GLOBE_R * math.sin(lat))


def grid_lines():
    """The globe's grid: the parallels every 30 degrees and the lines where the longitude
    scaled by the latitude's cosine is a multiple of 30 degrees, as the pixels draw them."""
    lines = []
    for k in range(1, 6):
        lat = math.radians(k * 30 - 90)
        lines.append([p for p in (globe_point(lat, math.radians(d) + 0.35)
                                  for d in range(-90, 91, 5)) if p])
    for k in range(-12, 13):
        line = []
        for d in range(-88, 89, 2):
            lat = math.radians(d)
            point = globe_point(lat, math.radians(k * 30) / math.cos(lat))
            if point is None:
                if len(line) > 1:
                    lines.append(line)
                line = []
                continue
            line.append(point)
        if len(line) > 1:
            lines.append(line)
    return lines


def envelope_globe_svg():
    """The envelope on a globe in the 32-unit square of the pixel drawing."""
    radius = GLOBE_R * math.sqrt(0.98)
    # The light comes from the front, up and to the left: the globe is brightest where its
    # surface faces it.
    light = (-0.45, -0.55, 0.70)
    norm = math.sqrt(sum(v * v for v in light))
    fx = GLOBE_CX + GLOBE_R * light[0] / norm
    fy = GLOBE_CY + GLOBE_R * light[1] / norm
    rim = GLOBE_R * math.sqrt(1.0 - 2.2 / GLOBE_R)
    mid_x = (ENV_LEFT + ENV_RIGHT) / 2
    mid_y = ENV_TOP + (ENV_BOTTOM - ENV_TOP) * 0.58
    land_path = path_of(contour_loops(land_field, 0.0, 0.0, 26.0 / 160, 160))
    grid_path = " ".join("M" + " L".join("%s %s" % (number(x), number(y)) for x, y in line)
                         for line in grid_lines())

    # Along the line from the brightest point through the centre to the far rim, the light the
    # pixel drawing gives, as the stops of a radial gradient around that point.
    hx, hy = light[0] / norm, light[1] / norm
    reach = 1.0 + math.hypot(hx, hy)

    def gradient(name, dark, bright):
        stops = []
        for step in range(11):
            t = step / 10.0
            px = hx - hx / math.hypot(hx, hy) * reach * t
            py = hy - hy / math.hypot(hx, hy) * reach * t
            nz = math.sqrt(max(0.0, 1.0 - px * px - py * py))
            shade = max(0.0, light[0] * px + light[1] * py + light[2] * nz)
            stops.append('<stop offset="%s" stop-color="%s"/>' %
                         (number(t), svg_colour(mix(dark, bright, shade))))
        return ('<radialGradient id="%s" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s" '
                'fx="%s" fy="%s">%s</radialGradient>' %
                (name, number(fx), number(fy), number(GLOBE_R * reach), number(fx), number(fy),
                 "".join(stops)))

    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!-- msg2mbx: the envelope on a globe, written by resources/draw_pictures.py -->',
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">',
        "<defs>",
        gradient("sea", (0x08, 0x1C, 0x70), (0x46, 0x9A, 0xF0)),
        gradient("land", (0x1E, 0x6B, 0x1E), (0x7C, 0xD0, 0x52)),
        '<linearGradient id="paper" x1="0" y1="%s" x2="0" y2="%s" gradientUnits="userSpaceOnUse">'
        '<stop offset="0" stop-color="#FFFFF6"/><stop offset="1" stop-color="#E2E0D4"/>'
        "</linearGradient>" % (number(ENV_TOP), number(ENV_BOTTOM)),
        '<clipPath id="globe"><circle cx="%s" cy="%s" r="%s"/></clipPath>' %
        (number(GLOBE_CX), number(GLOBE_CY), number(radius)),
        "</defs>",
        '<g clip-path="url(#globe)">',
        '<circle cx="%s" cy="%s" r="%s" fill="url(#sea)"/>' %
        (number(GLOBE_CX), number(GLOBE_CY), number(radius)),
        '<path fill="url(#land)" fill-rule="evenodd" d="%s"/>' % land_path,
        '<path fill="none" stroke="#E8F4FF" stroke-width="0.4" stroke-opacity="0.35" d="%s"/>' %
        grid_path,
        '<circle cx="%s" cy="%s" r="%s" fill="none" stroke="#061040" stroke-opacity="0.55" '
        'stroke-width="%s"/>' % (number(GLOBE_CX), number(GLOBE_CY),
                                  number((rim + radius) / 2), number(radius - rim)),
        "</g>",
        '<rect x="%s" y="%s" width="%s" height="%s" fill="url(#paper)" stroke="#3A3A44" '
        'stroke-width="0.4"/>' % (number(ENV_LEFT + 0.2), number(ENV_TOP + 0.2),
                                   number(ENV_RIGHT - ENV_LEFT - 0.4),
                                   number(ENV_BOTTOM - ENV_TOP - 0.4)),
        '<path fill="none" stroke="#70707C" stroke-width="0.4" stroke-linejoin="round" '
        'd="M%s %s L%s %s L%s %s"/>' % (number(ENV_LEFT + 0.6), number(ENV_TOP + 0.6),
                                        number(mid_x), number(mid_y),
                                        number(ENV_RIGHT - 0.6), number(ENV_TOP + 0.6)),
        "</svg>",
    ]
    return "\n".join(parts) + "\n"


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
    global OUT
    if len(sys.argv) > 1:
        OUT = sys.argv[1]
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
    for size in (48, 64, 128, 256):
        write_png("app_icon_%d" % size, draw_envelope_globe_rgba(size))
        print("app_icon_%d.png" % size)
    with open(os.path.join(OUT, "app_icon.svg"), "w") as out:
        out.write(envelope_globe_svg())
    print("app_icon.svg")


if __name__ == "__main__":
    main()
