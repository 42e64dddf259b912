#!/usr/bin/python3
"""Draws the eight ad banners the content host serves (zb01.png .. zb08.png), 450x150 each, every one
promoting a part of the game itself, in the game's look: its palette (content/palette.json), its
fonts (content/fonts, DejaVu Sans) and its rounded cards; and each ad's page, content/host/zbNN/.

Needs Pillow from Debian (python3-pil, installed by scripts/setup), hence the system Python. The output
is committed. Usage:
    tools/make_ads.py [OUT_DIR]
"""
import json
import os
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT_DIR = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    ROOT, "content", "host", "fileadmin", "Editors_English", "18_vedaraviriv")
PAGES_DIR = os.path.join(ROOT, "content", "host")
W, H = 450, 150
S = 4  # drawn at four times the size, then scaled down: smooth edges

with open(os.path.join(ROOT, "content", "palette.json"), encoding="utf-8") as f:
    PALETTE = {k: tuple(int(v[i:i + 2], 16) for i in (1, 3, 5)) for k, v in json.load(f)["colors"].items()}
BOLD = os.path.join(ROOT, "content", "fonts", "DejaVuSans-Bold.ttf")
REGULAR = os.path.join(ROOT, "content", "fonts", "DejaVuSans.ttf")

BG, PANEL, LIGHT = PALETTE["background"], PALETTE["panel"], PALETTE["panelLight"]
ACCENT, TEXT, DIM = PALETTE["accent"], PALETTE["text"], PALETTE["textDim"]
GREEN, RED, BLUE, VIOLET = PALETTE["green"], PALETTE["red"], PALETTE["blue"], PALETTE["violet"]


def font(path, size):
    return ImageFont.truetype(path, size * S)


def box(x0, y0, x1, y1):
    return [x0 * S, y0 * S, x1 * S, y1 * S]


def rounded(d, x0, y0, x1, y1, r, colour):
    d.rounded_rectangle(box(x0, y0, x1, y1), radius=r * S, fill=colour)


def disc(d, cx, cy, r, colour):
    d.ellipse(box(cx - r, cy - r, cx + r, cy + r), fill=colour)


def text(d, x, y, s, size, colour, bold=False, anchor="la"):
    d.text((x * S, y * S), s, font=font(BOLD if bold else REGULAR, size), fill=colour, anchor=anchor)


def fitted_size(s, size, width, bold=True):
    while size > 10 and font(BOLD if bold else REGULAR, size).getlength(s) > width * S:
        size -= 1
    return size


# Icons, each drawn in the 110x110 tile at the banner's left (centre 75, 75).
def icon_ladder(d):
    for x in (52, 90):
        rounded(d, x, 26, x + 8, 124, 3, ACCENT)
    for i, y in enumerate(range(36, 120, 17)):
        rounded(d, 56, y, 94, y + 6, 3, TEXT if i == 0 else ACCENT)


def icon_duel(d):
    for cx, colour in ((56, ACCENT), (94, BLUE)):
        disc(d, cx, 54, 14, colour)
        rounded(d, cx - 20, 74, cx + 20, 112, 12, colour)
    text(d, 75, 126, "VS", 13, TEXT, bold=True, anchor="mm")


def icon_clock(d):
    d.ellipse(box(35, 35, 115, 115), outline=ACCENT, width=9 * S)
    rounded(d, 72, 48, 78, 78, 3, TEXT)
    rounded(d, 72, 72, 100, 78, 3, TEXT)
    disc(d, 75, 75, 5, ACCENT)


def heart(d, cx, cy, r, colour):
    disc(d, cx - r * 0.5, cy - r * 0.2, r * 0.55, colour)
    disc(d, cx + r * 0.5, cy - r * 0.2, r * 0.55, colour)
    d.polygon([((cx - r * 1.02) * S, (cy + r * 0.02) * S), ((cx + r * 1.02) * S, (cy + r * 0.02) * S),
               (cx * S, (cy + r * 1.05) * S)], fill=colour)


def icon_lives(d):
    heart(d, 55, 68, 24, RED)
    heart(d, 97, 86, 20, RED)


def icon_podium(d):
    rounded(d, 32, 82, 60, 122, 3, DIM)
    rounded(d, 60, 58, 90, 122, 3, ACCENT)
    rounded(d, 90, 94, 118, 122, 3, BLUE)
    text(d, 75, 76, "1", 18, BG, bold=True, anchor="mm")
    disc(d, 75, 40, 10, ACCENT)


