#!/usr/bin/env python3
"""Writes the scenes of the category picker, the nine true/false quizzes, the random quiz and the
challenge ladder (level select, ten levels, level result, level failed) into content/scenes/.
Screens of one kind share their layout, so they are made here instead of kept as hand-edited copies.
The questions stay in content/text/*.json; the scenes point at them. Run it again after editing:
    tools/make_quiz_scenes.py
"""
import json
import os

from make_solo_scenes import button, call, label, leave_dialog, report_button, report_panel

ROOT = os.path.join(os.path.dirname(__file__), "..", "content")
OUT = os.path.join(ROOT, "scenes")

TRUE_FALSE = [
    # scene, title, handler of the picker, key of content/text/truefalse.json
    ("tf gk", "General knowledge", "tfgeneral", "gk"),
    ("tf movies", "Movies", "tfmovies", "movies"),
    ("tf rivaz", "Rivaz and Lavaux", "tfcaleb", "rivaz"),
    ("tf sports", "Sports", "tfsports", "sports"),
    ("tf games", "Games", "tfgames", "games"),
    ("tf nature", "Nature", "tfnature", "nature"),
    ("tf geography", "Geography", "tfgeography", "geography"),
    ("tf history", "History", "tfhistory", "history"),
    ("tf lifestyle", "Lifestyle", "tflifestlye", "lifestyle"),
]

MULTIPLE_CHOICE = [
    # picker handler, button text
    ("mcqgeneral", "General"), ("mcqhollywood", "Hollywood"), ("mcqMovies", "Movies"),
    ("mcqcaleb", "All topics"), ("mcqsports", "Sports"), ("mcqgames", "Games"), ("mcqnature", "Nature"),
    ("mcqgeography", "Geography"), ("mcqhistory", "History"), ("mcqlifestlye", "Lifestyle"),
]

# Seconds for a statement, and the pause after an answer, in the true/false quizzes.
TF_SECONDS = 10
TF_PAUSE = 1.0
RANDOM_SECONDS = 15
# Levels with a time per question: seconds for each, and the pause after an answer.
LEVEL_SECONDS = {1: 15, 2: 12, 5: 12, 7: 10, 8: 10}
LEVEL_PAUSE = 0.8
PICTURE_LEVELS = {2, 4, 7, 10}
# On the reveal the Report button takes the place of Skip, which has nothing left to skip then.
SKIP_RECT = {"anchor": "topRight", "x": -56, "y": 44, "w": 84, "h": 44}
# The fields that bind the Report button and its panel.
REPORT_FIELDS = {
    "reportbutton": "ResponseUI/GamePanel/ReportButton",
    "reportpanel": "ResponseUI/GamePanel/ReportPanel",
    "skipbutton": "ResponseUI/GamePanel/SkipButton",
}


def panel(children, name="GamePanel"):
    return {"name": "ResponseUI", "style": "fullscreen", "children": [
        {"name": name, "style": "screenPanel", "clip": True, "children": children}]}


def top_bar(title, cancel="cancelquiz", skip=True):
    items = [
        button("CancelButton", "✕", {"anchor": "topLeft", "x": 40, "y": 44, "w": 48, "h": 48},
               [call(cancel)] if cancel else [{"load": "start"}], style="roundButton",
               comment="Leaves for the start menu"),
        label("Title", title, {"anchor": "top", "y": 44, "w": 218, "h": 40}, size=17, bold=True, color="textDim"),
    ]
    if skip:
        items.append(button("SkipButton", "Skip", dict(SKIP_RECT), [call("skip")], style="secondaryButton"))
        items.append(report_button(dict(SKIP_RECT)))
    return items


def clock(name="Clock", y=112):
    return {"name": name, "rect": {"anchor": "top", "y": y, "w": 132, "h": 48}, "image": {"color": "panel", "radius": 24},
            "children": [label("Time", "", {"stretch": "both"}, size=24, bold=True)]}


def pop(animator_paths, duration=0.3):
    """An animation that fades and pops the given descendants in."""
    tracks = []
    for path in animator_paths:
        tracks.append({"path": path, "property": "alpha", "keys": [[0, 0], [duration * 0.5, 1]]})
        tracks.append({"path": path, "property": "scale", "keys": [[0, 0.8], [duration * 0.6, 1.08], [duration, 1]]})
    return {"duration": duration, "tracks": tracks}


