#!/usr/bin/env bash
# Installs the dependencies, checks that the sources are formatted, builds
# Korvel and runs every test: the ordinary build, the same tests under AddressSanitizer and UBSan, and a short run of
# every fuzz harness.
#   KORVEL_STAGES="build asan fuzz"   the stages to run (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# Clones in other folders share the cache: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
ccache --max-size=16G >/dev/null 2>&1 || true
jobs=$(nproc)
stages=${KORVEL_STAGES:-build asan fuzz}

configure() {  # build-dir sanitize bench
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DKORVEL_WERROR=ON -DKORVEL_SANITIZE="$2" -DKORVEL_BENCH="$3" -DKORVEL_COMPRESS_DEBUG=ON >/dev/null
}

run_ctest() {  # build-dir
  # No retries: a test waits on what it waits for, so one that fails under
  # the load of a parallel run has found a fault.
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 300
  # A CI checkout is thrown away afterwards: a stage that passed gives its
  # disk to the next one (a failed stage keeps its tree for the log's sake).
  if [ -n "${CI:-}" ]; then rm -rf "$1"; fi
}

run_sanitized() {  # build-dir
  ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp" run_ctest "$1"
}

plain_build() { configure build OFF ON && cmake --build build -j "$jobs"; }
sanitizer_build() { configure build-asan ON OFF && cmake --build build-asan -j "$jobs"; }

timed() {  # name command...
  local name=$1 began=$SECONDS
  shift
  echo "test: $name began at $(date +%T)"
  "$@"
  echo "test: $name took $((SECONDS - began)) s"
}

# Each build tree takes a few GB; say so up front rather than failing a link.
free_mb=$(df -Pm . | awk 'NR == 2 { print $4 }')
echo "test: ${free_mb} MB free on $(df -P . | awk 'NR == 2 { print $6 }')"
if [ "$free_mb" -lt 8000 ]; then
  echo "test: warning: under 8 GB free; the build and sanitizer trees need about that much"
fi

# Formatting is checked first: it takes a second and names the files.
scripts/format.sh --check

has() { case " $stages " in *" $1 "*) return 0 ;; esac; return 1; }
for stage in $stages; do
  case $stage in build|asan|fuzz) ;; *) echo "unknown stage $stage"; exit 2 ;; esac
done

# The sanitizer tree compiles while the plain tests run: the tests spend much
# of their time waiting on child processes and sockets, and the compiler,
# niced, takes the cores they leave. On a machine of fewer than four cores
# the two run one after the other, so the tests keep the machine to themselves.
overlap=0
if has build && has asan && [ "$jobs" -ge 4 ]; then overlap=1; fi

if has build; then
  timed "plain build" plain_build
  asan_pid=
  if [ $overlap -eq 1 ]; then
    configure build-asan ON OFF
    echo "test: sanitizer build began beside the plain tests at $(date +%T)"
    nice -n 15 cmake --build build-asan -j "$jobs" >build-asan/build.log 2>&1 &
    asan_pid=$!
  fi
  timed "plain tests" run_ctest build
fi
if has asan; then
  if [ -n "${asan_pid:-}" ]; then
    if ! wait "$asan_pid"; then
      tail -60 build-asan/build.log
      echo "test: the sanitizer build failed; build-asan/build.log has all of it"
      exit 1
    fi
    echo "test: sanitizer build ended at $(date +%T)"
  else
    timed "sanitizer build" sanitizer_build
  fi
  timed "sanitizer tests" run_sanitized build-asan
fi
if has fuzz; then
  timed "fuzz" env FUZZ_SECONDS="${FUZZ_SECONDS:-15}" scripts/fuzz.sh
fi
