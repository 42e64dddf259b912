#!/usr/bin/env python3
"""Draws the eight ad banners the content host serves (zb01.png .. zb08.png), each promoting one of
the game's own modes: navy ground, amber accents, a simple icon and pixel-font lettering.

Pure Python (zlib only), like make_sprites.py; the output is committed. Usage:
    tools/make_ads.py [OUT_DIR]
"""
import math
import os
import struct
import sys
import zlib

OUT_DIR = sys.argv[1] if len(sys.argv) > 1 else "content/host/fileadmin/Editors_English/18_vedaraviriv"
W, H = 450, 150

NAVY = (20, 26, 46)
NAVY_LIGHT = (36, 46, 78)
AMBER = (255, 182, 39)
WHITE = (255, 255, 255)
PINK = (255, 138, 150)
TEAL = (64, 200, 180)
MUTED = (170, 180, 205)

# 5x7 letters, one string of five columns' bits per row ("#" = ink).
FONT = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "J": ["  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    "Q": [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "],
    "X": ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "Z": ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    " ": ["     "] * 7,
    "!": ["  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "],
    "?": [" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "],
    ",": ["     ", "     ", "     ", "     ", "     ", "  #  ", " #   "],
    ".": ["     ", "     ", "     ", "     ", "     ", "     ", "  #  "],
}


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [list(colour) for _ in range(w * h)]

    def blend(self, x, y, colour, alpha=1.0):
        if 0 <= x < self.w and 0 <= y < self.h and alpha > 0:
            p = self.px[y * self.w + x]
            for i in range(3):
                p[i] = p[i] + (colour[i] - p[i]) * min(1.0, alpha)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = list(colour)

    def shape(self, x0, y0, x1, y1, distance, colour):
        """Fills where distance(x, y) < 0, antialiased over one pixel (a signed distance in pixels)."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                d = distance(x + 0.5, y + 0.5)
                self.blend(x, y, colour, max(0.0, min(1.0, 0.5 - d)))

    def disc(self, cx, cy, r, colour):
        self.shape(int(cx - r - 2), int(cy - r - 2), int(cx + r + 2), int(cy + r + 2),
                   lambda x, y: math.hypot(x - cx, y - cy) - r, colour)

    def ring(self, cx, cy, r, width, colour):
        self.shape(int(cx - r - 2), int(cy - r - 2), int(cx + r + 2), int(cy + r + 2),
                   lambda x, y: abs(math.hypot(x - cx, y - cy) - r + width / 2) - width / 2, colour)

    def rounded(self, x0, y0, x1, y1, radius, colour):
        def d(x, y):
            qx = max(abs(x - (x0 + x1) / 2) - (x1 - x0) / 2 + radius, 0.0)
            qy = max(abs(y - (y0 + y1) / 2) - (y1 - y0) / 2 + radius, 0.0)
            return math.hypot(qx, qy) - radius
        self.shape(x0 - 1, y0 - 1, x1 + 1, y1 + 1, d, colour)

    def text(self, x, y, s, scale, colour):
        for ch in s:
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        self.rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale,
                                  colour)
            x += 6 * scale
        return x

    def save(self, path):
        rows = []
        for y in range(self.h):
            row = bytearray([0])
            for p in self.px[y * self.w:(y + 1) * self.w]:
                row += bytes(int(round(c)) for c in p)
            rows.append(bytes(row))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def text_width(s, scale):
    return len(s) * 6 * scale - scale


# Icons, each drawn in the 110x110 tile at the banner's left (centre 70, 75).
def icon_ladder(c):
    for x in (48, 86):
        c.rounded(x, 28, x + 8, 124, 3, AMBER)
    for i, y in enumerate(range(40, 120, 20)):
        c.rounded(52, y, 90, y + 7, 3, AMBER if i else WHITE)


def icon_duel(c):
    for cx, colour in ((52, AMBER), (90, TEAL)):
        c.disc(cx, 56, 14, colour)
        c.rounded(cx - 20, 76, cx + 20, 116, 12, colour)
    c.text(60, 122, "VS", 1, WHITE)


def icon_clock(c):
    c.ring(70, 75, 40, 9, AMBER)
    c.shape(40, 40, 100, 110, lambda x, y: abs(x - 70) - 2.5 if 42 < y < 77 else 99, WHITE)
    c.shape(40, 40, 100, 110, lambda x, y: abs(y - 75) - 2.5 if 68 < x < 96 else 99, WHITE)
    c.disc(70, 75, 5, AMBER)


def heart(c, cx, cy, s, colour):
    # The implicit heart curve, sampled 4x4 per pixel for smooth edges.
    def inside(x, y):
        u, v = (x - cx) / s, (cy - y) / s + 0.3
        return (u * u + v * v - 1) ** 3 - u * u * v * v * v < 0

    for y in range(int(cy - 1.3 * s), int(cy + 1.5 * s)):
        for x in range(int(cx - 1.3 * s), int(cx + 1.3 * s)):
            hits = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
            c.blend(x, y, colour, hits / 16)


def icon_lives(c):
    heart(c, 50, 70, 22, PINK)
    heart(c, 92, 86, 18, PINK)


def icon_podium(c):
    c.rounded(28, 80, 56, 122, 3, MUTED)
    c.rounded(56, 56, 84, 122, 3, AMBER)
    c.rounded(84, 94, 112, 122, 3, TEAL)
    c.text(67, 64, "1", 1, NAVY)
    c.disc(70, 40, 9, AMBER)


def icon_tiles(c):
    for i, colour in enumerate((AMBER, TEAL, PINK, MUTED)):
        x, y = 30 + (i % 2) * 42, 35 + (i // 2) * 42
        c.rounded(x, y, x + 36, y + 36, 7, colour)


def icon_question(c):
    c.disc(70, 75, 44, AMBER)
    c.text(55, 54, "?", 6, NAVY)


def icon_dice(c):
    c.rounded(30, 36, 110, 116, 14, WHITE)
    for dx, dy in ((-22, -22), (22, -22), (0, 0), (-22, 22), (22, 22)):
        c.disc(70 + dx, 76 + dy, 7, NAVY)


ADS = [
    ("PLAY THE LADDER", "9 QUESTIONS, 3 LEVELS", icon_ladder),
    ("DUEL YOUR FRIENDS", "LIVE HEAD TO HEAD", icon_duel),
    ("BEAT THE CLOCK", "20 SECONDS A QUESTION", icon_clock),
    ("TWO LIVES ONLY", "MAKE EVERY ANSWER COUNT", icon_lives),
    ("TOP THE SCORES", "POST YOUR BEST RUN", icon_podium),
    ("PICK A TOPIC", "GEOGRAPHY, HISTORY, MORE", icon_tiles),
    ("SEND A QUESTION", "WE ADD THE BEST ONES", icon_question),
    ("RANDOM QUIZ", "A NEW MIX EVERY GAME", icon_dice),
]

TEXT_X = 132


def draw(title, subtitle, icon):
    c = Canvas(W, H, NAVY)
    c.rounded(6, 6, W - 6, H - 6, 16, NAVY_LIGHT)
    c.rounded(14, 14, 126, 136, 14, NAVY)
    icon(c)
    title_scale = 3 if text_width(title, 3) <= W - TEXT_X - 14 else 2
    c.text(TEXT_X, 34, title, title_scale, AMBER)
    c.rect(TEXT_X, 68, TEXT_X + 60, 72, AMBER)
    c.text(TEXT_X, 84, subtitle, 2, WHITE)
    c.text(TEXT_X, 116, "LUMBRIK QUIZ", 1, MUTED)
    for s, scale in ((subtitle, 2), ("LUMBRIK QUIZ", 1)):
        assert TEXT_X + text_width(s, scale) <= W - 10, s
    return c


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for i, (title, subtitle, icon) in enumerate(ADS, start=1):
        draw(title, subtitle, icon).save(os.path.join(OUT_DIR, "zb%02d.png" % i))


if __name__ == "__main__":
    main()
