#!/usr/bin/env bash
# Starts the real program under a virtual X server, waits for its main window,
# and quits it through File > Exit. Passes when the program exits with 0.
set -u
program=${1:?usage: start_and_exit.sh PROGRAM}
if [ -z "${ORVANE_SMOKE_INNER:-}" ]; then
    exec env ORVANE_SMOKE_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$program"
fi

# The recent directories go to a settings file of this run, not the user's.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME="$config"

# The test suite runs with the offscreen platform; this test needs the real
# X server so that xdotool can find the window and type into it.
QT_QPA_PLATFORM=xcb "$program" &
pid=$!
window=""
# A first start on a fresh machine builds the font cache first, which can
# take many seconds: allow up to 60 s for the window.
for _ in $(seq 600); do
    window=$(xdotool search --name "^Orvane Multi-Replacement Utility$" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "main window did not appear" >&2
    kill "$pid" 2>/dev/null
    exit 1
fi
sleep 0.5
xdotool windowfocus --sync "$window" key --delay 200 alt+f x
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "program did not quit through File > Exit" >&2
    kill "$pid"
    exit 1
fi
wait "$pid"
status=$?
echo "exit code $status"
exit "$status"
