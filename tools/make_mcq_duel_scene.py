#!/usr/bin/env python3
"""Writes the multiple-choice duel's scene, content/scenes/multiplayer_mcq_general.json: the waiting
room, the rules panel, the level banner, the game panel with its four answers and their players'
markers, the result panel with the ranking, the leaderboard entry form and the interruption panel.
The questions come from content/text/duel_mcq.json. Edit this file and run it again:
    tools/make_mcq_duel_scene.py
"""
import json
import os

from make_multiplayer_scenes import back_button, spinner
from make_solo_scenes import HEART_X, button, call, heart, label, report_button, report_panel
from make_solo_scenes import entry_form as solo_entry_form

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "scenes")
SCENE = "multiplayer_mcq_general"
ROOT = "ResponseUI"
GAME = ROOT + "/GamePanel"
UI = GAME + "/ui"
WAITING = ROOT + "/_Waiting"
RESULT = UI + "/Game Over Panel"

SLOT_COLOURS = ["accent", "blue", "violet", "green"]
RULES = ("Everybody gets the same nine questions: three easy, three medium and three hard.\n\n"
         "You have 20 seconds for each one. A right answer scores a point.\n\n"
         "A wrong answer or no answer costs one of your two lives. Without lives you play on out of "
         "competition and score nothing.\n\n"
         "Equal scores? The faster player ranks first.")


def panel(name, children, x=0, **extra):
    o = {"name": name, "rect": {"stretch": "both", "x": x}, "image": {"color": "background"}, "children": children}
    o.update(extra)
    return o


def marker(j):
    # Up to four players' markers share an answer, two by two at its right end.
    x = -86 if j % 2 == 1 else -28
    y = -13 if j <= 2 else 13
    return {"name": f"imgPoint{j}", "active": False, "rect": {"anchor": "right", "x": x, "y": y, "w": 52, "h": 22},
            "image": {"color": "red", "radius": 11}, "children": [
                label("txName", "", {"stretch": "both", "w": -6}, size=12, bold=True, color="white")]}


def answer(k, y):
    return {
        "name": f"option {k}", "rect": {"anchor": "top", "y": y, "w": 410, "h": 64},
        "image": {"color": "panelLight", "radius": 16},
        "button": {"onClick": [call(f"option{k}selected")]},
        "children": [
            {"name": "Letter", "rect": {"anchor": "left", "x": 30, "w": 36, "h": 36},
             "image": {"color": "background", "radius": 18},
             "text": {"text": "ABCD"[k - 1], "size": 17, "bold": True, "color": "accent"}},
            label("Label", "", {"anchor": "left", "x": 158, "w": 200, "h": 56}, size=17, bold=True, align="left"),
            label("Mark", "", {"anchor": "right", "x": -134, "w": 28, "h": 40}, size=24, bold=True, color="white"),
            {"name": "Scroll View", "rect": {"anchor": "right", "x": -62, "w": 116, "h": 56}, "children": [
                {"name": "Viewport", "rect": {"stretch": "both"}, "children": [
                    {"name": "Content", "rect": {"stretch": "both"}, "children": [marker(j) for j in range(1, 5)]}]}]},
        ],
    }


def star_row(name, lit):
    stars = [label(f"Star{i + 1}", "★", {"x": (i - 1) * 46, "w": 44, "h": 44}, size=38, bold=True,
                   color="accent" if i < lit else "grey") for i in range(3)]
    return {"name": name, "active": False, "rect": {"stretch": "both"}, "children": stars}


def ranking_row(r):
    return {"name": f"Highscore{r}", "rect": {"anchor": "top", "y": 28 + (r - 1) * 58, "w": 410, "h": 52},
            "image": {"color": "clearWhite", "radius": 14}, "children": [
                label("txName", "", {"anchor": "left", "x": 200, "y": -10, "w": 370, "h": 24}, size=17, bold=True,
                      align="left"),
                label("txScore", "", {"anchor": "left", "x": 200, "y": 13, "w": 370, "h": 20}, size=14,
                      color="textDim", align="left"),
            ]}


