#!/usr/bin/env python3
"""The app by keyboard and screen reader: every branch reached and walked with keys only
(Tab, Enter, Space, Esc, arrows as X key presses), and read only from the accessibility tree,
in English and then in Chinese after switching the language while the app runs.

    journeys_keyboard.py APP SHELL_HOST

Run by run-journeys inside a private D-Bus session and X server, beside the stand-in mirrors
and panel. What is checked on each screen: the page that arrives does not hand the keyboard to
the title bar or to a control that deletes or resets; every Tab stop has a name from the
catalogue in the language shown, never an object's id, and is a control a reader can name
(no bare panes or scroll areas); the order of the stops follows the screen; single choices
read as radio buttons of which one is checked.
"""
import re
import sys
import time

import pyatspi

import app_session
import journeys
from journeys import check, find, find_all, wait_for
from user_input import extents, focused_control, key, type_text

TITLE_BAR = {"Pin", "Unpin", "Minimize", "Maximize", "Restore", "Close"}
# Roles of controls a reader announces by name; a stop of any other role (a pane, a filler, a
# scroll pane) is one the user cannot tell apart from the next.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_TABLE,
    pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LINK, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_TABLE_CELL,
    pyatspi.ROLE_LABEL,
}
# An object's id as a name: lower camel case or snake case words with no space, as the code
# names its widgets ("proxiesMore", "color_1"), or a bare number.
OBJECT_ID = re.compile(r"^([a-z]+[A-Z][A-Za-z0-9]*|[A-Za-z]+_[A-Za-z0-9_]*|[0-9]+)$")


def text(key_name, locale):
    return app_session.message(key_name, locale)


def describe(node):
    try:
        return "%s %r" % (node.getRoleName(), node.name)
    except Exception:
        return "?"


def stop_key(node):
    try:
        box = extents(node)
        return (node.getRole(), node.name, box.x, box.y)
    except Exception:
        return None


def walk(app, limit=40):
    """Presses Tab until the focus comes round to where it started (or `limit` presses);
    answers the controls it stopped at, in order."""
    stops = []
    seen = set()
    for _ in range(limit):
        key("Tab")
        now = wait_for(lambda: focused_control(app), timeout=2)
        if now is None:
            stops.append(None)
            continue
        mark = stop_key(now)
        if mark in seen:
            break
        seen.add(mark)
        stops.append(now)
    return stops


def check_stops(stops, where):
    """Every stop is a named control, named as the user reads it."""
    missing = [i for i, s in enumerate(stops) if s is None]
    check(not missing, "%s: every Tab press lands on a control (none at %s)" % (where, missing))
    nodes = [s for s in stops if s is not None]
    unnamed = [describe(s) for s in nodes if not (s.name or "").strip()]
    check(not unnamed, "%s: every Tab stop has a name (unnamed: %s)" % (where, unnamed))
    ids = [describe(s) for s in nodes if OBJECT_ID.match(s.name or "")]
    check(not ids, "%s: no Tab stop is named by an object id (%s)" % (where, ids))
    bare = [describe(s) for s in nodes if s.getRole() not in CONTROL_ROLES]
    check(not bare, "%s: every Tab stop is a control a reader can tell (%s)" % (where, bare))


def page_stops(stops, page):
    """The stops inside the page's area, in Tab order."""
    try:
        area = extents(page)
    except Exception:
        return []
    inside = []
    for s in stops:
        if s is None:
            continue
        try:
            box = extents(s)
        except Exception:
            continue
        cx, cy = box.x + box.width // 2, box.y + box.height // 2
        if area.x <= cx < area.x + area.width and area.y <= cy < area.y + area.height:
            inside.append((box, s))
    return inside


def check_reading_order(stops, page, where):
    """Within the page, Tab goes down the screen: a stop never lies above a row already
    passed (stops of one row may come in any order within it)."""
    inside = page_stops(stops, page)
    lowest = None
    out_of_order = []
    for box, s in inside:
        top, bottom = box.y, box.y + box.height
        if lowest is not None and bottom <= lowest:
            out_of_order.append(describe(s))
        lowest = top if lowest is None else max(lowest, top)
    check(not out_of_order, "%s: the Tab order follows the screen from top to bottom (out of order: %s)"
          % (where, out_of_order))


