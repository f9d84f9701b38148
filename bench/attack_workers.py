#!/usr/bin/env python3
"""Attack on the workers: long lines that take every worker, and clients that leave their work.

    python3 bench/attack_workers.py BUILD_DIR --data DIR

BUILD_DIR is a Release build (service/ built). Two attacks, each on a fresh program:

1. Long lines in flight: eight clients post one line of "a" that fills a 1 MiB body each, at
   once; meanwhile a ninth client posts the lyrics (lyrics-ja.txt, its lines joined with "\\n",
   one body) again and again, each on a new connection, until the long requests are answered.
   Prints the lyrics request's latencies (the worst must stay under 1 s), how long the long
   requests took, and the program's peak memory above idle.
2. Clients that leave: 100 clients post such a line each and close their connection at once.
   Prints the program's CPU use second by second and when it fell under one core for good (it
   must within 10 s), and the latency of a lyrics request posted 1 s after the clients left.

Every reply is checked (200 and the right text). Everything it starts is stopped and every
directory it makes removed, also when it fails or is interrupted.
"""

import argparse
import os
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402  (the service and workspace of the benchmark suite)

LONG_CLIENTS = 8
LEAVING_CLIENTS = 100
LYRICS_LIMIT = 1.0  # seconds, the worst lyrics latency allowed with the long lines in flight
IDLE_LIMIT = 10.0  # seconds after the clients left by which the program is under one core
WATCH_SECONDS = 30


def long_line_body():
    """One line of "a" that fills a 1 MiB body."""
    empty = suite.json_request([""])
    return suite.json_request(["a" * (suite.MAX_BODY - len(empty))])


def post(port, body, timeout=600):
    """Posts one body on a connection of its own; the reply body and the seconds it took."""
    started = time.perf_counter()
    status, data = suite.post_once(port, body, timeout)
    if status != 200:
        raise suite.SuiteError(f"POST /convert answered {status}: {data[:200]!r}")
    return data, time.perf_counter() - started


def long_lines_in_flight(service, lyrics, lyrics_reply, long_body):
    idle = service.memory()["RssAnon"]
    peak = [idle]
    results, failures = [], []

    def long_client():
        try:
            data, seconds = post(service.port, long_body)
            if len(data) < suite.MAX_BODY // 2:
                raise suite.SuiteError(f"a long reply of only {len(data)} bytes")
            results.append(seconds)
        except Exception as error:  # noqa: BLE001  (reported below)
            failures.append(error)

    clients = [threading.Thread(target=long_client) for _ in range(LONG_CLIENTS)]
    started = time.perf_counter()
    for client in clients:
        client.start()
    time.sleep(0.5)  # the long bodies are read and at work
    latencies = []
    while any(client.is_alive() for client in clients):
        data, seconds = post(service.port, lyrics)
        if data != lyrics_reply:
            raise suite.SuiteError("a wrong lyrics reply under load")
        latencies.append(seconds)
        peak[0] = max(peak[0], service.memory()["RssAnon"])
        time.sleep(0.1)
    for client in clients:
        client.join()
    if failures:
        raise suite.SuiteError(f"a long request failed: {failures[0]}")
    return {
        "lyrics": latencies,
        "long_first": min(results),
        "long_last": max(results),
        "all_done": time.perf_counter() - started,
        "peak_above_idle": peak[0] - idle,
    }


