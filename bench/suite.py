#!/usr/bin/env python3
"""Tavel's benchmark suite: one table of the system's speed, start-up and memory.

    python3 bench/suite.py BUILD_DIR --data DIR [--out docs/performance.md]
    python3 bench/suite.py BUILD_DIR --data DIR --check-only     # the results check alone
    python3 bench/suite.py BUILD_DIR --data DIR --record-digest --corpus-name NAME
                                                     # store the replies' digest for this corpus

BUILD_DIR is a Release build (bench/ and service/ built). The suite first checks that the
service's replies to the whole corpus still have the digest stored for that corpus (by its own
sha256) in bench/corpus-replies.sha256 and stops with an error when they do not; then it runs
the analysis and conversion benchmarks,
loads the service with wrk, measures its start and its memory, prints the table and writes it
to --out. Every process it starts is stopped and every directory it makes is removed, also when
it fails or is interrupted.
"""

import argparse
import datetime
import fcntl
import hashlib
import http.client
import json
import os
import re
import resource
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIGEST_FILE = os.path.join(REPO, "bench", "corpus-replies.sha256")
MAX_BODY = 1024 * 1024  # the service refuses larger bodies
LOAD_CONNECTIONS = 64


class SuiteError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The texts


def read_lines(path):
    """The lines of a UTF-8 text file, without their line ends."""
    with open(path, "rb") as file:
        text = file.read().decode("utf-8")
    if text.endswith("\n"):
        text = text[:-1]
    return text.split("\n")


def json_request(lines):
    """The request body the page would send for these lines, with the default flags."""
    return json.dumps({"Text": "\n".join(lines)}, ensure_ascii=False).encode("utf-8")


def post_once(port, body, timeout, content_type="application/json"):
    """Posts `body` to /convert on a connection of its own: (status, reply body). Raises OSError
    or http.client.HTTPException when the connection fails or no reply comes within `timeout`."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("POST", "/convert", body=body, headers={"Content-Type": content_type})
        reply = connection.getresponse()
        return reply.status, reply.read()
    finally:
        connection.close()


def corpus_bodies(lines):
    """The corpus as few request bodies as fit under the service's limit, lines kept whole."""
    overhead = len(json_request([]))
    bodies, chunk, size = [], [], overhead
    for line in lines:
        # A line costs its JSON string content plus the escaped line feed before it.
        cost = len(json.dumps(line, ensure_ascii=False).encode("utf-8")) - 2 + (2 if chunk else 0)
        if chunk and size + cost >= MAX_BODY:
            bodies.append(json_request(chunk))
            chunk, size = [], overhead
            cost -= 2
        chunk.append(line)
        size += cost
    if chunk:
        bodies.append(json_request(chunk))
    for body in bodies:
        if len(body) >= MAX_BODY:
            raise SuiteError("a corpus line is too long for one request body")
    return bodies


