#!/usr/bin/env python3
"""Fails when a source of the app includes a header of a module above its own.

The order of the modules is written once, in scripts/layers.txt (lowest first). Every
quoted include of app/src that names a file of app/src is checked: its module must be the
source's own or stand on an earlier line. Violations are printed as FILE:LINE with the two
modules.

Usage: check-layers.py [ROOT]       check ROOT/app/src against ROOT/scripts/layers.txt
       check-layers.py --self-test   check the checker against a small planted tree
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")


def read_layers(path):
    levels, allowed = {}, set()
    level = 0
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("allow "):
                m = re.match(r"allow\s+(\S+)\s*->\s*(\S+)$", line)
                if not m:
                    raise SystemExit(f"{path}: cannot read '{raw.strip()}'")
                allowed.add((m.group(1), m.group(2)))
                continue
            for module in line.split():
                if module in levels:
                    raise SystemExit(f"{path}: {module} is listed twice")
                levels[module] = level
            level += 1
    return levels, allowed


def module_of(relative, levels):
    """The longest listed module that holds the file; a file at the top is its own stem."""
    parts = relative.split("/")
    for n in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in levels:
            return candidate
    stem = os.path.splitext(parts[0])[0] if len(parts) == 1 else parts[0]
    return stem


def check(src, levels, allowed):
    problems = []
    used = set()
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            source = module_of(relative, levels)
            if source not in levels:
                problems.append(f"{path}: module '{source}' is not in the layer list")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, text in enumerate(f, 1):
                    m = INCLUDE.match(text)
                    if not m or not os.path.isfile(os.path.join(src, m.group(1))):
                        continue
                    target = module_of(m.group(1), levels)
                    if target == source:
                        continue
                    if (source, target) in allowed:
                        used.add((source, target))
                        continue
                    if target not in levels:
                        problems.append(f"{path}:{number}: includes {m.group(1)} of the unlisted module '{target}'")
                    elif levels[target] >= levels[source]:
                        problems.append(f"{path}:{number}: {source} includes {m.group(1)} of {target}, "
                                        f"which is not below it")
    # An exception nothing needs any more goes, so the list only ever shrinks.
    for source, target in sorted(allowed - used):
        problems.append(f"layers.txt: 'allow {source} -> {target}' is no longer needed")
    return problems


def self_test():
    layers = "a\nb c\nd\nallow a -> d\nallow b -> d\n"
    tree = {
        "a/x.h": '#include "a/y.h"\n#include "d/z.h"\n',       # own module; allowed upward
        "a/y.h": "",
        "b/ok.cpp": '#include "a/x.h"\n',                      # downward
        "b/peer.cpp": '#include "c/w.h"\n',                    # peer: refused
        "c/w.h": '#include <vector>\n#include "missing.h"\n',  # system and unknown: ignored
        "d/z.h": '#include "b/ok.h"\n',
        "b/ok.h": "",
        "d/up.cpp": '#include "a/x.h"\n#include "b/ok.h"\n',
        "a/bad.cpp": '#include "b/ok.h"\n',                    # upward: refused
    }
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        for rel, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            with open(os.path.join(src, rel), "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(tmp, "layers.txt"), "w", encoding="utf-8") as f:
            f.write(layers)
        levels, allowed = read_layers(os.path.join(tmp, "layers.txt"))
        found = sorted(p.split(src + os.sep, 1)[-1] for p in check(src, levels, allowed))
    expected = sorted([
        "a/bad.cpp:1: a includes b/ok.h of b, which is not below it",
        "b/peer.cpp:1: b includes c/w.h of c, which is not below it",
        "layers.txt: 'allow b -> d' is no longer needed",
    ])
    if found != expected:
        print("self-test failed:\n  found    " + "\n           ".join(found) +
              "\n  expected " + "\n           ".join(expected))
        return 1
    print("self-test passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    levels, allowed = read_layers(os.path.join(root, "scripts", "layers.txt"))
    problems = check(os.path.join(root, "app", "src"), levels, allowed)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layer order in scripts/layers.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
