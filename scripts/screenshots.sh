#!/usr/bin/env bash
# Draws every window at display scale 1 and 2 under a virtual X server, into
# OUTPUT (default: screenshots/ in the build directory), as NAME.png and
# NAME@2x.png. Look at them after any change of layout or font: at scale 2
# nothing may be clipped.
set -eu
build=${BUILD_DIR:-build}
output=${1:-$build/screenshots}
program=$build/tests/orvane-screenshots
[ -x "$program" ] || { echo "build $program first" >&2; exit 1; }
site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
mkdir -p "$output"
for scale in 1 2; do
    suffix=""
    [ "$scale" = 1 ] || suffix="@${scale}x"
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
        xvfb-run -a -s "-screen 0 1600x1200x24" "$program" "$site/website" "$output" "$suffix"
done
ls "$output"
