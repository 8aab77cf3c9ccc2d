#!/usr/bin/env python3
"""Pictures of the real app's account screens (sign-in, registration, password reset) for review.

    account_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

SIZE is WIDTHxHEIGHT, THEME light or dark, LOCALE en or zh_CN. Runs inside a private D-Bus
session and an X server of that size (see scripts/app-screenshots), beside the stand-in
mirrors and panel. The window size, theme and language are stored in the app's preferences
before it starts, as a user's earlier choices would be.
"""
import sys

import pyatspi

import app_session
import journeys


def main():
    screens = app_session.Screens(sys.argv)
    text = screens.text
    env = app_session.fresh_env("novarel-screens-", preferences=screens.preferences())

    def save(name):
        screens.save(env, name)

    process, app = app_session.start_app(screens.app_path, env)
    try:
        if app is None:
            return 1

        def button(key):
            return journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, text(key)), timeout=60)

        if not button("login"):
            journeys.show_output(process, "the app")
            return 1
        save("signin")
        journeys.press(button("registerNow"))
        if not button("register"):
            return 1
        save("register")
        journeys.press(button("backToLogin"))
        journeys.press(button("forgotPassword"))
        if not button("resetPassword"):
            return 1
        save("forgot")
        return 0
    finally:
        journeys.stop(process, "the app")


if __name__ == "__main__":
    sys.exit(main())
