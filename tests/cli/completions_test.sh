#!/usr/bin/env bash
# completions_test.sh ORVANE_CLI SHELL: generates the completion script of
# SHELL (bash, zsh or fish) from orvane-cli, has the shell load it, and,
# where the shell can be asked without a terminal (bash, fish), checks what
# it offers: commands, options by prefix, directories alone after --dir,
# nothing after an option that takes a text. Exits 77 (skipped) when SHELL
# is not installed.
set -euo pipefail
cli=${1:?usage: completions_test.sh ORVANE_CLI SHELL}
shell=${2:?usage: completions_test.sh ORVANE_CLI SHELL}
if ! command -v "$shell" >/dev/null; then
    echo "SKIPPED: $shell is not installed, so its completions were not loaded"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" --completions "$shell" >"$work/script"
mkdir -p "$work/site/sub dir"
touch "$work/site/page.htm"
cd "$work/site"
failures=0
expect() { # what, got, wanted
    if [ "$2" != "$3" ]; then
        printf 'FAIL: %s\n  got:    %q\n  wanted: %q\n' "$1" "$2" "$3" >&2
        failures=$((failures + 1))
    fi
}

case $shell in
bash)
    bash -n "$work/script"
    ask() { # the words typed, the last one being completed
        bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _orvane_cli
                 printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "' \
            _ "$work/script" "$@"
    }
    expect "registered" "$(bash -c 'source "$1"; complete -p orvane-cli' _ "$work/script")" \
        "complete -o filenames -F _orvane_cli orvane-cli"
    expect "commands" "$(ask orvane-cli re)" "replace review"
    expect "an option by its prefix" "$(ask orvane-cli replace --dr)" "--dry-run"
    expect "a new option" "$(ask orvane-cli replace --files)" "--files-from"
    expect "directories after --tree" "$(ask orvane-cli search --tree '')" "sub dir"
    expect "files after --files-from" "$(ask orvane-cli replace --files-from p)" "page.htm"
    expect "nothing after --pattern" "$(ask orvane-cli map --pattern '')" ""
    expect "files as operands" "$(ask orvane-cli replace old new pa)" "page.htm"
    expect "the hidden option stays hidden" "$(ask orvane-cli --comp)" ""
    ;;
zsh)
    zsh -n "$work/script"
    # A terminal-less zsh completes nothing, so loading and registering it
    # is what can be checked here.
    expect "registered" "$(zsh -fc 'autoload -U compinit; compinit -u -d "$1/zcompdump"
        source "$1/script"; print -r -- $_comps[orvane-cli]' _ "$work")" "_orvane_cli"
    ;;
fish)
    fish -n "$work/script"
    ask() { # the command line typed so far
        fish -c 'source $argv[1]; complete -C"$argv[2]"' "$work/script" "$1" |
            cut -f1 | sort | paste -sd" "
    }
    expect "commands" "$(ask 'orvane-cli re')" "replace review"
    expect "an option by its prefix" "$(ask 'orvane-cli replace --dr')" "--dry-run"
    expect "directories after --tree" "$(ask 'orvane-cli search --tree ')" "sub dir/"
    expect "files as operands" "$(ask 'orvane-cli replace old new pa')" "page.htm"
    expect "nothing after --pattern" "$(ask 'orvane-cli map --pattern ')" ""
    ;;
*)
    echo "no such shell: $shell" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "$shell completions load and complete"