def slide_in():
    return {"duration": 0.45, "tracks": [{"path": "", "property": "x", "keys": [[0, 450], [0.45, 0]]}]}


def counts_row(y):
    def card(name, anchor, x, caption, colour):
        return {"name": name, "style": "card", "rect": {"anchor": anchor, "x": x, "w": 196, "h": 116}, "children": [
            label("Value", "0", {"anchor": "top", "y": 44, "w": 170, "h": 56}, size=44, bold=True, color=colour),
            label("Caption", caption, {"anchor": "bottom", "y": -22, "w": 170, "h": 24}, size=16, color="textDim"),
        ]}
    return {"name": "Counts", "rect": {"anchor": "top", "y": y, "w": 410, "h": 116}, "children": [
        card("Right", "left", 100, "right", "green"), card("Wrong", "right", -100, "wrong", "red")]}


def write(scene):
    path = os.path.join(OUT, scene["name"] + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(scene, indent=2, ensure_ascii=False) + "\n")


# ---------------------------------------------------------------------------------------------
# Category picker


def picker_grid(name, y, entries):
    """Buttons in rows of three; entries are (handler, text, style)."""
    children = []
    for i, (handler, text, style) in enumerate(entries):
        row, col = divmod(i, 3)
        # Three 136-wide columns 12 apart fill 432 of the 444: 6 to spare on either side.
        children.append(button(handler, text, {"anchor": "topLeft", "x": 74 + col * 148, "y": 26 + row * 60,
                                               "w": 136, "h": 50}, [call(handler)], style=style))
    rows = (len(entries) + 2) // 3
    return {"name": name, "rect": {"anchor": "top", "y": y + rows * 30, "w": 444, "h": rows * 60}, "children": children}


def categories_scene():
    tf = [(h, t if t != "General knowledge" else "General", "pickButton") for _, t, h, _ in TRUE_FALSE]
    tf.append(("tfrandom", "Surprise me", "pickAccent"))
    mcq = [(h, t, "pickButton") for h, t in MULTIPLE_CHOICE]
    mcq.append(("mcqrandom", "Surprise me", "pickAccent"))
    return {"name": "categories",
            "styles": {
                "pickButton": {"image": {"color": "panelLight", "radius": 14},
                               "text": {"size": 16, "bold": True, "color": "text"}, "button": {}},
                "pickAccent": {"image": {"color": "accent", "radius": 14},
                               "text": {"size": 16, "bold": True, "color": "textDark"}, "button": {}},
            },
            "objects": [
                panel([
                    button("BackButton", "‹", {"anchor": "topLeft", "x": 40, "y": 44, "w": 48, "h": 48},
                           [{"load": "start"}], style="roundButton", comment="Back to the start menu"),
                    label("Title", "Choose a quiz", {"anchor": "top", "y": 44, "w": 260, "h": 44}, size=28, bold=True),
                    label("TrueFalseHeading", "True or false", {"anchor": "top", "y": 112, "w": 410, "h": 30},
                          size=20, bold=True, color="accent", align="left"),
                    label("TrueFalseHint", "15 statements, 10 seconds each",
                          {"anchor": "top", "y": 140, "w": 410, "h": 22}, size=14, color="textDim", align="left"),
                    picker_grid("TrueFalse", 150, tf),
                    label("ChoiceHeading", "Multiple choice", {"anchor": "top", "y": 420, "w": 410, "h": 30},
                          size=20, bold=True, color="accent", align="left"),
                    label("ChoiceHint", "9 questions in three levels, two lives",
                          {"anchor": "top", "y": 448, "w": 410, "h": 22}, size=14, color="textDim", align="left"),
                    picker_grid("MultipleChoice", 458, mcq),
                ]),
                {"name": "Picker", "controllers": [
                    {"type": "categoriesscenechanger"},
                    {"type": "scenechanger", "fields": {"previousscene": "start"}},
                ]},
            ]}


# ---------------------------------------------------------------------------------------------
# True/false quiz


