#!/usr/bin/env python3
"""Checks the question content under content/ and prints every finding with its file and item.

    tools/check_content.py [--content DIR] [--no-floors] [--targets]

Exit status 0 when nothing is found, 1 otherwise. What it checks:
  - every file reads (a broken JSON file, table line or picture-map line is a finding with its line);
  - multiple-choice items: one right answer, four distinct non-empty options, an answer that does
    not repeat a distinctive word of its question, picture ids present in pictures/pictures.tsv;
  - true/false statements: a text and a truth value; statements that say nearly the same thing
    (a negation pair, or one that answers the other) share a `pair` key, and a key is not
    left with a single statement;
  - no exact or near duplicates within a file or across the pools that one mode draws from, and
    no exact duplicate anywhere in the content;
  - every item has a stable id (tools/assign_ids.py gives them), of its file's prefix, and no id
    appears twice anywhere;
  - counts per category, band and level at or above the floors below (--no-floors skips them, for
    fixtures; --targets lists the counts that are above their floor but below the plan).
"""
import argparse
import csv
import io
import json
import os
import re
import sys
import unicodedata

# ---- floors --------------------------------------------------------------------------------------
SOLO_CATEGORIES = ["geography", "gk", "nature", "history", "lifestyle", "sports", "games", "movies", "rivaz"]
CHALLENGE_LEVELS = 10

# The content plan: how much each mode should ship with.
TARGETS = {
    "solo_table": 2000,          # rows of questions.csv
    "solo_category": 150,        # rows per category
    "solo_category_band": 40,    # rows per category and difficulty band (levels 1-3, 4-7, 8+)
    "truefalse_category": 60,    # statements per true/false category
    "random_quiz": 150,          # questions of randomquiz.json
    "random_quiz_pictures": 60,  # picture questions among them
    "challenge_level": 40,       # questions per challenge level
    "duel_mcq": 150,             # questions of duel_mcq.json
    "duel_tf": 100,              # statements of duel_tf.json
}
# The floors the check enforces: the plan where the content has reached it, otherwise what the
# content holds today, so that a file can only grow. Raise a floor as its content lands.
FLOORS = dict(TARGETS)
# Categories of the table whose floors (rows, rows per band) differ from the common ones: the
# Rivaz and Lavaux rows are sourced facts about one village and its region, which run out sooner.
SOLO_CATEGORY_FLOORS = {
    "rivaz": (150, 40),
}

# Longest true/false statement that fits the statement card.
STATEMENT_MAX = 120

# Two texts whose content words overlap this much (Jaccard) are near duplicates.
NEAR_DUPLICATE_MCQ = 0.8
NEAR_DUPLICATE_TF = 0.5

STOPWORDS = set("""
a an the of in on at to for from by with without and or but not no nor is are was were be been being
am do does did has have had it its it's this that these those which what who whom whose where when why
how than then so as into onto over under about after before during between through up down out off
one ever only also very most more much many some any all each every both either neither there their
they them he she his her him we our you your i me my can could may might must shall should will would
called known name named first last often usually mainly mostly always never still
city country town state world people number word game film team year years
""".split())


# Findings accepted for now in files whose fixes are under way, by file and question text: they
# are listed as notes (--targets) instead of failing the check. Empty it as the fixes land.
ACCEPTED = {
}


class Findings:
    def __init__(self):
        self.items = []
        self.notes = []

    def add(self, where, message, text=None):
        line = f"{where}: {message}"
        if text is not None and (where.split(":")[0], text) in ACCEPTED:
            self.notes.append(f"accepted for now: {line}")
        else:
            self.items.append(line)

    def note(self, line):
        self.notes.append(line)


def normalise(text):
    text = unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode()
    return " ".join(re.findall(r"[a-z0-9]+", text.lower()))


def content_words(text):
    return {w for w in normalise(text).split() if w not in STOPWORDS}


def stem(word):
    for suffix in ("ers", "ing", "ies", "es", "ed", "er", "s"):
        if len(word) > len(suffix) + 3 and word.endswith(suffix):
            return word[: -len(suffix)]
    return word


def jaccard(a, b):
    if not a or not b:
        return 0.0
    return len(a & b) / len(a | b)


