#!/usr/bin/env bash
# links_test.sh PROJECT
# The README and the pages of docs/ link only to files that are there and to headings those
# files have, and the README links every page of docs/, so that nothing moved out of it is
# lost from view.
set -uo pipefail

project=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../packaging/checks.sh"
cd "$project" || exit 1

# A heading's anchor as the Markdown renderers make it: lower case, without punctuation,
# spaces as dashes.
slug() { tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'; }
anchors() { sed -n 's/^#\{1,6\} \(.*\)$/\1/p' "$1" | slug; }

checked=0
for page in README.md docs/*.md; do
  folder=$(dirname "$page")
  # Inline links and images outside code spans; addresses of the web are not checked.
  while read -r target; do
    [[ $target == http://* || $target == https://* || $target == mailto:* ]] && continue
    file=${target%%#*}
    anchor=""
    [[ $target == *#* ]] && anchor=${target#*#}
    if [[ -n $file ]]; then
      path=$folder/$file
      [[ -e $path ]] || { fail "$page links $target, which is not there"; continue; }
    else
      path=$page
    fi
    if [[ -n $anchor ]] && ! anchors "$path" | grep -qxF -- "$anchor"; then
      fail "$page links $target: $path has no heading for #$anchor"
    fi
    checked=$((checked + 1))
  done < <(sed 's/`[^`]*`//g' "$page" | grep -o '\](\([^)]*\))' | sed 's/^](\(.*\))$/\1/')
done

for page in docs/*.md; do
  grep -qF "]($page)" README.md || fail "the README does not link $page"
done

finish "docs: $checked links lead to files and headings that are there"
