#!/usr/bin/env bash
# compare_undo.sh [PRESET]: what undo costs. Times, by orvane-bench, a
# tree-wide replacement that keeps no originals, the same replacement keeping
# them, and the undo of the latter, each replacement on a fresh copy of one
# generated tree, in interleaved rounds (the order of the two replacements
# alternates), so that a slow phase of a shared machine hits them all. Prints
# a markdown table of each round with the load average, then the medians and
# the ratios: "with undo / without" and "undo / its run". The tree after the
# undo is compared with the original, byte for byte. The undo's time ends
# when every file is back and on the disk; the freeing of the run's files,
# done aside afterwards, is shown apart.
#
#   PRESET          a preset of gen_site.py (default small); the tree is made
#                   once in $SCRATCH/$PRESET and then reused, never modified
#   SCRATCH=DIR     trees, scratch copies and the undo store, all on one file
#                   system (default: scratch beside the repository); needs
#                   3 times the tree's size free
#   BUILD=DIR       build directory with bench/orvane-bench (default: build)
#   SHARED_BENCH    the bench kit (default: shared/bench beside the repository)
#   ROUNDS=3        rounds
#   OLD NEW         the texts (default windows-1252 windows-1250: every page
#                   of a generated tree holds the first, so every page changes)
#   CHECK=0         skip the comparison after the undo
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
SHARED_BENCH=${SHARED_BENCH:-$REPO/../shared/bench}
BUILD=${BUILD:-$REPO/build}
SCRATCH=${SCRATCH:-$REPO/../scratch}
PRESET=${1:-${PRESET:-small}}
PAT='*.htm*'
OLD=${OLD:-windows-1252} NEW=${NEW:-windows-1250}
ENGINE=$BUILD/bench/orvane-bench
[ -x "$ENGINE" ] || { echo "compare_undo.sh: build $ENGINE first" >&2; exit 1; }

source "$HERE/site_tree.sh"
site_tree "$SCRATCH" "$PRESET"
W=$(mktemp -d "$SCRATCH/undo.XXXXXX")
trap 'rm -rf "$W"' EXIT
# The store on the tree's file system, as for a site under the home folder:
# originals kept by link.
export XDG_STATE_HOME=$W/state
T=$W/t

fresh() { rm -rf "$T" && cp -a "$TREE" "$T" && sync; }
seconds() { sed -n 's/.*"seconds":\([0-9.]*\).*/\1/p' <<<"$1"; }
field() { sed -n "s/.*\"$2\":\([0-9]*\).*/\1/p" <<<"$1"; }
load() { cut -d' ' -f1 /proc/loadavg; }

without() {
  fresh
  local l; l=$(load)
  local out; out=$("$ENGINE" replace-tree "$T" "$PAT" "$OLD" "$NEW")
  A=$(seconds "$out") LA=$l FILES=$(field "$out" files)
}
with() {
  fresh
  local l; l=$(load)
  local out; out=$("$ENGINE" replace-tree-undo "$T" "$PAT" "$OLD" "$NEW")
  B=$(seconds "$out") LB=$l
  l=$(load)
  out=$("$ENGINE" undo)
  C=$(seconds "$out") LC=$l RESTORED=$(field "$out" restored)
  # The run's files are freed aside after the undo returns; the next timing
  # waits for that, and the table says how long it took.
  local start; start=$(date +%s.%N)
  eval "$UNDO_FREED"
  FREED=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
  if [ "${CHECK:-1}" = 1 ]; then
    DIFF=$(diff -rq "$TREE" "$T" | wc -l)
  else
    DIFF=-
  fi
}

echo "## Undo on \`$PRESET\`, pattern \`$PAT\`, \`$OLD\` to \`$NEW\`; $(nproc) cores"
echo
echo "| round | without undo s (load) | with undo s (load) | undo s (load) | freed after s | restored | files differing | with/without | undo/run |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
: >"$W/times"
for r in $(seq "${ROUNDS:-3}"); do
  if [ $((r % 2)) = 1 ]; then without; with; else with; without; fi
  echo "$A $B $C" >>"$W/times"
  awk -v r="$r" -v a="$A" -v b="$B" -v c="$C" -v la="$LA" -v lb="$LB" -v lc="$LC" \
      -v n="$RESTORED" -v d="$DIFF" -v f="$FREED" \
      'BEGIN { printf "| %d | %.2f (%s) | %.2f (%s) | %.2f (%s) | %s | %s | %s | %.2f | %.2f |\n",
               r, a, la, b, lb, c, lc, f, n, d, b / a, c / b }'
done
echo
python3 - "$W/times" "$FILES" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
a, b, c = (statistics.median(col) for col in zip(*rows))
print("Medians: without undo %.2f s, with undo %.2f s, undo %.2f s (%s files rewritten)." % (a, b, c, sys.argv[2]))
print("with undo / without: %.2f; undo / its run: %.2f; undo / run without undo: %.2f" % (b / a, c / b, c / a))
PY
