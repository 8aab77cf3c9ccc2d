#!/usr/bin/env python3
"""The settings pages by keyboard and screen reader, beside journeys_keyboard.py (which walks
the branches): advanced settings with DNS, network and the added rules (a rule added, edited
and deleted by keys, the delete asking first), and the theme page over the application
settings; in English and then in Chinese after switching the language while the app runs.

    journeys_keyboard_settings.py APP SHELL_HOST

Every page is reached with Tab and Enter (the rail's destination with Enter too), reads as its
title, does not hand the keyboard to the title bar or to a reset, and every Tab stop is a named
control.
"""
import sys

import pyatspi

import journeys
import journeys_keyboard as kb
from journeys import check, find, find_all, wait_for
from user_input import focused_control, key, select_all, type_text

text = kb.text


def rule_row(app, line):
    rows = [n for n in find_all(app, None, line) if n.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL)]
    return rows[0] if rows else None


def editor_field(app, locale):
    return find(app, pyatspi.ROLE_TEXT, text("content", locale))


def fill_editor(app, locale, host, where):
    """In the open rule editor: the content field takes the host, Tab goes on to the target,
    Enter there saves the rule."""
    field = kb.tab_to(app, text("content", locale), {pyatspi.ROLE_TEXT}, limit=8)
    check(field is not None, "%s: Tab reaches the content field" % where)
    if field is None:
        key("Escape")
        return False
    select_all()
    type_text(host)
    key("Tab")
    now = focused_control(app)
    check(now is not None and now.name == text("ruleTarget", locale), "%s: Tab goes on to the rule target" % where)
    key("Return")
    return True


LISTS = {pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE}


def to_list(app, locale, where):
    """Tab to the list of rules, which holds the keyboard on its current row."""
    found = kb.tab_to(app, text("addedRules", locale), LISTS) is not None
    check(found, "%s: Tab reaches the list of rules" % where)
    return found


def rules_by_keys(app, locale, where):
    """Add, edit and delete a rule with keys alone; the delete asks first."""
    first = "DOMAIN,keys-%s.journey.example,DIRECT" % locale.replace("_", "-").lower()
    edited = first.replace("keys-", "edited-")
    if not kb.activate(app, text("add", locale), {pyatspi.ROLE_PUSH_BUTTON}):
        return
    check(wait_for(lambda: editor_field(app, locale), timeout=10) is not None, "%s: Enter on Add opens the editor" % where)
    if not fill_editor(app, locale, first.split(",")[1], where + " add"):
        return
    check(wait_for(lambda: rule_row(app, first), timeout=10) is not None, "%s: Enter in the target adds the rule" % where)

    # The list's current row is the rule; Enter edits it.
    if not to_list(app, locale, where):
        return
    key("Return")
    field = wait_for(lambda: editor_field(app, locale), timeout=10)
    check(field is not None and first.split(",")[1] in (field.queryText().getText(0, -1) or ""),
          "%s: Enter on the row opens the editor with the rule" % where)
    if field is None or not fill_editor(app, locale, edited.split(",")[1], where + " edit"):
        return
    check(wait_for(lambda: rule_row(app, edited) is not None and rule_row(app, first) is None, timeout=10),
          "%s: the edited rule replaces the old one" % where)

    # Space selects the current row; Delete asks before it deletes.
    if not to_list(app, locale, where):
        return
    key("space")
    check(wait_for(lambda: rule_row(app, edited).getState().contains(pyatspi.STATE_CHECKED), timeout=10),
          "%s: Space selects the row" % where)
    if not kb.activate(app, text("delete", locale), {pyatspi.ROLE_PUSH_BUTTON}):
        return
    confirm = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, text("confirm", locale)), timeout=10)
    check(confirm is not None, "%s: Delete asks first" % where)
    check(rule_row(app, edited) is not None, "%s: the rule stays while the question is open" % where)
    now = focused_control(app)
    check(now is None or now.name != text("confirm", locale), "%s: the question does not start on Confirm" % where)
    if confirm is None:
        return
    kb.activate(app, text("confirm", locale), {pyatspi.ROLE_PUSH_BUTTON})
    check(wait_for(lambda: rule_row(app, edited) is None, timeout=10), "%s: Confirm deletes the rule" % where)


def tour(app, locale):
    where = lambda name: "%s (%s)" % (name, locale)
    # The user centre by its destination, chosen with Enter.
    if not kb.activate(app, text("settingsTab", locale), {pyatspi.ROLE_PAGE_TAB}):
        return
    check(wait_for(lambda: journeys.find_page(app, "MePage", locale), timeout=15) is not None,
          where("user centre") + ": Enter on its destination shows it")

    def advanced(page, stops):
        kb.open_page(app, locale, "dns", "DnsPage", where("DNS"), avoid=(text("reset", locale),),
                     origin="AdvancedPage")
        kb.open_page(app, locale, "network", "NetworkPage", where("network"), origin="AdvancedPage")
        kb.open_page(app, locale, "addedRules", "RulesPage", where("added rules"), origin="AdvancedPage",
                     then=lambda page, stops: rules_by_keys(app, locale, where("rules by keys")))

    kb.open_page(app, locale, "advancedConfigEntryTitle", "AdvancedPage", where("advanced settings"), then=advanced)

    def application(page, stops):
        kb.open_page(app, locale, "theme", "ThemeView", where("theme"), origin="ApplicationSettingsPage", over=True)

    kb.open_page(app, locale, "applicationSettingsTitle", "ApplicationSettingsPage", where("application settings"),
                 then=application)


def main():
    kb.run_tours(sys.argv[1], tour, "novarel-keyboard-settings-")
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
