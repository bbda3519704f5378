#!/usr/bin/env bash
# Builds the engine's and the command line's tests under the sanitizers and
# runs them; fails on any report. No window is built: the windows' own tests
# run in the plain build (scripts/test.sh).
#
#   scripts/sanitize.sh          both runs below
#   scripts/sanitize.sh asan     AddressSanitizer and UndefinedBehaviorSanitizer
#                                (build-asan/): the engine tests, orvane-cli's
#                                tests, scripts' use of it and its web check
#   scripts/sanitize.sh tsan     ThreadSanitizer (build-tsan/): the engine tests,
#                                where the reading workers and the rewrite
#                                batches' threads run
#
# Every report goes to a log of its own under BUILD/sanitizer-logs/, so one in
# an orvane-cli that a test starts is not lost when the test swallows its
# standard error or expects it to fail; any log fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(asan tsan)

# Configures a preset once, builds its test targets, and runs COMMAND... with
# the sanitizer's options; prints the reports and fails if there are any.
build_and_run() {
    local preset=$1 dir=build-$1
    shift
    if [ ! -f "$dir/Makefile" ]; then
        cmake --preset "$preset" >/dev/null
    fi
    echo "== $preset: building"
    cmake --build --preset "$preset" -j"$(nproc)" >"$dir/build.log" 2>&1 || {
        cat "$dir/build.log" >&2
        return 1
    }
    rm -rf "$dir/sanitizer-logs"
    mkdir -p "$dir/sanitizer-logs"
    local status=0 started=$SECONDS
    "$@" || status=$?
    local reports
    reports=$(find "$dir/sanitizer-logs" -type f | sort)
    if [ -n "$reports" ]; then
        for report in $reports; do
            echo "== $report"
            cat "$report"
        done >&2
        status=1
    fi
    echo "== $preset: $((SECONDS - started)) s of tests, status $status"
    return "$status"
}

asan_tests() {
    local logs=$PWD/build-asan/sanitizer-logs
    export ASAN_OPTIONS="log_path=$logs/asan:exitcode=86:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="log_path=$logs/ubsan:exitcode=86:print_stacktrace=1:halt_on_error=1"
    local status=0
    build-asan/tests/engine_tests --gtest_brief=1 || status=1
    # The comparisons with the windows need the windows, which this build
    # leaves out; the same requests reach orvane-cli in the tests after them.
    build-asan/tests/cli_tests --gtest_brief=1 --gtest_filter='-CommandLine.*Window*' || status=1
    build-asan/tests/cli_script_tests --gtest_brief=1 || status=1
    build-asan/tests/cli_external_tests --gtest_brief=1 || status=1
    return "$status"
}

tsan_tests() {
    local logs=$PWD/build-tsan/sanitizer-logs
    export TSAN_OPTIONS="log_path=$logs/tsan:exitcode=86:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
    # More readers than this machine may have processors, so that the pool
    # and its ordering run on several threads wherever CI runs.
    ORVANE_WORKERS=3 build-tsan/tests/engine_tests --gtest_brief=1
}

status=0
for run in "${runs[@]}"; do
    case $run in
    asan) build_and_run asan asan_tests || status=1 ;;
    tsan) build_and_run tsan tsan_tests || status=1 ;;
    *)
        echo "sanitize.sh: asan or tsan, not $run" >&2
        exit 2
        ;;
    esac
done
exit "$status"
