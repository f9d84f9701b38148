#!/usr/bin/env python3
"""Tavel's log under attack: a flood of failing requests, and standard output that nobody reads.

    python3 bench/attack_logging.py BUILD_DIR --data DIR [--seconds 5] [--connections 16]

BUILD_DIR is a Release build. Two attacks, each on a fresh program on loopback:

flood    For --seconds, --connections clients (a process and a keep-alive connection each) post
         requests that fail with 500 (a body without "Text") to a target of --target-bytes, a
         query string full of controls (U+009B, U+202E, a raw 0x9B byte). Meanwhile one client
         posts the lyrics request once a second. Counts the 500s, the bytes the program wrote to
         its log (standard output), the raw controls among them, and the slowest lyrics reply.
blocked  The program's standard output becomes a full pipe that nobody reads (one page, which a
         few entries fill); the same flood runs, and the lyrics request is posted meanwhile (10 s
         timeout each). Then SIGTERM: how long the program takes to exit (60 s at most).

Prints the figures as Markdown. Every process it starts is stopped and every directory it makes
removed, also when it fails or is interrupted.
"""

import argparse
import http.client
import multiprocessing
import os
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402  (the service and workspace of the benchmark suite)

CONTROLS = ("\u009b[2J".encode(), "\u202e".encode(), b"\x9b")


def failing_request(size):
    """A request that fails with 500, to a target of about `size` bytes whose query string is full
    of controls (sent raw: wrk refuses such targets)."""
    target = b"/convert?"
    while len(target) < size:
        target += b"a=" + CONTROLS[0] + b"&b=" + CONTROLS[1] + b"&c=" + CONTROLS[2] + b"&"
    return (b"POST " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            b"Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")


def flood_client(port, request, seconds):
    """One keep-alive connection that sends `request` and reads its reply, again and again, for
    `seconds`; a reply that takes over 10 s counts as a socket error and opens a new connection.
    Gives (sent, answered 500, socket errors)."""
    sent = failed = errors = 0
    deadline = time.monotonic() + seconds
    connection, pending = None, b""
    while time.monotonic() < deadline:
        try:
            if connection is None:
                connection, pending = socket.create_connection(("127.0.0.1", port), timeout=10), b""
            connection.sendall(request)
            sent += 1
            while b"\r\n\r\n" not in pending:
                chunk = connection.recv(65536)
                if not chunk:
                    raise ConnectionError("closed")
                pending += chunk
            head, _, pending = pending.partition(b"\r\n\r\n")  # the replies have no body
            failed += head.split(b" ", 2)[1] == b"500"
        except OSError:
            errors += 1
            if connection is not None:
                connection.close()
            connection = None
    if connection is not None:
        connection.close()
    return sent, failed, errors


def flood_clients(port, seconds, connections, request):
    with multiprocessing.get_context("spawn").Pool(connections) as pool:
        results = pool.starmap(flood_client, [(port, request, seconds)] * connections)
    sent, failed, errors = (sum(column) for column in zip(*results))
    return {"requests": sent, "not_2xx": failed, "socket_errors": errors}


def post_meanwhile(port, body, stop, timeout):
    """Posts `body` once a second on fresh connections until `stop`; the latencies, None for a
    request that got no reply within `timeout`."""
    latencies = []
    while not stop.is_set():
        started = time.perf_counter()
        try:
            status, _ = suite.post_once(port, body, timeout)
            latencies.append(time.perf_counter() - started if status == 200 else None)
        except (OSError, http.client.HTTPException):
            latencies.append(None)
        stop.wait(1.0)
    return latencies


def attack(service, args, lyrics):
    stop = threading.Event()
    latencies = []
    poster = threading.Thread(
        target=lambda: latencies.extend(post_meanwhile(service.port, lyrics, stop, 10)))
    poster.start()
    try:
        run = flood_clients(service.port, args.seconds, args.connections,
                            failing_request(args.target_bytes))
    finally:
        stop.set()
        poster.join()
    run["answered"] = sum(latency is not None for latency in latencies)
    run["posted"] = len(latencies)
    run["slowest"] = max((latency for latency in latencies if latency is not None), default=None)
    return run


def flood(workspace, program, args, lyrics):
    service = workspace.start(program)
    service.post(lyrics)  # the dictionary is open before the flood
    before = service.output_bytes
    run = attack(service, args, lyrics)
    # The last entries of the flood are read.
    written = -1
    while written != service.output_bytes:
        written = service.output_bytes
        time.sleep(1.5)
    run["log_bytes"] = written - before
    run["raw_controls"] = sum(service.output.count(control) for control in CONTROLS[:2])
    workspace.stop(service)
    return run


def blocked(workspace, program, args, lyrics):
    service = workspace.start(program)
    service.post(lyrics)
    service.pause_output()
    run = attack(service, args, lyrics)
    started = time.perf_counter()
    service.process.send_signal(signal.SIGTERM)
    try:
        run["exit_status"] = service.process.wait(60)
        run["exit_seconds"] = time.perf_counter() - started
    except subprocess.TimeoutExpired:
        run["exit_status"] = None
    workspace.stop(service)
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="a Release build directory")
    parser.add_argument("--data", required=True, help="the directory of the benchmark texts")
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--target-bytes", type=int, default=30000)
    args = parser.parse_args()

    program = suite.release_program(args.build)
    lyrics = suite.json_request(suite.read_lines(os.path.join(args.data, "lyrics-ja.txt")))
    load_before = os.getloadavg()[0]
    workspace = suite.Workspace()
    try:
        f = flood(workspace, program, args, lyrics)
        b = blocked(workspace, program, args, lyrics)
    finally:
        workspace.close()
    load_after = os.getloadavg()[0]

    def slowest(run):
        return "none answered" if run["slowest"] is None else f"{run['slowest'] * 1e3:.0f} ms"

    exit_text = ("did not exit within 60 s" if b["exit_status"] is None else
                 f"exit status {b['exit_status']} after {b['exit_seconds']:.1f} s")
    print(f"""
| Attack ({args.connections} connections, {args.seconds} s, targets of {args.target_bytes:,} bytes) | Result |
|---|---|
| Flood: failing requests | {f['requests']:,} sent, {f['not_2xx']:,} answered 500, {f['socket_errors']} socket errors |
| Flood: log written | {f['log_bytes']:,} bytes ({f['log_bytes'] / 2**20:.2f} MiB); raw U+009B/U+202E in the first MiB: {f['raw_controls']:,} |
| Flood: lyrics request meanwhile | {f['answered']} of {f['posted']} answered, slowest {slowest(f)} |
| Output blocked: failing requests | {b['requests']:,} sent, {b['not_2xx']:,} answered 500, {b['socket_errors']} socket errors (no reply within 10 s) |
| Output blocked: lyrics request meanwhile | {b['answered']} of {b['posted']} answered (10 s timeout), slowest {slowest(b)} |
| Output blocked: SIGTERM | {exit_text} |

Load average {load_before:.1f} before, {load_after:.1f} after.""")


if __name__ == "__main__":
    suite.run_main(main, "attack_logging")
