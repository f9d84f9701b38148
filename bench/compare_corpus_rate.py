#!/usr/bin/env python3
"""Whole-corpus request rate of two or more builds of the program, compared turn by turn.

    python3 bench/compare_corpus_rate.py --data DIR [--pairs 8] PROGRAM PROGRAM...

Each PROGRAM is a tavel executable (for instance a copy of build/release/service/tavel taken
before a change, and the build itself). In each of --pairs turns, every program is started
afresh on loopback, warmed up with the corpus once, and timed as `bench/suite.py` times "Service,
whole corpus in 2 bodies under 1 MiB" (the best of three rounds); the order of the programs is
reversed every other turn, so that a drift of the machine's load favours none of them. Prints
each turn, then per program the best and the median rate and the median CPU time the service
used per round. On a shared machine only differences that hold across the turns mean anything.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402  (the service and workspace of the benchmark suite)

ROUNDS = 3


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("programs", nargs="+", help="tavel executables to compare")
    parser.add_argument("--data", required=True, help="the directory of the benchmark texts")
    parser.add_argument("--pairs", type=int, default=8, help="turns over all the programs")
    args = parser.parse_args()
    programs = [os.path.abspath(program) for program in args.programs]
    for program in programs:
        if not os.path.exists(program):
            raise suite.SuiteError(f"missing {program}")

    corpus = suite.read_lines(os.path.join(args.data, "corpus-ja.txt"))
    bodies = suite.corpus_bodies(corpus)
    corpus_bytes = sum(len(line.encode("utf-8")) for line in corpus)
    rates = {program: [] for program in programs}
    cpu_ms = {program: [] for program in programs}
    workspace = suite.Workspace()
    try:
        for turn in range(args.pairs):
            for program in programs if turn % 2 == 0 else reversed(programs):
                service = workspace.start(program)
                for body in bodies:  # opens the dictionary and touches the caches
                    service.post(body)
                cpu_before = service.cpu_seconds()
                rates[program].append(
                    suite.corpus_throughput(service, bodies, corpus_bytes, ROUNDS) / 1e6)
                cpu_ms[program].append((service.cpu_seconds() - cpu_before) / ROUNDS * 1e3)
                workspace.stop(service)
            print(f"turn {turn + 1}: " +
                  ", ".join(f"{rates[program][-1]:.2f}" for program in programs) + " MB/s",
                  flush=True)
    finally:
        workspace.close()
    for program in programs:
        print(f"{program}: best {max(rates[program]):.2f} MB/s, median "
              f"{statistics.median(rates[program]):.2f} MB/s, CPU per round median "
              f"{statistics.median(cpu_ms[program]):.0f} ms")
    return 0


if __name__ == "__main__":
    suite.run_main(main, "compare_corpus_rate")
