#!/usr/bin/env bash
# Runs every test. --sanitize: AddressSanitizer + UBSan build in build-asan/.
# --tsan: ThreadSanitizer build in build-tsan/.
# --fuzz [seconds] [target...]: builds the fuzz targets with clang and libFuzzer in build-fuzz/
# and fuzzes each (default 60 s) from its corpus in tests/fuzz/corpus/; for developers, not CI.
set -euo pipefail
cd "$(dirname "$0")"

fail() { echo "test.sh: $*" >&2; exit 1; }

# fuzz <seconds> [target...]: each target in turn; new inputs collect in build-fuzz/corpus/<name>/,
# crashing ones in build-fuzz/crashes/<name>/ (add those to tests/fuzz/corpus/<name>/).
fuzz() {
    local seconds=${1:-60}; shift || true
    [[ "$seconds" =~ ^[0-9]+$ ]] || fail "--fuzz takes a number of seconds, not '$seconds'"
    command -v clang++-14 >/dev/null || fail "--fuzz needs clang-14 and libclang-rt-14-dev (apt-get install clang-14 libclang-rt-14-dev)"
    local dir=build-fuzz
    if [ ! -f "$dir/build.ninja" ]; then
        CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON \
            || fail "configuring $dir failed"
    fi
    cmake --build "$dir" --target qx_fuzz_targets || fail "building $dir failed"
    local targets=("$@")
    if [ ${#targets[@]} -eq 0 ]; then
        for source in tests/fuzz/fuzz_*.cpp; do
            targets+=("$(basename "$source" .cpp | sed 's/^fuzz_//')")
        done
    fi
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    local failed=() summary=()
    for name in "${targets[@]}"; do
        local binary="$dir/tests/fuzz/fuzz_$name"
        [ -x "$binary" ] || fail "no fuzz target '$name'"
        mkdir -p "$dir/corpus/$name" "$dir/crashes/$name"
        echo "test.sh: fuzzing $name for $seconds s"
        local log="$dir/crashes/$name/fuzz.log"
        if "$binary" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$dir/crashes/$name/" \
                "$dir/corpus/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
            summary+=("$name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1)")
        else
            failed+=("$name")
            summary+=("$name: FAILED, see $log")
        fi
    done
    printf 'test.sh: %s\n' "${summary[@]}"
    [ ${#failed[@]} -eq 0 ] || fail "fuzzing found faults in: ${failed[*]}"
    echo "test.sh: fuzzing found nothing"
    exit 0
}

mode=${1:-}
case "$mode" in
    --fuzz)
        shift
        fuzz "$@" ;;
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
        fail "unknown option '$mode' (use --sanitize, --tsan or --fuzz [seconds] [target...])" ;;
esac

if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}" || fail "configuring $dir failed"
fi
cmake --build "$dir" || fail "building $dir failed"
# CTest's summary names skipped tests without their reasons: they are listed from its report.
report="$PWD/$dir/Testing/ctest-report.xml"
# An earlier run's report would list its skips for a run that ends before writing its own.
rm -f "$report"
passed=true
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 300 --output-junit "$report") || passed=false
python3 -B tests/support/skipped_tests.py --prefix "test.sh: " "$report" || true
$passed || fail "tests failed in $dir"
echo "test.sh: all tests passed in $dir"
