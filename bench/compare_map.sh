#!/usr/bin/env bash
# compare_map.sh TREE [PATTERN] [GEN_JSON]: the link map of a whole tree by
# orvane-bench against grep -o and rg -o, all timed in one hyperfine run; the
# map's line count against the generator's link count; then the same map
# through the link mapper's window against the engine alone. Prints markdown
# tables; hyperfine's progress goes to stderr.
#
#   PATTERN    default "*.htm*"; grep and rg get it case-insensitive, as the
#              engine matches it ("*.htm*" -> "*.[hH][tT][mM]*")
#   GEN_JSON   the summary gen_site.py printed for TREE; without it the
#              expected link count comes from the kit's oracle.py when
#              ORACLE=path/to/oracle.py is set
#   BUILD=DIR  build directory holding bench/orvane-bench and
#              bench/orvane-window-bench (default: ../build from here)
#   ORVANE_WORKERS=N  threads of the engine's runs (default one per core);
#              the "one worker" row always runs on the calling thread alone
#   RUNS=10 WARMUP=2 ROUNDS=5
#              hyperfine runs per command; ROUNDS alternating runs of the
#              window and the engine for the last table
# Needs hyperfine, ripgrep, GNU grep and python3.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${BUILD:-$HERE/../build}")
BENCH=$BUILD/bench/orvane-bench
WINDOW=$BUILD/bench/orvane-window-bench
TREE=$(realpath "${1:?usage: compare_map.sh TREE [PATTERN] [GEN_JSON]}")
PAT=${2:-*.htm*}
GEN=${3:-}
GLOB=$(sed 's/[a-zA-Z]/[\L&\U&]/g' <<<"$PAT")
for t in hyperfine rg grep python3 "$BENCH"; do
  command -v "$t" >/dev/null || { echo "compare_map.sh: $t is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export BENCH TREE PAT GLOB

TAGS="-e '<a href[^>]*>' -e '<A HREF[^>]*>'"
# name | command | peer it is measured against | at most this many times the peer
rows=(
  "engine map-tree|\"\$BENCH\" map-tree \"\$TREE\" \"\$PAT\"|grep -o|0.6"
  "engine map-tree|-|rg -o|0.7"
  "engine map-tree|-|engine map-tree, one worker|1.0"
  "engine map-tree, one worker|ORVANE_WORKERS=1 \"\$BENCH\" map-tree \"\$TREE\" \"\$PAT\"||"
  "grep -o|grep -rHo --include=\"\$GLOB\" $TAGS \"\$TREE\"||"
  "rg -o|rg -Ho --no-ignore -g \"\$GLOB\" $TAGS \"\$TREE\"||"
)
printf '%s\n' "${rows[@]}" >"$W/rows"

# --output=pipe: GNU grep behaves like -q when its output is /dev/null.
args=(--style basic --output pipe --warmup "${WARMUP:-2}" --runs "${RUNS:-10}")
while IFS='|' read -r name cmd _ _; do
  [ "$cmd" = - ] || args+=(-n "$name" "$cmd")
done <"$W/rows"
hyperfine "${args[@]}" --export-json "$W/times.json" >&2

# The map as Save As writes it: one line a link, each ended by CR LF (a lone
# LF inside a link text is not a line end), then one more CR LF.
"$BENCH" map-tree "$TREE" "$PAT" --out "$W/engine.map" >"$W/engine.json"
if [ -n "$GEN" ]; then
  expected=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["patterns"][sys.argv[2]]["tree"]["links"])' "$GEN" "$PAT")
elif [ -n "${ORACLE:-}" ]; then
  expected=$(python3 "$ORACLE" links "$TREE" "$PAT" --tree --count 2>/dev/null)
else
  expected=unknown
fi
grep -rHo --include="$GLOB" -e '<a href[^>]*>' -e '<A HREF[^>]*>' "$TREE" >"$W/grep.out" || true
rg -Ho --no-ignore -g "$GLOB" -e '<a href[^>]*>' -e '<A HREF[^>]*>' "$TREE" >"$W/rg.out" || true

