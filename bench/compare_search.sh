#!/usr/bin/env bash
# compare_search.sh TREE [PATTERN] [TEXT]: the tree search of orvane-bench
# against grep and rg on one tree, all timed in one hyperfine run, then the
# search through the main window against the engine alone. Prints markdown
# tables; hyperfine's progress goes to stderr.
#
#   PATTERN   default "*.htm*"; grep and rg get it case-insensitive, as the
#             engine matches it ("*.htm*" -> "*.[hH][tT][mM]*")
#   TEXT      default OLDTEXT (the marker of gen_site.py)
#   BUILD=DIR build directory holding bench/orvane-bench and
#             bench/orvane-window-bench (default: ../build from here)
#   ORVANE_WORKERS=N  threads of the engine's runs (default one per core);
#             the "one worker" rows always run on the calling thread alone
#   RUNS=4 WARMUP=1 ROUNDS=5
#             hyperfine runs per command and round; each round runs every
#             command, so a slow phase of the shared CPU hits all of them;
#             the window and the engine alone alternate 2*ROUNDS times
# Needs hyperfine, ripgrep and GNU grep.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${BUILD:-$HERE/../build}")
BENCH=$BUILD/bench/orvane-bench
WINDOW=$BUILD/bench/orvane-window-bench
TREE=$(realpath "${1:?usage: compare_search.sh TREE [PATTERN] [TEXT]}")
PAT=${2:-*.htm*}
TEXT=${3:-OLDTEXT}
GLOB=$(sed 's/[a-zA-Z]/[\L&\U&]/g' <<<"$PAT")
for t in hyperfine rg grep python3 "$BENCH"; do
  command -v "$t" >/dev/null || { echo "compare_search.sh: $t is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export BENCH TREE PAT TEXT GLOB

# name | command | peer it is measured against | at most this many times the peer
rows=(
  "engine contains|\"\$BENCH\" search-tree \"\$TREE\" \"\$PAT\" \"\$TEXT\"|grep -rl|0.6"
  "engine contains|-|rg -l|0.7"
  "engine contains|-|engine contains, one worker|1.0"
  "engine contains, any case|\"\$BENCH\" search-tree \"\$TREE\" \"\$PAT\" \"\$TEXT\" --nocase|grep -rli|0.6"
  "engine contains, any case|-|rg -li|0.7"
  "engine contains, any case|-|engine any case, one worker|1.0"
  "engine does not contain|\"\$BENCH\" search-tree \"\$TREE\" \"\$PAT\" \"\$TEXT\" --not|grep -rL|0.6"
  "engine contains, one worker|ORVANE_WORKERS=1 \"\$BENCH\" search-tree \"\$TREE\" \"\$PAT\" \"\$TEXT\"||"
  "engine any case, one worker|ORVANE_WORKERS=1 \"\$BENCH\" search-tree \"\$TREE\" \"\$PAT\" \"\$TEXT\" --nocase||"
  "grep -rl|grep -rl --include=\"\$GLOB\" \"\$TEXT\" \"\$TREE\"||"
  "grep -rli|grep -rli --include=\"\$GLOB\" \"\$TEXT\" \"\$TREE\"||"
  "grep -rL|grep -rL --include=\"\$GLOB\" \"\$TEXT\" \"\$TREE\"||"
  "rg -l|rg -l --no-ignore -g \"\$GLOB\" \"\$TEXT\" \"\$TREE\"||"
  "rg -li|rg -li --no-ignore -g \"\$GLOB\" \"\$TEXT\" \"\$TREE\"||"
)
printf '%s\n' "${rows[@]}" >"$W/rows"

# --output=pipe: GNU grep behaves like -q when its output is /dev/null.
args=(--style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-4}")
while IFS='|' read -r name cmd _ _; do
  [ "$cmd" = - ] || args+=(-n "$name" "$cmd")
done <"$W/rows"
for r in $(seq "${ROUNDS:-5}"); do
  hyperfine "${args[@]}" --export-json "$W/round$r.json" >&2
done

# The engine must list exactly the files the peers list.
"$BENCH" search-tree "$TREE" "$PAT" "$TEXT" --list "$W/engine-l" >/dev/null
"$BENCH" search-tree "$TREE" "$PAT" "$TEXT" --nocase --list "$W/engine-li" >/dev/null
"$BENCH" search-tree "$TREE" "$PAT" "$TEXT" --not --list "$W/engine-L" >/dev/null
grep -rl --include="$GLOB" "$TEXT" "$TREE" >"$W/grep-l" || true
grep -rli --include="$GLOB" "$TEXT" "$TREE" >"$W/grep-li" || true
grep -rL --include="$GLOB" "$TEXT" "$TREE" >"$W/grep-L" || true

files=$(find "$TREE" -type f -name "$GLOB" -not -path '*/.*' | wc -l)
mb=$(find "$TREE" -type f -name "$GLOB" -not -path '*/.*' -printf '%s\n' | awk '{s+=$1} END {printf "%.1f", s/1e6}')
echo "### Search on \`$(basename "$TREE")\`, pattern \`$PAT\`, text \`$TEXT\`: $files files, $mb MB; $(nproc) cores"
echo
python3 - "$W" <<'PY'
import glob, json, statistics, sys
w = sys.argv[1]
times, cpus = {}, {}
for f in sorted(glob.glob(w + "/round*.json")):
    for r in json.load(open(f))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
        cpus.setdefault(r["command"], []).append(r["user"] + r["system"])
med = {name: statistics.median(t) for name, t in times.items()}
spread = {name: (min(t), max(t)) for name, t in times.items()}
cpu = {name: statistics.mean(c) for name, c in cpus.items()}
rows = [line.rstrip("\n").split("|") for line in open(w + "/rows")]
print("| command | median s | min-max s | runs | CPU s (user+sys, mean) |")
print("|---|---:|---:|---:|---:|")
for name, cmd, _, _ in rows:
    if cmd != "-":
        lo, hi = spread[name]
        print("| %s | %.3f | %.3f-%.3f | %d | %.3f |" % (
            name, med[name], lo, hi, len(times[name]), cpu[name]))
print()
print("| engine | against | ratio of medians | target | met | ratio of CPU |")
print("|---|---|---:|---:|---|---:|")
for name, _, peer, limit in rows:
    if peer:
        ratio = med[name] / med[peer]
        print("| %s | %s | %.2f | <= %s | %s | %.2f |" % (
            name, peer, ratio, limit, "yes" if ratio <= float(limit) else "NO",
            cpu[name] / cpu[peer]))
print()
print("| result | engine files | grep files | same list |")
print("|---|---:|---:|---|")
for what, suffix in (("contains", "l"), ("contains, any case", "li"), ("does not contain", "L")):
    engine = open("%s/engine-%s" % (w, suffix)).read().split("\n")[:-1]
    grep = open("%s/grep-%s" % (w, suffix)).read().split("\n")[:-1]
    print("| %s | %d | %d | %s |" % (what, len(engine), len(grep),
                                     "yes" if sorted(engine) == sorted(grep) else "NO"))
PY

# The window against the engine: the seconds each reports for the run alone,
# without process start and window construction, alternating so a slow phase
# of the shared CPU hits both.
[ -x "$WINDOW" ] || exit 0
for r in $(seq $((2 * ${ROUNDS:-5}))); do
  "$BENCH" search-tree "$TREE" "$PAT" "$TEXT" >>"$W/engine.jsonl"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$WINDOW" search-tree "$TREE" "$PAT" "$TEXT" \
    >>"$W/window.jsonl"
done
echo
python3 - "$W" <<'PY'
import json, statistics, sys
w = sys.argv[1]
def load(name):
    return [json.loads(line) for line in open("%s/%s.jsonl" % (w, name)) if line.strip()]
engine, window = load("engine"), load("window")
e = statistics.median(r["seconds"] for r in engine)
v = statistics.median(r["seconds"] for r in window)
ec = statistics.median(r["cpu"] for r in engine)
vc = statistics.median(r["cpu"] for r in window)
print("| run (contains, tree; %d rounds) | files taken | median s | ratio | target | met | median CPU s | ratio of CPU |" % len(engine))
print("|---|---:|---:|---:|---:|---|---:|---:|")
print("| engine alone | %d | %.3f | 1.00 | | | %.3f | 1.00 |" % (engine[0]["taken"], e, ec))
print("| through the window | %d | %.3f | %.2f | <= 1.1 | %s | %.3f | %.2f |" % (
    window[0]["taken"], v, v / e, "yes" if v / e <= 1.1 else "NO", vc, vc / ec))
PY
