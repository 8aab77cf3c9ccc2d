#!/usr/bin/env python3
"""The Windows app under Wine, from its installable folder, on a private X server.

    wine_app.py CASE DIST HOST_BUILD WORK PREFIX

DIST is the installed folder (novarel.exe and what it needs, nothing from this machine's Qt);
HOST_BUILD the Linux build whose stand-in panel and mirrors serve the app over loopback and
whose screen_grab saves the screen; WORK a folder of this test's own (the app's data,
pictures, copies); PREFIX the Wine prefix the build's Wine tests share (wine_prefix.py).
The app gets no WINEPATH and no QT_PLUGIN_PATH: what it loads comes from DIST alone.
Input is synthetic X input (xdotool): real key presses and clicks, placed from the window's
real geometry.
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

from wine_prefix import SharedPrefix

failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(condition, timeout=60.0, step=0.25):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = condition()
        except Exception:  # files and windows come and go while the app starts
            value = None
        if value:
            return value
        time.sleep(step)
    return None


# ---- pictures ----

def png_pixels(path):
    """(width, height, rows of RGB(A) bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("only 8-bit RGB or RGBA")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def picture_has_content(path):
    """True when the picture is not one flat colour: enough colours, none covering nearly all."""
    width, height, channels, rows = png_pixels(path)
    counts = {}
    for row in rows[::4]:
        for x in range(0, width * channels, channels * 4):
            pixel = row[x:x + 3]
            counts[pixel] = counts.get(pixel, 0) + 1
    total = sum(counts.values())
    return len(counts) >= 8 and max(counts.values()) < 0.97 * total


# ---- the X server, Wine and the app ----

class Display:
    def __init__(self, size="1280x800"):
        read, write = os.pipe()
        # No reset when the last client leaves: a client connecting while the server resets
        # is refused, and the checks start Wine's programs one right after another.
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", size + "x24",
                                        "-nolisten", "tcp"],
                                       pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.server.terminate()
        self.server.wait()


class Wine:
    """Wine in the shared prefix (held by this run) on one X server; `display` None for
    programs that show nothing."""

    def __init__(self, prefix, display, host_build):
        self.shared = prefix
        self.host_build = host_build
        self.env = dict(prefix.env)
        if display is not None:
            self.env["DISPLAY"] = display.name
        self.app_home = prefix.app_home

    def windows_path(self, path):
        return self.shared.windows_path(path)

    def start(self, program, args=(), env=None):
        out = tempfile.TemporaryFile(mode="w+")
        process = subprocess.Popen(["wine", program, *args], env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                                   text=True, cwd=os.path.dirname(program))
        process.output_file = out
        return process

    def run(self, args, timeout=60):
        return subprocess.run(["wine", *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def end(self):
        self.shared.end_wine()

    def registry_value(self, key, name):
        """A value of Wine's registry, as `reg query` prints it, or None."""
        out = self.run(["reg", "query", key, "/v", name])
        for line in out.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2]
        return None

    def grab(self, path):
        subprocess.run([os.path.join(self.host_build, "app", "tests", "journeys", "screen_grab"), path],
                       env=dict(self.env, QT_QPA_PLATFORM="xcb"), check=True, timeout=60)


def output_of(process):
    process.output_file.seek(0)
    return process.output_file.read()[-6000:]


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=30).stdout.strip()


def app_window(env, title="Novarel"):
    """The X window id of the app's top-level window, or None."""
    ids = xdotool(env, "search", "--onlyvisible", "--name", "^" + title + "$").split()
    return ids[0] if ids else None


