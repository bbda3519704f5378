#!/usr/bin/env bash
# clean-root-check.sh [ROOT]: what a new user meets. Makes a clean Debian
# bookworm root with debootstrap (in ROOT, by default a new folder under
# /var/tmp), clones this repository's current branch into it, and runs the
# README's two commands there as the README gives them:
#   scripts/run.sh     (until the window is up, on Qt's offscreen platform)
#   scripts/test.sh
# then prints the figures the README quotes: packages installed, download,
# disk used, and the time of each command. Run by hand, as root, with network
# access; it takes 20 minutes to an hour on 2 cores, so no test suite runs it.
# KEEP=1 leaves the root in place; VARIANT=minbase makes a smaller one
# (debootstrap's default variant is what a fresh install has).
set -euo pipefail
# Read whole before it starts: a pull during the hour it runs must not change
# the lines bash has yet to read.
{
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "run as root: debootstrap and chroot need it" >&2; exit 1; }
command -v debootstrap >/dev/null ||
    { echo "debootstrap is missing: apt-get install debootstrap" >&2; exit 1; }
root=${1:-$(mktemp -d /var/tmp/orvane-clean-root.XXXXXX)}
# mktemp makes it 0700, which inside is "/": no other user could get past it.
chmod 755 "$root"
mirror=${MIRROR:-http://deb.debian.org/debian}
user_home=/root/orvane
mounted=()
pid=

cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    local m
    for ((m = ${#mounted[@]} - 1; m >= 0; m--)); do umount -l "${mounted[m]}" 2>/dev/null || true; done
    if [ "${KEEP:-0}" = 1 ]; then
        echo "The root stays in $root."
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT

step() { printf '\n== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }
clean_env=(/usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb)
in_root() { chroot "$root" "${clean_env[@]}" "$@"; }

step "debootstrap bookworm${VARIANT:+ ($VARIANT)} into $root"
debootstrap ${VARIANT:+--variant="$VARIANT"} bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root.debootstrap.log"
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://security.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
for fs in proc sys dev dev/pts; do
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
done
in_root apt-get -qq update

step "Cloning the repository"
branch=$(git -C "$repo" rev-parse --abbrev-ref HEAD)
git clone -q --branch "$branch" "$repo" "$root$user_home"

packages_before=$(in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii')
disk_before=$(du -sxm "$root" | cut -f1)

step "scripts/run.sh, until the window is up"
start=$(date +%s)
# run.sh ends by exec'ing the program, and chroot, env and bash exec too, so
# the process started here becomes the window's. (A shell function would
# run in a subshell of its own, which never does.)
chroot "$root" "${clean_env[@]}" bash -c "cd $user_home && QT_QPA_PLATFORM=offscreen exec scripts/run.sh" &
pid=$!
while kill -0 "$pid" 2>/dev/null; do
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
    */build/app/orvane) break ;;
    esac
    sleep 1
done
kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; echo "run.sh ended before the window" >&2; exit 1; }
run_seconds=$(($(date +%s) - start))
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

setup_log=$root$user_home/build/setup.log
packages_after=$(in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii')
download=$(grep -o 'Need to get [0-9.,]* [kMG]B' "$setup_log" | tail -1 || true)
apt_disk=$(grep -o 'After this operation, [0-9.,]* [kMG]B' "$setup_log" | tail -1 || true)
build_after_run=$(du -sxm "$root$user_home/build" | cut -f1)
step "Figures of run.sh"
cat <<EOF
packages installed by setup:     $((packages_after - packages_before)) (of $packages_after in the root)
apt, download:                   ${download#Need to get }
apt, disk:                       ${apt_disk#After this operation, }
run.sh until the window:         $((run_seconds / 60)) min $((run_seconds % 60)) s (install and the window's build)
build folder after run.sh:       $build_after_run MB
EOF

step "scripts/test.sh"
start=$(date +%s)
status=0
in_root bash -c "cd $user_home && scripts/test.sh" >"$root.test.log" 2>&1 || status=$?
test_seconds=$(($(date +%s) - start))
build_after_test=$(du -sxm "$root$user_home/build" | cut -f1)
disk_after=$(du -sxm "$root" | cut -f1)

step "Figures of test.sh"
cat <<EOF
test.sh:                         $((test_seconds / 60)) min $((test_seconds % 60)) s, status $status
build folder after test.sh:      $build_after_test MB
root grew by:                    $((disk_after - disk_before)) MB
EOF
echo
grep -E 'tests passed|tests failed|\*\*\*|Not Run|Failed' "$root.test.log" | tail -20 || true
echo "(test.sh's output is in $root.test.log)"
exit "$status"
}
