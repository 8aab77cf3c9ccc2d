#!/usr/bin/env python3
"""The home dashboard and the proxies page through the real window, with real mouse clicks.

    journeys_home.py APP SHELL_HOST

Signs in against a stand-in panel of its own that serves a profile with a proxy provider,
starts the proxy, switches the mode, fixes a member of the automatic group and sees the
engine's choice follow, delay-tests a group, updates a provider and stops the proxy.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

import app_session
import journeys
from journeys import check, find, find_all, wait_for
from user_input import checked, click

def png_icon(colour, round_):
    """A 48 px square PNG as an embedded image source: a filled disc or a rounded square."""
    import base64
    import struct
    import zlib
    size = 48
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            dx, dy = x - size / 2 + 0.5, y - size / 2 + 0.5
            inside = (dx * dx + dy * dy <= (size / 2 - 2) ** 2) if round_ else (abs(dx) < size / 2 - 4 and abs(dy) < size / 2 - 4)
            row += bytes(colour + (255,)) if inside else bytes((0, 0, 0, 0))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))
    return "data:image/png;base64," + base64.b64encode(png).decode("ascii")


PROFILE = """mixed-port: 7890
mode: rule
proxies:
  - {name: "Tokyo 01", type: http, server: 127.0.0.1, port: @PORT0@}
  - {name: "Singapore 01", type: http, server: 127.0.0.1, port: @PORT1@}
  - {name: "Frankfurt 01", type: socks5, server: 127.0.0.1, port: @PORT2@}
proxy-providers:
  Backup:
    type: http
    url: "http://127.0.0.1:@PORT0@/backup.yaml"
    path: ./backup.yaml
    interval: 3600
    payload:
      - {name: "Backup 01", type: http, server: 127.0.0.1, port: @PORT1@}
      - {name: "Backup 02", type: http, server: 127.0.0.1, port: @PORT2@}
rule-providers:
  Ads:
    type: http
    behavior: domain
    url: "http://127.0.0.1:@PORT0@/ads.yaml"
    path: ./ads.yaml
    interval: 86400
    payload: ["DOMAIN,ads.test", "DOMAIN,tracker.test", "DOMAIN,pixel.test"]
  Local:
    type: file
    behavior: domain
    path: ./local.yaml
    payload: ["DOMAIN,intranet.test"]
proxy-groups:
  - {name: "Corvale", type: select, proxies: ["Auto", "Tokyo 01", "Singapore 01", "Frankfurt 01"], icon: "@ICON0@"}
  - {name: "Auto", type: url-test, proxies: ["Tokyo 01", "Singapore 01", "Frankfurt 01"], url: "http://127.0.0.1:@PORT0@/", interval: 300, icon: "@ICON1@"}
  - {name: "Reserve", type: select, proxies: ["Frankfurt 01"], use: ["Backup"]}
rules:
  - MATCH,Corvale