def clients_that_leave(service, lyrics, lyrics_reply, long_body):
    request = (b"POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               b"Content-Length: " + str(len(long_body)).encode() + b"\r\n\r\n" + long_body)
    ready = threading.Barrier(LEAVING_CLIENTS + 1)

    def leaving_client():
        with socket.create_connection(("127.0.0.1", service.port)) as client:
            ready.wait()
            client.sendall(request)
        # Closed without reading anything.

    clients = [threading.Thread(target=leaving_client) for _ in range(LEAVING_CLIENTS)]
    for client in clients:
        client.start()
    ready.wait()
    for client in clients:
        client.join()
    left = time.perf_counter()
    lyrics_result = []

    def lyrics_client():
        time.sleep(1.0)
        lyrics_result.append(post(service.port, lyrics))

    lyrics_thread = threading.Thread(target=lyrics_client)
    lyrics_thread.start()
    cpu = [(0.0, service.cpu_seconds())]
    while time.perf_counter() - left < WATCH_SECONDS:
        time.sleep(0.5)
        cpu.append((time.perf_counter() - left, service.cpu_seconds()))
    lyrics_thread.join()
    if not lyrics_result or lyrics_result[0][0] != lyrics_reply:
        raise suite.SuiteError("no right lyrics reply after the clients left")
    lyrics_seconds = lyrics_result[0][1]
    # Cores used in each second after the clients left.
    per_second = []
    for second in range(WATCH_SECONDS):
        window = [(t, c) for t, c in cpu if second <= t <= second + 1.01]
        if len(window) >= 2:
            per_second.append((window[-1][1] - window[0][1]) / (window[-1][0] - window[0][0]))
    under = next((second for second in range(len(per_second))
                  if all(cores < 1.0 for cores in per_second[second:])), None)
    return {"per_second": per_second, "under_one_core_after": under,
            "lyrics_seconds": lyrics_seconds}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="a Release build directory")
    parser.add_argument("--data", required=True, help="the directory of the benchmark texts")
    args = parser.parse_args()

    program = os.path.abspath(os.path.join(args.build, "service", "tavel"))
    if not os.path.exists(program):
        raise suite.SuiteError(f"missing {program}")
    lyrics = suite.json_request(suite.read_lines(os.path.join(args.data, "lyrics-ja.txt")))
    long_body = long_line_body()
    load_before = os.getloadavg()[0]

    workspace = suite.Workspace()
    try:
        service = workspace.start(program)
        lyrics_reply = service.post(lyrics)
        in_flight = long_lines_in_flight(service, lyrics, lyrics_reply, long_body)
        workspace.stop(service)

        service = workspace.start(program)
        service.post(lyrics)
        leaving = clients_that_leave(service, lyrics, lyrics_reply, long_body)
        workspace.stop(service)
    finally:
        workspace.close()
    load_after = os.getloadavg()[0]

    lyrics_ms = [seconds * 1e3 for seconds in in_flight["lyrics"]]
    cores = ", ".join(f"{value:.1f}" for value in leaving["per_second"])
    under = leaving["under_one_core_after"]
    print(f"""
| Attack | Result |
|---|---|
| {LONG_CLIENTS} × one 1 MiB line of "a" at once, lyrics posted meanwhile | lyrics answered \
{len(lyrics_ms)} times: worst {max(lyrics_ms):,.0f} ms, median {statistics.median(lyrics_ms):,.0f} \
ms; the long requests took {in_flight['long_first']:.1f} to {in_flight['long_last']:.1f} s; peak \
memory {in_flight['peak_above_idle'] / 2**20:,.0f} MiB above idle |
| {LEAVING_CLIENTS} clients post one 1 MiB line of "a" each and leave | under one core for good \
{'after ' + str(under) + ' s' if under is not None else f'not within {WATCH_SECONDS} s'}; cores \
used in each second after they left: {cores}; a lyrics request 1 s after they left took \
{leaving['lyrics_seconds'] * 1e3:,.0f} ms |
| Load average (1 min) | {load_before:.2f} before, {load_after:.2f} after |
""")
    failed = []
    if max(in_flight["lyrics"]) > LYRICS_LIMIT:
        failed.append(f"the lyrics request took up to {max(lyrics_ms):,.0f} ms")
    if under is None or under > IDLE_LIMIT:
        failed.append("the program was not under one core within 10 s")
    if failed:
        raise suite.SuiteError("; ".join(failed))
    return 0


if __name__ == "__main__":
    suite.run_main(main, "attack_workers")
