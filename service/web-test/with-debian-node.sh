#!/bin/sh
# Runs the page test with Debian 12's own Node.js (18), as a fresh Debian 12 machine has it, on a
# machine that carries a newer node: fetches Debian's nodejs, libnode108 and the packages of the
# built-ins that it loads from /usr/share/nodejs, unpacks them into a temporary directory and
# runs run.sh in a private mount namespace that lays them over /usr/share. Needs root.
#
#   sh service/web-test/with-debian-node.sh build/test/service/tavel
set -eu
tavel=$(realpath "${1:?usage: with-debian-node.sh TAVEL}")
here=$(cd "$(dirname "$0")" && pwd)
version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
[ -n "$version" ] || { echo "no Debian nodejs 18 in the package lists (apt-get update?)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavel-debian-node-XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -q=2 "nodejs=$version" "libnode108=$version" \
  node-acorn node-cjs-module-lexer node-undici node-busboy node-xtend 2>/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
unshare -m sh -c '
  mount -t overlay overlay -o "lowerdir=$1/root/usr/share:/usr/share" /usr/share
  export LD_LIBRARY_PATH="$1/root/usr/lib/x86_64-linux-gnu" PATH="$1/root/usr/bin:$PATH"
  echo "node $(node --version) from Debian nodejs $2"
  exec sh "$3/run.sh" "$4"' sh "$work" "$version" "$here" "$tavel"
