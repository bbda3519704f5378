#!/usr/bin/env bash
# Sets up what is missing, builds (with warnings as errors, as run.sh does), and
# runs every test through CTest on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
cd build
setup_run_ended_with_script env QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
