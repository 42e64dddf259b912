#!/usr/bin/env python3
"""Writes the true/false duel ("multiplayer_tf_general") and the duel statistics screen
("user_multiplayer_stats") into content/scenes/. The duel's statements stay in
content/text/duel_tf.json; a duel asks DUEL_LENGTH of them, drawn from the room's name (at most one of
each pair). Run it again after editing either:  tools/make_tf_duel_scenes.py
"""
import json
import os

from make_multiplayer_scenes import back_button, screen, spinner
from make_solo_scenes import button, call, label, report_button, report_panel

ROOT = os.path.join(os.path.dirname(__file__), "..", "content")
OUT = os.path.join(ROOT, "scenes")
STATEMENTS = "text/duel_tf.json"
DUEL_LENGTH = 42  # statements per duel, out of the larger list

DUEL = "ResponseUI/GamePanel"
RESULT = DUEL + "/GameOver"


def card(name, rect, children, colour="panel"):
    return {"name": name, "rect": rect, "image": {"color": colour, "radius": 22}, "children": children}


def look(name, colour, text="", size=40, text_colour="textDark", radius=42):
    """A picture the duel can show: the image and text an object takes on."""
    return {"name": name, "rect": {"w": 84, "h": 84},
            "image": {"color": colour, "radius": radius, "raycastTarget": False},
            "text": {"text": text, "size": size, "bold": True, "color": text_colour}}


def stars_look(name, filled):
    colour = "accent" if filled else "grey"
    return {"name": name, "rect": {"w": 300, "h": 76}, "image": {"color": "clear", "raycastTarget": False},
            "text": {"text": "★" * filled + "☆" * (3 - filled), "size": 60, "bold": True, "color": colour}}


def player_side(side, name_field, score_field, anchor, x, colour):
    return {"name": side, "rect": {"anchor": anchor, "x": x, "w": 180, "h": 104}, "children": [
        label(name_field, "", {"anchor": "top", "y": 26, "w": 180, "h": 26}, size=15, bold=True, color="textDim"),
        label(score_field, "0", {"anchor": "top", "y": 66, "w": 180, "h": 50}, size=40, bold=True, color=colour),
    ]}


def answer_button(name, text, x, colour, handler, key):
    return {"name": name, "rect": {"x": x, "w": 196, "h": 112}, "image": {"color": colour, "radius": 22},
            "button": {"onClick": [call(handler)]}, "children": [
                label("Label", text, {"anchor": "top", "y": 46, "w": 180, "h": 44}, size=30, bold=True,
                      color="textDark"),
                label("Key", key, {"anchor": "bottom", "y": -20, "w": 180, "h": 20}, size=12, color="textDark"),
            ]}


def result_panel():
    slide = {"duration": 0.85, "tracks": [{"path": "", "property": "x", "keys": [[0, 450], [0.5, 0]]},
                                         {"path": "stars", "property": "scale", "keys": [[0, 0.6], [0.5, 0.6],
                                                                                         [0.7, 1.12], [0.85, 1]]}]}
    return {
        "name": "GameOver", "rect": {"stretch": "both", "x": 450}, "image": {"color": "background"},
        "animator": {"animations": {"show": slide}, "triggers": {"multiplayer_gameover": "show"}},
        "children": [
            label("Heading", "Duel over", {"anchor": "top", "y": 84, "w": 400, "h": 30}, size=18, bold=True,
                  color="textDim"),
            label("winorlose", "", {"anchor": "top", "y": 136, "w": 400, "h": 56}, size=44, bold=True),
            {"name": "stars", "rect": {"anchor": "top", "y": 220, "w": 300, "h": 76},
             "image": {"color": "clear", "raycastTarget": False}, "text": {"text": "", "size": 60}},
            card("Scores", {"anchor": "top", "y": 352, "w": 410, "h": 112}, [
                label("Local", "", {"anchor": "top", "y": 36, "w": 350, "h": 32}, size=20, bold=True, align="left"),
                label("Remote", "", {"anchor": "top", "y": 76, "w": 350, "h": 32}, size=20, color="textDim",
                      align="left"),
            ]),
            card("Coins", {"anchor": "top", "y": 476, "w": 410, "h": 96}, [
                {"name": "Coin", "rect": {"anchor": "left", "x": 50, "w": 44, "h": 44},
                 "image": {"color": "accent", "radius": 22},
                 "text": {"text": "¢", "size": 24, "bold": True, "color": "textDark"}},
                label("Caption", "Coins", {"anchor": "topLeft", "x": 170, "y": 30, "w": 180, "h": 22}, size=14,
                      color="textDim", align="left"),
                label("Balance", "", {"anchor": "topLeft", "x": 240, "y": 60, "w": 320, "h": 32}, size=20,
                      bold=True, align="left"),
            ]),
            label("Hint", "A win earns 100 coins and three stars, a draw costs 50 coins and earns a star, "
                          "a loss costs 100 coins.", {"anchor": "top", "y": 576, "w": 400, "h": 44}, size=14,
                  color="textDim"),
            button("btnShare", "Share the game", {"anchor": "top", "y": 640, "w": 410, "h": 52}, [call("share")],
                   style="secondaryButton"),
            button("btnMenu", "Back to the duel menu", {"anchor": "top", "y": 712, "w": 410, "h": 60},
                   [call("returntomenu")], style="primaryButton"),
        ]}


