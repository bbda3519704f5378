#!/usr/bin/env bash
# A run that reported its files as written, then a power loss: on a
# loop-mounted XFS, a forced shutdown right after the run and a remount (log
# recovery) must show every rewritten file with its whole new content, and
# the map saved after the run with its bytes. XFS leaves files whose data
# never reached the disk empty, so this fails without the batch flushes.
#
# usage: xfs_power_loss.sh ORVANE-BENCH. Exit 77 (skipped) without root, a
# loop device or xfsprogs.
set -euo pipefail
bench=$1
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root for a loop mount"
for tool in mkfs.xfs xfs_io losetup mount umount; do
    command -v "$tool" >/dev/null || skip "$tool is missing (xfsprogs, mount)"
done

work=$(mktemp -d)
mnt=$work/mnt
device=""
cleanup() {
    mountpoint -q "$mnt" 2>/dev/null && umount "$mnt" 2>/dev/null || true
    [ -n "$device" ] && losetup -d "$device" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
truncate -s 512M "$work/xfs.img"
mkfs.xfs -q "$work/xfs.img" || skip "mkfs.xfs cannot make an image here"
device=$(losetup -f --show "$work/xfs.img" 2>/dev/null) || skip "no loop device"
mount -t xfs "$device" "$mnt" 2>/dev/null || skip "cannot mount XFS here"

# 600 pages in 6 directories, a few kilobytes each, every one holding the
# marker; the expected bytes are made beside the image, not on it.
mkdir -p "$work/expected"
python3 - "$mnt/site" "$work/expected" <<'PY'
import os, sys
site, expected = sys.argv[1], sys.argv[2]
for d in range(6):
    os.makedirs(f"{site}/d{d}", exist_ok=True)
    os.makedirs(f"{expected}/d{d}", exist_ok=True)
    for i in range(100):
        body = "".join(f"line {n} of page {d}-{i}\r\n" for n in range(40 + i))
        with open(f"{site}/d{d}/p{i}.htm", "w", newline="") as f:
            f.write("<p>MARKER</p>\r\n" + body)
        with open(f"{expected}/d{d}/p{i}.htm", "w", newline="") as f:
            f.write("<p>REPLACED TEXT</p>\r\n" + body)
PY
sync

"$bench" replace-tree "$mnt/site" '*.htm' MARKER 'REPLACED TEXT' >"$work/run.json"
"$bench" map-tree "$mnt/site" '*.htm' --out "$mnt/map.txt" >/dev/null
cp "$mnt/map.txt" "$work/map.expected"
# The power goes: nothing more reaches the disk.
xfs_io -x -c "shutdown -f" "$mnt"
umount "$mnt"
mount -t xfs "$device" "$mnt"

grep -q '"files":600,"hits":600,"failed":0' "$work/run.json" || {
    echo "the run itself went wrong: $(cat "$work/run.json")"
    exit 1
}
bad=0
for d in 0 1 2 3 4 5; do
    for i in $(seq 0 99); do
        if ! cmp -s "$mnt/site/d$d/p$i.htm" "$work/expected/d$d/p$i.htm"; then
            bad=$((bad + 1))
            [ $bad -le 3 ] && echo "lost: d$d/p$i.htm ($(stat -c %s "$mnt/site/d$d/p$i.htm") bytes)"
        fi
    done
done
cmp -s "$mnt/map.txt" "$work/map.expected" || { echo "the saved map was lost"; bad=$((bad + 1)); }
leftovers=$(find "$mnt/site" -name '.orvane-*' | wc -l)
[ "$leftovers" -eq 0 ] || { echo "$leftovers temporary files left"; bad=$((bad + 1)); }
if [ $bad -gt 0 ]; then
    echo "FAILED: $bad files not as reported after the power loss"
    exit 1
fi
echo "600 rewritten pages and the map survived the power loss"
