#!/usr/bin/env python3
"""Journeys through the accessibility tree (AT-SPI), the one a screen reader uses.

Run inside a private D-Bus session and an X server (see run-journeys); the programs are
given on the command line:
    journeys.py APP SHELL_HOST
The stand-in mirrors and panel run beside it (NOVAREL_MIRRORS, NOVAREL_PANEL_URL).
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

import pyatspi
from gi.repository import GLib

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


class Alerts:
    """The alerts the app announces (message bars, status cards), heard as they appear.

    A message that stays one second is easily missed by walking the whole tree, which takes
    longer than that on a busy machine; a screen reader hears the alert's own appearance, and
    so does this. Mark before the action, then wait for the text."""

    def __init__(self):
        self.heard = []
        self.listening = False
        pyatspi.Registry.registerEventListener(self._on_showing, "object:state-changed:showing")

    def _on_showing(self, event):
        if not self.listening or not event.detail1:
            return
        try:
            if event.source.getRole() == pyatspi.ROLE_ALERT:
                self.heard.append(event.source.name)
        except Exception:  # gone before it was asked
            pass

    def _pump(self):
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def mark(self):
        """Forget what was announced so far; what follows counts."""
        self.listening = False
        self._pump()
        self.heard.clear()
        self.listening = True

    def wait(self, text, timeout=5.0):
        def said():
            self._pump()
            return text in self.heard
        return wait_for(said, timeout, step=0.02)

    def heard_once(self, text, timeout=5.0, settle=2.5):
        """Whether, since the mark, `text` was announced exactly once and no alert without
        text came with it: heard until the message has had time to go (settle seconds after
        it was heard), so an announcement that follows it is counted too."""
        if not self.wait(text, timeout):
            return False
        end = time.monotonic() + settle
        while time.monotonic() < end:
            self._pump()
            time.sleep(0.02)
        self._pump()
        said = list(self.heard)
        if said.count(text) != 1 or any(not (name or "").strip() for name in said):
            print("  announced: %r" % said, flush=True)
            return False
        return True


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


# A reader hears a page by the title it shows, so the journeys find pages by their titles
# too: the catalogue key of each page's title, by the page's class.
PAGE_TITLES = {
    "HomePage": "homeTab", "ProxiesPage": "proxies", "ShopPage": "shop", "OrderConfirmPage": "confirmOrder",
    "PaymentPage": "pay", "CheckoutPage": "qrPay", "InvitePage": "invite", "TicketListPage": "tickets",
    "TicketDetailPage": "ticketDetail", "MePage": "settingsTab", "ConnectionsPage": "connections",
    "LogsPage": "logs", "RulesPage": "addedRules", "AccessPage": "appAccessControl",
    "ApplicationSettingsPage": "application", "ConfigPage": "basicConfig", "AdvancedPage": "advancedConfig",
    "DnsPage": "dns", "NetworkPage": "network", "ResourcesPage": "resources", "ThemeView": "theme",
    "ChangePasswordPage": "changePassword", "OrderListPage": "myOrders", "OrderDetailPage": "orderDetails",
}


def page_title(page, locale="en"):
    import app_session  # it imports this module
    return app_session.message(PAGE_TITLES[page], locale)


def find_pages(root, page, locale="en", only_showing=True):
    """The page of that class, found as a reader meets it: a pane named by the page's title."""
    return find_all(root, pyatspi.ROLE_PANEL, page_title(page, locale), only_showing)


def find_page(root, page, locale="en"):
    nodes = find_pages(root, page, locale)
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
    for name in ("Minimize", "Maximize", "Close"):
        check(find(app, pyatspi.ROLE_PUSH_BUTTON, name) is not None, "the title bar has the button " + name)
    # Pinned or not is the Pin button's pressed state.
    pin = find(app, pyatspi.ROLE_TOGGLE_BUTTON, "Pin") or find(app, pyatspi.ROLE_CHECK_BOX, "Pin")
    check(pin is not None, "the title bar has the toggle Pin")
    check(pin is not None and not pin.getState().contains(pyatspi.STATE_CHECKED)
          and not pin.getState().contains(pyatspi.STATE_PRESSED), "an unpinned window's Pin is not pressed")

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


