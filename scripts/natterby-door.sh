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
# natterbyf; without a path it is looked for beside this script (where an
# install puts both), then on PATH, then in the build tree.
set -eu
usage="$(basename "$0") NODE_DIR [natterby|natterbyf]"
case "${1:-}" in
  --help | -h)
    cat <<HELP
Usage: $usage

Starts the Natterby chat door for one caller the way a Linux BBS starts a
native door: in NODE_DIR, which holds the DOOR.SYS the BBS wrote, with the
caller on standard input and output (NBLINE=stdio) unless NBLINE names
another connection (fd:N for the caller's socket descriptor). A missing
USERINFO.DAT is made. The door, natterby unless named, is looked for beside
this wrapper, then on PATH, then in the build tree. See natterby(1).
HELP
    exit 0
    ;;
esac
if [ $# -lt 1 ]; then
  echo "usage: $usage" >&2
  exit 2
fi
dir=$1
program=${2:-natterby}
here=$(cd "$(dirname "$0")" && pwd)
case "$program" in
  */*) ;;
  *)
    if [ -x "$here/$program" ]; then
      program="$here/$program"
    elif command -v "$program" >/dev/null 2>&1; then
      program=$(command -v "$program")
    else
      program="$here/../build/$program"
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