def answer_button(name, text, x, colour, verdict_anim, trigger):
    # The reveal paints the right answer green and a wrong choice red, so the buttons rest in a
    # neutral colour with the answer's colour in their word.
    return {"name": name, "rect": {"anchor": "top", "x": x, "y": 600, "w": 196, "h": 120},
            "image": {"color": "panelLight", "radius": 22}, "button": {"onClick": [call(trigger[0])]},
            "animator": {"animations": {"select": pop(["Verdict"], 0.3)}, "triggers": {verdict_anim: "select"}},
            "children": [
                label("Label", text, {"anchor": "top", "y": 44, "w": 180, "h": 44}, size=28, bold=True, color=colour),
                label("Key", trigger[1], {"anchor": "bottom", "y": -20, "w": 180, "h": 20}, size=12, color="textDim"),
                label("Mark", "", {"anchor": "topRight", "x": -28, "y": 28, "w": 40, "h": 40}, size=28, bold=True,
                      color="white"),
                {"name": "Verdict", "rect": {"anchor": "bottom", "y": -20, "w": 180, "h": 32},
                 "image": {"color": "veil", "radius": 16}, "canvasGroup": {"alpha": 0}, "children": [
                     label("Text", "", {"stretch": "both"}, size=16, bold=True)]},
            ]}


def tf_scene(name, title, key):
    game_over = {
        "name": "gameover", "rect": {"stretch": "both", "x": 450}, "image": {"color": "background"},
        "animator": {"animations": {"show": slide_in()}, "triggers": {"over": "show"}},
        "children": [
            label("Heading", "Game over", {"anchor": "top", "y": 90, "w": 400, "h": 44}, size=32, bold=True),
            label("Category", title, {"anchor": "top", "y": 136, "w": 400, "h": 28}, size=18, color="textDim"),
            counts_row(240),
            label("Hint", "Out of 15 statements. Skipped ones and ones that ran out of time count neither way.",
                  {"anchor": "top", "y": 340, "w": 390, "h": 48}, size=15, color="textDim"),
            button("btnAgain", "Play again", {"anchor": "top", "y": 450, "w": 410, "h": 60},
                   [{"load": "timerscene"}], style="primaryButton"),
            button("btnFeed", "Post to the feed", {"anchor": "top", "y": 526, "w": 410, "h": 52},
                   [call("sharescoreonfb")], style="secondaryButton"),
            button("btnMenu", "Back to the menu", {"anchor": "top", "y": 594, "w": 410, "h": 52},
                   [call("cancelquiz")], style="menuButton"),
        ]}
    children = top_bar(title) + [
        clock("Clock", 120),
        {"name": "StatementCard", "style": "card", "rect": {"anchor": "top", "y": 350, "w": 410, "h": 300},
         "children": [
             label("Kicker", "True or false?", {"anchor": "top", "y": 36, "w": 360, "h": 24}, size=15, bold=True,
                   color="accent"),
             label("Statement", "", {"stretch": "both", "w": -44, "h": -90, "y": 16}, size=24, bold=True),
         ]},
        answer_button("TrueButton", "True", -106, "green", "trueselect", ("userSelectTrue", "press T")),
        answer_button("FalseButton", "False", 106, "red", "falsesel", ("userSelectFalse", "press F")),
        progress(730),
        game_over,
        report_panel(),
        leave_dialog(),
    ]
    fields = {
        "questions": {"fromContent": "text/truefalse.json", "pointer": "/" + key},
        "gameover": "ResponseUI/GamePanel/gameover",
        "factText": "ResponseUI/GamePanel/StatementCard/Statement",
        "trueAnswerText": "ResponseUI/GamePanel/TrueButton/Verdict/Text",
        "falseAnswerText": "ResponseUI/GamePanel/FalseButton/Verdict/Text",
        "timeBetweenQuestions": TF_PAUSE,
        "timer": "ResponseUI/GamePanel/Clock/Time",
        "totalcorrectanswers": "ResponseUI/GamePanel/gameover/Counts/Right/Value",
        "totalwronganswers": "ResponseUI/GamePanel/gameover/Counts/Wrong/Value",
        "timeforeachquestion": TF_SECONDS,
        "trueslected": "ResponseUI/GamePanel/TrueButton",
        "falseselected": "ResponseUI/GamePanel/FalseButton",
        "progress": "ResponseUI/GamePanel/Progress",
        "answerbuttons": ["ResponseUI/GamePanel/TrueButton", "ResponseUI/GamePanel/FalseButton"],
        "verdict": "ResponseUI/GamePanel/StatementCard/Kicker",
        "leavedialog": "ResponseUI/GamePanel/LeaveDialog",
        **REPORT_FIELDS,
    }
    return {"name": name, "objects": [
        panel(children),
        {"name": "Quiz", "controllers": [{"type": "tfGameManager", "fields": fields}]},
    ]}


