#!/usr/bin/env python3
"""Pictures of the real app's account screens (sign-in, registration, password reset) for review.

    account_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

SIZE is WIDTHxHEIGHT, THEME light or dark, LOCALE en or zh_CN. Runs inside a private D-Bus
session and an X server of that size (see scripts/app-screenshots), beside the stand-in
mirrors and panel. The window size, theme and language are stored in the app's preferences
before it starts, as a user's earlier choices would be.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

import journeys

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "..", "..", "src", "l10n", "messages.json"), encoding="utf-8") as catalogue:
    MESSAGES = {entry["key"]: entry for entry in json.load(catalogue)}


def main():
    app_path, grab, out, size, theme, locale = sys.argv[1:7]
    width, height = (int(v) for v in size.split("x"))

    def text(key):
        return MESSAGES[key][locale]

    home = tempfile.mkdtemp(prefix="novarel-screens-")
    data = os.path.join(home, "data")
    os.makedirs(os.path.join(data, "Novarel"))
    config = {
        "appSettingProps": {"locale": locale},
        "themeProps": {"themeMode": theme},
        "windowProps": {"width": width, "height": height, "top": 0, "left": 0},
    }
    with open(os.path.join(data, "Novarel", "preferences.json"), "w", encoding="utf-8") as store:
        json.dump({"version": 1, "config": json.dumps(config)}, store)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": data,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "NO_AT_BRIDGE": "0",
    })

    def save(name):
        time.sleep(1.5)  # the page transition and the guest configuration settle
        path = os.path.join(out, "%s-%s-%s-%s.png" % (name, size, theme, locale))
        subprocess.run([grab, path], check=True, env=env)
        print("saved " + path, flush=True)

    process = journeys.start([app_path], env)
    try:
        app = journeys.wait_for(lambda: journeys.application("Novarel"))
        if app is None:
            journeys.show_output(process, "the app")
            return 1

        def button(key):
            return journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, text(key)), timeout=60)

        if not button("login"):
            journeys.show_output(process, "the app")
            return 1
        save("signin")
        journeys.press(button("registerNow"))
        if not button("register"):
            return 1
        save("register")
        journeys.press(button("backToLogin"))
        journeys.press(button("forgotPassword"))
        if not button("resetPassword"):
            return 1
        save("forgot")
        return 0
    finally:
        journeys.stop(process, "the app")


if __name__ == "__main__":
    sys.exit(main())
