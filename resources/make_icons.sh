#!/usr/bin/env bash
# Draws the three 32x32 window icons with ImageMagick. The PNGs are committed;
# run this only to change a picture.
set -euo pipefail
cd "$(dirname "$0")"

# Orvane: one text carried over from a page to the next.
convert -size 32x32 xc:none \
    -fill white -stroke '#404040' -strokewidth 1 -draw "rectangle 2,3 15,22" -draw "rectangle 16,9 29,28" \
    -stroke '#7f7f7f' -draw "line 5,8 12,8" -draw "line 5,12 12,12" -draw "line 5,16 10,16" \
    -draw "line 19,14 26,14" -draw "line 19,18 26,18" -draw "line 19,22 24,22" \
    -stroke none -fill '#008000' -draw "polygon 6,24 13,24 13,21 19,26 13,31 13,28 6,28" \
    -fill '#ff0000' -draw "rectangle 9,11 13,13" -strip PNG32:orvane.png

# Pagelist: a page holding a numbered list of links.
convert -size 32x32 xc:none \
    -fill white -stroke '#404040' -strokewidth 1 -draw "polygon 5,1 21,1 27,7 27,30 5,30" \
    -fill '#d0d0d0' -draw "polygon 21,1 21,7 27,7" \
    -stroke none -fill '#008000' -draw "rectangle 8,10 10,12" -draw "rectangle 8,16 10,18" \
    -draw "rectangle 8,22 10,24" \
    -fill '#0000c0' -draw "rectangle 13,10 24,11" -draw "rectangle 13,16 22,17" \
    -draw "rectangle 13,22 24,23" \
    -fill '#ff0000' -draw "rectangle 13,4 18,5" -strip PNG32:pagelist.png

# Tracewise: pages as nodes, links as the lines between them.
convert -size 32x32 xc:none \
    -stroke '#404040' -strokewidth 2 -draw "line 7,7 25,9" -draw "line 7,7 8,25" \
    -draw "line 25,9 17,26" -draw "line 8,25 17,26" -draw "line 7,7 17,26" \
    -strokewidth 1 -fill '#008000' -draw "circle 7,7 7,3" -fill '#ff0000' -draw "circle 25,9 25,5" \
    -fill '#0000c0' -draw "circle 17,26 17,22" -fill '#e0a000' -draw "circle 8,25 8,22" \
    -strip PNG32:tracewise.png
