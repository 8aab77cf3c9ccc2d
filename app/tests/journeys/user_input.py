"""What a user does with mouse and keyboard, for the journeys and the screenshot scripts: real
clicks, wheel turns and key presses sent to the X server (the accessibility registry's
synthetic input) at a widget's place on screen, and the few questions about a widget's state
the scripts ask. Every action waits a moment after itself, so the app has taken it before the
next one comes.

With JOURNEY_DEBUG_SHOTS set to a folder, the screen is saved there after every click and key.
"""
import os
import subprocess
import sys
import time

import pyatspi

import journeys

# X key codes of the keys used, in the standard PC keyboard map of Xvfb.
KEYS = {
    "Escape": 9, "BackSpace": 22, "Tab": 23, "Return": 36, "Control_L": 37, "a": 38, "space": 65,
    "Home": 110, "Up": 111, "Left": 113, "Right": 114, "End": 115, "Down": 116,
}


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def centre(node):
    box = extents(node)
    return box.x + box.width // 2, box.y + box.height // 2


def window_box(node):
    """The extents of the top-level window that holds the node."""
    top = node
    while top is not None and top.parent is not None and top.parent.getRole() != pyatspi.ROLE_APPLICATION:
        top = top.parent
    return extents(top) if top is not None else None


def wheel(x, y, down):
    """One notch of the mouse wheel over a point."""
    pyatspi.Registry.generateMouseEvent(int(x), int(y), "b5c" if down else "b4c")
    time.sleep(0.1)


def reveal(node):
    """Turns the mouse wheel over the node's window until the node's middle lies inside it,
    clear of the title bar above and of a narrow window's navigation bar below."""
    for _ in range(30):
        box = window_box(node)
        x, y = centre(node)
        if box is None or box.y + 60 <= y <= box.y + box.height - 90:
            return
        wheel(box.x + box.width // 2, box.y + box.height // 2, y > box.y + box.height - 90)


def steady(node):
    """Waits for the node to stop moving (a page transition may still run)."""
    last = None
    for _ in range(30):
        e = extents(node)
        now = (e.x, e.y, e.width, e.height)
        if now == last:
            return
        last = now
        time.sleep(0.1)


def click_at(x, y):
    """A left click at a point of the screen, the pointer moved there first as a hand does."""
    pyatspi.Registry.generateMouseEvent(int(x), int(y), pyatspi.MOUSE_ABS)
    time.sleep(0.15)
    pyatspi.Registry.generateMouseEvent(int(x), int(y), pyatspi.MOUSE_B1C)
    time.sleep(0.3)
    debug_shot()


def click(node, where=0.5, scroll=False):
    """A left click at the node's vertical middle, `where` of its width from the left, once it
    stands still; with `scroll`, the wheel first brings it into its window. False when there
    is no node."""
    if node is None:
        return False
    if scroll:
        reveal(node)
    steady(node)
    box = extents(node)
    x = box.x + max(1, min(box.width - 2, int(box.width * where)))
    if os.environ.get("JOURNEY_DEBUG_SHOTS"):
        print("click %r at %s" % (node.name, (box.x, box.y, box.width, box.height)), flush=True)
    click_at(x, box.y + box.height // 2)
    return True


def key(name):
    """Presses and releases one key, by its name in KEYS."""
    pyatspi.Registry.generateKeyboardEvent(KEYS[name], None, pyatspi.KEY_PRESSRELEASE)
    time.sleep(0.2)
    debug_shot()


def ctrl_key(name):
    """The key with Control held."""
    pyatspi.Registry.generateKeyboardEvent(KEYS["Control_L"], None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(KEYS[name], None, pyatspi.KEY_PRESSRELEASE)
    pyatspi.Registry.generateKeyboardEvent(KEYS["Control_L"], None, pyatspi.KEY_RELEASE)
    time.sleep(0.3)


def select_all():
    ctrl_key("a")


def type_text(text):
    """Types into the focused widget, key by key as the keyboard gives them."""
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    time.sleep(0.3)


def has_state(node, state):
    try:
        return node is not None and node.getState().contains(state)
    except Exception:
        return False


def focused(node):
    return has_state(node, pyatspi.STATE_FOCUSED)


def checked(node):
    return has_state(node, pyatspi.STATE_CHECKED)


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return None


def labels_of(node):
    """The names of the nodes that label this one."""
    names = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    except Exception:
        pass
    return names


def focused_control(app):
    """The control with the keyboard focus. A list's current row keeps its focused state
    while the list has lost the focus, and the containers of a focused field report it too,
    so the most specific focused control wins."""
    nodes = [n for n in journeys.find_all(app, None, None) if n.getState().contains(pyatspi.STATE_FOCUSED)]
    rank = {pyatspi.ROLE_TEXT: 0, pyatspi.ROLE_PASSWORD_TEXT: 0, pyatspi.ROLE_PUSH_BUTTON: 1, pyatspi.ROLE_CHECK_BOX: 1,
            pyatspi.ROLE_PAGE_TAB: 1, pyatspi.ROLE_COMBO_BOX: 2, pyatspi.ROLE_LIST: 3, pyatspi.ROLE_FILLER: 5,
            pyatspi.ROLE_LIST_ITEM: 6}
    nodes.sort(key=lambda n: rank.get(n.getRole(), 4))
    return nodes[0] if nodes else None


def tab_to(app, name, role=None, tabs=25):
    """Presses Tab until the focus is on the named control; answers it or None."""
    for _ in range(tabs):
        now = focused_control(app)
        if now is not None and now.name == name and (role is None or now.getRole() == role):
            return now
        key("Tab")
    return None


shots = 0


def debug_shot():
    folder = os.environ.get("JOURNEY_DEBUG_SHOTS")
    if not folder:
        return
    global shots
    shots += 1
    grab = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "..", "app", "tests", "journeys", "screen_grab")
    time.sleep(0.8)
    subprocess.run([grab, os.path.join(folder, "step-%02d.png" % shots)], env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
