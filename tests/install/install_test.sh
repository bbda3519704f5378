#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs the build into a temporary prefix as
# `cmake --install` does for a user, then checks what landed there: both
# programs (the command line without Qt), the desktop entry and the AppStream
# metadata under their validators, the icon at the size of each hicolor
# directory, and man pages that render without a warning. Then builds the
# Debian package as `cpack -G DEB` does and has lintian check it: an error
# fails. Exits 77 (skipped) when a validator is not installed, after every
# other check passed.
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR}
prefix=$(mktemp -d)
packages=$(mktemp -d)
trap 'rm -rf "$prefix" "$packages"' EXIT
app=example.quillmoor.Orvane
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/orvane bin/orvane-cli share/applications/$app.desktop \
    share/metainfo/$app.metainfo.xml share/icons/hicolor/scalable/apps/$app.svg \
    share/man/man1/orvane.1.gz share/man/man1/orvane-cli.1.gz \
    share/bash-completion/completions/orvane-cli share/zsh/vendor-completions/_orvane-cli \
    share/fish/vendor_completions.d/orvane-cli.fish; do
    [ -s "$prefix/$file" ] || fail "$file was not installed"
done

# Each PNG's width and height, read from its header, match its directory.
icons=0
for png in "$prefix"/share/icons/hicolor/*x*/apps/$app.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "${width}x${height}" = "$size" ] || fail "$png is ${width}x${height}"
    icons=$((icons + 1))
done
[ "$icons" -ge 5 ] || fail "only $icons icon sizes installed"

# The command line runs from where it was installed, and links no Qt.
"$prefix/bin/orvane-cli" --version | grep -qx "orvane-cli [0-9.]*" || fail "orvane-cli --version"
site=$prefix/site
mkdir "$site"
printf 'old\r\n' >"$site/a.htm"
"$prefix/bin/orvane-cli" replace --quiet --dir "$site" old new || fail "orvane-cli replace"
[ "$(cat "$site/a.htm")" = $'new\r' ] || fail "orvane-cli replace did not rewrite"
if command -v readelf >/dev/null; then
    if readelf -d "$prefix/bin/orvane-cli" | grep NEEDED | grep -qi qt; then
        fail "orvane-cli links Qt"
    fi
    # Debian's hardening: relocations read-only and bound at start, and the
    # checked forms of the buffer functions.
    for program in orvane orvane-cli; do
        # Read whole first: grep -q leaving early would fail the pipe.
        binary=$prefix/bin/$program
        headers=$(readelf -lW "$binary")
        dynamic=$(readelf -dW "$binary")
        symbols=$(readelf --dyn-syms -W "$binary")
        grep -q GNU_RELRO <<<"$headers" || fail "$program: no RELRO"
        grep -Eq 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$program: no BIND_NOW"
        grep -Eq '__[a-z0-9_]+_chk' <<<"$symbols" || fail "$program: no fortified functions"
    done
fi

# The installed bash completion is the one the program makes.
cmp -s "$prefix/share/bash-completion/completions/orvane-cli" \
    <("$prefix/bin/orvane-cli" --completions bash) || fail "the bash completion is not orvane-cli's"

if command -v man >/dev/null; then
    for page in orvane orvane-cli; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man page $page: $warnings"
    done
fi

skipped=()
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$prefix/share/applications/$app.desktop" 2>&1) ||
        fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate says: $out"
else
    skipped+=("desktop-file-validate (package desktop-file-utils)")
fi
if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" 2>&1) ||
        fail "appstreamcli validate: $out"
    # Only an info is tolerated: the id's reserved top-level domain, which
    # appstream does not know.
    if grep -E '^[EW]:' <<<"$out"; then fail "appstreamcli warns: $out"; fi
    grep -q "$app.desktop" "$prefix/share/metainfo/$app.metainfo.xml" || fail "no launchable"
else
    skipped+=("appstreamcli (package appstream)")
fi

# The package goes to a directory of its own: one a user built in the build
# directory is neither taken for it nor overwritten.
if command -v lintian >/dev/null && command -v dpkg-deb >/dev/null; then
    if out=$("${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$packages" 2>&1); then
        debs=("$packages"/orvane_*.deb)
        out=$(lintian -I --pedantic --fail-on error "${debs[0]}" 2>&1) || fail "lintian: $out"
        if grep -q ' hardening-' <<<"$out"; then fail "lintian finds hardening missing: $out"; fi
        if grep -q '^W:' <<<"$out"; then echo "lintian warns (not a failure): $out"; fi
    else
        fail "cpack -G DEB: $out"
    fi
else
    skipped+=("lintian or dpkg-deb (packages lintian, dpkg)")
fi

[ "$failures" -eq 0 ] || exit 1
if [ ${#skipped[@]} -gt 0 ]; then
    echo "SKIPPED, not installed: ${skipped[*]}"
    exit 77
fi
echo "installed and valid"