# ---------------------------------------------------------------------------------------------
# Four-option questions (random quiz and levels)


def option_button(i, y):
    letter = "ABCD"[i - 1]
    return {"name": f"option{i}", "rect": {"anchor": "top", "y": y, "w": 410, "h": 58},
            "image": {"color": "panelLight", "radius": 16}, "button": {"onClick": [call(f"option{i}selected")]},
            "children": [
                {"name": "Letter", "rect": {"anchor": "left", "x": 30, "w": 36, "h": 36},
                 "image": {"color": "background", "radius": 18},
                 "text": {"text": letter, "size": 17, "bold": True, "color": "accent"}},
                label("Label", "", {"anchor": "left", "x": 214, "w": 300, "h": 50}, size=18, bold=True, align="left"),
                label("Mark", "", {"anchor": "right", "x": -30, "w": 40, "h": 40}, size=28, bold=True, color="white"),
            ]}


def answer_overlay(name, trigger, animation="show"):
    """The verdict shown under the answers after a question, over the progress line; the answers
    above it stay in view with the right one marked."""
    return {"name": name, "rect": {"anchor": "top", "y": 772, "w": 410, "h": 44},
            "canvasGroup": {"alpha": 1, "blocksRaycasts": False},
            "animator": {"animations": {animation: pop(["Box"], 0.25)}, "triggers": {trigger: animation}},
            "children": [
                {"name": "Box", "rect": {"stretch": "both"}, "image": {"color": "panel", "radius": 22},
                 "canvasGroup": {"alpha": 0},
                 "children": [label("Verdict", "", {"stretch": "both"}, size=22, bold=True, color="accent")]},
            ]}


def picture_frame(name, y, h, active=True):
    return {"name": name, "active": active, "style": "card", "rect": {"anchor": "top", "y": y, "w": 300, "h": h},
            "children": [{"name": "Picture", "rect": {"stretch": "both", "w": -24, "h": -24},
                          "image": {"sprite": "", "preserveAspect": True, "color": "white"}}]}


def kind_badge():
    # Stands where the picture goes; a picture question's frame covers it.
    return {"name": "Badge", "rect": {"anchor": "top", "y": 262, "w": 150, "h": 150},
            "image": {"color": "panel", "radius": 75}, "children": [
                {"name": "Ring", "rect": {"stretch": "both"}, "image": {"color": "accent", "radius": 75, "outline": 6}},
                label("Mark", "?", {"stretch": "both"}, size=84, bold=True, color="accent")]}


def progress(y=770):
    return label("Progress", "", {"anchor": "top", "y": y, "w": 400, "h": 24}, size=15, color="textDim")


