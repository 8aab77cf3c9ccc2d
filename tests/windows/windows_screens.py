#!/usr/bin/env python3
"""Pictures of the Windows app as Wine shows it, for review: the sign-in screen and the
signed-in shell, light and dark, 1280x800 and 480x800, English and Chinese.

    windows_screens.py DIST HOST_BUILD OUT PREFIX

DIST is the installed folder, HOST_BUILD the Linux build (stand-in panel and mirrors, screen
grabber), OUT where the PNGs go, PREFIX the Wine prefix the build's Wine tests share. Each
picture is taken on an X server of the picture's size; the window size, theme and language
are stored in the app's preferences before it starts. The shell is reached as a user does:
signed in once with Remember me ticked, then the app started again for each picture, which
comes back signed in. The stand-ins run throughout, so the panel still knows that sign-in and
the stored sign-in values can still be deciphered.
"""
import os
import shutil
import sys

import wine_app as w

SIZES = ("1280x800", "480x800")
THEMES = ("light", "dark")
LOCALES = ("en", "zh_CN")
DEFAULT_SIZE = "680x580"
# Page changes and the first paint of a screen animate for a short while after it is up, and
# a page still loading shows a turning spinner: a picture is kept once two grabs this far
# apart are the same.
SETTLE_SECONDS = 1.5
SETTLE_BOUND_SECONDS = 90


def preferences(theme, locale, size):
    width, height = (int(v) for v in size.split("x"))
    return {"appSettingProps": {"locale": locale}, "themeProps": {"themeMode": theme},
            "windowProps": {"width": width, "height": height, "top": 0, "left": 0}}


def settled(wine, path):
    """Grabs the screen until it shows something and stays the same between two grabs."""
    last = [None]

    def same_as_last():
        wine.grab(path)
        with open(path, "rb") as f:
            data = f.read()
        steady = data == last[0] and w.picture_has_content(path)
        last[0] = data
        return steady
    return bool(w.wait_for(same_as_last, timeout=SETTLE_BOUND_SECONDS, step=SETTLE_SECONDS))


def merged(config, extra):
    config = dict(config or {})
    for key, value in extra.items():
        config[key] = dict(config.get(key, {}), **value) if isinstance(value, dict) else value
    return config


def main():
    dist, host_build, out, prefix_path = (os.path.abspath(p) for p in sys.argv[1:5])
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "work")
    missing = []

    def save(wine, name):
        path = os.path.join(out, name)
        if settled(wine, path):
            print("saved " + path, flush=True)
        else:
            missing.append(name + " (the screen stayed blank or kept changing)")

    with w.SharedPrefix(prefix_path, work) as prefix:
        displays = {}
        try:
            for size in SIZES:
                displays[size] = w.Display(size)
            with w.Run(prefix, dist, host_build, work, displays["1280x800"]) as run:
                for theme in THEMES:
                    for locale in LOCALES:
                        tag = "%s-%s" % (theme, locale)
                        for size in SIZES:
                            wine = run.start(preferences(theme, locale, size), display=displays[size])
                            if w.wait_for(lambda: w.sign_in_shown(wine), timeout=120):
                                save(wine, "windows-sign-in-%s-%s.png" % (size, tag))
                            else:
                                missing.append("sign-in %s %s: the app did not start" % (size, tag))

                        # Signed in once at the default size, remembered; then the shell at each size.
                        wine = run.start(preferences(theme, locale, DEFAULT_SIZE))
                        if not (w.wait_for(lambda: w.sign_in_shown(wine), timeout=120)
                                and w.grab_drawn(wine, os.path.join(work, "before-sign-in.png"))):
                            missing.append("shell %s: the app did not start" % tag)
                            continue
                        w.sign_in(wine, run.standins, remember=True)
                        if not w.wait_for(lambda: w.signed_in_home(wine), timeout=90):
                            missing.append("shell %s: signing in did not reach home" % tag)
                            continue
                        for size in SIZES:
                            run.stop()
                            config = merged(w.read_preferences(wine), preferences(theme, locale, size))
                            wine = run.start(config, fresh=False, display=displays[size])
                            if w.wait_for(lambda: w.signed_in_home(wine), timeout=120):
                                save(wine, "windows-shell-%s-%s.png" % (size, tag))
                            else:
                                missing.append("shell %s %s: the app did not come back signed in" % (size, tag))
        finally:
            for display in displays.values():
                display.close()
    for what in missing:
        print("not taken: " + what, flush=True)
    if missing:
        print("the app's data and the stand-ins' output are kept in " + work, flush=True)
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
