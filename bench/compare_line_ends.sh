#!/usr/bin/env bash
# compare_line_ends.sh [PRESET]: a tree-wide replacement on an LF copy of a
# generated tree (every CR LF and lone CR turned into an LF, as a git
# checkout holds pages), by orvane-bench and by sed -i side by side with
# hyperfine, then checked: the pages orvane-bench rewrote (a new inode) are
# exactly the pages holding the text, and every page has the bytes sed -i
# gives it.
#
#   PRESET          a preset of gen_site.py (default small)
#   SCRATCH, BUILD, SHARED_BENCH, RUNS, WARMUP as for compare.sh
# Needs: hyperfine python3.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
SHARED_BENCH=${SHARED_BENCH:-$REPO/../shared/bench}
BUILD=${BUILD:-$REPO/build}
SCRATCH=${SCRATCH:-$REPO/../scratch}
PRESET=${1:-${PRESET:-small}}
export PAT='*.htm*' GLOB='*.[hH][tT][mM]*' OLD=OLDTEXT NEW=NEWTEXT
export ENGINE=$BUILD/bench/orvane-bench
command -v hyperfine >/dev/null || { echo "compare_line_ends.sh: hyperfine is missing" >&2; exit 1; }
[ -x "$ENGINE" ] || { echo "compare_line_ends.sh: build $ENGINE first" >&2; exit 1; }

source "$HERE/site_tree.sh"
site_tree "$SCRATCH" "$PRESET"
W=$(mktemp -d "$SCRATCH/line-ends.XXXXXX")
trap 'rm -rf "$W"' EXIT
export LF=$W/lf T=$W/t XDG_STATE_HOME=$W/state
cp -a "$TREE" "$LF"
# What a run refuses on purpose and sed -i rewrites (a read-only page, one
# holding a NUL byte, a hidden one, a link) is left out of the copy, so the
# two must agree on every page.
python3 - "$LF" <<'PY'
import os, shutil, sys
for root, dirs, names in os.walk(sys.argv[1]):
    for d in list(dirs):
        if d.startswith(".") or os.path.islink(os.path.join(root, d)):
            p = os.path.join(root, d)
            os.unlink(p) if os.path.islink(p) else shutil.rmtree(p)
            dirs.remove(d)
    for name in names:
        path = os.path.join(root, name)
        if name.startswith(".") or os.path.islink(path) or not os.stat(path).st_mode & 0o200:
            os.unlink(path)
            continue
        data = open(path, "rb").read()
        if b"\0" in data:
            os.unlink(path)
        else:
            open(path, "wb").write(data.replace(b"\r\n", b"\n").replace(b"\r", b"\n"))
PY
FRESH="$UNDO_FREED"'
rm -rf "$T" && cp -a "$LF" "$T" && sync'

files=$(find "$LF" -type f -name "$GLOB" | wc -l)
echo "## Replace on an LF copy of \`$PRESET\`, pattern \`$PAT\`: $files files; $(nproc) cores"
echo
hyperfine --style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-3}" \
  -n 'orvane-bench replace-tree' --prepare "$FRESH" '"$ENGINE" replace-tree "$T" "$PAT" "$OLD" "$NEW"' \
  -n 'sed -i' --prepare "$FRESH" 'find "$T" -type f -name "$GLOB" -exec sed -i "s/$OLD/$NEW/g" {} +' \
  --export-markdown "$W/times.md" >&2
cat "$W/times.md"

# The check: orvane on one copy, sed on another; inodes tell what was written.
eval "$FRESH"
find "$T" -type f -name "$GLOB" -printf '%P\t%i\n' | sort >"$W/inodes.before"
grep -rlF --include="$GLOB" "$OLD" "$T" | sed "s|^$T/||" | sort >"$W/holding"
"$ENGINE" replace-tree "$T" "$PAT" "$OLD" "$NEW" >"$W/run.json"
find "$T" -type f -name "$GLOB" -printf '%P\t%i\n' | sort >"$W/inodes.after"
comm -13 "$W/inodes.before" "$W/inodes.after" | cut -f1 | sort >"$W/rewritten"
rm -rf "$W/sed" && cp -a "$LF" "$W/sed"
find "$W/sed" -type f -name "$GLOB" -exec sed -i "s/$OLD/$NEW/g" {} +
echo
echo "| pages holding the text | pages rewritten | rewritten without the text | holding it, not rewritten | pages differing from sed -i |"
echo "|---:|---:|---:|---:|---:|"
echo "| $(wc -l <"$W/holding") | $(wc -l <"$W/rewritten") | $(comm -13 "$W/holding" "$W/rewritten" | wc -l) | $(comm -23 "$W/holding" "$W/rewritten" | wc -l) | $(diff -rq --no-dereference "$W/sed" "$T" | wc -l) |"