def random_quiz_scene():
    answers_y = [520 + i * 66 for i in range(4)]
    game_end = {
        "name": "gameend", "rect": {"stretch": "both", "x": 450}, "image": {"color": "background"},
        "animator": {"animations": {"show": slide_in()}, "triggers": {"mcqover": "show"}},
        "children": [
            label("Heading", "Quiz over", {"anchor": "top", "y": 110, "w": 400, "h": 44}, size=32, bold=True),
            {"name": "ScoreCard", "style": "card", "rect": {"anchor": "top", "y": 250, "w": 300, "h": 130}, "children": [
                label("Score", "", {"stretch": "both"}, size=38, bold=True, color="accent")]},
            label("Hint", "Ten questions: true or false, multiple choice and pictures.",
                  {"anchor": "top", "y": 350, "w": 390, "h": 40}, size=15, color="textDim"),
            button("btnRetry", "Play again", {"anchor": "top", "y": 450, "w": 410, "h": 60}, [call("retry")],
                   style="primaryButton"),
            button("btnMenu", "Back to the menu", {"anchor": "top", "y": 526, "w": 410, "h": 52}, [call("cancelquiz")],
                   style="menuButton"),
        ]}
    children = top_bar("Random quiz") + [
        label("Best", "", {"anchor": "topRight", "x": -70, "y": 116, "w": 120, "h": 28}, size=15, color="textDim",
              align="right"),
        clock("Clock", 116),
        kind_badge(),
        picture_frame("imagedisplay", 252, 210),
        {"name": "QuestionCard", "rect": {"anchor": "top", "y": 420, "w": 410, "h": 96}, "children": [
            label("Question", "", {"stretch": "both"}, size=21, bold=True)]},
    ] + [option_button(i + 1, y) for i, y in enumerate(answers_y)] + [
        progress(),
        answer_overlay("Answer", "mcqanswershow"),
        game_end,
        report_panel(),
        leave_dialog(),
    ]
    fields = {
        "questions": {"fromContent": "text/randomquiz.json"},
        "timeforeachquestion": RANDOM_SECONDS,
        "factText": "ResponseUI/GamePanel/QuestionCard/Question",
        "answersshow": "ResponseUI/GamePanel/Answer/Box/Verdict",
        "counter": "ResponseUI/GamePanel/Clock/Time",
        "highscore": "ResponseUI/GamePanel/Best",
        "showscore": "ResponseUI/GamePanel/gameend/ScoreCard/Score",
        "imageholder": "ResponseUI/GamePanel/imagedisplay/Picture",
        "imagedisplay": "ResponseUI/GamePanel/imagedisplay",
        "answersanim": "ResponseUI/GamePanel/Answer",
        "gameend": "ResponseUI/GamePanel/gameend",
        "progress": "ResponseUI/GamePanel/Progress",
        "leavedialog": "ResponseUI/GamePanel/LeaveDialog",
        **REPORT_FIELDS,
    }
    for i in range(1, 5):
        fields[f"option{i}"] = f"ResponseUI/GamePanel/option{i}/Label"
        fields[f"option{i}btn"] = f"ResponseUI/GamePanel/option{i}"
    return {"name": "random quiz", "objects": [
        panel(children),
        {"name": "Quiz", "controllers": [{"type": "randomquizmanager", "fields": fields}]},
    ]}


def level_scene(level):
    n = level["level"]
    pictures = n in PICTURE_LEVELS
    answers_y = [520 + i * 66 for i in range(4)]
    body = [picture_frame("Picture", 258, 218)] if pictures else []
    question_y, question_h = (420, 96) if pictures else (300, 240)
    children = top_bar(f"Level {n} · {level['title']}") + [
        clock("Clock", 116),
    ] + body + [
        {"name": "QuestionCard", "style": None if pictures else "card",
         "rect": {"anchor": "top", "y": question_y, "w": 410, "h": question_h}, "children": [
             label("Question", "", {"stretch": "both", "w": -30 if not pictures else 0}, size=22, bold=True)]},
    ] + [option_button(i + 1, y) for i, y in enumerate(answers_y)] + [progress(), answer_overlay("Answer", "mcqanswershow"), report_panel(),
                                                                       leave_dialog()]
    for c in children:
        if c.get("style", "") is None:
            del c["style"]
    fields = {
        "questions": {"fromContent": "text/challenge.json", "pointer": f"/levels/{n - 1}/questions"},
        "answers": "ResponseUI/GamePanel/Answer",
        "factText": "ResponseUI/GamePanel/QuestionCard/Question",
        "answerdialogbox": "ResponseUI/GamePanel/Answer/Box/Verdict",
        "counter": "ResponseUI/GamePanel/Clock/Time",
        "progress": "ResponseUI/GamePanel/Progress",
        "answerbuttons": [f"ResponseUI/GamePanel/option{i}" for i in range(1, 5)],
        "leavedialog": "ResponseUI/GamePanel/LeaveDialog",
        **REPORT_FIELDS,
    }
    for i in range(1, 5):
        fields[f"option{i}"] = f"ResponseUI/GamePanel/option{i}/Label"
    if n in LEVEL_SECONDS:
        fields["timeforeachquestion"] = LEVEL_SECONDS[n]
        fields["timebetweenquestions"] = LEVEL_PAUSE
    if pictures:
        fields["imageholder"] = "ResponseUI/GamePanel/Picture/Picture"
    return {"name": f"level {n}", "objects": [
        panel(children),
        {"name": "Level", "controllers": [{"type": f"level{n}", "fields": fields}]},
    ]}


# ---------------------------------------------------------------------------------------------
# Level select and results


def stars_row(name, filled, active=False):
    return label(name, "★" * filled + "☆" * (3 - filled), {"anchor": "bottom", "y": -22, "w": 150, "h": 28},
                 size=22, bold=True, color="accent" if filled else "textDim") | {"active": active}


