#!/usr/bin/env python3
"""The whole app under a heavy user's load: signed in on the stand-ins with a profile of 5,000
proxies (one group holding them all, and 50 groups of 100), the proxy started, logs on, 1,000
connections held open through the engine's listener while new ones keep coming (so log lines
and connection events flow), and the proxies page shown while the delay test of every proxy
runs. Prints the app's resident memory at its peak with the machine's load at that moment, and
its main thread's share of one core over that time (targets: at most 80 MB and 0.25 of a
core). scripts/run-benchmarks runs it once as the machine is and once with every processor
kept busy (bench/scripts/with-cpu-burner).

Runs inside run-journeys (private X server, D-Bus and accessibility bus, stand-in panel and
mirrors), which signs in through the real sign-in screen:
    run-journeys APP SHELL_HOST ../../../bench/scripts/whole_app.py
NOVAREL_WHOLE_APP_SECONDS sets how long the measurement runs from the delay test's start
(default 20); NOVAREL_WHOLE_APP_SMAPS names a file that gets the app's memory map at the end
of the measurement (what each mapping holds resident), to see where the memory goes.
"""
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests", "journeys"))

import pyatspi  # noqa: E402

import journeys  # noqa: E402
import journeys_logs  # noqa: E402
from journeys import find, wait_for  # noqa: E402

PROXIES = 5000
GROUPS = 50
HELD_CONNECTIONS = 1000
NEW_CONNECTIONS_PER_SECOND = 50
TICK = os.sysconf("SC_CLK_TCK")


def profile():
    """5,000 proxies on the panel's three loopback listeners, a group of them all first (its
    tab is the one shown), then 50 groups of 100."""
    names = ["Node %04d" % i for i in range(PROXIES)]
    lines = ["mixed-port: 7890", "mode: rule", "log-level: info", "proxies:"]
    lines += ['  - {name: "%s", type: http, server: 127.0.0.1, port: @PORT%d@}' % (n, i % 3) for i, n in enumerate(names)]
    lines.append("proxy-groups:")
    quoted = lambda members: ", ".join('"%s"' % m for m in members)  # noqa: E731
    lines.append('  - {name: "Every node", type: select, proxies: [%s]}' % quoted(names))
    per = PROXIES // GROUPS
    for g in range(GROUPS):
        lines.append('  - {name: "Region %02d", type: select, proxies: [%s]}' % (g, quoted(names[g * per:(g + 1) * per])))
    lines += ["rules:", "  - MATCH,Every node", ""]
    return "\n".join(lines)


