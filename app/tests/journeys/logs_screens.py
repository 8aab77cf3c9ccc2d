#!/usr/bin/env python3
"""Pictures of the connections, logs, added-rules and access-control screens for review.

    logs_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

SIZE is WIDTHxHEIGHT, THEME light or dark, LOCALE en or zh_CN. Runs inside a private D-Bus
session and an X server of that size (see scripts/app-screenshots), beside the stand-in
mirrors and panel. Each screen is opened by a fresh app signed in with the demo account; the
connections screen is shown with two connections held open through the engine's listener.
"""
import os
import socket
import subprocess
import sys
import time

import pyatspi

import app_session
import journeys
import journeys_logs as tools
from user_input import click


def main():
    app_path, grab, out, size, theme, locale = sys.argv[1:7]
    width, height = (int(v) for v in size.split("x"))

    def text(key):
        return app_session.message(key, locale)

    base = dict(os.environ, **app_session.ACCESSIBLE)
    failures = 0
    for page, location in (("connections", "/connections"), ("logs", "/logs"), ("rules", "/rules"),
                           ("access", "/access")):
        port = tools.free_port()
        config = {
            "appSettingProps": {"locale": locale, "openLogs": True},
            "themeProps": {"themeMode": theme},
            "windowProps": {"width": width, "height": height, "top": 0, "left": 0},
            "patchClashConfig": {"mixed-port": port},
            "globalAddedRules": [
                {"id": 1, "value": "DOMAIN-SUFFIX,example.com,DIRECT"},
                {"id": 2, "value": "IP-CIDR,10.0.0.0/8,REJECT,no-resolve"},
                {"id": 3, "value": "PROCESS-NAME,<b>app</b>.exe,Proxy"},
            ],
        }
        env = tools.fresh_env(base, config, location)
        env["NOVAREL_OPEN_LOCATION"] = location
        process = journeys.start([app_path], env)
        held = []
        try:
            app = journeys.wait_for(lambda: journeys.application("Novarel"))
            if app is None or not app_session.sign_in(app, click, locale):
                failures += 1
                continue
            start = journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, text("startProxy")), timeout=60)
            if page == "connections" and start is not None:
                click(start)
                for _ in range(2):
                    s = journeys.wait_for(lambda: socket.create_connection(("127.0.0.1", port), timeout=2), timeout=20)
                    if s:
                        s.sendall(b"hello\n")
                        held.append(s)
            tab = journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_PAGE_TAB, text("settings")) or
                                    journeys.find(app, pyatspi.ROLE_PAGE_TAB, "Settings"), timeout=20)
            if tab is None:
                failures += 1
                continue
            click(tab)
            time.sleep(3.0)  # the page transition, the first poll and a log window settle
            path = os.path.join(out, "%s-%s-%s-%s.png" % (page, size, theme, locale))
            subprocess.run([grab, path], check=True, env=env)
            print("saved " + path, flush=True)
        finally:
            for s in held:
                s.close()
            journeys.stop(process, "the app")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
