#!/usr/bin/env bash
# Tests what tools/build-web.sh OUT built: the npm package with Node's test
# runner, the page in a headless Chromium (driven by puppeteer-core, which
# npm installs into OUT/test). Usage: tools/test-web.sh OUT
# CHROMIUM names the browser; by default the first of chromium-headless-shell
# and chromium found.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "Usage: tools/test-web.sh OUT" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(cd "$1" && pwd)
if [ -z "${CHROMIUM:-}" ]; then
  CHROMIUM=$(command -v chromium-headless-shell || command -v chromium || true)
fi
[ -n "$CHROMIUM" ] || { echo "no Chromium found: apt-get install chromium-headless-shell" >&2; exit 1; }

tests="$out/test"
mkdir -p "$tests"
cp "$root"/web/test/*.test.mjs "$tests/"
# The test dependencies are installed again only when their lock changed.
if ! cmp -s "$root/web/test/package-lock.json" "$tests/package-lock.json" || [ ! -d "$tests/node_modules" ]; then
  cp "$root/web/test/package.json" "$root/web/test/package-lock.json" "$tests/"
  (cd "$tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
BOXLIFT_ROOT="$root" BOXLIFT_WEB="$out" CHROMIUM="$CHROMIUM" \
  node --test "$tests/package.test.mjs" "$tests/page.test.mjs"
