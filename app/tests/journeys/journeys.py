#!/usr/bin/env python3
"""Journeys through the accessibility tree (AT-SPI), the one a screen reader uses.

Run inside a private D-Bus session and an X server (see run-journeys); the programs are
given on the command line:
    journeys.py APP SHELL_HOST
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    else:
        print("ok: " + what, flush=True)


def wait_for(condition, timeout=20.0, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = condition()
        except Exception:  # the tree changes under us while pages come and go
            value = None
        if value:
            return value
        time.sleep(step)
    return None


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find_all(root, role=None, name=None, only_showing=True):
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        try:
            if (role is None or node.getRole() == role) and (name is None or node.name == name):
                if not only_showing or showing(node):
                    found.append(node)
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
    return found


def find(root, role=None, name=None):
    nodes = find_all(root, role, name)
    return nodes[0] if nodes else None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def start(args, env):
    # Output goes to a file, not a pipe nobody reads: a full pipe would stall the program.
    out = tempfile.TemporaryFile(mode="w+")
    process = subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT, text=True)
    process.output_file = out
    return process


def show_output(process, what):
    """Prints what a program said, so a failed journey shows why it failed."""
    process.output_file.seek(0)
    print("---- %s (exit code %s) ----" % (what, process.poll()), flush=True)
    print(process.output_file.read()[-8000:], flush=True)


def journey_app(app_path, env):
    """The real app: splash with its title bar, one instance only, close through the app."""
    first = start([app_path], env)
    app = wait_for(lambda: application("Novarel"))
    check(app is not None, "the app appears on the accessibility bus")
    if app is None:
        first.kill()
        first.wait()
        show_output(first, "the app")
        return
    check(wait_for(lambda: find(app, pyatspi.ROLE_LABEL, "Loading...")) is not None, "the splash screen says Loading...")
    for name in ("Pin", "Minimize", "Maximize", "Close"):
        check(find(app, pyatspi.ROLE_PUSH_BUTTON, name) is not None, "the title bar has the button " + name)

    second = start([app_path], env)
    try:
        code = second.wait(timeout=15)
    except subprocess.TimeoutExpired:
        second.kill()
        code = None
    check(code == 0, "a second instance ends with exit code 0 (got %s)" % code)
    check(first.poll() is None, "the first instance keeps running")

    press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Maximize"))
    check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Restore")) is not None,
          "maximising turns the button into Restore")
    press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Restore"))
    check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Maximize")) is not None, "and back")

    # minimizeOnExit is on by default: closing hides the window and the app keeps running.
    press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Close"))
    time.sleep(1)
    check(first.poll() is None, "closing the window with minimizeOnExit on keeps the app running")
    # The session's end ("shouldTerminate") takes the exit path.
    first.send_signal(signal.SIGTERM)
    try:
        code = first.wait(timeout=15)
    except subprocess.TimeoutExpired:
        first.kill()
        code = None
    check(code == 0, "the end of the session ends the app with exit code 0 (got %s)" % code)


def journey_shell(host_path, env):
    """The shell: the four branches keep their pages; back pops, then asks back-or-exit."""
    host = start([host_path, "--state", "shell", "--push", "/proxies"], env)
    app = wait_for(lambda: application("NovarelShellHost"))
    check(app is not None, "the shell host appears on the accessibility bus")
    if app is None:
        host.kill()
        return

    def page(title):
        return wait_for(lambda: find(app, None, title), timeout=10)

    check(page("ProxiesPage") is not None, "the home branch shows the pushed proxies page")
    for tab, title in (("Shop", "ShopPage"), ("Invite", "InvitePage"), ("Settings", "MePage")):
        button = find(app, pyatspi.ROLE_PAGE_TAB, tab)
        check(button is not None, "the shell offers " + tab)
        if button is None:
            continue
        press(button)
        check(page(title) is not None, tab + " shows " + title)
    press(find(app, pyatspi.ROLE_PAGE_TAB, "Home"))
    check(page("ProxiesPage") is not None, "the home branch kept its pages")

    pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)  # Escape
    check(page("HomePage") is not None, "back removes the proxies page")
    pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)
    time.sleep(1.0)
    host.terminate()
    host.wait(timeout=10)
    host.output_file.seek(0)
    output = host.output_file.read()
    check("backOrExit" in output, "back at the first page asks back-or-exit")


def main():
    app_path, host_path = sys.argv[1], sys.argv[2]
    home = tempfile.mkdtemp(prefix="novarel-journey-")
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "NO_AT_BRIDGE": "0",
    })
    journey_app(app_path, env)
    journey_shell(host_path, env)
    print("%d failure(s)" % len(failures), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
