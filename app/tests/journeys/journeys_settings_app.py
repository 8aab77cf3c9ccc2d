#!/usr/bin/env python3
"""Journeys through the settings of the real app, signed in on the stand-ins, reached from
the user centre with real mouse clicks and key presses:
    journeys_settings_app.py APP SHELL_HOST

The app runs from a folder laid out as the product is: the engine, the helper service, the
stand-in service manager (sc) and the registration program beside it, so the helper service
row installs and removes a real (stand-in) service. What the engine runs with is read back
from its stored configuration through the stand-in engine's --read-stored hook, and what it
listens on by connecting to it.
"""
import glob
import os
import shutil
import socket
import stat
import subprocess
import sys
import time

import pyatspi

import app_session
import journeys
from journeys import check, find, find_all, wait_for
from journeys_settings import row
from user_input import click, key, select_all, type_text


def free_port_in_range():
    """A free loopback port inside 1024 to 49151, the range the port dialog accepts."""
    import random
    for _ in range(200):
        port = random.randint(20000, 49151)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port in range")


def executable(path):
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def product_folder(app_path, home):
    """A copy of the app's folder with the helper service, sc and the registration program
    beside the app, as an installed product has them."""
    bin_dir = os.path.dirname(app_path)
    build = os.path.dirname(bin_dir)
    folder = os.path.join(home, "product")
    os.makedirs(folder)
    for name in os.listdir(bin_dir):
        source = os.path.join(bin_dir, name)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(folder, name))
        else:
            shutil.copy2(source, folder)
    shutil.copy2(os.path.join(build, "helper", "service", "NovarelHelperService"),
                 os.path.join(folder, "NovarelHelperService.exe"))
    for tool in ("sc", "NovarelHelperSetup"):
        shutil.copy2(os.path.join(build, "standins", "sc", tool), folder)
        executable(os.path.join(folder, tool))
    return os.path.join(folder, os.path.basename(app_path))


def engine_config(app, env):
    """The engine's configuration as the engine reads it, deciphered by the stand-in engine."""
    engine = os.path.join(os.path.dirname(app), "NovarelCore.exe")
    files = glob.glob(os.path.join(env["HOME"], "**", "config.yaml"), recursive=True)
    if not files:
        return ""
    out = subprocess.run([engine, "--read-stored", files[0]], env=env, capture_output=True, text=True)
    return out.stdout if out.returncode == 0 else ""


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def top_level_block(config, name):
    """The lines of one top-level block of the YAML text, or None when it is absent."""
    lines = config.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(name + ":"):
            block = [line]
            for rest in lines[i + 1:]:
                if rest and not rest.startswith((" ", "-")):
                    break
                block.append(rest)
            return "\n".join(block)
    return None


def open_from_centre(app, title):
    tab = wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Settings"), timeout=10)
    if tab is None:
        return None
    click(tab)
    entry = wait_for(lambda: find(app, None, title), timeout=3)
    if entry is None:
        # The branch shows a page further in: choosing it again returns to its first page.
        click(tab)
    entry = row(app, title)
    if entry is None:
        names = sorted({n.name for n in find_all(app, None, None) if n.name})
        print("shown instead: %s" % ", ".join(names[:60]), flush=True)
        return None
    click(entry)
    return entry


def back(app):
    button = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Back"), timeout=5)
    if button is not None:
        click(button)
        time.sleep(0.6)
    return button is not None


def journey_port(app, product, env, first_port):
    """A new mixed port typed into the port dialog reaches the running engine at once (it
    listens there); the next full configuration carries it too (checked with the DNS one)."""
    check(wait_for(lambda: listening(first_port), timeout=30), "the engine listens on the mixed port %d" % first_port)
    check(open_from_centre(app, "Basic settings") is not None, "the user centre opens the basic settings")
    port_row = row(app, "Port")
    check(port_row is not None and port_row.description == str(first_port), "the port row shows the mixed port")
    if port_row is None:
        return
    click(port_row)
    field = wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Mixed Port"), timeout=10)
    check(field is not None, "the port row opens the port dialog")
    if field is None:
        return
    new_port = free_port_in_range()

    def field_text():
        node = find(app, pyatspi.ROLE_TEXT, "Mixed Port")
        return node.queryText().getText(0, -1) if node is not None else None

    for _ in range(3):
        click(field)
        select_all()
        type_text(str(new_port))
        if wait_for(lambda: field_text() == str(new_port), timeout=3):
            break
    check(field_text() == str(new_port), "the new port is typed into the mixed port field")
    key("Return")
    check(wait_for(lambda: find(app, pyatspi.ROLE_TEXT, "Mixed Port") is None, timeout=10), "Enter closes the dialog")
    check(wait_for(lambda: listening(new_port), timeout=30), "the engine listens on the new port")
    check(wait_for(lambda: not listening(first_port), timeout=30), "and no longer on the old one")
    check(wait_for(lambda: row(app, "Port").description == str(new_port), timeout=10), "the port row shows it")
    back(app)
    return new_port


