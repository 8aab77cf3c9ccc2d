#!/usr/bin/env python3
"""Journeys through the invitation, ticket and user-centre screens of the real app, on the
stand-in panel, with real mouse clicks and key presses (synthetic X input at the widget's
place on screen).

    journeys_centre.py APP SHELL_HOST

Run by run-journeys inside a private D-Bus session and X server, beside the stand-in mirrors
and panel (NOVAREL_MIRRORS, NOVAREL_PANEL_URL, NOVAREL_KEY_FILE).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

import app_session
import journeys
from journeys import check, find, find_all, wait_for
from user_input import click, focused, focused_control, key, select_all, text_of, type_text

DEMO_EMAIL, DEMO_PASSWORD = app_session.DEMO_EMAIL, app_session.DEMO_PASSWORD
# What the withdrawal account holds as the dialog opens: commission goes out as shopping-card
# codes, which need no account.
CARD_CODES_ACCOUNT = "购物卡以卡密的形式发放无需填写账号"


def named_prefix(app, role, prefix):
    nodes = [n for n in find_all(app, role) if (n.name or "").startswith(prefix)]
    return nodes[0] if nodes else None


def clipboard(env, clip_path):
    out = subprocess.run([clip_path], env=env, capture_output=True, text=True, timeout=20)
    return out.stdout


def start_update_mirrors(build_bin, state):
    """Mirrors that offer a newer release of the app, beside the run's own ones."""
    config = {
        "version": 1,
        "builtinProxy": {"enabled": True, "port": 0},
        "updater": {"windows": {"version": "9.9.9", "downloadUrl": "https://novarel.example/download/9.9.9.exe",
                                "notes": "- Faster everything", "forceUpdate": False},
                    "linux": {"version": "9.9.9", "downloadUrl": "https://novarel.example/download/9.9.9",
                              "notes": "- Faster everything", "forceUpdate": False}},
        "appSettings": {"version": 1, "overrideMode": "merge"},
    }
    path = os.path.join(state, "cloud.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(config, f)
    out = open(os.path.join(state, "mirrors.out"), "w+")
    process = subprocess.Popen([os.path.join(build_bin, "novarel-mirrors"), "--dir", state, "--key-file",
                                os.environ["NOVAREL_KEY_FILE"], "--config", path], stdout=out, stderr=subprocess.STDOUT)
    values = {}

    def ready():
        out.seek(0)
        for line in out.read().splitlines():
            if "=" in line:
                k, v = line.split("=", 1)
                values[k] = v
        return "NOVAREL_MIRRORS_CONTROL" in values

    wait_for(ready, timeout=10)
    return process, values


def sign_in(app):
    login = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Login"), timeout=60)
    if login is None:
        return False
    time.sleep(1.0)
    click(journeys.field(app, "Email"), scroll=True)
    type_text(DEMO_EMAIL)
    click(journeys.field(app, "Password"), scroll=True)
    type_text(DEMO_PASSWORD)
    key("Return")
    return wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Invite"), timeout=60) is not None


def journey_invite(app, env, clip_path, alerts):
    """Generate an invite code and copy it; withdraw part of the commission."""
    click(find(app, pyatspi.ROLE_PAGE_TAB, "Invite"), scroll=True)
    code_copy = wait_for(lambda: named_prefix(app, pyatspi.ROLE_PUSH_BUTTON, "Copy "))
    check(code_copy is not None, "the invitation screen lists the demo invite code")
    before = {n.name for n in find_all(app, pyatspi.ROLE_PUSH_BUTTON) if (n.name or "").startswith("Copy ")}
    alerts.mark()
    click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Generate"), scroll=True)
    # The message stays one second: heard as it appears, once, and nothing empty after it.
    check(alerts.heard_once("Invite code created"), "the screen says the code was created, once")

    def new_copy():
        names = {n.name for n in find_all(app, pyatspi.ROLE_PUSH_BUTTON) if (n.name or "").startswith("Copy ")}
        fresh = sorted(names - before)
        return fresh[0] if fresh else None

    fresh = wait_for(new_copy)
    check(fresh is not None, "Generate adds a new invite code")
    if fresh:
        code = fresh[len("Copy "):]
        alerts.mark()
        click(find(app, pyatspi.ROLE_PUSH_BUTTON, fresh), scroll=True)
        # The message stays one second: heard as it appears, once, and nothing empty after it.
        check(alerts.heard_once("Copied"), "the screen says it was copied, once")
        check(wait_for(lambda: clipboard(env, clip_path) == code, timeout=10) is not None,
              "the copy button puts the new code on the clipboard")

    # Withdraw 120.00 of the demo's 250.00 (the panel's minimum is 100.00).
    click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Withdraw"), scroll=True)
    amount = wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Withdrawal amount"))
    check(amount is not None, "Withdraw opens the withdraw dialog")
    if amount is None:
        return
    account = find(app, pyatspi.ROLE_TEXT, "Withdrawal account")
    check(account is not None and text_of(account) == CARD_CODES_ACCOUNT,
          "the withdrawal account opens with the provider's card-code text")
    check(find(app, None, "Minimum withdrawal amount: ¥100.00") is not None,
          "the minimum comes from the panel's limit in currency units")
    # A third decimal first: the dialog refuses it on the amount field and sends nothing.
    click(amount, scroll=True)
    type_text("120.004")
    click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Submit withdrawal"), scroll=True)
    too_precise = "Enter the amount with at most two decimals"
    check(wait_for(lambda: find(app, None, too_precise), timeout=5) is not None,
          "an amount with a third decimal is refused, not rounded")
    check(wait_for(lambda: amount.description == too_precise and focused(amount), timeout=5),
          "the refusal is the amount field's description and the focus goes there (%r)" % amount.description)
    # The account emptied: refused on the account field, which takes the focus.
    click(account, scroll=True)
    select_all()
    key("BackSpace")
    key("Tab")  # to the amount, by the keyboard
    key("Return")
    account_required = "Please enter the destination account and select a withdrawal method"
    check(wait_for(lambda: find(app, None, account_required), timeout=5) is not None, "no account: nothing is sent")
    check(wait_for(lambda: account.description == account_required and focused(account), timeout=5),
          "the refusal is the account field's description and the focus goes there (%r)" % account.description)
    check((amount.description or "") in ("", "Enter the withdrawal amount"), "the amount field is back to its hint")
    type_text("gift-card-7")  # where the refusal put the focus
    key("Tab")
    select_all()
    type_text("120")
    alerts.mark()
    key("Return")
    check(alerts.wait("Withdrawal request submitted", timeout=20),
          "Enter in the amount field submits; the screen says the request was sent")
    check(wait_for(lambda: find(app, None, "¥130.00")) is not None, "the available commission drops to ¥130.00")


def journey_transfer(app, alerts):
    """Transfer to balance moves the whole available commission on its tap, without a question;
    the keyboard stays on the transfer's place, which then reads as the dimmed button."""
    transfer = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Transfer to balance"))
    check(transfer is not None, "the balance card offers the transfer")
    if transfer is None:
        return
    alerts.mark()
    click(transfer, scroll=True)
    check(alerts.wait("Transfer successful", timeout=20), "a tap transfers at once and the screen says so")
    check(find(app, pyatspi.ROLE_TEXT, "Transfer amount") is None and find(app, pyatspi.ROLE_PUSH_BUTTON, "Cancel") is None,
          "nothing is asked")
    check(wait_for(lambda: find(app, None, "¥130.00") is None, timeout=10),
          "the whole available commission of ¥130.00 moved")
    now = wait_for(lambda: focused_control(app), timeout=5)
    check(now is not None and now.name == "Transfer to balance" and now.getRole() == pyatspi.ROLE_PUSH_BUTTON
          and not now.getState().contains(pyatspi.STATE_ENABLED),
          "the keyboard stays on Transfer to balance, now dimmed (%s)" % (describe(now) if now else None))


def describe(node):
    return "%s %r" % (node.getRoleName(), node.name)


def journey_pay(app):
    """Buy a month of Pro with USDT: the figures add up, the total is the order's, and it is paid."""
    journeys.panel_post("/_test/order/paidAfterChecks", {"checks": 1})
    click(find(app, pyatspi.ROLE_PAGE_TAB, "Shop"), scroll=True)
    buy = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Buy now Pro"))
    check(buy is not None, "the shop offers Pro")
    if buy is None:
        return
    click(buy, scroll=True)
    submit = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Submit order"))
    confirm = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Confirm"), timeout=5)
    if confirm is not None:
        click(confirm, scroll=True)  # the existing-plan warning
    check(submit is not None, "Buy now opens the confirmation")
    if submit is None:
        return
    click(submit, scroll=True)
    usdt = wait_for(lambda: next((n for n in find_all(app) if (n.name or "").startswith("USDT")), None), timeout=20)
    check(usdt is not None, "the payment screen offers USDT")
    if usdt is None:
        return
    click(usdt, scroll=True)
    check(wait_for(lambda: find(app, None, "Handling fee ¥1.45"), timeout=5) is not None,
          "the fee is the fixed part plus 1.50 % of the total")
    check(wait_for(lambda: find(app, None, "Total ¥31.45"), timeout=5) is not None, "the total adds the fee")
    confirm = find(app, pyatspi.ROLE_PUSH_BUTTON, "Confirm payment")
    click(confirm, scroll=True)
    check(wait_for(lambda: journeys.find_page(app, "OrderDetailPage"), timeout=30) is not None, "the paid order shows its detail")
    check(wait_for(lambda: find(app, None, "Total ¥31.45"), timeout=10) is not None,
          "the order says the total the payment screen said")
    journeys.panel_post("/_test/order/paidAfterChecks", {"checks": -1})


def journey_centre_figures(app):
    """The user centre shows the balance and commission as moved, without a restart."""
    click(find(app, pyatspi.ROLE_PAGE_TAB, "Settings"), scroll=True)
    check(wait_for(lambda: find(app, None, "Balance: ¥142.34"), timeout=15) is not None,
          "the balance includes the 130.00 transferred")
    check(wait_for(lambda: find(app, None, "Commission: ¥0.00"), timeout=5) is not None,
          "the commission is what the withdrawal and the transfer left: nothing")


def journey_tickets(app):
    """Open a ticket, reply, and see the support desk's answer arrive by the 5 s reload."""
    click(find(app, pyatspi.ROLE_PAGE_TAB, "Settings"), scroll=True)
    row = wait_for(lambda: find(app, None, "Tickets"))
    check(row is not None, "the user centre has a Tickets row")
    click(row, scroll=True)
    view = wait_for(lambda: named_prefix(app, pyatspi.ROLE_PUSH_BUTTON, "View details: "))
    check(view is not None, "the ticket list shows the demo ticket")
    if view is None:
        return
    click(view, scroll=True)
    reply = wait_for(lambda: find(app, None, "Enter your reply..."))
    check(reply is not None, "the detail shows the reply field of an open ticket")
    check(find(app, None, "Support: We are looking into it.") is not None, "the support side's message is shown")
    if reply is None:
        return
    click(reply, scroll=True)
    message = "Still timing out at %d" % os.getpid()
    type_text(message)
    click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Send reply"), scroll=True)
    check(wait_for(lambda: find(app, None, "You: " + message), timeout=10) is not None, "the reply shows as the user's")
    check(find(app, None, "Support: Thanks, we received your message.") is None,
          "the support answer is not there yet right after sending")
    check(wait_for(lambda: find(app, None, "Support: Thanks, we received your message."), timeout=12) is not None,
          "the support answer arrives by the silent reload")
    key("Escape")
    check(wait_for(lambda: journeys.find_page(app, "TicketDetailPage") is None, timeout=10)
          and wait_for(lambda: named_prefix(app, pyatspi.ROLE_PUSH_BUTTON, "View details: ")) is not None,
          "back returns to the ticket list")
    time.sleep(0.5)
    key("Escape")
    # Opened from the user centre, the ticket pages stay on its branch: back returns to it.
    check(wait_for(lambda: journeys.find_page(app, "TicketListPage") is None, timeout=10)
          and wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Logout")) is not None,
          "back again: the user centre the tickets were opened from")
    settings = find(app, pyatspi.ROLE_PAGE_TAB, "Settings")
    check(settings is not None and settings.getState().contains(pyatspi.STATE_SELECTED),
          "the user centre's destination stays selected")


def journey_centre_routes(app):
    """The user centre opens orders, logs and connections, and back returns to it."""
    for title in ("My orders", "Logs", "Connections"):
        row = wait_for(lambda: find(app, None, title))
        check(row is not None, "the user centre has a %s row" % title)
        if row is None:
            continue
        # The keyboard's way: focus the row by a click on its title? No: by Tab from the
        # row above is long; a click opens it, Escape comes back.
        click(row, scroll=True)
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Logout") is None, timeout=10),
              "%s leaves the user centre" % title)
        time.sleep(0.5)
        key("Escape")
        check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Logout"), timeout=10) is not None,
              "back from %s shows the user centre" % title)
        time.sleep(0.5)


