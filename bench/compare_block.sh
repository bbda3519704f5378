#!/usr/bin/env bash
# compare_block.sh [PRESET]: a block of five lines replaced across a tree,
# side by side in one hyperfine run: orvane-cli replace with the block read
# from a file (its lines ended by LF, the pages' by CR LF), the one-line
# replacement of a line of the block (as many hits), and perl -0pi with the
# equivalent expression over several lines. The tree is a copy of a
# generated one where each OLDTEXT became the block, starting and ending
# inside page lines; files a run leaves alone on purpose (hidden, read-only,
# links, NUL bytes) are left out of the copy, so every tool must leave the
# same bytes. Prints markdown tables of medians and ratios, and whether
# the trees of the block run and of perl are equal.
#
#   PRESET        a preset of gen_site.py (default large)
#   SCRATCH, BUILD, SHARED_BENCH, RUNS, WARMUP as for compare_cli.sh
# Needs: hyperfine perl python3.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
SHARED_BENCH=${SHARED_BENCH:-$REPO/../shared/bench}
BUILD=$(realpath "${BUILD:-$REPO/build}")
SCRATCH=${SCRATCH:-$REPO/../scratch}
PRESET=${1:-${PRESET:-large}}
export CLI=$BUILD/cli/orvane-cli
for t in hyperfine perl python3 "$CLI"; do
  command -v "$t" >/dev/null || { echo "compare_block.sh: $t is missing" >&2; exit 1; }
done
source "$HERE/site_tree.sh"
site_tree "$SCRATCH" "$PRESET"
W=$(mktemp -d "$SCRATCH/compare_block.XXXXXX")
trap 'rm -rf "$W"' EXIT
export B=$W/blocks T=$W/t GLOB='*.[hH][tT][mM]*' XDG_STATE_HOME=$W/state
export OLD_FILE=$W/old.txt NEW_FILE=$W/new.txt
printf '<!-- nav -->\n<div class="nav">\n  <a href="/">Home</a>\n</div>\n<!-- /nav -->' >"$OLD_FILE"
printf '<nav>\n  <a href="/">Start</a>\n</nav>' >"$NEW_FILE"
export LINE='<div class="nav">' LINE_NEW='<nav class="nav">'
# Any line end between the block's lines; the new text's as the page's first.
export PERL_SUB='s{<!-- nav -->(\r\n|\n|\r)<div class="nav">(?:\r\n|\n|\r)  <a href="/">Home</a>(?:\r\n|\n|\r)</div>(?:\r\n|\n|\r)<!-- /nav -->}{<nav>$1  <a href="/">Start</a>$1</nav>}g'

cp -a "$TREE" "$B"
python3 - "$B" <<'PY'
import fnmatch, os, shutil, sys
block = b'<!-- nav -->\r\n<div class="nav">\r\n  <a href="/">Home</a>\r\n</div>\r\n<!-- /nav -->'
for root, dirs, names in os.walk(sys.argv[1]):
    for d in list(dirs):
        p = os.path.join(root, d)
        if d.startswith(".") or os.path.islink(p):
            os.unlink(p) if os.path.islink(p) else shutil.rmtree(p)
            dirs.remove(d)
    for name in names:
        path = os.path.join(root, name)
        if name.startswith(".") or os.path.islink(path) or not os.stat(path).st_mode & 0o200:
            os.unlink(path)
            continue
        if not fnmatch.fnmatch(name.lower(), "*.htm*"):
            continue
        data = open(path, "rb").read()
        if b"\0" in data:
            os.unlink(path)
        elif b"OLDTEXT" in data:
            open(path, "wb").write(data.replace(b"OLDTEXT", block))
PY
FRESH="$UNDO_FREED"'
rm -rf "$T" && cp -a "$B" "$T" && sync'

files=$(find "$B" -type f -name "$GLOB" | wc -l)
blocks=$(grep -rF --include="$GLOB" -c "$LINE" "$B" | awk -F: '{ n += $NF } END { print n }')
echo "## A block of five lines on \`$PRESET\`: $files pages, $blocks blocks; $(nproc) cores"
echo
hyperfine --style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-5}" \
  -n 'orvane-cli replace, the block' --prepare "$FRESH" \
  '"$CLI" replace --quiet --no-undo --tree "$T" --old-file "$OLD_FILE" --new-file "$NEW_FILE"' \
  -n 'orvane-cli replace, one line of it' --prepare "$FRESH" \
  '"$CLI" replace --quiet --no-undo --tree "$T" "$LINE" "$LINE_NEW"' \
  -n 'perl -0pi, the block' --prepare "$FRESH" \
  'find "$T" -type f -name "$GLOB" -exec perl -0pi -e "$PERL_SUB" {} +' \
  --export-json "$W/times.json" >&2
python3 - "$W/times.json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
med = [statistics.median(r["times"]) for r in results]
print("| command | median s | x one line | x perl -0pi |")
print("|---|---:|---:|---:|")
for r, m in zip(results, med):
    print("| %s | %.3f | %.2f | %.2f |" % (r["command"], m, m / med[1], m / med[2]))
PY

rm -rf "$W/orvane" "$W/perl" && cp -a "$B" "$W/orvane" && cp -a "$B" "$W/perl"
hits=$("$CLI" replace --json --no-undo --tree "$W/orvane" --old-file "$OLD_FILE" --new-file "$NEW_FILE" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["hits"])')
find "$W/perl" -type f -name "$GLOB" -exec perl -0pi -e "$PERL_SUB" {} +
echo
echo "- blocks replaced by orvane-cli: $hits of $blocks"
if diff -r "$W/orvane" "$W/perl" >/dev/null; then
  echo "- the tree of \`perl -0pi\` equals orvane-cli's, byte for byte"
else
  echo "- the tree of \`perl -0pi\` DIFFERS from orvane-cli's: $(diff -rq "$W/orvane" "$W/perl" | wc -l) files"
fi
