#!/usr/bin/env bash
# Runs clang-tidy, with the checks of the root .clang-tidy, over every source of
# engine/, platform/, cli/, app/, main/ and tools/ as the build in build/
# compiles it (or in BUILD_DIR), and fails on any finding. Files named as
# arguments (paths below the checkout) are checked instead of all.
#
# Needs compile_commands.json, which the dev preset writes; without one it
# configures that preset. It builds nothing: the Qt windows' own headers
# suffice, as nothing includes the generated moc files.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
run_clang_tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
clang_tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [ -z "$run_clang_tidy" ] || [ -z "$clang_tidy" ]; then
    echo "tidy.sh: clang-tidy not found (Debian package clang-tidy)" >&2
    exit 2
fi

if [ ! -f "$build_dir/compile_commands.json" ]; then
    if [ "$build_dir" = build ]; then
        cmake --preset dev >/dev/null
    else
        cmake -S . -B "$build_dir" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    fi
fi

root=$(pwd)
if [ $# -gt 0 ]; then
    patterns=()
    for file in "$@"; do
        patterns+=("^$(realpath "$file")\$")
    done
    regex=$(
        IFS='|'
        echo "${patterns[*]}"
    )
else
    regex="^$root/(engine|platform|cli|app|main|tools)/.*\\.cpp\$"
fi

# run-clang-tidy prints every command and clang's count of the warnings it
# suppressed in system headers, always in colour; only the findings and their
# notes are kept. Its status is that of the worst file.
status=0
"$run_clang_tidy" -quiet -clang-tidy-binary "$clang_tidy" -p "$build_dir" \
    -j "${TIDY_JOBS:-$(nproc)}" "$regex" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$build_dir/tidy.log" ||
    status=$?
grep -vE '^(\S*clang-tidy(-[0-9]+)? |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|[0-9]+ warnings? treated as errors?)' \
    "$build_dir/tidy.log" || true
if [ "$status" -ne 0 ]; then
    echo "tidy.sh: findings above (all output in $build_dir/tidy.log)" >&2
fi
exit "$status"
