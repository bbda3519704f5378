#!/usr/bin/env bash
# compare_preview.sh [PRESET]: what seeing a replacement first costs. In
# interleaved rounds on fresh copies of one generated tree: Preview
# Replacement through the window (orvane-window-bench preview-tree: the whole
# run, when its first file was painted, the process's peak memory), then the
# durable replacement itself through the window on the same copy. Then
# hyperfine times `orvane-cli replace --diff` against `orvane-cli replace`,
# each on a fresh copy. Prints markdown tables and the ratios.
#
#   PRESET          a preset of gen_site.py (default large); made once in
#                   $SCRATCH/$PRESET and reused, never modified
#   SCRATCH=DIR     trees and copies, one file system (default: scratch beside
#                   the repository); needs twice the tree's size free
#   BUILD=DIR       build directory (default: build)
#   SHARED_BENCH    the bench kit (default: shared/bench beside the repository)
#   ROUNDS=3        rounds; OLD NEW the texts (default OLDTEXT NEWTEXT)
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
SHARED_BENCH=${SHARED_BENCH:-$REPO/../shared/bench}
BUILD=${BUILD:-$REPO/build}
SCRATCH=${SCRATCH:-$REPO/../scratch}
PRESET=${1:-${PRESET:-large}}
PAT='*.htm*'
OLD=${OLD:-OLDTEXT} NEW=${NEW:-NEWTEXT}
WINDOWS=$BUILD/bench/orvane-window-bench
CLI=$BUILD/cli/orvane-cli
for program in "$WINDOWS" "$CLI"; do
  [ -x "$program" ] || { echo "compare_preview.sh: build $program first" >&2; exit 1; }
done

source "$HERE/site_tree.sh"
site_tree "$SCRATCH" "$PRESET"
W=$(mktemp -d "$SCRATCH/preview.XXXXXX")
trap 'rm -rf "$W"' EXIT
export XDG_STATE_HOME=$W/state QT_QPA_PLATFORM=offscreen
T=$W/t

fresh() { rm -rf "$T" && cp -a "$TREE" "$T" && sync; }
field() { sed -n "s/.*\"$2\":\([0-9.]*\).*/\1/p" <<<"$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "| round | load | preview s | first file shown s | peak MB | files | replace s |"
echo "|---|---|---|---|---|---|---|"
: >"$W/preview" >"$W/replace" >"$W/first" >"$W/memory"
for round in $(seq "${ROUNDS:-3}"); do
  fresh
  eval "$UNDO_FREED"
  load=$(cut -d' ' -f1 /proc/loadavg)
  preview=$("$WINDOWS" preview-tree "$T" "$PAT" "$OLD" "$NEW" 2>/dev/null)
  replace=$("$WINDOWS" replace-tree "$T" "$PAT" "$OLD" "$NEW" 2>/dev/null)
  field "$preview" seconds >>"$W/preview"
  field "$preview" first_shown_seconds >>"$W/first"
  field "$preview" max_rss_mb >>"$W/memory"
  field "$replace" seconds >>"$W/replace"
  echo "| $round | $load | $(field "$preview" seconds) | $(field "$preview" first_shown_seconds) |" \
    "$(field "$preview" max_rss_mb) | $(field "$preview" files) | $(field "$replace" seconds) |"
done
p=$(median <"$W/preview") r=$(median <"$W/replace")
echo
echo "Medians: preview $p s, first file shown $(median <"$W/first") s, peak" \
  "$(median <"$W/memory") MB; durable replacement $r s;" \
  "preview / replacement $(awk -v a="$p" -v b="$r" 'BEGIN { printf "%.2f", a / b }')x."
echo
hyperfine -N --style basic --runs "${ROUNDS:-3}" --export-markdown "$W/cli.md" \
  --prepare "sh -c 'rm -rf $T $XDG_STATE_HOME && cp -a $TREE $T && sync'" \
  -n "orvane-cli replace" "$CLI replace -q --tree $T -p $PAT $OLD $NEW" \
  -n "orvane-cli replace --diff" "sh -c '$CLI replace -q --diff --tree $T -p \"$PAT\" $OLD $NEW >/dev/null'" \
  >/dev/null
cat "$W/cli.md"