def journey_dns(app, product, env, mixed_port):
    """The DNS override puts the dns block into the engine's configuration, which is
    assembled again and carries the mixed port changed before."""
    before = top_level_block(engine_config(product, env), "dns")
    check(before is None or "ipv6: true" not in before, "before, the engine's DNS has IPv6 off")
    check(open_from_centre(app, "Advanced settings") is not None, "the user centre opens the advanced settings")
    dns = row(app, "DNS")
    check(dns is not None, "the advanced settings offer DNS")
    if dns is None:
        return
    click(dns)
    override = row(app, "Override Dns")
    check(override is not None, "the DNS page shows the override row")
    if override is None:
        return
    # A DNS setting of our own, then the override that makes it replace the profile's.
    ipv6 = row(app, "IPv6")
    check(ipv6 is not None, "the DNS page shows its IPv6 row")
    if ipv6 is None:
        return
    click(ipv6)
    click(override)
    time.sleep(1.0)
    check(top_level_block(engine_config(product, env), "dns") == before,
          "the page itself applies nothing")
    # The engine takes the DNS settings when the profile is applied next: the proxy
    # stopped and started from home.
    home = wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB, "Home"), timeout=10)
    if home is not None:
        click(home)
    stop = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Stop proxy"), timeout=10)
    check(stop is not None, "home offers Stop proxy")
    if stop is None:
        return
    click(stop)
    start = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Start proxy"), timeout=20)
    if start is not None:
        click(start)
    block = wait_for(lambda: "ipv6: true" in (top_level_block(engine_config(product, env), "dns") or "")
                     and top_level_block(engine_config(product, env), "dns"), timeout=20)
    reached = bool(block) and "ipv6: true" in block and "nameserver" in block
    check(reached, "the override's dns block reaches the engine's configuration")
    if not reached:
        print("dns before:\n%s\ndns now:\n%s" % (before, top_level_block(engine_config(product, env), "dns")), flush=True)
    check("mixed-port: %d" % mixed_port in engine_config(product, env),
          "the engine's configuration carries the new mixed port")
    check(wait_for(lambda: listening(mixed_port), timeout=30), "and the engine listens there after the restart")


def tun_on(app):
    """Whether the TUN switch is on."""
    for node in find_all(app, None, "TUN"):
        states = node.getState()
        if states.contains(pyatspi.STATE_CHECKABLE) or node.getRole() in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON):
            return states.contains(pyatspi.STATE_CHECKED)
    return None


def answer(app, button_name):
    button = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, button_name), timeout=10)
    if button is not None:
        click(button)
    return button is not None


def journey_service(app, product, env):
    """TUN needs the helper service: refused before it is installed, available once the
    service row installed it through the stand-in service manager; then the service goes.
    The app and the service it installs meet on this run's own port (NOVAREL_HELPER_PORT),
    so runs side by side never meet each other's service."""
    if os.geteuid() != 0:
        # The app sends the helper service nothing unless root holds its port, and the
        # stand-in service manager runs the service as whoever runs the journey.
        print("SKIP the service journey: it needs root, the account the helper service runs as", flush=True)
        return
    helper_port = int(env["NOVAREL_HELPER_PORT"])
    if not wait_for(lambda: not listening(helper_port), timeout=90):
        check(False, "the helper service's port %d is free (another run holds it)" % helper_port)
        return
    check(open_from_centre(app, "Advanced settings") is not None, "the user centre opens the advanced settings")
    network = row(app, "Network")
    check(network is not None, "the advanced settings offer Network")
    if network is None:
        return
    click(network)
    service = row(app, "Service mode")
    check(service is not None and "Not installed" in (service.description or ""),
          "the service row says Not installed")
    tun = row(app, "TUN")
    if service is None or tun is None:
        check(False, "the network page shows TUN and the service row")
        return
    click(tun)
    check(wait_for(lambda: find(app, None, "Please install the service mode before enabling TUN"), timeout=10) is not None,
          "TUN without the service asks for it")
    time.sleep(1.0)
    check(tun_on(app) is False, "and the switch stays off")

    click(row(app, "Service mode"))
    check(answer(app, "Install"), "the service row asks before installing")
    check(wait_for(lambda: "Running" in (row(app, "Service mode").description or ""), timeout=60),
          "the service is installed and running")
    check(wait_for(lambda: listening(helper_port), timeout=10), "the helper service answers on its port")
    click(row(app, "TUN"))
    check(wait_for(lambda: tun_on(app) is True, timeout=30), "with the service running TUN turns on")
    click(row(app, "TUN"))
    check(wait_for(lambda: tun_on(app) is False, timeout=30), "and off again")

    click(row(app, "Service mode"))
    check(answer(app, "Uninstall"), "the service row asks before removing")
    check(wait_for(lambda: "Not installed" in (row(app, "Service mode").description or ""), timeout=60),
          "the service is removed")
    check(wait_for(lambda: not listening(helper_port), timeout=20), "and its program has ended")
    back(app)
    back(app)


def remove_service(product, env):
    """Leaves no service behind, whatever the journey reached."""
    setup = os.path.join(os.path.dirname(product), "NovarelHelperSetup")
    subprocess.run([setup, "remove"], env=env, capture_output=True, timeout=60)


def main():
    app_path = sys.argv[1]
    first_port = free_port_in_range()
    env = app_session.fresh_env("novarel-settings-app-", None, {
        "windowProps": {"width": 1100, "height": 760, "top": 0, "left": 0},
        "patchClashConfig": {"mixed-port": first_port},
    })
    env["NOVAREL_HELPER_PORT"] = str(app_session.free_port())
    product = product_folder(app_path, env["HOME"])
    process, app = app_session.start_app(product, env)
    try:
        if app is None or not app_session.sign_in(app, click):
            check(False, "the app starts on the sign-in screen")
        else:
            check(journeys.signed_in_home(app) is not None, "the demo account signs in")
            start = wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Start proxy"), timeout=30)
            check(start is not None, "home offers Start proxy")
            if start is not None:
                click(start)
                new_port = journey_port(app, product, env, first_port)
                journey_dns(app, product, env, new_port or first_port)
                journey_service(app, product, env)
        check(journeys.stop(process, "the app") == 0, "the app ends with exit code 0")
    finally:
        if process.poll() is None:
            journeys.stop(process, "the app")
        remove_service(product, env)
    print("%d failure(s)" % len(journeys.failures), flush=True)
    return 1 if journeys.failures else 0


if __name__ == "__main__":
    sys.exit(main())
