#!/usr/bin/env bash
# Checks kova-script's manual page against its --help: the page renders without a warning from
# man, has the usual sections, and its OPTIONS are exactly the options of --help.
#
#   check_man_page.sh KOVA_SCRIPT PAGE      (PAGE: kova-script.1 or kova-script.1.gz)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/help_options.sh"
kova=$1
page=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_man_page: $*" >&2; exit 1; }

"$kova" --help >"$scratch/help" || fail "$kova --help exited with $?"
help_options <"$scratch/help" | sort -u >"$scratch/help-options"
[ -s "$scratch/help-options" ] || fail "found no option in $kova --help"

# man's own check of the page, as a package check makes it.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>"$scratch/warnings" >/dev/null ||
    fail "man could not render $page: $(cat "$scratch/warnings")"
[ ! -s "$scratch/warnings" ] || fail "man warns about $page: $(cat "$scratch/warnings")"

LC_ALL=C.UTF-8 MANWIDTH=200 MANPAGER=cat man -l "$page" 2>/dev/null | col -b >"$scratch/page"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS'; do
    grep -qx "$section" "$scratch/page" || fail "$page has no $section section"
done
grep -q '^       kova-script - ' "$scratch/page" || fail "$page names no kova-script in NAME"

# The option lines of the page: in OPTIONS, the lines indented as a tag (the option's text is
# indented further), rendered as --help shows them.
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$scratch/page" | grep '^       -' | sed 's/^       //' |
    sed 's/^/  /' | { echo Options:; cat; } | help_options | sort -u >"$scratch/page-options"
if ! diff -u "$scratch/help-options" "$scratch/page-options" >"$scratch/diff"; then
    fail "the options of $page differ from those of --help (- only in --help, + only in the page):"$'\n'"$(cat "$scratch/diff")"
fi
echo "$page holds the $(wc -l <"$scratch/help-options") options of --help"
