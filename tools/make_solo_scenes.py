#!/usr/bin/env python3
"""Writes the solo quiz's scenes into content/scenes/: the rules screen, the level intros, the
start countdown and the nine multiple-choice quiz scenes. The quiz scenes share one layout and
differ only in their title and question category, so they are made here rather than kept as nine
hand-edited copies. Edit this file and run it again:  tools/make_solo_scenes.py
"""
import json
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "scenes")

# Hearts hang from a point 300 units above the canvas, so that local y 340 puts them near the top
# edge, at the same place on the rules screen, the level intros and the quiz.
HEART_ANCHOR = [0.5, -0.375]
HEART_Y = 340
HEART_X = (177, 147)

QUIZZES = [
    # scene, title, category ("" = every category)
    ("mcq rivaz", "Solo quiz", ""),
    ("mcq gk", "General knowledge", "gk"),
    ("mcq movies", "Movies", "movies"),
    ("mcq sports", "Sports", "sports"),
    ("mcq games", "Games", "games"),
    ("mcq nature", "Nature", "nature"),
    ("mcq geography", "Geography", "geography"),
    ("mcq history", "History", "history"),
    ("mcq lifestyle", "Lifestyle", "lifestyle"),
]


def call(handler, arg=None):
    action = {"call": handler}
    if arg is not None:
        action["arg"] = arg
    return action


def label(name, text, rect, size=18, color="text", bold=False, align="center", valign="middle", style=None):
    o = {"name": name, "rect": rect, "text": {"text": text, "size": size, "color": color, "bold": bold,
                                                "align": align, "valign": valign}}
    if style:
        o["style"] = style
    return o


def button(name, text, rect, actions, style="menuButton", **extra):
    o = {"name": name, "style": style, "rect": rect, "text": {"text": text}, "button": {"onClick": actions}}
    o.update(extra)
    return o


def heart(name, x, y=HEART_Y, scale=0.67):
    return {"name": name, "rect": {"anchor": HEART_ANCHOR, "x": x, "y": y, "w": 44, "h": 44}, "scale": scale,
            "image": {"sprite": "sprites/heart.png"}}


def curtain():
    # The transition stripe: a wipe of the accent colour across the whole screen.
    return {"name": "imgLine", "rect": {"stretch": "both"}, "image": {"color": "accent", "raycastTarget": False}}


def leave_dialog():
    """What the back key asks on a quiz screen; the quiz stands still until it is answered."""
    return {"name": "LeaveDialog", "active": False, "style": "fullscreen", "children": [
        {"name": "Shade", "style": "shade"},
        {"name": "Box", "style": "dialog", "rect": {"w": 390, "h": 236}, "children": [
            {"name": "Title", "style": "heading", "rect": {"anchor": "top", "y": 46, "w": 340, "h": 40},
             "text": {"text": "Leave this game?"}},
            {"name": "Body", "style": "body", "rect": {"anchor": "top", "y": 110, "w": 340, "h": 64},
             "text": {"text": "This game's answers are not kept.", "align": "center", "valign": "middle"}},
            button("No", "No", {"anchor": "bottom", "x": -90, "y": -44, "w": 160, "h": 52}, [call("resumequiz")],
                   style="primaryButton"),
            button("Yes", "Yes", {"anchor": "bottom", "x": 90, "y": -44, "w": 160, "h": 52}, [call("cancelquiz")],
                   style="secondaryButton"),
        ]},
    ]}


# The reasons a player can report a question for: the button's text and the reason it posts.
REPORT_REASONS = [("Wrong answer", "wrong-answer"), ("Unclear", "unclear"), ("Typo", "typo"),
                  ("Offensive", "offensive")]


def report_button(rect):
    """Shown on the reveal of an answer; opens the report panel."""
    o = button("ReportButton", "Report", rect, [call("openreport")], style="secondaryButton", active=False,
               comment="Reports the question just revealed")
    o["text"]["size"] = 16
    return o


