#!/usr/bin/env python3
"""Pictures of the real app's shop and order screens for review.

    shop_screens.py APP SCREEN_GRAB OUT_DIR SIZE THEME LOCALE

As account_screens.py: SIZE is WIDTHxHEIGHT, THEME light or dark, LOCALE en or zh_CN; runs
beside the stand-in mirrors and panel in a private D-Bus session and X server of that size.
Signs the demo account in and walks shop -> confirmation (with the existing-plan warning) ->
payment -> checkout, then a free plan to its paid detail.
"""
import sys
import time

import pyatspi

import app_session
import journeys
from journeys_shop import fill, find_where
from user_input import click, key, type_text


def main():
    screens = app_session.Screens(sys.argv)
    text = screens.text
    env = app_session.fresh_env("novarel-shop-screens-", preferences=screens.preferences())

    def save(name):
        screens.save(env, name)

    journeys.panel_post("/_test/reset", {})
    journeys.panel_post("/_test/order/paidAfterChecks", {"checks": -1})
    process, app = app_session.start_app(screens.app_path, env)
    try:
        if app is None:
            return 1

        def find(role, name, timeout=30):
            return journeys.wait_for(lambda: journeys.find(app, role, name), timeout=timeout)

        def page(name, timeout=30):
            return journeys.wait_for(lambda: journeys.find_page(app, name, screens.locale), timeout=timeout)

        if not app_session.sign_in(app, click, screens.locale, fill=lambda name, value: fill(app, name, value)):
            journeys.show_output(process, "the app")
            return 1
        tab = find(pyatspi.ROLE_PAGE_TAB, text("shopTab"), timeout=60)
        if not tab:
            journeys.show_output(process, "the app")
            return 1
        click(tab, scroll=True)
        if not page("ShopPage") or not find(pyatspi.ROLE_PUSH_BUTTON, text("buyNow") + " Pro"):
            return 1
        save("shop")

        click(find(pyatspi.ROLE_PUSH_BUTTON, text("buyNow") + " Pro"), scroll=True)
        ok = find(pyatspi.ROLE_PUSH_BUTTON, text("confirm"), timeout=10)
        save("confirm-warning")
        if ok:
            click(ok, scroll=True)
        year = journeys.wait_for(lambda: find_where(app, lambda n: n.startswith(text("yearly") + " ")), timeout=10)
        if year:
            click(year, scroll=True)
        click(journeys.field(app, text("couponCode")), scroll=True)
        type_text("SAVE10")
        key("Return")
        save("confirm")
        time.sleep(2)  # the coupon's message bar goes, uncovering the buttons of a narrow window

        click(find(pyatspi.ROLE_PUSH_BUTTON, text("submitOrder")), scroll=True)
        if not page("PaymentPage"):
            return 1
        usdt = journeys.wait_for(lambda: find_where(app, lambda n: n.startswith("USDT")), timeout=10)
        if usdt:
            click(usdt, scroll=True)
        save("payment")
        click(find(pyatspi.ROLE_PUSH_BUTTON, text("confirmPayment")), scroll=True)
        if not page("CheckoutPage"):
            return 1
        save("checkout")

        # The order is paid: the checkout's next check replaces it with the detail.
        journeys.panel_post("/_test/order/paidAfterChecks", {"checks": 0})
        if page("OrderDetailPage", timeout=20):
            save("order-detail")
        journeys.panel_post("/_test/order/paidAfterChecks", {"checks": -1})

        # A pending order beside the paid one, then the order list from the user centre.
        click(find(pyatspi.ROLE_PAGE_TAB, text("shopTab")), scroll=True)
        basic = find(pyatspi.ROLE_PUSH_BUTTON, text("buyNow") + " Basic", timeout=10)
        if basic:
            click(basic, scroll=True)
            ok = find(pyatspi.ROLE_PUSH_BUTTON, text("confirm"), timeout=5)
            if ok:
                click(ok, scroll=True)
            submit = find(pyatspi.ROLE_PUSH_BUTTON, text("submitOrder"), timeout=10)
            if submit:
                time.sleep(2)
                click(submit, scroll=True)
                page("PaymentPage", timeout=10)
        click(find(pyatspi.ROLE_PAGE_TAB, text("settingsTab")), scroll=True)
        row = journeys.wait_for(lambda: find_where(app, lambda n: n.startswith(text("myOrders"))), timeout=10)
        if row:
            click(row, scroll=True)
            if page("OrderListPage", timeout=10):
                time.sleep(2)
                save("orders")
        return 0
    finally:
        journeys.stop(process, "the app")


if __name__ == "__main__":
    sys.exit(main())