def set_text(node, text):
    node.queryEditableText().setTextContents(text)


def field(app, name):
    """The text field with that accessible name on the shown screen."""
    return wait_for(lambda: find(app, pyatspi.ROLE_TEXT, name) or find(app, pyatspi.ROLE_PASSWORD_TEXT, name),
                    timeout=10)


def panel_code(email):
    """The e-mailed code, read from the stand-in panel's test-only endpoint."""
    base = os.environ["NOVAREL_PANEL_URL"]
    parts = urllib.parse.urlsplit(base)
    url = "%s://%s/_test/code?email=%s" % (parts.scheme, parts.netloc, urllib.parse.quote(email))
    try:
        with urllib.request.urlopen(url, timeout=5) as reply:
            return json.loads(reply.read().decode("utf-8")).get("code")
    except Exception:
        return None


def panel_post(path, body):
    parts = urllib.parse.urlsplit(os.environ["NOVAREL_PANEL_URL"])
    url = "%s://%s%s" % (parts.scheme, parts.netloc, path)
    request = urllib.request.Request(url, data=json.dumps(body).encode("utf-8"),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=5) as reply:
        reply.read()


def stop(process, what):
    """Ends the app as the session's end does; answers its exit code."""
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        show_output(process, what)
        return None


def app_log(env):
    path = os.path.join(env["XDG_DATA_HOME"], "Novarel", "app.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read()
    except OSError:
        return ""


def current_profile(env):
    """The stored current profile's id and label, from the app's preference store."""
    path = os.path.join(env["XDG_DATA_HOME"], "Novarel", "preferences.json")
    try:
        with open(path, encoding="utf-8") as store:
            config = json.loads(json.load(store)["config"])
    except (OSError, ValueError, KeyError):
        return None
    current = config.get("currentProfileId")
    labels = [p.get("label") for p in config.get("profiles", []) if p.get("id") == current]
    return (current, labels[0]) if labels else None


def signed_in_home(app):
    """The shell on its home branch: the Home tab and the home page are shown."""
    return wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Home") and find_page(app, "HomePage"), timeout=60)


def sign_in_screen(app):
    return wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Login") and find(app, pyatspi.ROLE_CHECK_BOX,
                                                                                  "Remember me"), timeout=60)


def fixture_profile():
    """The stand-in panel's profile fixture as data (its port marks made numbers)."""
    import re
    import yaml
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    with open(os.path.join(root, "standins", "panel", "fixtures", "profile.yaml"), encoding="utf-8") as f:
        return yaml.safe_load(re.sub(r"@PORT\d+@", "1", f.read()))


