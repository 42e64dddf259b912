#!/usr/bin/env python3
"""The content check on small content folders: a clean one passes, and each kind of fault is found
and named with its file and item."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_content.py")
ASSIGN = os.path.join(os.path.dirname(TOOL), "assign_ids.py")
CATEGORIES = ["geography", "gk", "nature", "history", "lifestyle", "sports", "games", "movies", "rivaz"]


def mcq(question, right, wrong, **extra):
    item = {"mcq": question, "option1": right, "option2": wrong[0], "option3": wrong[1], "option4": wrong[2],
            "atrue": True, "btrue": False, "ctrue": False, "dtrue": False}
    item.update(extra)
    return item


def clean():
    """A content folder with one sound item of every kind, as {relative path: text}."""
    tf = {c: [{"id": f"tf{2 * k + 1}", "fact": f"The {c} statement number one is true.", "iSTrue": True},
              {"id": f"tf{2 * k + 2}", "fact": f"Some unrelated {c} claim here is false.", "iSTrue": False}]
          for k, c in enumerate(CATEGORIES)}
    return {
        "pictures/pictures.tsv": "id\tpackage\tfile\nflag-fr\tiso-flags-png-320x240\t/usr/share/fr.png\n",
        "text/questions.csv": "question;correct;wrong1;wrong2;wrong3;level;category;id;source\n"
                              "Which planet is known as the Red Planet?;Mars;Venus;Jupiter;Saturn;2;gk;q1\n"
                              "Which ocean lies between Africa and Australia?;Indian;Atlantic;Pacific;Arctic;5;geography;q2;"
                              "an atlas; page 3\n",
        "text/truefalse.json": json.dumps(tf),
        "text/randomquiz.json": json.dumps([
            {"id": "rq1", "question": "Which country flies this flag?", "ispic": True, "picture": "flag-fr", "option1": "France",
             "option2": "Italy", "option3": "Chad", "option4": "Romania", "atrue": True},
            {"id": "rq2", "question": "Copper conducts electricity.", "istruefalse": True, "atrue": True, "option1": "True",
             "option2": "False"},
        ]),
        "text/challenge.json": json.dumps({"levels": [{"level": 1, "questions": [
            mcq("How many legs does a spider have?", "8", ["6", "10", "4"], id="ch1")]}]}),
        "text/duel_mcq.json": json.dumps({"questions": [
            {"id": "dm1", "mcq": "Which metal is liquid at room temperature?", "option1": "Mercury", "option2": "Lead",
             "option3": "Tin", "option4": "Zinc", "level": 1}]}),
        "text/duel_tf.json": json.dumps({"statements": [{"id": "dt1", "question": "Sharks have no bones.", "isTrue": True}]}),
    }


class CheckContentTest(unittest.TestCase):
    def run_check(self, files, *args):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, TOOL, "--content", root, *args], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_clean_content_passes(self):
        code, out = self.run_check(clean(), "--no-floors")
        self.assertEqual(code, 0, out)

    def test_each_fault_is_found_with_its_file_and_item(self):
        def tf_with(category, *statements):
            files = clean()
            data = json.loads(files["text/truefalse.json"])
            data[category] = [dict(zip(("fact", "iSTrue", "pair"), s), id=f"tf{100 + k}") for k, s in enumerate(statements)]
            files["text/truefalse.json"] = json.dumps(data)
            return files

        def table_with(*lines):
            files = clean()
            files["text/questions.csv"] += "".join(line + "\n" for line in lines)
            return files

        def replaced(rel, old, new):
            files = clean()
            assert old in files[rel], old
            files[rel] = files[rel].replace(old, new)
            return files

        cases = [
            ("question without an id", table_with("Which gas do plants take in?;Carbon dioxide;Oxygen;Helium;Neon;2;nature"),
             "text/questions.csv:4: no id"),
            ("id of another file", replaced("text/duel_tf.json", '"dt1"', '"q7"'),
             "text/duel_tf.json: statements[0] 'Sharks have no bones.': id 'q7' is not dt and a number"),
            ("id used twice", replaced("text/questions.csv", "geography;q2", "geography;q1"),
             "text/questions.csv:3: id q1 is already used by text/questions.csv:2"),
            ("broken table line", table_with("Which is the odd one out?;A;B;C"),
             "text/questions.csv:4: broken line"),
            ("level not a number", table_with("Which bird cannot fly?;Kiwi;Robin;Swift;Gull;hard;nature"),
             "text/questions.csv:4: broken line: level"),
            ("table without final line feed", replaced("text/questions.csv", "page 3\n", "page 3"),
             "text/questions.csv:3: the table does not end with a line feed"),
            ("broken JSON", replaced("text/truefalse.json", '"iSTrue": false', '"iSTrue": fals'),
             "text/truefalse.json:1: does not read as JSON"),
            ("broken picture map line", replaced("pictures/pictures.tsv", "\tiso-flags-png-320x240", " iso"),
             "pictures/pictures.tsv:2: broken line"),
            ("two right answers", replaced("text/challenge.json", '"btrue": false', '"btrue": true'),
             "text/challenge.json: level 1 [0] 'How many legs does a spider have?': 2 options are marked right"),
            ("options not distinct", table_with("Which is a prime number?;7;7;8;9;2;gk"),
             "text/questions.csv:4: options are not four distinct answers"),
            ("exact duplicate", table_with("Which planet is known as the red planet?;Mars;Pluto;Ceres;Eris;3;gk"),
             "text/questions.csv:4: exact duplicate in questions.csv of text/questions.csv:2"),
            ("near duplicate", table_with("Which planet is the one known as the Red Planet?;Mars;Pluto;Ceres;Eris;3;gk"),
             "text/questions.csv:4: near duplicate of text/questions.csv:2"),
            ("negation pair without a key",
             tf_with("movies", ("In Star Wars, Darth Vader is Luke Skywalker's father.", True),
                     ("In Star Wars, Darth Vader is Luke Skywalker's uncle.", False)),
             "text/truefalse.json: movies[1] \"In Star Wars, Darth Vader is Luke Skywalker's uncle.\": statement "
             "pair without a shared pair key of text/truefalse.json: movies[0]"),
            ("pair key on its own", tf_with("gk", ("A googol is 1 followed by 100 zeros.", True, "googol")),
             "text/truefalse.json: gk[0] 'A googol is 1 followed by 100 zeros.': pair key 'googol' has no other"),
            ("statement without truth value", tf_with("gk", ("Copper is a metal.", "yes")),
             "text/truefalse.json: gk[0] 'Copper is a metal.': iSTrue must be true or false"),
            ("answer repeats the question",
             table_with("Which plants creep up walls?;Creepers;Ferns;Mosses;Cacti;4;nature"),
             "text/questions.csv:4: the right answer 'Creepers' repeats 'creep' from the question"),
            ("unknown picture", replaced("text/randomquiz.json", '"picture": "flag-fr"', '"picture": "flag-xx"'),
             "text/randomquiz.json: [0] 'Which country flies this flag?': picture id 'flag-xx' is not in"),
            ("duplicate across files",
             replaced("text/duel_tf.json", "Sharks have no bones.", "Copper conducts electricity."),
             "text/duel_tf.json: statements[0] 'Copper conducts electricity.': exact duplicate of "
             "text/randomquiz.json: [1]"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                code, out = self.run_check(files, "--no-floors")
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_counts_below_a_floor_are_found(self):
        code, out = self.run_check(clean())
        self.assertEqual(code, 1)
        for expected in ("text/questions.csv: questions: 2, below the floor of",
                         "text/truefalse.json: category rivaz: 2, below the floor of 60",
                         "text/challenge.json: level 10: 0, below the floor of",
                         "text/duel_tf.json: statements: 1, below the floor of 100"):
            self.assertIn(expected, out)


class AssignIdsTest(unittest.TestCase):
    """The id tool fills only missing ids, never renumbers, and never hands out a number twice."""

    def test_fills_missing_ids_only(self):
        with tempfile.TemporaryDirectory() as root:
            files = clean()
            files["text/questions.csv"] = (
                "question;correct;wrong1;wrong2;wrong3;level;category\n"
                "Which planet is known as the Red Planet?;Mars;Venus;Jupiter;Saturn;2;gk;q5\n"
                "Which ocean lies between Africa and Australia?;Indian;Atlantic;Pacific;Arctic;5;geography\n"
                "Where is Rivaz?;Vaud;Valais;Geneva;Fribourg;1;rivaz;HLS; an atlas\n")
            duel = json.loads(files["text/duel_tf.json"])
            duel["statements"].append({"question": "Owls can turn their heads.", "isTrue": True})
            files["text/duel_tf.json"] = json.dumps(duel)
            for rel, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                    f.write(text)
            water = os.path.join(root, "ids.json")
            with open(water, "w") as f:
                json.dump({"dt": 9}, f)  # dt2..dt9 were handed out once and deleted since

            def assign(*extra):
                return subprocess.run([sys.executable, ASSIGN, "--content", root, "--high-water", water, *extra],
                                      capture_output=True, text=True)

            self.assertEqual(assign("--check").returncode, 1)
            self.assertEqual(assign().returncode, 0)
            with open(os.path.join(root, "text/questions.csv"), encoding="utf-8") as f:
                self.assertEqual(f.read().split("\n")[1:], [
                    "Which planet is known as the Red Planet?;Mars;Venus;Jupiter;Saturn;2;gk;q5",
                    "Which ocean lies between Africa and Australia?;Indian;Atlantic;Pacific;Arctic;5;geography;q6",
                    "Where is Rivaz?;Vaud;Valais;Geneva;Fribourg;1;rivaz;q7;HLS; an atlas", ""])
            with open(os.path.join(root, "text/duel_tf.json"), encoding="utf-8") as f:
                self.assertEqual([s["id"] for s in json.load(f)["statements"]], ["dt1", "dt10"])
            self.assertEqual(assign("--check").returncode, 0)
            code = subprocess.run([sys.executable, TOOL, "--content", root, "--no-floors"], capture_output=True,
                                  text=True)
            self.assertEqual(code.returncode, 0, code.stdout)


if __name__ == "__main__":
    unittest.main()
