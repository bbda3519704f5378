#!/usr/bin/env bash
# arguments.sh PROGRAM: --help and --version print and exit without a
# display (the platform asked for is X, and there is none, so a window
# would fail); a DIR, or a file, given becomes the working directory where
# the directory chooser starts; a path that is not there is named, status 2.
set -u
program=$(realpath "${1:?usage: arguments.sh PROGRAM}")
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for option in --help -h --version; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$option" 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$option: status $status: $out"
    case $option in
    --version) [[ $out =~ ^orvane\ [0-9.]+$ ]] || fail "$option printed: $out" ;;
    *) [[ $out == *Usage:*orvane*DIR* ]] || fail "$option printed: $out" ;;
    esac
done

out=$(QT_QPA_PLATFORM=offscreen "$program" "$work/nowhere/page.htm" 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "a path that is not there: status $status"
[[ $out == *"$work/nowhere"* ]] || fail "a path that is not there is not named: $out"

# The directory a name leads to, or a file's directory, non-UTF-8 bytes too.
mkdir -p "$work/site/caf"$'\xe9' "$work/other"
touch "$work/other/page.htm"
for given in "$work/site/caf"$'\xe9' "$work/other/page.htm"; do
    wanted=$given
    [ -d "$given" ] || wanted=$(dirname "$given")
    (cd "$work" && exec env QT_QPA_PLATFORM=offscreen "$program" "$given") &
    pid=$!
    cwd=
    # Up to 60 s: a first start on a fresh machine builds the font cache.
    for _ in $(seq 600); do
        cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null)
        [ "$cwd" = "$wanted" ] && break
        sleep 0.1
    done
    [ "$cwd" = "$wanted" ] || fail "orvane $given works in '$cwd', not in '$wanted'"
    kill "$pid"
    wait "$pid" 2>/dev/null
    pid=
done

[ "$failures" -eq 0 ] || exit 1
echo "help, version and DIR taken"
