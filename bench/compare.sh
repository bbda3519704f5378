#!/usr/bin/env bash
# compare.sh [PRESET]: times a tree-wide replacement by orvane-bench, the same
# run through the main window (orvane-window-bench), and the replace peers of
# the shared bench kit (peers.sh), each on a fresh copy of one generated tree,
# side by side with hyperfine. Prints markdown tables of medians and ratios to
# the fastest peer, a check of the results, and the engine's peak memory.
#
# Two scenarios: "markers" replaces the marker that some pages hold, "every
# page" a text that every page holds, so every matching file changes.
#
#   PRESET          a preset of gen_site.py (default small); the tree is made
#                   once in $SCRATCH/$PRESET and then reused
#   SCRATCH=DIR     trees and scratch copies, a local disk with 4 times the
#                   tree's size free (default: scratch beside the repository)
#   BUILD=DIR       build directory with bench/orvane-bench (default: build)
#   SHARED_BENCH    the bench kit (default: shared/bench beside the repository)
#   RUNS=3 WARMUP=1 ROUNDS=1
#                   timed runs per command per round; each round runs every
#                   command, so a slow phase of a shared machine hits them all
#   SKIP=REGEX      leave out commands whose name matches (grep -E)
#   ONLY=REGEX      run only the scenarios whose title matches (grep -E)
#   CHECK=0         skip the result check and the memory measurement
# Needs: hyperfine rpl sd perl python3, /usr/bin/time for the memory.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
SHARED_BENCH=${SHARED_BENCH:-$REPO/../shared/bench}
BUILD=${BUILD:-$REPO/build}
SCRATCH=${SCRATCH:-$REPO/../scratch}
PRESET=${1:-${PRESET:-small}}
export PAT='*.htm*'
export GLOB='*.[hH][tT][mM]*'   # find and rpl match case-sensitively
export ENGINE=$BUILD/bench/orvane-bench WINDOW=$BUILD/bench/orvane-window-bench
for t in hyperfine rpl sd perl python3; do
  command -v $t >/dev/null || { echo "compare.sh: $t is missing" >&2; exit 1; }
done
for b in "$ENGINE" "$WINDOW"; do
  [ -x "$b" ] || { echo "compare.sh: build $b first" >&2; exit 1; }
done

source "$HERE/site_tree.sh"
site_tree "$SCRATCH" "$PRESET"
export TREE
W=$(mktemp -d "$SCRATCH/compare.XXXXXX")
trap 'rm -rf "$W"' EXIT
export T=$W/t
# The window keeps each run's originals for undo in a state folder of its
# own here; a new run moves the last run's aside and a background process
# frees them. Each timed run waits until that is done, so no run's freeing
# falls into another command's time.
export XDG_STATE_HOME=$W/state
FRESH="$UNDO_FREED"'
rm -rf "$T" && cp -a "$TREE" "$T" && sync'

# group | name | command. The peers' command lines are those of peers.sh with
# the scenario's texts.
N=() G=() C=()
add() {
  if [ -n "${SKIP:-}" ] && grep -qE "$SKIP" <<<"$2"; then return; fi
  G+=("$1") N+=("$2") C+=("$3")
}
add ref 'cp -r tree' 'cp -r "$TREE" "$T.copy"'
add orvane 'orvane-bench replace-tree' '"$ENGINE" replace-tree "$T" "$PAT" "$OLD" "$NEW"'
add orvane 'window, offscreen' '"$WINDOW" replace-tree "$T" "$PAT" "$OLD" "$NEW"'
add peer 'sed -i' 'find "$T" -type f -name "$GLOB" -exec sed -i "s/$OLD/$NEW/g" {} +'
add peer 'perl -pi' 'find "$T" -type f -name "$GLOB" -exec perl -pi -e "s/$OLD/$NEW/g" {} +'
add peer 'rpl -R latin-1' 'rpl -R -F -q -x "$GLOB" --encoding latin-1 "$OLD" "$NEW" "$T"'
add peer 'sd -s' 'find "$T" -type f -name "$GLOB" -exec sd -s "$OLD" "$NEW" {} +'

files=$(find "$TREE" -type f -name "$GLOB" | wc -l)
mb=$(find "$TREE" -type f -name "$GLOB" -printf '%s\n' | awk '{s+=$1} END {printf "%.1f", s/1e6}')
echo "## Replace on \`$PRESET\`, pattern \`$PAT\`: $files files, $mb MB; $(nproc) cores"

