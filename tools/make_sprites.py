#!/usr/bin/env python3
"""Draws the game's sprites into content/sprites/: the icon (a friendly earthworm on an amber
disc), the heart of a life, and the timer's pointer.

Pure Python (zlib only), so it runs anywhere; the output is committed. Usage:
    tools/make_sprites.py [OUT_DIR]
"""
import math
import struct
import sys
import zlib

OUT_DIR = sys.argv[1] if len(sys.argv) > 1 else "content/sprites"
SIZE = 256

AMBER = (255, 182, 39)
NAVY = (20, 26, 46)
PINK = (255, 138, 150)
WHITE = (255, 255, 255)


def coverage(distance):
    """Antialiased coverage of a shape edge at a signed distance (negative = inside), in pixels."""
    return max(0.0, min(1.0, 0.5 - distance))


def worm_points():
    # A wavy body from lower left to upper right, as a polyline in unit coordinates.
    pts = []
    for i in range(41):
        t = i / 40
        x = 0.22 + 0.56 * t
        y = 0.62 - 0.18 * t + 0.08 * math.sin(t * 2.6 * math.pi)
        pts.append((x, y))
    return pts


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy), t


def blend(dst, src, alpha):
    return tuple(d + (s - d) * alpha for d, s in zip(dst, src))


def write_png(path, size, pixel):
    """Writes an RGBA PNG; pixel(x, y) returns (r, g, b, a) floats, colour 0..255 and alpha 0..1."""
    rows = []
    for y in range(size):
        row = bytearray([0])  # filter type 0
        for x in range(size):
            r, g, b, a = pixel(x + 0.5, y + 0.5)
            row += bytes([int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def heart_pixel(px, py, size=128):
    # The classic implicit heart (x² + y² − 1)³ − x²y³ ≤ 0, supersampled 4 × 4 for smooth edges.
    inside = 0
    for sy in range(4):
        for sx in range(4):
            x = ((px - 0.5 + (sx + 0.5) / 4) / size * 2 - 1) * 1.25
            y = -((py - 0.5 + (sy + 0.5) / 4) / size * 2 - 1) * 1.25 + 0.15
            inside += (x * x + y * y - 1) ** 3 - x * x * y ** 3 <= 0
    alpha = inside / 16
    shine = coverage(math.hypot(px - size * 0.34, py - size * 0.33) - 0.09 * size) * 0.35
    color = blend((232, 62, 88), WHITE, shine)
    return (*color, alpha)


def pointer_pixel(px, py, size=128):
    # A round knob at 12 o'clock of a transparent square: turning the square turns the knob round the centre.
    c = size / 2
    d = math.hypot(px - c, py - size * 0.07) - size * 0.055
    return (*WHITE, coverage(d))


def main():
    write_png(f"{OUT_DIR}/heart.png", 128, heart_pixel)
    write_png(f"{OUT_DIR}/pointer.png", 128, pointer_pixel)
    draw_icon(f"{OUT_DIR}/icon.png")


def draw_icon(out):
    body = [(x * SIZE, y * SIZE) for x, y in worm_points()]
    head = body[-1]
    radius_body = 0.085 * SIZE

    def pixel(px, py):
        c = SIZE / 2
        disc = coverage(math.hypot(px - c, py - c) - (SIZE / 2 - 2))
        color = AMBER
        # Body: distance to the polyline, thinner towards the tail.
        best = 1e9
        for i in range(len(body) - 1):
            d, t = segment_distance(px, py, body[i], body[i + 1])
            taper = 0.55 + 0.45 * ((i + t) / (len(body) - 1))
            best = min(best, d - radius_body * taper)
        color = blend(color, NAVY, coverage(best - 0.022 * SIZE))  # outline
        color = blend(color, PINK, coverage(best))
        # Spots along the body.
        if best < 0:
            for i in (10, 18, 26):
                rx, ry = body[i]
                spot = math.hypot(px - rx, py - ry) - 0.012 * SIZE
                color = blend(color, (230, 105, 120), coverage(spot) * 0.9)
        # Eye and its pupil.
        ex, ey = head[0] - 0.01 * SIZE, head[1] - 0.025 * SIZE
        color = blend(color, WHITE, coverage(math.hypot(px - ex, py - ey) - 0.035 * SIZE))
        color = blend(color, NAVY, coverage(math.hypot(px - ex - 0.008 * SIZE, py - ey) - 0.018 * SIZE))
        return (*color, disc)

    write_png(out, SIZE, pixel)


if __name__ == "__main__":
    main()
