#!/usr/bin/env bash
# Installs the dependencies, builds Korvel and runs every test.
#   scripts/test.sh            the ordinary build and tests
#   KORVEL_SANITIZE=1 ...      the same with AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
jobs=$(nproc)
build=${KORVEL_BUILD_DIR:-build}
sanitize=OFF
if [ "${KORVEL_SANITIZE:-0}" = 1 ]; then
  sanitize=ON
  build=${KORVEL_BUILD_DIR:-build-asan}
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DKORVEL_WERROR=ON -DKORVEL_SANITIZE=$sanitize
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300
