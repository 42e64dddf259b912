#!/usr/bin/env python3
"""Writes the scenes of online play that come before a duel into content/scenes/: the duel category
screen, the connection screen of random matchmaking and the private-room screen. The duel scenes
have generators of their own. Run it again after editing:  tools/make_multiplayer_scenes.py
"""
import json
import os

from make_solo_scenes import button, call, curtain, label

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "scenes")

CATEGORIES = [
    # duel scene (the category), title, blurb
    ("multiplayer_mcq_general", "Multiple-choice duel",
     "Two to four players, the same questions for all, 20 seconds a turn and two lives."),
    ("multiplayer_tf_general", "True-or-false duel", "One opponent, quick statements, five seconds a turn."),
]


def screen(children, name="GamePanel"):
    return {"name": "ResponseUI", "style": "fullscreen", "children": [
        {"name": name, "style": "screenPanel", "clip": True, "children": children}]}


def back_button(actions):
    return button("BackButton", "‹", {"anchor": "topLeft", "x": 40, "y": 44, "w": 48, "h": 48}, actions,
                  style="roundButton", comment="Back")


def spinner(name, y, active=False):
    return {"name": name, "active": active, "rect": {"anchor": "top", "y": y, "w": 56, "h": 56},
            "animator": {"animations": {"spin": {"duration": 1.0, "loop": True, "tracks": [
                {"path": "Arc", "property": "rotation", "keys": [[0, 0], [1.0, 360]]}]}}, "play": "spin"},
            "children": [
                {"name": "Track", "rect": {"stretch": "both"}, "image": {"color": "panelLight", "radius": 28,
                                                                          "outline": 6}},
                {"name": "Arc", "rect": {"stretch": "both"}, "image": {"color": "accent", "fillMethod": "radial",
                                                                        "fill": 0.25}, "children": [
                    {"name": "Hole", "rect": {"w": 44, "h": 44}, "image": {"color": "background", "radius": 22}}]},
            ]}


def text_field(box, name, placeholder, y, limit=0):
    return {"name": box, "rect": {"anchor": "top", "y": y, "w": 400, "h": 54},
            "image": {"color": "panel", "radius": 14}, "children": [
                {"name": name, "rect": {"stretch": "both", "w": -32},
                 "text": {"size": 19, "color": "text", "align": "left"},
                 "inputField": {"placeholder": placeholder, "characterLimit": limit}}]}


def caption(name, text, y):
    return label(name, text, {"anchor": "top", "y": y, "w": 400, "h": 24}, size=15, color="textDim", align="left")


def category_scene():
    cards = []
    for i, (scene, title, blurb) in enumerate(CATEGORIES):
        cards.append({"name": scene, "style": "card", "rect": {"anchor": "top", "y": 250 + i * 170, "w": 410, "h": 150},
                      "button": {"onClick": [call("selectcategory", scene)]}, "children": [
                          label("Title", title, {"anchor": "topLeft", "x": 195, "y": 40, "w": 350, "h": 36}, size=23,
                                bold=True, color="accent", align="left"),
                          label("Blurb", blurb, {"anchor": "topLeft", "x": 195, "y": 92, "w": 350, "h": 60}, size=16,
                                color="text", align="left", valign="top"),
                      ]})
    cannot = {"name": "cannotplay_panel", "style": "shade", "children": [
        {"name": "Box", "style": "dialog", "children": [
            label("Title", "Online play is not available", {"anchor": "top", "y": 52, "w": 330, "h": 36}, size=21,
                  bold=True),
            label("Text", "The multiplayer service cannot be reached right now. Please try again later.",
                  {"anchor": "top", "y": 118, "w": 320, "h": 70}, size=16, color="textDim"),
            button("OK", "OK", {"anchor": "bottom", "y": -44, "w": 200, "h": 52}, [call("hide_cannotplay_panel")],
                   style="primaryButton"),
        ]}]}
    children = [
        back_button([{"load": "start"}]),
        label("Title", "Online duel", {"anchor": "top", "y": 44, "w": 260, "h": 44}, size=28, bold=True),
        label("Hint", "Choose a duel. You meet a player who chose the same.",
              {"anchor": "top", "y": 120, "w": 400, "h": 44}, size=16, color="textDim"),
        *cards,
        button("ProfileButton", "My duel statistics", {"anchor": "top", "y": 620, "w": 410, "h": 56},
               [call("showProfile")], style="menuButton"),
        cannot,
    ]
    return {"name": "multiplayer_category_select", "objects": [
        screen(children),
        {"name": "Menu", "controllers": [{"type": "mutliplayer_categoryscene", "fields": {
            "cannotplay_panel": "ResponseUI/GamePanel/cannotplay_panel"}}]},
    ]}