files=$(find "$TREE" -type f -iname "$PAT" -not -path '*/.*' | wc -l)
mb=$(find "$TREE" -type f -iname "$PAT" -not -path '*/.*' -printf '%s\n' | awk '{s+=$1} END {printf "%.1f", s/1e6}')
echo "### Link map of \`$(basename "$TREE")\`, pattern \`$PAT\`: $files files, $mb MB; $(nproc) cores"
echo
python3 - "$W" "$expected" <<'PY'
import json, statistics, sys
w, expected = sys.argv[1], sys.argv[2]
med, spread = {}, {}
for r in json.load(open(w + "/times.json"))["results"]:
    med[r["command"]] = statistics.median(r["times"])
    spread[r["command"]] = (min(r["times"]), max(r["times"]))
rows = [line.rstrip("\n").split("|") for line in open(w + "/rows")]
print("| command | median s | min-max s |")
print("|---|---:|---:|")
for name, cmd, _, _ in rows:
    if cmd != "-":
        lo, hi = spread[name]
        print("| %s | %.3f | %.3f-%.3f |" % (name, med[name], lo, hi))
print()
print("| engine | against | ratio | target | met |")
print("|---|---|---:|---:|---|")
for name, _, peer, limit in rows:
    if peer:
        ratio = med[name] / med[peer]
        met = ("yes" if ratio <= float(limit) else "NO") if limit else ""
        print("| %s | %s | %.2f | %s | %s |" % (name, peer, ratio,
                                              "<= " + limit if limit else "reference", met))
print()
engine = json.load(open(w + "/engine.json"))
data = open(w + "/engine.map", "rb").read()
lines = data.count(b"\r\n") - 1
def count(name):
    return sum(1 for _ in open("%s/%s" % (w, name), "rb"))
print("| map | lines | links found | expected (generator) | equal |")
print("|---|---:|---:|---:|---|")
print("| engine --out | %d | %d | %s | %s |" % (
    lines, engine["links"], expected,
    "yes" if expected != "unknown" and lines == engine["links"] == int(expected) else "NO"))
print("| grep -o (stops a tag at a line end) | %d | | | |" % count("grep.out"))
print("| rg -o (stops a tag at a line end) | %d | | | |" % count("rg.out"))
PY

# The window against the engine: the seconds each reports for the run alone,
# without process start and window construction, alternating so a slow phase
# of the shared CPU hits both. The window's Save As must give the engine's
# bytes.
[ -x "$WINDOW" ] || exit 0
for r in $(seq "${ROUNDS:-5}"); do
  "$BENCH" map-tree "$TREE" "$PAT" >>"$W/engine.jsonl"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$WINDOW" map-tree "$TREE" "$PAT" \
    --out "$W/window.map" >>"$W/window.jsonl" 2>"$W/window.err"
done
same=NO
cmp -s "$W/engine.map" "$W/window.map" && cmp -s "$W/engine.map" "$W/window.map.box" && same=yes
echo
python3 - "$W" "$same" <<'PY'
import json, statistics, sys
w, same = sys.argv[1], sys.argv[2]
def load(name):
    return [json.loads(line) for line in open("%s/%s.jsonl" % (w, name)) if line.strip()]
engine, window = load("engine"), load("window")
e = statistics.median(r["seconds"] for r in engine)
v = statistics.median(r["seconds"] for r in window)
print("| run (tree) | links | median s | ratio to engine | target | met |")
print("|---|---:|---:|---:|---:|---|")
print("| engine alone | %d | %.3f | 1.00 | | |" % (engine[0]["links"], e))
print("| through the window | %d | %.3f | %.2f | <= 1.1 | %s |" % (
    window[0]["links"], v, v / e, "yes" if v / e <= 1.1 else "NO"))
print()
print("| after the run | median s |")
print("|---|---:|")
print("| scroll to the middle, then to the end, as the run left the map | %.3f |" % statistics.median(
    r["held_scroll_seconds"] for r in window))
print("| the box takes the map (first focus, key or click in it) | %.3f |" % statistics.median(
    r["take_seconds"] for r in window))
print("| the same scroll in the box | %.3f |" % statistics.median(
    r["scroll_seconds"] for r in window))
print("| Find of the map's last line | %.3f |" % statistics.median(r["find_seconds"] for r in window))
print("| Save As gives the engine's bytes, before and after the box takes the map | %s |" % same)
PY
