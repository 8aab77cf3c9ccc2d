#!/usr/bin/env python3
"""Sums a clean build's compile and link times and lists the costliest units.

    build-cpu-time.py BUILD_DIR [--cpu-log FILE] [--top N]

From BUILD_DIR/.ninja_log: the sum of every edge's duration (wall seconds per edge, the
figure the build-time target is stated in; it grows when more jobs run than there are free
cores) and the wall time from the first start to the last end. From a --cpu-log written by
record-cpu-time: the sum of user + system CPU seconds, which load barely changes.
"""
import argparse
import os
import sys


def read_ninja_log(path):
    # Later entries for the same output replace earlier ones, as ninja itself reads the log.
    entries = {}
    with open(path, encoding="utf-8") as log:
        header = log.readline()
        if not header.startswith("# ninja log"):
            sys.exit(f"{path}: not a ninja log")
        for line in log:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 5:
                continue
            start, end, output = int(fields[0]), int(fields[1]), fields[3]
            entries[output] = (start, end)
    return entries


def read_cpu_log(path):
    units = {}
    with open(path, encoding="utf-8") as log:
        for line in log:
            fields = line.rstrip("\n").split(" ", 2)
            if len(fields) < 3:
                continue  # /usr/bin/time notes such as "Command exited with non-zero status"
            try:
                seconds = float(fields[0]) + float(fields[1])
            except ValueError:
                continue
            units[fields[2]] = seconds
    return units


def print_top(title, units, top):
    print(title)
    for name, seconds in sorted(units.items(), key=lambda item: -item[1])[:top]:
        print(f"  {seconds:8.1f} s  {name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--cpu-log")
    parser.add_argument("--top", type=int, default=30)
    args = parser.parse_args()

    entries = read_ninja_log(os.path.join(args.build_dir, ".ninja_log"))
    if not entries:
        sys.exit("the ninja log is empty")
    durations = {output: (end - start) / 1000 for output, (start, end) in entries.items()}
    wall = (max(end for _, end in entries.values()) - min(start for start, _ in entries.values())) / 1000
    total = sum(durations.values())
    print(f"ninja log: {len(durations)} edges, sum {total / 60:.1f} min, wall {wall / 60:.1f} min")
    if args.cpu_log:
        cpu = read_cpu_log(args.cpu_log)
        print(f"cpu log: {len(cpu)} commands, user+sys {sum(cpu.values()) / 60:.1f} min")
        print_top(f"top {args.top} by CPU:", cpu, args.top)
    else:
        print_top(f"top {args.top} by duration:", durations, args.top)


if __name__ == "__main__":
    main()
