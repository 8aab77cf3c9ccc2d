#!/usr/bin/env python3
"""Pictures of the real app's shop and order screens for review.

    shop_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

As account_screens.py: SIZE is WIDTHxHEIGHT, THEME light or dark, LOCALE en or zh_CN; runs
beside the stand-in mirrors and panel in a private D-Bus session and X server of that size.
Signs the demo account in and walks shop -> confirmation (with the existing-plan warning) ->
payment -> checkout, then a free plan to its paid detail.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

import journeys
from journeys_shop import click, fill, find_where, key, type_text, RETURN

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "..", "..", "src", "l10n", "messages.json"), encoding="utf-8") as catalogue:
    MESSAGES = {entry["key"]: entry for entry in json.load(catalogue)}


def main():
    app_path, grab, out, size, theme, locale = sys.argv[1:7]
    width, height = (int(v) for v in size.split("x"))

    def text(key_):
        return MESSAGES[key_][locale]

    home = tempfile.mkdtemp(prefix="novarel-shop-screens-")
    data = os.path.join(home, "data")
    os.makedirs(os.path.join(data, "Novarel"))
    config = {
        "appSettingProps": {"locale": locale},
        "themeProps": {"themeMode": theme},
        "windowProps": {"width": width, "height": height, "top": 0, "left": 0},
    }
    with open(os.path.join(data, "Novarel", "preferences.json"), "w", encoding="utf-8") as store:
        json.dump({"version": 1, "config": json.dumps(config)}, store)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": data,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "NO_AT_BRIDGE": "0",
    })

    def save(name):
        time.sleep(1.5)
        path = os.path.join(out, "%s-%s-%s-%s.png" % (name, size, theme, locale))
        subprocess.run([grab, path], check=True, env=env)
        print("saved " + path, flush=True)

    journeys.panel_post("/_test/reset", {})
    journeys.panel_post("/_test/order/paidAfterChecks", {"checks": -1})
    process = journeys.start([app_path], env)
    try:
        app = journeys.wait_for(lambda: journeys.application("Novarel"))
        if app is None:
            journeys.show_output(process, "the app")
            return 1

        def find(role, name, timeout=30):
            return journeys.wait_for(lambda: journeys.find(app, role, name), timeout=timeout)

        def page(name, timeout=30):
            return journeys.wait_for(lambda: journeys.find(app, None, name), timeout=timeout)

        login = find(pyatspi.ROLE_PUSH_BUTTON, text("login"), timeout=60)
        if not login:
            journeys.show_output(process, "the app")
            return 1
        fill(app, text("email"), "demo@novarel.test")
        fill(app, text("password"), "demo-password-1")
        click(login)
        tab = find(pyatspi.ROLE_PAGE_TAB, text("shopTab"), timeout=60)
        if not tab:
            journeys.show_output(process, "the app")
            return 1
        click(tab)
        if not page("ShopPage") or not find(pyatspi.ROLE_PUSH_BUTTON, text("buyNow") + " Pro"):
            return 1
        save("shop")

        click(find(pyatspi.ROLE_PUSH_BUTTON, text("buyNow") + " Pro"))
        ok = find(pyatspi.ROLE_PUSH_BUTTON, text("confirm"), timeout=10)
        save("confirm-warning")
        if ok:
            click(ok)
        year = journeys.wait_for(lambda: find_where(app, lambda n: n.startswith(text("yearly") + " ")), timeout=10)
        if year:
            click(year)
        type_text(journeys.field(app, text("couponCode")), "SAVE10")
        key(RETURN)
        save("confirm")
        time.sleep(2)  # the coupon's message bar goes, uncovering the buttons of a narrow window

        click(find(pyatspi.ROLE_PUSH_BUTTON, text("submitOrder")))
        if not page("PaymentPage"):
            return 1
        usdt = journeys.wait_for(lambda: find_where(app, lambda n: n.startswith("USDT")), timeout=10)
        if usdt:
            click(usdt)
        save("payment")
        click(find(pyatspi.ROLE_PUSH_BUTTON, text("confirmPayment")))
        if not page("CheckoutPage"):
            return 1
        save("checkout")

        # The order is paid: the checkout's next check replaces it with the detail.
        journeys.panel_post("/_test/order/paidAfterChecks", {"checks": 0})
        if page("OrderDetailPage", timeout=20):
            save("order-detail")
        journeys.panel_post("/_test/order/paidAfterChecks", {"checks": -1})
        return 0
    finally:
        journeys.stop(process, "the app")


if __name__ == "__main__":
    sys.exit(main())
