#!/usr/bin/env bash
# Builds the extension with AddressSanitizer and UndefinedBehaviorSanitizer and runs the test
# suite against it; arguments go to pytest. Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
PY=.venv/bin/python
BUILD=build/asan
STAGE=$BUILD/stage

LOG=build/asan-build.log
mkdir -p build
# -O1, as the sanitizers advise: it builds in about half the time of -O2 (76 s against 141 s on
# two cores), and optimises no check away. -g1: the line tables a report needs, without the
# types and variables that took a third of the time.
{ "$PWD/.venv/bin/cmake" -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCIRCUITCORE_SANITIZE=ON -DCIRCUITCORE_WERROR=ON \
      -DPython_EXECUTABLE="$PWD/$PY" \
      -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja" &&
  "$PWD/.venv/bin/cmake" --build "$BUILD"; } >"$LOG" 2>&1 || { cat "$LOG"; exit 1; }
rm -rf "$STAGE" && mkdir -p "$STAGE/circuitcore"
cp python/circuitcore/* "$BUILD/_built_with.py" "$STAGE/circuitcore/"
cp "$BUILD"/types*.so "$BUILD"/_interchange*.so "$STAGE/circuitcore/"

REPORTS=$BUILD/reports
rm -rf "$REPORTS" && mkdir -p "$REPORTS"
# CPython is not instrumented: the runtime is preloaded, and Python's own allocator is
# bypassed so that the sanitizer sees every object the module touches.
export LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
export PYTHONMALLOC=malloc
# Any sanitizer error ends its process, the suite's or a test's child, with status 99. The
# three sanitizers share one `exitcode` option, so none sets another. Leaks are not checked
# at exit, where the interpreter and torch leave blocks on purpose: the suite asks for one
# leak check at its end (tests/conftest.py), and the report check below judges it.
export ASAN_OPTIONS="detect_leaks=1:leak_check_at_exit=0:log_path=$PWD/$REPORTS/asan:abort_on_error=0:halt_on_error=1:exitcode=99"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$PWD/$REPORTS/ubsan"
export PYTHONPATH="$PWD/$STAGE"
# The sanitized build runs about ten times slower: fewer examples and cycles, and no
# resident-memory bound (the sanitizer holds freed memory in quarantine).
export CIRCUITCORE_SANITIZED=1
export CIRCUITCORE_HYPOTHESIS_PROFILE="${CIRCUITCORE_HYPOTHESIS_PROFILE:-sanitized}"
export CIRCUITCORE_LEAK_CYCLES="${CIRCUITCORE_LEAK_CYCLES:-3000}"
"$PY" -c "import circuitcore.types as t, sys; sys.exit('$STAGE' not in t.__file__)" \
    || { echo "the sanitized build is not the one imported" >&2; exit 1; }
# A sanitized worker with the children its tests start holds up to about 2 GB (torch and the
# sanitizer's quarantine): one worker per 4 GiB of memory (15 workers on 24 GB ran out of
# memory), at most one per core this process may run on (five on two cores timed out).
workers=$("$PY" -c "import os; print(max(1, min(len(os.sched_getaffinity(0)), os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE') // (4 << 30))))")
status=0
# Tests marked same_under_sanitizers (pyproject.toml says which) are left out: `make test` runs them.
"$PY" -m pytest -p no:cacheprovider -n "$workers" -m "not same_under_sanitizers" "$@" || status=$?
unset LD_PRELOAD PYTHONMALLOC
"$PY" tools/ci/sanitizer_reports.py "$REPORTS" || status=1
exit $status
