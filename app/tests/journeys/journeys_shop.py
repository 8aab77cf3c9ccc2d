#!/usr/bin/env python3
"""Buying through the real app on the stand-in panel, driven over the accessibility bus with
real mouse clicks and key presses:

    journeys_shop.py APP SHELL_HOST

shop -> confirm with a coupon -> payment -> checkout, paid after a few status checks -> the
order's detail; WeChat Pay's native code read back from the screen; a free plan straight to its detail; a checkout that runs out of time (a short
count-down under NOVAREL_CHECKOUT_SECONDS); a pending order cancelled from the order list.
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
from user_input import click, key, type_text


def fill(app, name, text):
    """Types into the named field until it holds the text: a screen that is rebuilt while it
    starts (its guest configuration arriving) can drop what was typed into the old field."""
    for _ in range(3):
        node = journeys.field(app, name)
        if node is None:
            return False
        journeys.set_text(node, "")
        click(node, scroll=True)
        type_text(text)
        time.sleep(0.5)
        node = journeys.field(app, name)
        try:
            if node is not None and node.queryText().getText(0, -1) == text:
                return True
        except Exception:
            pass
    return False


def find_where(root, predicate, role=None):
    for node in find_all(root, role):
        try:
            if predicate(node.name or ""):
                return node
        except Exception:
            continue
    return None


def button(app, name, timeout=20):
    return wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, name), timeout=timeout)


def page(app, name, timeout=30):
    return wait_for(lambda: journeys.find_page(app, name), timeout=timeout)


def snack(app, text, timeout=15):
    return wait_for(lambda: find(app, None, text), timeout=timeout, step=0.05)


def sign_in(app_path, env):
    process, app = app_session.start_app(app_path, env)
    if app is None or not app_session.sign_in(app, click, fill=lambda name, text: fill(app, name, text)):
        journeys.show_output(process, "the app")
        return process, None
    if journeys.signed_in_home(app) is None:
        journeys.show_output(process, "the app")
        return process, None
    return process, app


def open_plan(app, plan):
    """The shop tab, then the plan's Buy now; answers the confirmation screen."""
    click(wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Shop")), scroll=True)
    if page(app, "ShopPage") is None:
        return None
    buy = button(app, "Buy now " + plan)
    if buy is None:
        return None
    click(buy, scroll=True)
    confirmation = page(app, "OrderConfirmPage")
    # The demo account holds another plan: the warning comes once; Confirm closes it.
    ok = button(app, "Confirm", timeout=5)
    if ok is not None:
        click(ok, scroll=True)
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Confirm") is None, timeout=5),
              "the existing-plan warning closes")
    return confirmation


def pay(app, method_prefix):
    """On the payment screen: a method tile (by the start of its name), then Confirm payment."""
    if page(app, "PaymentPage") is None:
        return False
    if method_prefix:
        tile = wait_for(lambda: find_where(app, lambda n: n.startswith(method_prefix)), timeout=10)
        check(tile is not None, "the payment screen offers " + method_prefix)
        if tile is None:
            return False
        click(tile, scroll=True)
    confirm = button(app, "Confirm payment")
    check(confirm is not None and wait_for(lambda: confirm.getState().contains(pyatspi.STATE_ENABLED), timeout=5),
          "Confirm payment is enabled")
    click(confirm, scroll=True)
    return True