def journey_update(app):
    row = wait_for(lambda: find(app, None, "Check for updates"))
    check(row is not None, "the user centre has the update row")
    click(row, scroll=True)
    check(wait_for(lambda: find(app, None, "Discover the new version"), timeout=15) is not None,
          "a newer release of the mirrors is offered in a dialog")
    def names_version():
        return any("9.9.9" in (n.name or "") or "9.9.9" in (text_of(n) or "") for n in find_all(app))

    check(wait_for(names_version, timeout=10) is not None, "the dialog names the new version")
    cancel = find(app, pyatspi.ROLE_PUSH_BUTTON, "Cancel")
    click(cancel, scroll=True)
    check(wait_for(lambda: find(app, None, "Discover the new version") is None, timeout=10),
          "Cancel closes the dialog")


def journey_sign_out(app, env):
    logout = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Logout"))
    check(logout is not None, "the user centre has the sign-out row")
    click(logout, scroll=True)
    # On its tap, without a question: the row turns to Logging out and sign-out starts.
    asked = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Cancel") or find(app, pyatspi.ROLE_PUSH_BUTTON, "Confirm"),
                     timeout=3)
    check(asked is None, "sign-out asks nothing")
    check(journeys.sign_in_screen(app) is not None, "sign-out lands on the sign-in screen")
    store = os.path.join(env["XDG_DATA_HOME"], "Novarel", "preferences.json")

    def signed_out_store():
        try:
            with open(store, encoding="utf-8") as f:
                text = f.read()
        except OSError:
            return False
        return "auth_token" not in text and "auth_data" not in text and journeys.current_profile(env) is None

    check(wait_for(signed_out_store, timeout=10), "the stored sign-in and the account's profile are gone")
    profiles = os.path.join(env["XDG_DATA_HOME"], "Novarel", "profiles")
    check(wait_for(lambda: not os.path.isdir(profiles) or not os.listdir(profiles), timeout=10),
          "the profile files are removed")


