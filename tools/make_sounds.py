#!/usr/bin/env python3
"""Writes the game's sounds into content/sounds/ as 16-bit mono WAV files: the effects (tap, right,
wrong, time's up, the tick of the last five seconds, level up, win, loss, draw) and the calm menu
loop. Everything is synthesised here from sine partials with soft envelopes, so the files are ours,
repeat byte for byte, and are never harsh: peaks stay at -3 dBFS or below and every sound starts and
ends at silence (short fades), so nothing clicks. Edit this file and run it again:
tools/make_sounds.py    (tools/make_sounds.py --check also runs `sox FILE -n stats` on each file)
"""
import math
import os
import struct
import subprocess
import sys
import wave

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "sounds")
RATE = 22050
PEAK_DBFS = -3.0


def note(name):
    """Frequency of a note name such as 'A4' or 'C#5' (equal temperament, A4 = 440 Hz)."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = steps[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semis, rest = semis + 1, rest[1:]
    elif rest.startswith("b"):
        semis, rest = semis - 1, rest[1:]
    return 440.0 * 2 ** ((semis + 12 * (int(rest) - 4)) / 12)


def tone(freq, seconds, partials=((1, 1.0),), attack=0.008, decay=None, release=0.02, vibrato=0.0):
    """One voice: sine partials (multiple, weight) under an attack / exponential decay / release
    envelope that starts and ends at zero."""
    n = int(seconds * RATE)
    out = [0.0] * n
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    for i in range(n):
        t = i / RATE
        env = min(1.0, i / a) * min(1.0, (n - 1 - i) / r)
        if decay:
            env *= math.exp(-t / decay)
        f = freq * (1 + vibrato * math.sin(2 * math.pi * 5 * t))
        s = 0.0
        for mult, weight in partials:
            s += weight * math.sin(2 * math.pi * f * mult * t)
        out[i] = s * env
    return out


def mix(length_s, *parts):
    """Sums (start seconds, samples) parts into one track of length_s seconds."""
    n = int(length_s * RATE)
    out = [0.0] * n
    for start, samples in parts:
        offset = int(start * RATE)
        for i, s in enumerate(samples):
            if offset + i < n:
                out[offset + i] += s
    return out


def normalise(samples, peak_dbfs=PEAK_DBFS):
    peak = max(abs(s) for s in samples) or 1.0
    gain = 10 ** (peak_dbfs / 20) / peak
    return [s * gain for s in samples]


def fade_ends(samples, seconds=0.005):
    """A last short fade at both ends, so the first and last samples are silence."""
    n = len(samples)
    k = max(1, int(seconds * RATE))
    for i in range(min(k, n)):
        g = i / k
        samples[i] *= g
        samples[n - 1 - i] *= g
    return samples


BELL = ((1, 1.0), (2, 0.3), (3, 0.12))
SOFT = ((1, 1.0), (2, 0.15))
WARM = ((1, 1.0), (2, 0.35), (3, 0.2), (4, 0.1), (5, 0.05))


def tap():
    return normalise(tone(1320, 0.05, SOFT, attack=0.002, decay=0.012, release=0.01), -12)


def right():
    return mix(0.45, (0.0, tone(note("E5"), 0.18, BELL, decay=0.12)),
               (0.09, tone(note("B5"), 0.36, BELL, decay=0.16)))


def wrong():
    # Two low, slightly detuned voices: a soft buzz, no square wave.
    return mix(0.42, (0.0, tone(155, 0.4, WARM, attack=0.01, decay=0.25, release=0.06)),
               (0.0, tone(147, 0.4, WARM, attack=0.01, decay=0.25, release=0.06)))


def timeup():
    return mix(0.75, (0.0, tone(note("A4"), 0.2, SOFT, decay=0.15)),
               (0.18, tone(note("F4"), 0.2, SOFT, decay=0.15)),
               (0.36, tone(note("D4"), 0.38, SOFT, decay=0.2, release=0.08)))


def tick():
    return normalise(tone(1760, 0.04, ((1, 1.0), (2.5, 0.2)), attack=0.002, decay=0.008, release=0.01), -9)


def levelup():
    notes = ["C5", "E5", "G5", "C6"]
    return mix(0.75, *[(0.08 * k, tone(note(n), 0.45 - 0.05 * k, BELL, decay=0.2)) for k, n in enumerate(notes)])


def win():
    run = [(0.0, "G4"), (0.12, "C5"), (0.24, "E5"), (0.36, "G5")]
    parts = [(t, tone(note(n), 0.3, BELL, decay=0.2)) for t, n in run]
    for n in ("C5", "E5", "G5", "C6"):
        parts.append((0.5, tone(note(n), 1.0, BELL, attack=0.02, decay=0.5, release=0.2, vibrato=0.002)))
    return mix(1.55, *parts)


def loss():
    run = [(0.0, "G4", 0.3), (0.28, "Eb4", 0.3), (0.56, "C4", 0.6)]
    return mix(1.2, *[(t, tone(note(n), d, SOFT, attack=0.02, decay=0.35, release=0.12)) for t, n, d in run])


def draw():
    return mix(0.7, (0.0, tone(note("G4"), 0.3, BELL, decay=0.18)),
               (0.3, tone(note("G4"), 0.38, BELL, decay=0.2, release=0.08)))


def menu():
    """A calm loop of four soft chords, two seconds each; every chord swells in and out, so the
    loop's end meets its start at silence."""
    chords = [("C4", "E4", "G4"), ("A3", "C4", "E4"), ("F3", "A3", "C4"), ("G3", "B3", "D4")]
    parts = []
    for k, chord in enumerate(chords):
        for n in chord:
            parts.append((2.0 * k, tone(note(n), 2.0, SOFT, attack=0.6, release=0.9)))
        parts.append((2.0 * k, tone(note(chord[0]) / 2, 2.0, ((1, 1.0),), attack=0.6, release=0.9)))
    return normalise(mix(8.0, *parts), -9)


SOUNDS = {"tap": tap, "right": right, "wrong": wrong, "timeup": timeup, "tick": tick, "levelup": levelup,
          "win": win, "loss": loss, "draw": draw, "menu": menu}


def write(name, samples):
    samples = fade_ends(samples if max(abs(s) for s in samples) <= 10 ** (PEAK_DBFS / 20) + 1e-9
                        else normalise(samples))
    path = os.path.join(OUT, name + ".wav")
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s)) * 32767))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    return path


def check(path):
    """Peak below -1 dBFS and quiet first and last samples, read from `sox FILE -n stats`."""
    stats = subprocess.run(["sox", path, "-n", "stats"], capture_output=True, text=True, check=True).stderr
    peak = next(float(line.split()[-1]) for line in stats.splitlines() if line.startswith("Pk lev dB"))
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
    first, last = struct.unpack("<h", data[:2])[0], struct.unpack("<h", data[-2:])[0]
    ok = peak < -1.0 and abs(first) <= 8 and abs(last) <= 8
    print(f"{os.path.basename(path)}: peak {peak} dBFS, ends {first} / {last} {'ok' if ok else 'FAIL'}")
    return ok


def main():
    os.makedirs(OUT, exist_ok=True)
    paths = [write(name, make()) for name, make in SOUNDS.items()]
    if "--check" in sys.argv[1:]:
        if not all([check(p) for p in paths]):
            sys.exit(1)


if __name__ == "__main__":
    main()