def result_panel():
    return panel("Game Over Panel", [
        label("txRoomName", "", {"anchor": "top", "y": 44, "w": 260, "h": 26}, size=15, color="textDim"),
        label("winorlosetxt", "", {"anchor": "top", "y": 128, "w": 400, "h": 100}, size=20, bold=True),
        {"name": "stars", "rect": {"anchor": "top", "y": 206, "w": 150, "h": 46}, "children": [
            star_row("threestars", 3), star_row("onestar", 1), star_row("nostar", 0)]},
        {"name": "ScoreCard", "style": "card", "rect": {"anchor": "top", "y": 292, "w": 410, "h": 112}, "children": [
            label("myfinalscoretxt", "", {"anchor": "top", "y": 24, "w": 370, "h": 26}, size=18, bold=True,
                  align="left"),
            label("oppfinalscoretxt", "", {"anchor": "top", "y": 54, "w": 370, "h": 26}, size=18, color="textDim",
                  align="left"),
            label("CoinsCaption", "Coins", {"anchor": "topLeft", "x": 50, "y": 86, "w": 60, "h": 24}, size=16,
                  bold=True, color="accent", align="left"),
            label("coinstxt", "", {"anchor": "topLeft", "x": 230, "y": 86, "w": 300, "h": 24}, size=16,
                  align="left"),
        ]},
        label("RankingCaption", "Ranking", {"anchor": "top", "y": 372, "w": 400, "h": 24}, size=15, color="textDim",
              align="left"),
        {"name": "Scroll View", "rect": {"anchor": "top", "y": 506, "w": 410, "h": 240}, "children": [
            {"name": "Viewport", "rect": {"stretch": "both"}, "children": [
                {"name": "Content", "rect": {"stretch": "both"}, "children": [ranking_row(r) for r in range(1, 5)]}]}]},
        button("btnShare", "Share the game", {"anchor": "top", "x": -104, "y": 664, "w": 202, "h": 52},
               [call("share")], style="secondaryButton"),
        button("btnMenu", "Back to the menu", {"anchor": "top", "x": 104, "y": 664, "w": 202, "h": 52},
               [call("returntomenu")], style="secondaryButton"),
        button("btnAddToHighscore", "Enter the leaderboard", {"anchor": "top", "y": 732, "w": 410, "h": 56},
               [call("OnbtnAddToHighscore")], style="primaryButton"),
    ], x=450)


def entry_form():
    return solo_entry_form("Your duel score and time go to the leaderboard. Names have up to 15 letters, "
                           "affiliations up to 25.")