def check_arrival(app, where, avoid=()):
    """The page that arrived holds the keyboard: not the title bar, not a destructive action."""
    time.sleep(0.8)
    now = focused_control(app)
    name = now.name if now is not None else None
    check(name not in TITLE_BAR, "%s: arriving does not put the focus on the title bar (it is on %s)"
          % (where, describe(now) if now is not None else None))
    for danger in avoid:
        check(name != danger, "%s: arriving does not put the focus on %s" % (where, danger))


def tab_to(app, name, roles=None, limit=60):
    for _ in range(limit):
        now = focused_control(app)
        if now is not None and now.name == name and (roles is None or now.getRole() in roles):
            return now
        key("Tab")
    return None


def activate(app, name, roles=None, with_key="Return"):
    """Tabs to the named control and presses it with a key; answers whether it was found."""
    node = tab_to(app, name, roles)
    check(node is not None, "Tab reaches %s" % name)
    if node is None:
        return False
    key(with_key)
    return True


def branch(app, locale, tab_key, page_name, where, avoid=()):
    """Goes to a branch with the keyboard (its navigation destination, Space) and walks it."""
    if not activate(app, text(tab_key, locale), {pyatspi.ROLE_PAGE_TAB}, with_key="space"):
        return None
    page = wait_for(lambda: journeys.find_page(app, page_name, locale), timeout=15)
    check(page is not None, "%s: Space on its destination shows %s" % (where, journeys.page_title(page_name, locale)))
    if page is None:
        return None
    check_arrival(app, where, avoid)
    stops = walk(app)
    check_stops(stops, where)
    return page, stops


def single_choice(app, names, where):
    """The options read as radio buttons, exactly one of them checked."""
    nodes = [wait_for(lambda n=n: find(app, pyatspi.ROLE_RADIO_BUTTON, n), timeout=5) for n in names]
    check(all(nodes), "%s: %s read as radio buttons" % (where, names))
    if all(nodes):
        chosen = [n.name for n in nodes if n.getState().contains(pyatspi.STATE_CHECKED)]
        check(len(chosen) == 1, "%s: exactly one of them is checked (%s)" % (where, chosen))


def hidden_pages_not_showing(app, locale, shown, where):
    for page in ("HomePage", "ShopPage", "InvitePage", "MePage"):
        if page == shown:
            continue
        showing = [n for n in journeys.find_pages(app, page, locale, only_showing=False) if journeys.showing(n)]
        check(not showing, "%s: the hidden %s does not report showing" % (where, page))


def sign_in(app):
    """The sign-in screen starts on the e-mail field; the form is filled and sent by keys."""
    check(wait_for(lambda: journeys.sign_in_screen(app), timeout=60) is not None, "the sign-in screen shows")
    email = wait_for(lambda: (lambda f: f if f is not None and f.name == text("email", "en") else None)(
        focused_control(app)), timeout=10)
    check(email is not None, "the sign-in screen starts with the focus on the e-mail field")
    type_text(app_session.DEMO_EMAIL)
    check(wait_for(lambda: email is not None and journeys.find(app, pyatspi.ROLE_TEXT, "Email") is not None
                   and app_session.DEMO_EMAIL in (journeys.find(app, pyatspi.ROLE_TEXT, "Email")
                                                  .queryText().getText(0, -1)), timeout=5),
          "typed text reaches the e-mail field")
    key("Tab")
    password = focused_control(app)
    check(password is not None and password.name == text("password", "en"), "Tab goes on to the password")
    type_text(app_session.DEMO_PASSWORD)
    key("Return")
    return journeys.signed_in_home(app) is not None


