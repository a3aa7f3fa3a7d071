#!/usr/bin/env bash
# Installs the dependencies, builds Korvel and runs the service in this
# terminal on a base folder inside the checkout, with its LPD listener on a
# port that needs no privileges.
#   scripts/run-server.sh [BASE] [PORT]     defaults: ./base and 5515
# Stop it with Ctrl-C; the base folder keeps the jobs and settings.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-base}
port=${2:-5515}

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

echo "run-server: listening for LPD jobs on port $port; base folder $base"
exec build/stage/bin/korvel-mailer --foreground --base "$base"
