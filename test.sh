#!/usr/bin/env bash
# Runs every test. --sanitize: AddressSanitizer + UBSan build in build-asan/.
# --tsan: ThreadSanitizer build in build-tsan/.
set -euo pipefail
cd "$(dirname "$0")"

fail() { echo "test.sh: $*" >&2; exit 1; }

mode=${1:-}
case "$mode" in
    "")
        dir=build; opts=() ;;
    --sanitize)
        # Unoptimised: instrumented test code compiles several times faster at -O0, and
        # the sanitizers find the same faults there.
        dir=build-asan; opts=(-DQX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ;;
    --tsan)
        dir=build-tsan; opts=(-DQX_TSAN=ON)
        # The abort-signal handler logs on purpose: SIGABRT comes synchronously from abort()
        # on the failing thread, so its "signal-unsafe call" reports are expected.
        export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0 ;;
    *)
        fail "unknown option '$mode' (use --sanitize or --tsan)" ;;
esac

if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}" || fail "configuring $dir failed"
fi
cmake --build "$dir" || fail "building $dir failed"
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 300) || fail "tests failed in $dir"
echo "test.sh: all tests passed in $dir"
