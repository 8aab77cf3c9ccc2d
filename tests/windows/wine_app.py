#!/usr/bin/env python3
"""The Windows app under Wine, from its installable folder, on a private X server.

    wine_app.py CASE DIST HOST_BUILD WORK

DIST is the installed folder (novarel.exe and what it needs, nothing from this machine's Qt);
HOST_BUILD the Linux build whose stand-in panel and mirrors serve the app over loopback and
whose screen_grab saves the screen; WORK a folder of this test's own (Wine prefix, copies).
The app gets no WINEPATH and no QT_PLUGIN_PATH: what it loads comes from DIST alone.
Input is synthetic X input (xdotool): real key presses and clicks at the window's position.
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
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp"],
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
    def __init__(self, work, display, host_build):
        os.makedirs(work, exist_ok=True)
        self.prefix = os.path.join(work, "prefix")
        self.host_build = host_build
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WINEPATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM", "QT_QPA_PLATFORM_PLUGIN_PATH")}
        self.env.update({"WINEPREFIX": self.prefix, "WINEDEBUG": "-all", "DISPLAY": display.name,
                         # No Mono or Gecko installer dialogs in a fresh prefix.
                         "WINEDLLOVERRIDES": "mscoree,mshtml=", "WINEARCH": "win64"})
        if not os.path.isdir(os.path.join(self.prefix, "drive_c")):
            subprocess.run(["wineboot", "-i"], env=self.env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=240)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=240)
        users = os.path.join(self.prefix, "drive_c", "users")
        user = next(u for u in sorted(os.listdir(users)) if u != "Public")
        self.app_home = os.path.join(users, user, "AppData", "Roaming", "Novarel")

    def windows_path(self, path):
        out = subprocess.run(["winepath", "-w", path], env=self.env, capture_output=True, text=True, timeout=60)
        return out.stdout.strip()

    def start(self, program, args=(), env=None):
        out = tempfile.TemporaryFile(mode="w+")
        process = subprocess.Popen(["wine", program, *args], env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                                   text=True, cwd=os.path.dirname(program))
        process.output_file = out
        return process

    def run(self, args, timeout=60):
        return subprocess.run(["wine", *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def end(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)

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
    os.makedirs(wine.app_home, exist_ok=True)
    with open(os.path.join(wine.app_home, "preferences.json"), "w", encoding="utf-8") as store:
        json.dump({"version": 1, "config": json.dumps(config)}, store)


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
        key_file = os.path.join(self.state, "hub.key")
        self.processes = []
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

def case_hub_missing(dist, host_build, work, display):
    """Without hub.dll the app shows the start-up error screen, not a crash."""
    folder = os.path.join(work, "app")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(dist, folder)
    os.remove(os.path.join(folder, "hub.dll"))
    wine = Wine(work, display, host_build)
    process = wine.start(os.path.join(folder, "novarel.exe"))
    window = wait_for(lambda: app_window(wine.env), timeout=90)
    check(window is not None, "a window appears")
    time.sleep(2)
    shot = os.path.join(work, "hub-missing.png")
    wine.grab(shot)
    check(picture_has_content(shot), "the screen shows the error screen, not a blank window (%s)" % shot)
    check(process.poll() is None, "the app keeps running to show the error")
    wine.end()
    process.wait(timeout=60)
    if failures:
        print(output_of(process))


# Where the sign-in screen's controls lie in a window of the default size (680x580), from its
# top-left corner: the form is laid out from the top, centred.
SIGN_IN_SIZE = (680, 580)
EMAIL_FIELD = (340, 237)
PASSWORD_FIELD = (340, 324)


def click_in(env, window, x, y):
    xdotool(env, "mousemove", "--window", window, str(x), str(y))
    time.sleep(0.2)
    xdotool(env, "click", "1")


def type_text(env, text):
    xdotool(env, "type", "--delay", "40", text)


def start_on_standins(dist, host_build, work, display, config=None, fresh=True):
    """Wine, the stand-ins and the app from DIST with stored preferences; (wine, stand-ins, process)."""
    wine = Wine(work, display, host_build)
    if fresh:
        shutil.rmtree(wine.app_home, ignore_errors=True)
    if config is not None:
        write_preferences(wine, config)
    standins = StandIns(host_build, work, wine)
    process = wine.start(os.path.join(dist, "novarel.exe"), env=dict(wine.env, **standins.env))
    return wine, standins, process


def sign_in_shown(wine):
    """The sign-in screen is up: the start-up finished signed out and the guest settings came."""
    log = app_log(wine)
    return "setup ===>" in log and "[GET guestCommConfig] 200" in log and app_window(wine.env)


def sign_in(wine, standins):
    """Signs in with the demo account by keyboard and mouse, as a user does."""
    window = app_window(wine.env)
    email, password = standins.demo_account()
    click_in(wine.env, window, *EMAIL_FIELD)
    type_text(wine.env, email)
    click_in(wine.env, window, *PASSWORD_FIELD)
    type_text(wine.env, password)
    xdotool(wine.env, "key", "Return")


def signed_in_home(wine):
    return "downloadSubscribe: validate success" in app_log(wine)


def case_sign_in(dist, host_build, work, display):
    """The app starts on the stand-ins, shows the sign-in screen, signs in and lands on home."""
    wine, standins, process = start_on_standins(dist, host_build, work, display)
    try:
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts and shows the sign-in screen")
        time.sleep(2)
        shot = os.path.join(work, "sign-in.png")
        wine.grab(shot)
        check(picture_has_content(shot), "the sign-in screen is drawn (%s)" % shot)
        window = app_window(wine.env)
        check(window and window_geometry(wine.env, window)[2:] == SIGN_IN_SIZE, "the window has its default size")
        sign_in(wine, standins)
        check(wait_for(lambda: signed_in_home(wine), timeout=90),
              "signing in lands on home, where the engine validated the subscription")
        time.sleep(3)
        shot = os.path.join(work, "home.png")
        wine.grab(shot)
        check(picture_has_content(shot), "the home screen is drawn (%s)" % shot)
    finally:
        wine.end()
        standins.close()
    process.wait(timeout=60)
    if failures:
        print(output_of(process))
        print(app_log(wine)[-4000:])


# The title bar's Close button, from the window's top-right corner.
CLOSE_FROM_RIGHT = (20, 20)


def case_second_instance(dist, host_build, work, display):
    """A second start ends with exit code 0 and brings the first instance's window back."""
    wine, standins, first = start_on_standins(dist, host_build, work, display)
    try:
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the first instance shows the sign-in screen")
        window = app_window(wine.env)
        width = window_geometry(wine.env, window)[2]
        # Closing the window keeps the app running in the tray, its window hidden.
        click_in(wine.env, window, width - CLOSE_FROM_RIGHT[0], CLOSE_FROM_RIGHT[1])
        check(wait_for(lambda: app_window(wine.env) is None, timeout=20), "Close hides the window")
        second = wine.start(os.path.join(dist, "novarel.exe"), env=dict(wine.env, **standins.env))
        try:
            code = second.wait(timeout=90)
        except subprocess.TimeoutExpired:
            second.kill()
            code = None
        check(code == 0, "the second instance ends with exit code 0 (got %s)" % code)
        check(wait_for(lambda: app_window(wine.env), timeout=20), "the first instance's window comes back to the front")
        check(first.poll() is None, "the first instance keeps running")
    finally:
        wine.end()
        standins.close()
    first.wait(timeout=60)
    if failures:
        print(output_of(first))


RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"


def case_start_at_login(dist, host_build, work, display):
    """Start at login on: the Run value is the quoted path of the program; off: it is gone."""
    wine = Wine(work, display, host_build)
    wine.run(["reg", "delete", RUN_KEY, "/v", "Novarel", "/f"])
    expected = '"%s"' % wine.windows_path(os.path.join(dist, "novarel.exe"))
    for wanted in (True, False):
        wine, standins, process = start_on_standins(dist, host_build, work, display,
                                                    {"appSettingProps": {"autoLaunch": wanted}})
        try:
            check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts")
            if wanted:
                value = wait_for(lambda: wine.registry_value(RUN_KEY, "Novarel"), timeout=30)
                check(value == expected, "the Run value is the quoted path %s (got %s)" % (expected, value))
            else:
                check(wait_for(lambda: wine.registry_value(RUN_KEY, "Novarel") is None, timeout=30),
                      "with start at login off the Run value is removed")
        finally:
            wine.end()
            standins.close()
        process.wait(timeout=60)


def case_window_placement(dist, host_build, work, display):
    """The stored size and position are restored; a move by the title bar is stored."""
    stored = {"windowProps": {"width": 720, "height": 600, "left": 100, "top": 60}}
    wine, standins, process = start_on_standins(dist, host_build, work, display, stored)
    try:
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
    finally:
        wine.end()
        standins.close()
    process.wait(timeout=60)
    wine, standins, process = start_on_standins(dist, host_build, work, display, fresh=False)
    try:
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts again")
        window = app_window(wine.env)
        check(window_geometry(wine.env, window) == place, "the window reopens where it was left (%s, got %s)"
              % (place, window_geometry(wine.env, window)))
    finally:
        wine.end()
        standins.close()
    process.wait(timeout=60)


