#!/usr/bin/env bash
# The manual page against the tool's own --help: every option the usage
# lines and the option list name has an entry under OPTIONS, every command
# an entry under COMMANDS, every exit status one under EXIT STATUS, the
# title names the tool's version, and the page renders without a warning.
# Usage: man_page_test.sh TOOL PAGE
set -euo pipefail
tool=$1 page=$2

fail() {
  echo "man page test: $*" >&2
  exit 1
}

help=$("$tool" --help) || fail "$tool --help failed"

# The page's source as text: \- is a hyphen, font changes are dropped.
plain=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(..//g' "$page")

# The tag lines (the line after each .TP) of one section of the page.
tags() {
  awk -v section="$1" '
    /^\.SH / { inside = ($0 == ".SH " section); next }
    inside && tag { print; tag = 0; next }
    inside && /^\.TP/ { tag = 1 }' <<<"$plain"
}

# A whole word of the text: not part of a longer option or name.
has_word() {
  grep -qE -- "(^|[^-[:alnum:]])$2(\$|[^-[:alnum:]])" <<<"$1"
}

# The options --help names: in the usage lines and in the option list,
# not in the examples, whose other programs have options of their own.
options=$(awk '/^Usage:/ { part = "usage"; next }
               /^Options:/ { part = "options"; next }
               /^[A-Z][a-z ]*:$/ { part = ""; next }
               part == "usage" && /^  quorvel / { print }
               part == "options" && /^  -/ { print }' <<<"$help" |
  grep -oE -- '(^|[][ ,|])--?[[:alpha:]][-[:alpha:]]*' | sed 's/^[][ ,|]*//' | sort -u)
[ -n "$options" ] || fail "no options found in --help"

option_tags=$(tags OPTIONS)
missing=()
for option in $options; do
  has_word "$option_tags" "$option" || missing+=("$option")
done
[ ${#missing[@]} -eq 0 ] || fail "options --help lists without an entry under OPTIONS: ${missing[*]}"

command_tags=$(tags COMMANDS)
for command in $(awk '/^  quorvel [a-z]/ { print $2 }' <<<"$help" | sort -u); do
  has_word "$command_tags" "$command" || fail "the command '$command' has no entry under COMMANDS"
done

status_tags=$(tags "EXIT STATUS")
for status in $(sed -n '/^Exit status:/,$p' <<<"$help" | grep -oE '(^|[ ;])[0-9]( |$)' | tr -d ' ;'); do
  has_word "$status_tags" "$status" || fail "the exit status $status has no entry under EXIT STATUS"
done

version=$("$tool" --version) || fail "$tool --version failed"
grep -q "^\.TH QUORVEL 1 [^ ]* \"Quorvel ${version#quorvel }\"" "$page" ||
  fail "the page's title line does not name the version ${version#quorvel }"

for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "BAD INPUT" "EXIT STATUS" EXAMPLES; do
  grep -qx "\.SH $section" "$page" || fail "no section $section"
done

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff cannot render the page"
  [ -z "$warnings" ] || fail "groff warns: $warnings"
fi
echo "man page: ${options//$'\n'/ } documented"
