#!/usr/bin/env python3
"""Gives every question and statement of content/text a stable id, where it has none yet.

    tools/assign_ids.py [--content DIR] [--check]

An id is a short prefix per file and a number (q12, rq3, ch40, ...). It is assigned once and never
changes when the text is edited, so that a report about a question still names it after a fix. The
tool only fills missing ids, in file order, from the next number of the file's prefix; it never
renumbers. The highest number each prefix has ever handed out is kept in tools/question_ids.json, so
a deleted question's id is not given to a new one. --check writes nothing and exits 1 if an id is
missing.
"""
import argparse
import json
import os
import re
import sys

# File, id prefix. The prefixes are part of the report format: never change one.
PREFIXES = {
    "questions.csv": "q",
    "randomquiz.json": "rq",
    "challenge.json": "ch",
    "duel_mcq.json": "dm",
    "truefalse.json": "tf",
    "duel_tf.json": "dt",
}
ID_PATTERN = re.compile(r"(q|rq|ch|dm|tf|dt)([1-9][0-9]*)")
HERE = os.path.dirname(os.path.abspath(__file__))
TABLE_HEADER = "question;correct;wrong1;wrong2;wrong3;level;category;id;source"
TABLE_ID_FIELD = 7  # after the category, where the game's table reader stops reading


def number(prefix, qid):
    m = ID_PATTERN.fullmatch(qid or "")
    return int(m.group(2)) if m and m.group(1) == prefix else None


class Numbers:
    """Hands out the next numbers of one prefix, above every number seen or ever handed out."""

    def __init__(self, prefix, high_water, existing):
        self.prefix = prefix
        self.next = max([high_water] + [n for n in (number(prefix, q) for q in existing) if n]) + 1
        self.filled = 0

    def take(self):
        qid = f"{self.prefix}{self.next}"
        self.next += 1
        self.filled += 1
        return qid


# ---- the solo table ------------------------------------------------------------------------------


def table_lines(text):
    lines = text.split("\n")
    return lines[0], lines[1:-1] if lines[-1] == "" else lines[1:]


def table_ids(text):
    _, rows = table_lines(text)
    fields = [r.split(";") for r in rows if r.strip()]
    return [f[TABLE_ID_FIELD] if len(f) > TABLE_ID_FIELD else "" for f in fields]


def fill_table(text, numbers):
    _, rows = table_lines(text)
    out = [TABLE_HEADER]
    for row in rows:
        fields = row.split(";")
        if not row.strip() or len(fields) < TABLE_ID_FIELD:
            out.append(row)  # blank or broken: the content check reports it
            continue
        if len(fields) == TABLE_ID_FIELD:
            fields.append("")
        elif fields[TABLE_ID_FIELD] and not ID_PATTERN.fullmatch(fields[TABLE_ID_FIELD]):
            fields.insert(TABLE_ID_FIELD, "")  # a source written before the id column: it moves one on
        if not fields[TABLE_ID_FIELD]:
            fields[TABLE_ID_FIELD] = numbers.take()
        out.append(";".join(fields))
    return "\n".join(out) + "\n"


# ---- the JSON files ------------------------------------------------------------------------------


def items_of(name, data):
    """The question or statement objects of one file, in file order."""
    if name == "randomquiz.json":
        return data if isinstance(data, list) else []
    if name == "challenge.json":
        return [q for level in data.get("levels", []) for q in level.get("questions", [])]
    if name == "duel_mcq.json":
        return data.get("questions", [])
    if name == "truefalse.json":
        return [s for items in data.values() for s in items]
    if name == "duel_tf.json":
        return data.get("statements", [])
    raise ValueError(name)


def with_id(item, qid):
    """The item with `id` as its first key, so that it reads first in the file."""
    rest = {k: v for k, v in item.items() if k != "id"}
    return {"id": qid, **rest}


def dump(name, data):
    if name != "duel_mcq.json":
        return json.dumps(data, indent=2, ensure_ascii=False) + "\n"
    # The duel file keeps one question a line.
    head = {k: v for k, v in data.items() if k != "questions"}
    lines = ["{"]
    lines += [f" {json.dumps(k, ensure_ascii=False)}: {json.dumps(v, ensure_ascii=False)}," for k, v in head.items()]
    lines.append(' "questions": [')
    qs = [f"  {json.dumps(q, ensure_ascii=False)}" for q in data["questions"]]
    lines.append(",\n".join(qs))
    lines += [" ]", "}"]
    return "\n".join(lines) + "\n"


def fill_json(name, data, numbers):
    def fill(item):
        return item if item.get("id") else with_id(item, numbers.take())

    if name == "randomquiz.json":
        return [fill(q) for q in data]
    if name == "challenge.json":
        for level in data.get("levels", []):
            level["questions"] = [fill(q) for q in level.get("questions", [])]
    elif name == "duel_mcq.json":
        data["questions"] = [fill(q) for q in data["questions"]]
    elif name == "truefalse.json":
        for c in data:
            data[c] = [fill(s) for s in data[c]]
    elif name == "duel_tf.json":
        data["statements"] = [fill(s) for s in data["statements"]]
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--content", default=os.path.join(HERE, "..", "content"))
    parser.add_argument("--high-water", default=os.path.join(HERE, "question_ids.json"),
                        help="the highest number handed out per prefix")
    parser.add_argument("--check", action="store_true", help="write nothing; exit 1 if an id is missing")
    args = parser.parse_args()
    text_dir = os.path.join(args.content, "text")
    water_path = args.high_water
    water = {}
    if os.path.exists(water_path):
        with open(water_path, encoding="utf-8") as f:
            water = json.load(f)

    missing = 0
    for name, prefix in PREFIXES.items():
        path = os.path.join(text_dir, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if name.endswith(".csv"):
            existing = table_ids(text)
            numbers = Numbers(prefix, water.get(prefix, 0), existing)
            new_text = fill_table(text, numbers)
        else:
            data = json.loads(text)
            existing = [i.get("id", "") for i in items_of(name, data)]
            numbers = Numbers(prefix, water.get(prefix, 0), existing)
            new_text = dump(name, fill_json(name, data, numbers))
        water[prefix] = numbers.next - 1
        missing += numbers.filled
        if args.check:
            if numbers.filled:
                print(f"text/{name}: {numbers.filled} item(s) without an id; run tools/assign_ids.py")
            continue
        if new_text != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new_text)
            print(f"text/{name}: {numbers.filled} id(s) assigned")
    if not args.check:
        with open(water_path, "w", encoding="utf-8") as f:
            f.write(json.dumps(water, indent=2, sort_keys=True) + "\n")
    return 1 if args.check and missing else 0


if __name__ == "__main__":
    sys.exit(main())
