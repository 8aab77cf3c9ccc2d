#!/usr/bin/env python3
"""The account screens as a mouse and keyboard user meets them: real clicks and key presses
sent to the X server at the widgets' places, the widgets found over the accessibility bus.
    journeys_account.py APP SHELL_HOST
"""
import os
import sys
import tempfile
import time

import pyatspi

import app_session
import journeys
from journeys import application, check, find, stop, wait_for

# X key codes of the keys used (the standard PC keyboard map of Xvfb).
KEY_TAB, KEY_RETURN, KEY_ESCAPE, KEY_SPACE = 23, 36, 9, 65
DEMO_EMAIL, DEMO_PASSWORD = app_session.DEMO_EMAIL, app_session.DEMO_PASSWORD


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def click(node, where=0.5):
    """A left click at the node's vertical middle, `where` of its width from the left."""
    box = extents(node)
    x = box.x + max(1, min(box.width - 2, int(box.width * where)))
    pyatspi.Registry.generateMouseEvent(x, box.y + box.height // 2, "b1c")
    time.sleep(0.3)


def key(code):
    pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESSRELEASE)
    time.sleep(0.2)


def type_text(text):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    time.sleep(0.3)


def focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def checked(node):
    try:
        return node.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:
        return False


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except Exception:
        return None


def labels_of(node):
    """The names of the nodes that label this one."""
    names = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    except Exception:
        pass
    return names


def sign_in_screen(app):
    return wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Login") and
                    find(app, pyatspi.ROLE_CHECK_BOX, "Remember me"), timeout=60)


def signed_in_home(app):
    return wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Home") and find(app, None, "HomePage"), timeout=60)


def journey_mouse_and_keyboard(app_path, env):
    home = tempfile.mkdtemp(prefix="novarel-account-keys-")
    env = dict(env, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"))
    process = journeys.start([app_path], env)
    app = wait_for(lambda: application("Novarel"))
    check(app is not None and sign_in_screen(app) is not None, "a first start ends on the sign-in screen")
    if app is None or not sign_in_screen(app):
        stop(process, "the app")
        journeys.show_output(process, "the app")
        return

    # The registration: opened with a click, left with Esc wherever the focus is.
    click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Register now"))
    check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Register"), timeout=10) is not None,
          "a click on Register now opens the registration")
    domain = wait_for(lambda: find(app, pyatspi.ROLE_COMBO_BOX), timeout=5)
    check(domain is not None and "Email domain" in [domain.name] + labels_of(domain),
          "the domain choice is named by its label")
    pin = find(app, pyatspi.ROLE_PUSH_BUTTON, "Pin")
    if pin is not None:
        pin.queryComponent().grabFocus()
        time.sleep(0.2)
    key(KEY_ESCAPE)
    check(sign_in_screen(app) is not None and find(app, pyatspi.ROLE_PUSH_BUTTON, "Register") is None,
          "Esc returns to sign-in even with the focus in the title bar")

    # The password's eye: pressed with the mouse, named for what a press does.
    eye = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Show password"), timeout=5)
    check(eye is not None, "the password field's eye button is named Show password")
    if eye is not None:
        click(eye)
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Hide password"), timeout=5) is not None,
              "a click shows the password and renames the button Hide password")
        click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Hide password"))

    # Typing into the fields after clicking them.
    email = journeys.field(app, "Email")
    click(email, 0.5)
    check(wait_for(lambda: focused(email), timeout=5), "a click puts the focus in the e-mail field")
    type_text(DEMO_EMAIL)
    check(wait_for(lambda: text_of(email) == DEMO_EMAIL, timeout=5), "typed text lands in the e-mail field")
    key(KEY_TAB)
    password = journeys.field(app, "Password")
    check(wait_for(lambda: focused(password), timeout=5), "Tab goes from the e-mail field to the password field")
    type_text(DEMO_PASSWORD)

    # Remember me: its text is part of it; a click there ticks it, Space clears and ticks it.
    remember = find(app, pyatspi.ROLE_CHECK_BOX, "Remember me")
    click(remember, 0.8)
    check(wait_for(lambda: checked(remember), timeout=5), "a click on the text Remember me ticks the box")
    check(wait_for(lambda: focused(remember), timeout=5), "the click also gives the box the focus")
    key(KEY_SPACE)
    check(wait_for(lambda: not checked(remember), timeout=5), "Space clears the focused box")
    key(KEY_SPACE)
    check(wait_for(lambda: checked(remember), timeout=5), "and Space ticks it again")

    # Sign in with Enter from the password field.
    click(password, 0.3)
    key(KEY_RETURN)
    check(signed_in_home(app) is not None, "Enter in the password field signs in and lands on home")
    check(stop(process, "the app") == 0, "the app ends with exit code 0")

    process = journeys.start([app_path], env)
    app = wait_for(lambda: application("Novarel"))
    check(app is not None and signed_in_home(app) is not None, "remembered, the next start lands signed in on home")
    check(stop(process, "the app") == 0, "the app ends with exit code 0")


def main():
    app_path = sys.argv[1]
    env = app_session.fresh_env("novarel-journey-")
    journey_mouse_and_keyboard(app_path, env)
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
