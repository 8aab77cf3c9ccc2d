#!/usr/bin/env python3
"""Pictures of the invitation, ticket and user-centre screens of the real app for review.

    centre_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

Runs inside a private D-Bus session and an X server of that size (see scripts/app-screenshots),
beside the stand-in mirrors and panel; signs in with the stand-in panel's demo account.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

import journeys
from journeys_centre import click

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "..", "..", "src", "l10n", "messages.json"), encoding="utf-8") as catalogue:
    MESSAGES = {entry["key"]: entry for entry in json.load(catalogue)}

DEMO_EMAIL = "demo@novarel.test"
DEMO_PASSWORD = "demo-password-1"


def main():
    app_path, grab, out, size, theme, locale = sys.argv[1:7]
    width, height = (int(v) for v in size.split("x"))

    def text(key):
        return MESSAGES[key].get(locale) or MESSAGES[key]["en"]

    home = tempfile.mkdtemp(prefix="novarel-centre-screens-")
    data = os.path.join(home, "data")
    os.makedirs(os.path.join(data, "Novarel"))
    config = {
        "appSettingProps": {"locale": locale, "autoCheckUpdate": False},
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
        time.sleep(1.5)  # the page transition and the loads settle
        path = os.path.join(out, "%s-%s-%s-%s.png" % (name, size, theme, locale))
        subprocess.run([grab, path], check=True, env=env)
        print("saved " + path, flush=True)

    process = journeys.start([app_path], env)
    try:
        app = journeys.wait_for(lambda: journeys.application("Novarel"))
        if app is None:
            journeys.show_output(process, "the app")
            return 1

        def wait(role, name, timeout=30):
            return journeys.wait_for(lambda: journeys.find(app, role, name), timeout=timeout)

        login = wait(pyatspi.ROLE_PUSH_BUTTON, text("login"), timeout=60)
        if not login:
            journeys.show_output(process, "the app")
            return 1
        journeys.set_text(journeys.field(app, text("email")), DEMO_EMAIL)
        journeys.set_text(journeys.field(app, text("password")), DEMO_PASSWORD)
        click(login)
        tab = wait(pyatspi.ROLE_PAGE_TAB, text("inviteTab"), timeout=60)
        if not tab:
            journeys.show_output(process, "the app")
            return 1
        click(tab)
        if wait(None, text("inviteCode")):
            save("invite")
        withdraw = wait(pyatspi.ROLE_PUSH_BUTTON, text("withdraw"))
        if withdraw:
            click(withdraw)
            if wait(pyatspi.ROLE_PUSH_BUTTON, text("withdrawConfirm")):
                save("withdraw")
            click(wait(pyatspi.ROLE_PUSH_BUTTON, text("cancel")))
        click(wait(pyatspi.ROLE_PAGE_TAB, text("settingsTab")))
        if wait(None, text("logout")):
            save("me")
        click(wait(None, text("tickets")))
        if wait(pyatspi.ROLE_PUSH_BUTTON, text("newTicket")) and wait(None, text("ticketLevel")):
            save("tickets")
        click(wait(pyatspi.ROLE_PUSH_BUTTON, text("newTicket")))
        if wait(pyatspi.ROLE_PUSH_BUTTON, text("createTicket")):
            save("new-ticket")
        click(wait(pyatspi.ROLE_PUSH_BUTTON, text("cancel")))
        time.sleep(0.5)
        details = journeys.wait_for(lambda: [n for n in journeys.find_all(app, pyatspi.ROLE_PUSH_BUTTON)
                                             if n.name.startswith(text("viewDetails"))])
        if details:
            click(details[0])
            if wait(None, text("ticketMessages")):
                save("ticket-detail")
        return 0
    finally:
        journeys.stop(process, "the app")


if __name__ == "__main__":
    sys.exit(main())
