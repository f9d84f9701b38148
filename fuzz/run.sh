#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in BUILD_DIR and runs each for a
# while, starting from its seed corpus in fuzz/corpus/<target>. What a run adds to the corpus
# stays in BUILD_DIR/corpus/<target>; a crashing input is written to BUILD_DIR/artifacts/<target>/.
#
#   bash fuzz/run.sh build/fuzz                                   # every target, 20 s each
#   FUZZ_SECONDS=600 bash fuzz/run.sh build/fuzz tagger_fuzzer    # one target, 10 minutes
#   FUZZ_SECONDS=600 FUZZ_JOBS=4 bash fuzz/run.sh build/fuzz      # four at a time
#
# Exits 1 when a target found a fault. Each target gets a TMPDIR of its own under BUILD_DIR,
# where the built-in dictionary is unpacked; the HTTP target listens on 127.0.0.1 only.
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR [TARGET...]}
shift
seconds=${FUZZ_SECONDS:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzzer.cc; do targets+=("$(basename "$source" .cc)"); done
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -Wno-dev \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 \
  -DTAVEL_FUZZ=ON -DTAVEL_BUILD_BENCH=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target "${targets[@]}"

# Inputs that help a target past its formats' keywords.
declare -A dictionaries=([http_fuzzer]=http.dict [request_binding_fuzzer]=json.dict)

# Runs one target; its log is BUILD_DIR/<target>.log, its exit status BUILD_DIR/<target>.status.
run_target() {
  local target=$1
  local corpus=$build/corpus/$target artifacts=$build/artifacts/$target/ tmp=$build/tmp/$target/
  mkdir -p "$corpus" "$artifacts" "$tmp"
  local options=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
                 -artifact_prefix="$artifacts")
  if [ -n "${dictionaries[$target]:-}" ]; then
    options+=(-dict="$root/fuzz/${dictionaries[$target]}")
  fi
  local status=0
  TMPDIR=$tmp "$build/fuzz/$target" "${options[@]}" "$corpus" "$root/fuzz/corpus/$target" \
    >"$build/$target.log" 2>&1 || status=$?
  echo "$status" >"$build/$target.status"
}

# FUZZ_JOBS targets at a time.
jobs=${FUZZ_JOBS:-1}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "== $target for $seconds s"
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  if [ "$(cat "$build/$target.status")" != 0 ]; then
    failed+=("$target")
    echo "== $target found a fault:"
    tail -n 40 "$build/$target.log"
  fi
  echo "$target: $(grep -E '^stat::number_of_executed_units' "$build/$target.log" || echo '?')"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults found by: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "fuzz: no faults found"
