#!/usr/bin/env python3
"""Pictures of the settings screens for review.

    settings_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

The screens are shown by the shell host (beside SCREEN_GRAB) over a live state container of
the default configuration, in the given size, theme and language; the theme page and the
port dialog are opened with real clicks over the accessibility bus.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

import journeys
from journeys_settings import click, row

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "..", "..", "src", "l10n", "messages.json"), encoding="utf-8") as catalogue:
    MESSAGES = {entry["key"]: entry for entry in json.load(catalogue)}

PAGES = [
    ("config", "/config", None),
    ("port-dialog", "/config", "port"),
    ("network", "/network", None),
    ("dns", "/dns", None),
    ("advanced", "/advanced", None),
    ("resources", "/resources", None),
    ("application", "/application-settings", None),
    ("theme", "/application-settings", "theme"),
]


def main():
    _app, grab, out, size, theme, locale = sys.argv[1:7]
    host_path = os.path.join(os.path.dirname(grab), "journey_shell_host")
    home = tempfile.mkdtemp(prefix="novarel-settings-screens-")
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "NO_AT_BRIDGE": "0",
    })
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
            if opens:
                target = row(app, MESSAGES[opens][locale])
                if target is None:
                    print("no row to open for " + name, flush=True)
                    failed += 1
                    continue
                click(target)
                time.sleep(1.5)
            path = os.path.join(out, "settings-%s-%s-%s-%s.png" % (name, size, theme, locale))
            subprocess.run([grab, path], check=True, env=env)
            print("saved " + path, flush=True)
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