def start_panel(app_path, state):
    """A stand-in panel serving the profile; the process and its base URL."""
    path = os.path.join(state, "profile.yaml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(profile())
    out = open(os.path.join(state, "panel.out"), "w+")
    panel = subprocess.Popen([os.path.join(os.path.dirname(app_path), "novarel-panel"), "--profile", path],
                             stdout=out, stderr=subprocess.STDOUT, text=True)
    for _ in range(100):
        out.seek(0)
        for line in out.read().splitlines():
            if line.startswith("NOVAREL_PANEL_URL="):
                return panel, line.split("=", 1)[1]
        time.sleep(0.1)
    return panel, None


def resident_kb(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main_thread_seconds(pid):
    """CPU time of the main thread (the one whose id is the process's)."""
    with open("/proc/%d/task/%d/stat" % (pid, pid), encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def load():
    """The load averages over 1, 5 and 15 minutes."""
    return " ".join(open("/proc/loadavg").read().split()[:3])


class Traffic(threading.Thread):
    """Holds HELD_CONNECTIONS connections open through the engine's listener and replaces the
    oldest with a new one NEW_CONNECTIONS_PER_SECOND times a second."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.running = True
        self.held = []
        self.opened = 0
        self.failed = 0

    def open_one(self):
        try:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=2)
            s.sendall(b"whole-app benchmark traffic\n")
            self.held.append(s)
            self.opened += 1
        except OSError:
            self.failed += 1

    def run(self):
        while self.running and len(self.held) < HELD_CONNECTIONS:
            self.open_one()
        next_at = time.monotonic()
        while self.running:
            self.held.pop(0).close()
            self.open_one()
            next_at += 1.0 / NEW_CONNECTIONS_PER_SECOND
            time.sleep(max(0.0, next_at - time.monotonic()))
        for s in self.held:
            s.close()


def main():
    app_path = sys.argv[1]
    # A thousand held connections take two thousand descriptors in the engine (each with its
    # upstream) and a thousand here; the app and the engine inherit the raised limit.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    seconds = max(5.0, float(os.environ.get("NOVAREL_WHOLE_APP_SECONDS", "20")))
    state = tempfile.mkdtemp(prefix="novarel-whole-app-")
    panel, url = start_panel(app_path, state)
    if url is None:
        print("whole-app: the stand-in panel did not start", flush=True)
        panel.kill()
        return 1
    base = dict(os.environ)
    base.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                 "NO_AT_BRIDGE": "0", "NOVAREL_PANEL_URL": url})
    port = journeys_logs.free_port()
    env = journeys_logs.fresh_env(base, {"patchClashConfig": {"mixed-port": port},
                                         "appSettingProps": {"openLogs": True}})
    process, app = journeys_logs.sign_in(app_path, env)
    traffic = None
    try:
        if app is None:
            return 1
        start = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Start proxy"), timeout=60)
        if start is None:
            print("whole-app: home offers no Start proxy button", flush=True)
            return 1
        # The proxy starts on the profile once its groups are read: the node card shows the
        # first group's choice then.
        wait_for(lambda: find(app, pyatspi.ROLE_LABEL, "Node 0000"), timeout=120)
        journeys_logs.click(start)
        # A profile of this size takes a while to assemble and load on a busy machine.
        if wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Stop proxy"), timeout=120) is None or \
                not wait_for(lambda: socket.create_connection(("127.0.0.1", port), timeout=1).close() or True, timeout=60):
            print("whole-app: the proxy did not start or the engine's listener did not open", flush=True)
            journeys.show_output(process, "the app")
            return 1
        traffic = Traffic(port)
        traffic.start()
        wait_for(lambda: len(traffic.held) >= HELD_CONNECTIONS, timeout=60)
        on_home = resident_kb(process.pid)
        journeys_logs.click(wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Switch"), timeout=30))
        if wait_for(lambda: journeys.find_page(app, "ProxiesPage"), timeout=60) is None:
            print("whole-app: Switch did not open the proxies page", flush=True)
            return 1
        delay = wait_for(lambda: find(app, None, "Delay Test"), timeout=60)
        if delay is None:
            print("whole-app: the proxies page offers no Delay Test", flush=True)
            return 1
        pid = process.pid
        on_proxies = resident_kb(pid)
        cpu_before, began = main_thread_seconds(pid), time.monotonic()
        journeys_logs.click(delay)
        # Sampled often: the peaks worth seeing (a reply decoded, the groups rebuilt) last
        # well under a second.
        peak, load_at_peak = resident_kb(pid), load()
        while time.monotonic() - began < seconds and process.poll() is None:
            time.sleep(0.1)
            now = resident_kb(pid)
            if now > peak:
                peak, load_at_peak = now, load()
        if process.poll() is not None:
            print("whole-app: the app ended during the measurement", flush=True)
            journeys.show_output(process, "the app")
            return 1
        share = (main_thread_seconds(pid) - cpu_before) / (time.monotonic() - began)
        if os.environ.get("NOVAREL_WHOLE_APP_SMAPS"):
            with open("/proc/%d/smaps" % pid) as src, open(os.environ["NOVAREL_WHOLE_APP_SMAPS"], "w") as dst:
                dst.write(src.read())
        grid = find(app, pyatspi.ROLE_LIST, "Proxies")
        card = grid and find(grid, pyatspi.ROLE_PUSH_BUTTON, "Node 0000")
        tested = card is not None and (card.description or "").endswith(("ms", "Timeout"))
        print("whole-app: %d proxies, %d connections held (%d opened, %d failed), logs on, proxies page shown, "
              "delay test of every proxy started; over %.0f s: resident memory %.1f MB at most (target 80) "
              "at a load of %s, main thread %.3f of a core (target 0.25); the machine's load at the end: %s"
              % (PROXIES, len(traffic.held), traffic.opened, traffic.failed, seconds, peak / 1024.0, load_at_peak,
                 share, load()), flush=True)
        print("whole-app: resident memory on home with the connections held %.1f MB, on the proxies page before "
              "the test %.1f MB; the first card %s a delay (%r)"
              % (on_home / 1024.0, on_proxies / 1024.0, "shows" if tested else "does not show",
                 card.description if card is not None else None), flush=True)
        return 0
    finally:
        if traffic is not None:
            traffic.running = False
            traffic.join(timeout=5)
        journeys.stop(process, "the app")
        panel.kill()


if __name__ == "__main__":
    sys.exit(main())