def open_page(app, locale, row_key, page_name, where, avoid=(), then=None, origin="MePage", over=False):
    """From the page shown (`origin`), Tab to the row or button and open it with Enter; check
    and walk the page that arrives; `then(page, stops)` looks further; Esc goes back. With
    `over` the page opens over the origin, which stays in place beneath it."""
    if not activate(app, text(row_key, locale)):
        return False
    if over:
        arrived = wait_for(lambda: journeys.find_page(app, page_name, locale), timeout=15)
    else:
        arrived = wait_for(lambda: journeys.find_page(app, origin, locale) is None, timeout=15)
    check(arrived, "%s: Enter opens the page" % where)
    if not arrived:
        return False
    page = wait_for(lambda: journeys.find_page(app, page_name, locale), timeout=10)
    check(page is not None, "%s: the page reads as its title %r" % (where, journeys.page_title(page_name, locale)))
    page = page or focused_control(app)
    check_arrival(app, where, avoid)
    stops = walk(app)
    check_stops(stops, where)
    if then is not None:
        then(page, stops)
    key("Escape")
    if over:
        check(wait_for(lambda: journeys.find_page(app, page_name, locale) is None, timeout=10),
              "%s: Esc closes the page" % where)
    check(wait_for(lambda: journeys.find_page(app, origin, locale) is not None, timeout=10), "%s: Esc goes back" % where)
    return True


def port_dialog(app, locale, where):
    """A dialog opened by keys starts on its field: typed digits reach it, and a refused value
    is told to a reader as the field's description."""
    if not activate(app, text("port", locale)):
        return
    time.sleep(1.0)
    field = focused_control(app)
    check(field is not None and field.getRole() == pyatspi.ROLE_TEXT,
          "%s: the dialog starts on its field (focus on %s)" % (where, describe(field) if field else None))
    if field is None or field.getRole() != pyatspi.ROLE_TEXT:
        key("Escape")
        return
    key("End")
    for _ in range(8):
        key("BackSpace")
    type_text("70000")
    check(wait_for(lambda: "70000" in (field.queryText().getText(0, -1) or ""), timeout=5),
          "%s: typed digits reach the field" % where)
    key("Return")  # submits; the port is refused and the dialog stays
    check(wait_for(lambda: (field.description or "").strip() != "", timeout=5),
          "%s: the refused port's message is the field's description (%r)" % (where, field.description))
    key("Escape")


def shop_to_payment(app, locale, where):
    """Shop by keys: a plan's Buy now, the confirmation (its billing cycles before Submit in
    the Tab order), Submit, then the payment screen, whose Cancel order returns to the shop: no
    arrival on the way puts the focus on the title bar."""
    if not activate(app, text("buyNow", locale) + " Basic"):
        return
    confirm = wait_for(lambda: journeys.find_page(app, "OrderConfirmPage", locale), timeout=15)
    check(confirm is not None, where + ": Buy now opens the confirmation")
    if confirm is None:
        return
    check_arrival(app, where + " confirmation")
    # The demo account holds another plan: a warning comes first; Enter on its Confirm closes it.
    warning = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, text("confirm", locale)), timeout=5)
    if warning is not None:
        activate(app, text("confirm", locale))
        wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, text("confirm", locale)) is None, timeout=5)
    stops = walk(app)
    check_stops(stops, where + " confirmation")
    names = [s.name for s in stops if s is not None]
    submit = text("submitOrder", locale)
    cycles = [i for i, s in enumerate(stops) if s is not None and s.getRole() == pyatspi.ROLE_RADIO_BUTTON]
    check(submit in names and cycles and max(cycles) < names.index(submit),
          where + ": Tab reaches the billing cycles before Submit order (%s)" % names)
    if not activate(app, submit):
        return
    payment = wait_for(lambda: journeys.find_page(app, "PaymentPage", locale), timeout=20)
    check(payment is not None, where + ": Submit order opens the payment screen")
    if payment is None:
        key("Escape")
        wait_for(lambda: journeys.find_page(app, "PaymentPage", locale) is None, timeout=10)
        return
    check_arrival(app, where + " payment")
    check_stops(walk(app), where + " payment")
    # Cancelled by keys: the panel takes no second order while one waits, and the tour's
    # next language orders again.
    # It cancels at once, without a question.
    activate(app, text("cancelOrder", locale))
    check(wait_for(lambda: journeys.find_page(app, "PaymentPage", locale) is None
                   and journeys.find_page(app, "ShopPage", locale) is not None, timeout=15),
          where + ": Cancel order leaves the payment screen for the shop at once")
    check_arrival(app, where + " shop after Cancel order")
    now = focused_control(app)
    check(now is not None and (now.name or "").strip() != "",
          where + ": after Cancel order the keyboard is on a named control (%s)" % (describe(now) if now else None))


