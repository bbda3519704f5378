#!/usr/bin/env bash
# The real program under a virtual X server and a session bus of its own,
# with its windows open (the main window, the preview, the block window,
# Pagelist, Tracewise and About), asked through the accessibility bus as a screen reader asks it:
# every top-level window is a frame or a dialog named by its title.
# Exits 77 (skipped) where a tool it needs is missing.
set -u
program=${1:?usage: windows_to_assistive_technology.sh PROGRAM}
if [ -z "${ORVANE_A11Y_INNER:-}" ]; then
    for tool in xvfb-run xdotool dbus-run-session gdbus; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed" >&2
            exit 77
        fi
    done
    if [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
        echo "skipped: the accessibility bus is not installed (Debian package at-spi2-core)" >&2
        exit 77
    fi
    exec env ORVANE_A11Y_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
        dbus-run-session -- "$0" "$program"
fi

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state
pid=""

# The accessibility bus first, so that the program finds it as it starts.
bus=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed "s/^('//; s/',)$//")
if [ -z "$bus" ]; then
    echo "skipped: no accessibility bus" >&2
    exit 77
fi
atspi() { gdbus call --address "$bus" "$@"; }
atspi --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/accessible/root \
    --method org.a11y.atspi.Accessible.GetChildren >/dev/null || exit 77

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$home/log" 2>&1 &
pid=$!
main=""
for _ in $(seq 600); do
    main=$(xdotool search --name "^Orvane Multi-Replacement Utility$" 2>/dev/null | head -n 1)
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || { echo "main window did not appear" >&2; exit 1; }

# Each window from the main window's menus or keys, the main window focused
# again before each. The preview needs an old text: five Tabs from the first
# control reach the Replace box.
open() {
    local title=$1
    shift
    xdotool windowfocus --sync "$main" key --delay 200 "$@"
    for _ in $(seq 100); do
        xdotool search --name "$title" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "no window titled $title after $*" >&2
    exit 1
}
sleep 0.5
open "^Preview: " Tab Tab Tab Tab Tab O L D ctrl+shift+p
open "^Replace Block$" alt+f b
open "^Pagelist$" alt+p
open "^Tracewise$" alt+t
open "^Quillmoor Orvane Version " alt+a

# The application among the registry's children, then its windows.
app=$(atspi --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/accessible/root \
    --method org.a11y.atspi.Accessible.GetChildren | grep -o "':[0-9.]*'" | head -n 1 | tr -d "'")
[ -n "$app" ] || { echo "the program is not on the accessibility bus" >&2; exit 1; }
root=/org/a11y/atspi/accessible/root
count=$(atspi --dest "$app" --object-path $root --method org.freedesktop.DBus.Properties.Get \
    org.a11y.atspi.Accessible ChildCount | grep -o "[0-9]\+")
failed=0
seen=""
for i in $(seq 0 $((count - 1))); do
    window=$(atspi --dest "$app" --object-path $root \
        --method org.a11y.atspi.Accessible.GetChildAtIndex "$i" |
        grep -o "objectpath '[^']*'" | sed "s/objectpath '//; s/'$//")
    role=$(atspi --dest "$app" --object-path "$window" \
        --method org.a11y.atspi.Accessible.GetRoleName | sed "s/^('//; s/',)$//")
    name=$(atspi --dest "$app" --object-path "$window" \
        --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name |
        sed "s/^(<'//; s/'>,)$//")
    echo "$role: $name"
    seen="$seen|$name"
    case $role in
    frame | dialog) ;;
    *) echo "  not a window to assistive technology" >&2; failed=1 ;;
    esac
    # The window system's title of the same window.
    xdotool search --name "^$(printf '%s' "$name" | sed 's/[][\.*^$]/\\&/g')\$" >/dev/null 2>&1 ||
        { echo "  named otherwise than any window's title" >&2; failed=1; }
done
for title in "Orvane Multi-Replacement Utility" "Preview: " "Replace Block" "Pagelist" "Tracewise" "Quillmoor Orvane Version "; do
    case $seen in
    *"|$title"*) ;;
    *) echo "no window named $title" >&2; failed=1 ;;
    esac
done
exit $failed
