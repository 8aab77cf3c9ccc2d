#!/usr/bin/env python3
"""Journeys through the connections, logs and added-rules screens of the real app on the
stand-ins, driven over the accessibility bus with real mouse clicks and key presses:
    journeys_logs.py APP SHELL_HOST
Each journey signs in with the stand-in panel's demo account, opens the user centre and lets
the app open the screen there (NOVAREL_OPEN_LOCATION), since no row opens these screens yet.
"""
import glob
import os
import re
import socket
import subprocess
import sys
import time

import pyatspi

import app_session
import journeys
from journeys import check, find, find_all, wait_for
from user_input import centre, click, click_at, ctrl_key, focused_control, key, tab_to, type_text

DEMO_EMAIL, DEMO_PASSWORD = app_session.DEMO_EMAIL, app_session.DEMO_PASSWORD


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rule_row(app, line):
    """The shown row of the rules list that holds that rule."""
    rows = [n for n in find_all(app, None, line) if n.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL)]
    return rows[0] if rows else None


def fresh_env(base, extra_config=None, open_location=None):
    config = {"windowProps": {"width": 1100, "height": 760, "top": 0, "left": 0}}
    config.update(extra_config or {})
    env = app_session.fresh_env("novarel-tools-", base, config)
    if open_location:
        env["NOVAREL_OPEN_LOCATION"] = open_location
    return env


def sign_in(app_path, env):
    process, app = app_session.start_app(app_path, env)
    if app is None or not app_session.sign_in(app, click):
        check(False, "the app starts on the sign-in screen")
        journeys.stop(process, "the app")
        journeys.show_output(process, "the app")
        return process, None
    check(journeys.signed_in_home(app) is not None, "the demo account signs in to the home branch")
    return process, app


def open_user_centre(app, page):
    tab = wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Settings"), timeout=10)
    if tab is None:
        check(False, "the shell offers the user centre")
        return None
    click(tab)
    shown = wait_for(lambda: journeys.find_page(app, page), timeout=15)
    check(shown is not None, "the user centre opens " + page)
    return shown


def journey_connections(app_path, base_env):
    port = free_port()
    env = fresh_env(base_env, {"patchClashConfig": {"mixed-port": port}}, "/connections")
    process, app = sign_in(app_path, env)
    if app is None:
        return
    start = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Start proxy"), timeout=30)
    check(start is not None, "home offers Start proxy")
    if start is not None:
        click(start)
    # Traffic through the engine's listener: two connections that stay open.
    held = []

    def connect():
        s = socket.create_connection(("127.0.0.1", port), timeout=2)
        s.sendall(b"hello through the engine\n")
        s.recv(64)
        return s

    for _ in range(2):
        s = wait_for(connect, timeout=20)
        if s:
            held.append(s)
    check(len(held) == 2, "two connections pass through the engine's listener")
    if open_user_centre(app, "ConnectionsPage") is None or len(held) < 2:
        journeys.stop(process, "the app")
        return
    listed = wait_for(lambda: [n for n in find_all(app, None, None) if (n.name or "").startswith("tcp://localhost")]
                      if len([n for n in find_all(app, None, None) if (n.name or "").startswith("tcp://localhost")]) >= 2
                      else None, timeout=15)
    check(listed is not None, "the connections screen lists both connections")
    if listed:
        x, y, w, h = listed[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # The row's close button: the end of its chip line, above the bottom padding.
        click_at(x + w - 32, y + h - 28)
        closed = []
        for s in held:
            s.settimeout(0.2)
        def one_closed():
            for s in held:
                try:
                    if s.recv(64) == b"":
                        closed.append(s)
                        return True
                except socket.timeout:
                    continue
                except OSError:
                    closed.append(s)
                    return True
            return False
        check(wait_for(one_closed, timeout=10), "the engine closed the connection the row's button closed")
        check(wait_for(lambda: len([n for n in find_all(app, None, None)
                                     if (n.name or "").startswith("tcp://localhost")]) == 1, timeout=10),
              "the closed connection is gone from the list")
    for s in held:
        s.close()
    check(journeys.stop(process, "the app") == 0, "the app ends with exit code 0")


def journey_logs(app_path, base_env):
    env = fresh_env(base_env, {"appSettingProps": {"openLogs": True}}, "/logs")
    process, app = sign_in(app_path, env)
    if app is None:
        return
    if open_user_centre(app, "LogsPage") is None:
        journeys.stop(process, "the app")
        return
    stop_button = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Stop following"), timeout=10)
    check(stop_button is not None, "the logs screen follows the newest entry")
    rows = wait_for(lambda: [n for n in find_all(app, None, None) if (n.name or "").startswith(("info ", "debug ", "warning ", "error "))]
                    or None, timeout=20)
    check(rows is not None, "log entries are listed")
    if rows:
        x, y = centre(rows[0])
        pyatspi.Registry.generateMouseEvent(int(x), int(y), pyatspi.MOUSE_ABS)
        for _ in range(3):
            pyatspi.Registry.generateMouseEvent(int(x), int(y), "b5c")  # the wheel, away from the newest
            time.sleep(0.1)
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Follow new entries"), timeout=10) is not None,
              "scrolling by hand stops following")
        click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Follow new entries"))
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Stop following"), timeout=10) is not None,
              "the button resumes following")
    export = find(app, pyatspi.ROLE_PUSH_BUTTON, "Export logs")
    check(export is not None, "the logs screen offers Export logs")
    target = os.path.join(env["HOME"], "exported.log")
    if export is not None:
        click(export)
        name = wait_for(lambda: [n for n in find_all(app, pyatspi.ROLE_TEXT, None) if n.getState().contains(pyatspi.STATE_FOCUSED)] or None,
                        timeout=15)
        check(name is not None, "the save dialog asks for a file name")
        if name:
            journeys.set_text(name[0], target)
            key("Return")
            check(wait_for(lambda: os.path.exists(target), timeout=15), "the export writes the chosen file")
            if os.path.exists(target):
                with open(target, encoding="utf-8") as f:
                    first = f.readline()
                check(re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(debug|info|warning|error|silent)\] ", first) is not None,
                      "the exported lines read time, level and text")
            check(wait_for(lambda: find(app, None, "Export Success"), timeout=10) is not None, "saving says Export Success")
            confirm = find(app, pyatspi.ROLE_PUSH_BUTTON, "Confirm")
            if confirm:
                click(confirm)
    check(journeys.stop(process, "the app") == 0, "the app ends with exit code 0")


