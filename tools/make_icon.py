#!/usr/bin/env python3
# Draws the program's icon (a height field under a low sun, the hills facing
# away from it in their own shadow) and writes app/app.ico: a 32 x 32 and a
# 16 x 16 image, 32-bit DIBs with their AND masks. Run it by hand; the .ico is data.
import math
import struct
import sys
from pathlib import Path

SUN = (0.75, 0.27)
SUN_RADIUS = 0.11
CORNER = 0.22
SAMPLES = 4  # per pixel and axis


def bump(u, centre, width, height):
    t = (u - centre) / width
    return height * (1.0 - t * t) ** 2 if abs(t) < 1.0 else 0.0


def ridge(u):
    """Top of the terrain at u, measured downwards as image rows are."""
    peaks = max(bump(u, 0.30, 0.34, 0.30), bump(u, 0.80, 0.30, 0.17))
    return 0.76 - peaks - 0.025 * math.sin(2.0 * math.pi * (u * 4.0 + 0.2))


def in_shadow(u, v):
    # March towards the sun as the cover maps do; any terrain above the ray shades the point.
    du, dv = SUN[0] - u, SUN[1] - v
    length = math.hypot(du, dv)
    steps = 48
    for i in range(1, steps):
        s = i / steps * length
        pu, pv = u + du / length * s, v + dv / length * s
        if 0.0 <= pu <= 1.0 and pv > ridge(pu) + 0.004:
            return True
    return False


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def terrain_colour(u, v):
    r0 = ridge(u)
    slope = (ridge(u + 0.002) - ridge(u - 0.002)) / 0.004
    normal = (slope, -1.0)
    n_len = math.hypot(*normal)
    to_sun = (SUN[0] - u, SUN[1] - r0)
    l_len = math.hypot(*to_sun)
    lambert = max(0.0, (normal[0] * to_sun[0] + normal[1] * to_sun[1]) / (n_len * l_len))
    light = 0.28 + 0.72 * lambert * (0.35 if in_shadow(u, r0) else 1.0)
    depth = min(1.0, (v - r0) / 0.35)
    base = lerp((96, 170, 64), (52, 96, 44), depth)
    return tuple(c * light for c in base)


def sky_colour(u, v):
    colour = lerp((18, 34, 86), (110, 160, 214), min(1.0, v / 0.8))
    d = math.hypot(u - SUN[0], v - SUN[1])
    if d <= SUN_RADIUS:
        return (255, 226, 96)
    glow = 0.6 * math.exp(-((d - SUN_RADIUS) / 0.09) ** 2)
    return lerp(colour, (255, 206, 110), glow)


def inside_rounded_square(u, v):
    cu = min(max(u, CORNER), 1.0 - CORNER)
    cv = min(max(v, CORNER), 1.0 - CORNER)
    return math.hypot(u - cu, v - cv) <= CORNER


def render(size):
    """Rows top to bottom of (r, g, b, a), anti-aliased by supersampling."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (x + (sx + 0.5) / SAMPLES) / size
                    v = (y + (sy + 0.5) / SAMPLES) / size
                    if not inside_rounded_square(u, v):
                        continue
                    c = terrain_colour(u, v) if v > ridge(u) else sky_colour(u, v)
                    total = [t + ci for t, ci in zip(total, c)]
                    covered += 1
            if covered == 0:
                row.append((0, 0, 0, 0))
                continue
            r, g, b = (min(255, round(t / covered)) for t in total)
            row.append((r, g, b, round(255 * covered / SAMPLES**2)))
        rows.append(row)
    return rows


def dib(rows):
    """BITMAPINFOHEADER, BGRA pixels and the AND mask, both bottom-up."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:  # transparent where the alpha channel is unknown to the reader
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = bytearray()
    data = bytearray()
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + entries + data


def main():
    root = Path(__file__).resolve().parent.parent
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "app" / "app.ico"
    target.write_bytes(ico([(size, dib(render(size))) for size in (32, 16)]))


if __name__ == "__main__":
    main()