INTERNET_SETTINGS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"
# The home page's Start proxy (and then Stop proxy) button in a window of the default size.
START_PROXY = (388, 513)


def system_proxy(wine):
    # Wine 8 keeps the per-connection bypass list in the calling process only (it never
    # reaches "ProxyOverride"), so the flags and the server are what another program sees.
    return {name: wine.registry_value(INTERNET_SETTINGS, name) for name in ("ProxyEnable", "ProxyServer")}


def case_system_proxy(dist, host_build, work, display):
    """Started, the WinINet settings point at the engine's mixed port; stopped, they no longer do."""
    wine = Wine(work, display, host_build)
    for name in ("ProxyEnable", "ProxyServer"):
        wine.run(["reg", "delete", INTERNET_SETTINGS, "/v", name, "/f"])
    wine, standins, process = start_on_standins(dist, host_build, work, display)
    wanted = {"ProxyEnable": "0x1", "ProxyServer": "127.0.0.1:7890"}
    try:
        check(wait_for(lambda: sign_in_shown(wine), timeout=120), "the app starts")
        sign_in(wine, standins)
        check(wait_for(lambda: signed_in_home(wine), timeout=90), "signing in lands on home")
        time.sleep(2)
        window = app_window(wine.env)
        click_in(wine.env, window, *START_PROXY)
        started = wait_for(lambda: system_proxy(wine) == wanted, timeout=60)
        check(started, "started, the system proxy is %s (got %s)" % (wanted, system_proxy(wine)))
        time.sleep(2)
        click_in(wine.env, window, *START_PROXY)
        stopped = wait_for(lambda: system_proxy(wine)["ProxyEnable"] in (None, "0x0")
                           and system_proxy(wine)["ProxyServer"] != wanted["ProxyServer"], timeout=60)
        check(stopped, "stopped, the system proxy is off and no longer names the app (got %s)" % system_proxy(wine))
    finally:
        wine.end()
        standins.close()
    process.wait(timeout=60)
    if failures:
        print(app_log(wine)[-4000:])


CASES = {"system_proxy": case_system_proxy, "hub_missing": case_hub_missing, "sign_in": case_sign_in, "second_instance": case_second_instance,
         "start_at_login": case_start_at_login, "window_placement": case_window_placement}


def main():
    case, dist, host_build, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    display = Display()
    try:
        CASES[case](os.path.abspath(dist), os.path.abspath(host_build), os.path.abspath(work), display)
    finally:
        display.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