def short(text, n=60):
    return text if len(text) <= n else text[: n - 1] + "…"


# ---- readers -------------------------------------------------------------------------------------


def read_json(path, rel, findings):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        findings.add(rel, "missing")
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        line = getattr(e, "lineno", "?")
        findings.add(f"{rel}:{line}", f"does not read as JSON: {e}")
    return None


def read_pictures(root, findings):
    rel = "pictures/pictures.tsv"
    ids = set()
    try:
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            lines = f.read().split("\n")
    except FileNotFoundError:
        findings.add(rel, "missing")
        return ids
    for n, line in enumerate(lines, 1):
        if n == 1 or not line:
            continue
        fields = line.split("\t")
        if len(fields) != 3 or not all(fields) or not re.fullmatch(r"[a-z0-9-]+", fields[0]):
            findings.add(f"{rel}:{n}", "broken line: want id, package and file, separated by tabs")
            continue
        if fields[0] in ids:
            findings.add(f"{rel}:{n}", f"picture id {fields[0]} listed twice")
        ids.add(fields[0])
    return ids


class Mcq:
    """One multiple-choice question wherever it comes from; options[0] is the right answer."""

    def __init__(self, where, question, options, level=None, category=None, picture=None, qid=None):
        self.where, self.question, self.options, self.qid = where, question, options, qid
        self.level, self.category, self.picture = level, category, picture


class Statement:
    def __init__(self, where, text, truth, pair, qid=None):
        self.where, self.text, self.truth, self.pair, self.qid = where, text, truth, pair, qid


def read_table(root, findings):
    rel = "text/questions.csv"
    try:
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        findings.add(rel, "missing")
        return []
    except UnicodeDecodeError as e:
        findings.add(rel, f"is not UTF-8: {e}")
        return []
    rows = []
    lines = text.split("\n")
    if lines and lines[-1]:
        findings.add(f"{rel}:{len(lines)}", "the table does not end with a line feed, so the game drops this line")
    for n, line in enumerate(lines[1:-1], 2):
        where = f"{rel}:{n}"
        if "\r" in line:
            findings.add(where, "carriage return in the line")
            line = line.replace("\r", "")
        fields = line.split(";")
        if len(fields) < 7:
            findings.add(where, f"broken line: {len(fields)} fields, want question;correct;wrong1;wrong2;wrong3;level;category")
            continue
        if not re.fullmatch(r"\s*\d+\s*", fields[5]) or int(fields[5]) < 1:
            findings.add(where, f"broken line: level {fields[5]!r} is not a whole number from 1 up")
            continue
        if fields[6] not in SOLO_CATEGORIES:
            findings.add(where, f"unknown category {fields[6]!r}")
        if not fields[0].strip():
            findings.add(where, "broken line: no question text")
            continue
        qid = fields[7] if len(fields) > 7 else ""
        rows.append(Mcq(where, fields[0], fields[1:5], int(fields[5]), fields[6], qid=qid))
    return rows


def flagged_options(item, where, findings):
    """The options of a JSON item with atrue..dtrue flags, right one first; None when unusable."""
    options = [item.get(f"option{k}", "") for k in range(1, 5)]
    flags = [item.get(f) is True for f in ("atrue", "btrue", "ctrue", "dtrue")]
    if sum(flags) != 1:
        findings.add(where, f"{sum(flags)} options are marked right, want exactly one")
        return None
    right = flags.index(True)
    return [options[right]] + [o for k, o in enumerate(options) if k != right]


