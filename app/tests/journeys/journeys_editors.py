#!/usr/bin/env python3
"""Journeys through the list and map editors of the real app on the stand-ins, with real mouse
clicks and key presses over the accessibility bus:
    journeys_editors.py APP SHELL_HOST

What is added in an editor is kept at once, however the editor is left (another tab, the app
quit); an editor belongs to its tab: another tab takes it out of sight and out of the
keyboard's reach, and its own tab brings it back.
"""
import json
import os
import sys
import time

import pyatspi

import app_session
import journeys
from journeys import check, find, find_all, wait_for
from journeys_settings import row
from user_input import click, focused_control, key, type_text

NAMESERVER = "9.9.9.9"
HOST, HOST_ADDRESS = "kept.journey.example", "10.0.0.9"
TITLE_BAR = {"Pin", "Unpin", "Minimize", "Maximize", "Restore", "Close"}


def preferences(env):
    path = os.path.join(env["XDG_DATA_HOME"], "Novarel", "preferences.json")
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def start_signed_in(app_path, env):
    """The app on its home branch, signing in when it asks."""
    process, app = app_session.start_app(app_path, env)
    if app is None:
        return process, None
    home = wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Home") or find(app, pyatspi.ROLE_PUSH_BUTTON, "Login"),
                    timeout=60)
    if home is not None and home.getRole() == pyatspi.ROLE_PUSH_BUTTON:
        app_session.sign_in(app, click)
    check(journeys.signed_in_home(app) is not None, "the app shows its home branch")
    return process, app


def tab(app, name):
    node = wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, name), timeout=10)
    if node is not None:
        click(node)
    return node


def open_editor(app, path, editor):
    """From the Settings tab's first page through the rows named in `path` to the editor."""
    if tab(app, "Settings") is None:
        return None
    if wait_for(lambda: find(app, None, path[0]), timeout=3) is None:
        tab(app, "Settings")  # a page further in: the tab again returns to its first page
    for name in path + [editor]:
        node = row(app, name)
        if node is None:
            check(False, "the row %s is shown" % name)
            return None
        click(node, scroll=True)
        time.sleep(0.8)
    return wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Add"), timeout=10)


def add_entry(app, fields):
    """Add, then the dialog's fields by name, then Confirm."""
    add = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Add"), timeout=10)
    if add is None:
        return False
    click(add)
    for name, text in fields:
        field = wait_for(lambda: find(app, pyatspi.ROLE_TEXT, name), timeout=10)
        if field is None:
            check(False, "the add dialog has the field " + name)
            return False
        click(field)
        type_text(text)
    confirm = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Confirm"), timeout=5)
    if confirm is None:
        return False
    click(confirm)
    return wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Value") is None, timeout=10) is not None


def journey_kept(app_path, base_env):
    """A nameserver and a host added, each editor left by a rail tab, the app quit: both are in
    the preferences, and the editors show them after a restart."""
    env = app_session.fresh_env("novarel-editors-", base_env, {
        "windowProps": {"width": 1100, "height": 760, "top": 0, "left": 0}})
    process, app = start_signed_in(app_path, env)
    if app is None:
        check(False, "the app starts")
        return
    try:
        check(open_editor(app, ["Advanced settings", "DNS"], "Nameserver") is not None, "the nameserver editor opens")
        check(add_entry(app, [("Value", NAMESERVER)]), "a nameserver is added")
        check(wait_for(lambda: find(app, None, NAMESERVER), timeout=5) is not None, "the editor lists it")
        check(wait_for(lambda: (focused_control(app) or app).name == "Add", timeout=5) is not None,
              "the keyboard is back on Add, rebuilt with the title bar (%s)" % getattr(focused_control(app), "name", None))
        tab(app, "Home")
        check(wait_for(lambda: journeys.find_page(app, "HomePage"), timeout=10) is not None, "the rail's Home is shown")
        check(wait_for(lambda: NAMESERVER in preferences(env), timeout=10), "the nameserver is in the preferences")

        check(open_editor(app, ["Basic settings"], "Hosts") is not None, "the hosts editor opens")
        check(add_entry(app, [("Key", HOST), ("Value", HOST_ADDRESS)]), "a host is added")
        tab(app, "Home")
        check(wait_for(lambda: HOST in preferences(env) and HOST_ADDRESS in preferences(env), timeout=10),
              "the host is in the preferences")
    finally:
        check(journeys.stop(process, "the app") == 0, "the app ends with exit code 0")
    stored = preferences(env)
    check(NAMESERVER in stored and HOST in stored, "after quitting, the preferences hold both")

    process, app = start_signed_in(app_path, env)
    if app is None:
        check(False, "the app starts again")
        return
    try:
        check(open_editor(app, ["Advanced settings", "DNS"], "Nameserver") is not None, "the nameserver editor opens again")
        check(wait_for(lambda: find(app, None, NAMESERVER), timeout=10) is not None, "it lists the nameserver added")
        tab(app, "Home")
        check(open_editor(app, ["Basic settings"], "Hosts") is not None, "the hosts editor opens again")
        check(wait_for(lambda: find(app, None, HOST), timeout=10) is not None, "it lists the host added")
    finally:
        check(journeys.stop(process, "the app") == 0, "the app ends with exit code 0")