def engine_config(app_path, env):
    """The engine's configuration as the engine reads it, deciphered by the stand-in engine."""
    engine = os.path.join(os.path.dirname(app_path), "NovarelCore.exe")
    files = glob.glob(os.path.join(env["HOME"], "**", "config.yaml"), recursive=True)
    if not files:
        return ""
    out = subprocess.run([engine, "--read-stored", files[0]], env=env, capture_output=True, text=True)
    return out.stdout if out.returncode == 0 else ""


def journey_rules(app_path, base_env):
    env = fresh_env(base_env, None, "/rules")
    process, app = sign_in(app_path, env)
    if app is None:
        return
    if open_user_centre(app, "RulesPage") is None:
        journeys.stop(process, "the app")
        return
    for host in ("first.journey.example", "second.journey.example"):
        click(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Add"), timeout=10))
        content = wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Content"), timeout=10)
        check(content is not None, "Add opens the rule editor")
        if content is None:
            break
        click(content)
        type_text(host)
        click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Confirm"))
        check(wait_for(lambda: find(app, None, "DOMAIN,%s,DIRECT" % host), timeout=10) is not None,
              "the new rule is listed")
    check(wait_for(lambda: "DOMAIN,first.journey.example,DIRECT" in engine_config(app_path, env)
                   and "DOMAIN,second.journey.example,DIRECT" in engine_config(app_path, env), timeout=20),
          "the engine's configuration holds the added rules")
    config = engine_config(app_path, env)
    check(0 <= config.find("first.journey.example") < config.find("second.journey.example"),
          "the added rules stand in the list's order")

    # The second rule dragged by the mouse onto the upper half of the first moves before it.
    first = rule_row(app, "DOMAIN,first.journey.example,DIRECT")
    second = rule_row(app, "DOMAIN,second.journey.example,DIRECT")
    check(first is not None and second is not None, "each rule is a row of the list")
    if first and second:
        fx, fy, fw, fh = first.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        sx, sy, sw, sh = second.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        grab_x = sx + sw // 3
        pyatspi.Registry.generateMouseEvent(int(grab_x), int(sy + sh // 2), pyatspi.MOUSE_ABS)
        time.sleep(0.2)
        pyatspi.Registry.generateMouseEvent(int(grab_x), int(sy + sh // 2), "b1p")
        time.sleep(0.2)
        target_y = fy + fh // 4
        for step in range(1, 9):
            y = sy + sh // 2 - (sy + sh // 2 - target_y) * step // 8
            pyatspi.Registry.generateMouseEvent(int(grab_x), int(y), pyatspi.MOUSE_ABS)
            time.sleep(0.08)
        time.sleep(0.3)
        pyatspi.Registry.generateMouseEvent(int(grab_x), int(target_y), "b1r")
        check(wait_for(lambda: 0 <= engine_config(app_path, env).find("second.journey.example")
                       < engine_config(app_path, env).find("first.journey.example"), timeout=20),
              "a rule dragged above another moves before it in the engine's configuration")
        # And back with the keyboard: the list has the focus after the drag, the moved rule
        # is current; Ctrl+Down puts it below the first again.
        second = rule_row(app, "DOMAIN,second.journey.example,DIRECT")
        if second is not None:
            key("Up")
            key("Up")
            ctrl_key("Down")
            check(wait_for(lambda: 0 <= engine_config(app_path, env).find("first.journey.example")
                           < engine_config(app_path, env).find("second.journey.example"), timeout=20),
                  "Ctrl+Down moves the current rule one place down")
            def said():
                lists = [n for n in find_all(app, None, "Added rules")
                         if n.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE)]
                return any("position 2 of 2" in (n.description or "") for n in lists)
            check(wait_for(said, timeout=10), "the move is said to assistive tools")

    # Select the second by its check box and delete it after the question.
    row = rule_row(app, "DOMAIN,second.journey.example,DIRECT")
    check(row is not None, "the rule is listed")
    if row is not None:
        x, y, w, h = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        click_at(x + w - 44, y + h // 2)
        check(wait_for(lambda: rule_row(app, "DOMAIN,second.journey.example,DIRECT").getState().contains(pyatspi.STATE_CHECKED),
                       timeout=10), "a click on the row's check box selects it")
        delete = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Delete"), timeout=10)
        check(delete is not None, "a selection offers Delete")
        if delete:
            click(delete)
            confirm = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Confirm"), timeout=10)
            if confirm:
                click(confirm)
            check(wait_for(lambda: rule_row(app, "DOMAIN,second.journey.example,DIRECT") is None, timeout=10),
                  "the deleted rule is gone from the list")
            check(wait_for(lambda: "second.journey.example" not in engine_config(app_path, env)
                           and "first.journey.example" in engine_config(app_path, env), timeout=20),
                  "and from the engine's configuration")
    keyboard_rule(app, app_path, env)
    check(journeys.stop(process, "the app") == 0, "the app ends with exit code 0")


def keyboard_rule(app, app_path, env):
    """A rule added with the keyboard alone: Tab to Add, Space, type the content, Tab to the
    target, Enter; Escape closes the editor without adding."""
    add = tab_to(app, "Add", pyatspi.ROLE_PUSH_BUTTON)
    check(add is not None, "Tab reaches Add")
    if add is None:
        return
    key("space")
    content = wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Content"), timeout=10)
    check(content is not None, "Space on Add opens the rule editor")
    if content is None:
        return
    check(tab_to(app, "Content", pyatspi.ROLE_TEXT, tabs=6) is not None, "Tab reaches the content field")
    type_text("keys.journey.example")
    key("Tab")
    now = focused_control(app)
    check(now is not None and now.name == "Rule target", "Tab goes on to the rule target")
    key("Return")
    check(wait_for(lambda: rule_row(app, "DOMAIN,keys.journey.example,DIRECT"), timeout=10) is not None,
          "Enter in the target adds the rule")
    check(wait_for(lambda: "DOMAIN,keys.journey.example,DIRECT" in engine_config(app_path, env), timeout=20),
          "and the engine has it")
    add = tab_to(app, "Add", pyatspi.ROLE_PUSH_BUTTON)
    if add is None:
        check(False, "Tab reaches Add again")
        return
    key("Return")
    check(wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Content"), timeout=10) is not None, "Enter on Add opens the editor")
    key("Escape")
    check(wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Content") is None, timeout=10), "Escape closes it")
    check(len([n for n in find_all(app, None, None) if (n.name or "").startswith("DOMAIN,keys.journey")]) == 1,
          "and adds nothing")


def main():
    app_path = sys.argv[1]
    env = dict(os.environ, **app_session.ACCESSIBLE)
    journey_connections(app_path, env)
    journey_logs(app_path, env)
    journey_rules(app_path, env)
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
