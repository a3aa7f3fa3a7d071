#!/usr/bin/env bash
# Builds every libFuzzer harness under tests/fuzz with clang and runs each for
# a short fixed time (FUZZ_SECONDS, default 20) on a scratch copy of its
# corpus. A crash leaves its input in build-fuzz/findings/<parser>/ and fails.
# The seed is fixed (FUZZ_SEED, default 1) so that a run tries the same inputs
# each time and a failure repeats; FUZZ_SEED=0 lets libFuzzer pick one, for
# longer runs by hand that look for new findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
seed=${FUZZ_SEED:-1}
build=build-fuzz
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake -S . -B "$build" -G Ninja -DKORVEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null

parsers=()
for dir in tests/fuzz/*/; do
  [ -f "$dir/CMakeLists.txt" ] && parsers+=("$(basename "$dir")")
done
[ ${#parsers[@]} -gt 0 ] || { echo "fuzz: no harnesses"; exit 0; }
cmake --build "$build" -j "$(nproc)" --target "${parsers[@]/#/fuzz_}"

# Each harness runs on one core, so they run side by side, as many at once as
# there are cores; each says how it ended when it ends.
run_one() {  # parser
  local p=$1 work="$build/corpus/$1" findings="$build/findings/$1"
  rm -rf "$work"; mkdir -p "$work" "$findings"
  cp -r "tests/fuzz/$p/corpus/." "$work/" 2>/dev/null || true
  if "$build/fuzz/fuzz_$p" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -seed="$seed" \
       -artifact_prefix="$findings/" "$work" >"$build/fuzz-$p.log" 2>&1; then
    echo "fuzz: $p for ${seconds}s: passed"
  else
    echo "fuzz: $p FAILED; see $build/fuzz-$p.log and $findings"
    tail -40 "$build/fuzz-$p.log"
    return 1
  fi
}
export -f run_one
export build seconds seed
status=0
printf '%s\n' "${parsers[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$1"' _ {} || status=1
exit $status