def tour(app, locale):
    where = lambda name: "%s (%s)" % (name, locale)
    # Home: back on its destination, walked from the page's start.
    result = branch(app, locale, "homeTab", "HomePage", where("home"))
    if result:
        page, stops = result
        check_reading_order(stops, page, where("home"))
        single_choice(app, [text("rule", locale), text("global", locale)], where("home's proxy mode"))
        hidden_pages_not_showing(app, locale, "HomePage", where("home"))
    if branch(app, locale, "shopTab", "ShopPage", where("shop")):
        hidden_pages_not_showing(app, locale, "ShopPage", where("shop"))
        shop_to_payment(app, locale, where("shop"))
    if branch(app, locale, "inviteTab", "InvitePage", where("invite")):
        hidden_pages_not_showing(app, locale, "InvitePage", where("invite"))
    if not branch(app, locale, "settingsTab", "MePage", where("user centre")):
        return
    hidden_pages_not_showing(app, locale, "MePage", where("user centre"))
    pages = [
        ("connections", "ConnectionsPage", "connections", (text("closeAllConnections", locale),), None),
        ("logs", "LogsPage", "logs", (), None),
        ("basicConfigEntryTitle", "ConfigPage", "basic settings", (),
         lambda page, stops: port_dialog(app, locale, where("port dialog"))),
        ("advancedConfigEntryTitle", "AdvancedPage", "advanced settings", (), None),
        ("externalResources", "ResourcesPage", "external resources", (), None),
        ("applicationSettingsTitle", "ApplicationSettingsPage", "application settings", (), None),
        ("myOrders", "OrderListPage", "orders", (), None),
        ("tickets", "TicketListPage", "tickets", (), None),
    ]
    for row_key, page_name, name, avoid, then in pages:
        # Back from a page may land on another branch (a fault of its own): the user centre
        # is chosen again by its destination.
        if journeys.find_page(app, "MePage", locale) is None:
            activate(app, text("settingsTab", locale), {pyatspi.ROLE_PAGE_TAB}, with_key="space")
            wait_for(lambda: journeys.find_page(app, "MePage", locale), timeout=15)
        open_page(app, locale, row_key, page_name, where(name), avoid=avoid, then=then)


def switch_to_chinese(app):
    """Application settings, Language, Simplified Chinese: by keys; the open pages speak
    Chinese at once."""
    if not activate(app, text("settingsTab", "en"), {pyatspi.ROLE_PAGE_TAB}, with_key="space"):
        return False
    wait_for(lambda: journeys.find_page(app, "MePage", "en"), timeout=15)
    if not activate(app, text("applicationSettingsTitle", "en")):
        return False
    if not activate(app, text("language", "en")):
        return False
    if not activate(app, text("zh_CN", "en"), with_key="space"):
        key("Escape")
        return False
    switched = wait_for(lambda: find(app, None, text("language", "zh_CN")), timeout=15) is not None
    check(switched, "choosing Simplified Chinese by keys switches the open page to Chinese")
    key("Escape")
    return switched


def run_tours(app_path, tour, prefix="novarel-keyboard-", preferences=None):
    """Starts the app in a home of its own, signs in by keys and takes the tour in English,
    then in Chinese after switching the language by keys."""
    env = app_session.fresh_env(prefix, preferences=preferences)
    process, app = app_session.start_app(app_path, env)
    if app is None:
        check(False, "the app starts")
        return
    try:
        if not sign_in(app):
            journeys.show_output(process, "the app")
        else:
            tour(app, "en")
            if switch_to_chinese(app):
                tour(app, "zh_CN")
    finally:
        journeys.stop(process, "the app")


def main():
    run_tours(sys.argv[1], tour)
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
