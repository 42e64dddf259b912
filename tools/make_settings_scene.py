#!/usr/bin/env python3
"""Writes the settings screen, content/scenes/settings.json, reached from the start menu's overlay:
sound effects and music on or off, the volume, the relaxed timer, the text size and the player's
name. Each row is a caption on the left and its control on the right; the controller (SettingsScreen)
fills in the values. Edit this file and run it again:  tools/make_settings_scene.py
"""
import json
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "scenes")

ROW_H = 56
ROW_GAP = 10
FIRST_ROW = 150


def call(handler):
    return {"call": handler}


def label(name, text, rect, size=18, color="text", bold=False, align="center", valign="middle"):
    return {"name": name, "rect": rect, "text": {"text": text, "size": size, "color": color, "bold": bold,
                                                  "align": align, "valign": valign}}


def button(name, text, rect, actions, style="menuButton"):
    return {"name": name, "style": style, "rect": rect, "text": {"text": text}, "button": {"onClick": actions}}


def row_y(index):
    return FIRST_ROW + index * (ROW_H + ROW_GAP)


def row(name, caption, index, controls):
    """A card of one setting: its caption on the left, its controls on the right."""
    return {"name": name, "style": "card", "rect": {"anchor": "top", "y": row_y(index), "w": 410, "h": ROW_H},
            "children": [label("Caption", caption, {"anchor": "left", "x": 110, "w": 200, "h": 40}, size=19,
                               align="left")] + controls}


def toggle(handler):
    """The right-hand button of an on/off row; its label says the current value."""
    return button("Value", "On", {"anchor": "right", "x": -70, "w": 120, "h": 42}, [call(handler)],
                  style="secondaryButton")


def volume_controls():
    return [
        button("Down", "−", {"anchor": "right", "x": -166, "w": 48, "h": 42}, [call("volumeDown")],
               style="secondaryButton"),
        label("Value", "8", {"anchor": "right", "x": -110, "w": 56, "h": 42}, size=20, bold=True),
        button("Up", "+", {"anchor": "right", "x": -54, "w": 48, "h": 42}, [call("volumeUp")],
               style="secondaryButton"),
    ]


def name_field():
    return {"name": "NameBox", "style": "card", "rect": {"anchor": "top", "y": row_y(6) + 20, "w": 410, "h": ROW_H},
            "children": [
                label("Caption", "Player name", {"anchor": "left", "x": 80, "w": 140, "h": 40}, size=19, align="left"),
                {"name": "NameField", "rect": {"anchor": "right", "x": -120, "w": 220, "h": 42},
                 "image": {"color": "panelLight", "radius": 10},
                 "text": {"size": 19, "color": "text", "align": "left"},
                 "inputField": {"placeholder": "Type your name", "characterLimit": 15,
                                "onValueChanged": [call("savename")]}},
            ]}


def settings_scene():
    relaxed_note = ("Relaxed timer: twice the time for each question in the solo quiz, the true/false quiz "
                    "and the random quiz. Relaxed results go on no leaderboard.")
    return {"name": "settings", "objects": [
        {"name": "ResponseUI", "style": "fullscreen", "children": [
            {"name": "GamePanel", "style": "screenPanel", "children": [
                button("BackButton", "‹", {"anchor": "topLeft", "x": 40, "y": 44, "w": 48, "h": 48}, [call("back")],
                       style="roundButton"),
                label("Title", "Settings", {"anchor": "top", "y": 44, "w": 260, "h": 44}, size=28, bold=True),
                row("Effects", "Sound effects", 0, [toggle("toggleEffects")]),
                row("Music", "Music", 1, [toggle("toggleMusic")]),
                row("Volume", "Volume", 2, volume_controls()),
                row("Relaxed", "Relaxed timer", 3, [toggle("toggleRelaxed")]),
                label("RelaxedNote", relaxed_note, {"anchor": "top", "y": row_y(4) - 4, "w": 400, "h": 52}, size=15,
                      color="textDim", align="left"),
                row("TextSize", "Text size", 5, [toggle("toggleTextSize")]),
                name_field(),
                button("Done", "Done", {"anchor": "bottom", "y": -64, "w": 410, "h": 62}, [call("back")],
                       style="primaryButton"),
            ]},
        ]},
        {"name": "Settings", "controllers": [
            {"type": "SettingsScreen", "fields": {
                "effects": "ResponseUI/GamePanel/Effects/Value",
                "music": "ResponseUI/GamePanel/Music/Value",
                "volume": "ResponseUI/GamePanel/Volume/Value",
                "relaxed": "ResponseUI/GamePanel/Relaxed/Value",
                "textSize": "ResponseUI/GamePanel/TextSize/Value",
                "nameField": "ResponseUI/GamePanel/NameBox/NameField"}},
            {"type": "scenechanger", "fields": {"previousscene": "start"}},
        ]},
    ]}


def write(scene):
    path = os.path.join(OUT, scene["name"] + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(scene, indent=2, ensure_ascii=False) + "\n")


def main():
    write(settings_scene())


if __name__ == "__main__":
    main()
