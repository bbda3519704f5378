#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those that
# are missing, then configures and builds into ./build: every target, or those
# the sourcing script names in setup_targets (run.sh builds the window alone).
#
# run.sh and test.sh source this file rather than start it, so that the build is
# their own child and ending them ends it. Both build with the one configuration
# below: a second setting would make each command rebuild what the other built.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Everything the build and the tests call that a bare Debian root lacks: the
# tests also run git and patch (diffs applied), python3 (the system tests), man
# (the man pages rendered), zsh and fish (their completions loaded).
packages=(
    cmake g++ make ccache clang-format
    qt6-base-dev libgtest-dev
    libcli11-dev nlohmann-json3-dev libicu-dev libpcre2-dev pkgconf libcurl4-openssl-dev
    libacl1-dev acl attr xfsprogs
    desktop-file-utils appstream dpkg-dev lintian man-db
    xvfb xauth xdotool fonts-dejavu-core
    qt6-translations-l10n at-spi2-core dbus-daemon libglib2.0-bin
    git patch python3 zsh fish
)

mkdir -p build
setup_log=build/setup.log

# Runs one step with its output kept in the log, and shows it as one line; on
# failure the log is shown, since apt's reason is in there.
setup_step() {
    local what=$1
    shift
    printf '%s ... ' "$what"
    if "$@" >>"$setup_log" 2>&1; then
        echo done
    else
        echo failed
        cat "$setup_log" >&2
        echo "(the output above is kept in $setup_log)" >&2
        exit 1
    fi
}

# Runs a command in a process group of its own and waits for it. A child that
# the shell merely waits on would outlive the script (bash runs no trap before
# the child returns); here a signal that ends the script ends the whole group,
# make and the compilers with it.
setup_run_ended_with_script() {
    setsid "$@" &
    local pid=$! rc=0
    trap 'kill -TERM -- -'"$pid"' 2>/dev/null; exit 130' INT TERM HUP
    wait "$pid" || rc=$?
    trap - INT TERM HUP
    return "$rc"
}

# One query for all: each run of dpkg-query reads the whole package database.
declare -A installed=()
while read -r state name; do
    [ "$state" = ii ] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    : >"$setup_log"
    # Waits for another apt that holds the lock instead of failing at once.
    apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=300)
    setup_step "Reading the package lists" "${apt[@]}" update
    setup_step "Installing ${#missing[@]} packages (${missing[*]}), a few minutes the first time" \
        "${apt[@]}" install --no-install-recommends "${missing[@]}"
fi

# Configured once; the build itself configures again when a CMakeLists.txt changes.
if [ ! -f build/Makefile ] || ! grep -qx 'ORVANE_WERROR:BOOL=ON' build/CMakeCache.txt ||
    ! grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' build/CMakeCache.txt ||
    grep -qx 'ORVANE_BUILD_TESTS:BOOL=OFF' build/CMakeCache.txt; then
    setup_run_ended_with_script cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_WERROR=ON \
        -DORVANE_BUILD_TESTS=ON >/dev/null
fi
setup_targets=(${setup_targets[@]+"${setup_targets[@]}"})
setup_run_ended_with_script cmake --build build -j"$(nproc)" \
    ${setup_targets[@]+--target "${setup_targets[@]}"}
