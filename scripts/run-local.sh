#!/usr/bin/env bash
# Builds Natterby, lays out a ready-made BBS tree (demo-bbs/ beside the
# sources, or $NATTERBY_TREE) on first use, and starts a local session on
# node 1 in this terminal. F10 throws the caller out and ends the session.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/setup.sh
scripts/build.sh
tree="${NATTERBY_TREE:-$top/demo-bbs}"
if [ ! -e "$tree/NATTERBY.CFG" ]; then
  build/tools/natterby-sysop init "$tree" --nodes 2
fi
cd "$tree/node1"
NBCONSOLE="${NBCONSOLE:-stdio}" exec "$top/build/natterby"