def sha256_of_file(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


# ---------------------------------------------------------------------------------------------
# The service


def release_program(build):
    """The tavel program of a Release build directory."""
    program = os.path.abspath(os.path.join(build, "service", "tavel"))
    if not os.path.exists(program):
        raise SuiteError(f"missing {program}")
    return program



class Service:
    """One tavel process on a free loopback port, with its own working and temporary directory;
    `nofile`, a pair (soft, hard), sets the descriptor limit it starts with."""

    def __init__(self, program, unpack_dir, work_dir, nofile=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TAVEL_")}
        env.update(TMPDIR=unpack_dir, TAVEL_URLS="http://127.0.0.1:0")
        self.output = bytearray()  # the first MiB of the output
        self.output_bytes = 0
        self.reading = threading.Event()
        self.reading.set()
        self.port = None
        self.listening = threading.Event()
        self.started = time.perf_counter()
        limit = None if nofile is None else (
            lambda: resource.setrlimit(resource.RLIMIT_NOFILE, nofile))
        self.process = subprocess.Popen(
            [program], cwd=work_dir, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limit)
        self.reader = threading.Thread(target=self._read_output, daemon=True)
        self.reader.start()
        try:
            if not self.listening.wait(30) or self.port is None:
                raise SuiteError("the service did not start:\n" +
                                 self.output.decode("utf-8", "replace"))
        except BaseException:
            self.stop()
            raise
        self.listening_after = self.listening_time - self.started
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)

    def _read_output(self):
        listening = re.compile(rb"Now listening on: http://127\.0\.0\.1:(\d+)\n")
        fd = self.process.stdout.fileno()
        while True:
            self.reading.wait()
            # Reads only what is there, so that a pause takes effect before the next read.
            if not select.select([fd], [], [], 0.1)[0] or not self.reading.is_set():
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            self.output += chunk[:max(0, 2**20 - len(self.output))]
            self.output_bytes += len(chunk)
            if self.port is None and (match := listening.search(self.output)):
                self.listening_time = time.perf_counter()
                self.port = int(match.group(1))
                self.listening.set()
        self.listening.set()

    def pause_output(self):
        """Stops reading the output and shrinks its pipe to one page: the output soon blocks, a
        full pipe that nobody reads."""
        self.reading.clear()
        fcntl.fcntl(self.process.stdout.fileno(), fcntl.F_SETPIPE_SZ, 4096)

    def resume_output(self):
        self.reading.set()

    @property
    def pid(self):
        return self.process.pid

    def post(self, body, content_type="application/json"):
        """Posts one request to /convert; returns the reply body, failing on any status but 200."""
        self.connection.request("POST", "/convert", body=body,
                                headers={"Content-Type": content_type})
        reply = self.connection.getresponse()
        data = reply.read()
        if reply.status != 200:
            raise SuiteError(f"POST /convert answered {reply.status}: {data[:200]!r}")
        return data

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as file:
            fields = file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def memory(self):
        """VmHWM, VmRSS and RssAnon of the process, in bytes."""
        values = {}
        with open(f"/proc/{self.pid}/status") as file:
            for line in file:
                name, _, rest = line.partition(":")
                if name in ("VmHWM", "VmRSS", "RssAnon"):
                    values[name] = int(rest.split()[0]) * 1024
        return values

    def stop(self):
        self.connection_close()
        self.reading.set()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)

    def connection_close(self):
        connection = getattr(self, "connection", None)
        if connection is not None:
            connection.close()


class Workspace:
    """Temporary directories and running services, all removed or stopped on exit."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tavel-bench-")
        self.services = []
        self.count = 0

    def new_dir(self):
        self.count += 1
        path = os.path.join(self.root, str(self.count))
        os.mkdir(path)
        return path

    def start(self, program, unpack_dir=None, nofile=None):
        service = Service(program, unpack_dir or self.new_dir(), self.root, nofile)
        self.services.append(service)
        return service

    def stop(self, service):
        service.stop()
        self.services.remove(service)

    def close(self):
        for service in list(self.services):
            self.stop(service)
        shutil.rmtree(self.root, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The measurements


DIGEST_HEAD = """\
# The service's replies to each benchmark corpus, its lines posted to /convert in bodies under
# 1 MiB with the default flags (bench/suite.py): the sha256 of the corpus file, the sha256 of the
# replies, and the corpus's name. Results must not change: record again only for a corrected result.
"""


def stored_digests():
    """{corpus sha256: (replies sha256, corpus name)} from the digest file."""
    stored = {}
    with open(DIGEST_FILE) as file:
        for line in file:
            if line.strip() and not line.startswith("#"):
                corpus, replies, name = line.split(maxsplit=2)
                stored[corpus] = (replies, name.strip())
    return stored


def check_replies(service, bodies, corpus_path, record_as=None):
    """Posts the corpus; compares the digest of the replies with the one stored for this corpus
    (or stores it under the name `record_as`). Returns the replies' digest and the corpus's name."""
    digest = hashlib.sha256()
    for body in bodies:
        digest.update(service.post(body))
        digest.update(b"\n")
    replies = digest.hexdigest()
    corpus = sha256_of_file(corpus_path)
    stored = stored_digests()
    if record_as:
        stored[corpus] = (replies, record_as)
        with open(DIGEST_FILE, "w") as file:
            file.write(DIGEST_HEAD + "".join(f"{key}  {value}  {name}\n"
                                             for key, (value, name) in stored.items()))
        return replies, record_as
    if corpus not in stored:
        raise SuiteError(f"no digest is stored for {corpus_path} (sha256 {corpus}) in "
                         f"{os.path.relpath(DIGEST_FILE, REPO)}")
    expected, name = stored[corpus]
    if replies != expected:
        raise SuiteError(
            f"RESULTS CHANGED: the service's replies to the corpus ({name}) have the sha256 "
            f"{replies}, not the stored {expected} ({os.path.relpath(DIGEST_FILE, REPO)})")
    return replies, name


def corpus_throughput(service, bodies, corpus_bytes, rounds=3):
    """Bytes/s of corpus text through the service, one request after another; best of rounds."""
    rates = []
    for _ in range(rounds):
        started = time.perf_counter()
        for body in bodies:
            service.post(body)
        rates.append(corpus_bytes / (time.perf_counter() - started))
    return max(rates)


def run_google_benchmark(program, name_filter, min_time, repetitions=5):
    """The best bytes/s and chars/s of each benchmark over its repetitions (of all its threads
    together): on a shared machine, the best run is the one least disturbed by others."""
    command = [program, f"--benchmark_filter={name_filter}", "--benchmark_format=json",
               f"--benchmark_min_time={min_time}", f"--benchmark_repetitions={repetitions}"]
    result = subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    runs = {}
    for run in json.loads(result.stdout)["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        # Google Benchmark sums the threads' counts and divides by their mean wall time.
        entry = runs.setdefault(run["run_name"],
                                {"threads": run.get("threads", 1), "bytes": [], "chars": []})
        entry["bytes"].append(run["bytes_per_second"])
        if "chars" in run:
            entry["chars"].append(run["chars"])
    return {name: {"threads": entry["threads"],
                   "bytes": max(entry["bytes"]),
                   "chars": max(entry["chars"]) if entry["chars"] else None}
            for name, entry in runs.items()}


WRK_SCRIPT = """\
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local file = io.open("{body}", "rb")
wrk.body = file:read("*a")
file:close()
done = function(summary, latency, requests)
  local errors = summary.errors
  io.write(string.format("RESULT %d %d %d %d %d\\n", summary.requests, summary.duration,
      latency:percentile(50), latency:percentile(99),
      errors.connect + errors.read + errors.write + errors.status + errors.timeout))
