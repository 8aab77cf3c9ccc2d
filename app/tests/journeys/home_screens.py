#!/usr/bin/env python3
"""Pictures of the real app's home dashboard and proxies page for review.

    home_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

Signs in with the stand-in panel's demo account, then saves the home dashboard, the proxies
page as tabs, as a list with its groups unfolded, in the three card sizes, and the two sheets
of the page's menu. Runs inside a private D-Bus session and an X server of that size (see
scripts/app-screenshots), beside the stand-in mirrors and panel.
"""
import sys
import tempfile
import time

import pyatspi

import app_session
import journeys
import journeys_home
from user_input import click, click_at


def main():
    screens = app_session.Screens(sys.argv)
    text = screens.text
    env = app_session.fresh_env("novarel-screens-", preferences=screens.preferences())
    # A panel of its own whose profile has group icons, a proxy provider and rule providers.
    panel, url = journeys_home.start_panel(screens.app_path, tempfile.mkdtemp(prefix="novarel-screens-panel-"))
    if url is None:
        print("the stand-in panel did not start", flush=True)
        return 1
    env["NOVAREL_PANEL_URL"] = url
    env["NOVAREL_ENGINE_PROVIDER_AGE_S"] = "7200"

    def save(name, settle=1.5):
        screens.save(env, name, settle)

    process, app = app_session.start_app(screens.app_path, env)
    try:
        if app is None:
            return 1
        if not app_session.sign_in(app, journeys.press, screens.locale):
            journeys.show_output(process, "the app")
            return 1
        if not journeys.wait_for(lambda: journeys.find_page(app, "HomePage", screens.locale), timeout=60):
            journeys.show_output(process, "the app")
            return 1
        # The subscription, the profile and the engine's groups settle.
        journeys.wait_for(lambda: journeys.find(app, None, "Corvale") or journeys.find(app, None, "Tokyo 01")
                          or journeys.find(app, None, "Auto"), timeout=30)
        save("home", 3)
        switch = journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, text("switchAction")))
        click(switch)
        if not journeys.wait_for(lambda: journeys.find_page(app, "ProxiesPage", screens.locale), timeout=20):
            return 1
        save("proxies-tab")
        delay = journeys.wait_for(lambda: journeys.find(app, None, text("delayTest")), timeout=5)
        if delay is not None:
            click(delay)
            save("proxies-tab-delays", 4)

        def option(label):
            """A sheet's choice: a radio button or check box, as a reader meets it. The last of
            that name: in Chinese the layout's Tight and the card size's Shrink read alike, and
            the card sizes come after the layout."""
            for role in (pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_PUSH_BUTTON):
                nodes = journeys.find_all(app, role, label)
                if nodes:
                    return nodes[-1]
            return None

        def choose(*labels):
            """Opens the menu's Settings sheet and presses the choices with these labels."""
            more = journeys.wait_for(lambda: journeys.find(app, None, text("more")), timeout=5)
            if more is None:
                print("no More button", flush=True)
                return False
            click(more)
            # The menu's item, not the shell's Settings tab.
            item = journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, text("settings")), timeout=5)
            if item is None:
                print("no Settings item", flush=True)
                return False
            click(item)
            time.sleep(1.0)
            save("proxies-settings", 0.5)
            for label in labels:
                card = journeys.wait_for(lambda: option(label), timeout=5)
                if card is None:
                    print("no card " + label, flush=True)
                    return False
                journeys.press(card)
                time.sleep(0.3)
            return True

        more = journeys.wait_for(lambda: journeys.find(app, None, text("more")), timeout=5)
        if more is not None:
            click(more)
            item = journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_PUSH_BUTTON, text("providers")), timeout=5)
            if item is not None:
                click(item)
                save("proxies-providers", 2)
            pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)  # Escape
            time.sleep(1.0)
        if choose(text("list")):
            pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)  # Escape
            time.sleep(1.0)
            view = journeys.wait_for(lambda: journeys.find(app, pyatspi.ROLE_LIST, text("proxies")))
            if view is not None:
                box = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                # Unfold the first group: its header's fold button at the right end.
                click_at(box.x + box.width - 40, box.y + 40)
                time.sleep(0.8)
            save("proxies-list")
        for size_key, name in (("shrink", "shrink"), ("min", "min")):
            if choose(text(size_key)):
                pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)
                save("proxies-list-" + name)
        # The group icons alone, then none (the tab layout shows no icons).
        for key, name in (("onlyIcon", "icon-only"), ("none", "icon-none")):
            if choose(text(key)):
                pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)
                save("proxies-list-" + name)
        if choose(text("tab")):
            pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)
            save("proxies-tab-min")
        return 0
    finally:
        journeys.stop(process, "the app")
        panel.terminate()
        panel.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