def editor_controls(app, title):
    """The controls of the editor page, read as the pane of its title."""
    panes = find_all(app, pyatspi.ROLE_PANEL, title)
    found = set()
    for pane in panes:
        stack = [pane]
        while stack:
            node = stack.pop()
            try:
                found.add((node.name, node.getRole()))
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            except Exception:
                continue
    return found


def journey_narrow_tabs(app_path, base_env):
    """At 480 wide an editor opened from the user centre stays with its tab: another tab shows
    that tab's page alone and the keyboard works it; back on the editor's tab the editor is
    there again and the keyboard never reaches the pages it covers (Return on one would open
    what lies hidden)."""
    env = app_session.fresh_env("novarel-editors-narrow-", base_env, {
        "windowProps": {"width": 480, "height": 800, "top": 0, "left": 0}})
    process, app = start_signed_in(app_path, env)
    if app is None:
        check(False, "the app starts")
        return
    try:
        if open_editor(app, ["Basic settings"], "Hosts") is None:
            check(False, "the hosts editor opens at 480 wide")
            return
        check(wait_for(lambda: find(app, pyatspi.ROLE_PANEL, "Hosts"), timeout=5) is not None, "the editor is shown")
        tab(app, "Home")
        check(wait_for(lambda: journeys.find_page(app, "HomePage"), timeout=10) is not None, "Home shows its page")
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Add") is None, timeout=5) is not None,
              "the editor is not shown over Home")
        check(find(app, pyatspi.ROLE_PANEL, "Hosts") is None, "nor is its page")
        for _ in range(4):
            key("Tab")
            now = focused_control(app)
            check(now is not None and now.name not in ("Add", "Hosts", "Basic settings", "Port"),
                  "Tab on Home stays off the settings tab's pages (%s)" % (now.name if now else None))

        tab(app, "Settings")
        check(wait_for(lambda: find(app, pyatspi.ROLE_PANEL, "Hosts"), timeout=10) is not None,
              "the editor is there again on its own tab")
        allowed = editor_controls(app, "Hosts")
        check(("Add", pyatspi.ROLE_PUSH_BUTTON) in allowed, "the editor's controls are read in its pane")
        for _ in range(10):
            key("Tab")
            now = focused_control(app)
            on_editor = now is not None and (now.name, now.getRole()) in allowed
            on_shell = now is not None and (now.getRole() == pyatspi.ROLE_PAGE_TAB or now.name in TITLE_BAR)
            check(on_editor or on_shell,
                  "Tab goes round the editor and the window's own controls only (%s)" % (now.name if now else None))
    finally:
        check(journeys.stop(process, "the app") == 0, "the app ends with exit code 0")


def main():
    app_path = sys.argv[1]
    env = dict(os.environ, **app_session.ACCESSIBLE)
    journey_kept(app_path, env)
    journey_narrow_tabs(app_path, env)
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
