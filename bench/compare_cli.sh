#!/usr/bin/env bash
# compare_cli.sh [PRESET]: orvane-cli as a script would call it, against the
# command-line tools people use for the same jobs, each pair timed side by
# side in one hyperfine run on one generated tree: replace --tree (every page
# changes) against sed -i, perl -pi, rpl and sd; search --tree against
# grep -rl and rg -l; map --tree against grep -o and rg -o; a regular
# expression with a group, replaced (-E) against perl -pi and sd and searched
# against rg -l, the replaced trees held equal byte for byte. Prints markdown
# tables of medians and ratios to the fastest peer.
#
#   PRESET        a preset of gen_site.py (default small), made once in
#                 $SCRATCH/$PRESET and reused
#   SCRATCH=DIR   trees and copies (default: scratch beside the repository)
#   BUILD=DIR     build directory holding cli/orvane-cli (default: build)
#   SHARED_BENCH  the bench kit (default: shared/bench beside the repository)
#   BASE=FILE     an orvane-cli of another build, timed beside in each table
#   ONLY="search map"  the tables to run (replace, search, map, regex;
#                 default all)
#   RUNS=3 WARMUP=1
# Needs: hyperfine rpl sd perl rg python3.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
SHARED_BENCH=${SHARED_BENCH:-$REPO/../shared/bench}
BUILD=$(realpath "${BUILD:-$REPO/build}")
SCRATCH=${SCRATCH:-$REPO/../scratch}
PRESET=${1:-${PRESET:-small}}
export CLI=$BUILD/cli/orvane-cli
for t in hyperfine rpl sd perl rg python3 "$CLI"; do
  command -v "$t" >/dev/null || { echo "compare_cli.sh: $t is missing" >&2; exit 1; }
done
source "$HERE/site_tree.sh"
site_tree "$SCRATCH" "$PRESET"
export TREE
W=$(mktemp -d "$SCRATCH/compare_cli.XXXXXX")
trap 'rm -rf "$W"' EXIT
export T=$W/t PAT='*.htm*' GLOB='*.[hH][tT][mM]*' OLD=windows-1252 NEW=windows-1250
# The command line keeps each run's originals for undo, in a state folder of
# its own here; their freeing after the run never falls into a timed run.
export XDG_STATE_HOME=$W/state
FRESH="$UNDO_FREED"'
rm -rf "$T" && cp -a "$TREE" "$T" && sync'
TAGS="-e '<a href[^>]*>' -e '<A HREF[^>]*>'"
ARGS=(--style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-3}")

