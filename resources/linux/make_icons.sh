#!/usr/bin/env bash
# Renders the application icon at the hicolor theme's sizes from orvane.svg,
# with rsvg-convert (librsvg2-bin); 32x32 is the hand-drawn window icon,
# resources/orvane.png. The PNGs are committed; run this only to change the
# picture.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p icons
for size in 16 24 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" orvane.svg -o "icons/${size}x${size}.png"
done
