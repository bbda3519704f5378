#!/usr/bin/env bash
# compare_pairs.sh [PRESET]: a list of 1,000 pairs replaced across a tree,
# side by side in one hyperfine run: orvane-cli replace --pairs, the same
# run with one pair that makes as many changes, and perl -pi with one
# alternation of the same old texts, longest first, each replaced through a
# hash. The tree is a copy of a generated one where each OLDTEXT became one
# of 1,000 old addresses in turn; files a run leaves alone on purpose
# (hidden, read-only, links, NUL bytes) are left out of the copy, so every
# tool must leave the same bytes. Prints a markdown table of medians and
# ratios, and whether the trees of the list run and of perl are equal.
#
#   PRESET        a preset of gen_site.py (default large)
#   PAIRS=1000    how many pairs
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
export PAIRS=${PAIRS:-1000}
export CLI=$BUILD/cli/orvane-cli
for t in hyperfine perl python3 "$CLI"; do
  command -v "$t" >/dev/null || { echo "compare_pairs.sh: $t is missing" >&2; exit 1; }
done
source "$HERE/site_tree.sh"
site_tree "$SCRATCH" "$PRESET"
W=$(mktemp -d "$SCRATCH/compare_pairs.XXXXXX")
trap 'rm -rf "$W"' EXIT
export B=$W/pairs T=$W/t GLOB='*.[hH][tT][mM]*' XDG_STATE_HOME=$W/state LIST=$W/list.tsv
python3 - "$LIST" <<'PY'
import os, sys
with open(sys.argv[1], "w") as f:
    for k in range(int(os.environ["PAIRS"])):
        f.write("/old/page-%04d.htm\t/new/page-%04d.htm\n" % (k, k))
PY
# Every old address is replaced through the map; the longest first where
# one holds another, as the list's one pass takes them.
export PERL_SUB='BEGIN { open my $f, "<", $ENV{LIST} or die; while (<$f>) { chomp; my ($o, $n) = split /\t/; $m{$o} = $n } $re = join "|", map { quotemeta } sort { length($b) <=> length($a) } keys %m; $re = qr/$re/ } s/($re)/$m{$1}/g'

cp -a "$TREE" "$B"
python3 - "$B" <<'PY'
import fnmatch, os, shutil, sys
pairs = int(os.environ["PAIRS"])
count = 0
for root, dirs, names in os.walk(sys.argv[1]):
    dirs.sort()
    for d in list(dirs):
        p = os.path.join(root, d)
        if d.startswith(".") or os.path.islink(p):
            os.unlink(p) if os.path.islink(p) else shutil.rmtree(p)
            dirs.remove(d)
    for name in sorted(names):
        path = os.path.join(root, name)
        if name.startswith(".") or os.path.islink(path) or not os.stat(path).st_mode & 0o200:
            os.unlink(path)
            continue
        if not fnmatch.fnmatch(name.lower(), "*.htm*"):
            continue
        data = open(path, "rb").read()
        if b"\0" in data:
            os.unlink(path)
            continue
        if b"OLDTEXT" not in data:
            continue
        parts = data.split(b"OLDTEXT")
        out = [parts[0]]
        for part in parts[1:]:
            out.append(b"/old/page-%04d.htm" % (count % pairs))
            out.append(part)
            count += 1
        open(path, "wb").write(b"".join(out))
PY
FRESH="$UNDO_FREED"'
rm -rf "$T" && cp -a "$B" "$T" && sync'

files=$(find "$B" -type f -name "$GLOB" | wc -l)
hits=$(grep -rFo --include="$GLOB" "/old/page-" "$B" | wc -l)
echo "## A list of $PAIRS pairs on \`$PRESET\`: $files pages, $hits old addresses; $(nproc) cores"
echo
hyperfine --style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-5}" \
  -n "orvane-cli replace --pairs, $PAIRS pairs" --prepare "$FRESH" \
  '"$CLI" replace --quiet --no-undo --tree "$T" --pairs "$LIST"' \
  -n 'orvane-cli replace, one pair, as many changes' --prepare "$FRESH" \
  '"$CLI" replace --quiet --no-undo --tree "$T" /old/page- /new/page-' \
  -n "perl -pi, one alternation of $PAIRS" --prepare "$FRESH" \
  'find "$T" -type f -name "$GLOB" -exec perl -pi -e "$PERL_SUB" {} +' \
  --export-json "$W/times.json" >&2
python3 - "$W/times.json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
med = [statistics.median(r["times"]) for r in results]
print("| command | median s | x one pair | x perl -pi |")
print("|---|---:|---:|---:|")
for r, m in zip(results, med):
    print("| %s | %.3f | %.2f | %.2f |" % (r["command"], m, m / med[1], m / med[2]))
PY

rm -rf "$W/orvane" "$W/perl" && cp -a "$B" "$W/orvane" && cp -a "$B" "$W/perl"
done_hits=$("$CLI" replace --json --no-undo --tree "$W/orvane" --pairs "$LIST" 2>/dev/null |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["hits"])')
find "$W/perl" -type f -name "$GLOB" -exec perl -pi -e "$PERL_SUB" {} +
echo
echo "- addresses replaced by orvane-cli: $done_hits of $hits"
if diff -r "$W/orvane" "$W/perl" >/dev/null; then
  echo "- the tree of \`perl -pi\` equals orvane-cli's, byte for byte"
else
  echo "- the tree of \`perl -pi\` DIFFERS from orvane-cli's: $(diff -rq "$W/orvane" "$W/perl" | wc -l) files"
fi