def report_panel():
    """What the Report button opens: why the question is bad, or Cancel. The quiz stands still while
    it is open; after a choice the panel says whether the report was sent and closes."""
    choices = []
    for i, (text, reason) in enumerate(REPORT_REASONS):
        row, col = divmod(i, 2)
        choices.append(button(reason, text, {"anchor": "topLeft", "x": 81 + col * 172, "y": 26 + row * 64,
                                             "w": 162, "h": 52}, [call("reportquestion", reason)],
                              style="secondaryButton"))
    return {"name": "ReportPanel", "active": False, "style": "fullscreen", "children": [
        {"name": "Shade", "style": "shade"},
        {"name": "Box", "style": "dialog", "rect": {"w": 390, "h": 340}, "children": [
            {"name": "Title", "style": "heading", "rect": {"anchor": "top", "y": 46, "w": 340, "h": 40},
             "text": {"text": "Report this question"}},
            {"name": "Body", "style": "body", "rect": {"anchor": "top", "y": 90, "w": 340, "h": 28},
             "text": {"text": "What is wrong with it?", "align": "center", "valign": "middle"}},
            {"name": "Choices", "rect": {"anchor": "top", "y": 182, "w": 344, "h": 116}, "children": choices},
            label("Notice", "", {"anchor": "top", "y": 182, "w": 340, "h": 116}, size=20, bold=True,
                  color="text") | {"active": False},
            button("Cancel", "Cancel", {"anchor": "bottom", "y": -44, "w": 334, "h": 52}, [call("closereport")],
                   style="primaryButton"),
        ]},
    ]}


def answer(i, y):
    letter = "ABCD"[i - 1]
    return {
        "name": f"option{i}", "rect": {"anchor": "top", "y": y, "w": 400, "h": 60},
        "image": {"color": "panelLight", "radius": 16},
        "button": {"onClick": [call(f"option{i}selected")]},
        "children": [
            {"name": "Letter", "rect": {"anchor": "left", "x": 30, "w": 38, "h": 38},
             "image": {"color": "background", "radius": 19},
             "text": {"text": letter, "size": 18, "bold": True, "color": "accent"}},
            label("Label", "", {"anchor": "left", "x": 200, "w": 264, "h": 52}, size=18, bold=True, align="left"),
            label("Mark", "", {"anchor": "right", "x": -30, "w": 40, "h": 40}, size=28, bold=True, color="white"),
        ],
    }


