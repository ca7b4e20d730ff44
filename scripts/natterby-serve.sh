#!/bin/sh
# Serves one telnet caller straight from a socket, without a BBS in front:
# a systemd socket unit with Accept=yes (or inetd's "nowait") starts this
# for every connection with the socket as standard input and output.
#
#   natterby-serve.sh TREE_DIR [natterby|natterbyf]
#
# TREE_DIR is a tree laid out by `natterby-sysop init` (NATTERBY.CFG, data/,
# msgs/, node1 ... nodeN). The caller takes the first node that no other
# connection of this script holds and that no running door has: a lock in
# the node directory, held by the door for as long as it runs, keeps two
# connections apart. The door reads a door32.sys written for a guest
# (telnet, the socket on descriptor 0), speaks telnet, and asks the
# caller's terminal whether it speaks UTF-8. What the door writes to
# standard error goes to natterby-serve.log in the node directory.
set -eu
usage="$(basename "$0") TREE_DIR [natterby|natterbyf]"
case "${1:-}" in
  --help | -h)
    cat <<HELP
Usage: $usage

Serves one telnet caller whose connection is standard input and output, as
a systemd socket unit with Accept=yes or inetd's "nowait" hands it over:
takes the first node of TREE_DIR (laid out by natterby-sysop init) that no
other connection holds and no running door has, writes a guest's door32.sys
there and starts the door (natterby unless named) headless, speaking telnet.
The door's standard error goes to natterby-serve.log in the node directory.
The door is looked for beside this wrapper, then in the build tree, then on
PATH. See natterby(1).
HELP
    exit 0
    ;;
esac
if [ $# -lt 1 ]; then
  echo "usage: $usage" >&2
  exit 2
fi
tree=$(cd "$1" && pwd)
program=${2:-natterby}
here=$(cd "$(dirname "$0")" && pwd)
# Beside this script when installed; in the build tree when run from it.
find_program() {
  for candidate in "$here/$1" "$here/../build/$1" "$here/../build/tools/$1"; do
    if [ -x "$candidate" ]; then
      echo "$candidate"
      return
    fi
  done
  command -v "$1"
}
door=$(find_program "$program")
sysop=$(find_program natterby-sysop)

nodes=$(sed -n 's/^NODEREC *\([0-9][0-9]*\).*/\1/p' "$tree/NATTERBY.CFG" | head -n 1)
nodes=${nodes:-1}
live=$("$sysop" who "$tree" --json 2>/dev/null | sed -n 's/^ *{"node": \([0-9]*\),.*"held": "live".*/\1/p' || true)

node=1
while [ "$node" -le "$nodes" ]; do
  dir="$tree/node$node"
  if ! echo "$live" | grep -qx "$node" && mkdir -p "$dir"; then
    exec 9>>"$dir/natterby-serve.lock"
    if flock -n 9; then
      break
    fi
    exec 9>&-
  fi
  node=$((node + 1))
done
if [ "$node" -gt "$nodes" ]; then
  printf 'Every node of the chat is in use.\r\n'
  printf 'The chat is not available just now. Please try again later.\r\n'
  exit 0
fi

cd "$dir"
rm -f DOOR.SYS door.sys USERINFO.DAT userinfo.dat
# door32.sys: comm type 2 (telnet) on descriptor 0, 38400 bps, the BBS's
# name, record 0, the guest's name twice, level 10, 60 minutes, ANSI, node.
printf '2\r\n0\r\n38400\r\nNatterby\r\n0\r\nGuest %s\r\nGuest%s\r\n10\r\n60\r\n1\r\n%s\r\n' \
  "$node" "$node" "$node" > door32.sys
# Headless, the door also writes its start-up lines to standard error,
# which is the caller's socket here: they go to a log in the node directory.
exec 2>>natterby-serve.log
NBCONSOLE=none NBCHARSET=${NBCHARSET:-auto} exec "$door"