def read_random_quiz(root, findings):
    rel = "text/randomquiz.json"
    data = read_json(os.path.join(root, rel), rel, findings)
    mcqs, statements = [], []
    if data is None:
        return mcqs, statements, 0, 0
    if not isinstance(data, list):
        findings.add(rel, "want a list of questions")
        return mcqs, statements, 0, 0
    pictures = 0
    for i, item in enumerate(data):
        where = f"{rel}: [{i}] {short(str(item.get('question', '')))!r}"
        kinds = [item.get(k) is True for k in ("istruefalse", "ismcq", "ispic")]
        if sum(kinds) != 1:
            findings.add(where, "want exactly one of istruefalse, ismcq, ispic")
            continue
        if kinds[0]:
            flags = [item.get("atrue") is True, item.get("btrue") is True]
            if sum(flags) != 1:
                findings.add(where, "a true/false question marks exactly one of atrue (True) and btrue (False)")
                continue
            statements.append(Statement(where, item.get("question", ""), flags[0], item.get("pair", ""),
                                        item.get("id")))
            continue
        options = flagged_options(item, where, findings)
        if options is None:
            continue
        picture = None
        if kinds[2]:
            pictures += 1
            picture = item.get("picture") or ""
            if not picture:
                findings.add(where, "picture question without a picture id")
        mcqs.append(Mcq(where, item.get("question", ""), options, picture=picture, qid=item.get("id")))
    return mcqs, statements, len(data), pictures


def read_challenge(root, findings):
    rel = "text/challenge.json"
    data = read_json(os.path.join(root, rel), rel, findings)
    out = []
    if data is None:
        return out
    for level in data.get("levels", []) if isinstance(data, dict) else []:
        k = level.get("level")
        for i, item in enumerate(level.get("questions", [])):
            where = f"{rel}: level {k} [{i}] {short(str(item.get('mcq', '')))!r}"
            options = flagged_options(item, where, findings)
            if options is not None:
                out.append(Mcq(where, item.get("mcq", ""), options, level=k, picture=item.get("picture"),
                               qid=item.get("id")))
    return out


def read_duel_mcq(root, findings):
    rel = "text/duel_mcq.json"
    data = read_json(os.path.join(root, rel), rel, findings)
    out = []
    if data is None:
        return out
    for i, item in enumerate(data.get("questions", []) if isinstance(data, dict) else []):
        where = f"{rel}: [{i}] {short(str(item.get('mcq', '')))!r}"
        out.append(Mcq(where, item.get("mcq", ""), [item.get(f"option{k}", "") for k in range(1, 5)],
                       level=item.get("level"), qid=item.get("id")))
    return out


def read_statements(items, rel, prefix, text_key, truth_key, findings):
    out = []
    for i, item in enumerate(items):
        where = f"{rel}: {prefix}[{i}] {short(str(item.get(text_key, '')))!r}"
        text, truth, pair = item.get(text_key), item.get(truth_key), item.get("pair", "")
        if not isinstance(text, str) or not text.strip():
            findings.add(where, "no statement text")
            continue
        if not isinstance(truth, bool):
            findings.add(where, f"{truth_key} must be true or false")
            continue
        if not isinstance(pair, str):
            findings.add(where, "pair must be a string")
            continue
        if len(text) > STATEMENT_MAX:
            findings.add(where, f"{len(text)} characters, longer than {STATEMENT_MAX}: it may not fit its card")
        out.append(Statement(where, text, truth, pair, item.get("id")))
    return out


# ---- checks --------------------------------------------------------------------------------------


def check_options(items, pictures, findings):
    for q in items:
        if not q.question.strip():
            findings.add(q.where, "no question text")
        options = [o.strip() for o in q.options]
        if any(not o for o in options):
            findings.add(q.where, "an option is empty", q.question)
        elif len({o.casefold() for o in options}) != 4:
            findings.add(q.where, f"options are not four distinct answers: {options}", q.question)
        if q.picture and q.picture not in pictures:
            findings.add(q.where, f"picture id {q.picture!r} is not in pictures/pictures.tsv")
        giveaway(q, findings)


def giveaway(q, findings):
    """The right answer alone repeats a distinctive word (or its stem) of the question."""
    asked = {stem(w) for w in content_words(q.question) if len(w) >= 4 and not w.isdigit()}
    if not asked:
        return
    hits = []
    for option in q.options:
        words = {stem(w) for w in content_words(option) if len(w) >= 4}
        hits.append(sorted(asked & words))
    if hits[0] and not any(hits[1:]):
        findings.add(q.where, f"the right answer {q.options[0]!r} repeats {', '.join(hits[0])!r} from the question",
                     q.question)


