#!/usr/bin/env python3
"""Runs one Windows program under Wine in the prefix the build's Wine tests share
(wine_prefix.py), holding it for the run, and exits with the program's exit code.

    in_prefix.py PREFIX WORK PROGRAM [ARGS...]

WORK is a folder of the run's own (the roaming application data goes there).
"""
import os
import subprocess
import sys

from wine_prefix import SharedPrefix

# A check that hangs is ended; ctest's own bound is longer, since taking the prefix may wait.
RUN_SECONDS = 180


def main():
    prefix_path, work, program, *args = sys.argv[1:]
    with SharedPrefix(prefix_path, work) as prefix:
        try:
            code = subprocess.run(["wine", program, *args], env=prefix.env, cwd=os.path.dirname(os.path.abspath(program)),
                                  timeout=RUN_SECONDS).returncode
        except subprocess.TimeoutExpired:
            print("%s did not end within %d s" % (program, RUN_SECONDS), flush=True)
            code = 1
    sys.exit(code)


if __name__ == "__main__":
    main()
