#!/usr/bin/env python3
"""Tavel against descriptor exhaustion and a client that holds up its shutdown, measured from outside.

    python3 bench/attack_connections.py BUILD_DIR [--attacks low-limit,default-limit,shutdown]

BUILD_DIR is a Release build (service/ built). Run it alone on the machine. Each attack starts
the program afresh on loopback with its dictionary already unpacked (so the first conversion, made
under attack, opens and maps the dictionary files but unpacks nothing):

  low-limit      with the descriptor limit at soft 1,024 (hard 1,024, then hard as this shell's),
                 1,100 idle connections (connected, silent) and 100 that trickle a request head
                 one byte a second; then a new client posts the lyrics and times the reply.
  default-limit  with the program's default limit (this shell's), 20,000 idle connections held by
                 two helper processes; then the same new client; counts the log entries of failed
                 accepts.
  shutdown       a client with a 4 KiB receive buffer posts a 1 MiB body whose reply is 3.8 MB,
                 holds back its last 50 bytes, gets SIGTERM sent to the program, then sends them one
                 a second and never reads the reply; times the program from SIGTERM to its exit.

Prints one Markdown table. Everything it starts is stopped and every directory removed, also when
it fails or is interrupted.
"""

import argparse
import json
import multiprocessing
import os
import resource
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402  (the service and workspace of the benchmark suite)

ATTACKS = ("low-limit", "default-limit", "shutdown")
LYRICS = "君の声が聞こえる\n一人で歩く 夜風の街"
GIVE_UP = 180  # seconds a measured client waits before it counts as never answered


