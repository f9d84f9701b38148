#!/usr/bin/env python3
"""Tavel's soak test: the Release program under wrk for minutes, with every reply checked.

    bash bench/soak.sh BUILD_DIR [SECONDS]
    python3 bench/soak.py BUILD_DIR --data DIR [--seconds 300] [--connections 64]

Starts the program on loopback with a fresh unpack directory, posts the lyrics (one body) and
every line of the corpus (one body each) one at a time to learn their replies, then runs wrk
with 64 connections: every second request is the lyrics, the others the corpus lines in turn,
and every reply must be one of the replies learnt (bench/soak.lua). VmRSS of the program is
sampled every second. Fails (exit 1) on any failed, refused or wrong reply, or when RSS grows
after the warm-up. Prints the figures as Markdown. Everything it starts is stopped and every
directory it makes removed, also when it fails or is interrupted.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402  (the service and workspace of the benchmark suite)

LUA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "soak.lua")
WARM_UP_SECONDS = 10
# RSS may settle during the first minute of the run; after it, the median of its last 30 samples
# must not exceed the median of its first 30 by more than this.
SETTLE_SECONDS = 60
WINDOW = 30
RSS_GROWTH_ALLOWED = 8 * 2**20


def learn_replies(service, bodies, work):
    """Posts each body one at a time; writes bodies.txt and replies.txt for the wrk script."""
    replies = [service.post(body) for body in bodies]
    for name, lines in (("bodies.txt", bodies), ("replies.txt", replies)):
        with open(os.path.join(work, name), "wb") as file:
            for line in lines:
                if b"\n" in line:
                    raise suite.SuiteError(f"a line of {name} holds a line feed")
                file.write(line + b"\n")
    return len(set(replies))


def wrk(port, work, seconds, connections, threads):
    command = ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "10s",
               "-s", LUA, f"http://127.0.0.1:{port}/convert", "--", work]
    output = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout.decode()
    for line in output.splitlines():
        if line.startswith("SOAK "):
            names = ("requests", "duration_us", "p50_us", "p99_us", "socket_errors", "right",
                     "wrong", "other_status")
            return dict(zip(names, (int(field) for field in line.split()[1:])))
    raise suite.SuiteError("wrk gave no result:\n" + output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="a Release build directory")
    parser.add_argument("--data", required=True, help="the directory of the benchmark texts")
    parser.add_argument("--seconds", type=int, default=300)
    parser.add_argument("--connections", type=int, default=64)
    args = parser.parse_args()

    program = suite.release_program(args.build)
    if shutil.which("wrk") is None:
        raise suite.SuiteError("wrk is not installed (make deps)")
    lyrics = suite.json_request(suite.read_lines(os.path.join(args.data, "lyrics-ja.txt")))
    corpus = suite.read_lines(os.path.join(args.data, "corpus-ja.txt"))
    bodies = [lyrics] + [suite.json_request([line]) for line in corpus]
    threads = max(1, min(4, os.cpu_count() // 2))
    load_before = os.getloadavg()[0]

    workspace = suite.Workspace()
    try:
        service = workspace.start(program)
        work = workspace.new_dir()
        print(f"learning the replies of {len(bodies)} bodies one at a time...", flush=True)
        distinct = learn_replies(service, bodies, work)
        print(f"warm-up for {WARM_UP_SECONDS} s...", flush=True)
        warm = wrk(service.port, work, WARM_UP_SECONDS, args.connections, threads)

        samples = []  # (seconds since the start of the run, VmRSS)
        sampling = threading.Event()
        started = time.monotonic()

        def sample():
            while True:
                samples.append((time.monotonic() - started, service.memory()["VmRSS"]))
                if sampling.wait(1.0):
                    return

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        print(f"soak with {args.connections} connections for {args.seconds} s...", flush=True)
        run = wrk(service.port, work, args.seconds, args.connections, threads)
        sampling.set()
        sampler.join()
        peak = service.memory()["VmHWM"]
        wrong_text = b""
        if os.path.exists(os.path.join(work, "wrong.txt")):
            with open(os.path.join(work, "wrong.txt"), "rb") as file:
                wrong_text = file.read(300)
    finally:
        workspace.close()
    load_after = os.getloadavg()[0]

    settle = min(SETTLE_SECONDS, args.seconds // 5)
    settled = [rss for t, rss in samples if t >= settle]
    growth = statistics.median(settled[-WINDOW:]) - statistics.median(settled[:WINDOW])
    failed = (run["socket_errors"] + run["wrong"] + run["other_status"] + warm["wrong"] +
              warm["other_status"])
    seconds = run["duration_us"] / 1e6
    mib = lambda value: f"{value / 2**20:.1f} MiB"
    print(f"""
| Soak | {args.connections} connections, {seconds:.0f} s, wrk {threads} threads |
|---|---|
| Requests | {run['requests']:,} ({run['requests'] / seconds:,.0f}/s); every second one the lyrics body |
| Latency | p50 {run['p50_us'] / 1e3:.2f} ms, p99 {run['p99_us'] / 1e3:.2f} ms |
| Replies checked | {run['right']:,} right, {run['wrong']} wrong, {run['other_status']} not 200, \
{run['socket_errors']} socket errors (against {distinct:,} distinct replies learnt one at a time) |
| VmRSS | {mib(samples[0][1])} at the start, {mib(settled[0])} after {settle} s, \
{mib(min(settled))} to {mib(max(settled))} after that, {mib(samples[-1][1])} at the end; growth \
after {settle} s (medians of the first and last {WINDOW} samples) {growth / 2**20:+.1f} MiB; \
VmHWM {mib(peak)} |
| Load average (1 min) | {load_before:.2f} before, {load_after:.2f} after |
""")
    if wrong_text:
        print(f"first wrong reply: {wrong_text!r}")
    if failed:
        raise suite.SuiteError(f"{failed} requests failed or were answered wrongly")
    if growth > RSS_GROWTH_ALLOWED:
        raise suite.SuiteError(f"RSS grew by {growth / 2**20:.1f} MiB after settling")
    return 0


if __name__ == "__main__":
    suite.run_main(main, "soak")
