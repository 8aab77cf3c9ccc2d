"""The one Wine prefix that the Windows app's tests, its screenshots and its start-up measure
share in turn. A fresh prefix takes some 700 MB and half a minute to make, so a build makes
one and keeps it, with a copy of its registry as it was made.

Whoever runs Wine there holds the prefix's lock for the whole time. Taking it puts the
registry back as it was made, so nothing an earlier user left (the start-at-login value, the
proxy settings, trusted roots) is seen by the next, and points the roaming application data
folder into the taker's own folder, so each has the app's files to itself. The prefix's
registry names one fixed folder for that, a link beside the prefix that each taker points at
its own: changing the registry for each would start Wine once more, some ten seconds.
"""
import fcntl
import os
import shutil
import subprocess
import time

REGISTRY_FILES = ("system.reg", "user.reg", "userdef.reg")
# What the prefix was made by: another Wine makes it anew rather than half-update it.
MADE_BY_FILE = "novarel-made-by"
PRISTINE_DIR = "novarel-pristine-registry"
USER_SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"
# Without a tray on the X server Wine shows tray icons in a small window of its own at the
# screen's top-left, over the app's window; Wine's own setting keeps that window hidden.
X11_DRIVER = "HKCU\\Software\\Wine\\X11 Driver"
# How long a user waits for another to finish with the prefix (the screenshot script runs
# for a quarter of an hour or so).
LOCK_WAIT_SECONDS = 3600


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=60).stdout.strip()


class SharedPrefix:
    """`with SharedPrefix(path, own_folder) as prefix:` runs Wine in the shared prefix at
    `path` with the app's data under `own_folder`; `prefix.env` is the environment for it."""

    def __init__(self, path, own_folder):
        self.path = os.path.abspath(path)
        self.own_folder = os.path.abspath(own_folder)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WINEPATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM",
                                 "QT_QPA_PLATFORM_PLUGIN_PATH")}
        self.env.update({"WINEPREFIX": self.path, "WINEDEBUG": "-all", "WINEARCH": "win64",
                         # No Mono or Gecko installer dialogs in a fresh prefix.
                         "WINEDLLOVERRIDES": "mscoree,mshtml="})
        # Qt keeps the app's data in <roaming application data>/Novarel.
        self.app_data = os.path.join(self.own_folder, "AppData")
        self.app_home = os.path.join(self.app_data, "Novarel")
        self._lock = None
        self._app_data_link = self.path + "-appdata"

    def __enter__(self):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        os.makedirs(self.own_folder, exist_ok=True)
        self._lock = open(self.path + ".lock", "a")
        deadline = time.monotonic() + LOCK_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    self._lock.close()
                    raise RuntimeError("the Wine prefix %s stayed busy" % self.path)
                time.sleep(1)
        try:
            # Whatever a user killed half-way left running ends before the registry is read.
            self.end_wine()
            if not self._made():
                self._make()
            self._reset()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_):
        try:
            self.end_wine()
        finally:
            self._lock.close()
            self._lock = None

    def end_wine(self):
        """Ends every Wine process of the prefix and waits until its server has saved the registry."""
        if not os.path.isdir(self.path):
            return
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def windows_path(self, path):
        """A path of this machine as the prefix's programs name it (its Z: drive is /)."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def reg(self, *args):
        out = subprocess.run(["wine", "reg", *args], env=self.env, capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise RuntimeError("wine reg %s failed: %s%s" % (" ".join(args[:2]), out.stdout, out.stderr))
        return out

    def _made(self):
        try:
            with open(os.path.join(self.path, MADE_BY_FILE), encoding="utf-8") as f:
                made_by = f.read().strip()
        except OSError:
            return False
        return made_by == wine_version() and all(
            os.path.isfile(os.path.join(self.path, PRISTINE_DIR, name)) for name in REGISTRY_FILES)

    def _make(self):
        shutil.rmtree(self.path, ignore_errors=True)
        subprocess.run(["wineboot", "-i"], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        self.reg("add", X11_DRIVER, "/v", "ShowSystray", "/t", "REG_SZ", "/d", "n", "/f")
        self.reg("add", USER_SHELL_FOLDERS, "/v", "AppData", "/t", "REG_EXPAND_SZ", "/d",
                 self.windows_path(self._app_data_link), "/f")
        self.end_wine()
        pristine = os.path.join(self.path, PRISTINE_DIR)
        os.makedirs(pristine)
        for name in REGISTRY_FILES:
            shutil.copy2(os.path.join(self.path, name), pristine)
        # Written last: a prefix whose making was cut short is made again.
        with open(os.path.join(self.path, MADE_BY_FILE), "w", encoding="utf-8") as f:
            f.write(wine_version() + "\n")

    def _reset(self):
        for name in REGISTRY_FILES:
            shutil.copy2(os.path.join(self.path, PRISTINE_DIR, name), os.path.join(self.path, name))
        users = os.path.join(self.path, "drive_c", "users")
        for user in os.listdir(users):
            temp = os.path.join(users, user, "AppData", "Local", "Temp")
            for name in os.listdir(temp) if os.path.isdir(temp) else ():
                entry = os.path.join(temp, name)
                if os.path.isdir(entry) and not os.path.islink(entry):
                    shutil.rmtree(entry, ignore_errors=True)
                else:
                    os.remove(entry)
        os.makedirs(self.app_data, exist_ok=True)
        swapped = self._app_data_link + ".new"
        if os.path.lexists(swapped):
            os.remove(swapped)
        os.symlink(self.app_data, swapped)
        os.replace(swapped, self._app_data_link)
