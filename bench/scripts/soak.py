#!/usr/bin/env python3
"""Soak: the real app signed in on its home branch for a long while, with the proxy started
(the one-second update tick runs and samples traffic), logs on, and the stand-in engine
sending connection, log and traffic events at ten times a busy desktop's rate, because
connections are opened through the engine's listener at that rate. Prints the app's resident
memory over time and the end's figure beside the one after the first minute.

Runs inside run-journeys (private X server, D-Bus and accessibility bus, stand-in panel and
mirrors), which signs in through the real sign-in screen:
    run-journeys APP SHELL_HOST ../../../bench/scripts/soak.py
NOVAREL_SOAK_SECONDS sets how long it runs in all, from the start of the traffic (default 600,
at least 60); NOVAREL_SOAK_CONNECTIONS_PER_SECOND the connection rate (default 50).
"""
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "app", "tests", "journeys"))

import pyatspi  # noqa: E402

import journeys  # noqa: E402
import journeys_logs  # noqa: E402
from journeys import find, wait_for  # noqa: E402

# A busy desktop opens about five connections a second through the proxy, each a request
# event and a log line or two; ten times that is the default.
USUAL_CONNECTIONS_PER_SECOND = 5


def resident_kb(pid):
    try:
        with open("/proc/%d/status" % pid, encoding="ascii") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Traffic(threading.Thread):
    """Opens connections through the engine's listener at a fixed rate, each sending and
    reading a few bytes, a few of them held open for a while so the list has live entries."""

    def __init__(self, port, per_second):
        super().__init__(daemon=True)
        self.port = port
        self.interval = 1.0 / per_second
        self.running = True
        self.opened = 0
        self.failed = 0

    def run(self):
        held = []
        next_at = time.monotonic()
        while self.running:
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=2)
                s.sendall(b"soak traffic through the engine\n")
                s.recv(64)
                held.append(s)
                self.opened += 1
            except OSError:
                self.failed += 1
            while len(held) > 20:
                held.pop(0).close()
            next_at += self.interval
            time.sleep(max(0.0, next_at - time.monotonic()))
        for s in held:
            s.close()


def main():
    app_path = sys.argv[1]
    after_first_minute = max(60.0, float(os.environ.get("NOVAREL_SOAK_SECONDS", "600"))) - 60.0
    per_second = float(os.environ.get("NOVAREL_SOAK_CONNECTIONS_PER_SECOND", str(10 * USUAL_CONNECTIONS_PER_SECOND)))
    base = dict(os.environ)
    base.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                 "NO_AT_BRIDGE": "0"})
    port = journeys_logs.free_port()
    env = journeys_logs.fresh_env(base, {"patchClashConfig": {"mixed-port": port},
                                         "appSettingProps": {"openLogs": True}})
    process, app = journeys_logs.sign_in(app_path, env)
    if app is None:
        return 1
    start = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Start proxy"), timeout=30)
    if start is None:
        print("soak: home offers no Start proxy button", flush=True)
        journeys.stop(process, "the app")
        return 1
    journeys_logs.click(start)
    if not wait_for(lambda: socket.create_connection(("127.0.0.1", port), timeout=1).close() or True, timeout=30):
        print("soak: the engine's listener did not open", flush=True)
        journeys.stop(process, "the app")
        return 1

    traffic = Traffic(port, per_second)
    traffic.start()
    began = time.monotonic()
    print("soak: signed in on home, proxy started, %.0f connections a second through the engine "
          "(%.0fx a busy desktop), logs on; the machine's load: %s"
          % (per_second, per_second / USUAL_CONNECTIONS_PER_SECOND, " ".join(open("/proc/loadavg").read().split()[:3])),
          flush=True)

    def sample(label):
        rss = resident_kb(process.pid)
        print("soak: %6.0f s  resident %s kB  (%d connections opened, %d failed)%s"
              % (time.monotonic() - began, rss, traffic.opened, traffic.failed, label), flush=True)
        return rss

    time.sleep(60)
    first_minute = sample("  <- the first minute's figure")
    last = first_minute
    end_at = time.monotonic() + after_first_minute
    while time.monotonic() < end_at and process.poll() is None:
        time.sleep(min(60.0, max(0.0, end_at - time.monotonic())))
        last = sample("")
    traffic.running = False
    traffic.join(timeout=5)
    if process.poll() is not None:
        print("soak: the app ended during the soak", flush=True)
        journeys.show_output(process, "the app")
        return 1
    code = journeys.stop(process, "the app")
    ratio = last / first_minute if first_minute and last else float("nan")
    print("soak: resident memory at the end / after the first minute: %.3fx (%s kB / %s kB; target within 1.10x)"
          % (ratio, last, first_minute), flush=True)
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