def journey_buy_with_coupon(app):
    journeys.panel_post("/_test/order/paidAfterChecks", {"checks": 2})
    check(open_plan(app, "Pro") is not None, "Buy now opens the confirmation of Pro")
    year = wait_for(lambda: find_where(app, lambda n: n.startswith("Yearly ")), timeout=10)
    check(year is not None, "Pro is sold by the year")
    if year is None:
        return
    click(year, scroll=True)
    check(wait_for(lambda: find(app, None, "Subtotal ¥300.00")), "the yearly price is the subtotal")
    coupon = journeys.field(app, "Coupon code")
    click(coupon, scroll=True)
    type_text("MINUS5")
    key("Return")  # Enter in the field verifies the code
    check(snack(app, "Coupon valid: -¥5.00") is not None, "the coupon is confirmed")
    check(wait_for(lambda: find(app, None, "Total ¥295.00")), "the total takes the discount")
    click(button(app, "Submit order"), scroll=True)
    check(pay(app, "USDT"), "submitting opens the payment screen")
    check(page(app, "CheckoutPage") is not None, "paying opens the checkout")
    check(wait_for(lambda: find(app, None, "QR payment")) is not None, "the checkout shows the QR code")
    check(wait_for(lambda: find_where(app, lambda n: n.startswith("Remaining payment time 0")), timeout=5) is not None,
          "the count-down runs")
    # The stand-in marks the order paid at the second status check: the first (silent) one at
    # the opening, the second from the 5-second poll.
    check(page(app, "OrderDetailPage", timeout=20) is not None, "a paid order replaces the checkout with its detail")
    check(wait_for(lambda: find(app, None, "Completed"), timeout=10) is not None, "the detail shows the order paid")
    check(wait_for(lambda: find(app, None, "Discount -¥5.00"), timeout=5) is not None, "the detail shows the discount")
    journeys.panel_post("/_test/order/paidAfterChecks", {"checks": -1})


def read_code_on_screen():
    """The text of the QR code on the X screen, read by zbarimg from a grab of it."""
    grab = os.path.join(os.path.dirname(os.path.abspath(sys.argv[2])), "screen_grab")
    shot = os.path.join(tempfile.mkdtemp(prefix="novarel-shop-"), "checkout.png")
    subprocess.run([grab, shot], check=True, env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    read = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", shot],
                          capture_output=True, text=True)
    return read.stdout.strip() if read.returncode == 0 else None


def journey_wechat_native(app):
    """WeChat Pay's native method answers a weixin:// text: the checkout shows it as a code that
    a phone (here zbarimg, on a grab of the screen) reads as exactly that text; the app opens
    nothing, and the order is paid by the status checks."""
    journeys.panel_post("/_test/order/paidAfterChecks", {"checks": 3})
    check(open_plan(app, "Basic") is not None, "Buy now opens the confirmation of Basic")
    click(button(app, "Submit order"), scroll=True)
    check(pay(app, "WeChat QR"), "the order reaches the payment screen")
    check(page(app, "CheckoutPage") is not None, "a weixin:// answer opens the checkout")
    check(snack(app, "Checkout failed", timeout=1) is None, "the checkout is not refused")
    code = None
    for _ in range(6):  # the code is drawn once the page has come in
        time.sleep(0.5)
        code = read_code_on_screen()
        if code:
            break
    check(code is not None and code.startswith("weixin://wxpay/bizpayurl?pr="),
          "the screen shows a code that reads as the weixin:// text (%r)" % code)
    # The stand-in marks the order paid at the third status check (the 10-second poll).
    check(page(app, "OrderDetailPage", timeout=25) is not None, "the paid order replaces the checkout with its detail")
    row = wait_for(lambda: find_where(app, lambda n: n.startswith("Order number ")), timeout=10)
    check(row is not None, "the detail shows the order number")
    if row is not None and code is not None:
        number = row.name[len("Order number "):]
        check(code == "weixin://wxpay/bizpayurl?pr=" + number,
              "the code was exactly the panel's text for this order (%r, order %s)" % (code, number))
    journeys.panel_post("/_test/order/paidAfterChecks", {"checks": -1})