def level_tile(level):
    n = level["level"]
    col, row = (n - 1) % 2, (n - 1) // 2
    rect = {"anchor": "topLeft", "x": 122 + col * 206, "y": 176 + row * 118, "w": 194, "h": 106}

    def face(number_colour, caption, caption_colour):
        return [
            # Two digits at the size of one would run into the level's name.
            label("Number", str(n), {"anchor": "topLeft", "x": 34, "y": 34, "w": 44, "h": 44},
                  size=30 if n < 10 else 26, bold=True,
                  color=number_colour, align="left"),
            label("Name", level["title"], {"anchor": "topLeft", "x": 124, "y": 34, "w": 128, "h": 40}, size=14,
                  bold=True, color=caption_colour, align="left"),
            label("Caption", caption, {"anchor": "bottom", "y": -22, "w": 150, "h": 28}, size=15,
                  color=caption_colour),
        ]

    unlocked = {"name": "Unlocked", "active": False, "rect": {"stretch": "both"},
                "image": {"color": "panelLight", "radius": 18}, "button": {"onClick": [call(f"level{n}info")]},
                "children": face("accent", "", "text")[:2] + [
                    stars_row("NoStar", 0, True), stars_row("OneStar", 1), stars_row("TwoStars", 2),
                    stars_row("ThreeStars", 3)]}
    if n == 1:
        # Level 1 can always be played: its tile is a button even before anything is unlocked.
        base = {"image": {"color": "panelLight", "radius": 18}, "button": {"onClick": [call("level1info")]},
                "children": face("accent", "Start here", "text") + [unlocked]}
    else:
        base = {"image": {"color": "panel", "radius": 18},
                "children": face("grey", "   Locked", "textDim") + [
                    {"name": "Lock", "rect": {"anchor": "bottom", "x": -46, "y": -24, "w": 16, "h": 20}, "children": [
                        {"name": "Shackle", "rect": {"anchor": "top", "y": 4, "w": 12, "h": 14},
                         "image": {"color": "textDim", "radius": 6, "outline": 2}},
                        {"name": "Body", "rect": {"anchor": "bottom", "y": -4, "w": 18, "h": 12},
                         "image": {"color": "textDim", "radius": 2}}]},
                    unlocked]}
    return {"name": f"Level{n}", "rect": rect} | base


def levels_scene(levels):
    entries = []
    for level in levels:
        n = level["level"]
        path = f"ResponseUI/GamePanel/Ladder/Level{n}/Unlocked"
        entries.append({"challengeinfo": f"Level {n} · {level['title']}\n\n{level['description']}",
                        "unlockedobject": path, "onestar": path + "/OneStar", "twostar": path + "/TwoStars",
                        "threestar": path + "/ThreeStars"})
    info = {"name": "InfoPanel", "active": False, "style": "shade", "children": [
        {"name": "Box", "style": "card", "rect": {"w": 400, "h": 290}, "children": [
            label("Info", "", {"anchor": "top", "y": 110, "w": 350, "h": 170}, size=18, color="text", align="left",
                  valign="top"),
            button("Play", "Play", {"anchor": "bottom", "x": 82, "y": -50, "w": 200, "h": 56}, [call("loadlevel")],
                   style="primaryButton"),
            button("Close", "Close", {"anchor": "bottom", "x": -110, "y": -50, "w": 140, "h": 56},
                   [call("cancellevel")], style="secondaryButton"),
        ]}]}
    children = [
        button("BackButton", "‹", {"anchor": "topLeft", "x": 40, "y": 44, "w": 48, "h": 48}, [{"load": "start"}],
               style="roundButton", comment="Back to the start menu"),
        label("Title", "Challenge ladder", {"anchor": "top", "y": 44, "w": 280, "h": 44}, size=28, bold=True),
        label("Hint", "Pass a level to unlock the next. Earn up to three stars in each.",
              {"anchor": "top", "y": 100, "w": 400, "h": 40}, size=15, color="textDim"),
        {"name": "Ladder", "rect": {"stretch": "both"}, "children": [level_tile(level) for level in levels]},
        info,
    ]
    return {"name": "levels", "objects": [
        panel(children),
        {"name": "Select", "controllers": [
            {"type": "challengescene", "fields": {
                "level": entries, "infofield": "ResponseUI/GamePanel/InfoPanel/Box/Info",
                "infopanel": "ResponseUI/GamePanel/InfoPanel"}},
            {"type": "scenechanger", "fields": {"previousscene": "start"}},
        ]},
    ]}