def icon_true_false(d):
    rounded(d, 30, 30, 120, 70, 12, GREEN)
    text(d, 75, 50, "TRUE", 17, BG, bold=True, anchor="mm")
    rounded(d, 30, 80, 120, 120, 12, RED)
    text(d, 75, 100, "FALSE", 17, BG, bold=True, anchor="mm")


def icon_question(d):
    disc(d, 75, 75, 44, ACCENT)
    text(d, 75, 77, "?", 60, BG, bold=True, anchor="mm")


def icon_mix(d):
    for i, (colour, mark) in enumerate(((ACCENT, "A"), (GREEN, "✓"), (BLUE, "?"), (VIOLET, "★"))):
        x, y = 32 + (i % 2) * 46, 32 + (i // 2) * 46
        rounded(d, x, y, x + 40, y + 40, 9, colour)
        text(d, x + 20, y + 21, mark, 20, BG, bold=True, anchor="mm")


# Title, line under it, icon, and the text of the ad's page: every line true of the game as it ships.
ADS = [
    ("Climb the ladder", "10 levels of 20 questions", icon_ladder,
     "The challenge ladder has ten levels of 20 questions each. Reach a level's pass mark to earn its "
     "stars and unlock the next one."),
    ("Duel your friends", "2 to 4 players, live", icon_duel,
     "Play the multiple-choice quiz against two to four players at once: meet at random by category, or "
     "share a private room's key with friends."),
    ("Beat the clock", "20 seconds for each question", icon_clock,
     "In the solo game every question gives you 20 seconds. Ties on the leaderboard go to the faster "
     "player."),
    ("Two lives only", "9 questions in 3 levels", icon_lives,
     "The solo game asks nine questions in three levels, each harder than the one before. A wrong answer "
     "or a timeout costs one of your two lives."),
    ("Top the leaderboard", "Post your best solo game", icon_podium,
     "After a game, post your score and time to the online leaderboard and see where you stand. A score "
     "posted without a connection is kept and sent later."),
    ("True or false?", "Statements in 9 categories", icon_true_false,
     "Pick one of nine categories and decide, statement by statement, whether it is true or false."),
    ("Send us a question", "Suggest one on our website", icon_question,
     "Know a good question? Suggest it on our question page; new questions reach the game without an "
     "update."),
    ("Random quiz", "Text and picture questions", icon_mix,
     "The random quiz mixes true/false, multiple-choice and picture questions in one game."),
]

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title} · Lumbrik Quiz</title>
<link rel="stylesheet" href="../style.css">
</head>
<body>
<header>
  <a class="brand" href="../lumbrik-quiz/">Lumbrik Quiz</a>
  <nav><a href="../lumbrik-quiz-howtoplay/">How to play</a><a href="../lumbrik-quiz-question/">Send a question</a><a href="../lumbrik-quiz-feedback/">Feedback</a></nav>
</header>
<main>
<h1>{title}</h1>
<p><strong>{subtitle}.</strong> {page}</p>
<p><a href="../lumbrik-quiz/">About Lumbrik Quiz</a></p>
</main>
<footer>
  Lumbrik Quiz · <a href="../lumbrik-quiz-imprint/">Imprint</a> · <a href="../lumbrik-quiz-privacy-policy/">Privacy policy</a>
</footer>
</body>
</html>
"""

TEXT_X = 140


def draw(title, subtitle, icon):
    # The game's card colour to the edges, so the frame the game shows it in and its bars are one card.
    image = Image.new("RGB", (W * S, H * S), PANEL)
    d = ImageDraw.Draw(image)
    rounded(d, 20, 20, 130, 130, 16, LIGHT)
    icon(d)
    width = W - TEXT_X - 20
    text(d, TEXT_X, 30, title, fitted_size(title, 27, width), ACCENT, bold=True)
    rounded(d, TEXT_X, 70, TEXT_X + 48, 74, 2, ACCENT)
    text(d, TEXT_X, 86, subtitle, fitted_size(subtitle, 18, width, bold=False), TEXT)
    text(d, TEXT_X, 118, "LUMBRIK QUIZ", 12, DIM, bold=True)
    return image.resize((W, H), Image.LANCZOS)


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for i, (title, subtitle, icon, page) in enumerate(ADS, start=1):
        draw(title, subtitle, icon).save(os.path.join(OUT_DIR, "zb%02d.png" % i), optimize=True)
        # The page a tap on the ad opens: the maker's web host + "/zb" + the number.
        folder = os.path.join(PAGES_DIR, "zb%02d" % i)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as f:
            f.write(PAGE.format(title=title, subtitle=subtitle, page=page))


if __name__ == "__main__":
    main()