def raise_own_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def request(body):
    return (b"POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def receive(sock, deadline):
    """The next bytes of `sock`; b"" at its end, on an error or at `deadline`."""
    sock.settimeout(max(0.01, deadline - time.monotonic()))
    try:
        return sock.recv(65536)
    except OSError:
        return b""


def read_reply(sock, deadline):
    """The status and body of one response with a Content-Length; None when none arrives."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = receive(sock, deadline)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = receive(sock, deadline)
        if not chunk:
            return None
        body += chunk
    return int(head.split(b" ", 2)[1]), body[:length]


def timed_conversion(port, expected):
    """Seconds from connecting to the whole right reply of a new client; None when not answered."""
    started = time.monotonic()
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=GIVE_UP)
        sock.sendall(request(json.dumps({"Text": LYRICS}, ensure_ascii=False).encode()))
        reply = read_reply(sock, started + GIVE_UP)
        sock.close()
    except OSError:
        return None
    if reply != (200, expected):
        raise suite.SuiteError(f"the new client got {reply!r}")
    return time.monotonic() - started


def still_open(sockets):
    """How many of `sockets` the program has not closed."""
    count = 0
    for sock in sockets:
        sock.setblocking(False)
        try:
            count += sock.recv(1) != b""
        except BlockingIOError:
            count += 1
        except OSError:
            pass
    return count


def open_idle(port, count):
    return [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]


class Trickle:
    """Connections that send a request head one byte a second until they are closed."""

    def __init__(self, port, count):
        self.sockets = open_idle(port, count)
        for sock in self.sockets:
            sock.sendall(b"POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping.wait(1.0):
            for sock in self.sockets:
                try:
                    sock.send(b"a")
                except OSError:
                    pass

    def close(self):
        self.stopping.set()
        self.thread.join()
        for sock in self.sockets:
            sock.close()


def hold_idle(port, count, ready, done):
    """A helper process: holds `count` idle connections until `done` is set."""
    raise_own_limit()
    sockets = open_idle(port, count)
    ready.set()
    done.wait()
    for sock in sockets:
        sock.close()


def prepare(workspace, program):
    """An unpack directory with the dictionary in place, and the lyrics' reply."""
    unpack = workspace.new_dir()
    service = workspace.start(program, unpack)
    expected = service.post(json.dumps({"Text": LYRICS}, ensure_ascii=False).encode())
    workspace.stop(service)
    return unpack, expected


def accept_warnings(service):
    return service.output.count(b"warn: Tavel.Server")


def low_limit(workspace, program, unpack, expected, hard):
    rows = []
    for nofile in ((1024, 1024), (1024, hard)):
        service = workspace.start(program, unpack, nofile=nofile)
        idle = open_idle(service.port, 1100)
        trickle = Trickle(service.port, 100)
        time.sleep(2)
        seconds = timed_conversion(service.port, expected)
        idle_open, trickle_open = still_open(idle), still_open(trickle.sockets)
        trickle.close()
        for sock in idle:
            sock.close()
        warnings = accept_warnings(service)
        workspace.stop(service)
        rows.append((f"1,100 idle + 100 trickling connections, limit {nofile[0]:,} soft / "
                     f"{nofile[1]:,} hard: a new client's conversion",
                     answered(seconds) + f"; {idle_open:,} idle and {trickle_open} trickling "
                     f"connections still open; {warnings} warnings logged"))
    return rows


def default_limit(workspace, program, unpack, expected, hard):
    service = workspace.start(program, unpack)
    context = multiprocessing.get_context("fork")
    done = context.Event()
    helpers = []
    for _ in range(2):
        ready = context.Event()
        helper = context.Process(target=hold_idle, args=(service.port, 10000, ready, done))
        helper.start()
        helpers.append((helper, ready))
    try:
        for helper, ready in helpers:
            if not ready.wait(120):
                raise suite.SuiteError("a helper could not open its connections")
        time.sleep(2)
        seconds = timed_conversion(service.port, expected)
        time.sleep(5)  # failed accepts go on while the connections are held
        warnings = accept_warnings(service)
    finally:
        done.set()
        for helper, _ in helpers:
            helper.join(30)
            if helper.is_alive():
                helper.kill()
    workspace.stop(service)
    return [(f"20,000 idle connections, limit {hard:,} (the default here): a new client's "
             "conversion", answered(seconds) + f"; {warnings} warnings logged")]


def shutdown(workspace, program, unpack):
    service = workspace.start(program, unpack)
    body = json.dumps({"Text": "漢" * 349000}, ensure_ascii=False).encode()
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.connect(("127.0.0.1", service.port))
    whole = request(body)
    sock.sendall(whole[:-50])
    time.sleep(1)
    service.process.send_signal(signal.SIGTERM)
    stopped = time.monotonic()
    for byte in whole[-50:]:
        try:
            sock.send(bytes([byte]))
        except OSError:
            break
        if service.process.poll() is not None:
            break
        time.sleep(1)
    try:
        status = service.process.wait(GIVE_UP)
        seconds = time.monotonic() - stopped
    except Exception:  # still running: the stop of the workspace kills it
        status, seconds = None, None
    sock.close()
    workspace.stop(service)
    outcome = "still running after 180 s" if seconds is None else (
        f"exited after {seconds:.1f} s with {status}")
    return [("SIGTERM while a client trickles its last 50 body bytes and never reads its 3.8 MB "
             "reply", outcome)]


def answered(seconds):
    return "not answered within 180 s" if seconds is None else f"answered in {seconds:.2f} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="a Release build directory")
    parser.add_argument("--attacks", default=",".join(ATTACKS),
                        help="a comma-separated choice of " + ", ".join(ATTACKS))
    args = parser.parse_args()
    attacks = args.attacks.split(",")
    for attack in attacks:
        if attack not in ATTACKS:
            raise suite.SuiteError(f"unknown attack {attack}")
    program = os.path.abspath(os.path.join(args.build, "service", "tavel"))
    if not os.path.exists(program):
        raise suite.SuiteError(f"missing {program}")
    hard = raise_own_limit()
    if hard < 1300:
        raise suite.SuiteError(f"the descriptor limit {hard} is too low for 1,200 connections")
    load_before = os.getloadavg()[0]

    rows = []
    workspace = suite.Workspace()
    try:
        unpack, expected = prepare(workspace, program)
        if "low-limit" in attacks:
            rows += low_limit(workspace, program, unpack, expected, hard)
        if "default-limit" in attacks:
            rows += default_limit(workspace, program, unpack, expected, hard)
        if "shutdown" in attacks:
            rows += shutdown(workspace, program, unpack)
    finally:
        workspace.close()
    print(f"\nLoad average (1 min): {load_before:.2f} before, {os.getloadavg()[0]:.2f} after.\n")
    print("| Attack | Result |\n|---|---|")
    for attack, result in rows:
        print(f"| {attack} | {result} |")
    return 0


if __name__ == "__main__":
    suite.run_main(main, "attack")
