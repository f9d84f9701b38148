#!/usr/bin/env python3
"""Memory of the Release program under the largest bodies a request can carry, seen from outside.

    python3 bench/attack_memory.py BUILD_DIR [--only CLASS] [--burst-bodies 200]

Starts the program on loopback, warms it up and takes its resident memory at rest (the median of
VmRSS over two seconds) as "idle". Then, each measured against idle:

- one body of about 1 MiB (the limit) per character class and charset, sent at rest: one line
  of that character, the body encoded in the charset (Content-Type charset=...); the peak (VmHWM
  after resetting it through /proc/PID/clear_refs) and the time of the request;
- the worst class of the single bodies, eight bodies at once on eight connections;
- after a burst (long lines, then bodies of about 1 MiB of short lines on eight connections),
  resident memory 10 s after the last reply.

Prints one Markdown table and fails (exit 1) when a figure misses its bound: 256 MiB for one
body, 2 GiB for eight, 64 MiB above idle 10 s after a burst. Run it alone on the machine: the
figures are the program's own, but its speed is not.
"""

import argparse
import json
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402  (the service and workspace of the benchmark suite)

MIB = 2**20
BODY_LIMIT = 1024 * 1024
ONE_BODY_BOUND = 256 * MIB
EIGHT_BODIES_BOUND = 2 * 1024 * MIB
AFTER_BURST_BOUND = 64 * MIB
QUIET_SECONDS = 10

# One character per class: letters and symbols make one unknown word per unit, katakana and
# hiragana runs many candidates per unit.
CLASSES = {
    "latin a": "a",
    "digit 1": "1",
    "symbol !": "!",
    "half-width katakana ｱ": "ｱ",
    "katakana ア": "ア",
    "hiragana あ": "あ",
    "kanji numeral 一": "一",
    "kanji 漢": "漢",
    "Cyrillic д": "д",
}
CHARSETS = ["utf-8", "shift_jis", "euc-jp", "iso-2022-jp", "utf-16", "utf-32", "iso-8859-1"]


def body_of(character, charset):
    """The largest body of one line of `character` under the limit, in `charset`; None when the
    charset cannot carry the character."""
    try:
        empty = json.dumps({"Text": ""}).encode(charset)
        unit = character.encode(charset)
    except UnicodeEncodeError:
        return None
    if charset in ("utf-16", "utf-32"):
        unit = unit[len("".encode(charset)):]  # the byte order mark comes once
    count = (BODY_LIMIT - len(empty)) // len(unit)
    return json.dumps({"Text": character * count}, ensure_ascii=False).encode(charset), count


def vm_rss(service):
    return service.memory()["VmRSS"]


def reset_peak(service):
    with open(f"/proc/{service.pid}/clear_refs", "w") as file:
        file.write("5")


def idle_rss(service):
    samples = []
    for _ in range(10):
        samples.append(vm_rss(service))
        time.sleep(0.2)
    return statistics.median(samples)


def post_all(service, bodies, content_type):
    """Posts the bodies at once, one connection each; returns the seconds until the last reply."""
    failures = []

    def post(body):
        status, _ = suite.post_once(service.port, body, 600, content_type)
        if status != 200:
            failures.append(status)

    started = time.perf_counter()
    threads = [threading.Thread(target=post, args=(body,)) for body in bodies]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise suite.SuiteError(f"statuses {failures}")
    return time.perf_counter() - started


def content_type(charset):
    return f"application/json; charset={charset}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="a Release build directory")
    parser.add_argument("--only", help="measure this class alone (a key of CLASSES)")
    parser.add_argument("--charsets", default=",".join(CHARSETS))
    parser.add_argument("--burst-bodies", type=int, default=200,
                        help="bodies of short lines in the burst")
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "service", "tavel"))
    classes = {args.only: CLASSES[args.only]} if args.only else CLASSES
    rows, failed = [], []

    workspace = suite.Workspace()
    try:
        service = workspace.start(program)
        service.post(json.dumps({"Text": "漢字のテスト"}).encode())
        time.sleep(1)
        idle = idle_rss(service)
        print(f"idle: {idle / MIB:.1f} MiB", flush=True)

        worst = None
        for name, character in classes.items():
            for charset in args.charsets.split(","):
                made = body_of(character, charset)
                if made is None:
                    continue
                body, units = made
                # From rest: the program gives memory back a second after its last conversion.
                time.sleep(QUIET_SECONDS / 5)
                reset_peak(service)
                try:
                    seconds = post_all(service, [body], content_type(charset))
                except suite.SuiteError as error:
                    rows.append((f"{name}, {charset}", f"{units:,}", f"refused: {error}", "", ""))
                    continue
                peak = service.memory()["VmHWM"] - idle
                rows.append((f"{name}, {charset}", f"{units:,}", f"{seconds:.2f} s",
                             f"{peak / MIB:,.0f} MiB", "yes" if peak <= ONE_BODY_BOUND else "**no**"))
                print(" | ".join(rows[-1]), flush=True)
                if peak > ONE_BODY_BOUND:
                    failed.append(rows[-1][0])
                if worst is None or peak > worst[0]:
                    worst = (peak, name, charset, body)

        if worst is not None:
            _, name, charset, body = worst
            time.sleep(2)
            reset_peak(service)
            seconds = post_all(service, [body] * 8, content_type(charset))
            peak = service.memory()["VmHWM"] - idle
            rows.append((f"eight at once: {name}, {charset}", "", f"{seconds:.2f} s",
                         f"{peak / MIB:,.0f} MiB", "yes" if peak <= EIGHT_BODIES_BOUND else "**no**"))
            print(" | ".join(rows[-1]), flush=True)
            if peak > EIGHT_BODIES_BOUND:
                failed.append(rows[-1][0])

        # The burst: long lines, then many bodies of short lines, all on eight connections.
        long_body, _ = body_of("a", "utf-8")
        short_lines = "\n".join(["吾輩は猫である。名前はまだ無い。abc 123"] * 20000)
        short_body = json.dumps({"Text": short_lines[:len(short_lines) // 3]},
                                ensure_ascii=False).encode()
        assert len(short_body) < BODY_LIMIT
        started = time.perf_counter()
        post_all(service, [long_body] * 4, "application/json")
        for _ in range(max(1, args.burst_bodies // 8)):
            post_all(service, [short_body] * 8, "application/json")
        burst = time.perf_counter() - started
        time.sleep(QUIET_SECONDS)
        after = vm_rss(service) - idle
        rows.append((f"{QUIET_SECONDS} s after a burst (4 long lines, then "
                     f"{max(1, args.burst_bodies // 8) * 8} bodies of short lines, {burst:.0f} s)",
                     "", "", f"{after / MIB:+,.0f} MiB",
                     "yes" if after <= AFTER_BURST_BOUND else "**no**"))
        print(" | ".join(rows[-1]), flush=True)
        if after > AFTER_BURST_BOUND:
            failed.append(rows[-1][0])
    finally:
        workspace.close()

    print(f"\nIdle: {idle / MIB:.1f} MiB resident. Load average (1 min) after: "
          f"{os.getloadavg()[0]:.2f}.\n")
    print("| Body | Units | Time | Above idle | Within bound |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    if failed:
        raise suite.SuiteError("over the bound: " + "; ".join(failed))
    return 0


if __name__ == "__main__":
    suite.run_main(main, "attack_memory")