def engine_loaded(report_path):
    try:
        with open(report_path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def carries_whole_profile(report, profile):
    """True when the engine's loaded configuration holds every proxy and provider of PROFILE,
    each provider with its own proxies."""
    if not report:
        return False
    names = {p["name"] for p in profile["proxies"]}
    for provider in profile["proxy-providers"].values():
        names |= {p["name"] for p in provider["payload"]}
    providers = report.get("providers", {})
    return (names <= set(report.get("proxies", []))
            and set(providers) == set(profile["proxy-providers"]) | set(profile["rule-providers"])
            and all(providers.get(name) == [p["name"] for p in provider["payload"]]
                    for name, provider in profile["proxy-providers"].items()))


def journey_account(app_path, env):
    """The real app against the stand-in panel: register with the e-mailed code, restart signed
    in, a refused session back to the sign-in screen, sign in with remember-me, restart."""
    home = tempfile.mkdtemp(prefix="novarel-account-")
    loaded_report = os.path.join(home, "engine-loaded.json")
    env = dict(env, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               NOVAREL_ENGINE_LOADED_REPORT=loaded_report)
    email = "journey-%d@novarel.test" % os.getpid()
    password = "journey-password-1"

    process = start([app_path], env)
    app = wait_for(lambda: application("Novarel"))
    check(app is not None and sign_in_screen(app) is not None, "a first start ends on the sign-in screen")
    if app is None or not sign_in_screen(app):
        stop(process, "the app")
        show_output(process, "the app")
        return

    press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Register now"))
    check(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Register")) is not None, "Register now opens the registration")
    set_text(field(app, "Email"), email.split("@")[0])
    press(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Send code")))
    code = wait_for(lambda: panel_code(email), timeout=20)
    check(code is not None, "the panel e-mailed a code")
    set_text(field(app, "Verification code"), code or "")
    set_text(field(app, "Password"), password)
    set_text(field(app, "Confirm password"), password)
    press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Register"))
    check(signed_in_home(app) is not None, "registration signs in and lands on the home branch")
    check(wait_for(lambda: "downloadSubscribe: validate success" in app_log(env), timeout=20),
          "the engine validated the downloaded subscription")
    # The fixture holds many proxy kinds and providers sharing names with the top-level proxies
    # and with each other; the engine's configuration carries them all.
    profile = fixture_profile()
    check(wait_for(lambda: carries_whole_profile(engine_loaded(loaded_report), profile), timeout=20),
          "the engine's configuration carries every proxy and provider of the subscription")
    check(wait_for(lambda: current_profile(env) == (0, "Corvale Network"), timeout=20),
          "the subscription is stored as profile 0 and made current")
    check(stop(process, "the app") == 0, "the app ends with exit code 0")

    # Registration keeps the sign-in: the next start is signed in.
    process = start([app_path], env)
    app = wait_for(lambda: application("Novarel"))
    check(app is not None and signed_in_home(app) is not None, "a restart after registration lands signed in on home")
    check(stop(process, "the app") == 0, "the app ends with exit code 0")

    # A session the panel no longer accepts: the next start is signed out.
    panel_post("/_test/expire", {"email": email})
    process = start([app_path], env)
    app = wait_for(lambda: application("Novarel"))
    check(app is not None and sign_in_screen(app) is not None, "an expired session starts on the sign-in screen")
    if app is None or not sign_in_screen(app):
        stop(process, "the app")
        return
    set_text(field(app, "Email"), email)
    set_text(field(app, "Password"), password)
    remember = find(app, pyatspi.ROLE_CHECK_BOX, "Remember me")
    if not remember.getState().contains(pyatspi.STATE_CHECKED):
        press(remember)
    check(wait_for(lambda: remember.getState().contains(pyatspi.STATE_CHECKED)), "remember me is ticked")
    press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Login"))
    check(signed_in_home(app) is not None, "signing in lands on the home branch")
    check(stop(process, "the app") == 0, "the app ends with exit code 0")

    process = start([app_path], env)
    app = wait_for(lambda: application("Novarel"))
    check(app is not None and signed_in_home(app) is not None, "with remember me a restart lands signed in on home")
    # The signed-in shell of the real app: each branch shows its first page.
    for tab, title in (("Shop", "ShopPage"), ("Invite", "InvitePage"), ("Settings", "MePage"), ("Home", "HomePage")):
        button = app and find(app, pyatspi.ROLE_PAGE_TAB, tab)
        check(bool(button), "the shell offers " + tab)
        if button:
            press(button)
            check(wait_for(lambda: find_page(app, title), timeout=10) is not None, tab + " shows " + title)
    check(stop(process, "the app") == 0, "the app ends with exit code 0")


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
    import app_session  # it imports this module: imported here, once the module is whole
    env = app_session.fresh_env("novarel-journey-")
    # The splash and title-bar journey runs without the stand-ins, so start-up stays on the
    # splash screen while it is looked at.
    journey_app(app_path, {k: v for k, v in env.items() if k not in ("NOVAREL_MIRRORS", "NOVAREL_PANEL_URL")})
    journey_account(app_path, env)
    journey_shell(host_path, env)
    print("%d failure(s)" % len(failures), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