def check_duplicates(pool_name, texts, threshold, findings, paired=None):
    """texts: (where, text, pair key or None) for statements, (where, question, right answer) for
    multiple-choice questions. Exact and near duplicates within one pool; two questions are near
    duplicates only when they also have the same right answer."""
    seen = {}
    for where, text, other in texts:
        key = normalise(text) if paired else normalise(text + " " + other)
        if key in seen:
            findings.add(where, f"exact duplicate in {pool_name} of {seen[key]}", text)
        else:
            seen[key] = where
    words = [(where, content_words(text), pair) for where, text, pair in texts]
    for i in range(len(words)):
        for j in range(i + 1, len(words)):
            a, b = words[i], words[j]
            if normalise(texts[i][1]) == normalise(texts[j][1]):
                continue
            if paired is None and normalise(a[2]) != normalise(b[2]):
                continue  # another answer: another question, however alike the wording
            if paired and len(a[1] | b[1]) < 4:
                continue  # too short to tell
            if jaccard(a[1], b[1]) >= threshold and not (paired and a[2] and a[2] == b[2]):
                what = "near duplicate" if paired is None else "statement pair without a shared pair key"
                findings.add(b[0], f"{what} of {a[0]}", texts[j][1])


def check_pairs(pool_name, statements, findings):
    count = {}
    for s in statements:
        if s.pair:
            count.setdefault(s.pair, []).append(s)
    for key, members in count.items():
        if len(members) == 1:
            findings.add(members[0].where, f"pair key {key!r} has no other statement in {pool_name}")


def check_floor(where, what, have, name, findings, floor=None):
    floor = FLOORS[name] if floor is None else floor
    if have < floor:
        findings.add(where, f"{what}: {have}, below the floor of {floor}")
    elif have < TARGETS[name]:
        findings.note(f"{where}: {what}: {have}, below the target of {TARGETS[name]}")


ID_PREFIXES = {"questions.csv": "q", "randomquiz.json": "rq", "challenge.json": "ch", "duel_mcq.json": "dm",
               "truefalse.json": "tf", "duel_tf.json": "dt"}


def check_ids(items, findings):
    """Every item has an id of its file's prefix, and no id is used twice anywhere."""
    seen = {}
    for item in items:
        name = item.where.split(":")[0].split("/")[-1]
        prefix = ID_PREFIXES[name]
        qid = item.qid
        if not qid:
            findings.add(item.where, "no id; run tools/assign_ids.py")
            continue
        if not isinstance(qid, str) or not re.fullmatch(re.escape(prefix) + r"[1-9][0-9]*", qid):
            findings.add(item.where, f"id {qid!r} is not {prefix} and a number")
            continue
        first = seen.setdefault(qid, item.where)
        if first != item.where:
            findings.add(item.where, f"id {qid} is already used by {first}")


def band(level):
    return 1 if level <= 3 else 2 if level <= 7 else 3