# title | prepare | group name command...
table() {
  local title=$1 prepare=$2; shift 2
  local args=("${ARGS[@]}") names=() groups=() i
  while [ $# -gt 0 ]; do
    groups+=("$1") names+=("$2")
    if [ -n "$prepare" ]; then args+=(--prepare "$prepare"); fi
    args+=(-n "$2" "$3")
    shift 3
  done
  hyperfine "${args[@]}" --export-json "$W/times.json" >&2
  echo
  echo "### $title"
  echo
  printf '%s\n' "${groups[@]}" >"$W/groups"
  python3 - "$W/times.json" "$W/groups" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
groups = open(sys.argv[2]).read().split()
med = [statistics.median(r["times"]) for r in results]
fastest = min(m for m, g in zip(med, groups) if g == "peer")
print("| command | median s | x fastest peer |")
print("|---|---:|---:|")
for r, m in zip(results, med):
    print("| %s | %.3f | %.2f |" % (r["command"], m, m / fastest))
PY
}

want() { [ -z "${ONLY:-}" ] || [[ " $ONLY " == *" $1 "* ]]; }
# Another build beside this one: the same command, its own binary.
base=()
base_row() { base=(); [ -z "${BASE:-}" ] || base=(orvane "BASE ${1#orvane-cli }" "${2//\$CLI/\$BASE}"); }
export BASE

files=$(find "$TREE" -type f -name "$GLOB" | wc -l)
echo "## orvane-cli on \`$PRESET\`, pattern \`$PAT\`: $files files; $(nproc) cores"
base_row 'orvane-cli replace --tree' '"$CLI" replace --quiet --tree "$T" "$OLD" "$NEW"'
want replace && table "replace --tree, every page changes: \`$OLD\` to \`$NEW\`" "$FRESH" \
  orvane 'orvane-cli replace --tree' '"$CLI" replace --quiet --tree "$T" "$OLD" "$NEW"' \
  "${base[@]}" \
  orvane 'orvane-cli replace --tree --no-undo' '"$CLI" replace --quiet --no-undo --tree "$T" "$OLD" "$NEW"' \
  peer 'sed -i' 'find "$T" -type f -name "$GLOB" -exec sed -i "s/$OLD/$NEW/g" {} +' \
  peer 'perl -pi' 'find "$T" -type f -name "$GLOB" -exec perl -pi -e "s/$OLD/$NEW/g" {} +' \
  peer 'rpl -R latin-1' 'rpl -R -F -q -x "$GLOB" --encoding latin-1 "$OLD" "$NEW" "$T"' \
  peer 'sd -s' 'find "$T" -type f -name "$GLOB" -exec sd -s "$OLD" "$NEW" {} +'
base_row 'orvane-cli search --tree' '"$CLI" search --tree "$TREE" OLDTEXT'
want search && table "search --tree: files containing \`OLDTEXT\`" "" \
  orvane 'orvane-cli search --tree' '"$CLI" search --tree "$TREE" OLDTEXT' \
  "${base[@]}" \
  peer 'grep -rl' 'grep -rl --include="$GLOB" OLDTEXT "$TREE"' \
  peer 'rg -l' 'rg -l --no-ignore -g "$GLOB" OLDTEXT "$TREE"'
base_row 'orvane-cli map --tree' '"$CLI" map --tree "$TREE" -o "$W/map.txt"'
want map && table "map --tree" "" \
  orvane 'orvane-cli map --tree' '"$CLI" map --tree "$TREE" -o "$W/map.txt"' \
  "${base[@]}" \
  peer 'grep -o' "grep -rHo --include=\"\$GLOB\" $TAGS \"\$TREE\"" \
  peer 'rg -o' "rg -Ho --no-ignore -g \"\$GLOB\" $TAGS \"\$TREE\""

# A pattern with a group, the same for every tool: Perl's syntax, which
# PCRE2 and sd's engine read alike for this one.
export RE='href="http://([a-z.]+)/' TO='href="https://$1/' TO_SD='href="https://${1}/'
export PERL_SUB='s{$ENV{RE}}{href="https://$1/}g'
# An older build may not take -E: these tables time this one alone.
want regex && table "replace --tree -E, a group: \`$RE\` to \`$TO\`" "$FRESH" \
  orvane 'orvane-cli replace -E --tree' '"$CLI" replace --quiet -E --tree "$T" "$RE" "$TO"' \
  orvane 'orvane-cli replace -E --tree --no-undo' '"$CLI" replace --quiet --no-undo -E --tree "$T" "$RE" "$TO"' \
  peer 'perl -pi' 'find "$T" -type f -name "$GLOB" -exec perl -pi -e "$PERL_SUB" {} +' \
  peer 'sd' 'find "$T" -type f -name "$GLOB" -exec sd "$RE" "$TO_SD" {} +'
want regex && table "search --tree -E: files matching \`$RE\`" "" \
  orvane 'orvane-cli search -E --tree' '"$CLI" search -E --tree "$TREE" "$RE"' \
  peer 'rg -l' 'rg -l --no-ignore -g "$GLOB" "$RE" "$TREE"'
if want regex; then
  # The trees each tool leaves, held equal.
  for tool in orvane perl sd; do
    rm -rf "$W/$tool" && cp -a "$TREE" "$W/$tool"
  done
  "$CLI" replace --quiet --no-undo -E --tree "$W/orvane" "$RE" "$TO"
  find "$W/perl" -type f -name "$GLOB" -exec perl -pi -e "$PERL_SUB" {} +
  find "$W/sd" -type f -name "$GLOB" -exec sd "$RE" "$TO_SD" {} +
  for tool in perl sd; do
    if diff -r "$W/orvane" "$W/$tool" >/dev/null; then
      echo "- the tree of \`$tool\` equals orvane-cli's, byte for byte"
    else
      echo "- the tree of \`$tool\` DIFFERS from orvane-cli's: $(diff -rq "$W/orvane" "$W/$tool" | wc -l) files"
    fi
  done
fi
# Tables left out by ONLY leave the last test false: the run itself went well.
exit 0
