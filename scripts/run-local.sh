#!/usr/bin/env bash
# Builds the Natterby programs, lays out a ready-made BBS tree (demo-bbs/
# beside the sources, or $NATTERBY_TREE) on first use, and starts a local
# session on node N (1 if not given) in this terminal. Run it with 1 in one
# terminal and 2 in another to chat between the two nodes. F10 throws the
# caller out and ends the session.
#   scripts/run-local.sh [N]
set -euo pipefail
node="${1:-1}"
if ! [[ "$node" =~ ^[0-9]+$ ]] || [ "$node" -lt 1 ] || [ "$node" -gt 250 ]; then
  echo "usage: scripts/run-local.sh [N]   (N is a node number, 1 to 250)" >&2
  exit 2
fi
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/setup.sh
# The programs and the data that init lays out, not the tests: a first
# start needs a fraction of the whole build.
scripts/build.sh natterby natterbyf natterby-sysop shipped_data
tree="${NATTERBY_TREE:-$top/demo-bbs}"
if [ ! -e "$tree/NATTERBY.CFG" ]; then
  build/tools/natterby-sysop init "$tree" --nodes 4
fi
if [ ! -d "$tree/node$node" ]; then
  # The node file's size follows NODEREC, so a tree cannot grow while its
  # nodes may be running: a larger one is laid out anew on purpose.
  echo "$tree has no node $node. Lay out a larger tree with" >&2
  echo "  build/tools/natterby-sysop init DIR --nodes $node" >&2
  echo "and run this again with NATTERBY_TREE=DIR." >&2
  exit 2
fi
cd "$tree/node$node"
NBCONSOLE="${NBCONSOLE:-stdio}" exec "$top/build/natterby"