def duel_scene(count):
    looks = {"name": "Looks", "active": False, "children": [
        look("Transparent", "clear"),
        look("Correct", "green", "✓"),
        look("Wrong", "red", "✕", size=36),
        stars_look("NoStars", 0), stars_look("OneStar", 1), stars_look("ThreeStars", 3),
    ]}
    children = [
        back_button([call("returntomenu")]) | {"comment": "Leaves the duel for the duel menu"},
        label("Title", "True-or-false duel", {"anchor": "top", "y": 44, "w": 260, "h": 36}, size=18, bold=True,
              color="textDim"),
        card("Players", {"anchor": "top", "y": 142, "w": 410, "h": 112}, [
            player_side("Local", "Name", "Score", "left", 100, "accent"),
            {"name": "Versus", "rect": {"w": 44, "h": 44}, "image": {"color": "panelLight", "radius": 22},
             "text": {"text": "vs", "size": 15, "bold": True, "color": "textDim"}},
            player_side("Remote", "Name", "Score", "right", -100, "text"),
        ]),
        label("Status", "", {"anchor": "top", "y": 232, "w": 410, "h": 30}, size=18, bold=True, color="accent"),
        {"name": "TimerBar", "rect": {"anchor": "top", "y": 268, "w": 410, "h": 12},
         "image": {"color": "panel", "radius": 6}, "children": [
             {"name": "Elapsed", "rect": {"stretch": "both"},
              "image": {"color": "accent", "radius": 6, "fillMethod": "horizontal", "fill": 0}}]},
        label("Time", "", {"anchor": "top", "y": 296, "w": 410, "h": 24}, size=15, color="textDim"),
        card("StatementCard", {"anchor": "top", "y": 448, "w": 410, "h": 236}, [
            label("Kicker", "True or false?", {"anchor": "top", "y": 34, "w": 360, "h": 24}, size=15, bold=True,
                  color="accent"),
            label("Statement", "", {"stretch": "both", "w": -48, "h": -104, "y": 4}, size=25, bold=True),
        ]),
        {"name": "Verdict", "rect": {"anchor": "top", "y": 566, "w": 84, "h": 84},
         "image": {"color": "clear", "radius": 42, "raycastTarget": False},
         "text": {"text": "", "size": 40, "bold": True, "color": "textDark"}},
        label("Between", "Get ready for the next statement", {"anchor": "top", "y": 686, "w": 410, "h": 30}, size=17,
              color="textDim"),
        {"name": "Waiting", "rect": {"anchor": "top", "y": 686, "w": 410, "h": 120},
         "image": {"color": "background"}, "children": [
             spinner("Spinner", 26, active=True),
             label("Text", "The first statement comes up as soon as your opponent is here.",
                   {"anchor": "top", "y": 90, "w": 380, "h": 44}, size=16, color="textDim"),
         ]},
        # Opaque, so the line under it does not show between the buttons.
        {"name": "Answers", "active": False, "rect": {"anchor": "top", "y": 686, "w": 410, "h": 112},
         "image": {"color": "background", "raycastTarget": False}, "children": [
            answer_button("TrueButton", "True", -107, "green", "trueSelected", "press T"),
            answer_button("FalseButton", "False", 107, "red", "falseSelected", "press F"),
        ]},
        label("Hint", "A right answer scores a point. Five seconds for each statement.",
              {"anchor": "top", "y": 772, "w": 410, "h": 22}, size=13, color="textDim"),
        report_button({"anchor": "topRight", "x": -56, "y": 44, "w": 84, "h": 44}),
        looks,
        result_panel(),
        report_panel(),
    ]
    fields = {
        "questions": {"fromContent": STATEMENTS, "pointer": "/statements"},
        "totalquestionstoask": count,
        "turnSeconds": 5,
        "revealSeconds": 1,
        "status_textfield": DUEL + "/Status",
        "question_textfield": DUEL + "/StatementCard/Statement",
        "time_textfield": DUEL + "/Time",
        "winorlose_textfield": RESULT + "/winorlose",
        "remoteplayername_textfield": DUEL + "/Players/Remote/Name",
        "localplayername_textfield": DUEL + "/Players/Local/Name",
        "remoteplayerscore_textfield": DUEL + "/Players/Remote/Score",
        "localplayerscore_textfield": DUEL + "/Players/Local/Score",
        "remoteplayerscore_gameend_textfield": RESULT + "/Scores/Remote",
        "localplayerscore_gameend_textfield": RESULT + "/Scores/Local",
        "coins_textfield": RESULT + "/Coins/Balance",
        "answershowimage": DUEL + "/Verdict",
        "stars": RESULT + "/stars",
        "transparentimg": DUEL + "/Looks/Transparent",
        "correctimg": DUEL + "/Looks/Correct",
        "wrongimage": DUEL + "/Looks/Wrong",
        "nostars": DUEL + "/Looks/NoStars",
        "onestar": DUEL + "/Looks/OneStar",
        "threestars": DUEL + "/Looks/ThreeStars",
        "answerspanel": DUEL + "/Answers",
        "rightanswer": DUEL + "/StatementCard/Kicker",
        "TimerFillImage": DUEL + "/TimerBar/Elapsed",
        "gameoveranim": RESULT,
        "waitingpanel": DUEL + "/Waiting",
        "betweenturns": DUEL + "/Between",
        "reportbutton": DUEL + "/ReportButton",
        "reportpanel": DUEL + "/ReportPanel",
    }
    return {"name": "multiplayer_tf_general", "objects": [
        screen(children),
        {"name": "Duel", "controllers": [{"type": "multiplayer_tf_game", "fields": fields}]},
    ]}


