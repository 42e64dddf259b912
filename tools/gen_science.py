#!/usr/bin/env python3
"""Write the generated block of chemical-element and Roman-numeral questions for questions.csv.

The element facts (names, symbols, atomic numbers) come from the npm package
@exabyte-io/periodic-table.js (Apache-2.0), installed outside the repository:

    mkdir -p /tmp/pt && (cd /tmp/pt && npm install @exabyte-io/periodic-table.js@2.0.5)
    tools/gen_science.py /tmp/pt/node_modules > /tmp/science.csv

The Roman numerals are worked out here. Which elements are asked, in which form and at which
level is chosen by hand below; elements asked by hand elsewhere in the table (gold, iron, lead,
tungsten, potassium, carbon, mercury) are left out. Each element is asked in one form only. The
random choices use a fixed seed. Output lines: question;correct;wrong;wrong;wrong;level;category
"""

import argparse
import json
import random
import sys
from pathlib import Path

SEED = 20261224

# Element name -> (form, level). Forms: "symbol" (what is the symbol of X), "name" (which element
# has the symbol Y), "number" (what is the atomic number of X).
ELEMENTS = {
    "Hydrogen": ("number", 3), "Helium": ("name", 2), "Oxygen": ("symbol", 1),
    "Nitrogen": ("number", 6), "Sodium": ("symbol", 4), "Chlorine": ("symbol", 2),
    "Silver": ("symbol", 3), "Copper": ("symbol", 4), "Calcium": ("symbol", 3),
    "Magnesium": ("symbol", 5), "Aluminium": ("number", 8), "Silicon": ("symbol", 5),
    "Phosphorus": ("name", 5), "Sulfur": ("name", 3), "Zinc": ("symbol", 4), "Tin": ("symbol", 6),
    "Nickel": ("name", 5), "Neon": ("number", 7), "Argon": ("name", 6), "Uranium": ("number", 9),
    "Plutonium": ("symbol", 7), "Platinum": ("symbol", 6), "Titanium": ("name", 5),
    "Lithium": ("number", 6), "Fluorine": ("symbol", 4), "Iodine": ("symbol", 4),
    "Manganese": ("symbol", 8), "Chromium": ("name", 6), "Cobalt": ("name", 6),
    "Arsenic": ("name", 7), "Antimony": ("symbol", 10), "Bismuth": ("name", 9),
    "Radon": ("number", 10), "Xenon": ("symbol", 7), "Krypton": ("number", 8), "Boron": ("number", 7),
    "Beryllium": ("number", 8), "Selenium": ("name", 8), "Bromine": ("symbol", 6),
    "Strontium": ("symbol", 9), "Barium": ("symbol", 8), "Cadmium": ("name", 9),
    "Palladium": ("symbol", 9), "Osmium": ("symbol", 10), "Iridium": ("name", 10),
    "Radium": ("symbol", 7), "Caesium": ("name", 9), "Francium": ("symbol", 10),
    "Gallium": ("name", 9), "Germanium": ("symbol", 9), "Vanadium": ("symbol", 9),
    "Zirconium": ("number", 10), "Molybdenum": ("symbol", 10), "Rubidium": ("name", 10),
    "Scandium": ("name", 10),
}
# Package names that British English spells differently.
SPELLING = {"Aluminum": "Aluminium", "Cesium": "Caesium", "Sulphur": "Sulfur"}

ROMAN = [(1000, "M"), (900, "CM"), (500, "D"), (400, "CD"), (100, "C"), (90, "XC"), (50, "L"),
         (40, "XL"), (10, "X"), (9, "IX"), (5, "V"), (4, "IV"), (1, "I")]
# Numbers to write in Roman numerals, with their level. 10, 50 and 1900 are asked by hand.
ROMAN_NUMBERS = {4: 2, 9: 3, 40: 4, 90: 5, 500: 4, 100: 3, 1000: 3, 2026: 7, 1999: 8,
                 1666: 7, 444: 8, 1984: 7, 3999: 10, 49: 9, 1492: 9}
# Numerals to read, with their level.
ROMAN_READ = {"XIV": 3, "XL": 5, "MMXX": 6, "CD": 8, "MCMXLV": 8, "DCCC": 7, "XCIX": 9}


