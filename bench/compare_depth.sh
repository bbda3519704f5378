#!/usr/bin/env bash
# compare_depth.sh [LEVELS...]: orvane-cli search --tree against grep -rl on
# trees one directory wide and LEVELS deep (default 1000 2000 3000), all
# timed in one hyperfine run, so that the ratios show whether the walk's
# cost grows with the depth as grep's does. Each level holds a few pages,
# one of them with the text. The trees are made in a temporary directory
# the script removes. Prints markdown tables; hyperfine's progress goes to
# stderr.
#
#   BUILD=DIR   build directory holding cli/orvane-cli (default: ../build
#               from here)
#   BASE=FILE   an orvane-cli of another build, timed beside on each tree
#   PAGES=3     pages per level
#   RUNS=5 WARMUP=1
# Needs hyperfine, GNU grep and python3.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${BUILD:-$HERE/../build}")
export CLI=$BUILD/cli/orvane-cli
LEVELS=("$@")
[ ${#LEVELS[@]} -gt 0 ] || LEVELS=(1000 2000 3000)
PAGES=${PAGES:-3}
export BASE=${BASE:-}
for t in hyperfine grep python3 "$CLI" ${BASE:+"$BASE"}; do
  command -v "$t" >/dev/null || { echo "compare_depth.sh: $t is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export TEXT=OLDTEXT GLOB='*.[hH][tT][mM]*'

# Made through descriptors: the deepest paths are longer than the system
# takes in one call.
for levels in "${LEVELS[@]}"; do
  python3 - "$W/t$levels" "$levels" "$PAGES" <<'PY'
import os, sys
top, levels, pages = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.mkdir(top)
fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
for level in range(levels):
    for page in range(pages):
        body = "<p>level %d page %d%s</p>\n" % (level, page, " OLDTEXT" if page == 0 else "")
        f = os.open("p%d.htm" % page, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(f, body.encode())
        os.close(f)
    os.mkdir("d", dir_fd=fd)
    below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = below
os.close(fd)
PY
done

# --output=pipe: GNU grep behaves like -q when its output is /dev/null.
args=(--style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-5}")
for levels in "${LEVELS[@]}"; do
  args+=(-n "orvane-cli search --tree, $levels levels" "\"\$CLI\" search --tree \"$W/t$levels\" \"\$TEXT\"")
  args+=(-n "grep -rl, $levels levels" "grep -rl --include=\"\$GLOB\" \"\$TEXT\" \"$W/t$levels\"")
  [ -z "$BASE" ] || args+=(-n "BASE search --tree, $levels levels" "\"\$BASE\" search --tree \"$W/t$levels\" \"\$TEXT\"")
done
hyperfine "${args[@]}" --export-json "$W/times.json" >&2

# Both must name the same pages.
same=()
for levels in "${LEVELS[@]}"; do
  "$CLI" search --tree "$W/t$levels" "$TEXT" | sort >"$W/cli$levels" || true
  grep -rl --include="$GLOB" "$TEXT" "$W/t$levels" | sort >"$W/grep$levels" || true
  if cmp -s "$W/cli$levels" "$W/grep$levels" && [ -s "$W/cli$levels" ]; then
    same+=("$levels:yes:$(wc -l <"$W/cli$levels")")
  else
    same+=("$levels:NO:$(wc -l <"$W/cli$levels")")
  fi
done

echo "### search --tree on trees one directory wide, $PAGES pages a level; $(nproc) cores"
echo
python3 - "$W/times.json" "${BASE:+base}" "${same[@]}" <<'PY'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = sys.argv[2] == "base"
print("| levels | orvane-cli median s | grep -rl median s | ratio | target | met | %spages found | same list |"
      % ("BASE median s | BASE / grep | " if base else ""))
print("|---:|---:|---:|---:|---:|---|%s---:|---|" % ("---:|---:|" if base else ""))
for entry in sys.argv[3:]:
    levels, same, found = entry.split(":")
    cli = statistics.median(results["orvane-cli search --tree, %s levels" % levels]["times"])
    grep = statistics.median(results["grep -rl, %s levels" % levels]["times"])
    ratio = cli / grep
    row = "| %s | %.3f | %.3f | %.2f | <= 1.5 | %s | " % (
        levels, cli, grep, ratio, "yes" if ratio <= 1.5 else "NO")
    if base:
        old = statistics.median(results["BASE search --tree, %s levels" % levels]["times"])
        row += "%.3f | %.2f | " % (old, old / grep)
    print(row + "%s | %s |" % (found, same))
PY