end
"""


def load(service, workspace, body, seconds, threads):
    """wrk on the service; requests/s, latencies and the service's CPU time and memory."""
    work = workspace.new_dir()
    body_path = os.path.join(work, "body.json")
    with open(body_path, "wb") as file:
        file.write(body)
    script = os.path.join(work, "post.lua")
    with open(script, "w") as file:
        file.write(WRK_SCRIPT.format(body=body_path))

    def wrk(duration):
        command = ["wrk", f"-t{threads}", f"-c{LOAD_CONNECTIONS}", f"-d{duration}s",
                   "--timeout", "10s", "-s", script, f"http://127.0.0.1:{service.port}/convert"]
        output = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout.decode()
        for line in output.splitlines():
            if line.startswith("RESULT "):
                return [int(field) for field in line.split()[1:]]
        raise SuiteError("wrk gave no result:\n" + output)

    wrk(3)  # warm-up: every worker has parsed, every connection is open
    peak = {"RssAnon": 0}
    sampling = threading.Event()

    def sample():
        while not sampling.wait(0.1):
            peak["RssAnon"] = max(peak["RssAnon"], service.memory()["RssAnon"])

    sampler = threading.Thread(target=sample, daemon=True)
    cpu_before = service.cpu_seconds()
    sampler.start()
    requests, duration_us, p50_us, p99_us, errors = wrk(seconds)
    sampling.set()
    sampler.join()
    cpu = service.cpu_seconds() - cpu_before
    memory = service.memory()
    if errors:
        raise SuiteError(f"wrk counted {errors} failed requests")
    return {
        "rps": requests / (duration_us / 1e6),
        "per_cpu_second": requests / cpu if cpu > 0 else float("nan"),
        "cpu_cores": cpu / (duration_us / 1e6),
        "p50_ms": p50_us / 1e3,
        "p99_ms": p99_us / 1e3,
        "peak_rss": memory["VmHWM"],
        "private": max(peak["RssAnon"], memory["RssAnon"]),
    }


def start_times(workspace, program, body, rounds=3):
    """Process start to listening, and to the first reply on an empty and on a filled unpack
    directory; medians of rounds, in seconds."""
    listening, first_empty, first_in_place = [], [], []
    for _ in range(rounds):
        unpack = workspace.new_dir()
        for times in (first_empty, first_in_place):
            service = workspace.start(program, unpack)
            service.post(body)
            times.append(time.perf_counter() - service.started)
            listening.append(service.listening_after)
            workspace.stop(service)
        if not os.path.isdir(os.path.join(unpack, "IpaDic")):
            raise SuiteError("the service did not unpack its dictionary into $TMPDIR/IpaDic")
    return {"listening": statistics.median(listening),
            "first_empty": statistics.median(first_empty),
            "first_in_place": statistics.median(first_in_place)}


