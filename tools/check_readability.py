#!/usr/bin/env python3
"""Checks that the game reads well for everyone.

  tools/check_readability.py contrast
      Walks every scene file (styles resolved) and reports each label whose text colour has less
      contrast with the surface under it than WCAG 1.4.3 asks: 4.5:1 for body text, 3:1 for large
      text (24 units and up, or 19 units bold). The surface is the nearest opaque image at or above
      the label, else the screen's background. Colours the game sets while it runs (the reveal's
      right/wrong/neutral answer backgrounds, the verdicts) are checked as listed pairs.
      Exits 1 when anything falls short.

  tools/check_readability.py simulate SHOT.png [...]
      Writes SHOT-colourblind.png beside each screenshot: the shot as seen with deuteranopia,
      protanopia and tritanopia (Machado, Oliveira and Fernandes 2009, full severity), side by side
      with the original, and prints how far apart the reveal's right, wrong and neutral colours
      stay under each simulation: in lightness (contrast ratio) and as a colour difference (CIE76
      delta E; about 20 and up reads as clearly different colours).
"""
import glob
import json
import os
import sys

ROOT = os.path.join(os.path.dirname(__file__), "..", "content")
PALETTE = json.load(open(os.path.join(ROOT, "palette.json"), encoding="utf-8"))["colors"]
STYLES = json.load(open(os.path.join(ROOT, "scenes", "styles.json"), encoding="utf-8"))

# What the reveal paints at run time (src/solo/answer_reveal.cpp), from the palette.
REVEAL = {"right": PALETTE["revealRight"], "wrong": PALETTE["revealWrong"], "neutral": PALETTE["revealNeutral"]}
# Run-time pairs: (what, text colour, surface, large text?).
RUNTIME_PAIRS = [
    ("answer text on a right answer", "text", REVEAL["right"], False),
    ("answer text on a wrong answer", "text", REVEAL["wrong"], False),
    ("answer text on a neutral answer", "text", REVEAL["neutral"], False),
    ("right verdict on a card", "green", "panel", True),
    ("wrong verdict on a card", "red", "panel", True),
    ("time's up verdict on a card", "accent", "panel", True),
    ("right verdict on the screen", "green", "background", True),
    ("wrong verdict on the screen", "red", "background", True),
]


def rgb(colour):
    value = PALETTE.get(colour, colour)
    value = value.lstrip("#")
    alpha = int(value[6:8], 16) / 255 if len(value) == 8 else 1.0
    return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4)), alpha


def luminance(c):
    def channel(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


# Labels whose surface is not an ancestor: the timer's count sits over the ring's "Hole" (a disc
# in the background colour), drawn before it as a sibling.
SURFACE_OF = {"imgTimerCicle/Count": "background"}


def resolved(desc):
    """The object's own description over its styles, as the scene loader merges them."""
    names = desc.get("style", [])
    names = [names] if isinstance(names, str) else names
    out = {}
    for name in names + [None]:
        part = STYLES.get(name, {}) if name else {k: v for k, v in desc.items() if k != "style"}
        for key, value in part.items():
            if isinstance(value, dict) and isinstance(out.get(key), dict):
                out[key] = {**out[key], **value}
            else:
                out[key] = value
    return out


def check_scene(path, failures):
    scene = json.load(open(path, encoding="utf-8"))
    checked = 0

    def walk(desc, surface, where):
        nonlocal checked
        o = resolved(desc)
        here = where + "/" + desc.get("name", "?")
        image = o.get("image")
        if image and "color" in image and not image.get("sprite"):
            c, alpha = rgb(image["color"])
            if alpha >= 0.9:
                surface = c
        text = o.get("text")
        if text and text.get("text", "x") != "" and o.get("active", True) is not False:
            for tail, named in SURFACE_OF.items():
                if here.endswith(tail):
                    surface = rgb(named)[0]
            fg, alpha = rgb(text.get("color", "text"))
            size = text.get("size", 24)
            large = size >= 24 or (text.get("bold") and size >= 19)
            need = 3.0 if large else 4.5
            ratio = contrast(fg, surface)
            checked += 1
            if ratio < need:
                failures.append(f"{os.path.basename(path)} {here}: {ratio:.2f}:1 < {need}:1 "
                                f"({text.get('color', 'text')} on #{'%02X%02X%02X' % surface}, size {size})")
        for child in desc.get("children", []):
            walk(child, surface, here)

    for top in scene.get("objects", []):
        walk(top, rgb("background")[0], "")
    return checked


def run_contrast():
    failures = []
    checked = 0
    for path in sorted(glob.glob(os.path.join(ROOT, "scenes", "*.json"))):
        if os.path.basename(path) in ("index.json", "styles.json"):
            continue
        checked += check_scene(path, failures)
    for what, fg, bg, large in RUNTIME_PAIRS:
        ratio = contrast(rgb(fg)[0], rgb(bg)[0])
        need = 3.0 if large else 4.5
        checked += 1
        if ratio < need:
            failures.append(f"{what}: {ratio:.2f}:1 < {need}:1")
    for f in failures:
        print(f)
    print(f"{checked} labels checked, {len(failures)} below the contrast they need")
    return 1 if failures else 0


# Machado et al. 2009, severity 1.0, applied to linear RGB.
SIMULATIONS = {
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413), (-0.011820, 0.042940, 0.968881)),
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216), (-0.003882, -0.048116, 1.051998)),
    "tritanopia": ((1.255528, -0.076749, -0.178779), (-0.078411, 0.930809, 0.147602), (0.004733, 0.691367, 0.303900)),
}