def game_panel():
    timer = {"name": "_Timer", "rect": {"anchor": "top", "y": 140, "w": 84, "h": 84}, "children": [
        {"name": "Track", "rect": {"stretch": "both"}, "image": {"color": "panelLight", "radius": 42}},
        {"name": "imgTimerCicle", "rect": {"stretch": "both"},
         "image": {"color": "accent", "fillMethod": "radial", "fill": 1, "fillClockwise": False}, "children": [
             {"name": "Hole", "rect": {"w": 66, "h": 66}, "image": {"color": "panel", "radius": 33}},
             label("timetextfield", "", {"w": 60, "h": 44}, size=15, bold=True),
             # The pointer turns with the time left; its knob is placed on the rim at its angle.
             {"name": "_PointMove", "rect": {"stretch": "both"}, "children": [
                 {"name": "Knob", "rect": {"x": 0, "y": -37.5, "w": 10, "h": 10},
                  "image": {"color": "white", "radius": 5, "raycastTarget": False}}]},
         ]},
    ]}
    players = {"name": "Players", "style": "card", "rect": {"anchor": "top", "y": 140, "w": 410, "h": 96}, "children": [
        label("localplayernick", "YOU", {"anchor": "left", "x": 88, "y": -18, "w": 150, "h": 24}, size=15,
              color="textDim", bold=True),
        label("localplayerscore", "0", {"anchor": "left", "x": 88, "y": 14, "w": 150, "h": 40}, size=32, bold=True,
              color="accent"),
        label("Versus", "vs", {"w": 60, "h": 30}, size=18, bold=True, color="textDim"),
        label("remoteplayernick", "", {"anchor": "right", "x": -88, "y": -18, "w": 150, "h": 24}, size=15,
              color="textDim", bold=True),
        label("remoteplayerscore", "0", {"anchor": "right", "x": -88, "y": 14, "w": 150, "h": 40}, size=32,
              bold=True),
    ]}
    # Square ends: a plain bar is redrawn every frame without making a new rounded shape.
    timer_bar = {"name": "TimerBar", "rect": {"anchor": "top", "y": 204, "w": 370, "h": 4},
                 "image": {"color": "panelLine"}, "children": [
                     {"name": "TimerFillImage", "rect": {"stretch": "both"},
                      "image": {"color": "accent", "fillMethod": "horizontal", "fill": 0}}]}
    question = {"name": "Questions Panel", "rect": {"anchor": "top", "y": 312, "w": 410, "h": 140},
                "image": {"color": "panel", "radius": 22}, "children": [
                    label("questiontxtfield", "", {"stretch": "both", "w": -36, "h": -24}, size=21, bold=True)]}
    answers = {"name": "Answers panel", "rect": {"stretch": "both"},
               "children": [answer(k, 420 + (k - 1) * 72) for k in range(1, 5)]}
    feedback = {"name": "correct_wrong", "active": False, "style": "card",
                "rect": {"anchor": "top", "y": 706, "w": 410, "h": 52}, "children": [
                    label("Text", "", {"stretch": "both", "w": -36}, size=16, bold=True, color="text")]}
    ui = {"name": "ui", "rect": {"stretch": "both"}, "children": [
        label("txZähler", "L 1\nQ 1", {"anchor": "topLeft", "x": 48, "y": 48, "w": 60, "h": 48}, size=15, bold=True,
              color="textDim", align="left"),
        label("showstatetextfield", "", {"anchor": "top", "y": 48, "w": 220, "h": 30}, size=16, bold=True,
              color="textDim"),
        heart("imgHeart1", HEART_X[0]),
        heart("imgHeart2", HEART_X[1]),
        players,
        timer,
        timer_bar,
        question,
        answers,
        feedback,
        # The line under the header: it sweeps away for the rules and banners and back with the questions.
        {"name": "imgLine", "rect": {"anchor": "top", "x": 450, "y": 84, "w": 410, "h": 3},
         "image": {"color": "accent", "radius": 2, "raycastTarget": False}},
        button("btnNext", "Next question  ›", {"anchor": "top", "y": 766, "w": 410, "h": 52}, [call("OnbtnNext")],
               style="primaryButton"),
        # In the timer's place between the players, which the reveal leaves empty.
        report_button({"anchor": "top", "y": 140, "w": 84, "h": 36}),
        result_panel(),
        entry_form(),
        report_panel(),
    ]}
    return {"name": "GamePanel", "style": "screenPanel", "clip": True, "rect": {"x": 450}, "children": [ui]}


def waiting_panel():
    slots = []
    for i in range(1, 5):
        slots.append({"name": f"imgPlayer{i}", "active": i == 1, "style": "card",
                      "rect": {"anchor": "top", "y": 250 + (i - 1) * 82, "w": 410, "h": 70}, "children": [
                          {"name": "Avatar", "rect": {"anchor": "left", "x": 44, "w": 44, "h": 44},
                           "image": {"color": SLOT_COLOURS[i - 1], "radius": 22},
                           "text": {"text": str(i), "size": 18, "bold": True, "color": "textDark"}},
                          label("txName", "", {"anchor": "left", "x": 220, "w": 290, "h": 40}, size=19, bold=True,
                                align="left"),
                          # Marks the room's master, who starts the duel.
                          label("Crown", "★", {"anchor": "right", "x": -40, "w": 40, "h": 40}, size=24,
                                color="accent") | {"active": False},
                      ]})
    return panel("_Waiting", [
        label("Title", "Multiple-choice duel", {"anchor": "top", "y": 44, "w": 280, "h": 44}, size=24, bold=True),
        label("txHeadline", "", {"anchor": "top", "y": 138, "w": 400, "h": 64}, size=19, color="textDim"),
        *slots,
        # After the player cards, so the first card never hides it.
        spinner("Spinner", 196, active=True) | {"scale": 0.5},
        label("poolnotice", "", {"anchor": "top", "y": 604, "w": 400, "h": 52}, size=16, color="textDim"),
        button("Play !", "Play !", {"anchor": "top", "y": 684, "w": 410, "h": 62}, [call("OnbtnGO")],
               style="primaryButton"),
    ])