def quiz_scene(name, title, category):
    answer_ys = [408 + i * 70 for i in range(4)]
    game_panel = {
        "name": "GamePanel", "style": "screenPanel", "clip": True,
        "children": [
            button("CancelButton", "✕", {"anchor": "topLeft", "x": 40, "y": 44, "w": 48, "h": 48},
                   [call("cancelquiz")], style="roundButton", comment="Leaves the game for the start menu"),
            label("txZähler", "L 1\nQ 1", {"anchor": "topLeft", "x": 112, "y": 44, "w": 60, "h": 48},
                  size=15, bold=True, color="textDim", align="left"),
            label("Title", title, {"anchor": "top", "y": 44, "w": 170, "h": 30}, size=16, bold=True,
                  color="textDim"),
            heart("imgHeart1", HEART_X[0]),
            heart("imgHeart2", HEART_X[1]),
            {"name": "_Timer", "rect": {"anchor": "top", "y": 148, "w": 104, "h": 104}, "children": [
                {"name": "Track", "rect": {"stretch": "both"}, "image": {"color": "panel", "radius": 52}},
                {"name": "imgTimerCicle", "rect": {"stretch": "both"},
                 "image": {"color": "accent", "fillMethod": "radial", "fill": 1, "fillClockwise": False},
                 "children": [
                     {"name": "Hole", "rect": {"w": 80, "h": 80}, "image": {"color": "background", "radius": 40}},
                     label("Count", "20", {"w": 70, "h": 50}, size=32, bold=True),
                     {"name": "_PointMove", "rect": {"stretch": "both"}, "image": {"sprite": "sprites/pointer.png"}},
                 ]},
            ]},
            {"name": "QuestionCard", "style": "card", "rect": {"anchor": "top", "y": 290, "w": 410, "h": 150},
             "children": [label("Question", "", {"stretch": "both", "w": -36, "h": -24}, size=22, bold=True)]},
            {"name": "Background", "rect": {"stretch": "both"}, "children": [
                {"name": "anSwerspanel", "rect": {"stretch": "both"}, "canvasGroup": {"alpha": 1},
                 "animator": {"animations": {"hide": {"tracks": [
                     {"path": "", "property": "alpha", "keys": [[0, 1], [0.35, 0]]}]}},
                     "triggers": {"mcqanswershow": "hide"}},
                 "children": [{"name": "answers panel", "rect": {"stretch": "both"},
                               "children": [answer(i + 1, y) for i, y in enumerate(answer_ys)]}]},
            ]},
            {"name": "_LobTadel", "active": False, "style": "card", "rect": {"anchor": "top", "y": 690, "w": 410, "h": 64},
             "children": [
                 label("Verdict", "", {"anchor": "left", "x": 62, "w": 100, "h": 40}, size=17, bold=True,
                       color="accent", align="left"),
                 label("Text", "", {"anchor": "right", "x": -146, "w": 270, "h": 52}, size=15, color="text",
                       align="left"),
             ]},
            button("btnNextQuestion", "Next  ›", {"anchor": "top", "y": 760, "w": 410, "h": 56},
                   [call("OnbtnNextQuestion")], style="primaryButton"),
            # In the timer's place, which the reveal leaves empty.
            report_button({"anchor": "top", "y": 148, "w": 120, "h": 44}),
            result_panel(),
            entry_form(),
            share_card(),
            report_panel(),
            leave_dialog(),
        ],
    }
    fields = {
        "csvFile": "text/questions.csv", "csvIni": "text/settings.ini", "bad": "text/bad.txt",
        "category": category,
        "factText": "ResponseUI/GamePanel/QuestionCard/Question",
        "answerdialogbox": "ResponseUI/GamePanel/_LobTadel/Verdict",
        "counter": "ResponseUI/GamePanel/_Timer/imgTimerCicle/Count",
        "timeforeachquestion": 20,
        "answers": "ResponseUI/GamePanel/Background/anSwerspanel",
        "GameOver": "ResponseUI/GamePanel/gameover",
        "GamePanel": "ResponseUI/GamePanel",
        "imgTimerCicle": "ResponseUI/GamePanel/_Timer/imgTimerCicle",
        "imgLine": "ResponseUI/imgLine",
        "correctanswerstext": "ResponseUI/GamePanel/gameover/Counts/Right/Value",
        "wronganswerstext": "ResponseUI/GamePanel/gameover/Counts/Wrong/Value",
        "enterName": "ResponseUI/GamePanel/enterName",
        "inputName": "ResponseUI/GamePanel/enterName/NameBox/Name",
        "inputAffiliation": "ResponseUI/GamePanel/enterName/AffiliationBox/Affiliation",
        "badword": "ResponseUI/GamePanel/enterName/badword",
        "leavedialog": "ResponseUI/GamePanel/LeaveDialog",
        "reportbutton": "ResponseUI/GamePanel/ReportButton",
        "reportpanel": "ResponseUI/GamePanel/ReportPanel",
    }
    for i in range(1, 5):
        fields[f"option{i}"] = f"ResponseUI/GamePanel/Background/anSwerspanel/answers panel/option{i}/Label"
    return {"name": name, "objects": [
        {"name": "ResponseUI", "style": "fullscreen", "children": [game_panel, curtain()]},
        {"name": "Quiz", "controllers": [{"type": "Main"}, {"type": "MCQGameManager", "fields": fields}]},
    ]}


