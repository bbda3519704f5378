#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Orvane.
set -euo pipefail
cd "$(dirname "$0")/.."

# Said before minutes of installing and building, and instead of the toolkit's
# own error about a platform plugin. QT_QPA_PLATFORM names a display of its own.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    if command -v xvfb-run >/dev/null; then
        headless="xvfb-run scripts/run.sh"
    else
        headless="scripts/setup.sh && xvfb-run scripts/run.sh"
    fi
    echo "Orvane needs a graphical display: start scripts/run.sh in a desktop session, or try it headless with: $headless" >&2
    exit 1
fi

# The window alone is built: the tests and benchmarks wait for test.sh.
setup_targets=(orvane)
. scripts/setup.sh
exec build/app/orvane "$@"