def to_linear(v):
    v /= 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def to_srgb(v):
    v = min(1.0, max(0.0, v))
    v = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return int(round(v * 255))


def simulate_colour(c, matrix):
    lin = [to_linear(v) for v in c]
    return tuple(to_srgb(sum(m * x for m, x in zip(row, lin))) for row in matrix)


def lab(c):
    """CIE L*a*b* (D65) of an sRGB colour."""
    r, g, b = (to_linear(v) for v in c)
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883
    f = [t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116 for t in (x, y, z)]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def delta_e(a, b):
    return sum((p - q) ** 2 for p, q in zip(lab(a), lab(b))) ** 0.5


def run_simulate(shots):
    from PIL import Image

    table = {}
    for name, matrix in SIMULATIONS.items():
        table[name] = [to_srgb(0)] * 0
        lut = {}
        table[name] = (matrix, lut)
    for shot in shots:
        original = Image.open(shot).convert("RGB")
        w, h = original.size
        sheet = Image.new("RGB", (w * (1 + len(SIMULATIONS)), h))
        sheet.paste(original, (0, 0))
        for k, (name, (matrix, lut)) in enumerate(table.items(), start=1):
            seen = original.copy()
            pixels = seen.load()
            for y in range(h):
                for x in range(w):
                    p = pixels[x, y]
                    if p not in lut:
                        lut[p] = simulate_colour(p, matrix)
                    pixels[x, y] = lut[p]
            sheet.paste(seen, (w * k, 0))
        out = os.path.splitext(shot)[0] + "-colourblind.png"
        sheet.save(out)
        print("wrote", out)
    for name, (matrix, _) in table.items():
        seen = {k: simulate_colour(rgb(v)[0], matrix) for k, v in REVEAL.items()}
        lum = {k: luminance(v) for k, v in seen.items()}
        pairs = [("right", "wrong"), ("right", "neutral"), ("wrong", "neutral")]
        spread = ", ".join(f"{a}/{b} {contrast(seen[a], seen[b]):.2f}:1 dE {delta_e(seen[a], seen[b]):.0f}"
                           for a, b in pairs)
        print(f"{name}: " + ", ".join(f"{k} #{'%02X%02X%02X' % v}" for k, v in seen.items()) + f"; apart {spread}")
        del lum
    return 0


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "contrast":
        sys.exit(run_contrast())
    if len(sys.argv) >= 3 and sys.argv[1] == "simulate":
        sys.exit(run_simulate(sys.argv[2:]))
    print(__doc__)
    sys.exit(2)


if __name__ == "__main__":
    main()
