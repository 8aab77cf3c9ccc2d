#!/usr/bin/env python3
"""Start to first frame under Wine: the app from its installable folder beside a bare Qt
window built the same way (same Qt, same compiler and flags), each started RUNS times in a
warm Wine prefix after one unmeasured start, each time on a Wine already up (its server and
its own processes started beforehand, untimed). Prints the median and the spread in ms.

    measure_start.py DIST BARE_WINDOW_EXE HOST_BUILD WORK PREFIX [RUNS]

PREFIX is the Wine prefix the build's Wine tests share (wine_prefix.py).
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

import wine_app as w


def boot(env):
    """Brings Wine's own processes up and keeps its server running, so that what is timed is
    the program's start, as on a Windows that is already up, not Wine's."""
    subprocess.run(["wineserver", "-p"], env=env, timeout=60)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=180, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def first_frame_ms(wine, program, env):
    boot(env)
    started = time.monotonic()
    process = subprocess.Popen(["wine", program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, cwd=os.path.dirname(program))
    elapsed = None
    for line in process.stdout:
        if line.strip() == "first-frame":
            elapsed = (time.monotonic() - started) * 1000
            break
    wine.end()
    process.wait(timeout=60)
    return elapsed


def main():
    dist, bare, host_build, work, prefix_path = (os.path.abspath(p) for p in sys.argv[1:6])
    runs = int(sys.argv[6]) if len(sys.argv) > 6 else 5
    os.makedirs(work, exist_ok=True)
    # The bare window runs from a copy of the folder, so both load the same DLLs the same way.
    folder = os.path.join(work, "bare")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(dist, folder)
    shutil.copy(bare, folder)
    with w.SharedPrefix(prefix_path, work) as prefix:
        display = w.Display()
        try:
            wine = w.Wine(prefix, display, host_build)
            standins = w.StandIns(host_build, work, wine)
            app_env = dict(wine.env, NOVAREL_REPORT_FIRST_FRAME="1", **standins.env)
            try:
                for name, program, env in (("novarel.exe", os.path.join(dist, "novarel.exe"), app_env),
                                           ("bare Qt window", os.path.join(folder, os.path.basename(bare)),
                                            wine.env)):
                    first_frame_ms(wine, program, env)
                    times = [first_frame_ms(wine, program, env) for _ in range(runs)]
                    times = [t for t in times if t is not None]
                    if not times:
                        print("%s: no first frame" % name)
                        continue
                    print("%s: start to first frame median %.0f ms (min %.0f, max %.0f, %d runs)"
                          % (name, statistics.median(times), min(times), max(times), len(times)), flush=True)
            finally:
                standins.close()
        finally:
            display.close()


if __name__ == "__main__":
    main()
