#!/usr/bin/env python3
"""Pictures of the settings screens for review.

    settings_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

The screens are shown by the shell host (beside SCREEN_GRAB) over a live state container of
the default configuration, in the given size, theme and language; the theme page and the
port dialog are opened with real clicks over the accessibility bus.
"""
import os
import subprocess
import sys
import time

import app_session
import journeys
from journeys_settings import row
from user_input import click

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
            if opens:
                target = row(app, screens.text(opens))
                if target is None:
                    print("no row to open for " + name, flush=True)
                    failed += 1
                    continue
                click(target)
                time.sleep(1.5)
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
