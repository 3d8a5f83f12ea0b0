#!/usr/bin/env bash
# desktop_entry_test.sh DESKTOP-FILE ICON MIME-XML
# corvane's desktop entry passes desktop-file-validate, starts corvane with the chosen
# file, shows an icon that renders, and opens a file type that the MIME package defines
# for *.sbf.
set -uo pipefail

entry=$1
icon=$2
mime=$3
source "$(dirname "$0")/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[[ -z $report ]] || fail "desktop-file-validate has remarks: $report"

key() { sed -n "s/^$1=//p" "$entry"; }

read -ra exec_words <<<"$(key Exec)"
[[ ${exec_words[0]-} == corvane ]] || fail "Exec starts '${exec_words[0]-}', not corvane"
[[ " ${exec_words[*]:1} " == *" %f "* || " ${exec_words[*]:1} " == *" %F "* ]] ||
  fail "Exec '${exec_words[*]}' does not pass the file to open"
[[ ";$(key Categories)" == *";Utility;"* ]] || fail "Categories '$(key Categories)' lacks Utility"

[[ $(key Icon) == "$(basename "$icon" .svg)" ]] || fail "Icon '$(key Icon)' is not the icon $icon"
rsvg-convert -w 48 -h 48 "$icon" -o "$work/icon.png" || fail "the icon $icon does not render"
[[ -s $work/icon.png ]] || fail "the icon $icon renders to nothing"

# The file types the entry opens are those the MIME package gives to *.sbf.
mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/"
update-mime-database "$work/mime" 2>/dev/null || fail "update-mime-database rejects $mime"
sbf_types=$(awk -F: '$3 == "*.sbf" { print $2 }' "$work/mime/globs2" 2>/dev/null)
[[ -n $sbf_types ]] || fail "$mime gives *.sbf no type"
IFS=';' read -ra entry_types <<<"$(key MimeType)"
[[ ${#entry_types[@]} -gt 0 ]] || fail "the entry names no MimeType"
for type in "${entry_types[@]}"; do
  grep -qxF -- "$type" <<<"$sbf_types" || fail "MimeType $type is not the type of *.sbf ($sbf_types)"
done

finish "desktop entry: valid, starts corvane with the file, icon and file type in place"