def roman(n):
    out = ""
    for value, letters in ROMAN:
        while n >= value:
            out += letters
            n -= value
    return out


def line(question, correct, wrong, level, category):
    options = [str(correct)] + [str(w) for w in wrong]
    assert len(set(options)) == 4, options
    assert all(o and ";" not in o for o in options), options
    return ";".join([question] + options + [str(level), category])


def load(modules):
    data = json.loads((Path(modules) / "@exabyte-io" / "periodic-table.js" / "periodic-table.json").read_text())
    return {SPELLING.get(name, name): e for name, e in data.items()}


def fake_symbols(name, real, taken):
    """Plausible wrong symbols: the name's first letter with another of its letters, first those
    that are no element's symbol, so a player who only half remembers is unsure."""
    first = name[0].upper()
    letters = [ch for ch in name[1:].lower() if ch.isalpha()]
    cands = []
    for ch in letters:
        s = first + ch
        if s != real and s not in cands:
            cands.append(s)
    if first != real and first not in cands:
        cands.append(first)
    return cands


def elements(data, rng):
    lines = []
    symbols = {e["symbol"]: n for n, e in data.items()}
    by_number = {e["atomic_number"]: n for n, e in data.items()}
    for name, plan in sorted(ELEMENTS.items()):
        if plan is None:
            continue
        form, level = plan
        e = data[name]
        sym, num = e["symbol"], e["atomic_number"]
        if form == "symbol":
            fakes = fake_symbols(name, sym, symbols)
            # Prefer two letter-built fakes and, when the name misleads, the symbol a guess gives.
            wrong = rng.sample(fakes[:6], 3) if len(fakes) >= 3 else fakes
            lines.append(line(f"What is the chemical symbol for {name.lower()}?", sym, wrong, level, "nature"))
        elif form == "name":
            # Wrong answers: elements whose names or symbols begin with the symbol's first letter.
            def like(n):
                return n != name and (n[0] == sym[0] or data[n]["symbol"][0] == sym[0])
            pool = sorted(n for n in data if like(n) and data[n]["atomic_number"] <= 92)
            rng.shuffle(pool)
            if len(pool) < 3:
                pool += sorted(n for n in data if like(n) and n not in pool and data[n]["atomic_number"] <= 103)
            lines.append(line(f"Which element has the chemical symbol {sym}?", name, pool[:3], level, "nature"))
        else:
            offsets = rng.sample([-2, -1, 1, 2, 3] if num > 2 else [1, 2, 3, 4], 3)
            wrong = [num + o for o in offsets]
            lines.append(line(f"What is the atomic number of {name.lower()}?", num, wrong, level, "nature"))
    return lines


def numerals(rng):
    lines = []
    for n, level in sorted(ROMAN_NUMBERS.items()):
        r = roman(n)
        # Wrong answers are the numerals of nearby numbers, or the right letters in a wrong order.
        cands = {roman(m) for m in (n - 1, n + 1, n - 10, n + 10, n + 100, n - 100) if 0 < m < 4000}
        # The same letters in reverse order, when that is the numeral of another number (VI for IV).
        if any(roman(m) == r[::-1] for m in range(1, 4000)):
            cands.add(r[::-1])
        cands.discard(r)
        wrong = rng.sample(sorted(cands), 3)
        lines.append(line(f"How is the number {n} written in Roman numerals?", r, wrong, level, "gk"))
    value = {v: k for k, v in ROMAN}
    for r, level in sorted(ROMAN_READ.items()):
        n = next(m for m in range(1, 4000) if roman(m) == r)
        wrong = rng.sample([m for m in (n - 10, n + 10, n - 2, n + 2, n + 100, n - 100, n + 5) if m > 0], 3)
        lines.append(line(f"Which number does the Roman numeral {r} stand for?", n, wrong, level, "gk"))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("modules", help="a node_modules folder holding @exabyte-io/periodic-table.js")
    args = parser.parse_args()
    rng = random.Random(SEED)
    blocks = [elements(load(args.modules), rng), numerals(rng)]
    for block in blocks:
        for l in block:
            print(l)
    print(f"{sum(map(len, blocks))} questions: " + ", ".join(str(len(b)) for b in blocks), file=sys.stderr)


if __name__ == "__main__":
    main()
