#!/usr/bin/env bash
# compare_check.sh TREE [DOCS]: the link check of orvane-cli, timed in one
# hyperfine run against the link map of the same tree (the check reads the
# same pages and resolves every reference, so it may take at most 1.5 times
# the map's time); then on DOCS, a tree of HTML documentation, against the
# peers linkchecker and html-proofer, external links off, each under a time
# limit, with the broken references each one found. Prints markdown tables;
# hyperfine's progress and the peers' own output go to stderr or files.
#
#   TREE       a site tree, such as the large preset of the kit's generator
#   DOCS       default: Debian's python3-doc (/usr/share/doc/python3/html)
#   BUILD=DIR  build directory holding cli/orvane-cli (default: ../build from here)
#   RUNS=10 WARMUP=2   hyperfine runs per command
#   LIMIT=300  seconds each peer may take on DOCS
# Needs hyperfine and python3; linkchecker and htmlproofer (Debian packages
# linkchecker and ruby-html-proofer) for the second part, which is skipped
# for a peer that is missing.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${BUILD:-$HERE/../build}")
CLI=$BUILD/cli/orvane-cli
TREE=$(realpath "${1:?usage: compare_check.sh TREE [DOCS]}")
DOCS=$(realpath "${2:-/usr/share/doc/python3/html}")
LIMIT=${LIMIT:-300}
for t in hyperfine python3 "$CLI"; do
  command -v "$t" >/dev/null || { echo "compare_check.sh: $t is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export CLI TREE

# The map prints every link, the check only the broken ones: both print to
# /dev/null, so the time is the runs' own. -i: the check's status is 1 when
# a link is broken.
hyperfine --style basic -i --warmup "${WARMUP:-2}" --runs "${RUNS:-10}" \
  -n "map --tree" "\"\$CLI\" map --tree \"\$TREE\" -q" \
  -n "check --tree" "\"\$CLI\" check --tree \"\$TREE\" -q" \
  --export-json "$W/times.json" >&2
"$CLI" check --tree "$TREE" --json >"$W/check.json" || true

pages=$(find "$TREE" -type f -iname '*.htm*' -not -path '*/.*' | wc -l)
echo "### Link check against the link map of \`$(basename "$TREE")\`: $pages pages; $(nproc) cores"
echo
python3 - "$W" <<'PY'
import json, statistics, sys
w = sys.argv[1]
med = {r["command"]: statistics.median(r["times"])
       for r in json.load(open(w + "/times.json"))["results"]}
check = json.load(open(w + "/check.json"))
print("| command | median s |")
print("|---|---:|")
for name, seconds in med.items():
    print("| %s | %.3f |" % (name, seconds))
ratio = med["check --tree"] / med["map --tree"]
print()
print("| check / map | target | met | pages | links | broken | external |")
print("|---:|---:|---|---:|---:|---:|---:|")
print("| %.2f | <= 1.5 | %s | %d | %d | %d | %d |" % (
    ratio, "yes" if ratio <= 1.5 else "NO", check["pages"], check["links"],
    len(check["broken"]), check["external_links"]))
PY

# The documentation: every page, external links off. linkchecker follows the
# links from the index page (pages no link reaches are not checked);
# html-proofer and orvane-cli take every page of the tree.
[ -d "$DOCS" ] || { echo "compare_check.sh: $DOCS is missing; no peer comparison" >&2; exit 0; }
echo
echo "### Broken local references in \`$DOCS\`: $(find -L "$DOCS" -type f -name '*.html' | wc -l) pages, limit ${LIMIT}s per tool"
echo
echo "| tool | seconds | status | broken found |"
echo "|---|---:|---:|---:|"
timed() { # name, output file, command...: prints seconds and status
  local start end status=0
  start=$(date +%s.%N)
  timeout "$LIMIT" "${@:3}" >"$2" 2>&1 || status=$?
  end=$(date +%s.%N)
  printf '%.2f %d\n' "$(echo "$end - $start" | bc)" "$status"
}
read -r secs status < <(timed orvane "$W/orvane.out" "$CLI" check --tree "$DOCS" --pattern '*.html' -q)
echo "| orvane-cli check | $secs | $status | $(grep -c ': ' "$W/orvane.out" || true) |"
if command -v linkchecker >/dev/null; then
  read -r secs status < <(timed linkchecker "$W/linkchecker.out" \
    linkchecker --no-warnings --no-status -o text "file://$DOCS/index.html")
  # It counts each URL once, however many pages refer to it.
  found=$(sed -n 's/.* \([0-9][0-9]*\) errors\{0,1\} found.*/\1/p' "$W/linkchecker.out" | tail -1)
  echo "| linkchecker | $secs | $status | ${found:-?} |"
fi
if command -v htmlproofer >/dev/null; then
  # It keeps a cache below its working directory, and reads pages in the
  # locale's encoding, which must be UTF-8.
  read -r secs status < <(cd "$W" && timed htmlproofer "$W/proofer.out" \
    env LC_ALL=C.UTF-8 htmlproofer "$DOCS" --disable-external --allow-hash-href)
  # Only its reports of missing targets: it also flags images without alt text.
  found=$(grep -cE 'internally linking to|linking to internal hash|internal (image|script) .* does not exist' \
    "$W/proofer.out" || true)
  echo "| html-proofer | $secs | $status | $found |"
fi
echo
echo "Reasons orvane-cli gave:"
echo
sed 's/.*: //' "$W/orvane.out" | sort | uniq -c | sort -rn | sed 's/^/    /'
if [ -n "${KEEP:-}" ]; then
  cp "$W"/*.out "$KEEP"/
fi
