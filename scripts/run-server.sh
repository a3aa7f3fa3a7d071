#!/usr/bin/env bash
# Installs the dependencies, builds Korvel and runs the service in this
# terminal on a base folder inside the checkout, with its LPD listener on a
# port that needs no privileges.
#   scripts/run-server.sh [BASE] [PORT]     defaults: ./base and 5515
# PORT must be below 9000: the listener's port decides its protocol, and from
# 9000 on it serves raw print streams instead of LPD ([LPD] PORT of the guide).
# Stop it with Ctrl-C; the base folder keeps the jobs and settings.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-base}
port=${2:-5515}
if ! [[ $port =~ ^[0-9]+$ ]] || (( 10#$port < 1 || 10#$port > 65535 )); then
  echo "run-server: '$port' is no port (1 to 65535)" >&2
  exit 2
fi
port=$(( 10#$port ))
if (( port >= 9000 )); then
  echo "run-server: port $port would serve raw print streams, not LPD (ports from 9000 on are raw);" \
    "pick a port below 9000" >&2
  exit 2
fi

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The whole staged installation: the engine loads its libraries and tables from Res/.
cmake --build build

# The first run gets the delivered settings; the listener port is set each run.
mkdir -p "$base"
if [ ! -e "$base/Korvel.ini" ]; then
  cp build/stage/Korvel.inx "$base/Korvel.ini"
  chmod 0660 "$base/Korvel.ini"
fi
build/stage/bin/korvel-tool ini set "$base/Korvel.ini" LPD PORT "$port"

# Whether the service listens on the port: a socket in state 0A (listening)
# on the port (in hex) in the kernel's socket tables, and open in the
# service itself, not in another program that holds the port. No connection
# is made.
port_listens() {
  local hex inode
  hex=$(printf ':%04X' "$port")
  for inode in $(awk -v p="$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { print $10 }' \
      /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
    if ls -l "/proc/$mailer/fd" 2>/dev/null | grep -q "socket:\[$inode\]"; then
      return 0
    fi
  done
  return 1
}

build/stage/bin/korvel-mailer --foreground --base "$base" &
mailer=$!
trap 'kill -TERM "$mailer" 2>/dev/null' INT TERM
# "listening" only once the port listens; a service that cannot listen (the
# port taken, no right to it) has said why and ended: so does this script.
until port_listens; do
  if ! kill -0 "$mailer" 2>/dev/null; then
    status=0
    wait "$mailer" || status=$?
    echo "run-server: the service ended without listening on port $port (exit status $status); see its log above" >&2
    exit $(( status == 0 ? 1 : status ))
  fi
  sleep 0.2
done
echo "run-server: listening for LPD jobs on port $port; base folder $base"
status=0
wait "$mailer" || status=$?
# Ctrl-C interrupts the first wait: wait for the service's own end.
if kill -0 "$mailer" 2>/dev/null; then
  status=0
  wait "$mailer" || status=$?
fi
exit "$status"
