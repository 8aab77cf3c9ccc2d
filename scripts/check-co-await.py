#!/usr/bin/env python3
"""Fails when a co_await does not stand alone in its statement on a named operand.

GCC 12 destroys the temporaries of a larger co_await expression twice, so every await must
take one of these forms, with NAME a plain name (a.b, a->b, std::move(a) too):

    co_await NAME;
    TYPE var = co_await NAME;     var = co_await NAME;

Anything else (a call as the operand, the await inside a condition, an argument, an
operator or a co_return) is reported with its file and line.

Usage: check-co-await.py DIR_OR_FILE...     check the sources under each path
       check-co-await.py --self-test          check the checker against its own table
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
NAME = r"(?:[A-Za-z_]\w*(?:(?:\.|->|::)[A-Za-z_]\w*)*|\*?this|\*[A-Za-z_]\w*)"
OPERAND = rf"(?:{NAME}|std::move\(\s*{NAME}\s*\))"
ALLOWED = [
    re.compile(rf"^co_await {OPERAND}$"),
    # A declaration or an assignment whose whole right side is the await.
    re.compile(rf"^(?:[\w:<>,\s\*&\[\]]+?\s)?[\*&]*[A-Za-z_]\w*(?:(?:\.|->)[A-Za-z_]\w*)* = co_await {OPERAND}$"),
]
# What may stand before the statement proper on the same text run: a label, `else`, or the
# condition of an if/while/for whose body is the single await statement.
LEADERS = re.compile(r"^(?:(?:else|do|default\s*:|case [^:]+:)\s*)*")


def strip_code(text):
    """Blanks comments, string and character literals, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and re.match(r'R"([^(\s]*)\(', text[i:i + 20]):
            delim = re.match(r'R"([^(\s]*)\(', text[i:i + 20]).group(1)
            end = text.find(")" + delim + '"', i)
            end = n if end < 0 else end + len(delim) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()):  # digit separator 1'000
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def strip_condition(stmt):
    """Drops leading `if (...)`, `while (...)`, `for (...)` heads and else/labels."""
    while True:
        stmt = LEADERS.sub("", stmt).strip()
        m = re.match(r"^(?:if|while|for)\s*(?:constexpr\s*)?\(", stmt)
        if not m:
            return stmt
        depth, j = 0, m.end() - 1
        while j < len(stmt):
            if stmt[j] == "(":
                depth += 1
            elif stmt[j] == ")":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        head = stmt[:j + 1]
        if "co_await" in head:
            return stmt  # the await is in the condition: report the whole thing
        stmt = stmt[j + 1:].strip()


def statements(code):
    """Yields (line, statement) for each piece of code ended by ; { or }. A ; inside
    parentheses (a for head) does not end a statement; braces always do, so the body of a
    lambda passed as an argument is checked statement by statement too."""
    start, line, start_line = 0, 1, 1
    depths = [0]
    for i, c in enumerate(code):
        if c == "\n":
            line += 1
        elif c in "([":
            depths[-1] += 1
        elif c in ")]":
            depths[-1] = max(0, depths[-1] - 1)
        elif c == "{" or c == "}" or (c == ";" and depths[-1] == 0):
            if c == "{":
                depths.append(0)
            elif c == "}" and len(depths) > 1:
                depths.pop()
            yield start_line, code[start:i]
            start, start_line = i + 1, line
            continue
        if start == i and c.isspace():
            start, start_line = i + 1, line
    yield start_line, code[start:]


def check_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_code(f.read())
    if "co_await" not in code:
        return []
    problems = []
    for line, stmt in statements(code):
        if not re.search(r"\bco_await\b", stmt):
            continue
        flat = " ".join(stmt.split())
        flat = re.sub(r"\s*(\(|\))\s*", r"\1", flat).replace("( ", "(")
        flat = re.sub(r"\(\s+", "(", flat)
        core = strip_condition(flat)
        if any(p.match(core) for p in ALLOWED):
            continue
        first = line + stmt[: stmt.find("co_await")].count("\n")
        problems.append((path, first, flat))
    return problems


# (code, how many sites the checker must report)
SELF_TEST = [
    ("auto r = co_await t;", 0),
    ("const auto r = co_await std::move(t);", 0),
    ("std::optional<std::pair<int, bool>> r = co_await std::move( t );", 0),
    ("co_await t;", 0),
    ("co_await std::move(t);", 0),
    ("r = co_await t;", 0),
    ("self->value = co_await std::move(t);", 0),
    ("if (!self) co_await timer;", 0),
    ("else co_await std::move(t);", 0),
    ("// co_await f() inside a comment\nauto r = co_await t;", 0),
    ('auto text = "co_await f()";', 0),
    ("auto r = co_await f();", 1),
    ("auto r = co_await object.wait(bound);", 1),
    ("co_await QCoro::sleepFor(std::chrono::milliseconds(20));", 1),
    ("if (co_await std::move(t)) return;", 1),
    ("if (!co_await wrapped.start(QIODevice::ReadWrite, bound)) co_return x;", 1),
    ("while (co_await t) {}", 1),
    ("co_return co_await std::move(t);", 1),
    ("co_return co_await f();", 1),
    ("x = foo(co_await g);", 1),
    ("int n = 1 + co_await t;", 1),
    ("auto r = co_await t ? 1 : 2;", 1),
    ("auto r = co_await\n    f(a,\n      b);", 1),
    ("run([] { auto r = co_await g(); });", 1),
    ("run([] {\n    auto t = g();\n    auto r = co_await t;\n});", 0),
    ("for (int i = 0; i < n; ++i) { auto r = co_await t; }", 0),
]


def self_test():
    import tempfile
    failures = 0
    for code, expected in SELF_TEST:
        with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
            f.write(code + "\n")
        found = len(check_file(f.name))
        os.unlink(f.name)
        if found != expected:
            failures += 1
            print(f"self-test: {code!r}: {found} report(s), expected {expected}")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    roots = argv[1:] or ["."]
    problems = []
    for root in roots:
        paths = [root] if os.path.isfile(root) else (
            os.path.join(d, f) for d, _, files in os.walk(root) for f in files if f.endswith(SOURCE_SUFFIXES))
        for path in sorted(paths):
            problems.extend(check_file(path))
    for path, line, stmt in problems:
        print(f"{path}:{line}: co_await must stand alone on a named task: {stmt}")
    if problems:
        print(f"{len(problems)} co_await site(s) inside a larger expression", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
