#!/usr/bin/env python3
"""Draws the game's icon, a friendly earthworm on an amber disc, as content/sprites/icon.png.

Pure Python (zlib only), so it runs anywhere; the output is committed. Usage:
    tools/make_icon.py [SIZE] [OUT]
"""
import math
import struct
import sys
import zlib

SIZE = int(sys.argv[1]) if len(sys.argv) > 1 else 256
OUT = sys.argv[2] if len(sys.argv) > 2 else "content/sprites/icon.png"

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


def main():
    body = [(x * SIZE, y * SIZE) for x, y in worm_points()]
    head = body[-1]
    radius_body = 0.085 * SIZE
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # filter type 0
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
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
            # Rings across the body.
            for i in (10, 18, 26):
                rx, ry = body[i]
                ring = abs(math.hypot(px - rx, py - ry) - 0.0) - 0.012 * SIZE
                if best < 0:
                    color = blend(color, (230, 105, 120), coverage(ring) * 0.9)
            # Eye and its shine.
            ex, ey = head[0] - 0.01 * SIZE, head[1] - 0.025 * SIZE
            color = blend(color, WHITE, coverage(math.hypot(px - ex, py - ey) - 0.035 * SIZE))
            color = blend(color, NAVY, coverage(math.hypot(px - ex - 0.008 * SIZE, py - ey) - 0.018 * SIZE))
            alpha = disc
            row += bytes(int(round(v)) for v in color) + bytes([int(round(alpha * 255))])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(OUT, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
