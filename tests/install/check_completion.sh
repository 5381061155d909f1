#!/usr/bin/env bash
# Checks kova-script's bash completion: it offers exactly the options of --help, the values of
# the options that take a fixed set of them, and files or folders where a path goes.
#
#   check_completion.sh KOVA_SCRIPT COMPLETION_FILE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/help_options.sh"
kova=$1
completion=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "check_completion: $*" >&2; status=1; }

# complete WORD...: what the completion offers for the last WORD, one a line, sorted; the words
# as bash splits a command line for completion (at '=' too).
complete_words() {
    (cd "$scratch/files" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _kova_script; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@") | sed '/^$/d' | sort
}

bash -n "$completion" || { echo "check_completion: $completion is not a bash script" >&2; exit 1; }
mkdir -p "$scratch/files/results" "$scratch/files/scenes"
touch "$scratch/files/check.js" "$scratch/files/scene.obj"

"$kova" --help | help_options | sort -u >"$scratch/help-options"
[ -s "$scratch/help-options" ] || fail "found no option in $kova --help"
complete_words kova-script - >"$scratch/offered"
if ! diff -u "$scratch/help-options" "$scratch/offered" >"$scratch/diff"; then
    fail "the completion of '-' differs from the options of --help (- only in --help, + only offered):"$'\n'"$(cat "$scratch/diff")"
fi

# Each row: what is typed, the words with '|' between them (the last one being completed), and
# after '=>' what is offered.
cases=(
    "kova-script|--rep => --repeat-each --reporter"
    "kova-script|--reporter| => dot github json list tap"
    "kova-script|--reporter|j => json"
    "kova-script|--reporter|= => dot github json list tap"
    "kova-script|--reporter|json=s => scene.obj scenes"
    "kova-script|--update-snapshots|= => all missing none"
    "kova-script|--update-snapshots|=|m => missing"
    "kova-script|--scene|s => scene.obj scenes"
    "kova-script|--output| => results scenes"
    "kova-script|--jobs| => "
    "kova-script|--timeout|=| => "
    "kova-script|-x|c => check.js"
    "kova-script| => check.js merge-reports results scene.obj scenes"
    "kova-script|merge-reports|-- => --html --junit"
)
for row in "${cases[@]}"; do
    typed=${row%% => *}
    expected=${row#* => }
    # (A sentinel word keeps an empty last word, which read would drop.)
    IFS='|' read -r -a words <<<"$typed|end"
    unset 'words[-1]'
    offered=$(complete_words "${words[@]}" | tr '\n' ' ' | sed 's/ $//')
    [ "$offered" = "$expected" ] || fail "for '$typed' it offers '$offered', not '$expected'"
done
[ $status -eq 0 ] || exit 1
echo "the completion offers the $(wc -l <"$scratch/help-options") options of --help and their values"