def window_geometry(env, window):
    out = xdotool(env, "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def app_log(wine):
    try:
        with open(os.path.join(wine.app_home, "app.log"), encoding="utf-8", errors="replace") as log:
            return log.read()
    except OSError:
        return ""


def write_preferences(wine, config):
    """Stores `config` as the app's settings; the rest of the store (a remembered sign-in, the
    cloud's settings) is kept as the app left it."""
    os.makedirs(wine.app_home, exist_ok=True)
    path = os.path.join(wine.app_home, "preferences.json")
    try:
        with open(path, encoding="utf-8") as store:
            kept = json.load(store)
    except (OSError, ValueError):
        kept = {}
    if not isinstance(kept, dict):
        kept = {}
    kept.update({"version": 1, "config": json.dumps(config)})
    with open(path, "w", encoding="utf-8") as store:
        json.dump(kept, store)


def read_preferences(wine):
    try:
        with open(os.path.join(wine.app_home, "preferences.json"), encoding="utf-8") as store:
            return json.loads(json.load(store)["config"])
    except (OSError, ValueError, KeyError):
        return None


# ---- the stand-ins on this side ----

def trust_root(wine, pem_path):
    """Puts the mirrors' test CA into the Wine prefix's trusted roots, as an administrator
    deploys a company CA: the app's certificate checks stay whole. (Wine's chain engine does
    not complete a chain through the extra CA store the app hands Schannel.)"""
    with open(pem_path, encoding="ascii") as f:
        text = f.read()
    blocks = text.split("-----BEGIN CERTIFICATE-----")[1:]
    for block in blocks:
        der = base64.b64decode("".join(block.split("-----END CERTIFICATE-----")[0].split()))
        thumbprint = hashlib.sha1(der).hexdigest().upper()
        # The registry store's serialised form: property 32 (the encoded certificate).
        blob = struct.pack("<III", 32, 1, len(der)) + der
        for hive in ("HKCU", "HKLM"):
            key = "%s\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s" % (hive, thumbprint)
            out = wine.run(["reg", "add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob.hex(), "/f"])
            if out.returncode != 0:
                raise RuntimeError("cannot trust the test CA: " + out.stdout + out.stderr)

class StandIns:
    """The Linux panel and mirrors on loopback, and the environment that points the app at them."""

    def __init__(self, host_build, work, wine):
        self.state = os.path.join(work, "standins")
        shutil.rmtree(self.state, ignore_errors=True)
        os.makedirs(self.state)
        self.processes = []
        try:
            self._start_all(host_build, wine)
        except BaseException:
            self.close()
            raise

    def _start_all(self, host_build, wine):
        key_file = os.path.join(self.state, "hub.key")
        mirrors = self._start([os.path.join(host_build, "bin", "novarel-mirrors"), "--dir", self.state,
                               "--key-file", key_file], "mirrors", "NOVAREL_MIRRORS_CONTROL=")
        panel = self._start([os.path.join(host_build, "bin", "novarel-panel"), "--profile",
                             os.path.join(os.path.dirname(__file__), "..", "..", "standins", "panel", "fixtures",
                                          "profile.yaml")], "panel", "panel: demo account")
        values = {}
        for line in mirrors + panel:
            if "=" in line and line.split("=", 1)[0].startswith("NOVAREL_"):
                name, value = line.split("=", 1)
                values[name] = value
        self.panel_url = values["NOVAREL_PANEL_URL"]
        self.demo = next(line for line in panel if line.startswith("panel: demo account"))
        trust_root(wine, values["NOVAREL_MIRROR_CA_FILE"])
        self.env = {"NOVAREL_MIRRORS": values["NOVAREL_MIRRORS"], "NOVAREL_PANEL_URL": self.panel_url,
                    "NOVAREL_MIRROR_CA_FILE": wine.windows_path(values["NOVAREL_MIRROR_CA_FILE"]),
                    "NOVAREL_KEY_FILE": wine.windows_path(key_file)}

    def _start(self, args, name, ready):
        out_path = os.path.join(self.state, name + ".out")
        out = open(out_path, "w")
        process = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, cwd=self.state)
        self.processes.append(process)

        def lines():
            with open(out_path, encoding="utf-8", errors="replace") as f:
                text = f.read().splitlines()
            return text if any(line.startswith(ready) for line in text) else None
        found = wait_for(lines, timeout=20)
        if not found:
            raise RuntimeError(name + " did not start")
        return found

    def demo_account(self):
        """(email, password) of the panel's seeded account, from the line it prints."""
        words = self.demo.split()
        return words[3], words[5]

    def close(self):
        for p in self.processes:
            p.terminate()
            p.wait()


# ---- the cases ----

def grab_drawn(wine, path, timeout=60):
    """Grabs the screen until the picture is more than one flat colour; True once it is."""
    def drawn():
        wine.grab(path)
        return picture_has_content(path)
    return bool(wait_for(drawn, timeout=timeout, step=1.0))


def case_hub_missing(prefix, dist, host_build, work, display):
    """Without hub.dll the app shows the start-up error screen, not a crash."""
    folder = os.path.join(work, "app")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(dist, folder)
    os.remove(os.path.join(folder, "hub.dll"))
    wine = Wine(prefix, display, host_build)
    process = wine.start(os.path.join(folder, "novarel.exe"))
    try:
        window = wait_for(lambda: app_window(wine.env), timeout=90)
        check(window is not None, "a window appears")
        shot = os.path.join(work, "hub-missing.png")
        check(grab_drawn(wine, shot), "the screen shows the error screen, not a blank window (%s)" % shot)
        check(process.poll() is None, "the app keeps running to show the error")
    finally:
        wine.end()
    process.wait(timeout=60)
    if failures:
        print(output_of(process))


def window_size(env, window):
    return window_geometry(env, window)[2:]


# Where the sign-in screen's controls lie, from the window's top-left corner, in a window of
# `size`: the form is a column at most 440 px wide, centred and laid out from the top, so its
# controls move with the window's width only.
def sign_in_spot(size, control):
    centre = size[0] // 2
    return {"email": (centre, 237), "password": (centre, 324), "remember": (centre - 192, 380)}[control]


# The home page's Start proxy (then Stop proxy) button: centred in the page beside the 96 px
# side rail, a fixed distance above the window's bottom edge.
def start_button_spot(size):
    rail = 96
    return rail + (size[0] - rail) // 2, size[1] - 67


# The title bar's Close button, from the window's top-right corner.
CLOSE_FROM_RIGHT = (20, 20)


def click_in(env, window, x, y):
    xdotool(env, "mousemove", "--window", window, str(x), str(y))
    time.sleep(0.2)
    xdotool(env, "click", "1")


def click_control(env, window, spot):
    """Clicks where `spot(size)` puts a control in the window at its real size now."""
    click_in(env, window, *spot(window_size(env, window)))


def type_text(env, text):
    xdotool(env, "type", "--delay", "40", text)


def start_on_standins(prefix, dist, host_build, display, standins, config=None, fresh=True):
    """Wine and the app from DIST on the running stand-ins, with `config` stored as the app's
    preferences first (over none when `fresh`); (wine, process)."""
    wine = Wine(prefix, display, host_build)
    if fresh:
        shutil.rmtree(wine.app_home, ignore_errors=True)
    else:
        # The app starts its log afresh; until it does, the last start's lines must not count.
        try:
            os.remove(os.path.join(wine.app_home, "app.log"))
        except FileNotFoundError:
            pass
    if config is not None:
        write_preferences(wine, config)
    process = wine.start(os.path.join(dist, "novarel.exe"), env=dict(wine.env, **standins.env))
    return wine, process


class Run:
    """The stand-ins for one case, and the app's starts on them; ends everything it started."""

    def __init__(self, prefix, dist, host_build, work, display):
        self.prefix, self.dist, self.host_build, self.display = prefix, dist, host_build, display
        self.standins = StandIns(host_build, work, Wine(prefix, None, host_build))
        self.wine = None
        self.process = None

    def start(self, config=None, fresh=True, display=None):
        """Starts the app afresh (ending one still running), on `display` or the run's own."""
        self.stop()
        self.wine, self.process = start_on_standins(self.prefix, self.dist, self.host_build,
                                                    display or self.display, self.standins, config, fresh)
        return self.wine

    def stop(self):
        if self.process is None:
            return
        self.wine.end()
        self.process.wait(timeout=60)
        self.process = None

    def close(self):
        try:
            self.stop()
        finally:
            self.standins.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def sign_in_shown(wine):
    """The sign-in screen is up: the start-up finished signed out and the guest settings came."""
    log = app_log(wine)
    return "setup ===>" in log and "[GET guestCommConfig] 200" in log and app_window(wine.env)


def sign_in(wine, standins, remember=False):
    """Signs in with the demo account by mouse and keyboard, as a user does."""
    window = app_window(wine.env)
    email, password = standins.demo_account()
    # Remember me first: Enter sends the form from a text field, and a click on the box would
    # leave the focus on the box, where Enter does nothing.
    if remember:
        click_control(wine.env, window, lambda size: sign_in_spot(size, "remember"))
    click_control(wine.env, window, lambda size: sign_in_spot(size, "email"))
    type_text(wine.env, email)
    click_control(wine.env, window, lambda size: sign_in_spot(size, "password"))
    type_text(wine.env, password)
    xdotool(wine.env, "key", "Return")


# Logged once the signed-in app has the account's subscription, checked by the engine: after
# a sign-in, or a start that comes back signed in.
SUBSCRIPTION_VALIDATED = "downloadSubscribe: validate success"


def signed_in_home(wine):
    return SUBSCRIPTION_VALIDATED in app_log(wine)


def case_sign_in(prefix, dist, host_build, work, display):
    """The app starts on the stand-ins, shows the sign-in screen, signs in and lands on home."""
    with Run(prefix, dist, host_build, work, display) as run:
        wine = run.start()
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts and shows the sign-in screen")
        shot = os.path.join(work, "sign-in.png")
        check(grab_drawn(wine, shot), "the sign-in screen is drawn (%s)" % shot)
        window = app_window(wine.env)
        check(window and window_size(wine.env, window) == (680, 580), "the window has its default size")
        sign_in(wine, run.standins)
        check(wait_for(lambda: signed_in_home(wine), timeout=90),
              "signing in lands on home, where the engine validated the subscription")
        shot = os.path.join(work, "home.png")
        check(grab_drawn(wine, shot), "the home screen is drawn (%s)" % shot)
        # The listener starts a second after the window; by home it has long been running.
        check("network changes are not reported" not in app_log(wine),
              "the app listens for the system's network changes")
        if failures:
            print(output_of(run.process))
            print(app_log(wine)[-4000:])


def case_second_instance(prefix, dist, host_build, work, display):
    """A second start ends with exit code 0 and shows nothing: the first instance's hidden
    window stays hidden."""
    with Run(prefix, dist, host_build, work, display) as run:
        wine = run.start()
        first = run.process
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the first instance shows the sign-in screen")
        window = app_window(wine.env)
        width = window_size(wine.env, window)[0]
        # Closing the window keeps the app running in the tray, its window hidden.
        click_in(wine.env, window, width - CLOSE_FROM_RIGHT[0], CLOSE_FROM_RIGHT[1])
        check(wait_for(lambda: app_window(wine.env) is None, timeout=20), "Close hides the window")
        second = wine.start(os.path.join(dist, "novarel.exe"), env=dict(wine.env, **run.standins.env))
        try:
            code = second.wait(timeout=90)
        except subprocess.TimeoutExpired:
            second.kill()
            code = None
        check(code == 0, "the second instance ends with exit code 0 (got %s)" % code)
        # Nothing is brought forward: no window of either instance shows meanwhile.
        check(wait_for(lambda: app_window(wine.env), timeout=10) is None, "the first instance's window stays hidden")
        check(first.poll() is None, "the first instance keeps running")
        if failures:
            print(output_of(first))


RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"


def case_start_at_login(prefix, dist, host_build, work, display):
    """Start at login on: the Run value is the quoted path of the program; off: it is gone."""
    expected = '"%s"' % prefix.windows_path(os.path.join(dist, "novarel.exe"))
    with Run(prefix, dist, host_build, work, display) as run:
        check(Wine(prefix, None, host_build).registry_value(RUN_KEY, "Novarel") is None,
              "no Run value is left from before")
        for wanted in (True, False):
            wine = run.start({"appSettingProps": {"autoLaunch": wanted}})
            check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts")
            if wanted:
                value = wait_for(lambda: wine.registry_value(RUN_KEY, "Novarel"), timeout=30)
                check(value == expected, "the Run value is the quoted path %s (got %s)" % (expected, value))
            else:
                check(wait_for(lambda: wine.registry_value(RUN_KEY, "Novarel") is None, timeout=30),
                      "with start at login off the Run value is removed")


def case_window_placement(prefix, dist, host_build, work, display):
    """The stored size and position are restored; a move by the title bar is stored."""
    stored = {"windowProps": {"width": 720, "height": 600, "left": 100, "top": 60}}
    with Run(prefix, dist, host_build, work, display) as run:
        wine = run.start(stored)
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts")
        window = app_window(wine.env)
        check(window_geometry(wine.env, window) == (100, 60, 720, 600),
              "the window opens at the stored place and size (got %s)" % (window_geometry(wine.env, window),))
        # A real drag of the title bar, away from its buttons.
        xdotool(wine.env, "mousemove", "--window", window, "200", "20")
        xdotool(wine.env, "mousedown", "1")
        for step in range(1, 11):
            xdotool(wine.env, "mousemove", str(300 + 20 * step), str(80 + 10 * step))
            time.sleep(0.05)
        xdotool(wine.env, "mouseup", "1")
        moved = wait_for(lambda: window_geometry(wine.env, window)[:2] != (100, 60), timeout=10)
        check(moved, "dragging the title bar moves the window")
        place = window_geometry(wine.env, window)

        def stored_place():
            props = (read_preferences(wine) or {}).get("windowProps", {})
            return (props.get("left"), props.get("top")) == place[:2]
        check(wait_for(stored_place, timeout=20), "the new position %s is stored" % (place[:2],))

        wine = run.start(fresh=False)
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts again")
        window = app_window(wine.env)
        check(window_geometry(wine.env, window) == place, "the window reopens where it was left (%s, got %s)"
              % (place, window_geometry(wine.env, window)))


INTERNET_SETTINGS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"


def system_proxy(wine):
    # Wine 8 keeps the per-connection bypass list in the calling process only (it never
    # reaches "ProxyOverride"), so the flags and the server are what another program sees.
    return {name: wine.registry_value(INTERNET_SETTINGS, name) for name in ("ProxyEnable", "ProxyServer")}


def case_system_proxy(prefix, dist, host_build, work, display):
    """Started, the WinINet settings point at the engine's mixed port; stopped, they no longer do."""
    wanted = {"ProxyEnable": "0x1", "ProxyServer": "127.0.0.1:7890"}
    with Run(prefix, dist, host_build, work, display) as run:
        before = system_proxy(Wine(prefix, None, host_build))
        check(before["ProxyServer"] is None and before["ProxyEnable"] in (None, "0x0"),
              "no system proxy is set from before (got %s)" % before)
        wine = run.start()
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts")
        sign_in(wine, run.standins)
        check(wait_for(lambda: signed_in_home(wine), timeout=90), "signing in lands on home")
        check(grab_drawn(wine, os.path.join(work, "home.png")), "the home screen is drawn")
        window = app_window(wine.env)
        click_control(wine.env, window, start_button_spot)
        started = wait_for(lambda: system_proxy(wine) == wanted, timeout=60)
        check(started, "started, the system proxy is %s (got %s)" % (wanted, system_proxy(wine)))
        click_control(wine.env, window, start_button_spot)
        stopped = wait_for(lambda: system_proxy(wine)["ProxyEnable"] in (None, "0x0")
                           and system_proxy(wine)["ProxyServer"] != wanted["ProxyServer"], timeout=60)
        check(stopped, "stopped, the system proxy is off and no longer names the app (got %s)" % system_proxy(wine))
        if failures:
            print(app_log(wine)[-4000:])


def case_proxy_mode(prefix, dist, host_build, work, display):
    """With direct connections refused, the panel is reached through the built-in proxy: the
    library's requests go through WinHTTP's named proxy, with its credentials, to loopback."""
    with Run(prefix, dist, host_build, work, display) as run:
        run.standins.env["NOVAREL_HUB_SWITCHES"] = "block_direct"
        wine = run.start()
        check(wait_for(lambda: sign_in_shown(wine), timeout=120),
              "the guest settings come through the proxy and the sign-in screen shows")
        check(grab_drawn(wine, os.path.join(work, "sign-in.png")), "the sign-in screen is drawn")
        sign_in(wine, run.standins)
        check(wait_for(lambda: signed_in_home(wine), timeout=90), "signing in through the proxy lands on home")
        log = app_log(wine)
        check("[Mode] resolved builtinProxy" in log, "the library reports the requests went through the proxy")
        if failures:
            print(log[-4000:])


CASES = {"hub_missing": case_hub_missing, "sign_in": case_sign_in, "second_instance": case_second_instance,
         "start_at_login": case_start_at_login, "window_placement": case_window_placement,
         "system_proxy": case_system_proxy, "proxy_mode": case_proxy_mode}


def main():
    case, dist, host_build, work, prefix_path = sys.argv[1:6]
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with SharedPrefix(prefix_path, work) as prefix:
        display = Display()
        try:
            CASES[case](prefix, os.path.abspath(dist), os.path.abspath(host_build), work, display)
        finally:
            display.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
