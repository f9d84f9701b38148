#!/usr/bin/env python3
"""Tavel against its dictionary directory: start time on a filled directory, and damaged files.

    python3 bench/attack_dictionary_directory.py BUILD_DIR [--rounds 15] [--no-faults]

BUILD_DIR is a Release build (service/tavel built). First the time from process start to the
first reply, on a directory that an earlier start filled (the median, least and most of the
rounds). Then, for each damage done to a filled directory (a data file scrambled at its right
size, truncated, replaced by a FIFO or a link, a matrix of other costs), a fresh program gets the
same requests: its status, whether the replies are those of an undamaged directory, the time to
its first reply, whether the damaged file is the archive's again, and whether the program exits
by itself at SIGTERM. Prints Markdown. Every process it starts is stopped and every directory it
makes removed.
"""

import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402  (the service and workspace of the benchmark suite)

DATA_FILES = ("char.bin", "matrix.bin", "sys.dic", "unk.dic")
REQUESTS = [suite.json_request([text]) for text in
            ("聞こえる", "東京都に住む", "君の声が聞こえる", "一人で歩く 黑い猫")]
REPLY_TIMEOUT = 10  # seconds; a program that waits on a FIFO would never answer


def post(port, body):
    """(status, reply body), or (None, the error) when there is no reply in time."""
    try:
        return suite.post_once(port, body, REPLY_TIMEOUT)
    except OSError as error:
        return None, str(error)


def first_reply_times(workspace, program, rounds):
    """Seconds from process start to the first reply on a filled directory, one per round."""
    unpack = workspace.new_dir()
    service = workspace.start(program, unpack)
    service.post(REQUESTS[0])
    workspace.stop(service)
    times = []
    for _ in range(rounds):
        service = workspace.start(program, unpack)
        service.post(REQUESTS[0])
        times.append(time.perf_counter() - service.started)
        workspace.stop(service)
    return unpack, times


def feature_area(path):
    with open(path, "rb") as file:
        header = file.read(72)
    d_size, t_size = struct.unpack_from("<II", header, 24)
    return 72 + d_size + t_size


def scramble_features(directory, elsewhere):
    path = os.path.join(directory, "sys.dic")
    start, size = feature_area(path), os.path.getsize(path)
    with open(path, "r+b") as file:
        file.seek(start)
        file.write(bytes(size - start))


def other_matrix(directory, elsewhere):
    path = os.path.join(directory, "matrix.bin")
    size = os.path.getsize(path)
    with open(path, "r+b") as file:
        file.seek(4)
        file.write(bytes(size - 4))


def truncate_sys_dic(directory, elsewhere):
    os.truncate(os.path.join(directory, "sys.dic"), 1000)


def fifo_unk_dic(directory, elsewhere):
    path = os.path.join(directory, "unk.dic")
    os.remove(path)
    os.mkfifo(path, 0o600)


def link_to_copy(directory, elsewhere):
    path = os.path.join(directory, "sys.dic")
    os.rename(path, elsewhere)
    os.symlink(elsewhere, path)


def dangling_link(directory, elsewhere):
    path = os.path.join(directory, "unk.dic")
    os.remove(path)
    os.symlink(elsewhere, path)


DAMAGES = [
    ("sys.dic of the right size, its feature area zeroed", "sys.dic", scramble_features),
    ("matrix.bin of the right size, every cost 0 (another dictionary's)", "matrix.bin",
     other_matrix),
    ("sys.dic truncated to 1,000 bytes", "sys.dic", truncate_sys_dic),
    ("unk.dic a FIFO", "unk.dic", fifo_unk_dic),
    ("sys.dic a link to a right copy", "sys.dic", link_to_copy),
    ("unk.dic a dangling link", "unk.dic", dangling_link),
]


def same_file(path, reference):
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    with open(path, "rb") as a, open(reference, "rb") as b:
        return a.read() == b.read()


def attack(workspace, program, filled, right_replies, what, name, damage):
    unpack = workspace.new_dir()
    directory = os.path.join(unpack, "IpaDic")
    os.mkdir(directory, 0o700)
    for entry in os.listdir(os.path.join(filled, "IpaDic")):
        shutil.copyfile(os.path.join(filled, "IpaDic", entry), os.path.join(directory, entry))
    damage(directory, os.path.join(unpack, "elsewhere"))
    service = workspace.start(program, unpack)
    statuses, right = [], True
    for i, body in enumerate(REQUESTS):
        status, reply = post(service.port, body)
        if i == 0:
            first = time.perf_counter() - service.started
        statuses.append(str(status) if status else "no reply")
        right = right and status == 200 and reply == right_replies[i]
    service.process.send_signal(signal.SIGTERM)
    try:
        service.process.wait(REPLY_TIMEOUT)
        exits = "yes"
    except subprocess.TimeoutExpired:
        exits = "**no** (killed)"
    workspace.stop(service)
    replaced = same_file(os.path.join(directory, name), os.path.join(filled, "IpaDic", name))
    return (what, "/".join(sorted(set(statuses))), "yes" if right else "**no**",
            f"{first * 1e3:.0f} ms", "yes" if replaced else "no", exits)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="a Release build directory")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--no-faults", action="store_true", help="measure the start time alone")
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "service", "tavel"))
    if not os.path.exists(program):
        raise suite.SuiteError(f"missing {program}")

    workspace = suite.Workspace()
    try:
        filled, times = first_reply_times(workspace, program, args.rounds)
        ms = [t * 1e3 for t in times]
        print(f"First reply on a filled directory, {len(ms)} starts: median "
              f"{statistics.median(ms):.0f} ms, least {min(ms):.0f} ms, most {max(ms):.0f} ms")
        if args.no_faults:
            return 0
        service = workspace.start(program, filled)
        right_replies = [service.post(body) for body in REQUESTS]
        workspace.stop(service)
        rows = [attack(workspace, program, filled, right_replies, *damage) for damage in DAMAGES]
        print()
        print("| Damage | Status | Right replies | First reply | File the archive's after | "
              "Exits at SIGTERM |")
        print("|---|---|---|---|---|---|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
        return 0
    finally:
        workspace.close()


if __name__ == "__main__":
    suite.run_main(main, "attack_dictionary_directory")