def result_panel():
    return {
        "name": "gameover", "rect": {"stretch": "both", "x": 450}, "image": {"color": "background"},
        "animator": {"animations": {"pulse": {"tracks": [
            {"path": "txCongratulations", "property": "scale", "keys": [[0, 1], [0.25, 1.08], [0.5, 1]]}]}},
            "triggers": {"congratulate": "pulse"}},
        "children": [
            label("Heading", "Game over", {"anchor": "top", "y": 70, "w": 400, "h": 44}, size=32, bold=True),
            label("txCongratulations", "Congratulations!", {"anchor": "top", "y": 116, "w": 400, "h": 30},
                  size=20, bold=True, color="accent"),
            {"name": "Counts", "rect": {"anchor": "top", "y": 214, "w": 410, "h": 116}, "children": [
                {"name": "Right", "style": "card", "rect": {"anchor": "left", "x": 100, "w": 196, "h": 116}, "children": [
                    label("Value", "0", {"anchor": "top", "y": 44, "w": 170, "h": 56}, size=44, bold=True, color="green"),
                    label("Caption", "right", {"anchor": "bottom", "y": -22, "w": 170, "h": 24}, size=16, color="textDim"),
                ]},
                {"name": "Wrong", "style": "card", "rect": {"anchor": "right", "x": -100, "w": 196, "h": 116}, "children": [
                    label("Value", "0", {"anchor": "top", "y": 44, "w": 170, "h": 56}, size=44, bold=True, color="red"),
                    label("Caption", "wrong", {"anchor": "bottom", "y": -22, "w": 170, "h": 24}, size=16, color="textDim"),
                ]},
            ]},
            {"name": "Image 2", "style": "card", "rect": {"anchor": "top", "y": 330, "w": 410, "h": 64}, "children": [
                label("Caption", "Time", {"anchor": "left", "x": 70, "w": 110, "h": 30}, size=16, color="textDim",
                      align="left"),
                label("txTime", "0:00:00", {"anchor": "right", "x": -100, "w": 170, "h": 40}, size=24, bold=True,
                      align="right"),
            ]},
            label("txLevelmsg", "", {"anchor": "top", "y": 428, "w": 400, "h": 56}, size=17, color="text"),
            button("btnToHighscore", "Enter the leaderboard", {"anchor": "top", "y": 510, "w": 410, "h": 58},
                   [call("OnbtnAddtoHighscore")], style="primaryButton"),
            button("btnShare", "Share a picture", {"anchor": "top", "x": -104, "y": 582, "w": 202, "h": 52},
                   [call("OnbtnShare")], style="secondaryButton"),
            button("btnFeed", "Post to the feed", {"anchor": "top", "x": 104, "y": 582, "w": 202, "h": 52},
                   [call("sharescoreonfb")], style="secondaryButton"),
            button("btnMenu", "Back to the menu", {"anchor": "top", "y": 652, "w": 410, "h": 52},
                   [call("cancelquiz")], style="menuButton"),
        ],
    }


def entry_form(hint="Names have up to 15 letters, affiliations (a school, a club, a town) up to 25."):
    # Each field takes at most what the leaderboard keeps, and counts the characters as they are typed.
    def field(box, name, placeholder, y, limit):
        return {"name": box, "rect": {"anchor": "top", "y": y, "w": 400, "h": 52},
                "image": {"color": "panel", "radius": 14}, "children": [
                    {"name": name, "rect": {"stretch": "both", "w": -100, "x": -34},
                     "text": {"size": 19, "color": "text", "align": "left"},
                     "inputField": {"placeholder": placeholder, "characterLimit": limit}},
                    label("Count", "0/%d" % limit, {"anchor": "right", "x": -40, "w": 60, "h": 30}, size=14,
                          color="textDim", align="right")]}
    return {
        "name": "enterName", "rect": {"stretch": "both", "x": 450}, "image": {"color": "background"},
        "children": [
            label("Heading", "Your leaderboard entry", {"anchor": "top", "y": 90, "w": 400, "h": 40}, size=26, bold=True),
            label("Hint", hint, {"anchor": "top", "y": 150, "w": 380, "h": 48}, size=15, color="textDim"),
            label("NameCaption", "Name", {"anchor": "top", "y": 214, "w": 400, "h": 24}, size=15, color="textDim",
                  align="left"),
            field("NameBox", "Name", "Your name", 252, 15),
            label("AffiliationCaption", "Affiliation (optional)", {"anchor": "top", "y": 312, "w": 400, "h": 24},
                  size=15, color="textDim", align="left"),
            field("AffiliationBox", "Affiliation", "School, club or town", 350, 25),
            {"name": "badword", "active": False, "rect": {"anchor": "top", "y": 418, "w": 400, "h": 48},
             "image": {"color": "redTint", "radius": 12},
             "text": {"text": "Please choose another name or affiliation.", "size": 16, "color": "red", "bold": True}},
            button("Submit", "Send my result", {"anchor": "top", "y": 500, "w": 400, "h": 58}, [call("OnbtnSubmit")],
                   style="primaryButton"),
            button("Cancel", "Cancel", {"anchor": "top", "y": 572, "w": 400, "h": 52}, [call("OnbtnCancel")],
                   style="menuButton"),
        ],
    }


