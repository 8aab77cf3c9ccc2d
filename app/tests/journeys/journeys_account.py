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
from user_input import checked, click, focused, key, labels_of, text_of, type_text

DEMO_EMAIL, DEMO_PASSWORD = app_session.DEMO_EMAIL, app_session.DEMO_PASSWORD


def sign_in_screen(app):
    return wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Login") and
                    find(app, pyatspi.ROLE_CHECK_BOX, "Remember me"), timeout=60)


def signed_in_home(app):
    return wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Home") and journeys.find_page(app, "HomePage"), timeout=60)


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
    pin = find(app, pyatspi.ROLE_TOGGLE_BUTTON, "Pin") or find(app, pyatspi.ROLE_CHECK_BOX, "Pin")
    if pin is not None:
        pin.queryComponent().grabFocus()
        time.sleep(0.2)
    key("Escape")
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
    key("Tab")
    password = journeys.field(app, "Password")
    check(wait_for(lambda: focused(password), timeout=5), "Tab goes from the e-mail field to the password field")
    type_text(DEMO_PASSWORD)

    # Remember me: its text is part of it; a click there ticks it, Space clears and ticks it.
    remember = find(app, pyatspi.ROLE_CHECK_BOX, "Remember me")
    click(remember, 0.8)
    check(wait_for(lambda: checked(remember), timeout=5), "a click on the text Remember me ticks the box")
    check(wait_for(lambda: focused(remember), timeout=5), "the click also gives the box the focus")
    key("space")
    check(wait_for(lambda: not checked(remember), timeout=5), "Space clears the focused box")
    key("space")
    check(wait_for(lambda: checked(remember), timeout=5), "and Space ticks it again")

    # Sign in with Enter from the password field.
    click(password, 0.3)
    key("Return")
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
