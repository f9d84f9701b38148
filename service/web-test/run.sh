#!/bin/sh
# Runs the page test against the tavel program given as the only argument. Installs the pinned
# playwright-core when it is missing or not the locked one; skips (exit 77) where Chromium is not
# installed.
set -eu
cd "$(dirname "$0")"
if [ ! -x /usr/bin/chromium ]; then
  echo "page test skipped: /usr/bin/chromium is not installed"
  exit 77
fi
if ! cmp -s package-lock.json node_modules/.tavel-package-lock.json; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.tavel-package-lock.json
fi
exec node page_test.mjs "$1"