def share_card(android_badge=True):
    # The picture a share sends: a whole screen of its own, shown only in the frame that is
    # captured, so no button or banner of the screen under it gets into the picture. The capture
    # leaves out the top 10 and the bottom 90 rows, so everything sits between them.
    children = [
        {"name": "Logo", "rect": {"anchor": "top", "y": 150, "w": 132, "h": 132},
         "image": {"color": "accent", "radius": 66, "raycastTarget": False}, "children": [
             {"name": "Icon", "rect": {"w": 100, "h": 100}, "image": {"sprite": "sprites/icon.png",
                                                                      "raycastTarget": False}}]},
        label("Title", "Lumbrik Quiz", {"anchor": "top", "y": 262, "w": 400, "h": 44}, size=34, bold=True),
        label("Tagline", "How much do you know? Find out against the clock.",
              {"anchor": "top", "y": 304, "w": 400, "h": 24}, size=15, color="textDim"),
        {"name": "imgEntry", "rect": {"anchor": "top", "y": 420, "w": 390, "h": 110},
         "image": {"color": "accent", "radius": 22, "raycastTarget": False}, "children": [
             label("txScore", "", {"stretch": "both", "w": -24}, size=21, bold=True, color="textDark")]},
        label("Challenge", "Can you beat me?", {"anchor": "top", "y": 530, "w": 400, "h": 32}, size=22, bold=True,
              color="accent"),
    ]
    if android_badge:
        children.append({"name": "imgAndroid", "active": False, "rect": {"anchor": "top", "y": 610, "w": 90, "h": 28},
                         "image": {"color": "green", "radius": 14, "raycastTarget": False},
                         "text": {"text": "Android", "size": 13, "bold": True, "color": "textDark"}})
    return {"name": "_ShareScreen", "rect": {"stretch": "both"},
            "image": {"color": "background", "raycastTarget": False},
            "canvasGroup": {"alpha": 0, "blocksRaycasts": False}, "children": children}


def level_intro(name, level, subtitle):
    return {"name": name, "objects": [
        {"name": "ResponseUI", "style": "fullscreen", "children": [
            {"name": "GamePanel", "style": "screenPanel", "children": [
                heart("imgHeart1", HEART_X[0]),
                heart("imgHeart2", HEART_X[1]),
                {"name": "_Level1", "rect": {"w": 400, "h": 220}, "children": [
                    label("txLevel", f"Level {level}", {"anchor": "top", "y": 60, "w": 400, "h": 80}, size=56, bold=True),
                    {"name": "Accent", "rect": {"anchor": "top", "y": 120, "w": 80, "h": 6},
                     "image": {"color": "accent", "radius": 3}},
                    label("Subtitle", subtitle, {"anchor": "top", "y": 170, "w": 400, "h": 40}, size=20, color="textDim"),
                ]},
            ]},
            curtain(),
        ]},
        {"name": "Intro", "controllers": [{"type": "level_2", "fields": {
            "GamePanel": "ResponseUI/GamePanel", "imgLine": "ResponseUI/imgLine", "level": level}}]},
    ]}


