#!/usr/bin/env python3
"""Journeys through the settings screens, over the accessibility bus with real mouse clicks
and key presses (synthetic X input at each widget's place on the screen).

    journeys_settings.py APP SHELL_HOST

The screens run in the shell host over a live state container (--cells); the host prints
every change of the configuration, which is what the app saves and assembles the engine's
configuration from.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import pyatspi

import app_session
import journeys
from journeys import check, find, find_all, wait_for
from user_input import centre, checked, click, key, select_all, type_text


def row(app, name):
    """The settings row of that title: the widest shown node of the name (its switch, of the
    same name, is narrower)."""
    def widest():
        nodes = find_all(app, None, name)
        if not nodes:
            return None
        return max(nodes, key=lambda n: n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width)
    return wait_for(widest, timeout=10)


def configs(host):
    """Every configuration the host printed so far, oldest first."""
    host.output_file.flush()
    host.output_file.seek(0)
    found = []
    for line in host.output_file.read().splitlines():
        if line.startswith("config "):
            try:
                found.append(json.loads(line[len("config "):]))
            except ValueError:
                pass
    host.output_file.seek(0, os.SEEK_END)
    return found


def latest(host, pick):
    values = configs(host)
    return pick(values[-1]) if values else None


def start_host(host_path, env, location, *extra):
    host = journeys.start([host_path, "--cells", "--push", location] + list(extra), env)
    app = wait_for(lambda: journeys.application("NovarelShellHost"))
    if app is None:
        journeys.show_output(host, "the shell host")
    return host, app


def end_host(host):
    host.terminate()
    try:
        host.wait(timeout=10)
    except subprocess.TimeoutExpired:
        host.kill()
        host.wait()


def journey_ports(host_path, env):
    """The port row opens the port dialog; a new mixed port typed and submitted with Enter is
    stored, and the row shows it."""
    host, app = start_host(host_path, env, "/config")
    if app is None:
        return
    port = row(app, "Port")
    check(port is not None and port.description == "7890", "the port row shows the mixed port 7890")
    click(port)
    field = wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Mixed Port"), timeout=10)
    check(field is not None, "a click on the port row opens the port dialog")
    if field is None:
        end_host(host)
        return
    click(field)
    select_all()
    type_text("80")
    key("Return")
    time.sleep(0.5)
    check(find(app, pyatspi.ROLE_TEXT, "Mixed Port") is not None, "a port outside 1024 to 49151 keeps the dialog open")
    check(latest(host, lambda c: c["patchClashConfig"]["mixed-port"]) in (None, 7890), "and stores nothing")
    select_all()
    type_text("7899")
    key("Return")
    check(wait_for(lambda: latest(host, lambda c: c["patchClashConfig"]["mixed-port"]) == 7899),
          "Enter stores the new mixed port")
    check(wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Mixed Port") is None, timeout=5) is True,
          "and closes the dialog")
    check(wait_for(lambda: row(app, "Port").description == "7899"), "the port row shows 7899")
    end_host(host)


def journey_dns(host_path, env):
    """Turning the DNS override on with a click and the DNS status off with the keyboard."""
    host, app = start_host(host_path, env, "/dns")
    if app is None:
        return
    override = row(app, "Override Dns")
    check(override is not None, "the DNS page shows the override row")
    if override is None:
        end_host(host)
        return
    click(override)
    check(wait_for(lambda: latest(host, lambda c: c["overrideDns"]) is True), "a click turns the DNS override on")
    # The row keeps the keyboard focus after it was flipped: Space flips it back.
    key("space")
    check(wait_for(lambda: latest(host, lambda c: c["overrideDns"]) is False), "Space on the focused row turns it off")
    key("space")
    check(wait_for(lambda: latest(host, lambda c: c["overrideDns"]) is True), "and on again")
    check(latest(host, lambda c: c["patchClashConfig"]["dns"]["enable"]) is True, "the DNS section stays enabled")
    end_host(host)


def journey_language(host_path, env):
    """Switch the language to Chinese and back through the options dialog."""
    host, app = start_host(host_path, env, "/application-settings")
    if app is None:
        return
    language = row(app, "Language")
    check(language is not None and language.description == "Default", "the language row reads Default")
    if language is None:
        end_host(host)
        return
    click(language)
    chinese = wait_for(lambda: find(app, None, "Simplified Chinese"), timeout=10)
    check(chinese is not None, "the language dialog offers Simplified Chinese")
    if chinese is None:
        end_host(host)
        return
    click(chinese)
    check(wait_for(lambda: latest(host, lambda c: c["appSettingProps"].get("locale")) == "zh_CN"),
          "choosing it stores zh_CN")
    chinese_row = row(app, "语言")
    check(chinese_row is not None, "the page speaks Chinese at once")
    if chinese_row is None:
        end_host(host)
        return
    click(chinese_row)
    # Dismissing the dialog with Escape keeps the language.
    check(wait_for(lambda: find(app, None, "英语"), timeout=10) is not None, "the dialog opens in Chinese")
    key("Escape")
    time.sleep(0.8)
    check(latest(host, lambda c: c["appSettingProps"].get("locale")) == "zh_CN", "Escape keeps the language")
    click(row(app, "语言"))
    english = wait_for(lambda: find(app, None, "英语"), timeout=10)
    if english is not None:
        click(english)
    check(wait_for(lambda: latest(host, lambda c: c["appSettingProps"].get("locale")) == "en"), "choosing English stores en")
    check(row(app, "Language") is not None, "and the page speaks English again")
    end_host(host)


def png_pixel(path, x, y):
    """The RGB of one pixel of an 8-bit RGB or RGBA PNG (no palette)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 8
    idat = b""
    width = height = channels = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    offset = 0
    for line in range(height):
        kind = raw[offset]
        current = bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = current[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                current[i] = (current[i] + left) & 0xFF
            elif kind == 2:
                current[i] = (current[i] + up) & 0xFF
            elif kind == 3:
                current[i] = (current[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                current[i] = (current[i] + pred) & 0xFF
        if line == y:
            return tuple(current[x * channels:x * channels + 3])
        previous = current
    return None


def journey_theme(host_path, env):
    """Pick another theme colour on the theme page: the stored colour and the scheme change."""
    grab = os.path.join(os.path.dirname(host_path), "screen_grab")
    host, app = start_host(host_path, env, "/application-settings")
    if app is None:
        return
    theme = row(app, "Theme")
    check(theme is not None, "the application page offers the theme page")
    if theme is None:
        end_host(host)
        return
    click(theme)
    blue = wait_for(lambda: find(app, pyatspi.ROLE_RADIO_BUTTON, "Blue #03A9F4"), timeout=10)
    check(blue is not None, "the theme page shows the preset colours, read as one choice by colour name")
    tab = find(app, pyatspi.ROLE_PAGE_TAB, "Settings")
    if blue is None or tab is None:
        end_host(host)
        return
    # The selected branch's indicator is drawn in the scheme's colours.
    x, y = centre(tab)
    before = os.path.join(tempfile.mkdtemp(), "before.png")
    after = os.path.join(tempfile.mkdtemp(), "after.png")
    subprocess.run([grab, before], check=True, env=env)
    click(blue)
    check(wait_for(lambda: latest(host, lambda c: c["themeProps"].get("primaryColor")) == 0xFF03A9F4),
          "a click on the blue square stores it as the primary colour")
    check(wait_for(lambda: checked(find(app, pyatspi.ROLE_RADIO_BUTTON, "Blue #03A9F4")), timeout=10),
          "and the blue square reads as the checked one")
    time.sleep(0.8)
    subprocess.run([grab, after], check=True, env=env)
    sample = (x, y - 12)
    colour_before, colour_after = png_pixel(before, *sample), png_pixel(after, *sample)
    check(colour_before != colour_after,
          "the scheme changed on the screen (%s then %s)" % (colour_before, colour_after))
    end_host(host)


def main():
    app_path, host_path = sys.argv[1], sys.argv[2]
    del app_path  # the settings screens run in the host; the app needs the user centre to reach them
    env = app_session.fresh_env("novarel-settings-journey-")
    journey_ports(host_path, env)
    journey_dns(host_path, env)
    journey_language(host_path, env)
    journey_theme(host_path, env)
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
