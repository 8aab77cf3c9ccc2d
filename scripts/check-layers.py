#!/usr/bin/env python3
"""Fails when a source of the app includes a header of a module above its own.

The order of the modules is written once, in scripts/layers.txt (lowest first). Every
quoted include of app/src that names a file of app/src is checked: its module must be the
source's own or stand on an earlier line. Violations are printed as FILE:LINE with the two
modules.

Modules named on a `no-widgets` line must also stay free of Qt Widgets: none of their sources
includes a Qt Widgets header, and none of their libraries links Qt6::Widgets or a library of
a module that may use it.

Usage: check-layers.py [ROOT]       check ROOT/app/src against ROOT/scripts/layers.txt
       check-layers.py --self-test   check the checker against a small planted tree
"""
import glob
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>')
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
ADD_LIBRARY = re.compile(r"\badd_library\s*\(\s*([A-Za-z0-9_]+)")
LINK = re.compile(r"\btarget_link_libraries\s*\(?([^)]*)\)", re.S)

# The headers of Qt Widgets, read from the installed module where there is one; the
# built-in names cover the usual ones elsewhere.
WIDGETS_HEADERS = {
    "QWidget", "QApplication", "QtWidgets", "QLabel", "QLayout", "QBoxLayout", "QVBoxLayout",
    "QHBoxLayout", "QGridLayout", "QStackedLayout", "QAbstractButton", "QPushButton", "QMenu",
    "QAction", "QSystemTrayIcon", "QScrollArea", "QAbstractScrollArea", "QScrollBar", "QLineEdit",
    "QStyle", "QStyleOption", "QStyleFactory", "QDialog", "QMainWindow", "QGraphicsEffect",
    "QListView", "QAbstractItemView", "QStyledItemDelegate", "QToolTip", "QWidgetAction",
}
for folder in glob.glob("/usr/include/*/qt6/QtWidgets") + glob.glob("/usr/include/qt6/QtWidgets"):
    WIDGETS_HEADERS.update(name for name in os.listdir(folder) if name.startswith("Q") and "." not in name)


def is_widgets_header(name):
    return name.startswith("QtWidgets/") or name in WIDGETS_HEADERS


def read_layers(path):
    levels, allowed, no_widgets = {}, set(), set()
    level = 0
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("no-widgets "):
                no_widgets.update(line.split()[1:])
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
    for module in no_widgets - levels.keys():
        raise SystemExit(f"{path}: no-widgets names '{module}', which is not in the layer list")
    return levels, allowed, no_widgets


def module_of(relative, levels):
    """The longest listed module that holds the file; a file at the top is its own stem."""
    parts = relative.split("/")
    for n in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in levels:
            return candidate
    stem = os.path.splitext(parts[0])[0] if len(parts) == 1 else parts[0]
    return stem


def check_widget_links(src, levels, no_widgets):
    """Link lines of a widget-free module's libraries name neither Qt Widgets nor a library
    of a module that may use it (which would bring it in all the same)."""
    lists = []
    for root, _, files in os.walk(src):
        if "CMakeLists.txt" in files:
            path = os.path.join(root, "CMakeLists.txt")
            with open(path, encoding="utf-8") as f:
                text = re.sub(r"#[^\n]*", "", f.read())
            folder = os.path.relpath(root, src).replace(os.sep, "/")
            lists.append((path, text, module_of(folder + "/CMakeLists.txt", levels) if folder != "." else None))
    owner = {}  # library -> module that defines it
    for _, text, module in lists:
        for name in ADD_LIBRARY.findall(text):
            owner[name] = module
    problems = []
    for path, text, _ in lists:
        for m in LINK.finditer(text):
            words = m.group(1).split()
            if not words or owner.get(words[0]) not in no_widgets:
                continue
            number = text.count("\n", 0, m.start()) + 1
            module = owner[words[0]]
            for word in words[1:]:
                if word == "Qt6::Widgets" or (word in owner and owner[word] not in no_widgets):
                    problems.append(f"{path}:{number}: {words[0]} of {module} links {word}, "
                                    f"but {module} stays free of Qt Widgets")
    return problems


def check(src, levels, allowed, no_widgets=frozenset()):
    problems = check_widget_links(src, levels, no_widgets) if no_widgets else []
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
                    m = SYSTEM_INCLUDE.match(text)
                    if m and source in no_widgets and is_widgets_header(m.group(1)):
                        problems.append(f"{path}:{number}: {source} includes <{m.group(1)}> of Qt Widgets, "
                                        f"but {source} stays free of it")
                        continue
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
    layers = "a\nb c\nd\nallow a -> d\nallow b -> d\nno-widgets a b\n"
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
        "a/view.cpp": '#include <QObject>\n#include <QLabel>\n',  # Qt Widgets in a widget-free module
        "b/tray.cpp": '#include <QtWidgets/QMenu>\n',          # the same, by its module path
        "d/win.cpp": '#include <QWidget>\n',                   # d may use Qt Widgets
        "a/CMakeLists.txt": "add_library(lib_a STATIC x.h)\n"
                            "target_link_libraries(lib_a PUBLIC Qt6::Core)  # Qt6::Widgets in a comment\n",
        "b/CMakeLists.txt": "add_library(lib_b STATIC ok.cpp)\n"
                            "target_link_libraries(lib_b PUBLIC lib_a\n    Qt6::Widgets)\n",
        "c/CMakeLists.txt": "add_library(lib_c STATIC w.h)\n"
                            "cmake_language(DEFER CALL target_link_libraries lib_a PUBLIC lib_d)\n",
        "d/CMakeLists.txt": "add_library(lib_d STATIC z.h)\n"
                            "target_link_libraries(lib_d PUBLIC lib_a Qt6::Widgets)\n",
    }
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        for rel, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            with open(os.path.join(src, rel), "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(tmp, "layers.txt"), "w", encoding="utf-8") as f:
            f.write(layers)
        levels, allowed, no_widgets = read_layers(os.path.join(tmp, "layers.txt"))
        found = sorted(p.split(src + os.sep, 1)[-1] for p in check(src, levels, allowed, no_widgets))
    expected = sorted([
        "a/bad.cpp:1: a includes b/ok.h of b, which is not below it",
        "b/peer.cpp:1: b includes c/w.h of c, which is not below it",
        "layers.txt: 'allow b -> d' is no longer needed",
        "a/view.cpp:2: a includes <QLabel> of Qt Widgets, but a stays free of it",
        "b/tray.cpp:1: b includes <QtWidgets/QMenu> of Qt Widgets, but b stays free of it",
        "b/CMakeLists.txt:2: lib_b of b links Qt6::Widgets, but b stays free of Qt Widgets",
        "c/CMakeLists.txt:2: lib_a of a links lib_d, but a stays free of Qt Widgets",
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
    levels, allowed, no_widgets = read_layers(os.path.join(root, "scripts", "layers.txt"))
    problems = check(os.path.join(root, "app", "src"), levels, allowed, no_widgets)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layer order in scripts/layers.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