def run(root, floors):
    findings = Findings()
    pictures = read_pictures(root, findings)
    everything = []  # (where, text) of every question and statement, for duplicates anywhere
    identified = []  # every item, for the id check

    # Solo multiple choice: the whole table is one pool.
    table = read_table(root, findings)
    check_options(table, pictures, findings)
    check_duplicates("questions.csv", [(q.where, q.question, q.options[0]) for q in table],
                     NEAR_DUPLICATE_MCQ, findings)
    everything += [(q.where, q.question) for q in table]
    identified += table
    if floors:
        check_floor("text/questions.csv", "questions", len(table), "solo_table", findings)
        for c in SOLO_CATEGORIES:
            rows = [q for q in table if q.category == c]
            floor, band_floor = SOLO_CATEGORY_FLOORS.get(c, (None, None))
            check_floor("text/questions.csv", f"category {c}", len(rows), "solo_category", findings, floor)
            for b in (1, 2, 3):
                n = sum(1 for q in rows if band(q.level) == b)
                check_floor("text/questions.csv", f"category {c}, band {b}", n, "solo_category_band", findings,
                            band_floor)

    # Solo true/false: each category is the pool of its game.
    rel = "text/truefalse.json"
    data = read_json(os.path.join(root, rel), rel, findings)
    if isinstance(data, dict):
        for c in SOLO_CATEGORIES:
            if c not in data:
                findings.add(rel, f"no category {c!r}")
        for c, items in data.items():
            if not isinstance(items, list):
                findings.add(rel, f"category {c!r} is not a list")
                continue
            statements = read_statements(items, rel, c, "fact", "iSTrue", findings)
            check_duplicates(f"{c}", [(s.where, s.text, s.pair) for s in statements], NEAR_DUPLICATE_TF,
                             findings, paired=True)
            check_pairs(c, statements, findings)
            everything += [(s.where, s.text) for s in statements]
            identified += statements
            if floors:
                check_floor(rel, f"category {c}", len(statements), "truefalse_category", findings)
    elif data is not None:
        findings.add(rel, "want an object of categories")

    # Random quiz: one pool of three kinds.
    mcqs, statements, total, picture_count = read_random_quiz(root, findings)
    check_options(mcqs, pictures, findings)
    check_duplicates("randomquiz.json", [(q.where, q.question, q.options[0]) for q in mcqs if not q.picture],
                     NEAR_DUPLICATE_MCQ, findings)
    check_duplicates("randomquiz.json", [(s.where, s.text, s.pair) for s in statements], NEAR_DUPLICATE_TF,
                     findings, paired=True)
    everything += [(q.where, q.question) for q in mcqs if not q.picture] + [(s.where, s.text) for s in statements]
    identified += mcqs + statements
    if floors:
        check_floor("text/randomquiz.json", "questions", total, "random_quiz", findings)
        check_floor("text/randomquiz.json", "picture questions", picture_count, "random_quiz_pictures", findings)

    # Challenge ladder: one pool across its levels.
    ladder = read_challenge(root, findings)
    check_options(ladder, pictures, findings)
    check_duplicates("challenge.json", [(q.where, q.question, q.options[0]) for q in ladder if not q.picture],
                     NEAR_DUPLICATE_MCQ, findings)
    everything += [(q.where, q.question) for q in ladder if not q.picture]
    identified += ladder
    if floors:
        for k in range(1, CHALLENGE_LEVELS + 1):
            n = sum(1 for q in ladder if q.level == k)
            check_floor("text/challenge.json", f"level {k}", n, "challenge_level", findings)

    # Duels.
    duel = read_duel_mcq(root, findings)
    check_options(duel, pictures, findings)
    check_duplicates("duel_mcq.json", [(q.where, q.question, q.options[0]) for q in duel],
                     NEAR_DUPLICATE_MCQ, findings)
    everything += [(q.where, q.question) for q in duel]
    identified += duel
    rel = "text/duel_tf.json"
    data = read_json(os.path.join(root, rel), rel, findings)
    items = data.get("statements") if isinstance(data, dict) else None
    if isinstance(items, list):
        statements = read_statements(items, rel, "statements", "question", "isTrue", findings)
        check_duplicates("duel_tf.json", [(s.where, s.text, s.pair) for s in statements], NEAR_DUPLICATE_TF,
                         findings, paired=True)
        check_pairs("duel_tf.json", statements, findings)
        everything += [(s.where, s.text) for s in statements]
        identified += statements
        if floors:
            check_floor(rel, "statements", len(statements), "duel_tf", findings)
    elif data is not None:
        findings.add(rel, "want an object with a list of statements")
    if floors:
        check_floor("text/duel_mcq.json", "questions", len(duel), "duel_mcq", findings)

    check_ids(identified, findings)

    # The same text in two files or pools.
    seen = {}
    for where, text in everything:
        key = normalise(text)
        first = seen.setdefault(key, where)
        if first != where and first.split(":")[0] != where.split(":")[0]:
            findings.add(where, f"exact duplicate of {first}", text)
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--content", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content"))
    parser.add_argument("--no-floors", action="store_true", help="skip the minimum counts")
    parser.add_argument("--targets", action="store_true", help="also list the counts still below the plan")
    args = parser.parse_args()
    findings = run(os.path.normpath(args.content), not args.no_floors)
    if args.targets:
        for line in findings.notes:
            print(f"note: {line}", file=sys.stderr)
    for line in findings.items:
        print(line)
    if findings.items:
        print(f"{len(findings.items)} finding(s) in {os.path.normpath(args.content)}", file=sys.stderr)
        return 1
    print(f"content check: no findings in {os.path.normpath(args.content)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