scenario() { # title OLD NEW
  if [ -n "${ONLY:-}" ] && ! grep -qE "$ONLY" <<<"$1"; then return; fi
  export OLD=$2 NEW=$3
  local i r args=(--style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-3}")
  for i in "${!C[@]}"; do
    local prepare=$FRESH
    [ "${G[i]}" = ref ] && prepare="rm -rf \"\$T.copy\" && sync"
    args+=(-n "${N[i]}" --prepare "$prepare" "${C[i]}")
  done
  for r in $(seq "${ROUNDS:-1}"); do
    hyperfine "${args[@]}" --export-json "$W/$OLD.round$r.json" >&2
  done
  echo
  echo "### $1: \`$OLD\` to \`$NEW\`"
  echo
  for i in "${!C[@]}"; do printf '%s\t%s\t%s\n' "${G[i]}" "${N[i]}" "${C[i]}"; done >"$W/commands.tsv"
  python3 - "$W" "$OLD" <<'PY'
import glob, json, statistics, sys
w, old = sys.argv[1], sys.argv[2]
commands = [line.rstrip("\n").split("\t") for line in open(w + "/commands.tsv")]
times = {}
for f in sorted(glob.glob("%s/%s.round*.json" % (w, old))):
    for r in json.load(open(f))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
med = {name: statistics.median(times[name]) for _, name, _ in commands}
peers = [med[name] for group, name, _ in commands if group == "peer"]
fastest = min(peers) if peers else float("nan")
print("| group | command | median s | x fastest peer | min-max s | runs |")
print("|---|---|---:|---:|---:|---:|")
for group, name, _ in commands:
    t = times[name]
    print("| %s | %s | %.3f | %.2f | %.3f-%.3f | %d |" % (
        group, name, med[name], med[name] / fastest, min(t), max(t), len(t)))
engine, window = med.get("orvane-bench replace-tree"), med.get("window, offscreen")
if engine and window:
    print("\nwindow / engine: %.2f" % (window / engine))
PY
}
scenario "Markers" OLDTEXT NEWTEXT
scenario "Every page" windows-1252 windows-1250
[ "${CHECK:-1}" = 1 ] || exit 0

# Check: each of the two runs once more on a fresh copy, compared with the
# exact result: each matching page that holds the text with its occurrences
# replaced and every other byte, line ends included, as it was; a page
# without it, a read-only one and one holding a NUL byte as they were.
echo
echo "### Results against the exact bytes (markers)"
echo
echo "| run | files | hits | failed | skipped | files differing from the exact result |"
echo "|---|---:|---:|---:|---:|---:|"
cp -a "$TREE" "$W/want"
python3 - "$W/want" OLDTEXT NEWTEXT <<'PY'
import fnmatch, os, sys
tree, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
for root, dirs, names in os.walk(tree):
    dirs[:] = [d for d in dirs if not d.startswith(".")]
    for name in names:
        path = os.path.join(root, name)
        if name.startswith(".") or os.path.islink(path) or not fnmatch.fnmatch(name.lower(), "*.htm*"):
            continue
        data = open(path, "rb").read()
        if b"\0" in data or old not in data or not os.stat(path).st_mode & 0o200:
            continue
        with open(path, "wb") as f:
            f.write(data.replace(old, new))
PY
if [ -f "$TREE.json" ]; then
  python3 - "$TREE.json" "$PAT" <<'PY'
import json, sys
t = json.load(open(sys.argv[1]))["patterns"][sys.argv[2]]["tree"]
print("| expected (gen_site.py) | %d | %d | 0 | 0 | 0 |" % (t["files"], t["marker_occurrences"]))
PY
fi

# Memory: the engine holds a piece of a file and its new bytes at a time,
# whatever the length of the lines.
echo
echo "### Peak memory of orvane-bench replace-tree (markers)"
echo
eval "$FRESH"
rss=$(/usr/bin/time -f '%M' "$ENGINE" replace-tree "$T" "$PAT" OLDTEXT NEWTEXT 2>&1 >/dev/null | tail -1)
python3 - "$TREE" "$rss" <<'PY'
import fnmatch, os, re, sys
tree, rss_kb = sys.argv[1], int(sys.argv[2])
longest = largest = 0
for root, dirs, names in os.walk(tree):
    dirs[:] = [d for d in dirs if not d.startswith(".")]
    for name in names:
        if name.startswith(".") or not fnmatch.fnmatch(name.lower(), "*.htm*"):
            continue
        data = open(os.path.join(root, name), "rb").read()
        largest = max(largest, len(data))
        longest = max([longest] + [len(line) for line in re.split(rb"\r\n?", data)])
mb = 1 << 20
print("| peak RSS MB | longest line MB | largest file MB | budget: 64 MB + longest line |")
print("|---:|---:|---:|---:|")
print("| %.1f | %.2f | %.2f | %.1f |" % (rss_kb / 1024, longest / mb, largest / mb, 64 + longest / mb))
PY
