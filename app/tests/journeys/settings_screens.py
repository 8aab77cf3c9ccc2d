#!/usr/bin/env python3
"""Pictures of the settings screens for review.

    settings_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

The screens are shown by the shell host (beside SCREEN_GRAB) over a live state container of
the default configuration, in the given size, theme and language; the theme page, the port
dialog, the nameserver editor and its add dialog, and the rule editor showing a refusal are
opened with real clicks over the accessibility bus.
"""
import os
import subprocess
import sys
import time

import pyatspi

import app_session
import journeys
from journeys_settings import row
from user_input import click, focused_control, key, type_text


def opening(*keys):
    """Clicks the rows (or, on the page a row opens, the buttons) named by the catalogue keys,
    in turn; False when one is missing."""
    def run(app, screens):
        for k in keys:
            target = row(app, screens.text(k)) or journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, screens.text(k))
            if target is None:
                print("nothing named %r to open" % screens.text(k), flush=True)
                return False
            click(target, scroll=True)
            time.sleep(1.5)
        return True
    return run


def refused_rule(app, screens):
    """Opens the rule editor, picks AND and submits content the engine could not read, so
    that the refusal shows. False when a step finds nothing."""
    if not click(journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, screens.text("add"))):
        return False
    prefix = screens.text("ruleName") + ": "
    action = journeys.wait_for(lambda: next((n for n in journeys.find_all(app, pyatspi.ROLE_PUSH_BUTTON)
                                             if (n.name or "").startswith(prefix)), None), timeout=10)
    if not click(action):
        return False
    time.sleep(1.0)
    # The options stand in a list longer than the dialog: Down walks to AND, Space picks it.
    for _ in range(40):
        now = focused_control(app)
        if now is not None and now.name == "AND":
            break
        key("Down")
    else:
        return False
    key("space")
    time.sleep(1.0)
    content = journeys.find(app, pyatspi.ROLE_TEXT, screens.text("content"))
    if not click(content):
        return False
    type_text("AND,foo,DIRECT")
    key("Return")
    time.sleep(1.0)
    return True


PAGES = [
    ("config", "/config", None),
    ("port-dialog", "/config", opening("port")),
    ("network", "/network", None),
    ("dns", "/dns", None),
    ("nameserver", "/dns", opening("nameserver")),
    ("nameserver-add", "/dns", opening("nameserver", "add")),
    ("advanced", "/advanced", None),
    ("resources", "/resources", None),
    ("application", "/application-settings", None),
    ("theme", "/application-settings", opening("theme")),
    ("rule-refused", "/rules", refused_rule),
]


def main():
    screens = app_session.Screens(sys.argv)
    size, theme, locale = screens.size, screens.theme, screens.locale
    host_path = os.path.join(os.path.dirname(screens.grab), "journey_shell_host")
    env = app_session.fresh_env("novarel-settings-screens-")
    failed = 0
    for name, location, opens in PAGES:
        args = [host_path, "--cells", "--size", size, "--locale", locale, "--push", location]
        if theme == "dark":
            args.append("--dark")
        host = journeys.start(args, env)
        try:
            app = journeys.wait_for(lambda: journeys.application("NovarelShellHost"))
            if app is None:
                journeys.show_output(host, "the shell host")
                failed += 1
                continue
            time.sleep(1.5)
            if opens and not opens(app, screens):
                print("could not open " + name, flush=True)
                failed += 1
                continue
            screens.save(env, "settings-" + name, settle=0)
        finally:
            host.terminate()
            try:
                host.wait(timeout=10)
            except subprocess.TimeoutExpired:
                host.kill()
                host.wait()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
