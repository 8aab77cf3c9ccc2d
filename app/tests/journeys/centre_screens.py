#!/usr/bin/env python3
"""Pictures of the invitation, ticket and user-centre screens of the real app for review.

    centre_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

Runs inside a private D-Bus session and an X server of that size (see scripts/app-screenshots),
beside the stand-in mirrors and panel; signs in with the stand-in panel's demo account.
"""
import sys
import time

import pyatspi

import app_session
import journeys
from user_input import click


def main():
    screens = app_session.Screens(sys.argv)
    text = screens.text
    env = app_session.fresh_env("novarel-centre-screens-", preferences=screens.preferences(autoCheckUpdate=False))

    def save(name):
        screens.save(env, name)  # the page transition and the loads settle

    process, app = app_session.start_app(screens.app_path, env)
    try:
        if app is None:
            return 1

        def wait(role, name, timeout=30):
            return journeys.wait_for(lambda: journeys.find(app, role, name), timeout=timeout)

        if not app_session.sign_in(app, click, screens.locale):
            journeys.show_output(process, "the app")
            return 1
        tab = wait(pyatspi.ROLE_PAGE_TAB, text("inviteTab"), timeout=60)
        if not tab:
            journeys.show_output(process, "the app")
            return 1
        click(tab, scroll=True)
        if wait(None, text("inviteCode")):
            save("invite")
        withdraw = wait(pyatspi.ROLE_PUSH_BUTTON, text("withdraw"))
        if withdraw:
            click(withdraw, scroll=True)
            if wait(pyatspi.ROLE_PUSH_BUTTON, text("withdrawConfirm")):
                save("withdraw")
            click(wait(pyatspi.ROLE_PUSH_BUTTON, text("cancel")), scroll=True)
        click(wait(pyatspi.ROLE_PAGE_TAB, text("settingsTab")), scroll=True)
        if wait(None, text("logout")):
            save("me")
        click(wait(None, text("tickets")), scroll=True)
        if wait(pyatspi.ROLE_PUSH_BUTTON, text("newTicket")) and wait(None, text("ticketLevel")):
            save("tickets")
        click(wait(pyatspi.ROLE_PUSH_BUTTON, text("newTicket")), scroll=True)
        if wait(pyatspi.ROLE_PUSH_BUTTON, text("createTicket")):
            save("new-ticket")
        click(wait(pyatspi.ROLE_PUSH_BUTTON, text("cancel")), scroll=True)
        time.sleep(0.5)
        details = journeys.wait_for(lambda: [n for n in journeys.find_all(app, pyatspi.ROLE_PUSH_BUTTON)
                                             if n.name.startswith(text("viewDetails"))])
        if details:
            click(details[0], scroll=True)
            if wait(None, text("ticketMessages")):
                save("ticket-detail")
        return 0
    finally:
        journeys.stop(process, "the app")


if __name__ == "__main__":
    sys.exit(main())