def big_stars(name, filled):
    return label(name, "★" * filled + "☆" * (3 - filled), {"anchor": "top", "y": 300, "w": 360, "h": 80}, size=64,
                 bold=True, color="accent") | {"active": False}


def level_completed_scene():
    children = [
        label("Heading", "Level passed!", {"anchor": "top", "y": 120, "w": 400, "h": 44}, size=32, bold=True,
              color="green"),
        label("LevelName", "Level ", {"anchor": "top", "y": 176, "w": 400, "h": 36}, size=24, bold=True),
        label("NoStars", "☆☆☆", {"anchor": "top", "y": 300, "w": 360, "h": 80}, size=64, bold=True, color="grey"),
        big_stars("OneStar", 1), big_stars("TwoStars", 2), big_stars("ThreeStars", 3),
        label("StarsHint", "Your best for this level", {"anchor": "top", "y": 356, "w": 360, "h": 24}, size=15,
              color="textDim"),
        {"name": "ScoreCard", "style": "card", "rect": {"anchor": "top", "y": 450, "w": 300, "h": 80}, "children": [
            label("Score", "", {"stretch": "both"}, size=26, bold=True)]},
        button("Continue", "Continue", {"anchor": "top", "y": 580, "w": 410, "h": 60}, [call("next")],
               style="primaryButton"),
        button("Share", "Post to the feed", {"anchor": "top", "y": 654, "w": 410, "h": 52}, [call("sharescoreonfb")],
               style="secondaryButton"),
    ]
    return {"name": "levelcompleted", "objects": [
        panel(children),
        {"name": "Result", "controllers": [
            {"type": "levelcompleted", "fields": {
                "levelname": "ResponseUI/GamePanel/LevelName", "score": "ResponseUI/GamePanel/ScoreCard/Score",
                "onestar": "ResponseUI/GamePanel/OneStar", "twostars": "ResponseUI/GamePanel/TwoStars",
                "threestars": "ResponseUI/GamePanel/ThreeStars"}},
            {"type": "scenechanger", "fields": {"previousscene": "levels"}},
        ]},
    ]}


def level_failed_scene():
    children = [
        label("Heading", "Not this time", {"anchor": "top", "y": 150, "w": 400, "h": 44}, size=32, bold=True,
              color="red"),
        label("LevelName", "", {"anchor": "top", "y": 206, "w": 400, "h": 36}, size=24, bold=True),
        {"name": "ScoreCard", "style": "card", "rect": {"anchor": "top", "y": 320, "w": 300, "h": 110}, "children": [
            label("Score", "", {"stretch": "both"}, size=24, bold=True)]},
        label("Hint", "Have another go: the questions come in a new order.",
              {"anchor": "top", "y": 420, "w": 380, "h": 40}, size=16, color="textDim"),
        button("Retry", "Try again", {"anchor": "top", "y": 520, "w": 410, "h": 60}, [call("retry")],
               style="primaryButton"),
        button("Ladder", "Back to the ladder", {"anchor": "top", "y": 594, "w": 410, "h": 52}, [{"load": "levels"}],
               style="secondaryButton"),
        button("Menu", "Start menu", {"anchor": "top", "y": 660, "w": 410, "h": 52}, [{"load": "start"}],
               style="menuButton"),
    ]
    return {"name": "levelfailed", "objects": [
        panel(children),
        {"name": "Result", "controllers": [
            {"type": "levelfailed", "fields": {
                "levelname": "ResponseUI/GamePanel/LevelName", "score": "ResponseUI/GamePanel/ScoreCard/Score",
                "scorecard": "ResponseUI/GamePanel/ScoreCard"}},
            {"type": "scenechanger", "fields": {"previousscene": "levels"}},
        ]},
    ]}


def main():
    import sys
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "text", "challenge.json")
    with open(source, encoding="utf-8") as f:
        levels = json.load(f)["levels"]
    write(categories_scene())
    for name, title, _, key in TRUE_FALSE:
        write(tf_scene(name, title, key))
    write(random_quiz_scene())
    for level in levels:
        write(level_scene(level))
    write(levels_scene(levels))
    write(level_completed_scene())
    write(level_failed_scene())


if __name__ == "__main__":
    main()
