#!/usr/bin/env python3
"""The proxies page by keyboard and screen reader, in both of its styles, beside
journeys_keyboard.py: in Tab style the card the keyboard is on is the reader's focus and a
card is chosen by keys; in List style the group headers take the focus, Up and Down walk
them, Enter, Space, Right and Left open and fold a group, and an open group's locate, delay
test and fold actions are on the accessibility tree. In English and then in Chinese after
switching the language while the app runs.

    journeys_keyboard_proxies.py APP SHELL_HOST
"""
import sys

import pyatspi

import journeys
import journeys_keyboard as kb
from journeys import check, find_all, wait_for
from user_input import key

text = kb.text
GROUPS = ("Corvale", "Auto")


def item_of_view(node, locale):
    """Whether the node is an item of the proxies view (a card or a group header)."""
    try:
        parent = node.parent
        return (node.getRole() == pyatspi.ROLE_PUSH_BUTTON and parent is not None
                and parent.getRole() == pyatspi.ROLE_LIST and parent.name == text("proxies", locale))
    except Exception:
        return False


def focused_nodes(app):
    return [n for n in find_all(app, None, None) if n.getState().contains(pyatspi.STATE_FOCUSED)]


def focused_item(app, locale):
    """The item of the view that the reader is told has the focus."""
    items = [n for n in focused_nodes(app) if item_of_view(n, locale)]
    return items[0] if items else None


def tab_into_view(app, locale, wanted, limit=40):
    """Presses Tab until the keyboard is on an item of the view that `wanted` accepts; answers
    it (or None) and the controls passed on the way."""
    passed = []
    for _ in range(limit):
        now = focused_item(app, locale)
        if now is not None and wanted(now):
            return now, passed
        passed.append(", ".join(kb.describe(n) for n in focused_nodes(app)))
        key("Tab")
    return None, passed


def expanded(node):
    try:
        return node.getState().contains(pyatspi.STATE_EXPANDED)
    except Exception:
        return False


def open_proxies(app, locale, where):
    """Home by its destination (Enter), then Switch (Enter): the proxies page, walked."""
    if not kb.activate(app, text("homeTab", locale), {pyatspi.ROLE_PAGE_TAB}):
        return False
    if not wait_for(lambda: journeys.find_page(app, "HomePage", locale), timeout=15):
        check(False, "%s: Enter on the Home destination shows home" % where)
        return False
    if not kb.activate(app, text("switchAction", locale), {pyatspi.ROLE_PUSH_BUTTON}):
        return False
    page = wait_for(lambda: journeys.find_page(app, "ProxiesPage", locale), timeout=15)
    check(page is not None, "%s: Switch opens the page, read as %r" % (where, text("proxies", locale)))
    if page is None:
        return False
    kb.check_arrival(app, where)
    kb.check_stops(kb.walk(app), where)
    return True


def leave_proxies(app, locale, where):
    key("Escape")
    check(wait_for(lambda: journeys.find_page(app, "HomePage", locale), timeout=10) is not None,
          "%s: Esc goes back home" % where)


def tab_style(app, locale):
    where = "proxies in Tab style (%s)" % locale
    if not open_proxies(app, locale, where):
        return
    card, passed = tab_into_view(app, locale, lambda n: True)
    check(card is not None, "%s: Tab reaches a card, and the focused card is the reader's focus (%s)" % (where, passed))
    if card is None:
        return leave_proxies(app, locale, where)
    first = card.name
    key("Right")
    moved = wait_for(lambda: (lambda n: n if n is not None and n.name != first else None)(focused_item(app, locale)),
                     timeout=5)
    check(moved is not None, "%s: Right moves the reader's focus to the next card (from %s)" % (where, first))
    if moved is not None:
        chosen = moved.name
        key("Return")

        def chosen_card():
            cards = [n for n in find_all(app, pyatspi.ROLE_PUSH_BUTTON, chosen) if item_of_view(n, locale)]
            return cards and cards[0].getState().contains(pyatspi.STATE_CHECKED)

        check(wait_for(chosen_card, timeout=10), "%s: Enter chooses the card %s" % (where, chosen))
    leave_proxies(app, locale, where)


def group_actions(app, locale, group):
    """The names of the view's buttons that act on the group (by their description)."""
    return {n.name for n in find_all(app, pyatspi.ROLE_PUSH_BUTTON, None)
            if item_of_view(n, locale) and (n.description or "") == group}


def list_style(app, locale):
    where = "proxies in List style (%s)" % locale
    if not open_proxies(app, locale, where):
        return
    header, passed = tab_into_view(app, locale, lambda n: n.name in GROUPS)
    check(header is not None, "%s: Tab reaches a group header, and it is the reader's focus (%s)" % (where, passed))
    if header is None:
        return leave_proxies(app, locale, where)
    if expanded(header):
        key("Left")
        check(wait_for(lambda: not expanded(focused_item(app, locale)), timeout=5), "%s: Left folds the group" % where)
    first = focused_item(app, locale)
    first_name = first.name if first is not None else None
    key("Down")
    other = wait_for(lambda: (lambda n: n if n is not None and n.name in GROUPS and n.name != first_name else None)(
        focused_item(app, locale)), timeout=5)
    check(other is not None, "%s: Down walks from the header %s to the next group's header" % (where, first_name))
    key("Up")
    back = wait_for(lambda: (lambda n: n if n is not None and n.name == first_name else None)(focused_item(app, locale)),
                    timeout=5)
    check(back is not None, "%s: Up walks back to %s" % (where, first_name))
    if back is None:
        return leave_proxies(app, locale, where)

    def state_after(press, want_open, what):
        key(press)
        now = wait_for(lambda: (lambda n: n if n is not None and n.name == first_name and expanded(n) == want_open
                                else None)(focused_item(app, locale)), timeout=5)
        check(now is not None, "%s: %s %s the group and the focus stays on its header" % (where, what, "opens" if want_open else "folds"))

    state_after("Right", True, "Right")
    actions = group_actions(app, locale, first_name)
    wanted = {text("locate", locale), text("delayTest", locale), text("fold", locale)}
    check(wanted <= actions, "%s: the open group's locate, delay test and fold are on the tree (%s)" % (where, sorted(actions)))
    state_after("Left", False, "Left")
    state_after("Return", True, "Enter")
    state_after("space", False, "Space")
    check(text("unfold", locale) in group_actions(app, locale, first_name),
          "%s: a folded group offers Unfold on the tree" % where)
    leave_proxies(app, locale, where)


def main():
    app_path = sys.argv[1]
    for style, tour in (("tab", tab_style), ("list", list_style)):
        kb.run_tours(app_path, tour, "novarel-keyboard-proxies-", {"proxiesStyleProps": {"type": style}})
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
