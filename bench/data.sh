#!/usr/bin/env bash
# Prints the directory of the benchmark texts (corpus-ja.txt and lyrics-ja.txt), making it when
# needed: $TAVEL_BENCH_DATA when set; else ../shared/bench beside the repository when it holds the
# corpus; else BUILD_DIR/bench-data, with the corpus built once by bench/make_corpus.py and the
# lyrics committed in bench/.
#
#   data=$(bash bench/data.sh build/release)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: bench/data.sh BUILD_DIR}

if [ -n "${TAVEL_BENCH_DATA:-}" ]; then
  echo "$TAVEL_BENCH_DATA"
elif [ -f "$root/../shared/bench/corpus-ja.txt" ]; then
  echo "$root/../shared/bench"
else
  data=$(cd "$build" && pwd)/bench-data
  [ -f "$data/corpus-ja.txt" ] || python3 "$root/bench/make_corpus.py" "$data/corpus-ja.txt" >&2
  cp "$root/bench/lyrics-ja.txt" "$data/lyrics-ja.txt"
  echo "$data"
fi
