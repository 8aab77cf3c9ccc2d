#!/usr/bin/env python3
"""Pictures of the Windows app as Wine shows it, for review: the sign-in screen and the
signed-in shell, light and dark, 1280x800 and 480x800, English and Chinese.

    windows_screens.py DIST HOST_BUILD OUT

DIST is the installed folder, HOST_BUILD the Linux build (stand-in panel and mirrors, screen
grabber), OUT where the PNGs go. Each picture is taken on an X server of the picture's size;
the window size, theme and language are stored in the app's preferences before it starts.
"""
import json
import os
import shutil
import sys
import time

import wine_app as w

SIZES = ("1280x800", "480x800")
THEMES = ("light", "dark")
LOCALES = ("en", "zh_CN")
# The sign-in screen's Remember me, in a window of the default size.
REMEMBER_ME = (148, 380)


def preferences(theme, locale, size):
    width, height = (int(v) for v in size.split("x"))
    return {"appSettingProps": {"locale": locale}, "themeProps": {"themeMode": theme},
            "windowProps": {"width": width, "height": height, "top": 0, "left": 0}}


def run(dist, host_build, work, size, config, fresh, step):
    """Starts the app on an X server of `size` with `config` stored, runs `step(wine,
    stand-ins)` once the start-up settled, and ends everything."""
    display = w.Display(size)
    try:
        wine, standins, process = w.start_on_standins(dist, host_build, work, display, config, fresh)
        try:
            if not w.wait_for(lambda: "setup ===>" in w.app_log(wine) and w.app_window(wine.env), timeout=120):
                print("the app did not start at %s" % size, flush=True)
                return
            time.sleep(3)
            step(wine, standins)
        finally:
            wine.end()
            standins.close()
            process.wait(timeout=60)
    finally:
        display.close()


def merged(wine, extra):
    config = w.read_preferences(wine) or {}
    for key, value in extra.items():
        config[key] = dict(config.get(key, {}), **value) if isinstance(value, dict) else value
    return config


def main():
    dist, host_build, out = (os.path.abspath(p) for p in sys.argv[1:4])
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "work")

    def save(wine, name):
        path = os.path.join(out, name)
        wine.grab(path)
        print("saved " + path, flush=True)

    for theme in THEMES:
        for locale in LOCALES:
            tag = "%s-%s" % (theme, locale)
            for size in SIZES:
                run(dist, host_build, work, size, preferences(theme, locale, size), True,
                    lambda wine, _: save(wine, "windows-sign-in-%s-%s.png" % (size, tag)))

            # Signed in once, remembered, at the default size; then the shell at each size.
            def sign_in(wine, standins):
                window = w.app_window(wine.env)
                w.click_in(wine.env, window, *REMEMBER_ME)
                w.sign_in(wine, standins)
                w.wait_for(lambda: w.signed_in_home(wine), timeout=90)
                time.sleep(2)
            default = preferences(theme, locale, "680x580")
            run(dist, host_build, work, "1280x800", default, True, sign_in)
            for size in SIZES:
                display = w.Display(size)
                try:
                    config = merged(w.Wine(work, display, host_build), preferences(theme, locale, size))
                finally:
                    display.close()
                run(dist, host_build, work, size, config, False,
                    lambda wine, _: (time.sleep(3), save(wine, "windows-shell-%s-%s.png" % (size, tag))))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
