#!/usr/bin/env bash
# man_page_test.sh PROGRAM PAGE.1.gz [INCLUDE.h2m]
# The manual page made from PROGRAM's --help renders without a groff warning and holds
# what the help says: the summary, every option, and for a program with verbs every verb
# with its options, the exit status and the examples (examples line for line); and every
# section of INCLUDE, what the page says beyond the help.
set -uo pipefail

program=$1
page=$2
include=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$program")
export QT_QPA_PLATFORM=offscreen
source "$here/checks.sh"

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# Blanks squeezed to one space, as in what is looked for.
squeeze() { sed 's/[[:space:]]\+/ /g; s/^ //; s/ $//'; }
# Wide enough that no line is broken or hyphenated.
text=$(MANWIDTH=250 man --warnings -l "$page" 2>"$errors" | col -b | squeeze)
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "man -l $page failed"
[[ -s $errors ]] && fail "man -l $page warns: $(cat "$errors")"

has_line() { grep -qxF -- "$(squeeze <<<"$1")" <<<"$text"; }
has_text() { grep -qF -- "$1" <<<"$text"; }

help=$("$program" --help)
summary=$(awk -v program="$name" -f "$here/../../packaging/help-summary.awk" <<<"$help")
[[ -n $summary ]] || fail "the help of $name says nothing of what it does"
has_line "$name - $summary" || fail "no NAME line '$name - $summary'"

# The option parser's own words (type names, markers, its section titles) are not the
# program's: arguments read as the user types them.
parser_words=$(grep -owE 'TEXT|UINT|INT|FLOAT|REQUIRED|Positionals|Subcommands?|SUBCOMMAND' <<<"$text" | sort -u)
[[ -z $parser_words ]] && parser_words=$(for verb in $(awk -f "$here/../../packaging/help-verbs.awk" <<<"$help"); do
  "$program" "$verb" --help
done | grep -owE 'TEXT|UINT|INT|FLOAT|REQUIRED|Positionals|Subcommands?|SUBCOMMAND' | sort -u)
[[ -z $parser_words ]] || fail "the page or a verb's help speaks the option parser's words: ${parser_words//$'\n'/ }"

options=$(options_of <<<"$help")
[[ -n $options ]] || fail "no option read from the help of $name"
for option in $options; do
  has_text "$option" || fail "option $option is missing"
done

verbs=$(awk -f "$here/../../packaging/help-verbs.awk" <<<"$help")
if [[ -n $verbs ]]; then
  has_line VERBS || fail "no VERBS section"
  for verb in $verbs; do
    verb_help=$("$program" "$verb" --help)
    usage=$(sed -n 's/^Usage: //p' <<<"$verb_help")
    has_line "$usage" || fail "verb $verb: no usage line '$usage'"
    # The verb's part of the page: from its usage line to the next verb's or the next section.
    part=$(awk -v usage="$(squeeze <<<"$usage")" -v next_verb="$name " '
      $0 == usage { inside = 1; next }
      inside && (index($0, next_verb) == 1 || $0 == "EXIT STATUS") { exit }
      inside' <<<"$text")
    # Each verb's -h,--help is left out: the page has it once, with the global options.
    [[ -n $(options_of <<<"$verb_help") ]] || fail "verb $verb: no option read from its help"
    for option in $(options_of -h,--help <<<"$verb_help"); do
      grep -qF -- "$option" <<<"$part" || fail "verb $verb: option $option is missing"
    done
  done
  has_line "EXIT STATUS" || fail "no EXIT STATUS section"
  while read -r code meaning; do
    has_line "$code $meaning" || fail "exit status $code ($meaning) is missing"
  done < <(section_entries "Exit status" <<<"$help")
  has_line EXAMPLES || fail "no EXAMPLES section"
  while read -r example; do
    has_line "$example" || fail "example '$example' is not a line of its own"
  done < <(section_entries Examples <<<"$help")
fi

if [[ -n $include ]]; then
  while read -r section; do
    has_line "$section" || fail "no section $section from $(basename "$include")"
  done < <(sed -n 's/^\[[<=>]\{0,1\}\([^]]*\)\]$/\1/p' "$include" | tr '[:lower:]' '[:upper:]')
  grep -q 'SEE ALSO' "$include" || fail "$(basename "$include") has no SEE ALSO"
fi

finish "$name: the manual page holds its help"