def rules_panel():
    return panel("_MultiRules", [
        label("Title", "How the duel works", {"anchor": "top", "y": 96, "w": 400, "h": 44}, size=30, bold=True),
        {"name": "Card", "style": "card", "rect": {"anchor": "top", "y": 350, "w": 410, "h": 380}, "children": [
            label("Rules", RULES, {"stretch": "both", "w": -40, "h": -40}, size=18, color="text", align="left",
                  valign="top")]},
        heart("imgHeart1", 32, y=920, scale=1.4),
        heart("imgHeart2", -32, y=920, scale=1.4),
    ], x=500)


def level_panel():
    return panel("_Level", [
        heart("imgHeart1", HEART_X[0]),
        heart("imgHeart2", HEART_X[1]),
        label("txLevel", "Level 1", {"y": -50, "w": 400, "h": 80}, size=56, bold=True),
        {"name": "Accent", "rect": {"y": 10, "w": 80, "h": 6}, "image": {"color": "accent", "radius": 3}},
        label("txSubtitle", "", {"y": 60, "w": 400, "h": 40}, size=20, color="textDim"),
    ], x=500)


def lost_panel():
    return {"name": "_LostPlayer", "active": False, "style": "shade", "children": [
        {"name": "Box", "style": "dialog", "rect": {"h": 300}, "children": [
            label("Title", "Duel over", {"anchor": "top", "y": 44, "w": 330, "h": 34}, size=22, bold=True,
                  color="accent"),
            button("OK", "OK", {"anchor": "bottom", "y": -44, "w": 200, "h": 52}, [call("OnbtnLostPlayerOK")],
                   style="primaryButton"),
        ]},
        label("Text", "", {"y": -20, "w": 330, "h": 130}, size=18, color="text"),
    ]}


def scene():
    fields = {
        "questions": {"fromContent": "text/duel_mcq.json", "pointer": "/questions"},
        "csvIni": "text/settings.ini", "bad": "text/bad.txt", "totalquestionstoask": 9, "turnSeconds": 20,
        "showstatetextfield": UI + "/showstatetextfield",
        "timetextfield": UI + "/_Timer/imgTimerCicle/timetextfield",
        "remoteplayernick": UI + "/Players/remoteplayernick",
        "localplayernick": UI + "/Players/localplayernick",
        "remoteplayerscore": UI + "/Players/remoteplayerscore",
        "localplayerscore": UI + "/Players/localplayerscore",
        "questiontxtfield": UI + "/Questions Panel/questiontxtfield",
        "myfinalscoretxt": RESULT + "/ScoreCard/myfinalscoretxt",
        "oppfinalscoretxt": RESULT + "/ScoreCard/oppfinalscoretxt",
        "winorlosetxt": RESULT + "/winorlosetxt",
        "coinstxt": RESULT + "/ScoreCard/coinstxt",
        "poolnotice": WAITING + "/poolnotice",
        "TimerFillImage": UI + "/TimerBar/TimerFillImage",
        "stars": RESULT + "/stars",
        "threestars": RESULT + "/stars/threestars",
        "onestar": RESULT + "/stars/onestar",
        "nostar": RESULT + "/stars/nostar",
        "imgLine": UI + "/imgLine",
        "GamePanel": GAME,
        "_Waiting": WAITING,
        "_MultiRules": ROOT + "/_MultiRules",
        "_Level": ROOT + "/_Level",
        "_LostPlayer": ROOT + "/_LostPlayer",
        "imgTimerCicle": UI + "/_Timer/imgTimerCicle",
        "btnBack": ROOT + "/btnBack",
        "btnNext": UI + "/btnNext",
        "enterName": UI + "/enterName",
        "inputName": UI + "/enterName/NameBox/Name",
        "inputAffiliation": UI + "/enterName/AffiliationBox/Affiliation",
        "badword": UI + "/enterName/badword",
        "reportbutton": UI + "/ReportButton",
        "reportpanel": UI + "/ReportPanel",
    }
    for k in range(1, 5):
        fields[f"option{k}"] = UI + f"/Answers panel/option {k}/Label"
    back = back_button([call("OnbtnBack")])
    back["name"] = "btnBack"
    return {"name": SCENE, "objects": [
        {"name": ROOT, "style": "fullscreen", "children": [
            game_panel(), waiting_panel(), rules_panel(), level_panel(), back, lost_panel()]},
        {"name": "Duel", "controllers": [{"type": "multiplayer_mcq_game", "fields": fields}]},
    ]}


def main():
    path = os.path.join(OUT, SCENE + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(scene(), indent=2, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
