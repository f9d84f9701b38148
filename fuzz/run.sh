#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in BUILD_DIR and runs each for a
# while, starting from its seed corpus in fuzz/corpus/<target>. What a run adds to the corpus
# stays in BUILD_DIR/corpus/<target>; a crashing input is written to BUILD_DIR/artifacts/<target>/.
#
#   bash fuzz/run.sh build/fuzz                                   # every target, 20 s each
#   FUZZ_SECONDS=600 bash fuzz/run.sh build/fuzz tagger_fuzzer    # one target, 10 minutes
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
  targets=(char_property_fuzzer connector_fuzzer dictionary_fuzzer dictionary_directory_fuzzer
           tagger_fuzzer converter_fuzzer request_binding_fuzzer http_fuzzer)
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -Wno-dev \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 \
  -DTAVEL_FUZZ=ON -DTAVEL_BUILD_BENCH=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target "${targets[@]}"

# Inputs that help a target past its formats' keywords.
declare -A dictionaries=([http_fuzzer]=http.dict [request_binding_fuzzer]=json.dict)

failed=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target/
  tmp=$build/tmp/$target/
  mkdir -p "$corpus" "$artifacts" "$tmp"
  options=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
           -artifact_prefix="$artifacts")
  if [ -n "${dictionaries[$target]:-}" ]; then
    options+=(-dict="$root/fuzz/${dictionaries[$target]}")
  fi
  echo "== $target for $seconds s"
  if ! TMPDIR=$tmp "$build/fuzz/$target" "${options[@]}" "$corpus" "$root/fuzz/corpus/$target" \
      >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$build/$target.log"
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$build/$target.log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults found by: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "fuzz: no faults found"
