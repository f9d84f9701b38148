#!/usr/bin/env python3
"""Analysis rate on one thread of two builds of bench/analysis_bench, compared turn by turn.

    python3 bench/compare_analysis_rate.py --data DIR [--turns 10] BEFORE AFTER

BEFORE and AFTER are analysis_bench executables (for instance a copy of
build/release/bench/analysis_bench taken before a change, and the build itself). Each turn runs
BEFORE, AFTER, AFTER, BEFORE (`BM_Parse` on one thread, 0.3 s each), so that a drift of the
machine's speed during a turn favours neither, and takes the ratio AFTER / BEFORE of the turn's
sums. Prints each turn's ratio, then the best and the median rate of each build and the median
ratio. On a shared machine a single run of either build may be 20 % off; the median ratio of ten
turns holds to about 2 %.
"""

import argparse
import os
import re
import statistics
import subprocess


def rate(program, data):
    """MB/s of one run of the one-thread analysis benchmark."""
    output = subprocess.run(
        [program, "--benchmark_filter=BM_Parse/real_time$", "--benchmark_min_time=0.3"],
        capture_output=True, text=True, check=True,
        env=dict(os.environ, TAVEL_BENCH_DATA=data)).stdout
    match = re.search(r"bytes_per_second=([0-9.]+)M", output)
    if match is None:
        raise SystemExit(f"{program} printed no rate:\n{output}")
    return float(match.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("before", help="the analysis_bench of the build before the change")
    parser.add_argument("after", help="the analysis_bench of the build after the change")
    parser.add_argument("--data", required=True, help="the directory of the benchmark texts")
    parser.add_argument("--turns", type=int, default=10)
    args = parser.parse_args()

    before, after, ratios = [], [], []
    for turn in range(args.turns):
        first = rate(args.before, args.data)
        middle = [rate(args.after, args.data), rate(args.after, args.data)]
        last = rate(args.before, args.data)
        before += [first, last]
        after += middle
        ratios.append(sum(middle) / (first + last))
        print(f"turn {turn + 1}: {first:.2f} {middle[0]:.2f} {middle[1]:.2f} {last:.2f} MB/s, "
              f"ratio {ratios[-1]:.3f}", flush=True)
    for name, rates in (("before", before), ("after", after)):
        print(f"{name}: best {max(rates):.2f} MB/s, median {statistics.median(rates):.2f} MB/s")
    print(f"after / before: median ratio {statistics.median(ratios):.3f}")


if __name__ == "__main__":
    main()
