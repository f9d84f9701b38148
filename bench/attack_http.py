#!/usr/bin/env python3
"""Attacks on the service's HTTP framing and buffers, measured from outside by the program's RSS.

    python3 bench/attack_http.py BUILD_DIR --data DIR [--body lyrics|kanji] [ATTACK ...]

ATTACK is one or more of:
  extension     one chunk-size line with a 64 MiB chunk extension, then the connection idles
  trailers      a chunked body with 64 MiB of trailer fields, then the connection idles
  slow-readers  300 connections post 1 MiB bodies one after another and read each reply at
                64 KiB/s, for 35 s; the bodies are lines of the lyrics (replies twice as large),
                or with --body kanji one line of 漢 (replies 3.7 times as large);
                meanwhile a normal client posts the lyrics request every half second
(all of them when none is named). Each attack runs against a fresh Release program whose
dictionary is loaded first; the script prints the program's VmRSS before the attack, its peak
during it (sampled every 0.1 s) and the growth, with what the attacking clients got. Everything
it starts is stopped and every directory it makes removed, also when it fails or is interrupted.
Run it on an otherwise quiet machine.
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402  (the service and workspace of the benchmark suite)

MIB = 2**20
CHUNKED_HEAD = (b"POST /convert HTTP/1.1\r\nHost: attack\r\nContent-Type: application/json\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n")
SMALL_BODY = b'{"Text":"a"}'


class Repeating:
    """Calls `step` every `interval` seconds in a thread of its own while in a `with` block."""

    def __init__(self, interval):
        self._interval = interval
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            self.step()
            self._stop.wait(self._interval)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._thread.join()


class RssPeak(Repeating):
    """The program's VmRSS before a `with` block and its peak during it (every 0.1 s)."""

    def __init__(self, service):
        super().__init__(0.1)
        self.service = service
        self.before = self.peak = service.memory()["VmRSS"]

    def step(self):
        self.peak = max(self.peak, self.service.memory()["VmRSS"])

    def __exit__(self, *_):
        super().__exit__()
        self.step()


def status_of(sock, timeout=10):
    """The status of the reply on `sock` and whether the server then closed it."""
    sock.settimeout(timeout)
    data = b""
    try:
        while b"\r\n" not in data:
            piece = sock.recv(4096)
            if not piece:
                break
            data += piece
    except (socket.timeout, ConnectionError):
        pass
    status = int(data.split(b" ")[1]) if data.startswith(b"HTTP/1.1 ") else None
    closed = False
    try:
        while True:
            piece = sock.recv(65536)
            if not piece:
                closed = True
                break
    except socket.timeout:
        pass
    except ConnectionError:
        closed = True
    return status, closed