# ---------------------------------------------------------------------------------------------
# The table


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as file:
        for line in file:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    commit = subprocess.run(["git", "-C", REPO, "describe", "--always", "--dirty"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
    return {"cpu": model, "nproc": os.cpu_count(), "commit": commit or "unknown",
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}


def mark(met):
    return "yes" if met else "**no**"


def table(m, figures, load_before, load_after):
    a1, an = figures["analysis_1"], figures["analysis_n"]
    c1, cn = figures["conversion_1"], figures["conversion_n"]
    s, st = figures["service"], figures["start"]
    n = m["nproc"]
    mb = lambda rate: f"{rate / 1e6:.1f} MB/s"
    rows = [
        ("Analysis, 1 thread (`Parse` per corpus line)",
         f"{mb(a1['bytes'])}, {a1['chars'] / 1e6:.2f} M chars/s", "≥ 10 MB/s",
         mark(a1["bytes"] >= 10e6)),
        (f"Analysis, {an['threads']} threads, one shared tagger",
         f"{mb(an['bytes'])}, {an['chars'] / 1e6:.1f} M chars/s "
         f"({an['bytes'] / a1['bytes']:.1f} × 1 thread)",
         f"≥ 0.8 × {an['threads']} × 1 thread", mark(an["bytes"] >= 0.8 * an["threads"] * a1["bytes"])),
        ("Conversion, 1 thread (hiragana, okurigana, \"(\" \")\")",
         f"{mb(c1['bytes'])} ({c1['bytes'] / a1['bytes']:.0%} of analysis)",
         "≥ 70 % of analysis", mark(c1["bytes"] >= 0.7 * a1["bytes"])),
        (f"Conversion, {cn['threads']} threads",
         f"{mb(cn['bytes'])} ({cn['bytes'] / an['bytes']:.0%} of analysis)",
         "≥ 70 % of analysis", mark(cn["bytes"] >= 0.7 * an["bytes"])),
        (f"Service, lyrics payload, wrk {LOAD_CONNECTIONS} connections, {s['seconds']} s",
         f"{s['rps']:,.0f} requests/s; p50 {s['p50_ms']:.2f} ms, p99 {s['p99_ms']:.2f} ms",
         "p99 ≤ 10 ms", mark(s["p99_ms"] <= 10)),
        ("Service, requests/s per core",
         f"{s['rps'] / n:,.0f} per core of {n}; {s['per_cpu_second']:,.0f} per CPU-second of the "
         f"service (it used {s['cpu_cores']:.1f} cores)",
         "≥ 2,000", mark(s["rps"] / n >= 2000)),
        (f"Service, whole corpus in {figures['bodies']} bodies under 1 MiB",
         mb(figures["corpus_rate"]), "", ""),
        ("Start: process start to listening", f"{st['listening'] * 1e3:.0f} ms", "", ""),
        ("First reply, empty unpack directory (from process start)",
         f"{st['first_empty'] * 1e3:.0f} ms", "≤ 1.5 s", mark(st["first_empty"] <= 1.5)),
        ("First reply, unpack directory in place (from process start)",
         f"{st['first_in_place'] * 1e3:.0f} ms", "≤ 100 ms", mark(st["first_in_place"] <= 0.1)),
        ("Memory under the load run: peak RSS", f"{s['peak_rss'] / 2**20:.1f} MiB", "", ""),
        ("Memory under the load run: private (anonymous)", f"{s['private'] / 2**20:.1f} MiB",
         "≤ 64 MB", mark(s["private"] <= 64e6)),
        ("Results check: replies to the whole corpus", "unchanged (sha256 "
         f"{figures['digest'][:16]}…)", "unchanged", "yes"),
    ]
    lines = [
        f"Machine: {m['cpu']}, nproc {n}. Date: {m['date']}. Commit: {m['commit']}.",
        f"Corpus: {figures['corpus']} (sha256 {figures['corpus_sha256'][:16]}…).",
        f"Load average (1 min) before and after the run: {load_before:.2f}, {load_after:.2f}.",
        "",
        "| Measure | Result | Target | Met |",
        "|---|---|---|---|",
    ]
    lines += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in rows]
    return "\n".join(lines) + "\n"


DOC_HEAD = """\
# Performance

Written by `make bench` (`bench/run.sh`, `bench/suite.py`) on a Release build; the figures are
from one run on a machine that may be shared, so compare runs with care. Analysis and conversion
are the best of five Google Benchmark repetitions over the corpus named below, one call per line
(`bench/analysis_bench`, `bench/conversion_bench`; the rate of several threads is their sum). The
service runs on loopback with its defaults; wrk posts the 42 lines of `lyrics-ja.txt` joined by
"\\n" as one body. Per core: requests/s divided by `nproc` (wrk shares the cores), and requests per
second of CPU time that the service itself used. Start times run from the process start; memory
is read from /proc/<pid>/status (VmHWM, and the peak of RssAnon sampled during the load run).

"""


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="a Release build directory")
    parser.add_argument("--data", required=True, help="the directory of the benchmark texts")
    parser.add_argument("--out", help="where to write the table as Markdown")
    parser.add_argument("--check-only", action="store_true", help="run the results check alone")
    parser.add_argument("--record-digest", action="store_true",
                        help="store the digest of the replies instead of checking it")
    parser.add_argument("--corpus-name", help="what the corpus is, stored with --record-digest")
    parser.add_argument("--load-seconds", type=int, default=30)
    parser.add_argument("--min-time", type=float, default=1.0,
                        help="seconds per Google Benchmark repetition")
    args = parser.parse_args()

    program = os.path.abspath(os.path.join(args.build, "service", "tavel"))
    benches = os.path.abspath(os.path.join(args.build, "bench"))
    corpus_path = os.path.join(args.data, "corpus-ja.txt")
    for path in (program, corpus_path, os.path.join(args.data, "lyrics-ja.txt")):
        if not os.path.exists(path):
            raise SuiteError(f"missing {path}")
    if args.record_digest and not args.corpus_name:
        raise SuiteError("--record-digest needs --corpus-name")
    if not args.check_only and not args.record_digest and shutil.which("wrk") is None:
        raise SuiteError("wrk is not installed (make deps)")

    corpus = read_lines(corpus_path)
    bodies = corpus_bodies(corpus)
    lyrics_body = json_request(read_lines(os.path.join(args.data, "lyrics-ja.txt")))
    figures = {"bodies": len(bodies), "corpus_sha256": sha256_of_file(corpus_path)}
    load_before = os.getloadavg()[0]

    workspace = Workspace()
    try:
        service = workspace.start(program)
        figures["digest"], figures["corpus"] = check_replies(
            service, bodies, corpus_path, args.corpus_name if args.record_digest else None)
        if args.check_only or args.record_digest:
            print(("stored" if args.record_digest else "unchanged") +
                  f": replies to the corpus, sha256 {figures['digest']}")
            return 0
        print(f"results check: replies unchanged (sha256 {figures['digest']})", flush=True)
        corpus_bytes = sum(len(line.encode("utf-8")) for line in corpus)
        figures["corpus_rate"] = corpus_throughput(service, bodies, corpus_bytes)
        workspace.stop(service)

        print("analysis and conversion benchmarks...", flush=True)
        analysis = run_google_benchmark(os.path.join(benches, "analysis_bench"), "BM_Parse",
                                        args.min_time)
        conversion = run_google_benchmark(os.path.join(benches, "conversion_bench"),
                                          "BM_Conversion", args.min_time)
        by_threads = lambda runs: sorted(runs.values(), key=lambda run: run["threads"])
        figures["analysis_1"], figures["analysis_n"] = by_threads(analysis)[0], by_threads(analysis)[-1]
        figures["conversion_1"], figures["conversion_n"] = (by_threads(conversion)[0],
                                                            by_threads(conversion)[-1])

        print(f"service under load for {args.load_seconds} s...", flush=True)
        service = workspace.start(program)
        service.post(lyrics_body)
        figures["service"] = load(service, workspace, lyrics_body, args.load_seconds,
                                  threads=max(1, min(4, os.cpu_count() // 4)))
        figures["service"]["seconds"] = args.load_seconds
        workspace.stop(service)

        print("start times...", flush=True)
        figures["start"] = start_times(workspace, program, lyrics_body)
    finally:
        workspace.close()

    text = table(machine(), figures, load_before, os.getloadavg()[0])
    print()
    print(text, end="")
    if args.out:
        with open(args.out, "w") as file:
            file.write(DOC_HEAD + text)
    return 0


def run_main(main, name):
    """Exits with the status of a script's main(): 1 after printing a SuiteError as "name: error",
    143 on SIGTERM and 130 on an interrupt, in each case once its services are stopped and its
    directories removed."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        sys.exit(main())
    except SuiteError as error:
        print(f"{name}: {error}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        sys.exit(130)


if __name__ == "__main__":
    run_main(main, "bench")