def journey_free_plan(app):
    check(open_plan(app, "Trial") is not None, "Buy now opens the confirmation of Trial")
    check(wait_for(lambda: find(app, None, "Total ¥0.00")), "the one-time tile is chosen and costs nothing")
    # Keyboard alone here: the focus on the one-time tile, Space keeps it chosen; Enter on
    # Submit order sends the order.
    tile = wait_for(lambda: find_where(app, lambda n: n.startswith("One-time ")), timeout=5)
    check(tile is not None, "Trial is sold once")
    if tile is not None:
        tile.queryComponent().grabFocus()
        key("space")
        time.sleep(0.5)
        tile = find_where(app, lambda n: n.startswith("One-time "))
        check(tile is not None and tile.getState().contains(pyatspi.STATE_CHECKED), "the one-time tile stays chosen")
    submit = button(app, "Submit order")
    submit.queryComponent().grabFocus()
    check(wait_for(lambda: submit.getState().contains(pyatspi.STATE_FOCUSED), timeout=5), "Submit order takes the focus")
    key("space")
    check(pay(app, None), "a free order can be paid without choosing a method")
    check(page(app, "OrderDetailPage", timeout=20) is not None, "a free order goes straight to its detail")
    check(wait_for(lambda: find(app, None, "Completed"), timeout=10) is not None, "the free order is paid")


def journey_time_out_and_cancel(app):
    check(open_plan(app, "Basic") is not None, "Buy now opens the confirmation of Basic")
    click(button(app, "Submit order"), scroll=True)
    check(pay(app, "Alipay"), "the order reaches the payment screen")
    check(page(app, "CheckoutPage") is not None, "paying opens the checkout")
    check(snack(app, "Payment timed out", timeout=20) is not None, "the short count-down times out")
    check(wait_for(lambda: journeys.find_page(app, "CheckoutPage") is None, timeout=10), "the time-out leaves the checkout")

    # The order was made in the shop: the time-out returns there, and the shop stays selected.
    check(page(app, "ShopPage", timeout=5) is not None, "the time-out returns to the shop")
    shop_tab = find(app, pyatspi.ROLE_PAGE_TAB, "Shop")
    check(shop_tab is not None and shop_tab.getState().contains(pyatspi.STATE_SELECTED),
          "the shop destination stays selected")
    click(wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Settings")), scroll=True)
    row = wait_for(lambda: find_where(app, lambda n: n.startswith("My orders")), timeout=5)
    check(row is not None, "the user centre offers My orders")
    if row is None:
        return
    click(row, scroll=True)
    orders = page(app, "OrderListPage")
    check(orders is not None, "the order list opens")
    if orders is None:
        return
    cancel = wait_for(lambda: find_where(app, lambda n: n.startswith("Cancel order "), pyatspi.ROLE_PUSH_BUTTON),
                      timeout=15)
    check(cancel is not None, "the pending order offers Cancel order")
    if cancel is None:
        return
    number = cancel.name[len("Cancel order "):]
    # Keyboard alone: focus the button and press Space.
    cancel.queryComponent().grabFocus()
    key("space")
    check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Cancel order " + number) is None, timeout=10),
          "the cancelled order loses its pay and cancel buttons")
    check(find(app, pyatspi.ROLE_PUSH_BUTTON, "Pay now " + number) is None, "and Pay now")


def main():
    app_path = sys.argv[1]
    env = app_session.fresh_env("novarel-shop-")
    env["NOVAREL_CHECKOUT_SECONDS"] = "300"
    journeys.panel_post("/_test/reset", {})
    process, app = sign_in(app_path, env)
    check(app is not None, "the demo account signs in")
    if app is not None:
        journey_buy_with_coupon(app)
        journey_wechat_native(app)
        journey_free_plan(app)
    if journeys.stop(process, "the app") != 0:
        journeys.show_output(process, "the app")

    # A second run with a short count-down (remember-me is off: sign in again).
    env["NOVAREL_CHECKOUT_SECONDS"] = "4"
    process, app = sign_in(app_path, env)
    check(app is not None, "the demo account signs in again")
    if app is not None:
        journey_time_out_and_cancel(app)
    if journeys.stop(process, "the app") != 0:
        journeys.show_output(process, "the app")
    if journeys.failures:
        journeys.show_output(process, "the app")
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