def main():
    app_path, _host_path = sys.argv[1], sys.argv[2]
    build_bin = os.path.dirname(app_path)
    clip_path = os.path.join(os.path.dirname(build_bin), "app", "tests", "journeys", "clipboard_text")
    state = tempfile.mkdtemp(prefix="novarel-centre-mirrors-")
    mirrors, values = start_update_mirrors(build_bin, state)
    # The start-up check would offer the newer release before sign-in; this journey asks
    # for it from the user centre. The window fills the screen, so more of a page is on it.
    env = app_session.fresh_env("novarel-centre-", preferences={
        "appSettingProps": {"autoCheckUpdate": False},
        "windowProps": {"width": 1280, "height": 800, "top": 0, "left": 0}})
    if "NOVAREL_MIRRORS" in values:
        env["NOVAREL_MIRRORS"] = values["NOVAREL_MIRRORS"]
        env["NOVAREL_MIRROR_CA_FILE"] = values["NOVAREL_MIRROR_CA_FILE"]
    check("NOVAREL_MIRRORS" in values, "mirrors offering a newer release started")
    alerts = journeys.Alerts()  # before the app starts, so it knows someone listens
    process = journeys.start([app_path], env)
    try:
        app = wait_for(lambda: journeys.application("Novarel"))
        check(app is not None and sign_in(app), "the demo account signs in")
        if app is not None and find(app, pyatspi.ROLE_PAGE_TAB, "Invite"):
            journey_invite(app, env, clip_path, alerts)
            journey_transfer(app, alerts)
            journey_pay(app)
            journey_centre_figures(app)
            journey_tickets(app)
            journey_centre_routes(app)
            journey_update(app)
            journey_sign_out(app, env)
    finally:
        if journeys.failures:
            journeys.show_output(process, "the app")
        journeys.stop(process, "the app")
        mirrors.terminate()
        mirrors.wait(timeout=10)
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
