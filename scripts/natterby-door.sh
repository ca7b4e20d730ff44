#!/bin/sh
# Starts Natterby for one caller the way a Linux BBS starts a native door:
#
#   natterby-door.sh NODE_DIR [PROGRAM]
#
# NODE_DIR holds the DOOR.SYS the BBS wrote. The caller is on standard input
# and output (NBLINE=stdio) unless NBLINE names another connection, such as
# fd:N for a BBS that passes the caller's socket descriptor. USERINFO.DAT,
# which the door requires but never reads and which Linux BBSes do not
# write, is made when it is missing. PROGRAM is natterby (the default) or
# natterbyf; without a path it is looked up on PATH, then in the build tree.
set -eu
if [ $# -lt 1 ]; then
  echo "usage: natterby-door.sh NODE_DIR [natterby|natterbyf]" >&2
  exit 2
fi
dir=$1
program=${2:-natterby}
case "$program" in
  */*) ;;
  *)
    if command -v "$program" >/dev/null 2>&1; then
      program=$(command -v "$program")
    else
      program="$(cd "$(dirname "$0")/.." && pwd)/build/$program"
    fi
    ;;
esac
cd "$dir"
if [ ! -e USERINFO.DAT ] && [ ! -e userinfo.dat ]; then
  printf 'none\r\n' > USERINFO.DAT
fi
NBLINE=${NBLINE:-stdio}
export NBLINE
exec "$program"