def connect_scene():
    children = [
        back_button([{"load": "multiplayer_category_select"}]),
        label("Title", "Find an opponent", {"anchor": "top", "y": 44, "w": 280, "h": 44}, size=28, bold=True),
        caption("NickCaption", "Your nick name", 150),
        text_field("NickBox", "NickName", "Player", 192, 15),
        {"name": "StateCard", "style": "card", "rect": {"anchor": "top", "y": 320, "w": 410, "h": 110}, "children": [
            label("statetext", "", {"stretch": "both", "w": -40}, size=18, bold=True)]},
        spinner("loadingbar", 470),
        button("connectbutton", "Connect", {"anchor": "top", "y": 560, "w": 410, "h": 62},
               [call("ApplyUserIdAndConnect")], style="primaryButton"),
        button("FriendsButton", "Play with friends", {"anchor": "top", "y": 640, "w": 410, "h": 56},
               [call("playwithFriends")], style="menuButton"),
    ]
    return {"name": "multiplayer_menu", "objects": [
        screen(children),
        {"name": "Connect", "controllers": [{"type": "multiplayer_connectscript", "fields": {
            "connectbutton": "ResponseUI/GamePanel/connectbutton",
            "loadingbar": "ResponseUI/GamePanel/loadingbar",
            "statetext": "ResponseUI/GamePanel/StateCard/statetext",
            "InputField": "ResponseUI/GamePanel/NickBox/NickName"}}]},
    ]}


def friends_scene():
    lost = {"name": "_LostPlayer", "active": False, "style": "shade", "children": [
        {"name": "Box", "style": "dialog", "rect": {"h": 300}, "children": [
            button("OK", "OK", {"anchor": "bottom", "y": -44, "w": 200, "h": 52}, [call("OnbtnLostPlayerOK")],
                   style="primaryButton"),
        ]},
        label("Text", "", {"y": -40, "w": 330, "h": 150}, size=18, color="text"),
    ]}
    children = [
        back_button([call("OnbtnBack")]),
        label("Title", "Play with friends", {"anchor": "top", "y": 44, "w": 280, "h": 44}, size=28, bold=True),
        label("Hint", "Agree on a room key with your friends. Everyone types it and taps GO; up to four play.",
              {"anchor": "top", "y": 112, "w": 400, "h": 48}, size=15, color="textDim"),
        caption("NameCaption", "Your name", 172),
        text_field("NameBox", "_nameinputField", "Your name", 212, 40),
        caption("KeyCaption", "Room key", 270),
        text_field("KeyBox", "_joinGameInputField", "For example: lake42", 310),
        # Kept for rooms of other sizes; the screen hides them and only GO makes rooms.
        text_field("NewGameBox", "_newGameinputField", "", 310) | {"active": False},
        label("_statetextField", "", {"anchor": "top", "y": 390, "w": 400, "h": 48}, size=17, bold=True,
              color="accent"),
        spinner("loadingcircle", 470),
        button("gobutton", "GO", {"anchor": "top", "y": 560, "w": 410, "h": 62}, [call("joinRoom")],
               style="primaryButton"),
        button("newRoom_playbtn", "New room for two", {"anchor": "top", "y": 640, "w": 410, "h": 52},
               [call("CreateNewPlayRoom", 2)], style="menuButton"),
        button("joinRoom_playbtn", "Join", {"anchor": "top", "y": 700, "w": 410, "h": 52}, [call("TryToJoinRoom")],
               style="menuButton"),
        lost,
    ]
    return {"name": "play_with_friend", "objects": [
        {"name": "ResponseUI", "style": "fullscreen", "children": [
            {"name": "GamePanel", "style": "screenPanel", "clip": True, "children": children}, curtain()]},
        {"name": "Friends", "controllers": [{"type": "multiplayer_play_with_friends", "fields": {
            "_nameinputField": "ResponseUI/GamePanel/NameBox/_nameinputField",
            "_joinGameInputField": "ResponseUI/GamePanel/KeyBox/_joinGameInputField",
            "gobutton": "ResponseUI/GamePanel/gobutton",
            "loadingcircle": "ResponseUI/GamePanel/loadingcircle",
            "_statetextField": "ResponseUI/GamePanel/_statetextField",
            "GamePanel": "ResponseUI/GamePanel",
            "imgLine": "ResponseUI/imgLine",
            "_LostPlayer": "ResponseUI/GamePanel/_LostPlayer",
            "newRoom_playbtn": "ResponseUI/GamePanel/newRoom_playbtn",
            "joinRoom_playbtn": "ResponseUI/GamePanel/joinRoom_playbtn"}}]},
    ]}


def write(scene):
    path = os.path.join(OUT, scene["name"] + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(scene, indent=2, ensure_ascii=False) + "\n")


def main():
    write(category_scene())
    write(connect_scene())
    write(friends_scene())


if __name__ == "__main__":
    main()
