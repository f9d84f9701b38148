#!/usr/bin/env bash
# The soak test on a Release build: the program under wrk (64 connections, 5 minutes by default)
# on loopback, every reply checked against the replies the same texts get one at a time, VmRSS
# sampled every second. Fails on any failed or wrong reply or on RSS growth after warm-up.
#
#   bash bench/soak.sh build/release [SECONDS]
#
# The texts come from $TAVEL_BENCH_DATA, or ../shared/bench beside the repository, or else
# a corpus built from a Debian package and the lyrics in bench/ (bench/data.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: bench/soak.sh BUILD_DIR [SECONDS]}
data=$(bash "$root/bench/data.sh" "$build")

exec python3 "$root/bench/soak.py" "$build" --data "$data" --seconds "${2:-300}"
