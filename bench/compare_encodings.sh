#!/usr/bin/env bash
# compare_encodings.sh TREE: one site in two encodings, timed side by side in
# one hyperfine run. TREE is a generated tree whose pages declare
# windows-1252 (the kit's generator writes them so, with a few bytes beyond
# ASCII); beside it the same site is written in UTF-8 (each page's characters
# as UTF-8, its declaration saying utf-8). Replacement, search and the map of
# each are timed, with an ASCII text (matched as bytes, as ever) and with
# texts beyond ASCII (found and written in each page's own encoding), and the
# windows-1252 site is compared with the UTF-8 one: at most 1.2 times. The
# search of the UTF-8 site is compared with rg -l too. Prints markdown
# tables; hyperfine's progress goes to stderr.
#
#   BUILD=DIR  build directory holding bench/orvane-bench and
#              bench/orvane-window-bench (default: ../build from here)
#   WORK=DIR   where the UTF-8 site and the replaced copies go (default: a
#              temporary directory beside TREE; needs three times its size)
#   RUNS=3 WARMUP=1 hyperfine runs per command
#   BEFORE=FILE  an orvane-cli built from an earlier commit: the UTF-8 site's
#              replacement, search and map are then timed with it and with
#              this build's orvane-cli side by side ("no slower than before")
# Needs hyperfine, ripgrep and python3.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${BUILD:-$HERE/../build}")
BENCH=$BUILD/bench/orvane-bench
WINDOW=$BUILD/bench/orvane-window-bench
TREE=$(realpath "${1:?usage: compare_encodings.sh TREE}")
for t in hyperfine rg python3 "$BENCH" "$WINDOW"; do
  command -v "$t" >/dev/null || { echo "compare_encodings.sh: $t is missing" >&2; exit 1; }
done
W=$(mktemp -d "${WORK:-$(dirname "$TREE")}/encodings.XXXXXX")
trap 'rm -rf "$W"' EXIT
export BENCH WINDOW
export CP=$TREE U8=$W/utf8 T=$W/t PAT='*.htm*'
export TEXT_OLD=OLDTEXT TEXT_NEW=NEWTEXT
# Beyond ASCII: "ü" and "ß" stand in the generated pages as windows-1252
# bytes; the new text holds "Ë" and the dash U+2013, both in windows-1252.
export WIDE_NEW=$'N\xc3\x8bW\xe2\x80\x93TEXT' WIDE_FIND=$'\xc3\xbc' WIDE_FOLD=$'\xc3\x9c'

# The UTF-8 site: pages decoded as a browser reads them and written as UTF-8
# (a byte windows-1252 leaves undefined stands for the C1 control of its
# value, as browsers read it); other files copied as they are.
python3 - "$TREE" "$U8" <<'PY'
import os, re, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
declared = re.compile(rb'charset=windows-1252', re.I)
def decode(data):
    return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252")
                   for b in data) if any(b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) for b in data) \
        else data.decode("cp1252")
for root, dirs, files in os.walk(src):
    out = os.path.join(dst, os.path.relpath(root, src))
    os.makedirs(out, exist_ok=True)
    for name in files:
        s, d = os.path.join(root, name), os.path.join(out, name)
        if ".htm" not in name.lower():
            shutil.copy2(s, d)
            continue
        data = open(s, "rb").read()
        open(d, "wb").write(declared.sub(b"charset=utf-8", decode(data).encode("utf-8")))
PY
sync

fresh() { printf 'rm -rf "$T" && cp -a "$%s" "$T" && sync' "$1"; }
args=(--style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-3}")
run() { hyperfine "${args[@]}" "$@" >&2; }

# Replacement: each run on a fresh copy.
run --export-json "$W/replace.json" \
  --prepare "$(fresh U8)" -n "replace ASCII, UTF-8" '"$BENCH" replace-tree "$T" "$PAT" "$TEXT_OLD" "$TEXT_NEW"' \
  --prepare "$(fresh CP)" -n "replace ASCII, windows-1252" '"$BENCH" replace-tree "$T" "$PAT" "$TEXT_OLD" "$TEXT_NEW"' \
  --prepare "$(fresh U8)" -n "replace into wide, UTF-8" '"$BENCH" replace-tree "$T" "$PAT" "$TEXT_OLD" "$WIDE_NEW"' \
  --prepare "$(fresh CP)" -n "replace into wide, windows-1252" '"$BENCH" replace-tree "$T" "$PAT" "$TEXT_OLD" "$WIDE_NEW"'
# The replaced copies must hold the same characters.
rm -rf "$T" && cp -a "$U8" "$T" && "$BENCH" replace-tree "$T" "$PAT" "$TEXT_OLD" "$WIDE_NEW" >/dev/null
mv "$T" "$W/done-utf8"
rm -rf "$T" && cp -a "$CP" "$T" && "$BENCH" replace-tree "$T" "$PAT" "$TEXT_OLD" "$WIDE_NEW" >/dev/null
mv "$T" "$W/done-1252"

run --export-json "$W/scan.json" \
  -n "search ASCII, UTF-8" '"$BENCH" search-tree "$U8" "$PAT" "$TEXT_OLD"' \
  -n "search ASCII, windows-1252" '"$BENCH" search-tree "$CP" "$PAT" "$TEXT_OLD"' \
  -n "search wide, UTF-8" '"$BENCH" search-tree "$U8" "$PAT" "$WIDE_FIND"' \
  -n "search wide, windows-1252" '"$BENCH" search-tree "$CP" "$PAT" "$WIDE_FIND"' \
  -n "search wide any case, UTF-8" '"$BENCH" search-tree "$U8" "$PAT" "$WIDE_FOLD" --nocase' \
  -n "search wide any case, windows-1252" '"$BENCH" search-tree "$CP" "$PAT" "$WIDE_FOLD" --nocase' \
  -n "rg -l ASCII, UTF-8" 'rg -l --no-ignore -g "*.[hH][tT][mM]*" "$TEXT_OLD" "$U8"' \
  -n "map in the window, UTF-8" '"$WINDOW" map-tree "$U8" "$PAT"' \
  -n "map in the window, windows-1252" '"$WINDOW" map-tree "$CP" "$PAT"'