def rules_scene():
    rules = ("Nine questions in three levels: three easy, three medium, three hard.\n\n"
             "You have 20 seconds for each question. Tap an answer (or press 1 to 4).\n\n"
             "A right answer scores a point. A wrong answer or running out of time costs one of your two lives. "
             "Lose both and the game ends at the next question.\n\n"
             "The faster you answer, the better your time on the leaderboard.")
    return {"name": "solo rules", "objects": [
        {"name": "ResponseUI", "style": "fullscreen", "children": [
            {"name": "GamePanel", "style": "screenPanel", "children": [
                # The lines wait behind the rules card and flank "Level 1" once the card has faded.
                {"name": "imgLineLeft", "rect": {"y": -40, "x": -60, "w": 84, "h": 6}, "image": {"color": "accent", "radius": 3}},
                {"name": "imgLineRight", "rect": {"y": -40, "x": 60, "w": 84, "h": 6}, "image": {"color": "accent", "radius": 3}},
                {"name": "_RuleText", "rect": {"stretch": "both"}, "canvasGroup": {"alpha": 1}, "children": [
                    label("Title", "How to play", {"anchor": "top", "y": 84, "w": 400, "h": 48}, size=32, bold=True),
                    {"name": "Card", "style": "card", "rect": {"anchor": "top", "y": 330, "w": 410, "h": 380}, "children": [
                        label("Rules", rules, {"stretch": "both", "w": -40, "h": -40}, size=18, color="text",
                              align="left", valign="top"),
                    ]},
                ]},
                {"name": "_Level1", "rect": {"stretch": "both"}, "canvasGroup": {"alpha": 0}, "children": [
                    label("txLevel", "Level 1", {"y": -40, "w": 400, "h": 80}, size=56, bold=True),
                    label("Subtitle", "Easy questions first", {"y": 40, "w": 400, "h": 40}, size=20, color="textDim"),
                ]},
                heart("imgHeart1", 32, y=920, scale=1.4),
                heart("imgHeart2", -32, y=920, scale=1.4),
                button("btnStart", "Start", {"anchor": "bottom", "y": -64, "w": 410, "h": 62}, [call("ShowLevel1")],
                       style="primaryButton"),
            ]},
            curtain(),
        ]},
        {"name": "Rules", "controllers": [
            {"type": "SoloRules", "fields": {"GamePanel": "ResponseUI/GamePanel", "imgLine": "ResponseUI/imgLine"}},
            {"type": "scenechanger", "fields": {"previousscene": "start"}},
        ]},
    ]}


def countdown_scene():
    return {"name": "timerscene", "objects": [
        {"name": "ResponseUI", "style": "fullscreen", "children": [
            {"name": "GamePanel", "style": "screenPanel", "children": [
                label("Ready", "Get ready", {"y": -170, "w": 400, "h": 40}, size=22, color="textDim"),
                {"name": "Disc", "rect": {"w": 220, "h": 220}, "image": {"color": "panel", "radius": 110}, "children": [
                    {"name": "Ring", "rect": {"stretch": "both"}, "image": {"color": "accent", "radius": 110, "outline": 8}},
                    label("timer", "3", {"stretch": "both"}, size=72, bold=True),
                ]},
            ]},
        ]},
        {"name": "Countdown", "controllers": [
            {"type": "quizstarttimer", "fields": {"timer": "ResponseUI/GamePanel/Disc/timer"}},
            {"type": "Fading"},
        ]},
    ]}


def write(scene):
    path = os.path.join(OUT, scene["name"] + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(scene, indent=2, ensure_ascii=False) + "\n")


def main():
    write(rules_scene())
    write(level_intro("level2", 2, "Medium questions"))
    write(level_intro("level3", 3, "Hard questions"))
    write(countdown_scene())
    for name, title, category in QUIZZES:
        write(quiz_scene(name, title, category))


if __name__ == "__main__":
    main()