def stat_tile(name, value_name, caption, x, colour, icon):
    return card(name, {"anchor": "top", "x": x, "y": 292, "w": 200, "h": 104}, [
        {"name": "Icon", "rect": {"anchor": "left", "x": 40, "w": 40, "h": 40}, "image": {"color": colour, "radius": 20},
         "text": {"text": icon, "size": 20, "bold": True, "color": "textDark"}},
        label(value_name, "0", {"anchor": "topLeft", "x": 130, "y": 40, "w": 110, "h": 44}, size=32, bold=True,
              align="left"),
        label("Caption", caption, {"anchor": "topLeft", "x": 130, "y": 74, "w": 110, "h": 22}, size=14,
              color="textDim", align="left"),
    ])


def duel_card(name, title, y, total, details):
    return card(name, {"anchor": "top", "y": y, "w": 410, "h": 132}, [
        label("Title", title, {"anchor": "topLeft", "x": 135, "y": 30, "w": 230, "h": 26}, size=17, bold=True,
              color="accent", align="left"),
        label(total, "0", {"anchor": "topLeft", "x": 95, "y": 74, "w": 150, "h": 46}, size=40, bold=True,
              align="left"),
        label("Played", "played", {"anchor": "topLeft", "x": 95, "y": 108, "w": 150, "h": 20}, size=14,
              color="textDim", align="left"),
        {"name": "Rule", "rect": {"anchor": "left", "x": 215, "y": 14, "w": 2, "h": 70},
         "image": {"color": "panelLine"}},
        label(details, "", {"anchor": "right", "x": -95, "y": 14, "w": 150, "h": 84}, size=17, color="text",
              align="left"),
    ])


def stats_scene():
    children = [
        back_button([{"load": "multiplayer_category_select"}]),
        label("Title", "Duel statistics", {"anchor": "top", "y": 44, "w": 280, "h": 44}, size=28, bold=True),
        card("ProfileCard", {"anchor": "top", "y": 168, "w": 410, "h": 116}, [
            {"name": "Avatar", "rect": {"anchor": "left", "x": 64, "w": 80, "h": 80},
             "image": {"color": "panelLight", "radius": 40}, "children": [
                 {"name": "Icon", "rect": {"w": 64, "h": 64}, "image": {"sprite": "sprites/icon.png"}}]},
            label("Greeting", "Your duel profile", {"anchor": "topLeft", "x": 258, "y": 38, "w": 260, "h": 22},
                  size=14, color="textDim", align="left"),
            label("username", "", {"anchor": "topLeft", "x": 258, "y": 70, "w": 260, "h": 36}, size=26, bold=True,
                  align="left"),
        ]),
        stat_tile("CoinsTile", "coins", "coins", -105, "accent", "¢"),
        stat_tile("StarsTile", "stars", "stars", 105, "accent", "★"),
        duel_card("Mcq", "Multiple-choice duels", 430, "total", "details"),
        duel_card("Tf", "True-or-false duels", 576, "total", "details"),
        button("AddCoins", "Add 100 coins", {"anchor": "top", "y": 708, "w": 410, "h": 60}, [call("add100coins")],
               style="primaryButton"),
    ]
    p = "ResponseUI/GamePanel/"
    return {"name": "user_multiplayer_stats", "objects": [
        screen(children),
        {"name": "Stats", "controllers": [{"type": "multiplayer_stats", "fields": {
            "mcqtotalplayed": p + "Mcq/total", "tftotalplayed": p + "Tf/total",
            "mcqdetails": p + "Mcq/details", "tfdetails": p + "Tf/details",
            "coins_tf": p + "CoinsTile/coins", "stars_tf": p + "StarsTile/stars",
            "username": p + "ProfileCard/username"}}]},
    ]}


def write(scene):
    path = os.path.join(OUT, scene["name"] + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(scene, indent=2, ensure_ascii=False) + "\n")


def main():
    with open(os.path.join(ROOT, STATEMENTS), encoding="utf-8") as f:
        statements = json.load(f)["statements"]
    pairs = {s["pair"] for s in statements if s.get("pair")}
    count = min(DUEL_LENGTH, len(pairs) + sum(1 for s in statements if not s.get("pair")))
    write(duel_scene(count))
    write(stats_scene())


if __name__ == "__main__":
    main()
