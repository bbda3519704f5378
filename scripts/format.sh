#!/usr/bin/env bash
# Formats every C++ source and header of the checkout with clang-format 14 and
# the root .clang-format. With --check it changes nothing: it lists each file
# clang-format would change, and each line over 100 columns, and fails if
# there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [ -z "$clang_format" ]; then
    echo "format.sh: clang-format not found (Debian package clang-format)" >&2
    exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | sort -u)
else
    mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) \
        -type f -print | sed 's|^\./||' | sort)
fi
existing=()
for file in "${files[@]}"; do
    [ -f "$file" ] && existing+=("$file")
done

if [ "${1:-}" != --check ]; then
    "$clang_format" -i "${existing[@]}"
    exit 0
fi

status=0
"$clang_format" --dry-run --Werror "${existing[@]}" || status=1
# clang-format leaves some lines long (its off regions, unbreakable tokens).
if LC_ALL=C.UTF-8 awk 'length > 100 { print FILENAME ":" FNR ": longer than 100 columns"; bad = 1 }
                       END { exit bad }' "${existing[@]}"; then
    :
else
    status=1
fi
if [ "$status" -ne 0 ]; then
    echo "format.sh: run scripts/format.sh to format, and shorten the long lines" >&2
fi
exit "$status"
