#!/bin/sh
# Installs the build directory given as the only argument into a fresh prefix and checks what
# lands there: the licences in share/doc/tavel/, and bin/tavel, which must serve a conversion on
# its own, away from the build tree.
set -eu
build=${1:?usage: install_test.sh BUILD_DIR}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavel-install-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
  echo "install test: $*" >&2
  [ -f "$prefix/log" ] && sed 's/^/  | /' "$prefix/log" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/tavel share/doc/tavel/LICENSE share/doc/tavel/COPYING share/doc/tavel/AUTHORS; do
  [ -f "$prefix/$file" ] || fail "cmake --install put no $file into the prefix"
done
[ -x "$prefix/bin/tavel" ] || fail "bin/tavel is not executable"
grep -q "MIT License" "$prefix/share/doc/tavel/LICENSE" || fail "LICENSE is not the project's"
grep -q "Nara Institute of Science" "$prefix/share/doc/tavel/COPYING" ||
  fail "COPYING is not the dictionary's"

mkdir "$prefix/run"
cd "$prefix/run"
TMPDIR="$prefix/run" TAVEL_URLS=http://127.0.0.1:0 "$prefix/bin/tavel" >"$prefix/log" 2>&1 &
pid=$!
port=
for _ in $(seq 600); do
  port=$(sed -n 's|.*Now listening on: http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$prefix/log")
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the installed tavel ended before it listened"
  sleep 0.1
done
[ -n "$port" ] || fail "the installed tavel did not listen within 60 s"

reply=$(curl -sS --max-time 120 -H 'Content-Type: application/json' \
  -d '{"Text":"漢字"}' "http://127.0.0.1:$port/convert") || fail "no reply from the installed tavel"
[ "$reply" = '{"Code":0,"Text":"漢字(かんじ)"}' ] || fail "the installed tavel answered $reply"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the installed tavel ended with $status on SIGTERM"
echo "install test passed"