# The lists each search gives, for the check below.
for site in U8 CP; do
  for text in WIDE_FIND WIDE_FOLD; do
    flag=(); [ $text = WIDE_FOLD ] && flag=(--nocase)
    "$BENCH" search-tree "${!site}" "$PAT" "${!text}" "${flag[@]}" --list "$W/$site-$text" >/dev/null
  done
done

# Before and after, on the UTF-8 site, through orvane-cli alone.
if [ -n "${BEFORE:-}" ]; then
  export OLD_CLI=$(realpath "$BEFORE") NEW_CLI=$BUILD/cli/orvane-cli
  run --export-json "$W/before.json" \
    --prepare "$(fresh U8)" -n "replace, before" '"$OLD_CLI" replace --quiet --no-undo --tree "$T" --pattern "$PAT" "$TEXT_OLD" "$TEXT_NEW"' \
    --prepare "$(fresh U8)" -n "replace, now" '"$NEW_CLI" replace --quiet --no-undo --tree "$T" --pattern "$PAT" "$TEXT_OLD" "$TEXT_NEW"' \
    --prepare true -n "search, before" '"$OLD_CLI" search --quiet --tree "$U8" --pattern "$PAT" "$TEXT_OLD"' \
    --prepare true -n "search, now" '"$NEW_CLI" search --quiet --tree "$U8" --pattern "$PAT" "$TEXT_OLD"' \
    --prepare true -n "map, before" '"$OLD_CLI" map --quiet --tree "$U8" --pattern "$PAT"' \
    --prepare true -n "map, now" '"$NEW_CLI" map --quiet --tree "$U8" --pattern "$PAT"'
fi

pages=$(find "$TREE" -type f -iname '*.htm*' -not -path '*/.*' | wc -l)
echo "### One site in UTF-8 and in windows-1252: \`$(basename "$TREE")\`, $pages pages; $(nproc) cores"
echo
python3 - "$W" "$TREE" <<'PY'
import json, os, statistics, sys
w, tree = sys.argv[1], sys.argv[2]
med = {}
for name in ("replace", "scan"):
    for r in json.load(open(os.path.join(w, name + ".json")))["results"]:
        med[r["command"]] = statistics.median(r["times"])
print("| run | UTF-8 s | windows-1252 s | windows-1252 / UTF-8 | target | met |")
print("|---|---:|---:|---:|---:|---|")
for run in ("replace ASCII", "replace into wide", "search ASCII", "search wide",
            "search wide any case", "map in the window"):
    a, b = med[run + ", UTF-8"], med[run + ", windows-1252"]
    print("| %s | %.3f | %.3f | %.2f | <= 1.2 | %s |" % (run, a, b, b / a, "yes" if b / a <= 1.2 else "NO"))
print()
r = med["search ASCII, UTF-8"] / med["rg -l ASCII, UTF-8"]
print("| search ASCII, UTF-8 / rg -l | target | met |")
print("|---:|---:|---|")
print("| %.2f | <= 0.7 | %s |" % (r, "yes" if r <= 0.7 else "NO"))
print()
if os.path.exists(os.path.join(w, "before.json")):
    for r in json.load(open(os.path.join(w, "before.json")))["results"]:
        med[r["command"]] = statistics.median(r["times"])
    print("| UTF-8 site, orvane-cli | before s | now s | now / before |")
    print("|---|---:|---:|---:|")
    for run in ("replace", "search", "map"):
        a, b = med[run + ", before"], med[run + ", now"]
        print("| %s | %.3f | %.3f | %.2f |" % (run, a, b, b / a))
    print()

# Same characters in both sites, before and after the replacement; the
# searches list the same pages.
def pages(root):
    for base, _, files in os.walk(root):
        for name in files:
            if ".htm" in name.lower():
                yield os.path.relpath(os.path.join(base, name), root)
def chars(path, enc):
    data = open(path, "rb").read()
    text = "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252")
                   for b in data) if enc == "cp1252" else data.decode("utf-8")
    return text.replace("charset=utf-8", "charset=windows-1252")
differ = sum(chars(os.path.join(w, "done-utf8", p), "utf-8") != chars(os.path.join(w, "done-1252", p), "cp1252")
             for p in pages(os.path.join(w, "done-1252")))
lists = {}
for site in ("U8", "CP"):
    for text in ("WIDE_FIND", "WIDE_FOLD"):
        root = os.path.join(w, "utf8") if site == "U8" else tree
        lists[site, text] = sorted(os.path.relpath(l.rstrip("\n"), root)
                                   for l in open(os.path.join(w, site + "-" + text)))
print("| check | result |")
print("|---|---|")
print("| pages whose characters differ after the replacement into wide | %d |" % differ)
for text, shown in (("WIDE_FIND", "\u00fc"), ("WIDE_FOLD", "\u00dc, any case")):
    same = lists["U8", text] == lists["CP", text]
    print("| pages found for %s: UTF-8 / windows-1252 | %d / %d, %s |" % (
        shown, len(lists["U8", text]), len(lists["CP", text]), "same pages" if same else "NOT THE SAME"))
PY
