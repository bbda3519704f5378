#!/usr/bin/env bash
# compare_depth_replace.sh [LEVELS...]: orvane-cli replace --tree on a tree
# one directory wide and LEVELS deep (default 3000) against the same
# replacement on a tree of as many directories side by side one level deep:
# the same pages, the same directories, only the depth differs. With BASE,
# another build's orvane-cli replaces the deep tree too. All timed in one
# hyperfine run, each run on a fresh tree made by --prepare, so the ratios
# show what the depth costs, and what a change gained against BASE. Every
# page is checked to be replaced. Prints markdown tables; hyperfine's
# progress goes to stderr.
#
#   BUILD=DIR   build directory holding cli/orvane-cli (default: ../build
#               from here)
#   BASE=FILE   an orvane-cli of another build to time beside it (optional)
#   PAGES=3     pages per directory, one of them with the text
#   UNDO=0      1: keep the originals for undo, as a plain replace does
#   RUNS=5 WARMUP=1
# Needs hyperfine and python3.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${BUILD:-$HERE/../build}")
export CLI=$BUILD/cli/orvane-cli
LEVELS=("$@")
[ ${#LEVELS[@]} -gt 0 ] || LEVELS=(3000)
export PAGES=${PAGES:-3}
for t in hyperfine python3 "$CLI" ${BASE:+"$BASE"}; do
  command -v "$t" >/dev/null || { echo "compare_depth_replace.sh: $t is missing" >&2; exit 1; }
done
W=$(mktemp -d)
# Removed through descriptors: no path reaches the bottom of a deep tree.
export MAKE=$W/make_tree.py
cleanup() {
  for t in "$W"/deep* "$W"/wide*; do [ -e "$t" ] && python3 "$MAKE" remove "$t"; done
  rm -rf "$W"
}
trap cleanup EXIT
export XDG_STATE_HOME=$W/state
NOUNDO=--no-undo
[ "${UNDO:-0}" = 1 ] && NOUNDO=
export NOUNDO

cat >"$MAKE" <<'PY'
import os, shutil, sys

def is_dir(name, fd):
    return os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode & 0o170000 == 0o040000

# Wide trees go by shutil; a deep one, which its recursion cannot take, down
# and up again through descriptors.
def remove(top):
    if not os.path.lexists(top):
        return
    try:
        shutil.rmtree(top)
        return
    except (RecursionError, OSError):
        pass
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    names = []
    while True:
        below = next((n for n in os.listdir(fd) if is_dir(n, fd)), None)
        if below is not None:
            names.append(below)
            nxt = os.open(below, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nxt
            continue
        for name in os.listdir(fd):
            os.unlink(name, dir_fd=fd)
        if not names:
            break
        up = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = up
        os.rmdir(names.pop(), dir_fd=fd)
    os.close(fd)
    os.rmdir(top)

def pages(fd, level, count):
    for page in range(count):
        body = "<p>level %d page %d%s</p>\n" % (level, page, " OLDTEXT" if page == 0 else "")
        f = os.open("p%d.htm" % page, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(f, body.encode())
        os.close(f)

def make(shape, top, levels, count):
    remove(top)
    os.mkdir(top)
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(levels):
        if shape == "deep":
            pages(fd, level, count)
            os.mkdir("d", dir_fd=fd)
            below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = below
        else:
            os.mkdir("d%d" % level, dir_fd=fd)
            side = os.open("d%d" % level, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            pages(side, level, count)
            os.close(side)
    os.close(fd)

# The pages that still hold the text, wherever they are.
def left(top):
    found = 0
    stack = [os.open(top, os.O_RDONLY | os.O_DIRECTORY)]
    while stack:
        fd = stack.pop()
        for name in os.listdir(fd):
            if is_dir(name, fd):
                stack.append(os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd))
            else:
                f = os.open(name, os.O_RDONLY, dir_fd=fd)
                found += b"OLDTEXT" in os.read(f, 1 << 16)
                os.close(f)
        os.close(fd)
    print(found)

if sys.argv[1] == "remove":
    remove(sys.argv[2])
elif sys.argv[1] == "left":
    left(sys.argv[2])
else:
    make(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
PY

# The undo store frees earlier runs' originals in the background: waited
# for, so that none of it falls into another run's time.
FREED='while ls -d "$XDG_STATE_HOME"/orvane/undo-trash-* >/dev/null 2>&1; do sleep 0.05; done'
args=(--style basic --output pipe --warmup "${WARMUP:-1}" --runs "${RUNS:-5}")
for levels in "${LEVELS[@]}"; do
  for shape in deep wide; do
    args+=(--prepare "$FREED; python3 \"\$MAKE\" $shape \"$W/$shape$levels\" $levels \$PAGES"
      -n "orvane-cli replace --tree, $shape, $levels directories"
      "\"\$CLI\" replace --quiet \$NOUNDO --tree \"$W/$shape$levels\" OLDTEXT NEWTEXT")
  done
  if [ -n "${BASE:-}" ]; then
    export BASE
    args+=(--prepare "$FREED; python3 \"\$MAKE\" deep \"$W/deep$levels\" $levels \$PAGES"
      -n "BASE replace --tree, deep, $levels directories"
      "\"\$BASE\" replace --quiet \$NOUNDO --tree \"$W/deep$levels\" OLDTEXT NEWTEXT")
  fi
done
hyperfine "${args[@]}" --export-json "$W/times.json" >&2

# Every page with the text replaced, deep and wide.
checks=()
for levels in "${LEVELS[@]}"; do
  for shape in deep wide; do
    python3 "$MAKE" "$shape" "$W/$shape$levels" "$levels" "$PAGES"
    "$CLI" replace --quiet $NOUNDO --tree "$W/$shape$levels" OLDTEXT NEWTEXT || true
    checks+=("$levels:$shape:$(python3 "$MAKE" left "$W/$shape$levels")")
  done
done

echo "### replace --tree, $PAGES pages a directory, ${UNDO:+undo $UNDO; }$(nproc) cores"
echo
python3 - "$W/times.json" "${BASE:+base}" "${checks[@]}" <<'PY'
import json, statistics, sys
results = {r["command"]: statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"]}
base = sys.argv[2] == "base"
left = {}
for entry in sys.argv[3:]:
    levels, shape, count = entry.split(":")
    left[(levels, shape)] = count
print("| directories | deep s | wide s | deep / wide | %spages left unreplaced (deep, wide) |"
      % ("BASE deep s | deep / BASE | " if base else ""))
print("|---:|---:|---:|---:|%s---|" % ("---:|---:|" if base else ""))
for levels in sorted({l for l, _ in left}, key=int):
    deep = results["orvane-cli replace --tree, deep, %s directories" % levels]
    wide = results["orvane-cli replace --tree, wide, %s directories" % levels]
    row = "| %s | %.3f | %.3f | %.2f | " % (levels, deep, wide, deep / wide)
    if base:
        old = results["BASE replace --tree, deep, %s directories" % levels]
        row += "%.3f | %.2f | " % (old, deep / old)
    print(row + "%s, %s |" % (left[(levels, "deep")], left[(levels, "wide")]))
PY
