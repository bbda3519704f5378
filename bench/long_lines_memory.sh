#!/usr/bin/env bash
# long_lines_memory.sh [SIZE_MB] [LINES]: the peak memory of a replacement, a
# dry run and a link map of pages made of very long lines, against the budget
# of 64 MB plus the longest line. Two pages: one of a single SIZE_MB line
# (default 100) without terminator, one of LINES (default 3) such lines, each
# followed by CR LF. Every page holds an occurrence and a link every 70
# bytes or so. Each run gets a fresh copy; the replaced page is compared with
# the bytes the line rules give, the map's line count with the links written.
#   SCRATCH=DIR   where the pages and their copies go (default: scratch beside
#                 the repository); needs 3 times SIZE_MB * (LINES + 1) free
#   BUILD=DIR     build directory with cli/orvane-cli (default: build)
# Needs python3 and /usr/bin/time (Debian package time).
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
BUILD=${BUILD:-$REPO/build}
SCRATCH=${SCRATCH:-$REPO/../scratch}
SIZE_MB=${1:-100}
LINES=${2:-3}
CLI=$BUILD/cli/orvane-cli
for t in python3 /usr/bin/time "$CLI"; do
  command -v "$t" >/dev/null || { echo "long_lines_memory.sh: $t is missing" >&2; exit 1; }
done
mkdir -p "$SCRATCH"
W=$(mktemp -d "$SCRATCH/long-lines.XXXXXX")
trap 'rm -rf "$W"' EXIT

# page NAME LINES TERMINATED: writes the page and the bytes a replacement
# must give; prints the number of links and the length of a line.
page() {
  python3 - "$W/$1" "$SIZE_MB" "$2" "$3" <<'PY'
import sys
path, size, lines, terminated = sys.argv[1], int(sys.argv[2]) << 20, int(sys.argv[3]), sys.argv[4] == "1"
unit = b'<p>some text OLDTEXT and more <a href="page.htm">a link</a> words</p>'
line = unit * (size // len(unit))
with open(path + ".htm", "wb") as page, open(path + ".want", "wb") as want:
    new = line.replace(b"OLDTEXT", b"NEWTEXT")
    for i in range(lines):
        page.write(line + (b"\r\n" if terminated else b""))
        want.write(new + b"\r\n")
print(lines * (size // len(unit)), len(line))
PY
}

# rss COMMAND...: the peak resident memory of a run, in MB.
rss() {
  local kb
  kb=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1)
  echo $((kb / 1024))
}

echo "## Pages of $SIZE_MB MB lines; $(nproc) cores"
echo
echo "| page | run | peak RSS MB | budget MB | within | result |"
echo "|---|---|---:|---:|---|---|"
for shape in "1 0" "$LINES 1"; do
  read -r count terminated <<<"$shape"
  read -r links longest < <(page page "$count" "$terminated")
  budget=$((64 + longest / 1048576))
  row() { # run rss result
    local within=yes
    [ "$2" -le "$budget" ] || within=NO
    echo "| $count line(s) | $1 | $2 | $budget | $within | $3 |"
  }
  mkdir -p "$W/site"
  cp "$W/page.htm" "$W/site/page.htm"
  mb=$(rss "$CLI" replace -q --dry-run OLDTEXT NEWTEXT "$W/site/page.htm")
  out=$("$CLI" replace --json --dry-run OLDTEXT NEWTEXT "$W/site/page.htm")
  hits=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["hits"])' "$out")
  row "replace --dry-run" "$mb" "$hits change(s), want $links"
  mb=$(rss "$CLI" replace -q --no-undo OLDTEXT NEWTEXT "$W/site/page.htm")
  cmp -s "$W/site/page.htm" "$W/page.want" && same=yes || same=NO
  row "replace --no-undo" "$mb" "bytes as the line rules give: $same"
  cp "$W/page.htm" "$W/site/page.htm"
  mb=$(rss "$CLI" map -q --dir "$W/site" -o "$W/map.txt")
  # A saved map ends with one more CR LF.
  row "map -o" "$mb" "$(($(wc -l <"$W/map.txt") - 1)) map lines, want $links"
  rm -rf "$W/site" "$W/page.htm" "$W/page.want" "$W/map.txt"
done