""".replace("@ICON0@", png_icon((33, 150, 243), True)).replace("@ICON1@", png_icon((255, 152, 0), False))


def start_panel(app_path, state):
    """A stand-in panel serving PROFILE; its base URL."""
    profile = os.path.join(state, "profile.yaml")
    with open(profile, "w", encoding="utf-8") as f:
        f.write(PROFILE)
    panel = os.path.join(os.path.dirname(app_path), "novarel-panel")
    out = open(os.path.join(state, "panel.out"), "w+")
    process = subprocess.Popen([panel, "--profile", profile], stdout=out, stderr=subprocess.STDOUT, text=True)
    url = None
    for _ in range(100):
        out.seek(0)
        for line in out.read().splitlines():
            if line.startswith("NOVAREL_PANEL_URL="):
                url = line.split("=", 1)[1]
        if url:
            break
        time.sleep(0.1)
    return process, url


def journey_home(app_path, env):
    state = tempfile.mkdtemp(prefix="novarel-home-")
    panel, url = start_panel(app_path, state)
    check(url is not None, "the stand-in panel with a provider profile starts")
    if url is None:
        panel.kill()
        return
    # The engine reports the profile's providers as last updated two hours ago, so an update
    # shows as a changed time.
    env = dict(env, HOME=state, XDG_DATA_HOME=os.path.join(state, "data"), XDG_CONFIG_HOME=os.path.join(state, "config"),
               NOVAREL_PANEL_URL=url, NOVAREL_ENGINE_PROVIDER_AGE_S="7200")
    # The engine listens on a port of this run's own: on the usual 7890 a run beside it
    # would find its listener taken and its proxy refused.
    app_session.store_preferences(env["XDG_DATA_HOME"], {"patchClashConfig": {"mixed-port": app_session.free_port()}})
    process = journeys.start([app_path], env)
    try:
        app = wait_for(lambda: journeys.application("Novarel"))
        check(app is not None and journeys.sign_in_screen(app) is not None, "the app starts on the sign-in screen")
        if app is None or not journeys.sign_in_screen(app):
            journeys.show_output(process, "the app")
            return
        app_session.sign_in(app, click)
        check(journeys.signed_in_home(app) is not None, "signing in shows the home dashboard")

        # The node card shows the first group's choice once the engine has the profile.
        node = wait_for(lambda: find(app, pyatspi.ROLE_LABEL, "Auto"), timeout=30)
        check(node is not None, "the node card shows the proxy in use")

        start = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Start proxy"))
        check(start is not None, "the start button is there")
        if start is not None:
            click(start)
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Stop proxy"), timeout=20) is not None,
              "a click on Start proxy starts it and the button turns into Stop proxy")

        rule = find(app, pyatspi.ROLE_RADIO_BUTTON, "Rule")
        glob = find(app, pyatspi.ROLE_RADIO_BUTTON, "Global")
        check(checked(rule) and not checked(glob), "rule mode is the selected segment")
        if glob is not None:
            click(glob)
            check(wait_for(lambda: checked(glob) and not checked(rule)), "a click on Global selects global mode")
            click(rule)
            check(wait_for(lambda: checked(rule) and not checked(glob)), "and a click on Rule brings rule mode back")

        click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Switch"))
        check(wait_for(lambda: journeys.find_page(app, "ProxiesPage")) is not None, "Switch opens the proxies page")
        auto_tab = wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Auto"))
        check(auto_tab is not None, "the automatic group has a tab")
        if auto_tab is None:
            return
        click(auto_tab)
        grid = wait_for(lambda: find(app, pyatspi.ROLE_LIST, app_session.message("proxies")))

        def card(name):
            return grid and find(grid, pyatspi.ROLE_PUSH_BUTTON, name)

        tokyo = wait_for(lambda: card("Tokyo 01"))
        check(wait_for(lambda: checked(card("Tokyo 01"))), "the engine's own choice in the automatic group is Tokyo 01")
        singapore = card("Singapore 01")
        check(singapore is not None, "Singapore 01 has a card")
        if singapore is None or tokyo is None:
            return
        click(singapore)
        # The highlight of an automatic group follows the engine's current member, so it moves
        # only once the engine has taken the change and the groups were read back.
        check(wait_for(lambda: checked(card("Singapore 01")) and not checked(card("Tokyo 01")), timeout=10),
              "fixing Singapore 01 in the automatic group changes the engine's choice")

        delay = find(app, None, "Delay Test")
        check(delay is not None, "the delay test button is there in tab mode")
        if delay is not None:
            click(delay)

            def tested():
                names = ("Tokyo 01", "Singapore 01", "Frankfurt 01")
                return all((card(n) is not None and card(n).description.endswith(("ms", "Timeout"))) for n in names)

            check(wait_for(tested, timeout=20), "the group's delay test fills every card's delay")
            check(wait_for(lambda: find(app, None, "Delay Test") is not None, timeout=10),
                  "the delay test button comes back when the test ends")

        more = find(app, None, "More")
        if more is not None:
            click(more)
        providers = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Providers"), timeout=5)
        check(providers is not None, "the menu offers Providers while the engine has providers")
        if providers is not None:
            click(providers)
            # The sheet's content reads as the sheet's title, and holds the sections.
            sheet = wait_for(lambda: next((n for n in journeys.find_all(app, None, "Providers")
                                           if find(n, None, "Proxy providers") is not None), None), timeout=10)
            check(sheet is not None, "the Providers sheet opens")
            check(find(sheet, None, "Proxy providers") is not None and find(sheet, None, "Rule providers") is not None,
                  "the sheet has a section for proxy providers and one for rule providers")

            def described(name):
                """The description line under the provider's name, in the same row."""
                title = find(sheet, pyatspi.ROLE_LABEL, name)
                if title is None:
                    return None
                row = title.parent
                labels = [row.getChildAtIndex(i) for i in range(row.childCount)]
                labels = [n.name for n in labels if n is not None and n.getRole() == pyatspi.ROLE_LABEL]
                after = labels[labels.index(name) + 1:] if name in labels else []
                return after[0] if after else None

            for name, entries in (("Backup", 2), ("Ads", 3), ("Local", 1)):
                check(wait_for(lambda: described(name) == "2 hours ago  ·  %d entries" % entries, timeout=10),
                      "%s shows when it was updated and its %d entries (%s)" % (name, entries, described(name)))
            check(find(sheet, None, "Sync Local") is None, "a provider read from a file has no Sync control")
            sync = wait_for(lambda: find(sheet, None, "Sync Backup"), timeout=10)
            check(sync is not None, "the Backup provider has a Sync control")
            if sync is not None:
                click(sync)
                check(wait_for(lambda: described("Backup") == "Just now  ·  2 entries", timeout=10),
                      "a click on Sync updates Backup: its time turns to Just now, its entries stay")
                check(wait_for(lambda: find(app, None, "Sync Backup") is not None, timeout=10),
                      "the provider's update ends and its Sync control comes back")
                check(find(app, None, "tip") is None, "the update reports no failure")
                check(described("Ads") == "2 hours ago  ·  3 entries", "the other providers keep their times")
            # Keyboard alone: focus the rule provider's Sync control and press Space.
            ads = find(app, None, "Sync Ads")
            check(ads is not None, "the Ads rule provider has a Sync control")
            if ads is not None:
                ads.queryComponent().grabFocus()
                time.sleep(0.2)
                pyatspi.Registry.generateKeyboardEvent(65, None, pyatspi.KEY_PRESSRELEASE)  # Space
                check(wait_for(lambda: described("Ads") == "Just now  ·  3 entries", timeout=10),
                      "Space on the focused Sync control updates Ads")
            pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)  # Escape
            time.sleep(0.8)

        home_tab = find(app, pyatspi.ROLE_PAGE_TAB, "Home")
        pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)  # back to home
        time.sleep(0.8)
        if find(app, pyatspi.ROLE_PUSH_BUTTON, "Stop proxy") is None and home_tab is not None:
            click(home_tab)
        stop = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Stop proxy"), timeout=10)
        check(stop is not None, "back on home the button offers Stop proxy")
        if stop is not None:
            click(stop)
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Start proxy"), timeout=20) is not None,
              "a click on Stop proxy stops it")
    finally:
        journeys.stop(process, "the app")
        panel.terminate()
        panel.wait(timeout=10)


def main():
    app_path = sys.argv[1]
    env = app_session.fresh_env("novarel-journey-")
    journey_home(app_path, env)
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
