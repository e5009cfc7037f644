#!/usr/bin/env bash
# Builds the pages when needed and prints the redraw and tick ratios. Usage: run.sh [dist folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
frontend="$here/../../frontend"
dist=${1:-}
if [ -z "$dist" ]; then
  dist=$(mktemp -d)
  trap 'rm -rf "$dist"' EXIT
  (cd "$frontend" && KELPA_FRONTEND_OUT="$dist" npx vite build --logLevel warn)
fi
KELPA_FRONTEND_DIST="$dist" node "$here/redraw.mjs"