def stream_attack(service, head, filler, size, tail):
    """Sends `head`, then `size` bytes of `filler` repeated, then `tail` on one connection, and
    keeps the connection open for 2 s afterwards."""
    sock = socket.create_connection(("127.0.0.1", service.port))
    piece = filler * (MIB // len(filler))
    sent = 0
    with RssPeak(service) as rss:
        try:
            sock.sendall(head)
            while sent < size:
                sock.sendall(piece)
                sent += len(piece)
            sock.sendall(tail)
        except ConnectionError:
            pass
        time.sleep(2)
        status, closed = status_of(sock)
    sock.close()
    return {"sent": sent, "status": status, "closed": closed, "before": rss.before,
            "peak": rss.peak}


def extension(service, _args):
    size = b"%x;" % len(SMALL_BODY)
    return stream_attack(service, CHUNKED_HEAD + size, b"a", 64 * MIB,
                         b"\r\n" + SMALL_BODY + b"\r\n0\r\n\r\n")


def trailers(service, _args):
    chunk = b"%x\r\n" % len(SMALL_BODY) + SMALL_BODY + b"\r\n0\r\n"
    field = b"X-Trailer: " + b"a" * 1000 + b"\r\n"
    return stream_attack(service, CHUNKED_HEAD + chunk, field, 64 * MIB, b"\r\n")


class SlowReader:
    """One connection that posts a body, reads the reply at a fixed rate, and starts again."""

    def __init__(self, port, request, rate):
        self.sock = socket.socket()
        # A small receive buffer keeps the reply in the program rather than in the kernel.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 * 1024)
        self.sock.connect(("127.0.0.1", port))
        self.sock.setblocking(False)
        self.request, self.rate = request, rate
        self.to_send = memoryview(request)
        self.reply = b""
        self.remaining = None  # of the reply body, once its head is read
        self.statuses = {}
        self.closed = False

    def tick(self, seconds):
        try:
            if self.to_send:
                self.to_send = self.to_send[self.sock.send(self.to_send):]
            allowance = int(self.rate * seconds)
            while allowance > 0:
                data = self.sock.recv(min(allowance, 65536))
                if not data:
                    self.closed = True
                    return
                allowance -= len(data)
                self._take(data)
        except BlockingIOError:
            pass
        except ConnectionError:
            self.closed = True

    def _take(self, data):
        if self.remaining is None:
            self.reply += data
            end = self.reply.find(b"\r\n\r\n")
            if end < 0:
                return
            head, data = self.reply[:end].decode("latin-1"), self.reply[end + 4:]
            status = int(head.split(" ")[1])
            self.statuses[status] = self.statuses.get(status, 0) + 1
            length = 0
            for line in head.split("\r\n")[1:]:
                name, _, value = line.partition(":")
                if name.strip().lower() == "content-length":
                    length = int(value)
            self.remaining, self.reply = length, b""
        self.remaining -= len(data)
        if self.remaining <= 0:
            self.remaining = None
            self.to_send = memoryview(self.request)


class NormalClient(Repeating):
    """Posts the lyrics request on a fresh connection every half second while in a `with` block,
    and notes how long each reply took."""

    def __init__(self, port, body):
        super().__init__(0.5)
        self.port, self.body = port, body
        self.latencies, self.statuses = [], {}

    def step(self):
        started = time.monotonic()
        try:
            status, _ = suite.post_once(self.port, self.body, 300)
            self.statuses[status] = self.statuses.get(status, 0) + 1
        except OSError:
            self.statuses["failed"] = self.statuses.get("failed", 0) + 1
        self.latencies.append(time.monotonic() - started)

    def summary(self):
        return (f"{self.statuses}, longest {max(self.latencies):.1f} s, "
                f"median {sorted(self.latencies)[len(self.latencies) // 2]:.2f} s")


def slow_readers(service, args):
    if args.body == "kanji":
        body = suite.json_request(["漢" * ((MIB - 4096) // 3)])
    else:
        lyrics = suite.read_lines(os.path.join(args.data, "lyrics-ja.txt"))
        lines = []
        while len(suite.json_request(lines + lyrics)) < MIB - 4096:
            lines += lyrics
        body = suite.json_request(lines)
    request = (b"POST /convert HTTP/1.1\r\nHost: attack\r\nContent-Type: application/json\r\n"
               b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    clients = []
    normal = NormalClient(service.port, lyrics_request(args))
    with RssPeak(service) as rss, normal:
        for _ in range(args.connections):
            clients.append(SlowReader(service.port, request, 64 * 1024))
        started = last = time.monotonic()
        while time.monotonic() - started < args.seconds:
            time.sleep(0.05)
            now = time.monotonic()
            for client in clients:
                if not client.closed:
                    client.tick(now - last)
            last = now
    statuses = {}
    for client in clients:
        for status, count in client.statuses.items():
            statuses[status] = statuses.get(status, 0) + count
        client.sock.close()
    return {"sent": len(body), "replies": statuses,
            "closed": sum(client.closed for client in clients), "before": rss.before,
            "peak": rss.peak, "normal": normal.summary()}


def lyrics_request(args):
    return suite.json_request(suite.read_lines(os.path.join(args.data, "lyrics-ja.txt")))


ATTACKS = {"extension": extension, "trailers": trailers, "slow-readers": slow_readers}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="a Release build directory")
    parser.add_argument("--data", required=True, help="the directory of the benchmark texts")
    parser.add_argument("--connections", type=int, default=300, help="of slow-readers")
    parser.add_argument("--seconds", type=int, default=35, help="of slow-readers")
    parser.add_argument("--body", choices=["lyrics", "kanji"], default="lyrics",
                        help="of slow-readers: lines of lyrics, or one line of 漢")
    parser.add_argument("attacks", nargs="*", metavar="ATTACK", help=", ".join(ATTACKS))
    args = parser.parse_intermixed_args()
    for name in args.attacks:
        if name not in ATTACKS:
            parser.error(f"unknown attack {name}")
    program = os.path.abspath(os.path.join(args.build, "service", "tavel"))
    if not os.path.exists(program):
        raise suite.SuiteError(f"missing {program}")
    warm_up = lyrics_request(args)

    print(f"Load average (1 min): {os.getloadavg()[0]:.2f}")
    print("| Attack | Sent | Clients got | RSS before | Peak RSS | Growth | A normal client meanwhile |")
    print("|---|---|---|---|---|---|---|")
    workspace = suite.Workspace()
    try:
        for name in args.attacks or list(ATTACKS):
            service = workspace.start(program)
            service.post(warm_up)
            result = ATTACKS[name](service, args)
            workspace.stop(service)
            got = (f"{result['replies']}, {result['closed']} closed" if "replies" in result else
                   f"{result['status']}, {'closed' if result['closed'] else 'open'}")
            print(f"| {name} | {result['sent'] / MIB:.1f} MiB | {got} | "
                  f"{result['before'] / MIB:.0f} MiB | {result['peak'] / MIB:.0f} MiB | "
                  f"{(result['peak'] - result['before']) / MIB:+.0f} MiB | "
                  f"{result.get('normal', '')} |", flush=True)
    finally:
        workspace.close()
    print(f"Load average (1 min): {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    suite.run_main(main, "attack")
