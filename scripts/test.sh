#!/usr/bin/env bash
# Sets up what is missing, builds with warnings as errors, and runs every test
# through CTest on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVANE_WERROR=ON scripts/setup.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
