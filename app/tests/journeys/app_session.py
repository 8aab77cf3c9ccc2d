#!/usr/bin/env python3
"""The start-up steps the journeys and the screenshot drivers share.

A home of the app's own, with the preferences a user's earlier choices would have left; the
switches that put the app on the X server and the accessibility bus; the app started and
found on the bus; the message catalogue; the sign-in with the stand-in panel's demo account;
and, for a screenshot driver (APP GRAB OUT SIZE THEME LOCALE), its arguments and its saving.
"""
import json
import os
import socket
import subprocess
import tempfile
import time

import pyatspi

import journeys

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "..", "src", "l10n", "messages.json"), encoding="utf-8") as catalogue:
    MESSAGES = {entry["key"]: entry for entry in json.load(catalogue)}

DEMO_EMAIL = "demo@novarel.test"
DEMO_PASSWORD = "demo-password-1"

# The app on the X server and on the accessibility bus.
ACCESSIBLE = {
    "QT_QPA_PLATFORM": "xcb",
    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
    "QT_ACCESSIBILITY": "1",
    "NO_AT_BRIDGE": "0",
}


def message(key, locale="en"):
    """The catalogue's text for the key, in English where the locale has none."""
    entry = MESSAGES[key]
    return entry.get(locale) or entry["en"]


def store_preferences(data, preferences=None):
    """Makes the app's folder in the data home `data`, with the dict `preferences` stored as
    its preferences when given."""
    os.makedirs(os.path.join(data, "Novarel"), exist_ok=True)
    if preferences is not None:
        with open(os.path.join(data, "Novarel", "preferences.json"), "w", encoding="utf-8") as store:
            json.dump({"version": 1, "config": json.dumps(preferences)}, store)


def free_port():
    """A loopback port no one listens on now, as the system hands them out."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fresh_env(prefix, base=None, preferences=None):
    """The environment of an app with a new home of its own (base: os.environ). The dict
    `preferences` is stored as the app's preferences before it starts."""
    home = tempfile.mkdtemp(prefix=prefix)
    data = os.path.join(home, "data")
    store_preferences(data, preferences)
    env = dict(os.environ if base is None else base)
    env.update(ACCESSIBLE)
    env.update({"HOME": home, "XDG_DATA_HOME": data, "XDG_CONFIG_HOME": os.path.join(home, "config")})
    return env


def start_app(app_path, env, name="Novarel", args=()):
    """Starts the program; answers the process and its application on the bus, or None after
    printing what the program said."""
    process = journeys.start([app_path] + list(args), env)
    app = journeys.wait_for(lambda: journeys.application(name))
    if app is None:
        journeys.show_output(process, "the app")
    return process, app


def sign_in(app, click, locale="en", fill=None, email=DEMO_EMAIL, password=DEMO_PASSWORD):
    """Fills the sign-in screen and clicks Login with the caller's real click. `fill(name,
    text)` types into a field (default: sets its text). Answers whether the screen was there."""
    login = journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, message("login", locale)),
                              timeout=60)
    if not login:
        return False
    if fill is None:
        def fill(name, text):
            journeys.set_text(journeys.field(app, name), text)
    fill(message("email", locale), email)
    fill(message("password", locale), password)
    click(login)
    return True


class Screens:
    """A screenshot driver's arguments, its app's preferences and its saving."""

    def __init__(self, argv):
        self.app_path, self.grab, self.out, self.size, self.theme, self.locale = argv[1:7]
        self.width, self.height = (int(v) for v in self.size.split("x"))

    def text(self, key):
        return message(key, self.locale)

    def preferences(self, **settings):
        """The window size, theme and language as stored choices; `settings` adds to the app
        settings."""
        return {
            "appSettingProps": dict({"locale": self.locale}, **settings),
            "themeProps": {"themeMode": self.theme},
            "windowProps": {"width": self.width, "height": self.height, "top": 0, "left": 0},
        }

    def save(self, env, name, settle=1.5):
        """Saves the X screen once the page transition and the loads have settled."""
        time.sleep(settle)
        path = os.path.join(self.out, "%s-%s-%s-%s.png" % (name, self.size, self.theme, self.locale))
        subprocess.run([self.grab, path], check=True, env=env)
        print("saved " + path, flush=True)
