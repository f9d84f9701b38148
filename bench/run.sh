#!/usr/bin/env bash
# The benchmark suite on a Release build: checks that the service's replies to the corpus are
# unchanged, then measures analysis, conversion, the service under load (wrk), start-up and
# memory, prints one table and writes it to docs/performance.md.
#
#   bash bench/run.sh build/release
#
# The texts come from $TAVEL_BENCH_DATA, or ../shared/bench beside the repository, or else
# a corpus built from a Debian package and the lyrics in bench/ (bench/data.sh).
# TAVEL_BENCH_LOAD_SECONDS shortens the load run (default 30) for a quick look.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: bench/run.sh BUILD_DIR}
data=$(bash "$root/bench/data.sh" "$build")
export TAVEL_BENCH_DATA=$data  # the benchmark programs read their texts from here too

exec python3 "$root/bench/suite.py" "$build" --data "$data" --out "$root/docs/performance.md" \
  --load-seconds "${TAVEL_BENCH_LOAD_SECONDS:-30}"
