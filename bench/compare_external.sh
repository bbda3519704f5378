#!/usr/bin/env bash
# compare_external.sh: the web part of orvane-cli check against linkchecker
# on one generated site: PAGES pages holding URLS distinct web addresses,
# spread over HOSTS hosts, each answered after DELAY ms by one local server
# (web_bench_server.py) that both tools reach as their http_proxy. The hosts
# are loopback addresses (127.0.0.11 and up), so nothing is looked up and
# nothing could leave the machine even without the proxy. Prints a markdown
# table: seconds, requests the server saw, broken addresses found, and
# whether both found the same ones; then orvane-cli once more over the cache
# its first run left.
#
#   BUILD=DIR   build directory holding cli/orvane-cli (default: ../build from here)
#   PAGES=2000 URLS=5000 HOSTS=50 DELAY=20 LIMIT=900 (seconds each tool may take)
# Needs python3 and linkchecker (Debian package linkchecker).
set -euo pipefail
export LC_ALL=C.UTF-8
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${BUILD:-$HERE/../build}")
CLI=$BUILD/cli/orvane-cli
PAGES=${PAGES:-2000} URLS=${URLS:-5000} HOSTS=${HOSTS:-50} DELAY=${DELAY:-20}
LIMIT=${LIMIT:-900}
for t in python3 linkchecker "$CLI"; do
  command -v "$t" >/dev/null || { echo "compare_external.sh: $t is missing" >&2; exit 1; }
done
W=$(mktemp -d)
# linkchecker run as root reads the site as nobody.
chmod 755 "$W"
exec 3> >(python3 "$HERE/web_bench_server.py" "$DELAY" >"$W/port")
trap 'exec 3>&-; rm -rf "$W"' EXIT
for _ in $(seq 50); do [ -s "$W/port" ] && break; sleep 0.1; done
PORT=$(cat "$W/port")
PROXY=http://127.0.0.1:$PORT

# Address i: host i % HOSTS, 4% missing, 2% moved, the rest answering; page
# p links to addresses 10p to 10p+9, modulo URLS, so each address stands in
# several pages. index.htm links every page, for linkchecker's crawl.
python3 - "$W/site" "$PAGES" "$URLS" "$HOSTS" <<'PY'
import os, sys
site, pages, urls, hosts = sys.argv[1], *map(int, sys.argv[2:])
os.makedirs(site)
def address(i):
    # Every host gets its share of each kind.
    n = i // hosts
    kind = "missing" if n % 25 == 3 else "moved" if n % 50 == 7 else "ok"
    return "http://127.0.0.%d/%s/%d" % (11 + i % hosts, kind, i)
for p in range(pages):
    links = "".join('<a href="%s">%d</a>\n' % (address((p * 10 + k) % urls), k)
                    for k in range(10))
    with open(os.path.join(site, "p%04d.htm" % p), "w") as page:
        page.write("<html><body>\n<a href=\"index.htm\">home</a>\n" + links + "</body></html>\n")
with open(os.path.join(site, "index.htm"), "w") as index:
    index.write("<html><body>\n" + "".join('<a href="p%04d.htm">%d</a>\n' % (p, p) for p in range(pages)) + "</body></html>\n")
PY
chmod -R a+rX "$W/site"
distinct=$(cat "$W"/site/p*.htm | grep -o 'http://[^"]*' | sort -u | wc -l)

timed() { # output file, command...: prints seconds and status
  local start end status=0
  start=$(date +%s.%N)
  timeout "$LIMIT" "${@:2}" >"$1" 2>"$1.err" || status=$?
  end=$(date +%s.%N)
  printf '%.2f %d\n' "$(echo "$end - $start" | bc)" "$status"
}
proxied=(env "http_proxy=$PROXY" "https_proxy=$PROXY" "no_proxy=" "NO_PROXY="
  "XDG_CACHE_HOME=$W/cache")

# The first run fills an empty cache; the second asks only what failed.
read -r o_secs o_status < <(timed "$W/orvane.out" "${proxied[@]}" "$CLI" check --dir "$W/site" \
  --check-external --timeout 30 --json)
read -r c_secs c_status < <(timed "$W/cached.out" "${proxied[@]}" "$CLI" check --dir "$W/site" \
  --check-external --timeout 30 --json)
read -r l_secs l_status < <(timed "$W/linkchecker.csv" "${proxied[@]}" linkchecker --check-extern \
  --no-status --no-robots --timeout 30 -o csv "file://$W/site/index.htm")

python3 - "$W" "$o_secs" "$o_status" "$l_secs" "$l_status" "$distinct" "$PAGES" "$HOSTS" \
  "$DELAY" "$c_secs" "$c_status" <<'PY'
import csv, json, sys
w, o_secs, o_status, l_secs, l_status, distinct, pages, hosts, delay, c_secs, c_status = \
    sys.argv[1:]
cached = json.load(open(w + "/cached.out"))
orvane = json.load(open(w + "/orvane.out"))
o_broken = {p["address"] for p in orvane["web"]["problems"] if p["kind"] != "moved-permanently"}
o_moved = {p["address"] for p in orvane["web"]["problems"] if p["kind"] == "moved-permanently"}
l_broken = set()
rows = [line for line in open(w + "/linkchecker.csv") if not line.startswith("#")]
for row in csv.DictReader(rows, delimiter=";"):
    if row.get("valid") == "False" and row.get("urlname", "").startswith("http"):
        l_broken.add(row["url"] or row["urlname"])
print("### Web links of %s pages: %s distinct addresses on %s hosts, %s ms an answer, "
      "through the proxy" % (pages, distinct, hosts, delay))
print()
print("| tool | seconds | status | requests | broken | moved | time / orvane |")
print("|---|---:|---:|---:|---:|---:|---:|")
print("| orvane-cli check --check-external | %s | %s | %d | %d | %d | 1.00 |" % (
    o_secs, o_status, orvane["web"]["requests"], len(o_broken), len(o_moved)))
print("| orvane-cli again, over its cache | %s | %s | %d | %d | %d | %.2f |" % (
    c_secs, c_status, cached["web"]["requests"],
    len({p["address"] for p in cached["web"]["problems"] if p["kind"] != "moved-permanently"}),
    len({p["address"] for p in cached["web"]["problems"] if p["kind"] == "moved-permanently"}),
    float(c_secs) / float(o_secs)))
print("| linkchecker --check-extern | %s | %s | - | %d | - | %.2f |" % (
    l_secs, l_status, len(l_broken), float(l_secs) / float(o_secs)))
print()
same = o_broken == l_broken
print("Same broken addresses: %s" % ("yes" if same else "NO"))
if not same:
    print("only orvane:", sorted(o_broken - l_broken)[:10])
    print("only linkchecker:", sorted(l_broken - o_broken)[:10])
PY
